// A window's display pass against Cairo drawing the same scene into an image surface: 120 shapes
// (rectangles, ellipses and stroked outlines in translucent colours) over a 1280 x 800 content
// view. The pass is what the run-loop observer does before the loop waits: the background, the
// views under the dirty area, and the request to put it on the screen; the copy to the X server
// happens afterwards in the toolkit's drawing and is not timed. Needs a display (run it under
// xvfb-run).
#include "bench/RatioReporter.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 800, kShapes = 120;

struct Shape {
    int kind; // 0 rectangle, 1 ellipse, 2 stroked rectangle
    double x, y, w, h, r, g, b, a;
};

const std::vector<Shape>& scene()
{
    static const std::vector<Shape> shapes = [] {
        std::mt19937 random(20261213);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<Shape> list;
        for (int i = 0; i < kShapes; ++i) {
            double w = 20 + 280 * unit(random), h = 20 + 180 * unit(random);
            list.push_back({ i % 3, unit(random) * (kWidth - w), unit(random) * (kHeight - h), w, h, unit(random),
                unit(random), unit(random), 0.4 + 0.6 * unit(random) });
        }
        return list;
    }();
    return shapes;
}

class SceneView : public plat::View {
public:
    void drawRect(plat::Rect) override
    {
        plat::GraphicsContext* c = plat::currentGraphicsContext();
        c->setLineWidth(3);
        for (const Shape& s : scene()) {
            plat::Rect r(s.x, s.y, s.w, s.h);
            if (s.kind == 2) {
                c->setRGBStrokeColor(s.r, s.g, s.b, s.a);
                c->strokeRect(r);
            } else {
                c->setRGBFillColor(s.r, s.g, s.b, s.a);
                if (s.kind == 0)
                    c->fillRect(r);
                else
                    c->fillEllipseInRect(r);
            }
        }
    }
};

plat::Ref<plat::Window> gWindow;

// Cairo's drawing of the scene over white, in the views' space (y up).
void drawWithCairo(cairo_surface_t* surface)
{
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, 0, kHeight);
    cairo_scale(cr, 1, -1);
    cairo_set_line_width(cr, 3);
    for (const Shape& s : scene()) {
        cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
        if (s.kind == 1) {
            cairo_save(cr);
            cairo_translate(cr, s.x + s.w / 2, s.y + s.h / 2);
            cairo_scale(cr, s.w / 2, s.h / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            cairo_fill(cr);
        } else {
            cairo_rectangle(cr, s.x, s.y, s.w, s.h);
            if (s.kind == 0)
                cairo_fill(cr);
            else
                cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

void BM_Cairo(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    for (auto _ : state) {
        drawWithCairo(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
}

// The largest difference of one channel between the window's backing store after a pass and
// Cairo's drawing (both premultiplied native words, top row first); -1 when they cannot be
// compared. Timing two drawings is only meaningful when they draw the same.
int largestDifferenceFromCairo()
{
    gWindow->contentView()->setNeedsDisplay(true);
    gWindow->displayIfNeeded();
    plat::BitmapContext* backing = gWindow->backingStore();
    if (!backing || backing->width() != size_t(kWidth) || backing->height() != size_t(kHeight)) return -1;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    drawWithCairo(surface);
    const auto* theirs = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface), worst = 0;
    for (int y = 0; y < kHeight; ++y) {
        const auto* a = static_cast<const uint8_t*>(backing->data()) + size_t(y) * backing->bytesPerRow();
        const auto* b = theirs + size_t(y) * size_t(stride);
        for (int x = 0; x < kWidth * 4; ++x) worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
    }
    cairo_surface_destroy(surface);
    return worst;
}

void BM_DisplayPass(benchmark::State& state)
{
    for (auto _ : state) {
        gWindow->contentView()->setNeedsDisplay(true);
        gWindow->displayIfNeeded();
        benchmark::DoNotOptimize(gWindow->backingStore()->data());
    }
}

BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DisplayPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: run the display-pass benchmark under xvfb-run\n");
        return 1;
    }
    gWindow = plat::Window::create(plat::Rect(0, 0, kWidth, kHeight), 0);
    gWindow->setContentView(plat::make<SceneView>().get());
    int difference = largestDifferenceFromCairo();
    std::printf("display pass against Cairo: largest channel difference %d\n", difference);
    if (difference < 0 || difference > 1) {
        std::fprintf(stderr, "the display pass and Cairo draw different pictures: not timed\n");
        return 1;
    }
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    double cairo = reporter.time("BM_Cairo"), ours = reporter.time("BM_DisplayPass");
    if (cairo > 0 && ours > 0) std::printf("BM_DisplayPass / BM_Cairo: %.3f (goal: at most 1.20)\n", ours / cairo);
    gWindow = nullptr;
    return 0;
}
