/*
 * Exercises the tool view as the host of one current tool at a time. The view hands its image to
 * the tool being activated, takes the edited result back when another tool replaces it, and serves
 * as the tool's delegate for undo and zoomed coordinates. Menu actions travel the other way, from
 * the view to the current tool.
 */
#include "SubtoolTestSupport.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/core/BTToolView.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

Ref<Object> picture(Size size)
{
    // The image is wrapped as a plain image object and not returned as the layer itself, since a
    // layer can be edited in place and would be handed to the tool without a copy.
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(size);
    return BTCGImageObject::imageWithCGImage(layer->coreGraphicsImage());
}

} // namespace

TEST(ToolView, SwitchingToolsKeepsTheEditedCopyAndDropsTheProperties)
{
    auto view = make<BTToolView>(Rect(0, 0, 10, 10));
    Ref<Object> original = picture(Size(100, 50));
    view->setImageImageProperties(original.get(), Value::dict({ { "name", "beach" } }));
    // Setting the image resizes the view from its initial 10 by 10 to the image's size.
    EXPECT_EQ(view->frame().size, Size(100, 50));

    auto first = make<BTCreateShapeSelectionTool>();
    ASSERT_TRUE(view->setCurrentToolForceSwitch(first.get(), false));
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->delegate(), view.get());
    // The tool edits a working copy; the view keeps its image until the next switch.
    ASSERT_TRUE(first->workImage());
    EXPECT_NE(first->workImage(), original.get());
    EXPECT_TRUE(query<BTCGMutableImage>(first->workImage()));
    // Holds its own reference, so the comparisons after the switch concern an object that is
    // surely still alive.
    Ref<Object> edited = first->workImage();
    EXPECT_EQ(view->image(), original.get());
    // Switching to the current tool changes nothing.
    EXPECT_TRUE(view->setCurrentToolForceSwitch(first.get(), true));
    EXPECT_TRUE(first->isActive());

    auto second = make<BTCreateShapeSelectionTool>();
    ASSERT_TRUE(view->setCurrentToolForceSwitch(second.get(), false));
    EXPECT_FALSE(first->isActive());
    // The switch makes the first tool's copy the view's image. The properties described the
    // original, so they go.
    EXPECT_EQ(view->image(), edited.get());
    EXPECT_TRUE(view->imageProperties().isNull());
    // An editable image is handed over as it is.
    EXPECT_EQ(second->workImage(), edited.get());
}

TEST(ToolView, TheViewAnswersOnlyItsCurrentToolAndZoomsCoordinates)
{
    auto view = make<BTToolView>(Rect(0, 0, 10, 10));
    // Different factors per axis expose a swapped width and height. Image to view multiplies, (3 *
    // 2, 5 * 4) = (6, 20); view to image divides, (2 / 2, 4 / 4, 8 / 2, 8 / 4) = (1, 1, 4, 2).
    view->setZoomFactor(Size(2, 4));
    auto tool = make<BTCreateShapeSelectionTool>();
    auto stranger = make<BTCreateShapeSelectionTool>();
    ASSERT_TRUE(view->setCurrentToolForceSwitch(tool.get(), false));
    EXPECT_EQ(view->imageViewTransformerForTool(tool.get()), view.get());
    EXPECT_EQ(view->imageViewTransformerForTool(stranger.get()), nullptr);
    EXPECT_EQ(view->undoManagerForToolCategory(stranger.get(), BTSelectionUndoCategory), nullptr);
    EXPECT_EQ(view->undoManagerForToolCategory(tool.get(), BTSelectionUndoCategory), view->undoManager());
    EXPECT_EQ(tool->convertImagePointToViewPoint(Point(3, 5)), Point(6, 20));
    EXPECT_EQ(tool->convertViewRectToImageRect(Rect(2, 4, 8, 8)), Rect(1, 1, 4, 2));

    // Menu actions reach the tool through the view; the tool's validator decides.
    EXPECT_TRUE(view->respondsToSelector(Sel("selectAllArea:")));
    // The view responds to the action but has no image yet, so there is no area to select. Setting
    // one below, with the tool already active, turns the answer to true.
    EXPECT_FALSE(view->validateUserInterfaceItem(Sel("selectAllArea:")));
    view->setImageImageProperties(BTCGBitmapLayer::workingBitmapLayerWithSize(Size(8, 4)).get(), Value());
    EXPECT_TRUE(view->validateUserInterfaceItem(Sel("selectAllArea:")));
    Invocation selectAll(view.get(), Sel("selectAllArea:"), { Value() });
    view->forwardInvocation(selectAll);
    // The name is read from the view's own manager, which shows that the forwarded action ran in
    // the tool and registered its undo there.
    EXPECT_EQ(view->undoManager()->undoActionName(), "Create All Area Shape Selection");
}
