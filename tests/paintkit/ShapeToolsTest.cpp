#include "PaintToolTestSupport.h"
#include "paintkit/paint/BTDrawLineTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;
using painttest::mouse;
using painttest::TimedEvents;

namespace {

constexpr int kWidth = 64, kHeight = 48;

// The same scene drawn by Cairo (y down), as the bitmap's bytes.
std::vector<uint8_t> cairoReference(const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, 0, kHeight);
    cairo_scale(cr, 1, -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> bytes = painttest::reversedCairo(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

// Whether every changed pixel lies inside `rect` (image coordinates, y up).
bool changesInside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, const Rect& rect)
{
    for (Point p : painttest::changedPixels(before, after, kWidth)) {
        const Point centre(p.x + 0.5, kHeight - 1 - p.y + 0.5);
        if (!rectContainsPoint(rect, centre)) return false;
    }
    return true;
}

struct Lines : testing::Test {
    AutoreleasePool pool;
    painttest::Canvas canvas { kWidth, kHeight };
    Ref<BTDrawLineTool> lines = make<BTDrawLineTool>();
    std::vector<uint8_t> white;

    Lines()
    {
        lines->setDefaults();
        EXPECT_TRUE(canvas.use(lines.get()));
        white = bytes();
    }
    ~Lines() override
    {
        lines->deactivate();
        TimedEvents::clear();
    }
    std::vector<uint8_t> bytes() { return painttest::workBytes(*canvas.bitmap); }
    UndoManager* undo() { return canvas.view->undoManager(); }
    // A drag through the points (window coordinates), 20 ms apart; `during` runs between the
    // second and third event.
    void drag(const std::vector<Point>& points, uint64_t flags = 0, std::function<void()> during = {})
    {
        TimedEvents events;
        for (size_t i = 1; i < points.size(); ++i)
            events.at(0.02 * double(i), mouse(EventType::LeftMouseDragged, points[i], flags));
        events.at(0.02 * double(points.size()), mouse(EventType::LeftMouseUp, points.back(), flags));
        Ref<Timer> midway;
        if (during) {
            midway = Timer::make(Date { 1000.03 }, 0, [during](Timer*) { during(); });
            RunLoop::main()->addTimer(midway.get(), CommonRunLoopModes);
        }
        canvas.press(events.now(mouse(EventType::LeftMouseDown, points.front(), flags)));
        if (midway) midway->invalidate();
    }
};

} // namespace

TEST_F(Lines, ByDefaultTheLineShowsWhileDraggingAndIsPaintedOnceAtTheRelease)
{
    std::vector<uint8_t> midway;
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 } }, 0, [&] { midway = bytes(); });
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
    EXPECT_NE(painttest::changedPixels(midway, bytes(), kWidth).size(), 0u);
    EXPECT_TRUE(changesInside(white, midway,
        lines->BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint({ 10.5, 10.5 }, { 20.5, 30.5 })));
    EXPECT_EQ(undo()->undoActionName(), "Draw Line");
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
        cairo_move_to(cr, 0.5, 10.5);
        cairo_line_to(cr, 20.5, 10.5);
        cairo_stroke(cr);
    });
    EXPECT_LE(painttest::maxChannelDiff(bytes(), expected), 1);
}

TEST_F(Lines, TheChangedRectangleIsTheStrokedOutlinesBox)
{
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
    const double reach = 4 * (std::cos(std::atan2(20, 30)) + std::sin(std::atan2(20, 30)));
    EXPECT_LE(changed.origin.x, 10 - reach);
    EXPECT_GE(changed.origin.x + changed.size.width, 40 + reach);
    EXPECT_LT(changed.origin.x, 10 - 4.05);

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
    drag({ { 10.5, 10.5 }, { 20.5, 30.5 }, { 30.5, 20.5 }, { 40.5, 20.5 } }, 0, [&] { lines->deactivate(); });
    EXPECT_FALSE(lines->isActive());
    EXPECT_NE(bytes(), white);
    EXPECT_EQ(undo()->undoActionName(), "Draw Line");
    undo()->undo();
    EXPECT_EQ(bytes(), white);
}
