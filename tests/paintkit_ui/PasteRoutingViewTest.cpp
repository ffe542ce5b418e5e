// The paste-routing stand-in: a region archive on the general pasteboard sends Paste to the
// hosted tool view's region-editing tool; anything else goes to the window controller.
#include "PasteRoutingView.h"

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(PasteRoutingView, RegionArchiveGoesToTheToolAndAnythingElseToTheWindowController)
{
    auto toolView = make<BTToolView>(Rect(0, 0, 40, 30));
    toolView->setImageImageProperties(BTCGBitmapLayer::workingBitmapLayerWithSize(Size(40, 30)).get(), Value());
    auto tool = make<BTRegionEditingTool>();
    tool->setDefaults();
    // Comes after setDefaults, which would overwrite the mode if the key has a default.
    tool->setValueForInputKey(Value(BTFreeHandCreateSelectionMode), "initialCreateSelectionMode");
    ASSERT_TRUE(toolView->setCurrentToolForceSwitch(tool.get(), false));
    auto routing = make<PasteRoutingView>(Rect(0, 0, 40, 30), toolView);

    // Shared by the whole process, so what this test puts there outlasts it unless cleared at the
    // end.
    Pasteboard* general = Pasteboard::generalPasteboard();
    Ref<BTCGBitmapLayer> picture = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(6, 4));
    // An image alone is not enough: PNG is offered but no region archive, so the controller's
    // count rises to 1 and the tool gets no selection.
    general->declareTypes({ PNGPasteboardType });
    general->setDataForType(picture->coreGraphicsImage()->encode(ImageFileType::PNG), PNGPasteboardType);
    routing->paste(nullptr);
    EXPECT_EQ(routing->windowControllerPastes, 1);
    EXPECT_FALSE(tool->imageSelection());

    Ref<BTRegionEditingTool_BTImageRegion> region = BTRegionEditingTool_BTImageRegion::create(
        picture.get(), Rect(2, 2, 6, 4), {}, Path::createWithRect(Rect(2, 2, 6, 4)).get(), {}, false);
    auto archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    region->encodeWithCoder(*archiver);
    // Declaring types anew replaces the earlier PNG offer, so the archive is now the one type
    // available.
    general->declareTypes({ BTArchivedImageRegionPboardType });
    general->setDataForType(archiver->data(), BTArchivedImageRegionPboardType);
    routing->paste(nullptr);
    // Still 1 from the first paste, so this one went to the tool. The selection takes the archived
    // region's own bounds, 6 by 4 at (2, 2).
    EXPECT_EQ(routing->windowControllerPastes, 1);
    EXPECT_TRUE(tool->imageSelection());
    EXPECT_EQ(tool->imageSelectionBounds(), Rect(2, 2, 6, 4));

    // Takes the tool out of the view while both still exist.
    toolView->setCurrentToolForceSwitch(nullptr, true);
    general->clearContents();
}
