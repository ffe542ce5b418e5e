// Full-surface OpenGL passes of an NSEView on Mesa's software renderer, as a share of the
// 16.7 ms a frame has at 60 Hz: 120 translucent quads drawn with OpenGL, then (through the base)
// a Quartz texture of 12 translucent ellipses composited over them, and the flush that hands the
// pixels to the window. The toolkit's copy to the X server happens later and is not timed. Each
// size's pass is first checked against the 2D layer drawing the same scene. Needs a display (run
// it under xvfb-run) and LIBGL_ALWAYS_SOFTWARE=1 MESA_SHADER_CACHE_DISABLE=true.
#include "basekit/views/NSEView.h"
#include "bench/RatioReporter.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60;
// OpenGL blends straight colours in 8 bits, the 2D layer premultiplied ones: where many
// translucent quads lie on one another the two roundings drift apart by a few units.
constexpr int kTolerance = 4;

struct Shape {
    double x, y, w, h, r, g, b, a; // fractions of the surface
};

std::vector<Shape> shapes(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Shape> list;
    for (int i = 0; i < count; ++i) {
        double w = 0.02 + 0.2 * unit(random), h = 0.02 + 0.2 * unit(random);
        list.push_back({ unit(random) * (1 - w), unit(random) * (1 - h), w, h, unit(random), unit(random), unit(random),
            0.4 + 0.6 * unit(random) });
    }
    return list;
}

const std::vector<Shape>& quads()
{
    static const std::vector<Shape> list = shapes(120, 20261213);
    return list;
}

const std::vector<Shape>& ellipses()
{
    static const std::vector<Shape> list = shapes(12, 1213);
    return list;
}

// Whole pixels, so that OpenGL and the 2D layer cover the same ones.
plat::Rect pixelRect(const Shape& s, double width, double height)
{
    return plat::rectIntegral(plat::Rect(s.x * width, s.y * height, s.w * width, s.h * height));
}

class SceneView : public NSEView {
public:
    bool drawOpenGLSurfaceRect(plat::Rect rect) override
    {
        plat::Rect b = bounds();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        // Straight colours over an opaque surface that stays opaque.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        for (const Shape& s : quads()) {
            plat::Rect r = pixelRect(s, b.size.width, b.size.height);
            glColor4d(s.r, s.g, s.b, s.a);
            glRectd(r.origin.x, r.origin.y, r.maxX(), r.maxY());
        }
        glDisable(GL_BLEND);
        return NSEView::drawOpenGLSurfaceRect(rect);
    }
    bool drawOpenGLSurfaceQuartzTextureRect(plat::Rect) override
    {
        plat::Rect b = bounds();
        plat::GraphicsContext* c = plat::currentGraphicsContext();
        for (const Shape& s : ellipses()) {
            c->setRGBFillColor(s.r, s.g, s.b, s.a);
            c->fillEllipseInRect(pixelRect(s, b.size.width, b.size.height));
        }
        return true;
    }
    bool isInitialQuartzTextureOpaque() const override { return false; }
};

// The same scene drawn by the 2D layer, rows top first.
plat::Ref<plat::BitmapContext> reference(int width, int height)
{
    auto bitmap = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect(plat::Rect(0, 0, width, height));
    for (const Shape& s : quads()) {
        bitmap->setRGBFillColor(s.r, s.g, s.b, s.a);
        bitmap->fillRect(pixelRect(s, width, height));
    }
    for (const Shape& s : ellipses()) {
        bitmap->setRGBFillColor(s.r, s.g, s.b, s.a);
        bitmap->fillEllipseInRect(pixelRect(s, width, height));
    }
    return bitmap;
}

struct Stage {
    plat::Ref<plat::Window> window;
    plat::Ref<SceneView> view;
};

Stage stage(int width, int height)
{
    Stage s { plat::Window::create(plat::Rect(0, 0, width, height), 0), plat::make<SceneView>() };
    if (!s.window) return {};
    s.view->setFrame(plat::Rect(0, 0, width, height));
    s.window->setContentView(s.view.get());
    s.view->enableOpenGLSurface();
    return s;
}

// The largest channel difference between the pass's surface and the 2D layer's drawing; -1 when
// the pass did not draw.
int largestDifference(Stage& s, int width, int height)
{
    if (!s.view->displayOpenGLSurface()) return -1;
    auto context = s.view->openGLContext();
    plat::OpenGLContextScope scope(context.get());
    plat::OpenGLSurface* surface = context->drawableSurface();
    if (!scope.isCurrent() || !surface || surface->width() != width || surface->height() != height) return -1;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    if (!surface->readPixels(pixels.data(), size_t(width) * 4)) return -1;
    auto expected = reference(width, height);
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        const auto* a = pixels.data() + size_t(y) * size_t(width) * 4;
        const auto* b = static_cast<const uint8_t*>(expected->data()) + size_t(y) * expected->bytesPerRow();
        for (int x = 0; x < width * 4; ++x) {
            int d = std::abs(int(a[x]) - int(b[x]));
            if (d > worst && d > kTolerance)
                std::fprintf(
                    stderr, "pixel (%d, %d from the top) byte %d: %d against %d\n", x / 4, y, x % 4, a[x], b[x]);
            worst = std::max(worst, d);
        }
    }
    return worst;
}

void pass(benchmark::State& state, int width, int height)
{
    Stage s = stage(width, height);
    if (!s.window) {
        state.SkipWithError("no window");
        return;
    }
    int difference = largestDifference(s, width, height);
    if (difference < 0 || difference > kTolerance) {
        state.SkipWithError(("the pass and the 2D layer draw different pictures (difference "
            + std::to_string(difference) + "): not timed")
                                .c_str());
        return;
    }
    for (auto _ : state) {
        s.view->setNeedsDisplayOpenGLSurface(true);
        benchmark::DoNotOptimize(s.view->displayOpenGLSurface());
    }
    state.counters["difference"] = difference;
}

void BM_FullSurfacePass_1280x720(benchmark::State& state) { pass(state, 1280, 720); }
void BM_FullSurfacePass_1920x1080(benchmark::State& state) { pass(state, 1920, 1080); }

BENCHMARK(BM_FullSurfacePass_1280x720)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FullSurfacePass_1920x1080)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: run the view surface benchmark under xvfb-run\n");
        return 1;
    }
    if (!plat::openGLIsAvailable()) {
        std::fprintf(stderr, "no OpenGL\n");
        return 1;
    }
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5, false)) return 1;
    for (const char* name : { "BM_FullSurfacePass_1280x720", "BM_FullSurfacePass_1920x1080" }) {
        double ms = reporter.time(name);
        if (ms > 0) std::printf("%s / 16.7 ms frame: %.3f\n", name, ms / kFrameBudgetMs);
    }
    std::printf("(goal: at most 1.0 at 1280 x 720 on 8 cores; 1920 x 1080 reported)\n");
    return 0;
}
