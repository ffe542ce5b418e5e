// The modify-selection tool: which part a point hits, the transform each drag makes, the commands,
// undo, the ants' timer and the cursors that turn with the selection.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/core/BTLayoutGuidingContext.h"
#include "paintkit/selection/BTModifySelectionTool.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

namespace Mod = EventModifier;

// Reads the angle of the transformed x axis, from -180 to 180. A mirrored x axis points the other
// way, so a horizontal flip shows up here as a half turn.
double degrees(const AffineTransform& t) { return std::atan2(t.b, t.a) * 180 / M_PI; }

// Each test starts with a 20 by 20 selection whose corner is (10, 10) and centre (20, 20), an
// identity transform and zoom 1, so image and view units agree until a test changes `zoom`.
struct ModifyFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTModifySelectionTool> tool = make<BTModifySelectionTool>();
    seltest::RecordingHost host;
    seltest::AffineTransformer zoom;

    void SetUp() override
    {
        // The queue is shared by the whole process, so a drag or mouse-up left by another test
        // would otherwise be taken for part of the first drag here.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        host.transformer = &zoom;
        // Groups are opened by hand in drag() and step(), so that one undo() takes back exactly
        // one of them.
        host.undo->setGroupsByEvent(false);
        tool->setSelectionPath(Path::createWithRect(Rect(10, 10, 20, 20)).get());
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        // Setting the path and activating also reach the host; clearing here leaves the tests only
        // the calls they cause themselves.
        host.clear();
    }
    void TearDown() override
    {
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    // A press at `from` and a drag to `to` (view points; the tool sees their pixel centres), as
    // one undo group.
    void drag(Point from, Point to, uint64_t flags = 0)
    {
        // Both events must be queued before the press, because mouseDown follows the drag to its
        // end before it returns. They are appended, not put in front, so the drag is taken before
        // the mouse-up.
        EventQueue::postEvent(subtooltest::event(EventType::LeftMouseDragged, to, flags).get(), false);
        EventQueue::postEvent(subtooltest::event(EventType::LeftMouseUp, to, flags).get(), false);
        host.undo->beginUndoGrouping();
        tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, from, flags).get());
        host.undo->endUndoGrouping();
    }
    // Takes a point of the untransformed path to where the current transform puts it; (30, 30) is
    // always the path's top-right corner, however the selection was resized.
    Point mapped(Point p) const { return pointApplyTransform(p, tool->selectionAffineTransform()); }
    // One undo group around `change`.
    void step(const std::function<void()>& change)
    {
        host.undo->beginUndoGrouping();
        change();
        host.undo->endUndoGrouping();
    }
};

} // namespace

TEST_F(ModifyFixture, HandlesWinOverTheInsideAndTheKnobSitsBesideTheSideShownRight)
{
    struct Row {
        Point at;
        int part;
    };
    // Parts run clockwise from the bottom-left corner, 2 to 9, with y upwards; 1 is the inside, 10
    // the rotation knob and 0 a miss. At zoom 1 the point (13, 13) is 3 units from the corner on
    // each axis and still hits it, while (20, 36), 6 above the top side, hits nothing.
    const Row rows[] = {
        { { 20, 20 }, 1 },
        { { 10, 10 }, 2 },
        { { 10, 20 }, 3 },
        { { 10, 30 }, 4 },
        { { 20, 30 }, 5 },
        { { 30, 30 }, 6 },
        { { 30, 20 }, 7 },
        { { 30, 10 }, 8 },
        { { 20, 10 }, 9 },
        { { 13, 13 }, 2 }, // inside the path, within the corner's reach
        { { 57.5, 20 }, 10 }, // 27.5 view units right of the right side, middle row
        { { 57.5, 30 }, 0 }, // the knob's column, top row
        { { -17.5, 20 }, 0 }, // the left side holds the knob only when flipped
        { { 40, 20 }, 0 },
        { { 20, 36 }, 0 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(tool->selectionPartAtImagePoint(row.at), row.part) << row.at.x << ", " << row.at.y;

    // Setting the flag is enough to move the knob to the path's left side: 10 - 27.5 = -17.5. The
    // old place on the right must then miss.
    step([&] { tool->setSelectionFlippedHorizontally(true); });
    EXPECT_EQ(tool->selectionPartAtImagePoint(Point(-17.5, 20)), 10);
    EXPECT_EQ(tool->selectionPartAtImagePoint(Point(57.5, 20)), 0);
    // The knob has to be back on the right for the zoom checks below.
    step([&] { tool->setSelectionFlippedHorizontally(false); });

    // At zoom 2 the knob is 13.75 image units away and the reach 2.5.
    zoom.toView = transformMakeScale(2, 2);
    // Distances are fixed in view units, so they halve in image units: 30 + 27.5 / 2 = 43.75.
    EXPECT_EQ(tool->selectionPartAtImagePoint(Point(43.75, 20)), 10);
    // The same point hit the corner at zoom 1; now its 3 units exceed the reach of 2.5 and it
    // counts as inside.
    EXPECT_EQ(tool->selectionPartAtImagePoint(Point(13, 13)), 1);
}

TEST_F(ModifyFixture, DragsMoveResizeAndRotate)
{
    struct Row {
        const char* what;
        Point from, to;
        uint64_t flags;
        std::function<void(const AffineTransform&, bool flipped)> check;
        const char* undoName;
    };
    // Each row is one drag from the untouched selection. For the minimum size, the right side is
    // dropped on the left one, so a width of 0 is held at 1 and the factor is 0.05. The rotation
    // drag turns by about 35 degrees around (20, 20), which rounds to 30 in steps of 15 and to 45
    // in steps of 45.
    const Row rows[] = {
        { "move", { 20, 20 }, { 25, 23 }, 0,
            [](const AffineTransform& t, bool) {
                // Press and drag are both moved to their pixel centres, so the half pixels cancel
                // and the offset stays (5, 3).
                EXPECT_EQ(t, (AffineTransform { 1, 0, 0, 1, 5, 3 }));
            },
            "Move Selection" },
        { "left handle past the right side mirrors and flips", { 10, 20 }, { 40, 20 }, 0,
            [](const AffineTransform& t, bool flipped) {
                // The right side stays at 30 while the left goes from 10 to 40, so the width
                // changes from 20 to -10, a factor of -0.5.
                EXPECT_DOUBLE_EQ(t.a, -0.5);
                EXPECT_DOUBLE_EQ(t.d, 1);
                EXPECT_TRUE(flipped);
            },
            "Scale Selection" },
        { "top handle past the bottom mirrors without the flag", { 20, 30 }, { 20, 0 }, 0,
            [](const AffineTransform& t, bool flipped) {
                // The bottom stays at 10 and the top goes from 30 to 0, again -10 / 20. The flag
                // records horizontal mirroring only, so here the sign of d alone shows the flip.
                EXPECT_DOUBLE_EQ(t.d, -0.5);
                EXPECT_FALSE(flipped);
            },
            "Scale Selection" },
        { "never under one image unit", { 30, 20 }, { 10, 20 }, 0,
            [](const AffineTransform& t, bool) { EXPECT_DOUBLE_EQ(t.a * 20, 1); }, "Scale Selection" },
        { "Shift on a corner keeps the smaller factor", { 30, 30 }, { 40, 35 }, Mod::Shift,
            [](const AffineTransform& t, bool) {
                // The drag asks for 30 / 20 = 1.5 across and 25 / 20 = 1.25 up; both axes take
                // 1.25.
                EXPECT_DOUBLE_EQ(t.a, 1.25);
                EXPECT_DOUBLE_EQ(t.d, 1.25);
            },
            "Scale Selection" },
        { "Command resizes about the centre", { 30, 20 }, { 35, 20 }, Mod::Command,
            [](const AffineTransform& t, bool) {
                // Half the width grows from 10 to 15 around the centre at 20, so the left side
                // moves out to 5 as the right one reaches 35.
                EXPECT_DOUBLE_EQ(t.a, 1.5);
                EXPECT_DOUBLE_EQ(pointApplyTransform(Point(10, 20), t).x, 5);
            },
            "Scale Selection" },
        { "Option rotates in steps of 15 degrees", { 57, 20 }, { 44, 37 }, Mod::Option,
            [](const AffineTransform& t, bool) { EXPECT_NEAR(degrees(t), 30, 1e-9); }, "Rotate Selection" },
        { "Shift and Option in steps of 45", { 57, 20 }, { 44, 37 }, Mod::Option | Mod::Shift,
            [](const AffineTransform& t, bool) { EXPECT_NEAR(degrees(t), 45, 1e-9); }, "Rotate Selection" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The stage counts below are per drag, so calls from earlier rows must go.
        host.clear();
        drag(row.from, row.to, row.flags);
        row.check(tool->selectionAffineTransform(), tool->isSelectionFlippedHorizontally());
        EXPECT_EQ(host.undo->undoActionName(), row.undoName);
        EXPECT_EQ(host.count("stage BTWaitingToolStage -> BTModifyingSelectionToolStage"), 1u);
        EXPECT_EQ(host.count("stage BTModifyingSelectionToolStage -> BTWaitingToolStage"), 1u);
        EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
        // Undo puts back the transform and flag from before the drag.
        host.undo->undo();
        // Besides testing undo, this is what the next row relies on: its expected factors hold
        // only from an identity transform.
        EXPECT_EQ(tool->selectionAffineTransform(), AffineTransform {});
        EXPECT_FALSE(tool->isSelectionFlippedHorizontally());
    }
}

TEST_F(ModifyFixture, APressBesideTheSelectionEndsItsModification)
{
    bool handled = true;
    // The lambda holds `handled` by reference, so changing the variable changes the host's next
    // answer; mouseDown passes that answer on as its result.
    host.stageAnswer = [&](const std::string&, const std::string&) { return handled; };
    EXPECT_TRUE(tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, Point(100, 100)).get()));
    handled = false;
    EXPECT_FALSE(tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, Point(100, 100)).get()));
    const std::vector<std::string> expected = { "final selectionAffineTransform", "final selectionFlippedHorizontally",
        "stage BTWaitingToolStage -> none" };
    // These last three calls come from the refused press. The final values are reported before the
    // stage change is put to the host, so its refusal does not hold them back.
    EXPECT_EQ(std::vector<std::string>(host.calls.end() - 3, host.calls.end()), expected);
}

TEST_F(ModifyFixture, ResetAndUnflipAreSingleStepsBackToAnUnmirroredSelection)
{
    step([&] {
        tool->rotateSelectionAboutCenterBy(0.5);
        tool->flipSelectionHorizontally();
    });
    ASSERT_TRUE(tool->isSelectionFlippedHorizontally());
    step([&] { tool->reset(nullptr); });
    EXPECT_EQ(host.undo->undoActionName(), "Reset Selection");
    EXPECT_EQ(tool->selectionAffineTransform(), AffineTransform {});
    EXPECT_FALSE(tool->isSelectionFlippedHorizontally());
    host.undo->undo();
    EXPECT_TRUE(tool->isSelectionFlippedHorizontally());
    // Half a radian is 28.65 degrees. The flip runs along the selection's own x axis, which
    // reverses that axis and gives 28.65 - 180; a flip across the view's axis would give 180 -
    // 28.65 instead.
    EXPECT_NEAR(degrees(tool->selectionAffineTransform()), 28.6478897565 - 180, 1e-6);

    // Flipped vertically only: unflip gives back the transform before the flip.
    AffineTransform before;
    // The flag stays false after a vertical flip, so unflip cannot go by the flag alone. Mirroring
    // horizontally instead would leave a half turn, which the comparison with `before` would
    // catch.
    step([&] {
        tool->reset(nullptr);
        tool->moveSelectionBy(Size(3, 4));
        before = tool->selectionAffineTransform();
        tool->flipSelectionVertically();
        tool->unflip(nullptr);
    });
    AffineTransform after = tool->selectionAffineTransform();
    // Flipping there and back can leave rounding errors, so the entries are compared one by one
    // within a tolerance.
    for (double v : { after.a - before.a, after.b - before.b, after.c - before.c, after.d - before.d,
             after.tx - before.tx, after.ty - before.ty })
        EXPECT_NEAR(v, 0, 1e-12);
    EXPECT_FALSE(tool->isSelectionFlippedHorizontally());
}

TEST_F(ModifyFixture, TransformsThatCannotPlaceTheOutlineChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Starting from a moved selection tells a refused change apart from one that falls back to the
    // identity.
    step([&] { tool->moveSelectionBy(Size(2, 0)); });
    AffineTransform kept = tool->selectionAffineTransform();
    host.clear();
    step([&] {
        tool->scaleSelectionAboutCenterBy(Size(0, 0));
        tool->scaleSelectionAboutCenterBy(Size(nan, 1));
        tool->moveSelectionBy(Size(nan, 0));
        tool->rotateSelectionAboutCenterBy(std::numeric_limits<double>::infinity());
        // All entries are finite, but 1 * 4 - 2 * 2 = 0: the matrix flattens the outline onto a
        // line and has no inverse, so checking for finite numbers would not be enough.
        tool->setSelectionAffineTransformFlippedHorizontally(AffineTransform { 1, 2, 2, 4, 0, 0 }, false);
        tool->setSelectionAffineTransform(Value(AffineTransform { 0, 0, 0, 0, 1, 1 }));
    });
    EXPECT_EQ(tool->selectionAffineTransform(), kept);
    // A refused transform must not be announced as a change either; only "did" calls are ruled out
    // here.
    EXPECT_TRUE(host.callsStartingWith("did ").empty());
}

TEST_F(ModifyFixture, CommandsNeedAPathAndCursorsTurnWithTheSelection)
{
    host.undo = nullptr; // no undo at all: everything happens all the same
    EXPECT_TRUE(tool->validateAction(Sel("reset:")));
    EXPECT_TRUE(tool->validateAction(Sel("nudgeLeft:")));
    tool->nudgeLeft(nullptr);
    EXPECT_EQ(tool->selectionAffineTransform().tx, -10);
    tool->moveUp(nullptr);
    EXPECT_EQ(tool->selectionAffineTransform().ty, 1);
    tool->reset(nullptr);

    EXPECT_EQ(tool->BTModifySelectionTool_cursorSubnameForSelectionPart(5), "ResizeTopCenter");
    EXPECT_EQ(tool->BTModifySelectionTool_cursorSubnameForSelectionPart(7), "ResizeCenterRight");
    EXPECT_EQ(tool->BTModifySelectionTool_cursorSubnameForSelectionPart(10), "RotateCenterRight");
    // With y upwards a positive angle turns counterclockwise, so an eighth of a turn carries the
    // top handle to the top left and its cursor has to follow.
    tool->rotateSelectionAboutCenterBy(M_PI / 4);
    EXPECT_EQ(tool->BTModifySelectionTool_cursorSubnameForSelectionPart(5), "ResizeTopLeft");
    tool->reset(nullptr);
    tool->flipSelectionHorizontally();
    // The handle drawn at the path's left edge shows on the right.
    EXPECT_EQ(tool->BTModifySelectionTool_cursorSubnameForSelectionPart(3), "ResizeCenterRight");
    EXPECT_EQ(tool->cursorForPointModifierFlags(Point(20, 20), 0).get(), tool->cursorForKey("willMoveSelectionCursor"));

    // The 34 cursor keys read and write through the tool's keys, their defaults by kind.
    EXPECT_EQ(tool->cursorKeys().size(), 34u);
    EXPECT_EQ(tool->valueForInputKey("willRotateTopLeftSelectionCursor").asObject(), Cursor::pointingHandCursor());
    // Written through the input key and read through cursorForKey, which shows that both reach the
    // same stored cursor.
    tool->setValueForInputKey(Value(Cursor::IBeamCursor()), "doResizeBottomCenterSelectionCursor");
    EXPECT_EQ(tool->cursorForKey("doResizeBottomCenterSelectionCursor"), Cursor::IBeamCursor());

    tool->setSelectionPath(nullptr);
    EXPECT_FALSE(tool->validateAction(Sel("reset:")));
    // Finalizing stays available without a path, unlike reset, which has nothing to act on.
    EXPECT_TRUE(tool->validateAction(Sel("finalize:")));
    EXPECT_FALSE(tool->cursorForPointModifierFlags(Point(20, 20), 0));
}

TEST(ModifySelectionAnts, ThePhaseGainsOnePerTenthOfASecondWhileThereIsAPath)
{
    // The virtual clock has to be in place before activation so that the ants' timer is measured
    // by it and the run loop needs no real waiting.
    ScopedClock clock { std::make_shared<VirtualClock>(Date { 1000 }) };
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    auto tool = make<BTModifySelectionTool>();
    seltest::RecordingHost host;
    host.tool = tool.get();
    tool->setSelectionPath(Path::createWithRect(Rect(10, 10, 20, 20)).get());
    ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    // Ticks fall at 0.1, 0.2 and 0.3 seconds, giving 3. Stopping halfway to the next tick keeps
    // rounding from deciding the count.
    RunLoop::current()->runUntilDate(Date { 1000.35 });
    EXPECT_EQ(tool->selectionFeedbackLineDashPhase(), 3);
    tool->setSelectionPath(nullptr);
    // Three more ticks would fit in this time and bring the phase to 6 if it still advanced
    // without a path.
    RunLoop::current()->runUntilDate(Date { 1000.65 });
    EXPECT_EQ(tool->selectionFeedbackLineDashPhase(), 3);
    tool->deactivate();
}

namespace {

// Guides at x = 40 (view units): a source within 3 units snaps onto it; the answer is the pointer
// position its reflecting transform gives.
struct VerticalGuide : Object, BTLayoutGuidingContext {
    // Holds the number of sources in the latest query only, so after a drag it tells what the last
    // tracking step offered.
    size_t offered = 0;
    bool snapPoints(const std::vector<Ref<BTPointSnapSource>>& points, const std::vector<Ref<BTSizeSnapSource>>*,
        Event*, const Value&, Point* reflected, double*, Ref<Object>*) override
    {
        offered = points.size();
        for (const auto& source : points) {
            Point p = source->point();
            // Sources are tried in order and the first one near enough decides; a distance of
            // exactly 3 still snaps.
            if (std::fabs(p.x - 40) > 3) continue;
            // The tool needs a pointer position, not a corner position, so the source converts the
            // corner's place on the guide into the pointer that would put it there.
            auto* toPoint = dynamic_cast<BTPointToPointSnapSource*>(source.get());
            *reflected = toPoint->reflectedPointForPoint(Point(40, p.y));
            return true;
        }
        return false;
    }
    void showAppliedRules(Object*) override { }
};

} // namespace

TEST_F(ModifyFixture, ResizesSnapTheMovingCornersToTheHostsGuides)
{
    auto guide = make<VerticalGuide>();
    host.guidingContext = guide.get();
    // The top-right corner dragged to 38: three corners move with it and the guide takes it to 40.
    drag(Point(30, 30), Point(38, 30));
    // The corner opposite the dragged one is the fixed point of the resize, so only the other
    // three are offered.
    EXPECT_EQ(guide->offered, 3u);
    EXPECT_DOUBLE_EQ(mapped(Point(30, 30)).x, 40);
    EXPECT_DOUBLE_EQ(mapped(Point(10, 10)).x, 10);
    host.undo->undo();

    // The right side: its two corners, each along its own edge.
    drag(Point(30, 20), Point(38, 20));
    EXPECT_EQ(guide->offered, 2u);
    EXPECT_DOUBLE_EQ(mapped(Point(30, 20)).x, 40);
    host.undo->undo();

    // About the centre (Command) both sides move: four sources.
    drag(Point(30, 20), Point(37, 20), Mod::Command);
    // Snapping the right side to 40 doubles the half width from 10 to 20, and the left side
    // mirrors that to 20 - 20 = 0.
    EXPECT_EQ(guide->offered, 4u);
    EXPECT_DOUBLE_EQ(mapped(Point(30, 20)).x, 40);
    EXPECT_DOUBLE_EQ(mapped(Point(10, 20)).x, 0);
}

TEST_F(ModifyFixture, RemovingThePathDuringADragEndsTheDragAndTheAnts)
{
    // The path is removed from inside the tool's own change notification, in the middle of
    // tracking. The isTracking test limits this to changes made during the drag.
    host.onDidUpdate = [&](const std::string& key) {
        if (key == "selectionAffineTransform" && tool->isTracking()) tool->setSelectionPath(nullptr);
    };
    drag(Point(20, 20), Point(25, 23));
    EXPECT_FALSE(tool->isTracking());
    EXPECT_EQ(tool->currentStage(), BTWaitingToolStage);
    EXPECT_FALSE(tool->selectionPath());
}

TEST_F(ModifyFixture, ALineSelectionResizesAlongItsLengthOnly)
{
    auto line = MutablePath::create();
    line->moveToPoint(Point(10, 10));
    line->addLineToPoint(Point(10, 30));
    tool->setSelectionPath(line.get());
    // The line has no width, so left, middle and right handles coincide at these points. The
    // sideways 7 units and Shift both tempt a division by that zero width. Nothing is undone
    // between the drags, so each starts from the transform the previous one left.
    for (Point from : { Point(10, 20), Point(10, 30), Point(10, 10) }) {
        drag(from, Point(from.x + 7, from.y + 9), Mod::Shift);
        AffineTransform t = tool->selectionAffineTransform();
        EXPECT_TRUE(transformIsFinite(t));
        EXPECT_DOUBLE_EQ(t.a, 1); // the axis without extent keeps its factor
        // A zero determinant would mean the line had collapsed and no later drag could bring it
        // back.
        EXPECT_NE(t.a * t.d - t.b * t.c, 0);
    }
}
