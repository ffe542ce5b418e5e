/*
 * Checks the tool that collects points, through the calls its host receives. The host writes down
 * each change with the points as they are at that moment, so comparing the log checks order and
 * content together. A press first queues the rest of the gesture and then calls mouseDown, whose
 * tracking loop takes those events before it returns. Points come out at pixel centres, so (10.2,
 * 20.7) is logged as (10.5, 20.5).
 */
#include "SubtoolTestSupport.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/NSView+BTMouseTracking.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace plat;
using namespace subtooltest;

namespace {

struct PointsFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTPointsCreationTool> tool = make<BTPointsCreationTool>();
    Host host;

    void SetUp() override
    {
        // Events left over from another test would be taken by this tool's tracking loop.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        // Reads the array when called, not when set up, which is what lets the log show the points
        // at each step.
        host.describe = [this](const std::string&) { return pointsText(*tool->pointsArray()); };
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    }
    void TearDown() override
    {
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void dragMode(uint64_t limit)
    {
        tool->setCollectingMode(BTCollectingDragPointsMode);
        tool->setMaxPointsCount(limit);
    }
    // A press at `at` with `then` queued behind it: the tracking loop takes them.
    bool press(Point at, std::initializer_list<Ref<Event>> then, uint64_t flags = 0, long clicks = 1)
    {
        // Queued before mouseDown, because the loop inside it needs the release to come to an end.
        queue(then);
        return tool->mouseDown(event(EventType::LeftMouseDown, at, flags, clicks).get());
    }
};

} // namespace

TEST_F(PointsFixture, ADragOfTwoPointsTellsTheHostEachStepAndEndsWithBothPoints)
{
    dragMode(2);
    // Window locations are taken to the centres of their pixels.
    ASSERT_TRUE(press(Point(10.2, 20.7),
        { event(EventType::LeftMouseDragged, Point(20, 22)), event(EventType::LeftMouseDragged, Point(30.9, 25.1)),
            event(EventType::LeftMouseUp, Point(30.9, 25.1)) }));
    const std::vector<std::string> expected = {
        "stage BTWaitingToolStage -> BTCollectingPointsToolStage",
        "will pointsArray",
        "did pointsArray []",
        // Tracking starts: the first point, then the one the drag moves.
        "will pointsArray",
        "did pointsArray [(10.5, 20.5)]",
        "will pointsArray",
        "did pointsArray [(10.5, 20.5) (10.5, 20.5)]",
        // The two queued drags arrive as one.
        "will pointsArray",
        "did pointsArray [(10.5, 20.5) (30.5, 25.5)]",
        "will pointsArray",
        "did pointsArray [(10.5, 20.5) (30.5, 25.5)]",
        "final pointsArray [(10.5, 20.5) (30.5, 25.5)]",
        "stage BTCollectingPointsToolStage -> none",
        "cursor",
    };
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    EXPECT_FALSE(tool->isTracking());
}

TEST_F(PointsFixture, AQuickClickWithoutPointsFinishesAnEmptyList)
{
    dragMode(2);
    // Released before any drag, so no point is collected, yet the host still gets a final list and
    // the change of stage.
    ASSERT_TRUE(press(Point(5, 5), { event(EventType::LeftMouseUp, Point(5, 5)) }));
    const std::vector<std::string> expected = {
        "stage BTWaitingToolStage -> BTCollectingPointsToolStage",
        "will pointsArray",
        "did pointsArray []",
        "final pointsArray []",
        "stage BTCollectingPointsToolStage -> none",
        "cursor",
    };
    EXPECT_EQ(host.calls, expected);
}

TEST_F(PointsFixture, ClicksAddPointsAFollowerTracksThePointerAndADoubleClickEnds)
{
    tool->setIsLastPointDynamic(true);
    ASSERT_EQ(tool->collectingMode(), BTCollectingPickPointsMode);
    press(Point(1, 1), { event(EventType::LeftMouseUp, Point(1, 1)) });
    // One click gives two points: the fixed one and a follower on top of it. The follower is what
    // the next mouse move shifts.
    EXPECT_EQ(pointsText(*tool->pointsArray()), "[(1.5, 1.5) (1.5, 1.5)]");
    EXPECT_EQ(tool->currentStage(), BTCollectingPointsToolStage);
    EXPECT_TRUE(tool->mouseMoved(event(EventType::MouseMoved, Point(8, 3)).get()));
    EXPECT_EQ(pointsText(*tool->pointsArray()), "[(1.5, 1.5) (8.5, 3.5)]");
    press(Point(8, 3), { event(EventType::LeftMouseUp, Point(8, 3)) });
    // The click fixes the follower at (8.5, 3.5) and adds a new one at the same place.
    EXPECT_EQ(pointsText(*tool->pointsArray()), "[(1.5, 1.5) (8.5, 3.5) (8.5, 3.5)]");
    // Leaves only the calls of the double click for the comparison below. It ends the collection
    // without adding a fourth point, and the follower stays in the list.
    host.calls.clear();
    press(Point(8, 3), { event(EventType::LeftMouseUp, Point(8, 3), 0, 2) }, 0, 2);
    EXPECT_EQ(host.calls,
        std::vector<std::string>({ "final pointsArray [(1.5, 1.5) (8.5, 3.5) (8.5, 3.5)]",
            "stage BTCollectingPointsToolStage -> none", "cursor" }));
    // Waiting again: the pointer moves nothing.
    EXPECT_FALSE(tool->mouseMoved(event(EventType::MouseMoved, Point(20, 20)).get()));
}

TEST_F(PointsFixture, CorrectionFollowsShiftAndTheAlternateSlopeFollowsCommand)
{
    struct Case {
        uint64_t flags;
        bool primary;
        uint8_t state;
        Point last;
    };
    // From (0.5, 0.5) to (20.5, 4.5), diagonal correction with slope 1, alternate 0.5.
    const Case cases[] = {
        { 0, false, 0, { 20.5, 4.5 } },
        { EventModifier::Shift, false, 1, { 4.5, 4.5 } },
        { 0, true, 1, { 4.5, 4.5 } },
        { EventModifier::Shift, true, 0, { 20.5, 4.5 } },
        { EventModifier::Command, false, 2, { 8.5, 4.5 } },
    };
    dragMode(2);
    tool->setCorrectionMode(std::string(BTCorrectionModeDiagonal));
    tool->setAlternateCorrectionDiagonalTangent(0.5);
    for (const Case& c : cases) {
        // Shift reverses this setting: with it off Shift turns the correction on, with it on Shift
        // turns it off. State 0 is no correction, 1 the primary slope and 2 the alternate one. The
        // point moves 20 across and 4 up; the correction keeps the 4 and takes x from the slope, 4
        // / 1 giving 4.5 and 4 / 0.5 giving 8.5.
        tool->setIsCorrectionModePrimary(c.primary);
        EXPECT_EQ(tool->BTPointsCreationTool_isInCorrectionModeForModifierFlags(c.flags), c.state);
        press(Point(0, 0),
            { event(EventType::LeftMouseDragged, Point(20, 4), c.flags),
                event(EventType::LeftMouseUp, Point(20, 4), c.flags) },
            c.flags);
        EXPECT_EQ(pointsText(*tool->pointsArray()), "[(0.5, 0.5) " + pointText(c.last) + "]") << c.flags;
    }

    // Pressing Shift during the drag puts the last point on the diagonal at once.
    tool->setIsCorrectionModePrimary(false);
    // The loop above has logged the same corrected points already, and the search must find those
    // of this press.
    host.calls.clear();
    press(Point(0, 0),
        { event(EventType::LeftMouseDragged, Point(20, 4)),
            event(EventType::FlagsChanged, Point(20, 4), EventModifier::Shift),
            event(EventType::LeftMouseUp, Point(20, 4), EventModifier::Shift) });
    auto corrected = std::find(host.calls.begin(), host.calls.end(), "did pointsArray [(0.5, 0.5) (4.5, 4.5)]");
    ASSERT_NE(corrected, host.calls.end());
    // Each change logs a "will" and a "did", so two entries back is the previous change, still
    // without correction.
    EXPECT_EQ(*(corrected - 2), "did pointsArray [(0.5, 0.5) (20.5, 4.5)]");
}

TEST_F(PointsFixture, SelectAllTakesTheCentresOfTheCornerPixelsOnlyWhileWaitingWithAnImage)
{
    // Without an image there is no area to select, so the action is refused.
    EXPECT_FALSE(tool->validateAction(Sel("selectAllArea:")));
    ASSERT_TRUE(tool->setWorkImage(BTCGBitmapLayer::workingBitmapLayerWithSize(Size(100, 50)).get()));
    EXPECT_TRUE(tool->validateAction(Sel("selectAllArea:")));
    tool->doCommandBySelector(Sel("selectAllArea:"));
    const std::vector<std::string> expected = {
        "will pointsArray",
        "did pointsArray [(0.5, 49.5) (99.5, 0.5)]",
        "final pointsArray [(0.5, 49.5) (99.5, 0.5)]",
        "stage BTWaitingToolStage -> none",
    };
    EXPECT_EQ(host.calls, expected);
}

TEST_F(PointsFixture, AContainerSeesLaterMovesButNotLaterPoints)
{
    tool->setIsLastPointDynamic(true);
    press(Point(1, 1), { event(EventType::LeftMouseUp, Point(1, 1)) });
    Ref<BTPointsContainer> before = tool->pointsArray();
    ASSERT_EQ(before->count(), 2u);
    tool->mouseMoved(event(EventType::MouseMoved, Point(6, 6)).get());
    // The container taken earlier sees the move because it shares the point with the tool.
    EXPECT_EQ(before->pointAtIndex(1), Point(6.5, 6.5));
    press(Point(6, 6), { event(EventType::LeftMouseUp, Point(6, 6)) });
    EXPECT_EQ(tool->pointsArray()->count(), 3u);
    // Its length was fixed when it was handed out, so the third point does not appear in it.
    EXPECT_EQ(before->count(), 2u);
    // An index past the end gives null instead of reading on.
    EXPECT_EQ(before->bytesOfItemAtIndex(7), nullptr);
    // One item is a point of two doubles, 8 bytes each.
    EXPECT_EQ(before->itemSize(), 16u);
    Ref<Object> copied = before->copyObject();
    auto* copy = objectCast<BTPointsContainer>(copied.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->count(), 2u);
    EXPECT_FALSE(before->mutableCopyObject());
}

TEST_F(PointsFixture, CallsForAnotherViewAndDeactivationWhileTrackingChangeNothing)
{
    dragMode(2);
    auto other = View::create(Rect(0, 0, 10, 10));
    // The tool was activated for another view, so these calls must add no point and tell the host
    // nothing.
    tool->trackMouseDownInView(event(EventType::LeftMouseDown, Point(3, 3)).get(), other.get());
    tool->trackMouseUpInView(event(EventType::LeftMouseUp, Point(3, 3)).get(), other.get());
    EXPECT_EQ(tool->pointsArray()->count(), 0u);
    EXPECT_TRUE(host.calls.empty());

    // The host drops the tool in the middle of a drag: the loop ends, nothing is left running.
    host.onDidUpdate = [this](const std::string&) {
        if (tool->pointsArray()->count() == 2) tool->deactivate();
    };
    press(Point(2, 2), { event(EventType::LeftMouseDragged, Point(9, 9)), event(EventType::LeftMouseUp, Point(9, 9)) });
    EXPECT_FALSE(tool->isActive());
    EXPECT_FALSE(tool->isTracking());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    // Both are shared beyond this tool; if either were left behind, later tracking would be
    // disturbed.
    EXPECT_EQ(BT_mouseTrackingView(), nullptr);
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning());
}
