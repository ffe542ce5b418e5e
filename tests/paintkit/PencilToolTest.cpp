/*
 * Drives the pencil tool with timed mouse events and checks what it paints, which lines it reports
 * and what it leaves on the undo stack. A test schedules the later events of a gesture first and
 * then presses, because the press tracks the mouse until the gesture is over. The fixture holds
 * one canvas, one tool and one registered recorder, so a test can compare the recorded lines with
 * the changed pixels. Undoing and comparing the bytes with an earlier copy shows whether a gesture
 * was a single step.
 */
#include "PaintToolTestSupport.h"
#include "ToolTestSupport.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "paintkit/paint/BTPencilTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using painttest::mouse;
using painttest::TimedEvents;

namespace {

constexpr uint64_t kCommand = EventModifier::Command;
constexpr uint64_t kOption = EventModifier::Option;

// Equality is exact, with no tolerance; the adjusted ends it is used on are whole or half numbers,
// which doubles hold exactly.
struct Line {
    Point from, to;
    friend bool operator==(const Line&, const Line&) = default;
};

// Comparing text instead of structs makes a failed check print the coordinates. Each line ends
// with a space, the last one too, so expected strings need it as well.
std::string text(const std::vector<Line>& lines)
{
    std::string out;
    for (const Line& l : lines) out += format("(%g, %g)-(%g, %g) ", { l.from.x, l.from.y, l.to.x, l.to.y });
    return out;
}

// Keeps every line the pencil hands on.
class StrokeRecorder : public Object, public BTPencilStrokeConsumer {
public:
    std::vector<Line> lines;
    bool raises = false;
    void addPencilStrokeFromPointToPoint(Point from, Point to) override
    {
        // Stored before the throw, so a raising consumer still shows that it was called.
        lines.push_back({ from, to });
        if (raises) throw std::runtime_error("no room");
    }
};

// The pencil on a white canvas, with a recorder registered and the view's undo manager.
struct Pencil : testing::Test {
    static constexpr int kWidth = 24, kHeight = 16;
    painttest::Canvas canvas { kWidth, kHeight };
    Ref<BTPencilTool> pencil = make<BTPencilTool>();
    Ref<StrokeRecorder> recorder = make<StrokeRecorder>();
    // Declared last and so destroyed first: what it holds is released while the canvas, the pencil
    // and the recorder still exist.
    AutoreleasePool pool;

    Pencil()
    {
        pencil->setDefaults();
        // An ASSERT returns from its function and cannot be used in a constructor, so a failed
        // activation is only reported here and the test body still runs.
        EXPECT_TRUE(canvas.use(pencil.get()));
        pencil->startRecordStrokesWithConsumer(recorder.get());
    }
    ~Pencil() override
    {
        // The destructor body runs before any member is destroyed, so the tool lets go of a live
        // view. Clearing the timed events keeps leftovers from reaching the next test.
        pencil->deactivate();
        TimedEvents::clear();
    }
    UndoManager* undo() { return canvas.view->undoManager(); }
    std::vector<uint8_t> bytes() { return painttest::workBytes(*canvas.bitmap); }
    // The pixel (x, y), y up, as A, R, G, B.
    std::array<uint8_t, 4> pixel(int x, int y)
    {
        const std::vector<uint8_t> b = bytes();
        // Rows are stored from the top while y counts from the bottom. Pixel (3, 7) is in row 16 -
        // 1 - 7 = 8 and starts at byte (8 * 24 + 3) * 4 = 780. The copy is read as tightly packed,
        // 4 bytes per pixel and no padding between rows.
        const size_t at = (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4;
        return { b[at], b[at + 1], b[at + 2], b[at + 3] };
    }
    // Writes straight into the bitmap, past the tool, so no undo step and no recorded line
    // results. Unlike the packed copy, the bitmap has to be addressed with its own bytes per row.
    void paintPixelRed(int x, int y)
    {
        uint8_t* row = canvas.bitmap->mutableImageBytes() + size_t(kHeight - 1 - y) * canvas.bitmap->imageBytesPerRow();
        const uint8_t red[4] = { 255, 255, 0, 0 };
        std::memcpy(row + x * 4, red, 4);
    }
};

} // namespace

TEST_F(Pencil, AClickStrokesExactlyThePixelItLandsIn)
{
    pencil->setStrokeAdjustment(std::string(BTImagePointsStrokeAdjustment));
    const std::vector<uint8_t> white = bytes();
    TimedEvents events;
    // Scheduled before the press, since the press needs the release to end its tracking.
    events.at(0.05, mouse(EventType::LeftMouseUp, Point(3.4, 7.2)));
    canvas.press(events.now(mouse(EventType::LeftMouseDown, Point(3.4, 7.2))));

    // Both ends lie in pixel (3, 7). A line one unit wide along y = 7.5 from x = 3 to 4 covers
    // that pixel exactly, whereas a line of no length with butt caps would paint nothing.
    EXPECT_EQ(text(recorder->lines), "(3, 7.5)-(4, 7.5) ");
    const std::vector<Point> changed = painttest::changedPixels(white, bytes(), kWidth);
    ASSERT_EQ(changed.size(), 1u);
    // Changed pixels are given with rows counted from the top, hence row 8 for y = 7.
    EXPECT_EQ(changed[0], Point(3, kHeight - 1 - 7));
    EXPECT_EQ(pixel(3, 7), (std::array<uint8_t, 4> { 255, 0, 0, 0 }));
    EXPECT_EQ(undo()->undoActionName(), "Stroke");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Pencil, ImageAdjustmentCoversWholePixels)
{
    pencil->setStrokeAdjustment(std::string(BTImagePointsStrokeAdjustment));
    struct Case {
        Point from, to;
        Line expected;
    } cases[] = {
        // Vertical: both ends move out to the pixel edges.
        { { 2.2, 1.1 }, { 2.9, 4.8 }, { { 2.5, 1.0 }, { 2.5, 5.0 } } },
        { { 2.9, 4.8 }, { 2.2, 1.1 }, { { 2.5, 5.0 }, { 2.5, 1.0 } } },
        // Horizontal.
        { { 6.7, 3.3 }, { 1.2, 3.9 }, { { 7.0, 3.5 }, { 1.0, 3.5 } } },
        // Slanted lines keep their pixel-centre ends.
        { { 1.2, 1.3 }, { 5.7, 3.1 }, { { 1.5, 1.5 }, { 5.5, 3.5 } } },
        // A point on the left or bottom edge of the image stays in its pixel.
        { { 0.0, 5.0 }, { 0.0, 5.0 }, { { 0.0, 5.5 }, { 1.0, 5.5 } } },
        { { -1.0, 5.0 }, { -1.0, 5.0 }, { { -1.0, 5.5 }, { 0.0, 5.5 } } },
    };
    for (const Case& c : cases) {
        // In the first case both x values lie in column 2 and become 2.5, while y goes down from
        // 1.1 to 1 and up from 4.8 to 5. The second case swaps the ends and must keep the reversed
        // direction.
        auto [from, to] = pencil->BTPencilTool_adjustedStrokeFromPointToPoint(c.from, c.to);
        EXPECT_EQ((Line { from, to }), c.expected) << c.from.x << " " << c.from.y;
    }
    // Without an adjustment the points stay.
    pencil->setStrokeAdjustment(std::nullopt);
    EXPECT_FALSE(pencil->strokeAdjustment());
    auto [from, to] = pencil->BTPencilTool_adjustedStrokeFromPointToPoint({ 1.2, 1.3 }, { 1.2, 3.1 });
    EXPECT_EQ((Line { from, to }), (Line { { 1.2, 1.3 }, { 1.2, 3.1 } }));
    // An unknown adjustment changes nothing.
    pencil->setStrokeAdjustment(std::string("BTSomewhereStrokeAdjustment"));
    // The adjustment was cleared just before, so an empty result shows that the unknown name was
    // not stored.
    EXPECT_FALSE(pencil->strokeAdjustment());
}

TEST_F(Pencil, ADragStrokesEachStepFromTheLastPointAsCairoWould)
{
    // Window adjustment (the default) at zoom 1: the mouse flow puts points on pixel centres.
    EXPECT_EQ(pencil->strokeAdjustment(), std::string(BTWindowPointsStrokeAdjustment));
    const std::vector<Point> path = { { 2.2, 1.1 }, { 2.9, 4.8 }, { 9.3, 4.6 }, { 15.5, 12.2 }, { 15.5, 12.2 } };
    TimedEvents events;
    // The last two points of the path are the same, so the final drag does not move the pointer.
    for (size_t i = 1; i < path.size(); ++i) events.at(0.02 * double(i), mouse(EventType::LeftMouseDragged, path[i]));
    events.at(0.2, mouse(EventType::LeftMouseUp, path.back()));
    canvas.press(events.now(mouse(EventType::LeftMouseDown, path[0])));

    // Five lines: the press gives the first, each of the four drags one more. The step from (2.9,
    // 4.8) to (9.3, 4.6) stays in row 4 and widens to 2 and 10; the drag that does not move covers
    // the single pixel from 15 to 16. The release repeats the last point and adds no line.
    const std::vector<Line> expected = { { { 2.0, 1.5 }, { 3.0, 1.5 } }, { { 2.5, 1.0 }, { 2.5, 5.0 } },
        { { 2.0, 4.5 }, { 10.0, 4.5 } }, { { 9.5, 4.5 }, { 15.5, 12.5 } }, { { 15.0, 12.5 }, { 16.0, 12.5 } } };
    EXPECT_EQ(text(recorder->lines), text(expected));

    // Cairo strokes the same lines, one unit wide, in order (its y runs down).
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    // Each line is a stroke of its own. One path stroked once would join the corners and blend
    // overlapping edge pixels a single time, which gives other values.
    for (const Line& l : expected) {
        // Coordinates are flipped with the full height; the extra 1 in the pixel lookups belongs
        // to row indices, not to points.
        cairo_move_to(cr, l.from.x, kHeight - l.from.y);
        cairo_line_to(cr, l.to.x, kHeight - l.to.y);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // One level per channel is allowed for rounding. The surface has to be read before it is
    // destroyed.
    EXPECT_LE(painttest::maxChannelDiff(bytes(), painttest::reversedCairo(surface)), 1);
    cairo_surface_destroy(surface);

    // The whole drag is one step.
    EXPECT_EQ(undo()->undoActionName(), "Stroke");
    undo()->undo();
    EXPECT_EQ(painttest::changedPixels(bytes(), std::vector<uint8_t>(bytes().size(), 255), kWidth).size(), 0u);
}

TEST_F(Pencil, EachPressIsNamedAfterWhatItDid)
{
    // The presses in the table below begin at (20.5, 10.5), inside this pixel, which is given a
    // colour other than the white around it.
    paintPixelRed(20, 10);
    // Schedules the given events 0.02 apart and then presses. The list has to end with a release,
    // or tracking would not be told to stop.
    const auto stroke = [&](std::vector<Ref<Event>> drags, uint64_t downFlags) {
        TimedEvents events;
        double at = 0;
        for (const Ref<Event>& e : drags) events.at(at += 0.02, e);
        canvas.press(events.now(mouse(EventType::LeftMouseDown, Point(20.5, 10.5), downFlags)));
    };
    // Letting go of Command while the button is held ends picking, so the drag that follows draws.
    // The other event keeps Option down, and with it the alternate colour.
    const Ref<Event> letGoCommand = mouse(EventType::FlagsChanged, Point(20.5, 10.5), 0);
    const Ref<Event> keepOption = mouse(EventType::FlagsChanged, Point(20.5, 10.5), kOption);
    struct Case {
        const char* what;
        uint64_t downFlags;
        std::vector<Ref<Event>> events;
        const char* name; // empty: no name
    } cases[] = {
        { "draw", 0, { mouse(EventType::LeftMouseDragged, Point(5, 5)), mouse(EventType::LeftMouseUp, Point(5, 5)) },
            "Stroke" },
        { "draw alternate", kOption,
            { mouse(EventType::LeftMouseDragged, Point(5, 5), kOption),
                mouse(EventType::LeftMouseUp, Point(5, 5), kOption) },
            "Alternate Stroke" },
        { "pick", kCommand, { mouse(EventType::LeftMouseUp, Point(20.5, 10.5), kCommand) }, "Pick Color" },
        { "pick alternate", kCommand | kOption,
            { mouse(EventType::LeftMouseUp, Point(20.5, 10.5), kCommand | kOption) }, "Pick Alternate Color" },
        { "pick then draw", kCommand,
            { letGoCommand, mouse(EventType::LeftMouseDragged, Point(5, 5)),
                mouse(EventType::LeftMouseUp, Point(5, 5)) },
            "Pick Color & Stroke" },
        { "pick then draw alternate", kCommand | kOption,
            { keepOption, mouse(EventType::LeftMouseDragged, Point(5, 5), kOption),
                mouse(EventType::LeftMouseUp, Point(5, 5), kOption) },
            "Pick Alternate Color & Stroke" },
    };
    for (const Case& c : cases) {
        // Without this the name could come from the case before. The canvas and the tool's colours
        // are not reset, so each case starts from what the earlier ones left.
        undo()->removeAllActions();
        stroke(c.events, c.downFlags);
        EXPECT_EQ(undo()->undoActionName(), c.name) << c.what;
    }
    // The picks took the red pixel.
    EXPECT_FALSE(BTPaintColorsAreEqual(pencil->strokeColor(), BTPaintCreateOpaqueBlack().get()));
    // The alternate colour may be unset, so it is checked before the comparison. The fifth case
    // was the last to pick the stroke colour and the sixth the last to pick the alternate, both
    // from the same spot.
    ASSERT_TRUE(pencil->alternateStrokeColor());
    EXPECT_TRUE(BTPaintColorsAreEqual(pencil->strokeColor(), pencil->alternateStrokeColor()));

    // A press with the picking chord where there is no colour, without a drag: nothing to name.
    undo()->removeAllActions();
    TimedEvents events;
    events.at(0.02, mouse(EventType::LeftMouseUp, Point(-5, -5), kCommand));
    canvas.press(events.now(mouse(EventType::LeftMouseDown, Point(-5, -5), kCommand)));
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(Pencil, StrokeColourChangesAreUndoableAndAnEqualColourRegistersNothing)
{
    // Opaque black is already the stroke colour, so setting an equal one must not leave an undo
    // step.
    pencil->setValueForInputKey(BTPaintValueFromColor(BTPaintCreateOpaqueBlack().get()), "strokeColor");
    EXPECT_FALSE(undo()->canUndo());
    pencil->setValueForInputKey(Value(Color::createDeviceRGB(0, 0, 1, 1)), "strokeColor");
    ASSERT_TRUE(undo()->canUndo());
    undo()->undo();
    EXPECT_TRUE(BTPaintColorsAreEqual(pencil->strokeColor(), BTPaintCreateOpaqueBlack().get()));
    // A mistyped value is ignored.
    pencil->setValueForInputKey(Value("blue"), "strokeColor");
    EXPECT_TRUE(BTPaintColorsAreEqual(pencil->strokeColor(), BTPaintCreateOpaqueBlack().get()));
}

TEST_F(Pencil, ConsumersAreCountedAndOneThatRaisesIsLoggedAndSkipped)
{
    auto second = make<StrokeRecorder>();
    recorder->raises = true;
    pencil->startRecordStrokesWithConsumer(second.get());
    // Registered twice and stopped once, the second recorder still counts as registered.
    pencil->startRecordStrokesWithConsumer(second.get());
    pencil->stopRecordStrokesWithConsumer(second.get());
    // Stopping a consumer that was never registered must do nothing, in particular not lower
    // another one's count.
    pencil->stopRecordStrokesWithConsumer(make<StrokeRecorder>().get());
    pencil->BTPencilTool_recordPencilStrokeFromPointToPoint(Point(1, 2), Point(3, 4));
    EXPECT_EQ(recorder->lines.size(), 1u);
    // One line, not two: registering twice does not repeat the call. It also arrives although the
    // first recorder throws.
    EXPECT_EQ(second->lines.size(), 1u);
    // The second stop matches the second start; from here on this recorder must receive nothing.
    pencil->stopRecordStrokesWithConsumer(second.get());
    pencil->BTPencilTool_recordPencilStrokeFromPointToPoint(Point(1, 2), Point(3, 4));
    EXPECT_EQ(second->lines.size(), 1u);
}

TEST_F(Pencil, DeactivatingInTheMiddleOfADragKeepsTheStrokeOneUndoStep)
{
    const std::vector<uint8_t> white = bytes();
    TimedEvents events;
    events.at(0.02, mouse(EventType::LeftMouseDragged, Point(8.5, 2.5)));
    events.at(0.04, mouse(EventType::LeftMouseDragged, Point(12.5, 6.5)));
    auto stop = Timer::make(Date { 1000.05 }, 0, [&](Timer*) { pencil->deactivate(); });
    // Added for the common modes so that it can fire while the press is still tracking the mouse.
    RunLoop::main()->addTimer(stop.get(), CommonRunLoopModes);
    events.at(0.06, mouse(EventType::LeftMouseDragged, Point(20.5, 6.5)));
    events.at(0.08, mouse(EventType::LeftMouseUp, Point(20.5, 6.5)));
    canvas.press(events.now(mouse(EventType::LeftMouseDown, Point(2.5, 2.5))));

    EXPECT_FALSE(pencil->isActive());
    EXPECT_FALSE(pencil->isTracking());
    // The press and the drags at 0.02 and 0.04 were stroked; the drag at 0.06 came after the tool
    // was deactivated and left no line.
    EXPECT_EQ(recorder->lines.size(), 3u);
    EXPECT_NE(bytes(), white);
    EXPECT_EQ(undo()->undoActionName(), "Stroke");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
    // One undo took back the three lines together and nothing is left below it.
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(Pencil, WithoutAnUndoManagerItStillDraws)
{
    pencil->deactivate();
    tooltest::NullHost host;
    // The tool is moved from the canvas to a bare host, so the work image is handed over again and
    // mouseDown is called directly below.
    ASSERT_TRUE(pencil->activateWithDelegateInView(&host, canvas.view.get()));
    ASSERT_TRUE(pencil->setWorkImage(canvas.bitmap.get()));
    const std::vector<uint8_t> white = bytes();
    TimedEvents events;
    events.at(0.02, mouse(EventType::LeftMouseUp, Point(4.5, 4.5)));
    pencil->mouseDown(events.now(mouse(EventType::LeftMouseDown, Point(4.5, 4.5))).get());
    EXPECT_EQ(painttest::changedPixels(white, bytes(), kWidth).size(), 1u);
}
