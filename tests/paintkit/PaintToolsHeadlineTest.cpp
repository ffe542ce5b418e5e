// A recorded stroke as a user makes it: a stylus pressed on a white 640 × 480 bitmap, held still
// for a moment, then dragged along a curve with rising pressure and let go, every event arriving at
// its own time. The brush's pads and the pencil's lines are checked against Cairo drawing what the
// recording rules say they are, and each stroke is one undo step.
#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"
#include "paintkit/paint/BTPencilTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using painttest::TimedEvents;

namespace {

constexpr int kPaintToolsHeadlineWidth = 640, kPaintToolsHeadlineHeight = 480;
constexpr double kHold = 0.55, kDragGap = 0.016, kAirbrushInterval = 0.1;
constexpr int kDrags = 60;
constexpr double kRed = 0.1, kGreen = 0.3, kBlue = 0.9;

// One event of the gesture: its time after the press, where, and the pen's pressure.
struct Sample {
    double time;
    Point at;
    double pressure;
};

// The press, then 60 drags along the curve at pixel centres with pressure rising from 0.6 to 1.0.
std::vector<Sample> gesture()
{
    std::vector<Sample> samples { { 0, { 100.5, 200.5 }, 0.6 } };
    for (int k = 1; k <= kDrags; ++k)
        samples.push_back({ kHold + kDragGap * k, { 100.5 + 4 * k, 200.5 + std::round(30 * std::sin(k / 9.0)) },
            0.6 + 0.4 * k / kDrags });
    return samples;
}
double releaseTime() { return kHold + kDragGap * (kDrags + 1); }

// Sends the gesture to the canvas's tool with `make` making each event (a pen, or a mouse).
void perform(painttest::Canvas& canvas, Ref<Event> (*make)(EventType, Point, double))
{
    const std::vector<Sample> samples = gesture();
    TimedEvents events;
    for (size_t i = 1; i < samples.size(); ++i)
        events.at(samples[i].time, make(EventType::LeftMouseDragged, samples[i].at, samples[i].pressure));
    events.at(releaseTime(), make(EventType::LeftMouseUp, samples.back().at, 1.0));
    canvas.press(events.now(make(EventType::LeftMouseDown, samples[0].at, samples[0].pressure)));
}
Ref<Event> headlinePen(EventType type, Point at, double pressure) { return painttest::pen(type, at, pressure); }
Ref<Event> headlineMouse(EventType type, Point at, double) { return painttest::mouse(type, at); }

// A square pad: its centre, side and alpha.
struct Pad {
    Point centre;
    double side, alpha;
};

// The pads the stroke should stamp, in order: the press's own, each drag's segment stepped by the
// spacing (t from the segment's start, the last pad at its end), and an airbrush pad at full
// pressure at the last point every interval while the pen is down. `pressureOf` maps an event's
// pressure to the one painted (a mouse paints at full pressure).
std::vector<Pad> expectedPads(double spacing, double side, double opacity, bool mouseEvents)
{
    auto pad = [&](Point at, double pressure) {
        const double p = mouseEvents ? 1.0 : pressure;
        return Pad { at, (1 - 0.45 * (1 - p)) * side, opacity - std::sqrt(1 - p) };
    };
    const std::vector<Sample> samples = gesture();
    std::vector<Pad> pads { pad(samples[0].at, samples[0].pressure) };
    double nextAirbrush = kAirbrushInterval;
    Point last = samples[0].at;
    auto airbrushUntil = [&](double time) {
        for (; nextAirbrush < time; nextAirbrush += kAirbrushInterval) pads.push_back(pad(last, 1.0));
    };
    for (size_t i = 1; i < samples.size(); ++i) {
        airbrushUntil(samples[i].time);
        const Point from = last, to = samples[i].at;
        const double d = std::hypot(to.x - from.x, to.y - from.y);
        for (double t = 0; t < 1;) {
            t = std::min(t + spacing / d, 1.0);
            pads.push_back(pad({ from.x + t * (to.x - from.x), from.y + t * (to.y - from.y) }, samples[i].pressure));
        }
        last = to;
    }
    airbrushUntil(releaseTime());
    return pads;
}

// Cairo filling the pads in order over white (y running down), as the bitmap's bytes.
std::vector<uint8_t> cairoPads(const std::vector<Pad>& pads)
{
    cairo_surface_t* surface
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPaintToolsHeadlineWidth, kPaintToolsHeadlineHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Pad& pad : pads) {
        if (pad.alpha <= 0) continue;
        cairo_set_source_rgba(cr, kRed, kGreen, kBlue, pad.alpha);
        cairo_rectangle(cr, pad.centre.x - pad.side / 2, kPaintToolsHeadlineHeight - pad.centre.y - pad.side / 2,
            pad.side, pad.side);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::vector<uint8_t> bytes = painttest::reversedCairo(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

struct HeadlineBrush {
    AutoreleasePool pool;
    BTScopedBrushRandom seeded { 46 };
    painttest::Canvas canvas { kPaintToolsHeadlineWidth, kPaintToolsHeadlineHeight };
    Ref<BTBrushTool> brush = make<BTBrushTool>();

    explicit HeadlineBrush(bool padding)
    {
        brush->setDefaults();
        brush->setSize({ 12, 12 });
        brush->setSpacing(3);
        brush->setOpacity(0.8);
        brush->setColor(Color::createDeviceRGB(kRed, kGreen, kBlue, 1).get());
        brush->setPadding(padding);
        brush->setTouchInterval(kAirbrushInterval);
        EXPECT_TRUE(canvas.use(brush.get()));
    }
    ~HeadlineBrush()
    {
        canvas.view->setCurrentToolForceSwitch(nullptr, true);
        TimedEvents::clear();
    }
    std::vector<uint8_t> bytes() const { return painttest::workBytes(*canvas.workBitmap()); }
};

// Whether the pixel (x, y) of the bytes (y down) lies within one unit of some pad's edge.
bool nearAPadEdge(const std::vector<Pad>& pads, int x, int y)
{
    const double cx = x + 0.5, cy = kPaintToolsHeadlineHeight - y - 0.5;
    for (const Pad& pad : pads) {
        const double h = pad.side / 2;
        const double dx = std::fabs(cx - pad.centre.x) - h, dy = std::fabs(cy - pad.centre.y) - h;
        // Distance of the pixel's centre from the square's outline, then half a pixel for its extent.
        const double outline
            = std::max(dx, dy) <= 0 ? -std::max(dx, dy) : std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
        if (outline <= 1.5) return true;
    }
    return false;
}

} // namespace

TEST(PaintToolsHeadline, ABrushStrokeStampsThePadsOfItsRecordingAndUndoesAsOneStep)
{
    // The gesture's times keep every drag apart from every airbrush stamp.
    for (const Sample& s : gesture()) {
        if (s.time == 0) continue;
        const double phase = std::fmod(s.time, kAirbrushInterval);
        EXPECT_GT(std::min(phase, kAirbrushInterval - phase), 0.0015) << s.time;
    }

    HeadlineBrush h(false);
    const std::vector<uint8_t> white = h.bytes();
    perform(h.canvas, headlinePen);
    const std::vector<uint8_t> painted = h.bytes();

    const std::vector<Pad> pads = expectedPads(3, 12, 0.8, false);
    // Five airbrush pads during the hold, each at full pressure on the press's point.
    for (size_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(pads[i].centre, gesture()[0].at);
        EXPECT_DOUBLE_EQ(pads[i].side, 12);
    }
    // Within one unit, but for a few edge pixels under many translucent pads, where the
    // rounding of each compositing step adds up to two.
    const std::vector<uint8_t> reference = cairoPads(pads);
    EXPECT_LE(painttest::maxChannelDiff(painted, reference), 2);
    size_t offByTwo = 0;
    for (size_t i = 0; i < painted.size(); ++i) offByTwo += std::abs(int(painted[i]) - int(reference[i])) > 1;
    EXPECT_LE(offByTwo, 20u);

    UndoManager* undo = h.canvas.view->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Paint");
    undo->undo();
    EXPECT_EQ(h.bytes(), white);
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(h.bytes(), painted);
}

TEST(PaintToolsHeadline, PaddedPadsDifferFromDirectOnesOnlyAtTheirEdges)
{
    // With a mouse every pad is the full plain square, so padding draws each from its cache.
    std::vector<uint8_t> direct, padded;
    const uint64_t hitsBefore = BTBrushPadCache::hits();
    {
        HeadlineBrush h(false);
        perform(h.canvas, headlineMouse);
        direct = h.bytes();
    }
    {
        HeadlineBrush h(true);
        perform(h.canvas, headlineMouse);
        padded = h.bytes();
        EXPECT_GT(BTBrushPadCache::hits(), hitsBefore);
    }
    const std::vector<Pad> pads = expectedPads(3, 12, 0.8, true);
    EXPECT_LE(painttest::maxChannelDiff(direct, cairoPads(pads)), 1);
    size_t awayFromEdges = 0;
    for (size_t i = 0; i < direct.size(); i += 4) {
        if (painttest::maxChannelDiff({ &direct[i], &direct[i] + 4 }, { &padded[i], &padded[i] + 4 }) <= 1) continue;
        const int pixel = int(i / 4);
        if (!nearAPadEdge(pads, pixel % kPaintToolsHeadlineWidth, pixel / kPaintToolsHeadlineWidth)) ++awayFromEdges;
    }
    EXPECT_EQ(awayFromEdges, 0u);
}

TEST(PaintToolsHeadline, APencilStrokeDrawsEachAdjustedSegmentAndUndoesAsOneStep)
{
    AutoreleasePool pool;
    painttest::Canvas canvas(kPaintToolsHeadlineWidth, kPaintToolsHeadlineHeight);
    Ref<BTPencilTool> pencil = make<BTPencilTool>();
    pencil->setDefaults();
    ASSERT_TRUE(canvas.use(pencil.get()));
    const std::vector<uint8_t> white = painttest::workBytes(*canvas.bitmap);
    perform(canvas, headlinePen);
    const std::vector<uint8_t> painted = painttest::workBytes(*canvas.bitmap);

    // At zoom 1 the window's pixels are the image's: a point becomes a unit line through it, a
    // vertical or horizontal segment grows half a unit at each end, a slanted one stays.
    auto adjusted = [](Point a, Point b) {
        if (a == b) return std::pair { Point(a.x - 0.5, a.y), Point(b.x + 0.5, b.y) };
        if (a.x == b.x)
            return a.y < b.y ? std::pair { Point(a.x, a.y - 0.5), Point(b.x, b.y + 0.5) }
                             : std::pair { Point(a.x, a.y + 0.5), Point(b.x, b.y - 0.5) };
        if (a.y == b.y)
            return a.x < b.x ? std::pair { Point(a.x - 0.5, a.y), Point(b.x + 0.5, b.y) }
                             : std::pair { Point(a.x + 0.5, a.y), Point(b.x - 0.5, b.y) };
        return std::pair { a, b };
    };
    cairo_surface_t* surface
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPaintToolsHeadlineWidth, kPaintToolsHeadlineHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    const std::vector<Sample> samples = gesture();
    for (size_t i = 0; i < samples.size(); ++i) {
        auto [from, to] = adjusted(samples[i == 0 ? 0 : i - 1].at, samples[i].at);
        cairo_move_to(cr, from.x, kPaintToolsHeadlineHeight - from.y);
        cairo_line_to(cr, to.x, kPaintToolsHeadlineHeight - to.y);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    EXPECT_LE(painttest::maxChannelDiff(painted, painttest::reversedCairo(surface)), 1);
    cairo_surface_destroy(surface);

    UndoManager* undo = canvas.view->undoManager();
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Stroke");
    undo->undo();
    EXPECT_EQ(painttest::workBytes(*canvas.bitmap), white);
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(painttest::workBytes(*canvas.bitmap), painted);
    pencil->deactivate();
    TimedEvents::clear();
}
