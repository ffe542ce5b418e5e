// A transition view's frame of "Fade" and of "Push" at 1280 × 960, the time stepped over 0…1 in
// 21 steps, against Cairo blending or moving the same two card pictures directly into a bitmap.
//
// Goals: "Fade" at most 1.3 times Cairo's blend, "Push" at most 1.5 times Cairo's move, each
// frame within 4.2 ms (a quarter of a 60 Hz frame). Before timing, the program checks that the
// view's frames equal Cairo's exactly at 0 and 1 and within 1 per channel at one half (else it
// fails), then prints the ratios.
//
// Then a 2-s "Fade" plays in a window on the real clock: the frames the view's Quartz pass draws
// and the largest gap between two of them (goal: at least 114 of 120 at 60 Hz, no gap over
// 33.3 ms), and the peak resident memory above the idle view's (goal: at most four 1280 × 960
// frames, 4 × 4,915,200 bytes), the peak reset once the idle view shows.
//
// Last, OpenGL mixing the same two pictures with the frame read back into memory, timed on the
// wall clock (reported only, no goal; its difference from Cairo's blend is printed first).
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/OpenGLOffscreenWindow.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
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
        // The two opaque pictures cover the frame between them, so, as in the view, nothing is
        // cleared first.
        cairo_t* cr = cairo_create(target);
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

// OpenGL mixing the same two pictures, uploaded once as textures: the start drawn, the end over it
// at alpha t, and the frame read back into memory (reported only, no goal).
struct OpenGLMix {
    plat::Ref<NSEOpenGLContext> context = NSEOpenGLContext::contextWithFormatAttributes(
        std::vector<uint32_t> { plat::kOpenGLPFAWindow, 0 }, std::string(NSEDefaultOpenGLContextShareCategory));
    plat::Ref<plat::OpenGLOffscreenWindow> window = plat::OpenGLOffscreenWindow::create(kWidth, kHeight);
    GLuint textures[2] = {};
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
    OpenGLMix()
    {
        context->setView(window->contentView());
        plat::OpenGLContextScope scope(context.get());
        glGenTextures(2, textures);
        for (int i = 0; i < 2; ++i) {
            CVEPixelBuffer* buffer = i == 0 ? pictures().start.get() : pictures().end.get();
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(buffer->bytesPerRow() / 4));
            buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly);
            glTexImage2D(
                GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, buffer->baseAddress());
            buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~OpenGLMix()
    {
        plat::OpenGLContextScope scope(context.get());
        glDeleteTextures(2, textures);
    }
    void quad(GLuint texture, float alpha)
    {
        glColor4f(1, 1, 1, alpha);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Rows top first in memory and in the read-back: texture row 0 at the bottom of the
        // framebuffer, which glReadPixels hands out first.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(kWidth, 0);
        glTexCoord2f(1, 1);
        glVertex2f(kWidth, kHeight);
        glTexCoord2f(0, 1);
        glVertex2f(0, kHeight);
        glEnd();
    }
    const std::vector<uint32_t>& fade(double t)
    {
        plat::OpenGLContextScope scope(context.get());
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_BLEND);
        quad(textures[0], 1);
        glEnable(GL_BLEND);
        // Source-over with the end's coverage t, as Cairo's paint with alpha.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        quad(textures[1], float(t));
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

void OpenGLFade(benchmark::State& state)
{
    OpenGLMix mix;
    // Wall time: most of the drawing happens on the OpenGL layer's own threads.
    stepTimes(state, [&](double t) { benchmark::DoNotOptimize(mix.fade(t).data()); });
}

// The view whose Quartz pass notes when it drew, on a monotonic clock.
class TimedTransitionView final : public KXTransitionView, public KXTransitionViewDelegate {
public:
    void drawQuartzSurfaceRect(plat::Rect rect) override
    {
        KXTransitionView::drawQuartzSurfaceRect(rect);
        if (playing) frameTimes.push_back(std::chrono::steady_clock::now());
    }
    void transitionViewDidFinishTransition(KXTransitionView*) override { finished = true; }
    bool playing = false, finished = false;
    std::vector<std::chrono::steady_clock::time_point> frameTimes;
};

// Runs the main loop in short slices until `done` holds or `seconds` pass.
bool runUntil(const std::function<bool()>& done, double seconds)
{
    plat::RunLoop* loop = plat::RunLoop::main();
    auto keepAlive = plat::make<plat::RunLoopSource>(0, [](plat::RunLoopSource*) {});
    loop->addSource(keepAlive.get(), plat::DefaultRunLoopMode);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        loop->runInMode(plat::DefaultRunLoopMode, 0.005, false);
    loop->removeSource(keepAlive.get(), plat::DefaultRunLoopMode);
    keepAlive->invalidate();
    return done();
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"), or -1.
long long statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

// Plays a 2-s "Fade" in a window; answers whether it finished and met its goals.
bool playInWindow()
{
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: run the transition bench under xvfb-run\n");
        return false;
    }
    auto window = plat::Window::create(plat::Rect(0, 0, kWidth, kHeight), 0);
    auto view = plat::make<TimedTransitionView>();
    view->setFrame(plat::Rect(0, 0, kWidth, kHeight));
    Sides sides;
    view->setDataSource(&sides);
    view->setDelegate(view.get());
    view->setTransitionEffect(
        KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName("Fade"));
    view->invalidateStartImage();
    view->invalidateEndImage();
    view->setTransitionDuration(2);
    window->contentView()->addSubview(view.get());
    uint64_t before = window->screenUpdateCount();
    window->orderFront();
    bool shown = runUntil([&] { return window->isVisible() && window->screenUpdateCount() > before; }, 10);

    // The idle view shows: the peak starts again from here, once the heap has handed back what
    // the check freed (else the transition could reuse it without raising the peak).
    malloc_trim(0);
    long long peakBeforeReset = statusBytes("VmHWM");
    bool peakReset = false;
    if (std::ofstream clear("/proc/self/clear_refs"); clear) peakReset = bool(clear << "5" << std::flush);
    long long idle = statusBytes("VmHWM");

    view->playing = true;
    auto start = std::chrono::steady_clock::now();
    bool started = view->startTransition();
    bool finished = started && runUntil([&] { return view->finished; }, 10);
    auto end = std::chrono::steady_clock::now();
    view->playing = false;
    long long peak = statusBytes("VmHWM");

    double largestGap = 0;
    int longGaps = 0;
    for (size_t i = 1; i < view->frameTimes.size(); ++i) {
        double gap = std::chrono::duration<double, std::milli>(view->frameTimes[i] - view->frameTimes[i - 1]).count();
        largestGap = std::max(largestGap, gap);
        longGaps += gap > 33.3;
    }
    double firstFrame = view->frameTimes.empty()
        ? 0
        : std::chrono::duration<double, std::milli>(view->frameTimes.front() - start).count();
    size_t frames = view->frameTimes.size();
    std::printf("window \"Fade\" of 2 s: shown %s, started %s, finished %s after %.1f ms\n", shown ? "yes" : "no",
        started ? "yes" : "no", finished ? "yes" : "no",
        std::chrono::duration<double, std::milli>(end - start).count());
    std::printf("  frames drawn %zu of 120 (goal at least 114: %.3f of it), largest gap %.1f ms (goal at most 33.3: "
                "%.2f of it; %d gaps over it), first frame after %.1f ms\n",
        frames, frames / 114.0, largestGap, largestGap / 33.3, longGaps, firstFrame);
    long long above = idle >= 0 && peak >= 0 ? peak - idle : -1;
    std::printf("  peak above the idle view %lld bytes (goal at most %d: %.3f of it)%s\n", above, 4 * 4915200,
        above / (4.0 * 4915200), peakReset ? "" : " (peak not reset: clear_refs not writable)");
    std::printf("  resident peak %lld bytes before the reset, %lld at the idle view, %lld after the transition\n",
        peakBeforeReset, idle, peak);

    view->removeFromSuperview();
    view->setDataSource(nullptr);
    view->setDelegate(nullptr);
    window->orderOut();
    return shown && finished && frames >= 114 && largestGap <= 33.3 && above >= 0 && above <= 4 * 4915200;
}

} // namespace

BENCHMARK(ViewFade)->Unit(benchmark::kMillisecond);
BENCHMARK(CairoFade)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenGLFade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ViewPush)->Unit(benchmark::kMillisecond);
BENCHMARK(CairoPush)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!check()) {
        std::fprintf(stderr, "the view's frames differ from Cairo's: no timing\n");
        return 1;
    }
    // The window first, before the timed loops have left freed frames in the heap that the
    // transition's peak could reuse unseen.
    bool windowGoals = playInWindow();
    std::printf("window goals %s\n", windowGoals ? "met" : "not met");
    {
        // How near the OpenGL mix comes to Cairo's blend at one half (reported only).
        for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->lockBaseAddress(0);
        CairoFrame cairo;
        OpenGLMix mix;
        std::printf("OpenGL mix against Cairo's blend: largest channel difference");
        for (double t : { 0.0, 0.5, 1.0 }) std::printf(" %d at %g", largestDifference(mix.fade(t), cairo.fade(t)), t);
        std::printf("\n");
        for (auto* buffer : { pictures().start.get(), pictures().end.get() }) buffer->unlockBaseAddress(0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
