// The painting tools given what no user interface should send them: points, pressures and
// settings that are not finite or out of range, empty shapes and mistyped values. Whatever the
// input, a gesture returns, changes no pixel outside the rectangles the tool reported to its
// host, and its undo step (if it made one) brings back every byte.
#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTBrushTool.h"
#include "paintkit/paint/BTDraw3DShapeTool.h"
#include "paintkit/paint/BTDrawLineTool.h"
#include "paintkit/paint/BTDrawShapeTool.h"
#include "paintkit/paint/BTFillTool.h"
#include "paintkit/paint/BTPencilTool.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;
using painttest::TimedEvents;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr double kPaintToolsBadInputNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A tool view that keeps every rectangle the tool says it changed or replaced.
class ReportingHost : public BTToolView {
public:
    using BTToolView::BTToolView;
    std::vector<Rect> reported;
    // Counted apart so that a test can see whether each begin has its end, also when the tool is
    // switched off in mid-drag.
    int continuousBegins = 0, continuousEnds = 0;
    // Like the other overrides here, it records first and then calls the base class, so the view
    // still does its own work for the tool.
    void toolWillBeginChangingImageContinuously(BTTool* tool) override
    {
        ++continuousBegins;
        BTToolView::toolWillBeginChangingImageContinuously(tool);
    }
    void toolDidEndChangingImageContinuously(BTTool* tool) override
    {
        ++continuousEnds;
        BTToolView::toolDidEndChangingImageContinuously(tool);
    }
    void toolDidChangeImageInRect(BTTool* tool, const Rect& rect) override
    {
        reported.push_back(rect);
        BTToolView::toolDidChangeImageInRect(tool, rect);
    }
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const Rect& rect) override
    {
        reported.push_back(rect);
        BTToolView::toolDidReplaceImageWithEffectiveChangeInRect(tool, rect);
    }
};

Value object(Object* o) { return Value(Ref<Object>(o)); }

// One event of a gesture: a pen at a point with a pressure (a press, drags, a release).
struct Step {
    Point at;
    double pressure = 0.8;
};

// The tool is given as a factory, called once the row's own pool and brush seed are in place. The
// first step is the press, each later one a drag, and the last one also gives the release; a
// single step is a click without drags.
struct Row {
    const char* name;
    std::function<Ref<BTTool>()> tool;
    std::vector<Step> gesture;
};

// A red brush of 8 by 8, whose marks stand out from the white bitmap. The setup runs last and can
// replace any of these values.
Ref<BTBrushTool> brush(const std::function<void(BTBrushTool*)>& setup = {})
{
    auto b = make<BTBrushTool>();
    b->setDefaults();
    b->setSize({ 8, 8 });
    b->setColor(Color::createDeviceRGB(1, 0, 0, 1).get());
    if (setup) setup(b.get());
    return b;
}
template <class Tool> Ref<Tool> tool(const std::function<void(Tool*)>& setup = {})
{
    auto t = make<Tool>();
    t->setDefaults();
    if (setup) setup(t.get());
    return t;
}
const std::vector<Step> kPlainDrag = { { { 10.5, 10.5 } }, { { 30.5, 25.5 } }, { { 40.5, 30.5 } } };

// The bad points sit between finite ones, so the tool has to get past them and finish the gesture.
// Rows with bad settings use the plain drag, or a single click for the bucket, so that the setting
// is the one odd thing about them.
std::vector<Row> rows()
{
    return {
        // Points and pressures.
        { "brush dragged to NaN and infinity", [] { return brush(); },
            { { { 10.5, 10.5 } }, { { kPaintToolsBadInputNaN, 20.5 } }, { { kInf, -kInf } }, { { 30.5, 20.5 } } } },
        { "brush pressures NaN, 7 and -3", [] { return brush(); },
            { { { 10.5, 10.5 }, kPaintToolsBadInputNaN }, { { 20.5, 20.5 }, 7 }, { { 30.5, 20.5 }, -3 },
                { { 40.5, 20.5 }, kPaintToolsBadInputNaN } } },
        { "pencil dragged to NaN", [] { return tool<BTPencilTool>(); },
            { { { 10.5, 10.5 } }, { { kPaintToolsBadInputNaN, kPaintToolsBadInputNaN } }, { { 30.5, 20.5 } } } },
        { "line dragged to infinity", [] { return tool<BTDrawLineTool>(); },
            { { { 10.5, 10.5 } }, { { kInf, 20.5 } }, { { 30.5, 20.5 } } } },
        { "shape dragged to NaN", [] { return tool<BTDrawShapeTool>(); },
            { { { 10.5, 10.5 } }, { { kPaintToolsBadInputNaN, 20.5 } }, { { 30.5, 20.5 } } } },
        // Settings that are not finite or out of range.
        { "brush size, spacing and angle not finite",
            [] {
                return brush([](BTBrushTool* b) {
                    b->setSize({ kPaintToolsBadInputNaN, 8 });
                    b->setSpacing(kInf);
                    b->setRotationAngle(kPaintToolsBadInputNaN);
                    b->setValueForInputKey(Value(kInf), "rotationAngleOscillation");
                });
            },
            kPlainDrag },
        { "brush airbrush every nanosecond", [] { return brush([](BTBrushTool* b) { b->setTouchInterval(1e-9); }); },
            kPlainDrag },
        { "brush airbrush interval infinite", [] { return brush([](BTBrushTool* b) { b->setTouchInterval(kInf); }); },
            kPlainDrag },
        { "brush pad far larger than the image",
            [] { return brush([](BTBrushTool* b) {
                     // The pad is over 300 times as wide as the image (20000 / 64), so nearly all
                     // of it falls outside the bitmap.
                     b->setSize({ 20000, 20000 });
                 }); }, kPlainDrag },
        { "brush blurred shadow",
            [] {
                // Blur and offset carry paint beyond the pad itself, so the reported rectangles
                // have to cover more than the 8 by 8 pad does.
                return brush([](BTBrushTool* b) {
                    b->setShadowColor(Color::createDeviceRGB(0, 0, 0, 1).get());
                    b->setShadowBlurRadius(10);
                    b->setShadowOffset({ 3, -2 });
                });
            },
            kPlainDrag },
        { "bucket tolerance NaN",
            [] {
                return tool<BTFillTool>(
                    [](BTFillTool* f) { f->setValueForInputKey(Value(kPaintToolsBadInputNaN), "tolerance"); });
            },
            { { { 10.5, 10.5 } } } },
        { "bucket tolerance -1",
            [] { return tool<BTFillTool>([](BTFillTool* f) { f->setValueForInputKey(Value(-1), "tolerance"); }); },
            { { { 10.5, 10.5 } } } },
        { "bucket tolerance 2",
            [] { return tool<BTFillTool>([](BTFillTool* f) { f->setValueForInputKey(Value(2), "tolerance"); }); },
            { { { 10.5, 10.5 } } } },
        { "line width infinite",
            [] {
                return tool<BTDrawLineTool>(
                    [](BTDrawLineTool* l) { l->setValueForInputKey(Value(kInf), "lineWidth"); });
            },
            kPlainDrag },
        { "shape width NaN",
            [] {
                return tool<BTDrawShapeTool>(
                    [](BTDrawShapeTool* s) { s->setValueForInputKey(Value(kPaintToolsBadInputNaN), "lineWidth"); });
            },
            kPlainDrag },
        // Empty paths.
        { "brush empty pad shape",
            [] { return brush([](BTBrushTool* b) { b->setShapePrototypePath(MutablePath::create().get()); }); },
            kPlainDrag },
        { "shape empty prototype",
            [] {
                return tool<BTDrawShapeTool>([](BTDrawShapeTool* s) {
                    s->setValueForInputKey(object(MutablePath::create().get()), "shapePrototypePath");
                });
            },
            kPlainDrag },
        { "3D shape prototype that is a line",
            [] {
                // This line has a box of width 10 and height 0, so fitting it to the dragged
                // rectangle by the ratio of the heights would divide by zero.
                return tool<BTDraw3DShapeTool>([](BTDraw3DShapeTool* s) {
                    auto line = MutablePath::create();
                    line->moveToPoint({ 0, 0 });
                    line->addLineToPoint({ 10, 0 });
                    s->setValueForInputKey(object(line.get()), "shapePrototypePath");
                });
            },
            kPlainDrag },
        // Mistyped values.
        { "brush size a string, overlays of strings, colour a number",
            [] {
                // These go in by key because a Value can carry any type, unlike the typed setters.
                // The overlays are wrong at two depths: one entry is a string, the other a
                // dictionary whose image is a number.
                return brush([](BTBrushTool* b) {
                    b->setValueForInputKey(Value("large"), "size");
                    b->setValueForInputKey(
                        Value(Array { Value("a"), Value(Dictionary { { "image", Value(4) } }) }), "overlays");
                    b->setValueForInputKey(Value(3), "color");
                });
            },
            kPlainDrag },
        { "shape dash of strings, join a number",
            [] {
                return tool<BTDrawShapeTool>([](BTDrawShapeTool* s) {
                    s->setValueForInputKey(Value(Array { Value("x"), Value("y") }), "lineDash");
                    s->setValueForInputKey(Value(7), "lineJoin");
                });
            },
            kPlainDrag },
    };
}

} // namespace

// Each row gets a bitmap, host and tool of its own, so that what one row does cannot show up in
// the next. A row that changes no pixel is not asked for an undo step.
TEST(PaintToolsBadInput, NoGestureCrashesPaintsOutsideItsReportsOrUndoesBadly)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        AutoreleasePool pool;
        BTScopedBrushRandom seeded(7);
        Ref<BTCGBitmapLayer> bitmap = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kWidth, kHeight));
        // Bytes of 0xFF make opaque white. The block written next starts 80 bytes in, which at 4
        // bytes a pixel is column 20, and is 40 bytes or 10 pixels wide, on rows 20 to 29.
        std::memset(bitmap->mutableImageBytes(), 0xFF, size_t(bitmap->imageBytesPerRow()) * kHeight);
        // A few coloured pixels so that a fill has edges to find.
        for (int y = 20; y < 30; ++y)
            std::memset(bitmap->mutableImageBytes() + y * bitmap->imageBytesPerRow() + 80, 0x40, 40);
        auto host = make<ReportingHost>(Rect(0, 0, kWidth, kHeight));
        host->setImageImageProperties(bitmap.get(), Value());
        Ref<BTTool> tool = row.tool();
        ASSERT_TRUE(host->setCurrentToolForceSwitch(tool.get(), false));
        // Asked anew at every use, since a fill may give the tool another work image; a pointer
        // taken before the gesture could then show the old pixels.
        auto work = [&] { return plat::objectCast<BTCGBitmapLayer>(tool->workImage()); };
        const std::vector<uint8_t> before = painttest::workBytes(*work());

        {
            // Everything after the press is scheduled beforehand, because mouseDown runs the
            // tracking loop and returns only when that loop has ended. Step i comes at 0.02 × i
            // seconds: with three steps the drags come at 0.02 and 0.04 and the release at 0.06,
            // at the point of the last drag.
            TimedEvents events;
            for (size_t i = 1; i < row.gesture.size(); ++i)
                events.at(0.02 * double(i),
                    painttest::pen(EventType::LeftMouseDragged, row.gesture[i].at, row.gesture[i].pressure));
            events.at(0.02 * double(row.gesture.size()),
                painttest::pen(EventType::LeftMouseUp, row.gesture.back().at, row.gesture.back().pressure));
            host->mouseDown(
                events.now(painttest::pen(EventType::LeftMouseDown, row.gesture[0].at, row.gesture[0].pressure)).get());
        }
        const std::vector<uint8_t> after = painttest::workBytes(*work());

        // Checked apart from the pixels, because an infinite rectangle would contain every point
        // and hide stray paint from the count below.
        for (const Rect& r : host->reported) EXPECT_TRUE(rectIsFinite(r)) << r.origin.x << " " << r.size.width;
        size_t outside = 0;
        for (Point p : painttest::changedPixels(before, after, kWidth)) {
            // Bitmap rows run from the top, the reported rectangles from the bottom. A pixel in
            // row 0 has its centre at y = 48 - 1 - 0 + 0.5 = 47.5, one in row 47 at 0.5.
            const Point centre(p.x + 0.5, kHeight - 1 - p.y + 0.5);
            bool inside = false;
            for (const Rect& r : host->reported) inside = inside || rectContainsPoint(r, centre);
            outside += !inside;
        }
        EXPECT_EQ(outside, 0u);
        UndoManager* undo = host->undoManager();
        if (after != before) {
            ASSERT_TRUE(undo->canUndo());
            undo->undo();
            EXPECT_EQ(painttest::workBytes(*work()), before);
        }
        // The tool is taken off while its host and bitmap still exist; the queue is cleared after
        // that, so that no event reaches the next row.
        host->setCurrentToolForceSwitch(nullptr, true);
        TimedEvents::clear();
    }
}

TEST(PaintToolsBadInput, ASegmentNeedingOverAGibibyteOfTouchesRecordsNothing)
{
    AutoreleasePool pool;
    // A step of 0.01 over a length of 2e6 makes 2e8 touches. Even at 16 bytes each, the two
    // doubles of a point, that is 3.2e9 bytes, well over the 1.07e9 of a gibibyte.
    Ref<BTBrushTool> b = brush([](BTBrushTool* t) { t->setSpacing(0.01); });
    auto registered = make<painttest::RecordingConsumer>();
    auto given = make<painttest::RecordingConsumer>();
    b->startRecordTouchesWithConsumer(registered.get());
    const Point line[] = { { 0, 0 }, { 2e6, 0 } };
    // The segment is refused as a whole: the rectangle comes back empty, and neither the
    // registered consumer nor the one passed in is left with a part of the touches.
    EXPECT_EQ(
        b->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(line, 2, false, 1, given.get()), Rect());
    EXPECT_TRUE(given->touches.empty());
    EXPECT_TRUE(registered->touches.empty());
    // A segment within the bound is stepped as usual.
    const Point shortLine[] = { { 0, 0 }, { 1, 0 } };
    b->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(shortLine, 2, false, 1, given.get());
    // A length of 1 at steps of 0.01 gives 100 touches, not 101, so the two ends are not both
    // counted.
    EXPECT_EQ(given->touches.size(), 100u);
    b->stopRecordTouchesWithConsumer(registered.get());
}

// A timer takes the tool off the view between two drags, while the tracking loop started by
// mouseDown is still running. What was painted up to then has to stay in the bitmap as one
// finished undo step.
TEST(PaintToolsBadInput, DeactivatedMidDragEachToolEndsItsStepAndItUndoes)
{
    struct Case {
        const char* name;
        std::function<Ref<BTTool>()> tool;
        const char* step;
    };
    const Case cases[] = {
        { "brush", [] { return Ref<BTTool>(brush()); }, "Paint" },
        { "pencil", [] { return Ref<BTTool>(tool<BTPencilTool>()); }, "Stroke" },
        // Never holding the positioning option: each drag paints.
        { "shape",
            [] {
                // The events below carry no modifier flags, so with Shift as the option it is
                // never held.
                return Ref<BTTool>(
                    tool<BTDrawShapeTool>([](BTDrawShapeTool* t) { t->setPositioningOption(EventModifier::Shift); }));
            },
            "Draw Shape" },
        { "line",
            [] {
                return Ref<BTTool>(
                    tool<BTDrawLineTool>([](BTDrawLineTool* t) { t->setPositioningOption(EventModifier::Shift); }));
            },
            "Draw Line" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoreleasePool pool;
        Ref<BTCGBitmapLayer> bitmap = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kWidth, kHeight));
        std::memset(bitmap->mutableImageBytes(), 0xFF, size_t(bitmap->imageBytesPerRow()) * kHeight);
        auto host = make<ReportingHost>(Rect(0, 0, kWidth, kHeight));
        host->setImageImageProperties(bitmap.get(), Value());
        Ref<BTTool> t = c.tool();
        ASSERT_TRUE(host->setCurrentToolForceSwitch(t.get(), false));
        // Held by a reference of its own and taken while the tool is active, since the tool is off
        // by the time the pixels are compared.
        Ref<BTCGBitmapLayer> work = plat::objectCast<BTCGBitmapLayer>(t->workImage());
        const std::vector<uint8_t> before = painttest::workBytes(*work);
        {
            TimedEvents events;
            const Point path[] = { { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 }, { 40.5, 25.5 }, { 50.5, 30.5 } };
            for (size_t i = 1; i < std::size(path); ++i)
                events.at(0.02 * double(i), painttest::mouse(EventType::LeftMouseDragged, path[i]));
            events.at(0.12, painttest::mouse(EventType::LeftMouseUp, path[4]));
            // After the third drag, before the fourth.
            auto stop = Timer::make(Date { events.clock().date().sinceReferenceDate + 0.07 }, 0,
                [&](Timer*) { host->setCurrentToolForceSwitch(nullptr, true); });
            // The common modes include the one the tracking loop runs in, so the timer can fire
            // inside mouseDown.
            RunLoop::main()->addTimer(stop.get(), CommonRunLoopModes);
            host->mouseDown(events.now(painttest::mouse(EventType::LeftMouseDown, path[0])).get());
            // The timer's function refers to the local `host`; left on the main run loop, it could
            // fire after the host is gone.
            stop->invalidate();
        }
        TimedEvents::clear();

        EXPECT_FALSE(t->isActive());
        // The first check rules out a pass in which nothing ever began. The counts then have to
        // match although the tool was switched off before the release at 0.12, so the end has to
        // come from the switch.
        EXPECT_GT(host->continuousBegins, 0);
        EXPECT_EQ(host->continuousEnds, host->continuousBegins);
        EXPECT_NE(painttest::workBytes(*work), before);
        UndoManager* undo = host->undoManager();
        ASSERT_TRUE(undo->canUndo());
        EXPECT_EQ(undo->undoActionName(), c.step);
        undo->undo();
        EXPECT_EQ(painttest::workBytes(*work), before);
        // One undo empties the stack, so the whole drag made a single step and the switch added
        // none.
        EXPECT_FALSE(undo->canUndo());
    }
}
