// The free-hand outline: from the press, one straight segment to each drag, closed at the release;
// the line being drawn shows as dashes inset from its box.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/selection/BTCreateFreeHandSelectionTool.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using namespace plat;
using subtooltest::queue;

namespace {

// Writes a path as one string, such as "M(10.5, 10.5) L(20.5, 10.5) Z", so that a test can compare
// a whole outline at once. A null path gives "none" and a path without elements gives "empty".
// Only the first point of an element is read, so this suits outlines made of straight lines.
std::string pointsOf(const Path* path)
{
    if (!path) return "none";
    std::string text;
    for (const auto& e : path->elements()) {
        if (e.type == PathElementType::CloseSubpath) {
            text += " Z";
            continue;
        }
        text += (e.type == PathElementType::MoveToPoint ? " M" : " L") + subtooltest::pointText(e.points[0]);
    }
    // Each element was added with a space in front, which substr(1) drops. On an empty string
    // substr(1) would throw, so that case is answered first.
    return text.empty() ? "empty" : text.substr(1);
}

struct FreeHandFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTCreateFreeHandSelectionTool> tool = make<BTCreateFreeHandSelectionTool>();
    Ref<BTCGBitmapLayer> image = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(40, 30));
    seltest::RecordingHost host;
    std::string atStageEnd; // the outline the host could read when the press ended

    void SetUp() override
    {
        // The event queue is shared by the whole process. An event left by an earlier test would
        // be taken for part of this test's stroke.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        // Once mouseDown returns, the tool no longer has its outline, so the text must be taken
        // here, while the creating stage is being left.
        host.stageAnswer = [this](const std::string& stage, const std::string&) {
            if (stage == BTCreatingSelectionToolStage) atStageEnd = pointsOf(tool->selectionPath().get());
            return false;
        };
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        // Drops what activation and the new work image reported, so that the first recorded call
        // is the first one of the stroke.
        host.clear();
    }
    void TearDown() override
    {
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    // A press at `from`, a drag to each point (modifier events between them, so that the
    // tracking loop does not merge them) and the release at `to`.
    void stroke(Point from, std::vector<Point> drags, Point to)
    {
        // The events are queued before the press because mouseDown runs the tracking loop itself
        // and returns only when the stroke is over. It finds the drags and the release in the
        // queue in the order they were posted here.
        std::vector<Ref<Event>> events;
        for (Point p : drags) {
            events.push_back(subtooltest::event(EventType::LeftMouseDragged, p));
            events.push_back(subtooltest::event(EventType::FlagsChanged, p));
        }
        events.push_back(subtooltest::event(EventType::LeftMouseUp, to));
        for (const auto& e : events) EventQueue::postEvent(e.get(), false);
        EXPECT_TRUE(tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, from).get()));
    }
};

} // namespace

TEST_F(FreeHandFixture, EachDragAddsASegmentAndTheReleaseClosesTheOutline)
{
    // The press gives the M point, the two drags and the release give one L each, and the release
    // also adds the Z.
    stroke(Point(10.5, 10.5), { Point(20.5, 10.5), Point(20.5, 20.5) }, Point(10.5, 20.5));
    EXPECT_EQ(atStageEnd, "M(10.5, 10.5) L(20.5, 10.5) L(20.5, 20.5) L(10.5, 20.5) Z");
    EXPECT_EQ(host.calls.front(), "stage BTWaitingToolStage -> BTCreatingSelectionToolStage");
    EXPECT_EQ(host.count("name Create Free Hand Selection"), 1u);
    // The owner reads the outline at its finalize report, before the press's stage ends.
    auto final = std::find(host.calls.begin(), host.calls.end(), "final selectionPath");
    // If the finalize report were missing, `final` would be calls.end() and could not come before
    // `end`, so the comparison also checks that the report was made.
    auto end = std::find(host.calls.begin(), host.calls.end(), "stage BTCreatingSelectionToolStage -> none");
    EXPECT_LT(final, end);
    EXPECT_EQ(host.calls.back(), "cursor");
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_TRUE(tool->selectionStartPoint().isNull());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}

TEST_F(FreeHandFixture, WithoutADragThereIsNoOutlineAndOneDragGivesThreePoints)
{
    // The release lies two units from the press, yet without a drag it adds no point. The stage
    // must still end, exactly once.
    stroke(Point(10.5, 10.5), {}, Point(12.5, 10.5));
    EXPECT_EQ(atStageEnd, "none");
    EXPECT_EQ(host.count("stage BTCreatingSelectionToolStage -> none"), 1u);

    // Three points on one line still close into an outline (of no area).
    stroke(Point(10.5, 10.5), { Point(14.5, 10.5) }, Point(18.5, 10.5));
    EXPECT_EQ(atStageEnd, "M(10.5, 10.5) L(14.5, 10.5) L(18.5, 10.5) Z");
}

TEST_F(FreeHandFixture, WhileDrawingTheOutputIsAClosedCopyOfTheOpenLine)
{
    std::vector<std::string> seen;
    // The callback runs inside mouseDown, in the middle of the stroke. The isTracking test leaves
    // out reports made when nothing is being drawn, such as those for the outline being cleared.
    host.onDidUpdate = [&](const std::string& key) {
        if (key == "selectionPath" && tool->isTracking()) seen.push_back(pointsOf(tool->selectionPath().get()));
    };
    stroke(Point(10.5, 10.5), { Point(20.5, 10.5), Point(20.5, 20.5) }, Point(10.5, 20.5));
    // Two drags and the release give three reports, with two, three and four points. No report has
    // a Z before its end, which shows that closing the output does not close the line that later
    // points are added to.
    const std::vector<std::string> expected = { "M(10.5, 10.5) L(20.5, 10.5) Z",
        "M(10.5, 10.5) L(20.5, 10.5) L(20.5, 20.5) Z", "M(10.5, 10.5) L(20.5, 10.5) L(20.5, 20.5) L(10.5, 20.5) Z" };
    EXPECT_EQ(seen, expected);
}

TEST_F(FreeHandFixture, TheLineShowsInsetFromItsBoxInWhiteAndRedDashes)
{
    const int w = 40, h = 30;
    auto drawn = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(w, h));
    std::vector<std::string> layers;
    host.onDidUpdate = [&](const std::string& key) {
        // Four elements are a move, two lines and the close, so the drawing is caught after the
        // second drag and before the release adds a fifth.
        if (key != "selectionPath" || !tool->isTracking() || tool->selectionPath()->elements().size() != 4) return;
        layers = tool->activeFeedbackLayersForDrawing();
        // The feedback method is given no context and draws into the current one, so the bitmap
        // has to be made current around the call.
        drawn->beginCocoaEditing();
        tool->draw_BTSelectionFeedbackLayer_Rect(Rect(0, 0, w, h));
        drawn->endCocoaEditing();
    };
    stroke(Point(5.5, 5.5), { Point(30.5, 5.5), Point(30.5, 25.5) }, Point(5.5, 25.5));
    EXPECT_EQ(layers, std::vector<std::string> { BTSelectionFeedbackLayer });
    EXPECT_TRUE(tool->activeFeedbackLayersForDrawing().empty());

    // The open line (5.5, 5.5) → (30.5, 5.5) → (30.5, 25.5), its box inset by 0.475 on each side.
    seltest::CairoReference reference(w, h);
    // The box is 25 by 20. Taking 0.475 off each side leaves 24.05 by 19.05, so x is scaled by
    // 0.962 and y by 0.9525. The corner (30.5, 25.5) thus lands on (30.025, 25.025).
    double sx = (25 - 0.95) / 25, sy = (20 - 0.95) / 20;
    auto map = [&](double x, double y) { return Point(5.975 + (x - 5.5) * sx, 5.975 + (y - 5.5) * sy); };
    // Both patterns repeat every 8 units. White covers 0 to 3; red starts 5 units into its
    // pattern, so it skips 0 to 3 and covers 3 to 8. Together they fill the line without
    // overlapping.
    const double white[] = { 3, 5 }, red[] = { 5, 3 };
    for (int pass = 0; pass < 2; ++pass) {
        cairo_new_path(reference.cr);
        Point a = map(5.5, 5.5), b = map(30.5, 5.5), c = map(30.5, 25.5);
        cairo_move_to(reference.cr, a.x, a.y);
        cairo_line_to(reference.cr, b.x, b.y);
        // The reference stops here without closing the path: the output has its Z by now, but the
        // feedback shows only the open line.
        cairo_line_to(reference.cr, c.x, c.y);
        cairo_set_line_width(reference.cr, 1);
        if (pass == 0) {
            cairo_set_source_rgba(reference.cr, 1, 1, 1, 1);
            cairo_set_dash(reference.cr, white, 2, 0);
        } else {
            cairo_set_source_rgba(reference.cr, 1, 0, 0, 1);
            cairo_set_dash(reference.cr, red, 2, 5);
        }
        cairo_stroke(reference.cr);
    }
    EXPECT_LE(seltest::maxChannelDiff(*drawn, seltest::reversedCairo(reference.surface), w, h), 1);
}

TEST_F(FreeHandFixture, SelectAllIsTheImageRectangleAndNotOfferedWhileDrawing)
{
    EXPECT_TRUE(tool->validateAction_selectAllArea());
    std::string outline;
    // Replaces the fixture's answer, since this outline is wanted whatever stage is reported; the
    // last report decides what is kept.
    host.stageAnswer = [&](const std::string&, const std::string&) {
        outline = pointsOf(tool->selectionPath().get());
        return false;
    };
    tool->selectAllArea(nullptr);
    EXPECT_EQ(outline, "M(0, 0) L(40, 0) L(40, 30) L(0, 30) Z");
    EXPECT_EQ(host.count("name Create All Area Free Hand Selection"), 1u);
    ASSERT_FALSE(host.stageEvents.empty());
    EXPECT_FALSE(host.stageEvents.back());
    EXPECT_FALSE(tool->selectionPath());

    // Starts as true so that the test fails if the callback never runs during the stroke.
    bool offeredWhileDrawing = true;
    host.onDidUpdate = [&](const std::string& key) {
        if (key == "selectionPath" && tool->isTracking()) offeredWhileDrawing = tool->validateAction_selectAllArea();
    };
    stroke(Point(10.5, 10.5), { Point(20.5, 10.5) }, Point(20.5, 20.5));
    EXPECT_FALSE(offeredWhileDrawing);

    // Without a work image there is no rectangle to select, so the action is not offered.
    ASSERT_TRUE(tool->setWorkImage(nullptr));
    EXPECT_FALSE(tool->validateAction_selectAllArea());
}

TEST_F(FreeHandFixture, DeactivatingWhileDrawingEndsTheTracking)
{
    // The tool is switched off from inside its own report, at the first drag, while the stroke's
    // later events have still to be handled. mouseDown must nevertheless return, and TearDown
    // empties the queue of anything left.
    host.onDidUpdate = [&](const std::string& key) {
        if (key == "selectionPath" && tool->isTracking()) tool->deactivate();
    };
    stroke(Point(10.5, 10.5), { Point(20.5, 10.5), Point(20.5, 20.5) }, Point(10.5, 20.5));
    EXPECT_FALSE(tool->isActive());
    EXPECT_FALSE(tool->isTracking());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}
