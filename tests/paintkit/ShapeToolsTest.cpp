/*
 * Runs the line, shape and 3D shape tools on a small white bitmap and compares the pixels they
 * leave. A fixture template owns the canvas and the tool, and plays drags as timed events with an
 * optional callback in the middle. Results are checked against the same figure drawn by Cairo, or
 * against the tool's own drawing function run on a separate bitmap. Most tests then undo and
 * expect the white snapshot back, so paint outside the area saved for undo would show up. The
 * final test leaves the canvas out and goes through the tools' keyed settings.
 */
#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTDraw3DShapeTool.h"
#include "paintkit/paint/BTDrawLineTool.h"
#include "paintkit/paint/BTDrawShapeTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;
using painttest::mouse;
using painttest::TimedEvents;

namespace {

// Shared by the canvas and the reference bitmaps, whose bytes can be compared one to one only at
// equal size.
constexpr int kShapeToolsWidth = 64, kShapeToolsHeight = 48;

// The same scene drawn by Cairo (y down), as the bitmap's bytes.
std::vector<uint8_t> cairoReference(const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kShapeToolsWidth, kShapeToolsHeight);
    cairo_t* cr = cairo_create(surface);
    // The ground is white like the canvas, and the figure is then drawn in black, the colour the
    // tools are expected to stroke with by default.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Together the translation and the flip map y to 48 - y, so the tests can give Cairo the same
    // upward coordinates as the tool: 10.5 lands at 37.5 from the top.
    cairo_translate(cr, 0, kShapeToolsHeight);
    cairo_scale(cr, 1, -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw(cr);
    cairo_destroy(cr);
    // The bytes are copied out before the surface that owns the pixels is destroyed.
    std::vector<uint8_t> bytes = painttest::reversedCairo(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

// Whether every changed pixel lies inside `rect` (image coordinates, y up).
bool changesInside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, const Rect& rect)
{
    for (Point p : painttest::changedPixels(before, after, kShapeToolsWidth)) {
        // Changed pixels count rows from the top. Row 0 has its centre at 48 - 1 - 0 + 0.5 = 47.5
        // in image coordinates.
        const Point centre(p.x + 0.5, kShapeToolsHeight - 1 - p.y + 0.5);
        if (!rectContainsPoint(rect, centre)) return false;
    }
    // Also true when nothing changed, so a caller has to check separately that something was
    // painted.
    return true;
}

// One of the tools on a white canvas of the view, with its undo manager.
template <class Tool> struct OnCanvas : testing::Test {
    // Declared first and so destroyed last, after the canvas and the tool.
    AutoreleasePool pool;
    painttest::Canvas canvas { kShapeToolsWidth, kShapeToolsHeight };
    Ref<Tool> tool = make<Tool>();
    std::vector<uint8_t> white;

    OnCanvas()
    {
        tool->setDefaults();
        EXPECT_TRUE(canvas.use(tool.get()));
        // Taken once the tool is in use, so it is the state that every undo has to restore.
        white = bytes();
    }
    ~OnCanvas() override
    {
        // Some tests have already deactivated the tool during a drag, so this may be a second
        // call. Clearing the events keeps what such a drag left unread out of the next test.
        tool->deactivate();
        TimedEvents::clear();
    }
    std::vector<uint8_t> bytes() { return painttest::workBytes(*canvas.bitmap); }
    UndoManager* undo() { return canvas.view->undoManager(); }
    // A drag through the points (window coordinates), 20 ms apart; `during` runs between the
    // second and third event.
    void drag(const std::vector<Point>& points, uint64_t flags = 0, std::function<void()> during = {})
    {
        // All later events are scheduled before the press, because the tool tracks the drag inside
        // canvas.press. Three points give drags at 0.02 and 0.04 and a release at 0.06, at the
        // last point; a single point gives a plain click.
        TimedEvents events;
        for (size_t i = 1; i < points.size(); ++i)
            events.at(0.02 * double(i), mouse(EventType::LeftMouseDragged, points[i], flags));
        events.at(0.02 * double(points.size()), mouse(EventType::LeftMouseUp, points.back(), flags));
        Ref<Timer> midway;
        if (during) {
            // 1000.03 falls between the events at 0.02 and 0.04, so the callback sees the result
            // of the first drag step alone. The timer does not repeat, and the common modes let it
            // fire while the drag is being tracked.
            midway = Timer::make(Date { 1000.03 }, 0, [during](Timer*) { during(); });
            RunLoop::main()->addTimer(midway.get(), CommonRunLoopModes);
        }
        canvas.press(events.now(mouse(EventType::LeftMouseDown, points.front(), flags)));
        // The callback refers to locals of the test, so a timer that has not fired must not
        // outlive this call.
        if (midway) midway->invalidate();
    }
};

struct Lines : OnCanvas<BTDrawLineTool> {
    BTDrawLineTool* lines = tool.get();
};

struct Shapes : OnCanvas<BTDrawShapeTool> {
    BTDrawShapeTool* shapes = tool.get();
};

struct Solids : OnCanvas<BTDraw3DShapeTool> {
    BTDraw3DShapeTool* solids = tool.get();

    // The front face dragged from `from` to `to`, then a click that places the second face.
    void build(Point from, Point to, Point front)
    {
        // Two points make a press, one drag step and a release, which fixes the front face but
        // does not finish the solid.
        drag({ from, to });
        // The second face follows the pointer until the click.
        tool->mouseMoved(mouse(EventType::MouseMoved, front).get());
        TimedEvents events;
        events.at(0.02, mouse(EventType::LeftMouseUp, front));
        // This second press commits the solid; its release is already scheduled 0.02 later.
        canvas.press(events.now(mouse(EventType::LeftMouseDown, front)));
    }
};

} // namespace

TEST_F(Lines, ByDefaultTheLineShowsWhileDraggingAndIsPaintedOnceAtTheRelease)
{
    std::vector<uint8_t> midway;
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 } }, 0, [&] { midway = bytes(); });
    // The line shown during the drag is not in the bitmap yet.
    EXPECT_EQ(midway, white);
    EXPECT_NE(bytes(), white);
    EXPECT_EQ(undo()->undoActionName(), "Draw Line");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Lines, AContinuousDragPaintsEveryStepAndUndoesAtOnce)
{
    lines->setPositioningOption(EventModifier::Shift); // never held: continuous
    std::vector<uint8_t> midway;
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 } }, 0, [&] { midway = bytes(); });
    EXPECT_NE(midway, white);
    // The first step's line stays under the last one's.
    EXPECT_NE(painttest::changedPixels(midway, bytes(), kShapeToolsWidth).size(), 0u);
    // At this moment just the first segment has been painted, so the rectangle computed for that
    // segment must hold every changed pixel.
    EXPECT_TRUE(changesInside(white, midway,
        lines->BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint({ 10.5, 10.5 }, { 20.5, 30.5 })));
    EXPECT_EQ(undo()->undoActionName(), "Draw Line");
    // Each step painted separately, yet one undo has to take back all of them.
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Lines, CentringMirrorsTheEndThroughTheStart)
{
    lines->setCenteringOption(EventModifier::Control);
    lines->setLineCap(BTLineCapButt); // an outline Cairo strokes exactly alike
    drag({ { 10.5, 10.5 }, { 20.5, 10.5 } }, EventModifier::Control);
    const std::vector<uint8_t> expected = cairoReference([](cairo_t* cr) {
        cairo_set_line_width(cr, 1);
        // The line uses the picked points themselves, not pixel edges: the far end is 2 * 10.5 -
        // 20.5 = 0.5.
        cairo_move_to(cr, 0.5, 10.5);
        cairo_line_to(cr, 20.5, 10.5);
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), expected), 1);
}

TEST_F(Lines, TheChangedRectangleIsTheStrokedOutlinesBox)
{
    // Half the width plus 0.05 is 1.55. Rounded outwards, -1.55 becomes -2 and 11.55 becomes 12,
    // hence 14 wide; across the line, -1.55 to 1.55 becomes -2 to 2, hence 4 high.
    lines->setLineWidth(3);
    // Round caps on an axis line: half the width and 0.05 around the ends.
    EXPECT_EQ(
        lines->BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint({ 0, 0 }, { 10, 0 }), Rect(-2, -2, 14, 4));

    // Square caps on a slanted line reach past half the width; the rectangle takes them in, so
    // the line's corners are painted and undone with it.
    lines->setLineWidth(8);
    lines->setLineCap(BTLineCapSquare);
    EXPECT_EQ(lines->lineCap(), BTLineCapSquare);
    const Rect changed = lines->BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint({ 10, 10 }, { 40, 30 });
    // A square cap's corner lies half the width along the line and half the width across it. For a
    // slope of 20 over 30 that is 4 * (0.832 + 0.555), about 5.55 on the x axis.
    const double reach = 4 * (std::cos(std::atan2(20, 30)) + std::sin(std::atan2(20, 30)));
    EXPECT_LE(changed.origin.x, 10 - reach);
    EXPECT_GE(changed.origin.x + changed.size.width, 40 + reach);
    // Padding by half the width and 0.05 would stop at 5.95, short of the corner near 4.45.
    EXPECT_LT(changed.origin.x, 10 - 4.05);

    // The painted result must match an unclipped Cairo stroke; a changed rectangle that was too
    // small would cut off the cap corners here.
    drag({ { 10.5, 10.5 }, { 40.5, 30.5 } });
    const std::vector<uint8_t> expected = cairoReference([](cairo_t* cr) {
        cairo_set_line_width(cr, 8);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_move_to(cr, 10.5, 10.5);
        cairo_line_to(cr, 40.5, 30.5);
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), expected), 1);
    undo()->undo();
    EXPECT_EQ(bytes(), white);

    // Unknown cap names are round.
    lines->setLineCap("BTLineCapPointed");
    EXPECT_EQ(lines->lineCap(), BTLineCapRound);
}

TEST_F(Lines, DeactivatingInTheMiddleOfAContinuousDragKeepsOneNamedStep)
{
    lines->setPositioningOption(EventModifier::Shift);
    // The tool is deactivated after the first of three drag steps. What that step painted stays,
    // and it must still be closed as a single named undo step.
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 }, { 40.5, 20.5 } }, 0, [&] { lines->deactivate(); });
    EXPECT_FALSE(lines->isActive());
    EXPECT_NE(bytes(), white);
    EXPECT_EQ(undo()->undoActionName(), "Draw Line");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Shapes, ByDefaultTheShapeShowsWhileDraggingAndIsPaintedOnceAtTheRelease)
{
    std::vector<uint8_t> midway;
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 } }, 0, [&] { midway = bytes(); });
    EXPECT_EQ(midway, white);
    // The unit square's outline in the rectangle of both picked pixels, one unit inside it.
    const std::vector<uint8_t> expected = cairoReference([](cairo_t* cr) {
        cairo_set_line_width(cr, 1);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The drag covers 10 to 31 by 10 to 21. Moving each side in by half the line width gives
        // 10.5, 10.5 and a size of 20 by 10. The middle point of the drag leaves no trace.
        cairo_rectangle(cr, 10.5, 10.5, 20, 10);
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), expected), 1);
    EXPECT_EQ(undo()->undoActionName(), "Draw Shape");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Shapes, AContinuousDragPaintsEveryStepAndUndoesAtOnce)
{
    shapes->setPositioningOption(EventModifier::Shift);
    std::vector<uint8_t> midway;
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 } }, 0, [&] { midway = bytes(); });
    EXPECT_NE(midway, white);
    // The first step's shape is 11 wide and 21 high, the last one 21 wide and 11 high, so the
    // bitmap has to change again after the callback.
    EXPECT_NE(painttest::changedPixels(midway, bytes(), kShapeToolsWidth).size(), 0u);
    EXPECT_EQ(undo()->undoActionName(), "Draw Shape");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Shapes, TheLineCountNarrowsTheStrokeToFitTheSmallerSide)
{
    shapes->setShapeLineCount(2);
    shapes->setLineWidth(3);
    drag({ { 10.5, 10.5 }, { 19.5, 13.5 } }); // a 10 × 4 rectangle
    // Two lines have to fit into the smaller side of 4, so the requested width of 3 drops to
    // 1.9999. The small amount taken off keeps the two strokes from quite meeting.
    const double w = 4.0 / 2 - 0.0001;
    const std::vector<uint8_t> expected = cairoReference([w](cairo_t* cr) {
        cairo_set_line_width(cr, w);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Insetting the path by half the width puts the outer edge of the stroke exactly on the 10
        // by 4 rectangle.
        cairo_rectangle(cr, 10 + w / 2, 10 + w / 2, 10 - w, 4 - w);
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), expected), 1);
}

TEST_F(Shapes, ShapesThatCannotBeDrawnMakeNoStep)
{
    // A prototype with an empty box (a straight line).
    auto line = MutablePath::create();
    line->moveToPoint(Point(0, 0));
    line->addLineToPoint(Point(1, 0));
    shapes->setShapePrototypePath(line.get());
    drag({ { 10.5, 10.5 }, { 30.5, 20.5 } });
    EXPECT_EQ(bytes(), white);
    // Not even an empty step may be registered, or the user would have an undo that does nothing.
    EXPECT_FALSE(undo()->canUndo());

    // A shape smaller than its line width, without a line count: no inner rectangle.
    shapes->setShapePrototypePath(Path::createWithRect(Rect(0, 0, 1, 1)).get());
    // The drag covers a rectangle 5 wide and 21 high. Taking 12 from the width leaves -7, so there
    // is no inner rectangle to stroke.
    shapes->setLineWidth(12);
    drag({ { 10.5, 10.5 }, { 14.5, 30.5 } });
    EXPECT_EQ(bytes(), white);
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(Shapes, AMiterSpikeIsPaintedAndUndoneWithTheShape)
{
    auto triangle = MutablePath::create();
    // The prototype is as large as the dragged rectangle, so placing it is a pure shift by 10, 20.
    // Its tip has an angle of about 19 degrees, which makes the miter join long.
    triangle->moveToPoint(Point(0, 0));
    triangle->addLineToPoint(Point(24, 4));
    triangle->addLineToPoint(Point(0, 8));
    triangle->closeSubpath();
    shapes->setShapePrototypePath(triangle.get());
    shapes->setLineWidth(3);
    shapes->setLineJoin(BTLineJoinMiter);
    drag({ { 10.5, 20.5 }, { 33.5, 27.5 } }); // a 24 × 8 rectangle

    // The same shape drawn without any clip: the spike reaches far past the rectangle.
    auto reference = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kShapeToolsWidth, kShapeToolsHeight));
    // Opaque white, like the canvas. The row length comes from the bitmap, since rows may be
    // padded beyond the pixel width.
    std::memset(reference->mutableImageBytes(), 0xFF, size_t(reference->imageBytesPerRow()) * kShapeToolsHeight);
    Ref<Path> placed = triangle->copyByTransformingPath(AffineTransform { 1, 0, 0, 1, 10, 20 });
    reference->beginCGEditing();
    // Drawing has to happen between beginCGEditing and endCGEditing, and the bytes are read after
    // the latter.
    shapes->BTDrawShapeTool_drawShapePathWithBoundsStrokeColorFillColorInContext(
        placed.get(), Rect(10, 20, 24, 8), shapes->strokeColor(), nullptr, reference->imageCGContext());
    reference->endCGEditing();
    const std::vector<uint8_t> expected = painttest::workBytes(*reference);
    const std::vector<Point> painted = painttest::changedPixels(white, expected, kShapeToolsWidth);
    // The rectangle ends at x = 34, so paint beyond 40 proves that the reference contains the
    // spike. Without this the comparison below could pass with no spike on either side.
    EXPECT_GT(std::max_element(painted.begin(), painted.end(), [](Point a, Point b) { return a.x < b.x; })->x, 40);
    // Both bitmaps come from the same drawing function, so the match is exact, unlike the Cairo
    // comparisons with their tolerance of 1.
    EXPECT_EQ(bytes(), expected);
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Shapes, DeactivatingInTheMiddleOfAContinuousDragKeepsOneNamedStep)
{
    shapes->setPositioningOption(EventModifier::Shift);
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 }, { 40.5, 20.5 } }, 0, [&] { shapes->deactivate(); });
    EXPECT_FALSE(shapes->isActive());
    EXPECT_NE(bytes(), white);
    // The step gets its name even though the release that would normally end the drag is never
    // handled.
    EXPECT_EQ(undo()->undoActionName(), "Draw Shape");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

TEST_F(Solids, TheOutlineIsPaintedAtTheClickThatPlacesTheSecondFace)
{
    // The click on the first point leaves no second face and no connectors.
    build({ 10.5, 10.5 }, { 20.5, 20.5 }, { 10.5, 10.5 });
    const std::vector<uint8_t> oneFace = cairoReference([](cairo_t* cr) {
        cairo_set_line_width(cr, 1);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The face covers 10 to 21 both ways; half the line width inside that is 10.5 with a side
        // of 10.
        cairo_rectangle(cr, 10.5, 10.5, 10, 10);
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), oneFace), 1);
    EXPECT_EQ(undo()->undoActionName(), "Draw 3D Shape");
    undo()->undo();
    EXPECT_EQ(bytes(), white);

    // Elsewhere: both faces and an edge from each corner of the first to the second.
    build({ 10.5, 10.5 }, { 20.5, 20.5 }, { 35.5, 30.5 });
    const std::vector<uint8_t> solid = cairoReference([](cairo_t* cr) {
        cairo_set_line_width(cr, 1);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_rectangle(cr, 10.5, 10.5, 10, 10);
        // The click gives the centre of the second face. The first face is centred on 15.5, 15.5,
        // so a click at 35.5, 30.5 shifts every corner by 20, 15.
        for (Point corner : { Point(10.5, 10.5), Point(20.5, 10.5), Point(20.5, 20.5), Point(10.5, 20.5) }) {
            cairo_move_to(cr, corner.x, corner.y);
            cairo_line_to(cr, corner.x + 20, corner.y + 15);
        }
        cairo_rectangle(cr, 30.5, 25.5, 10, 10);
        // Faces and edges are stroked as one path, so places where they cross are not blended
        // twice.
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), solid), 1);
}

TEST_F(Solids, AnOddFaceExtentMovesTheSecondFaceHalfAPixel)
{
    // 5 window units wide (odd), 4 high (even): the front centre moves 0.5 left, not down.
    build({ 10.5, 10.5 }, { 15.5, 14.5 }, { 30.5, 30.5 });
    // The front face covers 10 to 16 by 10 to 15. Across, the distance from its centre to the
    // click is 30.5 - 13 = 17.5 and is used as 17, giving 16 + 17 = 33. Upwards it is 30.5 - 12.5
    // = 18, giving 15 + 18 = 33.
    EXPECT_EQ(solids->BTDraw3DShapeTool_shapeBoundingRect(), Rect(10, 10, 23, 23)); // unmoved: 23.5 wide
}

TEST_F(Solids, TheLineCountNarrowsTheWidthOnANarrowFace)
{
    solids->setLineWidth(2);
    build({ 10.5, 10.5 }, { 12.5, 29.5 }, { 10.5, 10.5 }); // a 3 × 20 face
    // The path is still there after the finishing click; the test of crossing faces relies on this
    // to draw it again.
    ASSERT_TRUE(solids->BTDraw3DShapeTool_shape3DPath());
    // The line count comes from the defaults here. Two lines across a side of 3 leave 1.4999, less
    // than the 2 asked for.
    EXPECT_DOUBLE_EQ(solids->drawingLineWidth(), 3.0 / 2 - 0.0001);
}

TEST_F(Solids, FacesThatCrossStayInsideTheChangedRectangle)
{
    // No line count and a width far above the face: the corners pass each other and the stroke
    // leaves the bounding rectangle; what is painted is still undone.
    solids->setShapeLineCount(0);
    // The face covers 20 to 30. Insetting by 15 carries the low corner to 35 and the high one to
    // 15, and a stroke 30 wide around that square reaches from 0 to 50.
    solids->setLineWidth(30);
    build({ 20.5, 20.5 }, { 29.5, 29.5 }, { 20.5, 20.5 });
    auto reference = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kShapeToolsWidth, kShapeToolsHeight));
    std::memset(reference->mutableImageBytes(), 0xFF, size_t(reference->imageBytesPerRow()) * kShapeToolsHeight);
    reference->beginCGEditing();
    solids->BTDraw3DShapeTool_drawShape3DPathWithBoundsStrokeColorInContext(solids->BTDraw3DShapeTool_shape3DPath(),
        solids->BTDraw3DShapeTool_shapeBoundingRect(), solids->strokeColor(), reference->imageCGContext());
    reference->endCGEditing();
    // The canvas must show the same pixels as a drawing made on a fresh bitmap, so the tool may
    // not clip to the bounding rectangle.
    EXPECT_EQ(bytes(), painttest::workBytes(*reference));
    // Confirms that the paint really leaves the bounding rectangle; otherwise the undo below would
    // say nothing about that case.
    EXPECT_FALSE(changesInside(white, bytes(), solids->BTDraw3DShapeTool_shapeBoundingRect()));
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}

namespace {

// A command-click picks the canvas colour into the stroke colour, with the option key into the
// alternate one; a click off the image picks nothing.
template <class Fixture> void checkStrokeColourPicking(Fixture& f)
{
    auto* tool = f.tool.get();
    // Both colours start out black, so a pick from the canvas is visible as a change; the check
    // below makes sure the canvas colour is a different one.
    tool->setStrokeColor(BTPaintCreateOpaqueBlack().get());
    tool->setAlternateStrokeColor(BTPaintCreateOpaqueBlack().get());
    const BTOwnedColor canvasColour = BTPaintColorOfImageAtPoint(tool->workImage(), { 20.5, 20.5 });
    ASSERT_TRUE(canvasColour);
    ASSERT_FALSE(BTPaintColorsAreEqual(tool->strokeColor(), canvasColour.get()));

    // A single point makes a click. The three clicks run in this order so that the stroke colour
    // is still black whenever it is expected to be untouched.
    f.drag({ { -30.5, 20.5 } }, EventModifier::Command);
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->strokeColor(), BTPaintCreateOpaqueBlack().get()));

    f.drag({ { 20.5, 20.5 } }, EventModifier::Command | EventModifier::Option);
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->alternateStrokeColor(), canvasColour.get()));
    // With both keys held, the pick goes to the alternate colour and must leave the stroke colour
    // alone.
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->strokeColor(), BTPaintCreateOpaqueBlack().get()));

    f.drag({ { 20.5, 20.5 } }, EventModifier::Command);
    EXPECT_TRUE(BTPaintColorsAreEqual(tool->strokeColor(), canvasColour.get()));
}

} // namespace

TEST_F(Lines, ACommandClickPicksTheStrokeColour) { checkStrokeColourPicking(*this); }
TEST_F(Shapes, ACommandClickPicksTheStrokeColour) { checkStrokeColourPicking(*this); }
TEST_F(Solids, ACommandClickPicksTheStrokeColour) { checkStrokeColourPicking(*this); }

// The stroke settings the three tools share take values through their keys and answer their
// defaults.
TEST(ShapeToolKeys, TheSharedStrokeKeysSetReadAndDefault)
{
    AutoreleasePool pool;
    // The tools are handled through their base class and string keys, and none of them is
    // activated.
    const std::vector<Ref<BTTool>> tools { make<BTDrawLineTool>(), make<BTDrawShapeTool>(), make<BTDraw3DShapeTool>() };
    for (const Ref<BTTool>& tool : tools) {
        // Adds the tool's class to any failure, since the same checks run for all three.
        SCOPED_TRACE(tool->className());
        // Every value set differs from its default, so a key that ignored the new value and
        // answered its default would fail.
        const struct {
            const char* key;
            Value set, byDefault;
        } scalars[] = {
            { "lineWidth", Value(3.5), Value(1.0) },
            { "lineDashPhase", Value(2.0), Value(0.0) },
            { "colorPickingOption", Value(uint64_t(EventModifier::Shift)), Value(BTCommandModifierOption) },
            { "alternateStrokeColorOption", Value(uint64_t(EventModifier::Control)), Value(BTOptionModifierOption) },
        };
        for (const auto& c : scalars) {
            tool->setValueForInputKey(c.set, c.key);
            EXPECT_EQ(tool->valueForInputKey(c.key).asDouble(), c.set.asDouble()) << c.key;
            // Asked for after the value has been set, which shows that the default does not follow
            // the current setting.
            const std::optional<Value> byDefault = tool->defaultValueForInputKey(c.key);
            ASSERT_TRUE(byDefault) << c.key;
            EXPECT_EQ(byDefault->asDouble(), c.byDefault.asDouble()) << c.key;
        }
        BTOwnedColor red;
        // The expected colour goes through the same conversion as the answers, so the comparison
        // is between two colours of the same kind.
        ASSERT_TRUE(BTPaintColorFromValue(Value(Color::createDeviceRGB(1, 0, 0, 1)), &red));
        for (const char* key : { "strokeColor", "alternateStrokeColor" }) {
            tool->setValueForInputKey(Value(Color::createDeviceRGB(1, 0, 0, 1)), key);
            BTOwnedColor answered;
            ASSERT_TRUE(BTPaintColorFromValue(tool->valueForInputKey(key), &answered)) << key;
            EXPECT_TRUE(BTPaintColorsAreEqual(answered.get(), red.get())) << key;
        }
        EXPECT_TRUE(tool->defaultValueForInputKey("strokeColor")) << "strokeColor";
        for (const char* key : { "willDrawCursor", "doDrawCursor" }) {
            tool->setValueForInputKey(Value(Cursor::arrowCursor()), key);
            // Compares object identity: the key must hand back the very cursor it was given.
            EXPECT_EQ(tool->valueForInputKey(key).asObject<Cursor>(), Cursor::arrowCursor()) << key;
        }
    }
}
