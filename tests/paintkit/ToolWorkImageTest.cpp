/*
 * Checks how a tool installs, edits and replaces its work image, and what each step leaves in the
 * undo manager. The fixture connects one tool to a recording host, and edits go through a
 * pre-edit, the drawing and a post-edit, in that order. Undo groups stand for events, so a test
 * closes the group after each step that should be undone on its own. Host notifications and the
 * red component of single pixels serve as evidence.
 */
#include "ToolTestSupport.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTCGLayer.h"
#include "paintkit/core/BTTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsLayer.h"

#include <gtest/gtest.h>

using plat::Rect;
using plat::Ref;

namespace {

// A tool whose work image must take raw edits (a layer over a graphics layer cannot).
class RawEditingTool : public BTTool {
    QUOR_OBJECT(RawEditingTool, BTTool)
public:
    // One missing protocol is enough to make an image unfit, which gives the tests an image that
    // setWorkImage and preEditWorkImage must refuse.
    std::vector<const plat::Protocol*> requiredImageProtocols() const override
    {
        return { &BTRawMutableImage::protocol() };
    }
};
QUOR_DEFINE_CLASS(RawEditingTool, "ToolWorkImageTestRawEditingTool")

// Something to be undone in another category.
class Selection : public plat::Object {
    QUOR_OBJECT(Selection, plat::Object)
public:
    int restored = 0;
    // Counts its calls, so a test can prove that an undo action did not run.
    void restore(plat::Object*) { ++restored; }
};
QUOR_DEFINE_CLASS(
    Selection, "ToolWorkImageTestSelection", [](plat::Class& c) { c.method("restore:", &Selection::restore); })

struct WorkImage : testing::Test {
    WorkImage()
    {
        // Set before activation, because the host answers just the tool it knows. The failure
        // check is an EXPECT because gtest's ASSERT macros return from the function, which a
        // constructor doesn't allow.
        host.tool = tool.get();
        EXPECT_TRUE(tool->activateWithDelegateInView(&host, nullptr));
        // Gives the pixels a known start, red 0, to which undoing a painted edit must return.
        fill(small.get(), Rect(0, 0, 10, 10), 0);
    }
    // Draws straight into the layer, past the tool, so it registers no undo by itself. The drawing
    // has to lie between beginCGEditing and endCGEditing.
    static void fill(BTCGBitmapLayer* layer, const Rect& r, double red)
    {
        layer->beginCGEditing();
        layer->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(red, 0, 1).get());
        layer->imageCGContext()->fillRect(r);
        layer->endCGEditing();
    }
    // An edit through the tool's protocol.
    void paint(const Rect& r, double red)
    {
        // The pre-edit must come before the pixels change, while the old content can still be kept
        // for undo, and its rectangle has to cover all that is drawn. This edits small, so small
        // must be the work image.
        tool->preEditWorkImageInRect(small.get(), r);
        fill(small.get(), r, red);
        tool->postEditWorkImageInRect(r);
    }
    double redAt(double x, double y) { return small->colorAtPoint(plat::Point(x, y))->components()[0]; }
    // Closes the event's undo group as the end of a run-loop pass would.
    void endEvent()
    {
        // The check covers events that registered nothing and so opened no group. Without this
        // call, successive edits would fall into one group and undo together.
        if (host.undo->groupingLevel() > 0) host.undo->endUndoGrouping();
    }

    Ref<RawEditingTool> tool = plat::make<RawEditingTool>();
    tooltest::RecordingHost host;
    Ref<BTCGBitmapLayer> small = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(10, 10));
    Ref<BTCGBitmapLayer> large = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(20, 30));
};

} // namespace

TEST_F(WorkImage, TheSameImageOrAnUnfitOneChangesNothing)
{
    ASSERT_TRUE(tool->setWorkImage(small.get()));
    endEvent();
    // Taken after the first installation's group is closed, so that any later growth comes from
    // the two calls that should change nothing.
    size_t groups = host.undo->undoGroupCount();
    EXPECT_TRUE(tool->setWorkImage(small.get()));
    // Needed just because a graphics layer is created to match a destination context.
    auto destination
        = plat::BitmapContext::create(nullptr, 4, 4, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    auto graphicsLayer = BTCGLayer::layerWithCGLayer(plat::GraphicsLayer::create(*destination, plat::Size(4, 4)).get());
    ASSERT_TRUE(graphicsLayer);
    EXPECT_FALSE(tool->setWorkImage(graphicsLayer.get()));
    // An empty rectangle is the refusal; an accepted image gives its whole bounds.
    EXPECT_EQ(tool->preEditWorkImage(graphicsLayer.get()), Rect());
    endEvent();
    EXPECT_EQ(tool->workImage(), small.get());
    EXPECT_EQ(host.undo->undoGroupCount(), groups);
    // A post-edit without a pre-edit tells nobody anything.
    host.calls.clear();
    tool->postEditWorkImageInRect(Rect(0, 0, 1, 1));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(WorkImage, UndoingAReplacementTellsTheNewAndThenTheOldWholeImage)
{
    ASSERT_TRUE(tool->setWorkImage(small.get()));
    endEvent();
    ASSERT_TRUE(tool->setWorkImage(large.get()));
    endEvent();
    host.calls.clear();
    host.undo->undo();
    EXPECT_EQ(tool->workImage(), small.get());
    std::vector<std::string> replaced;
    // Other notifications may be recorded during the undo; just the replacement pair and its order
    // matter here. The first names the image on its way out, 20 by 30, the second the restored
    // one, 10 by 10.
    for (const std::string& call : host.calls)
        if (call.find("replace") != std::string::npos) replaced.push_back(call);
    EXPECT_EQ(replaced, std::vector<std::string>({ "will-replace 0 0 20 30", "did-replace 0 0 10 10" }));
    host.undo->redo();
    EXPECT_EQ(tool->workImage(), large.get());
}

TEST_F(WorkImage, AReplacementByEditUndoesWithItsPixelHistory)
{
    ASSERT_TRUE(tool->setWorkImage(small.get()));
    endEvent();
    paint(Rect(0, 0, 5, 5), 1);
    endEvent();
    // Replace the image by editing: pre-edit with the new image, post-edit installs it.
    EXPECT_EQ(tool->preEditWorkImage(large.get()), Rect(0, 0, 20, 30));
    EXPECT_EQ(tool->workImage(), small.get());
    tool->postEditWorkImageInRect(Rect(0, 0, 20, 30));
    endEvent();
    EXPECT_EQ(tool->workImage(), large.get());
    host.undo->undo(); // back to the small image, with its undoer
    EXPECT_EQ(tool->workImage(), small.get());
    // The pixel edit was made before the replacement, so this step works only if the small image
    // came back with its own history. The point (1, 1) lies in the painted 5 by 5 square and goes
    // from red 1 to 0.
    host.undo->undo(); // its pixel edit
    EXPECT_DOUBLE_EQ(redAt(1, 1), 0);
}

TEST_F(WorkImage, EditsOfAGroupUndoInOneStep)
{
    ASSERT_TRUE(tool->setWorkImage(small.get()));
    endEvent();
    size_t before = host.undo->undoGroupCount();
    tool->beginWorkImageUndoGrouping();
    EXPECT_TRUE(tool->isGroupingWorkImageUndo());
    // Two separate squares, so a single undo has to restore both: (1, 1) lies in the first and (7,
    // 7) in the second.
    paint(Rect(0, 0, 2, 2), 1);
    paint(Rect(6, 6, 2, 2), 1);
    tool->endWorkImageUndoGrouping();
    endEvent();
    EXPECT_EQ(host.undo->undoGroupCount(), before + 1);
    EXPECT_DOUBLE_EQ(redAt(7, 7), 1);
    host.calls.clear();
    host.undo->undo();
    EXPECT_DOUBLE_EQ(redAt(1, 1), 0);
    EXPECT_DOUBLE_EQ(redAt(7, 7), 0);
    // The host heard the restoration, so it can redisplay it.
    EXPECT_FALSE(host.calls.empty());
    // A group without an edit registers nothing.
    tool->beginWorkImageUndoGrouping();
    tool->endWorkImageUndoGrouping();
    // Undo may still be possible because of the installed image, so canUndo alone says nothing. An
    // extra group is what would give away an empty registration.
    EXPECT_FALSE(host.undo->canUndo() && host.undo->undoGroupCount() > before);
    EXPECT_EQ(host.undo->groupingLevel(), 0);
}

TEST_F(WorkImage, RemovingOneCategoryKeepsTheOthers)
{
    ASSERT_TRUE(tool->setWorkImage(small.get()));
    endEvent();
    // Clears the installation of the image, so whatever can be undone later comes from the group
    // below.
    host.undo->removeAllActions();
    auto selection = plat::make<Selection>();
    // Puts the pixel edit and the selection action in one group. Removing a category then has to
    // take a single action out of the group and leave the other in place.
    host.undo->beginUndoGrouping();
    paint(Rect(0, 0, 3, 3), 1);
    tool->registerUndoInManagerCategoryWithTargetSelectorObject(
        host.undo.get(), BTSelectionUndoCategory, selection.get(), plat::Sel("restore:"), plat::Value());
    host.undo->endUndoGrouping();
    tool->removeAllUndoActionsFromManagerCategory(host.undo.get(), BTSelectionUndoCategory);
    ASSERT_TRUE(host.undo->canUndo());
    host.undo->undo();
    EXPECT_EQ(selection->restored, 0);
    EXPECT_DOUBLE_EQ(redAt(1, 1), 0);
    // A category never used removes nothing; removing every category empties the stacks.
    tool->removeAllUndoActionsFromManagerCategory(host.undo.get(), BTStrokeColorUndoCategory);
    // The undo above left the pixel edit on the redo stack, and removing an unused category must
    // not disturb it.
    EXPECT_TRUE(host.undo->canRedo());
    tool->removeAllUndoActionsFromManager(host.undo.get());
    EXPECT_FALSE(host.undo->canRedo());
}

TEST_F(WorkImage, ActionNamesComeFromTheUndoTableAndNoNameNamesNothing)
{
    ASSERT_TRUE(tool->setWorkImage(small.get()));
    paint(Rect(0, 0, 1, 1), 1);
    tool->endUndoActionWithName(std::nullopt);
    // Ending without a name leaves the manager's action name empty.
    EXPECT_EQ(host.undo->undoActionName(), "");
    tool->beginUndoAction();
    tool->endUndoActionWithName(std::string("Create Shape Selection"));
    host.undo->undo(); // closes the event's group, which carries the name
    // After the undo the group sits on the redo stack, so its name is read from there.
    EXPECT_EQ(host.undo->redoActionName(), "Create Shape Selection");
}
