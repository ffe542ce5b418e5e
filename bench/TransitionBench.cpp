// A transition view's frame of "Fade" and of "Push" at 1280 × 960, the time stepped over 0…1 in
// 21 steps, against Cairo blending or moving the same two card pictures directly into a bitmap.
//
// Goals: "Fade" at most 1.3 times Cairo's blend, "Push" at most 1.5 times Cairo's move, each
// frame within 4.2 ms (a quarter of a 60 Hz frame). Before timing, the program checks that the
// view's frames equal Cairo's exactly at 0 and 1 and within 1 per channel at one half (else it
// fails), then prints the ratios.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/transition/KXTransitionEffectProvider.h"
#include "deckcore/transition/KXTransitionView.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 960, kSteps = 21;

// A card picture: bands of colour and a few rectangles, opaque.
plat::Ref<CVEPixelBuffer> cardPicture(int seed)
{
    auto buffer = CVEPixelBuffer::create(kWidth, kHeight, CVEPixelFormatType32BGRA);
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    buffer->lockBaseAddress(0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer->baseAddress()),
        CAIRO_FORMAT_ARGB32, kWidth, kHeight, int(buffer->bytesPerRow()));
    cairo_t* cr = cairo_create(surface);
    for (int band = 0; band < 12; ++band) {
        cairo_set_source_rgb(cr, (band * 37 + seed * 71) % 255 / 255.0, (band * 11 + seed * 13) % 255 / 255.0,
            (band * 53 + seed * 29) % 255 / 255.0);
        cairo_rectangle(cr, 0, band * kHeight / 12.0, kWidth, kHeight / 12.0);
        cairo_fill(cr);
    }
    for (int i = 0; i < 8; ++i) {
        cairo_set_source_rgba(cr, (i * 31 % 7) / 7.0, (seed + i) % 5 / 5.0, 0.5, 0.8);
        cairo_rectangle(cr, 100 + i * 130 + seed * 20, 80 + i * 90, 220, 160);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    buffer->unlockBaseAddress(0);
    return buffer;
}

struct Pictures {
    plat::Ref<CVEPixelBuffer> start = cardPicture(1), end = cardPicture(2);
};

Pictures& pictures()
{
    static Pictures shared;
    return shared;
}

class Sides final : public KXTransitionViewDataSource {
public:
    Sides() = default;
    virtual ~Sides() = default;
    plat::Object* startImageForTransitionView(KXTransitionView*) override { return pictures().start.get(); }
    plat::Object* endImageForTransitionView(KXTransitionView*) override { return pictures().end.get(); }
};

// The view and the bitmap its Quartz pass draws into.
struct ViewFrame {
    explicit ViewFrame(const char* name)
        : pixels(size_t(kWidth) * kHeight)
    {
        view->setDataSource(&sides);
        view->setTransitionEffect(
            KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(name));
        view->invalidateStartImage();
        view->invalidateEndImage();
        context = plat::BitmapContext::create(
            pixels.data(), kWidth, kHeight, 8, kWidth * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    }
    ~ViewFrame() { view->setDataSource(nullptr); }
    const std::vector<uint32_t>& draw(double time)
    {
        view->setTransitionTime(time);
        plat::CurrentGraphicsContextScope scope(context.get());
        view->drawQuartzSurfaceRect(view->bounds());
        return pixels;
    }
    Sides sides;
    plat::Ref<KXTransitionView> view = KXTransitionView::initWithFrame(plat::Rect(0, 0, kWidth, kHeight));
    std::vector<uint32_t> pixels;
    plat::Ref<plat::BitmapContext> context;
};

// Cairo drawing the same pictures directly: the end over the start at alpha t, or both moved by
// (dx, dy) × t of the frame.
struct CairoFrame {
    CairoFrame()
        : pixels(size_t(kWidth) * kHeight)
    {
        target = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        for (auto [buffer, surface] : { std::pair { pictures().start.get(), &start }, { pictures().end.get(), &end } })
            *surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer->baseAddress()),
                CAIRO_FORMAT_ARGB32, kWidth, kHeight, int(buffer->bytesPerRow()));
    }
    ~CairoFrame()
    {
        cairo_surface_destroy(start);
        cairo_surface_destroy(end);
        cairo_surface_destroy(target);
    }
    const std::vector<uint32_t>& fade(double t)
    {
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, start, 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, end, 0, 0);
        cairo_paint_with_alpha(cr, t);
        cairo_destroy(cr);
        return pixels;
    }
    const std::vector<uint32_t>& push(double t, int dx, int dy)
    {
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, start, dx * t * kWidth, dy * t * kHeight);
        cairo_paint(cr);
        cairo_set_source_surface(cr, end, dx * (t - 1) * kWidth, dy * (t - 1) * kHeight);
        cairo_paint(cr);
        cairo_destroy(cr);
        return pixels;
    }
    std::vector<uint32_t> pixels;
    cairo_surface_t *target = nullptr, *start = nullptr, *end = nullptr;
};

int largestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return worst;
}

// The direction "Push" moves the pictures, found by comparing at one half.
int pushDx = 0, pushDy = 0;

bool check()
{
    for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->lockBaseAddress(0);
    CairoFrame cairo;
    ViewFrame fade("Fade"), push("Push");
    bool good = true;
    for (double t : { 0.0, 1.0 })
        if (fade.draw(t) != cairo.fade(t)) good = false, std::fprintf(stderr, "Fade differs at %g\n", t);
    if (int d = largestDifference(fade.draw(0.5), cairo.fade(0.5)); d > 1)
        good = false, std::fprintf(stderr, "Fade differs by %d at 0.5\n", d);
    bool found = false;
    for (auto [dx, dy] : { std::pair { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } })
        if (largestDifference(push.draw(0.5), cairo.push(0.5, dx, dy)) <= 1) {
            pushDx = dx, pushDy = dy, found = true;
            break;
        }
    if (!found) good = false, std::fprintf(stderr, "Push matches no move at 0.5\n");
    for (double t : { 0.0, 1.0 })
        if (found && push.draw(t) != cairo.push(t, pushDx, pushDy))
            good = false, std::fprintf(stderr, "Push differs at %g\n", t);
    for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->unlockBaseAddress(0);
    return good;
}

void stepTimes(benchmark::State& state, const std::function<void(double)>& frame)
{
    for (auto _ : state)
        for (int step = 0; step < kSteps; ++step) frame(double(step) / (kSteps - 1));
    // Seconds per frame (shown with an SI prefix: "3.1m" is 3.1 ms).
    state.counters["per_frame"] = benchmark::Counter(
        double(kSteps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ViewFade(benchmark::State& state)
{
    ViewFrame view("Fade");
    stepTimes(state, [&](double t) { benchmark::DoNotOptimize(view.draw(t).data()); });
}

void CairoFade(benchmark::State& state)
{
    for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->lockBaseAddress(0);
    {
        CairoFrame cairo;
        stepTimes(state, [&](double t) { benchmark::DoNotOptimize(cairo.fade(t).data()); });
    }
    for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->unlockBaseAddress(0);
}

void ViewPush(benchmark::State& state)
{
    ViewFrame view("Push");
    stepTimes(state, [&](double t) { benchmark::DoNotOptimize(view.draw(t).data()); });
}

void CairoPush(benchmark::State& state)
{
    for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->lockBaseAddress(0);
    {
        CairoFrame cairo;
        stepTimes(state, [&](double t) { benchmark::DoNotOptimize(cairo.push(t, pushDx, pushDy).data()); });
    }
    for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->unlockBaseAddress(0);
}

} // namespace

BENCHMARK(ViewFade)->Unit(benchmark::kMillisecond);
BENCHMARK(CairoFade)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewPush)->Unit(benchmark::kMillisecond);
BENCHMARK(CairoPush)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!check()) {
        std::fprintf(stderr, "the view's frames differ from Cairo's: no timing\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
