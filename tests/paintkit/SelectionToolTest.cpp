// The selection tool: a creation by each mode hands its outline to the handles, a press beside
// removes it and starts the next, undo puts back exactly what was there, and a tolerance change
// rebuilds only what the magic modes can make again.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionTool.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

namespace Mod = EventModifier;

using namespace seltest::blocks;

// Drives the selection tool with synthetic mouse events over the 60 × 40 block scene and checks
// the result through two witnesses: the host's ordered call list and a pixel mask computed
// independently by flood fill. A gesture's later events are queued first, because mouseDown takes
// them from the queue before it returns. The undo manager is the host's own, and with grouping by
// event off, step() decides what one undo takes back. A test calls activate() first, which also
// empties the call list, so that expected lists begin after activation.
struct SelectionFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTSelectionTool> tool = make<BTSelectionTool>();
    Ref<BTCGBitmapLayer> image = scene();
    seltest::RecordingHost host;

    void SetUp() override
    {
        // The queue is shared by the whole process, so events left by an earlier test would
        // otherwise be read as part of the first gesture here.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        // Without automatic groups, a gesture and its undo step match exactly: one step() call,
        // one undo().
        host.undo->setGroupsByEvent(false);
    }
    void TearDown() override
    {
        // The tool was handed a plain pointer to host, and host, declared last, is destroyed
        // before tool. Deactivating here ends that use while host still exists.
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void activate(const std::string& mode)
    {
        tool->setInitialCreateSelectionMode(mode);
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        // Drops whatever activation itself reported, so that exact comparisons of the call list
        // cover only what the test does next.
        host.clear();
    }
    // One undo group around `change`.
    void step(const std::function<void()>& change)
    {
        // Whatever change registers lands in one group. A wand click, for example, both creates a
        // selection and starts a move on it, yet a single undo takes back both.
        host.undo->beginUndoGrouping();
        change();
        host.undo->endUndoGrouping();
    }
    // A press and release at `at` (a click of the wand, or beside a selection).
    void click(Point at, uint64_t flags = Mod::Shift)
    {
        step([&] {
            // The release has to be waiting before the press is delivered, since the press is
            // handled to its end inside mouseDown.
            subtooltest::queue({ subtooltest::event(EventType::LeftMouseUp, at, flags) });
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at, flags).get());
        });
    }
    void drag(Point from, Point to, uint64_t flags = 0)
    {
        step([&] {
            // A single dragged event jumps straight to the end point, and the release repeats that
            // point, so the gesture's total movement is exactly to minus from.
            subtooltest::queue({ subtooltest::event(EventType::LeftMouseDragged, to, flags),
                subtooltest::event(EventType::LeftMouseUp, to, flags) });
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, from, flags).get());
        });
    }
    // A free-hand line through the points, closed where it began.
    void draw(const std::vector<Point>& line)
    {
        step([&] {
            // Starts at 1 because line[0] is where the press below happens. The line must
            // therefore hold at least one point, and the events must be posted in drawing order.
            for (size_t i = 1; i < line.size(); ++i) {
                EventQueue::postEvent(subtooltest::event(EventType::LeftMouseDragged, line[i]).get(), false);
                EventQueue::postEvent(subtooltest::event(EventType::FlagsChanged, line[i]).get(), false);
            }
            EventQueue::postEvent(subtooltest::event(EventType::LeftMouseUp, line[0]).get(), false);
            tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, line[0]).get());
        });
    }
    // With no selection the path is null and the mask comes back empty, so a comparison fails
    // readably instead of crashing. The even-odd rule leaves holes uncovered, as the flood fill
    // does, and the scene's size makes the two masks comparable.
    seltest::Mask selected()
    {
        Ref<Path> path = tool->selectionPath();
        return seltest::maskOfPath(path.get(), kWidth, kHeight, FillRule::EvenOdd);
    }
    // Computed from the scene's pixels alone, without asking the tool, so it can serve as the
    // expected value.
    seltest::Mask flood(Point at, double tolerance) const { return seltest::floodMask(*image, at, tolerance); }
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> found;
        // The space after each prefix matters: it keeps out image reports such as "will-change".
        // Filtering the three kinds in one pass preserves their order relative to each other.
        for (const auto& c : host.calls)
            if (c.rfind("will ", 0) == 0 || c.rfind("did ", 0) == 0 || c.rfind("final ", 0) == 0) found.push_back(c);
        return found;
    }
};

} // namespace

TEST_F(SelectionFixture, AWandClickSelectsThenItsHandlesModifyAndUndoPutsBackEachStep)
{
    activate(BTMagicWandCreateSelectionMode);
    // By the matching rules the strip's distance from the red is sqrt(0.059² + 0.75 × 0.118²),
    // about 0.118. The flood thus covers 20 × 20 = 400 pixels at 0 and 400 + 4 × 16 = 464 at 0.2.
    // If the two were equal, checks of the tolerance would prove nothing.
    ASSERT_NE(flood(kOnRed, 0), flood(kOnRed, 0.2)); // the strip is within 0.2 of the red, not 0

    click(kOnRed);
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(tool->currentSubtool(), tool->modifySelectionTool());
    EXPECT_TRUE(tool->createSelectionTool()->isActive()); // kept beside the handles
    EXPECT_EQ(selected(), flood(kOnRed, 0));
    // The same press, still held, went on to the handles: a move that moved nothing.
    EXPECT_EQ(host.callsStartingWith("name "),
        (std::vector<std::string> { "name Create Magic Wand Selection", "name Move Selection" }));
    // Making the outline ends the waiting stage, and the empty move then enters and leaves the
    // modifying stage, so one click gives three stage ends.
    EXPECT_EQ(host.callsStartingWith("stage "),
        (std::vector<std::string> { "stage BTWaitingToolStage -> BTWaitingToModifySelectionToolStage",
            "stage BTWaitingToModifySelectionToolStage -> BTModifyingSelectionToolStage",
            "stage BTModifyingSelectionToolStage -> BTWaitingToModifySelectionToolStage" }));
    EXPECT_EQ(tool->selectionStartPoint().asPoint(), kOnRed);
    EXPECT_EQ(tool->currentCreateSelectionMode(), BTMagicWandCreateSelectionMode);
    // The empty move must leave the identity, not null: null is the answer when there is no
    // selection, as checked after the undo below.
    EXPECT_EQ(tool->selectionAffineTransform().asTransform(), AffineTransform());

    // The right-centre handle pulled 20 units right doubles the width.
    host.clear();
    // The outline spans x from 2 to 22 and y from 10 to 30, which puts the handle at (22, 20). The
    // width goes from 20 to 40, hence a scale of 2.
    drag(Point(22, 20), Point(42, 20));
    EXPECT_NEAR(tool->selectionAffineTransform().asTransform().a, 2, 1e-9);
    // The undo name is asked for once per gesture, while the number of transform reports during
    // the drag is left open.
    EXPECT_EQ(host.count("name Scale Selection"), 1u);
    EXPECT_GT(host.count("did selectionAffineTransform"), 0u);
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);

    // Takes back only the scaling, because the click and the drag were separate steps.
    host.undo->undo();
    EXPECT_EQ(tool->selectionAffineTransform().asTransform(), AffineTransform());

    // Undoing the creation hides the selection; of the outputs only the start point is told.
    host.clear();
    host.undo->undo();
    EXPECT_EQ(outputs(), (std::vector<std::string> { "will selectionStartPoint", "did selectionStartPoint" }));
    EXPECT_EQ(tool->currentSubtool(), tool->createSelectionTool());
    EXPECT_FALSE(tool->modifySelectionTool()->isActive());
    EXPECT_FALSE(tool->selectionPath());
    EXPECT_TRUE(tool->selectionStartPoint().isNull());
    EXPECT_TRUE(tool->selectionAffineTransform().isNull());

    // Redo brings back outline, transform, flip and start point.
    host.clear();
    // Two steps were undone and one is redone, so the creation returns while the scaling stays
    // undone. That is why the outline below is compared with the unscaled flood.
    host.undo->redo();
    EXPECT_EQ(outputs(),
        (std::vector<std::string> { "will selectionStartPoint", "did selectionStartPoint", "will selectionPath",
            "did selectionPath", "will selectionAffineTransform", "did selectionAffineTransform",
            "will selectionFlippedHorizontally", "did selectionFlippedHorizontally", "final selectionPath" }));
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(selected(), flood(kOnRed, 0));
    EXPECT_EQ(tool->selectionStartPoint().asPoint(), kOnRed);
}

TEST_F(SelectionFixture, APressBesideRemovesTheSelectionAndStartsTheNextUnlessTheHostTakesIt)
{
    // Grouping by event, as a window's undo manager does: the removal and the creation the same
    // press makes are two steps.
    host.undo->setGroupsByEvent(true);
    // Unlike click(), this opens no group of its own. A group around the press would join the
    // removal and the creation into one undo step and defeat the checks below.
    auto press = [&](Point at) {
        subtooltest::queue({ subtooltest::event(EventType::LeftMouseUp, at, Mod::Shift) });
        tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, at, Mod::Shift).get());
    };
    activate(BTMagicWandCreateSelectionMode);
    press(kOnRed);
    host.clear();
    // The point (46.5, 7.5) lies outside the red outline, so the press counts as beside it. This
    // one press removes, creates and then makes the empty move, giving the three names in that
    // order.
    press(kOnBlue);
    EXPECT_EQ(host.callsStartingWith("name "),
        (std::vector<std::string> {
            "name Remove Selection", "name Create Magic Wand Selection", "name Move Selection" }));
    EXPECT_EQ(selected(), flood(kOnBlue, 0));
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(tool->selectionStartPoint().asPoint(), kOnBlue);

    // Undo takes back the new selection, then the removal.
    host.undo->undo();
    EXPECT_FALSE(tool->selectionPath());
    host.undo->undo();
    EXPECT_EQ(selected(), flood(kOnRed, 0));
    EXPECT_EQ(tool->selectionStartPoint().asPoint(), kOnRed);

    // A host that claims the press: the selection goes, nothing new is made.
    host.stageAnswer = [](const std::string& stage, const std::string& next) {
        // Answers yes only when the handles' waiting stage ends with no stage to follow, which is
        // how a press beside the selection is announced. Other stage ends still get no. The red
        // selection is back after the two undos, so the next press is beside it again.
        return stage == BTWaitingToModifySelectionToolStage && next.empty();
    };
    host.clear();
    press(kOnBlue);
    EXPECT_EQ(host.callsStartingWith("name "), (std::vector<std::string> { "name Remove Selection" }));
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    EXPECT_FALSE(tool->selectionPath());

    // A click outside the image makes nothing and is not handled again.
    host.stageAnswer = nullptr;
    host.clear();
    press(Point(-5, 4));
    // Exactly one entry is expected, since handling the same press a second time would record a
    // second stage end.
    EXPECT_EQ(host.callsStartingWith("stage "), (std::vector<std::string> { "stage BTWaitingToolStage -> none" }));
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}

TEST_F(SelectionFixture, ATrueToleranceChangeRebuildsOnlyAnIdleUntransformedMagicSelection)
{
    struct Row {
        const char* what;
        std::function<void()> prepare; // makes the selection, leaves it modifying
        bool rebuilds;
    };
    // The lambdas only describe the cases. They run inside the loop, after the tool has been
    // activated in wand mode with tolerance 0.
    const Row rows[] = {
        { "idle wand selection", [&] { click(kOnRed); }, true },
        { "moved wand selection",
            [&] {
                click(kOnRed);
                // One unit is enough: the transform is no longer the identity, and the selection
                // must then keep its outline.
                step([&] { tool->moveSelectionBy(Size(1, 0)); });
            },
            false },
        { "shape mode current",
            [&] {
                click(kOnRed);
                // The outline still comes from the wand, but the current mode is now one that does
                // not use tolerance.
                tool->setInitialCreateSelectionMode(BTShapeCreateSelectionMode);
            },
            false },
        { "free-hand selection",
            [&] {
                tool->setInitialCreateSelectionMode(BTFreeHandCreateSelectionMode);
                draw({ Point(3.5, 11.5), Point(15.5, 11.5), Point(15.5, 25.5), Point(3.5, 25.5) });
            },
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        activate(BTMagicWandCreateSelectionMode);
        // The same tool serves all rows and the previous row set 0.2, so the value is put back
        // before prepare makes the selection.
        tool->setTolerance(0);
        row.prepare();
        ASSERT_EQ(tool->currentSubtool(), tool->modifySelectionTool());
        // The reference keeps the old outline alive, so the pointer comparison below cannot be
        // fooled by a new path at a reused address.
        Ref<Path> before(tool->modifySelectionTool()->selectionPath());
        seltest::Mask was = selected();
        host.clear();

        // 1/512 is just under 1/510, the limit up to which the matching accepts only equal pixels
        // in this opaque scene. The change could not alter the outline, so it is neither reported
        // nor stored.
        step([&] { tool->setTolerance(1.0 / 512); }); // within a step: nothing
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(tool->tolerance(), 0);

        step([&] { tool->setTolerance(0.2); });
        EXPECT_EQ(tool->tolerance(), 0.2);
        EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
        if (row.rebuilds) {
            EXPECT_EQ(
                host.callsStartingWith("name "), (std::vector<std::string> { "name Change Magic Wand Selection" }));
            // The rebuilt outline starts from the original click point and now takes in the strip:
            // 464 pixels instead of 400.
            EXPECT_EQ(selected(), flood(kOnRed, 0.2));
            host.undo->undo();
            EXPECT_EQ(selected(), was);
            EXPECT_EQ(tool->currentSubtool(), tool->modifySelectionTool());
        } else {
            // Stored only: the selection stays as it was, shown and unreported.
            EXPECT_TRUE(host.calls.empty());
            EXPECT_EQ(tool->modifySelectionTool()->selectionPath(), before.get());
            EXPECT_TRUE(tool->modifySelectionTool()->isActive());
        }
        tool->deactivate();
        // Drops this row's undo and redo steps, so the next row's undo cannot reach into them.
        host.undo->removeAllActions();
    }
}

TEST_F(SelectionFixture, ASelectionFromOutsideIsOneStepAndNoneRemovesIt)
{
    activate(BTMagicLassoCreateSelectionMode);
    step([&] { tool->setSelectionPath(Path::createWithRect(Rect(5, 5, 20, 20)).get()); });
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(tool->selectionPath()->boundingBox(), Rect(5, 5, 20, 20));

    // The create mode follows the modifier keys while the handles are shown: one report.
    host.clear();
    // Holding Option turns the lasso into the wand. The later call with no flags lets the key go
    // again, so the removal below runs without it.
    tool->flagsChanged(subtooltest::event(EventType::FlagsChanged, Point(), BTOptionModifierFlag).get());
    EXPECT_EQ(tool->currentCreateSelectionMode(), BTMagicWandCreateSelectionMode);
    EXPECT_EQ(host.count("will currentCreateSelectionMode"), 1u);
    EXPECT_EQ(host.count("did currentCreateSelectionMode"), 1u);
    tool->flagsChanged(subtooltest::event(EventType::FlagsChanged, Point(), 0).get());

    host.clear();
    step([&] { tool->setSelectionPath(nullptr); });
    EXPECT_EQ(host.callsStartingWith("name "), (std::vector<std::string> { "name Remove Selection" }));
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    EXPECT_FALSE(tool->selectionPath());

    host.undo->undo();
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(tool->selectionPath()->boundingBox(), Rect(5, 5, 20, 20));
    // The first undo restored the removed outline and this one takes back its placing, which shows
    // that each call of setSelectionPath was a single step.
    host.undo->undo();
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
}

TEST_F(SelectionFixture, WithCreationOffOnlyTheHandlesRemain)
{
    activate(BTMagicWandCreateSelectionMode);
    click(kOnRed);
    host.clear();
    tool->setInitialCreateSelectionMode("");
    // The whole call list is compared, not a filtered part, so this also proves that no stage
    // ended and that the selection itself was not reported as changed.
    EXPECT_EQ(
        host.calls, (std::vector<std::string> { "will currentCreateSelectionMode", "did currentCreateSelectionMode" }));
    // Nothing keeps the create subtool active any more.
    EXPECT_FALSE(tool->createSelectionTool()->isActive());
    EXPECT_EQ(tool->currentCreateSelectionMode(), "");
    EXPECT_EQ(tool->initialCreateSelectionMode(), "");
    EXPECT_FALSE(tool->validateAction_selectAllArea());

    // With creation on, a press here would remove the red selection and start another. With it
    // off, the handles stay and nothing is removed.
    click(kOnBlue);
    EXPECT_EQ(tool->currentSubtool(), tool->modifySelectionTool());
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    EXPECT_EQ(host.count("name Remove Selection"), 0u);

    // Turned on again, the create subtool is back beside the handles, and select all replaces
    // the selection.
    tool->setInitialCreateSelectionMode(BTMagicWandCreateSelectionMode);
    EXPECT_TRUE(tool->createSelectionTool()->isActive());
    EXPECT_TRUE(tool->validateAction_selectAllArea());
    host.clear();
    step([&] { tool->selectAllArea(nullptr); });
    EXPECT_EQ(host.count("name Create All Area Magic Wand Selection"), 1u);
    EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
    // In wand mode, selecting all does not cover the whole picture. It matches the white region
    // reached from the corner pixel: 2400 pixels less 400 red, 64 strip and 336 blue, which leaves
    // 1600.
    EXPECT_EQ(selected(), flood(Point(0.5, 0.5), 0));
}

TEST_F(SelectionFixture, SettingsReachTheSubtoolThatKeepsThem)
{
    const auto keys = tool->inputKeys();
    ASSERT_EQ(keys.size(), 11u + 41u);
    // The order is part of what is checked: the 11 general settings come first, and the two checks
    // below pin the first and the last of the 41 keys after them.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 11),
        (std::vector<std::string> { "generalKeyBindings", "initialCreateSelectionMode", "selectionShapePrototypePath",
            "alternateProportion", "proportionalModePrimaryForCreation", "proportionalModePrimaryForCorners",
            "proportionalModePrimaryForSides", "tolerance", "selectionPath", "selectionAffineTransform",
            "selectionFlippedHorizontally" }));
    EXPECT_EQ(keys[11], "willCreateFreeHandSelectionCursor");
    EXPECT_EQ(keys.back(), "doRotateBottomCenterSelectionCursor");
    EXPECT_EQ(tool->outputKeys(),
        (std::vector<std::string> { "currentCreateSelectionMode", "selectionStartPoint", "selectionPath",
            "selectionAffineTransform", "selectionFlippedHorizontally" }));

    Ref<Cursor> cursor = Cursor::pointingHandCursor();
    Value value(static_cast<const Object*>(cursor.get()));
    // Set through the outer tool by key and read from the subtool directly, which shows where the
    // value is kept. The shape cursor below travels one level deeper, through the create subtool
    // to its shape tool.
    tool->setValueForInputKey(value, "doMoveSelectionCursor");
    EXPECT_EQ(tool->modifySelectionTool()->cursorForKey("doMoveSelectionCursor"), cursor.get());
    tool->setValueForInputKey(value, "willCreateShapeSelectionCursor");
    EXPECT_EQ(tool->createSelectionTool()->createShapeSelectionTool()->willCreateSelectionCursor(), cursor.get());
    EXPECT_EQ(tool->valueForInputKey("willCreateShapeSelectionCursor").asObject<Cursor>(), cursor.get());
    EXPECT_EQ(tool->defaultValueForInputKey("willMoveSelectionCursor")->asObject<Cursor>(), Cursor::openHandCursor());

    tool->setValueForInputKey(Value(true), "proportionalModePrimaryForCreation");
    EXPECT_TRUE(tool->createSelectionTool()->isProportionalModePrimary());
    tool->setValueForInputKey(Value(true), "proportionalModePrimaryForSides");
    EXPECT_TRUE(tool->modifySelectionTool()->isProportionalModePrimaryForSides());

    // A tolerance that is no number is refused.
    tool->setTolerance(0.5);
    // NaN compares false with everything, so a plain range clamp would let it through. Setting 0.5
    // first makes a refused value distinguishable from a reset to 0.
    tool->setTolerance(std::nan(""));
    EXPECT_EQ(tool->tolerance(), 0.5);
}

TEST_F(SelectionFixture, EveryCreateModeEndsInTheHandlesAndUndoesToCreating)
{
    struct Row {
        const char* mode;
        std::function<void()> create;
        Rect bounds;
    };
    // The line encloses the red block and its strip, x from 2 to 26 and y from 10 to 30, and stops
    // short of the blue block at x = 34.
    const std::vector<Point> aroundRed { Point(0.5, 8.5), Point(30.5, 8.5), Point(30.5, 31.5), Point(0.5, 31.5) };
    const Row rows[] = {
        { BTShapeCreateSelectionMode, [&] { drag(Point(5, 5), Point(15, 15)); }, Rect(5, 5, 11, 11) },
        { BTFreeHandCreateSelectionMode, [&] { draw(aroundRed); }, Rect(0.5, 8.5, 30, 23) },
        // Started on white: the content inside the line that is not white, the strip included.
        { BTMagicLassoCreateSelectionMode, [&] { draw(aroundRed); }, Rect(2, 10, 24, 20) },
        { BTMagicWandCreateSelectionMode, [&] { click(kOnRed); }, Rect(2, 10, 20, 20) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        activate(row.mode);
        row.create();
        EXPECT_EQ(tool->currentStage(), BTWaitingToModifySelectionToolStage);
        ASSERT_TRUE(tool->selectionPath());
        EXPECT_EQ(tool->selectionPath()->boundingBox(), row.bounds);
        EXPECT_FALSE(tool->selectionStartPoint().isNull());

        // The handles work on it: the left-centre handle pulled out by the width doubles it.
        double left = row.bounds.origin.x, mid = row.bounds.origin.y + row.bounds.size.height / 2;
        // For the shape row this drags from (5, 10) to (-6, 10), so the width grows from 11 to 22.
        // The end point may lie outside both image and view. Rounding down can put the press
        // slightly off the handle, hence the looser 0.1 below.
        drag(
            Point(std::floor(left), std::floor(mid)), Point(std::floor(left) - row.bounds.size.width, std::floor(mid)));
        EXPECT_NEAR(tool->selectionAffineTransform().asTransform().a, 2, 0.1);

        // The first undo takes back the scaling and the second the creation, whichever mode made
        // it.
        host.undo->undo();
        host.undo->undo();
        EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
        EXPECT_FALSE(tool->selectionPath());
        EXPECT_TRUE(tool->selectionStartPoint().isNull());
        tool->deactivate();
        host.undo->removeAllActions();
    }
}
