// The create-selection tool: which subtool serves each create mode, one mode report per change,
// the subtools' reports passed on in its name, and no undo of its own.
#include "SelectionTestSupport.h"
#include "SubtoolTestSupport.h"
#include "paintkit/selection/BTCreateSelectionTool.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Each test gets a fresh view, tool, picture and recording host. The tool stays inactive until a
// test calls activate(), because the starting mode has to be chosen first.
struct CreateFixture : testing::Test {
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    Ref<BTCreateSelectionTool> tool = make<BTCreateSelectionTool>();
    // The picture is 10 by 4 pixels with a red block over columns 1 to 4 of rows 1 and 2, so a
    // press at (2.5, 2.5) lands on red.
    Ref<BTCGBitmapLayer> image = seltest::picture(
        {
            "..........",
            ".RRRR.....",
            ".RRRR.....",
            "..........",
        },
        { { 'R', { 255, 255, 0, 0 } } });
    seltest::RecordingHost host;

    void SetUp() override
    {
        // The event queue is reached through static calls and outlives a test, so events left over
        // from an earlier one could be taken up by this test's tracking. It is emptied here and
        // again in TearDown.
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        tool->setDefaults();
        host.tool = tool.get();
        host.undo->setGroupsByEvent(false);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so host goes before tool. Deactivating here ends
        // the session while the delegate still exists.
        tool->deactivate();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void activate(const std::string& mode)
    {
        // The mode is stored before activation so that the tool starts in it, rather than starting
        // in the default and switching.
        tool->setInitialCreateSelectionMode(mode);
        ASSERT_TRUE(tool->setWorkImage(image.get()));
        ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
        // Drops the reports made by activation itself, so the tests count only what they cause.
        host.clear();
    }
};

} // namespace

TEST_F(CreateFixture, EachModeChangeIsOneReportAndSwitchesSubtoolsOnlyToAndFromTheShape)
{
    // One switch made on an active tool: the mode before, the mode set, whether the shape subtool
    // is current afterwards, and how many will reports and how many did reports are due.
    struct Row {
        const char* from;
        const char* to;
        bool shapeCurrent;
        size_t reports;
    };
    // Lasso, free hand and wand share the lasso subtool; only the shape mode uses the other one.
    // The last two rows set the mode already in force, which must report nothing.
    const Row rows[] = {
        { BTMagicLassoCreateSelectionMode, BTFreeHandCreateSelectionMode, false, 1 },
        { BTFreeHandCreateSelectionMode, BTMagicWandCreateSelectionMode, false, 1 },
        { BTMagicWandCreateSelectionMode, BTShapeCreateSelectionMode, true, 1 },
        { BTShapeCreateSelectionMode, BTMagicLassoCreateSelectionMode, false, 1 },
        { BTMagicWandCreateSelectionMode, BTMagicWandCreateSelectionMode, false, 0 },
        { BTShapeCreateSelectionMode, BTShapeCreateSelectionMode, true, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        activate(row.from);
        tool->setInitialCreateSelectionMode(row.to);
        EXPECT_EQ(host.count("will currentCreateSelectionMode"), row.reports);
        EXPECT_EQ(host.count("did currentCreateSelectionMode"), row.reports);
        EXPECT_EQ(tool->currentCreateSelectionMode(), row.to);
        BTTool* current = tool->currentSubtool();
        // The two subtools have different classes, so one arm of each conditional is cast to
        // BTTool* to give the expression a common type.
        BTTool* other = row.shapeCurrent ? static_cast<BTTool*>(tool->createLassoSelectionTool())
                                         : tool->createShapeSelectionTool();
        EXPECT_EQ(current,
            row.shapeCurrent ? static_cast<BTTool*>(tool->createShapeSelectionTool())
                             : tool->createLassoSelectionTool());
        ASSERT_TRUE(current);
        // Both subtools are checked, because a switch that activated the new one without
        // deactivating the old would still answer the right current subtool.
        EXPECT_TRUE(current->isActive());
        EXPECT_FALSE(other->isActive());
        // The next row stores its starting mode on an inactive tool, so that setting is not itself
        // a live switch. This also means TearDown may deactivate a tool that is already inactive.
        tool->deactivate();
    }

    // While inactive a change is only stored, and the mode answered is the stored one.
    host.clear();
    tool->setInitialCreateSelectionMode(BTShapeCreateSelectionMode);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(tool->currentCreateSelectionMode(), BTShapeCreateSelectionMode);
    EXPECT_FALSE(tool->createShapeSelectionTool()->isActive());
}

TEST_F(CreateFixture, AShapeOutlineIsAlsoItsStartingOutline)
{
    activate(BTShapeCreateSelectionMode);
    // What the host can read when the creation ends.
    Ref<Path> outline, initial;
    // An empty next stage is the end of the creation, logged as "none" below. Both paths are read
    // inside the callback, at the moment a host would take them, not after mouseDown has returned.
    host.stageAnswer = [&](const std::string&, const std::string& next) {
        if (next.empty()) {
            outline = tool->selectionPath();
            initial = tool->initialSelectionPath();
        }
        return false;
    };
    // mouseDown follows the drag by taking the later events from the queue, so the drag and the
    // release must be waiting there before the press is sent.
    subtooltest::queue({ subtooltest::event(EventType::LeftMouseDragged, Point(8, 6)),
        subtooltest::event(EventType::LeftMouseUp, Point(8, 6)) });
    tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, Point(2, 2)).get());

    // Every outline report is followed by the same report of the starting outline.
    for (const char* kind : { "will ", "did ", "final " }) {
        auto reports = host.callsStartingWith(kind);
        // This list of report names hides the Path called outline inside the loop; the Path is
        // used again after it.
        std::vector<std::string> outline;
        for (const auto& r : reports)
            if (r.find("selectionPath") != std::string::npos || r.find("initialSelectionPath") != std::string::npos)
                outline.push_back(r);
        ASSERT_FALSE(outline.empty()) << kind;
        // Reports are read in pairs, with selectionPath at even positions and initialSelectionPath
        // at odd ones. The ASSERT_LT stops a list of odd length from being read past its end.
        for (size_t i = 0; i < outline.size(); i += 2) {
            EXPECT_EQ(outline[i], kind + std::string("selectionPath"));
            ASSERT_LT(i + 1, outline.size());
            EXPECT_EQ(outline[i + 1], kind + std::string("initialSelectionPath"));
        }
    }
    EXPECT_EQ(host.callsStartingWith("stage "),
        (std::vector<std::string> { "stage BTWaitingToolStage -> BTCreatingSelectionToolStage",
            "stage BTCreatingSelectionToolStage -> none" }));
    ASSERT_TRUE(outline);
    ASSERT_TRUE(initial);
    // The press at (2, 2) and the release at (8, 6) span columns 2 to 8 and rows 2 to 6, which is
    // 7 by 5 pixels when both ends count.
    EXPECT_EQ(outline->boundingBox(), Rect(2, 2, 7, 5)); // the end pixel included
    EXPECT_EQ(initial->boundingBox(), outline->boundingBox());
}

TEST_F(CreateFixture, TheSubtoolsRegisterNoUndoButNameTheHostsStep)
{
    activate(BTMagicWandCreateSelectionMode);
    // The wand needs no drag, so nothing is queued, and the single press goes from waiting
    // straight to the end.
    ASSERT_TRUE(
        tool->mouseDown(subtooltest::event(EventType::LeftMouseDown, Point(2.5, 2.5), EventModifier::Shift).get()));

    EXPECT_EQ(host.count("name Create Magic Wand Selection"), 1u);
    // The action name reaches the host while no undo is registered: the step belongs to whoever
    // uses the selection, and the subtool only names it.
    EXPECT_TRUE(host.callsStartingWith("register").empty());
    EXPECT_EQ(host.callsStartingWith("stage "), (std::vector<std::string> { "stage BTWaitingToolStage -> none" }));
    EXPECT_EQ(tool->selectionStartPoint().asPoint(), Point(2.5, 2.5));
    // A subtool that asks for an undo manager for selections is given null, so it has nothing to
    // register with.
    EXPECT_EQ(tool->undoManagerForToolCategory(tool->createLassoSelectionTool(), BTSelectionUndoCategory), nullptr);
    // Nothing from a tool that is not the current subtool is passed on.
    host.clear();
    // The wand made the lasso subtool current. These two calls pose as reports from the shape
    // subtool, and neither may reach the host.
    tool->toolWillUpdateOutputForKey(tool->createShapeSelectionTool(), "selectionPath");
    tool->toolDidFinalizeStageWithEventNextStage(tool->createShapeSelectionTool(), BTWaitingToolStage, nullptr, {});
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(CreateFixture, SettingsReachTheSubtoolThatKeepsThem)
{
    // Comparing whole vectors fixes the order of the keys as well as their names, so a key added
    // or moved must be changed here too.
    EXPECT_EQ(tool->inputKeys(),
        (std::vector<std::string> { "generalKeyBindings", "initialCreateSelectionMode", "tolerance",
            "selectionShapePrototypePath", "alternateProportion", "proportionalModePrimary",
            "willCreateFreeHandSelectionCursor", "doCreateFreeHandSelectionCursor",
            "willCreateMagicWandSelectionCursor", "willCreateMagicLassoSelectionCursor",
            "doCreateMagicLassoSelectionCursor", "willCreateShapeSelectionCursor", "doCreateShapeSelectionCursor",
            "finalizingCreateSelectionMode" }));
    EXPECT_EQ(tool->outputKeys(),
        (std::vector<std::string> {
            "selectionStartPoint", "selectionPath", "currentCreateSelectionMode", "initialSelectionPath" }));

    Ref<Cursor> cursor = Cursor::crosshairCursor();
    // The value is set by key on the tool and read from the subtool, which shows that the setting
    // is forwarded. The key's prefix picks the receiver: shape cursors go to one subtool, wand
    // cursors to the other.
    tool->setValueForInputKey(Value(static_cast<const Object*>(cursor.get())), "willCreateShapeSelectionCursor");
    EXPECT_EQ(tool->createShapeSelectionTool()->willCreateSelectionCursor(), cursor.get());
    tool->setValueForInputKey(Value(static_cast<const Object*>(cursor.get())), "willCreateMagicWandSelectionCursor");
    EXPECT_EQ(tool->createLassoSelectionTool()->willCreateMagicWandSelectionCursor(), cursor.get());
    EXPECT_EQ(tool->valueForInputKey("willCreateMagicWandSelectionCursor").asObject<Cursor>(), cursor.get());
    // The shape cursors' defaults are the shape subtool's.
    EXPECT_EQ(tool->defaultValueForInputKey("doCreateShapeSelectionCursor")->asObject<Cursor>(),
        tool->createShapeSelectionTool()->valueForKey("defaultDoCreateSelectionCursor").asObject<Cursor>());

    tool->setValueForInputKey(Value(0.25), "tolerance");
    EXPECT_EQ(tool->createLassoSelectionTool()->tolerance(), 0.25);
    tool->setValueForInputKey(Value(true), "proportionalModePrimary");
    EXPECT_TRUE(tool->createShapeSelectionTool()->proportionalModePrimary());
    // This option is not among the input keys listed above, so it is passed on through its own
    // setter.
    tool->setLassoSwitchingOption(BTShiftModifierFlag);
    EXPECT_EQ(tool->createLassoSelectionTool()->lassoSwitchingOption(), BTShiftModifierFlag);
}
