// Dragging a shape selection over a 2000 × 2000 picture: from a drag event in the queue to the
// feedback drawn, against Cairo stroking the same two dashed outlines in the same area.
//
// Ours, per drag: the event is queued and taken from the queue as the tracking loop takes it, the
// points subtool places the point (snapping asked of a host without a context), the shape
// subtool turns the two points into the rectangle and its redisplay area, and the tool draws its
// feedback layer, clipped to the old and new areas, into a 2000 × 2000 bitmap through the
// graphics layer. Cairo, per drag: the same outline's path, the same clip, the same two dashed
// strokes into an image surface. The outputs are compared before anything is timed.
#include "bench/RatioReporter.h"
#include "paintkit/core/BTCreateShapeSelectionTool.h"
#include "paintkit/core/BTShapeSelectionGeometry.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"
#include "tests/paintkit/ToolTestSupport.h"

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 2000;
const plat::Point kStart(100.5, 100.5);
// The drag swings between two ends, so every frame moves the outline.
const plat::Point kEnds[2] = { plat::Point(1890.5, 1790.5), plat::Point(1893.5, 1796.5) };

plat::Ref<plat::Event> mouseEvent(plat::EventType type, plat::Point at)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = at;
    f.clickCount = 1;
    return plat::Event::create(f);
}

// The picked pixels' corners, as the tool makes them at zoom 1.
plat::Point endCorner(plat::Point end) { return plat::Point(std::floor(end.x) + 1, std::floor(end.y) + 1); }
const plat::Point kStartCorner(100, 100);

plat::Rect dirtyArea(plat::Point from, plat::Point to)
{
    plat::Rect a = BTShapeSelectionDisplayRect(kStartCorner, endCorner(from));
    plat::Rect b = BTShapeSelectionDisplayRect(kStartCorner, endCorner(to));
    double x0 = std::floor(std::min(a.minX(), b.minX())), y0 = std::floor(std::min(a.minY(), b.minY()));
    return { x0, y0, std::ceil(std::max(a.maxX(), b.maxX())) - x0, std::ceil(std::max(a.maxY(), b.maxY())) - y0 };
}

// A host that answers nothing and, as the tool's tracking observer, runs `whileDragging` at the
// first drag: the drag loop of the benchmark then runs inside a real tracking loop.
struct Host : tooltest::NullHost, BTMouseTracker {
    BTTool* tool = nullptr;
    std::function<void()> whileDragging;
    bool busy = false;

    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* t) override { return t == tool ? this : nullptr; }

    void trackMouseDownInView(plat::Event*, plat::View*) override { }
    void trackMouseDraggedInView(plat::Event*, plat::View*) override
    {
        if (busy || !whileDragging) return;
        busy = true;
        auto run = std::move(whileDragging);
        whileDragging = nullptr;
        run();
        busy = false;
    }
    void trackFlagsChangedInView(plat::Event*, plat::View*) override { }
    void trackMouseUpInView(plat::Event*, plat::View*) override { }
    void haltWithMouseUpInView(plat::Event*, plat::View*) override { }
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) override { return false; }
    void trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) override { }
};

struct Ours {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kSide) * kSide, 0);
    plat::Ref<plat::BitmapContext> context = plat::BitmapContext::create(
        pixels.data(), kSide, kSide, 8, kSide * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    plat::Ref<plat::View> view = plat::View::create(plat::Rect(0, 0, kSide, kSide));
    plat::Ref<BTCreateShapeSelectionTool> tool = plat::make<BTCreateShapeSelectionTool>();
    Host host;

    Ours()
    {
        tool->setDefaults();
        host.tool = tool.get();
        tool->activateWithDelegateInView(&host, view.get());
    }
    ~Ours() { tool->deactivate(); }

    // One drag, from the queue to the feedback drawn.
    void frame(plat::Point from, plat::Point to)
    {
        // In front of the release that ends the held drag.
        plat::EventQueue::postEvent(mouseEvent(plat::EventType::LeftMouseDragged, to).get(), true);
        plat::Ref<plat::Event> drag = plat::EventQueue::nextEventMatchingMask(
            plat::EventMask::Any, plat::Date {}, plat::EventTrackingRunLoopMode, true);
        tool->pointsCreationTool()->trackMouseDraggedInView(drag.get(), view.get());
        plat::Rect dirty = dirtyArea(from, to);
        context->saveGState();
        context->clipToRect(dirty);
        plat::setCurrentGraphicsContext(context.get());
        tool->drawRect(dirty);
        plat::setCurrentGraphicsContext(nullptr);
        context->restoreGState();
    }

    // Presses at the start, drags, and runs `body` while the drag is held.
    void whileDragging(std::function<void()> body)
    {
        host.whileDragging = std::move(body);
        plat::EventQueue::postEvent(mouseEvent(plat::EventType::LeftMouseDragged, kEnds[0]).get(), false);
        plat::EventQueue::postEvent(mouseEvent(plat::EventType::LeftMouseUp, kEnds[0]).get(), false);
        tool->mouseDown(mouseEvent(plat::EventType::LeftMouseDown, kStart).get());
    }
};

struct Theirs {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    ~Theirs() { cairo_surface_destroy(surface); }

    void frame(plat::Point from, plat::Point to)
    {
        static const double white[] = { 3, 5 }, red[] = { 5, 3 };
        plat::Point e = endCorner(to);
        plat::Rect dirty = dirtyArea(from, to);
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, 0, kSide);
        cairo_scale(cr, 1, -1);
        cairo_rectangle(cr, dirty.origin.x, dirty.origin.y, dirty.size.width, dirty.size.height);
        cairo_clip(cr);
        cairo_set_line_width(cr, 1);
        // The unit square mapped 0.475 inside the rectangle, in the path's order.
        double x0 = kStartCorner.x + 0.475, y0 = kStartCorner.y + 0.475, x1 = e.x - 0.475, y1 = e.y - 0.475;
        auto outline = [&] {
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y0);
            cairo_line_to(cr, x1, y1);
            cairo_line_to(cr, x0, y1);
            cairo_close_path(cr);
        };
        outline();
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_set_dash(cr, white, 2, 0);
        cairo_stroke(cr);
        outline();
        cairo_set_source_rgba(cr, 1, 0, 0, 1);
        cairo_set_dash(cr, red, 2, 5);
        cairo_stroke(cr);
        cairo_destroy(cr);
    }
};

void BM_DragShapeSelection(benchmark::State& state)
{
    Ours ours;
    ours.whileDragging([&] {
        int i = 0;
        for (auto _ : state) {
            ours.frame(kEnds[i & 1], kEnds[(i + 1) & 1]);
            ++i;
        }
    });
}
BENCHMARK(BM_DragShapeSelection)->Unit(benchmark::kMicrosecond);

void BM_CairoStrokes(benchmark::State& state)
{
    Theirs theirs;
    int i = 0;
    for (auto _ : state) {
        theirs.frame(kEnds[i & 1], kEnds[(i + 1) & 1]);
        ++i;
    }
}
BENCHMARK(BM_CairoStrokes)->Unit(benchmark::kMicrosecond);

// One frame of each on clear pixels: the same pixels, within one unit per channel.
bool outputsAgree()
{
    Ours ours;
    Theirs theirs;
    ours.whileDragging([&] {
        std::fill(ours.pixels.begin(), ours.pixels.end(), 0);
        ours.frame(kEnds[0], kEnds[1]);
    });
    theirs.frame(kEnds[0], kEnds[1]);
    cairo_surface_flush(theirs.surface);
    const auto* data = cairo_image_surface_get_data(theirs.surface);
    int stride = cairo_image_surface_get_stride(theirs.surface);
    long painted = 0, differing = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint32_t a = ours.pixels[size_t(y) * kSide + size_t(x)];
            uint32_t b = *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4);
            painted += b != 0;
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) {
                    ++differing;
                    break;
                }
        }
    std::printf("outputs: %ld pixels painted, %ld differ by more than one unit\n", painted, differing);
    return painted > 10000 && differing == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!outputsAgree()) {
        std::fprintf(stderr, "the tool's feedback and Cairo's strokes differ: nothing timed\n");
        return 1;
    }
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 9)) return 1;
    double cairo = reporter.time("BM_CairoStrokes"), ours = reporter.time("BM_DragShapeSelection");
    if (cairo > 0 && ours > 0)
        std::printf("BM_DragShapeSelection / BM_CairoStrokes: %.3f (goal: at most 1.50)\n", ours / cairo);
    return 0;
}
