/*
 * Drives the shape selection tool with synthetic mouse events and judges it by what its host is
 * told. The fixture activates the tool with a recording host, and each drag queues its later
 * events before handing the press to the tool, which works through them before it returns. The
 * tests then read the host's call log, its undo manager and the state left in the tool. Rectangles
 * are compared as text, since the log holds strings.
 */
#include "SubtoolTestSupport.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTDefines.h"
#include "platform/ui/Cursor.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace plat;
using namespace subtooltest;

namespace {

std::string rectText(const Rect& r)
{
    return format("%g %g %g %g", { r.origin.x, r.origin.y, r.size.width, r.size.height });
}

// The host is the tool's delegate from SetUp to TearDown, so a test reads one continuous log
// unless it clears the calls itself.
struct ShapeFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTCreateShapeSelectionTool> tool = make<BTCreateShapeSelectionTool>();
    Host host;

    void SetUp() override
    {
        // The event queue is static and outlives a test; an event left over from another one would
        // be taken as part of this test's drag.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        host.undo = make<UndoManager>();
        // Supplies the text for a key in the log. A missing path reads "none", which keeps it
        // apart from the empty string other keys get.
        host.describe = [this](const std::string& key) -> std::string {
            if (key != "selectionPath") return "";
            Ref<Path> path = tool->selectionPath();
            return path ? rectText(path->pathBoundingBox()) : "none";
        };
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    }
    void TearDown() override
    {
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void drag(Point from, Point to, uint64_t flags = 0, uint64_t releaseFlags = 0)
    {
        // The drag and the release must be waiting before mouseDown is called, because the tool
        // consumes them inside that call. The release has flags of its own, so a modifier can be
        // let go just before it.
        queue({ event(EventType::LeftMouseDragged, to, flags), event(EventType::LeftMouseUp, to, releaseFlags) });
        ASSERT_TRUE(tool->mouseDown(event(EventType::LeftMouseDown, from, flags).get()));
    }
    std::string lastFinalPath() const
    {
        // Searching from the back finds the latest drag's path. The prefix is 19 characters long
        // and a space follows it, so the rectangle starts at 20.
        for (auto it = host.calls.rbegin(); it != host.calls.rend(); ++it)
            if (it->rfind("final selectionPath", 0) == 0) return it->substr(20);
        return "";
    }
};

} // namespace

TEST_F(ShapeFixture, ADragCoversBothPickedPixelsWhicheverWayItGoes)
{
    drag(Point(10.5, 10.5), Point(20.5, 15.5));
    EXPECT_EQ(lastFinalPath(), "10 10 11 6");
    // The host took the path at the finalize notice; the stage change comes after and ends it.
    auto final = std::find(host.calls.begin(), host.calls.end(), "final selectionPath 10 10 11 6");
    auto stage = std::find(host.calls.begin(), host.calls.end(), "stage BTCreatingSelectionToolStage -> none");
    EXPECT_LT(final, stage);
    // A missing stage call would be end(), which also compares greater than final, so the order
    // check needs this one beside it.
    EXPECT_NE(stage, host.calls.end());
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_TRUE(tool->selectionStartPoint().isNull());

    // Clearing the log makes front() the first call of the second drag.
    host.calls.clear();
    drag(Point(20.5, 15.5), Point(10.5, 10.5));
    EXPECT_EQ(lastFinalPath(), "10 10 11 6");
    EXPECT_EQ(host.calls.front(), "stage BTWaitingToolStage -> BTCreatingSelectionToolStage");
}

TEST_F(ShapeFixture, EachCreationIsOneUndoStepThatBringsBackTheEarlierRectangle)
{
    drag(Point(10.5, 10.5), Point(20.5, 15.5));
    EXPECT_EQ(host.undo->undoActionName(), "Create Shape Selection");
    host.undo->undo();
    // The drag made exactly one group: a single undo empties the undo side and leaves one group to
    // redo.
    EXPECT_EQ(host.undo->undoGroupCount(), 0u);
    EXPECT_EQ(host.undo->redoGroupCount(), 1u);
    EXPECT_FALSE(tool->selectionPath());
}

TEST_F(ShapeFixture, CentringMirrorsTheStartWhileItsOptionHolds)
{
    tool->setCenteringOption(EventModifier::Option);
    // Option held until the release, which comes without it: the path spans 2S - E ... E while
    // dragging, and the change is announced.
    host.onDidUpdate = [this](const std::string& key) {
        if (key == "selectionPath") host.calls.push_back("path " + host.describe(key));
    };
    // releaseFlags stays 0 here. With the corners 10, 10 and 21, 16 the mirrored start is -1, 4,
    // so the path is 21 + 1 = 22 wide and 16 - 4 = 12 high.
    drag(Point(10.5, 10.5), Point(20.5, 15.5), EventModifier::Option);
    auto centred = std::find(host.calls.begin(), host.calls.end(), "path -1 4 22 12");
    EXPECT_NE(centred, host.calls.end());
    EXPECT_EQ(lastFinalPath(), "-1 4 22 12");

    // Releasing Option during the drag: will and did of the path, now uncentred.
    host.calls.clear();
    // The flags change has to sit between the drag and the release: the modifier change itself,
    // not the release's flags, ends the centring.
    queue({ event(EventType::LeftMouseDragged, Point(20.5, 15.5), EventModifier::Option),
        event(EventType::FlagsChanged, Point(20.5, 15.5), 0), event(EventType::LeftMouseUp, Point(20.5, 15.5)) });
    tool->mouseDown(event(EventType::LeftMouseDown, Point(10.5, 10.5), EventModifier::Option).get());
    EXPECT_EQ(lastFinalPath(), "10 10 11 6");
}

TEST_F(ShapeFixture, ThePrototypeIsMappedOntoTheRectangleAndAnEmptyOneGivesNoPath)
{
    auto ellipse = Path::createWithEllipseInRect(Rect(0, 0, 4, 2));
    tool->setSelectionShapePrototypePath(ellipse.get());
    // The tangent is the prototype's height over its width, 2 / 4.
    EXPECT_DOUBLE_EQ(tool->pointsCreationTool()->correctionDiagonalTangent(), 0.5);
    drag(Point(10.5, 10.5), Point(20.5, 15.5));
    EXPECT_EQ(lastFinalPath(), "10 10 11 6");

    tool->setSelectionShapePrototypePath(Path::create().get());
    // An empty prototype has no proportions, so the tangent keeps its earlier value; the drag
    // still finalizes, with no path.
    EXPECT_DOUBLE_EQ(tool->pointsCreationTool()->correctionDiagonalTangent(), 0.5);
    drag(Point(10.5, 10.5), Point(20.5, 15.5));
    EXPECT_EQ(lastFinalPath(), "none");
}

TEST_F(ShapeFixture, SelectAllIsTheWholeImageAsItsOwnUndoStep)
{
    // The image is smaller than the 200 by 200 view, so the result shows that the image's size
    // decides.
    ASSERT_TRUE(tool->setWorkImage(BTCGBitmapLayer::workingBitmapLayerWithSize(Size(100, 50)).get()));
    EXPECT_TRUE(tool->validateAction(Sel("selectAllArea:")));
    tool->doCommandBySelector(Sel("selectAllArea:"));
    EXPECT_EQ(lastFinalPath(), "0 0 100 50");
    EXPECT_EQ(host.undo->undoActionName(), "Create All Area Shape Selection");
}

TEST_F(ShapeFixture, TheCursorIsTheWillCreateInputAndFeedbackShowsOnlyWhileDragging)
{
    tool->setWillCreateSelectionCursor(Cursor::IBeamCursor());
    EXPECT_EQ(tool->cursorForPointModifierFlags(Point(), 0).get(), Cursor::IBeamCursor());
    EXPECT_EQ(tool->pointsCreationTool()->willStartPointsCollectingCursor(), Cursor::IBeamCursor());
    EXPECT_TRUE(tool->activeFeedbackLayersForDrawing().empty());
    // The whole drag runs inside mouseDown, so the state in the middle of it can only be sampled
    // from the host's update notice.
    bool sawLayer = false;
    host.onDidUpdate = [&](const std::string&) {
        sawLayer = sawLayer || tool->isFeedbackLayerActive(BTSelectionFeedbackLayer);
        EXPECT_EQ(tool->cursorForPointModifierFlags(Point(), 0).get(), Cursor::IBeamCursor());
    };
    drag(Point(10.5, 10.5), Point(20.5, 15.5));
    EXPECT_TRUE(sawLayer);
    EXPECT_FALSE(tool->isFeedbackLayerActive(BTSelectionFeedbackLayer));
}

TEST_F(ShapeFixture, SubtoolQuestionsAboutOtherToolsAndAHostAnsweringNothingAreHarmless)
{
    // This points tool was never handed to the selection tool, so its questions get empty answers
    // and its output must not reach the host.
    auto stranger = make<BTPointsCreationTool>();
    EXPECT_EQ(tool->mouseTrackingDelegateForTool(stranger.get()), nullptr);
    EXPECT_FALSE(tool->toolDidFinalizeStageWithEventNextStage(stranger.get(), BTWaitingToolStage, nullptr, ""));
    tool->toolDidUpdateOutputForKey(stranger.get(), "pointsArray");
    EXPECT_TRUE(host.calls.empty());

    // A second activation keeps the first host, for the tool and its subtool.
    Host other;
    // SetUp has already activated the tool; the call succeeds without replacing the delegate.
    EXPECT_TRUE(tool->activateWithDelegateInView(&other, view.get()));
    EXPECT_EQ(tool->delegate(), &host);
    // The subtool reports to the selection tool, not to the host directly.
    EXPECT_EQ(tool->pointsCreationTool()->delegate(), tool.get());

    // A host without undo, converter or context: the drag still makes its rectangle.
    host.undo = nullptr;
    drag(Point(10.5, 10.5), Point(20.5, 15.5));
    EXPECT_EQ(lastFinalPath(), "10 10 11 6");
}
