#include "paintkit/selection/BTRegionEditingTool.h"

#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool, "BTRegionEditingTool")

BTRegionEditingTool::BTRegionEditingTool()
    : selectionTool_(plat::make<BTSelectionTool>())
    , backgroundMode_(BTClearBackgroundMode)
{
}

plat::Ref<BTCGBitmapLayer> BTRegionEditingTool::BTRegionEditingTool_mutableImageOfSize(plat::Size size)
{
    return BTSelectionBlankImageOfSize(size);
}

plat::Value BTRegionEditingTool::modifySelectionKeyBindings() { return modifySelectionKeyBindings_; }
void BTRegionEditingTool::setModifySelectionKeyBindings(const plat::Value& bindings)
{
    modifySelectionKeyBindings_ = bindings;
    areModifySelectionKeyBindingsInitialized_ = true;
}
plat::Value BTRegionEditingTool::defaultModifySelectionKeyBindings() const { return {}; }
void BTRegionEditingTool::setBackgroundMode(const std::string& mode) { backgroundMode_ = mode; }
void BTRegionEditingTool::setBackgroundColor(plat::Object* color) { backgroundColor_ = color; }
double BTRegionEditingTool::selectionTolerance() const { return selectionTool_->tolerance(); }
void BTRegionEditingTool::setSelectionTolerance(double tolerance) { selectionTool_->setTolerance(tolerance); }
void BTRegionEditingTool::setImageSelection(plat::Object* image) { imageSelection_ = image; }
void BTRegionEditingTool::setImageSelectionBounds(const plat::Value& bounds)
{
    imageSelectionBounds_ = bounds.isNull() ? plat::Rect() : bounds.asRect();
}
plat::AffineTransform BTRegionEditingTool::imageSelectionTransform() { return imageSelectionTransform_; }
void BTRegionEditingTool::setImageSelectionTransform(const plat::Value&) { }
plat::Ref<plat::Path> BTRegionEditingTool::selectionPath() { return selectionTool_->selectionPath(); }
void BTRegionEditingTool::setSelectionPath(plat::Path* path) { selectionTool_->setSelectionPath(path); }
plat::Value BTRegionEditingTool::selectionPathTransform() const { return selectionTool_->selectionAffineTransform(); }
void BTRegionEditingTool::setSelectionPathTransform(const plat::Value&) { }
bool BTRegionEditingTool::isSelectionPathFlippedHorizontally() const
{
    return selectionTool_->isSelectionFlippedHorizontally();
}
void BTRegionEditingTool::setSelectionPathFlippedHorizontally(bool flag)
{
    selectionTool_->setSelectionFlippedHorizontally(flag);
}
std::string BTRegionEditingTool::currentCreateSelectionMode() const
{
    return selectionTool_->currentCreateSelectionMode();
}

std::vector<std::string> BTRegionEditingTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTRegionEditingTool::outputKeys() const { return BTTool::outputKeys(); }

void BTRegionEditingTool::finalizeSelection(plat::Object*) { }
void BTRegionEditingTool::copyIntoSelection(plat::Object*) { }
void BTRegionEditingTool::stamp(plat::Object*) { }
void BTRegionEditingTool::deleteSelection(plat::Object*) { }
void BTRegionEditingTool::cut(plat::Object*) { }
void BTRegionEditingTool::copy(plat::Object*) { }
void BTRegionEditingTool::paste(plat::Object*) { }
bool BTRegionEditingTool::validateAction_finalizeSelection() { return false; }
bool BTRegionEditingTool::validateAction_copyIntoSelection() { return false; }
bool BTRegionEditingTool::validateAction_stamp() { return false; }
bool BTRegionEditingTool::validateAction_delete() { return false; }
bool BTRegionEditingTool::validateAction_cut() { return false; }
bool BTRegionEditingTool::validateAction_copy() { return false; }
bool BTRegionEditingTool::validateAction_paste() { return false; }

bool BTRegionEditingTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
void BTRegionEditingTool::performDeactivate() { BTTool::performDeactivate(); }
std::string BTRegionEditingTool::currentStage() const { return BTWaitingToolStage; }
plat::Value BTRegionEditingTool::keyBindings() { return BTTool::keyBindings(); }
std::vector<std::string> BTRegionEditingTool::activeFeedbackLayersForDrawing() { return {}; }
std::set<std::string> BTRegionEditingTool::activeFeedbackLayers() { return {}; }
bool BTRegionEditingTool::isFeedbackLayerActive(const std::string&) { return false; }
void BTRegionEditingTool::draw_BTImageRegionFeedbackLayer_Rect(const plat::Rect&) { }
std::set<std::string> BTRegionEditingTool::allUndoCategories() const
{
    return { BTToolWorkImageUndoCategory, BTSelectionUndoCategory };
}
void BTRegionEditingTool::removeAllUndoActionsFromManager(plat::UndoManager* undoManager)
{
    BTTool::removeAllUndoActionsFromManager(undoManager);
}
void BTRegionEditingTool::removeAllUndoActionsFromManagerCategory(
    plat::UndoManager* undoManager, const std::string& category)
{
    BTTool::removeAllUndoActionsFromManagerCategory(undoManager, category);
}
std::vector<const plat::Protocol*> BTRegionEditingTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTRegionEditingTool::BTRegionEditingTool_setImageSelection(plat::Object*) { }
void BTRegionEditingTool::BTRegionEditingTool_setImageSelectionBounds(const plat::Rect&) { }
void BTRegionEditingTool::BTRegionEditingTool_setImageToPathTransform(const plat::AffineTransform&) { }
void BTRegionEditingTool::BTRegionEditingTool_changeImageSelectionBoundsImageToPathTransform(
    plat::Object*, const plat::Rect&, const plat::AffineTransform&)
{
}
void BTRegionEditingTool::BTRegionEditingTool_setImageSelectionBoundsImageToPathTransform(
    plat::Object*, const plat::Rect&, const plat::AffineTransform&)
{
}
void BTRegionEditingTool::BTRegionEditingTool_clearImageSelection() { }
void BTRegionEditingTool::BTRegionEditingTool_restoreImageWithRestorator(
    BTRegionEditingTool_BTImageRestorator* restorator)
{
    if (restorator) restorator->restoreWorkImageForTool(this);
}
void BTRegionEditingTool::BTRegionEditingTool_unrestoreImageWithRestorator(
    BTRegionEditingTool_BTImageRestorator* restorator)
{
    if (restorator) restorator->unrestoreWorkImageForTool(this);
}

bool BTRegionEditingTool::
    BTRegionEditingTool_pasteboardImageImageBoundsImageTransformPathPathTransformFlippedHorizontally(
        plat::Ref<plat::Object>*, plat::Rect*, plat::AffineTransform*, plat::Ref<plat::Path>*, plat::AffineTransform*,
        bool*)
{
    return false;
}

void BTRegionEditingTool::changeWorkImageTo(plat::Object* image) { BTTool::changeWorkImageTo(image); }
void BTRegionEditingTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTRegionEditingTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}
void BTRegionEditingTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }
