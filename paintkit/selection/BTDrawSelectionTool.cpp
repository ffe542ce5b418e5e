#include "paintkit/selection/BTDrawSelectionTool.h"

#include "paintkit/core/BTDefines.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(
    BTDrawSelectionTool, "BTDrawSelectionTool", [](plat::Class& c) { c.adopt(BTMouseTracker::protocol()); })

BTDrawSelectionTool::BTDrawSelectionTool()
    : createSelectionTool_(plat::make<BTCreateSelectionTool>())
    , colorPickingOption_(BTCommandModifierFlag)
    , alternateFillColorOption_(BTOptionModifierFlag)
{
    createSelectionTool_->setInitialCreateSelectionMode(BTMagicWandCreateSelectionMode);
    createSelectionTool_->setMagicSwitchingOption(uint64_t(BTUndefinedValue));
    createSelectionTool_->setLassoSwitchingOption(uint64_t(BTUndefinedValue));
}

plat::Value BTDrawSelectionTool::modifySelectionKeyBindings() { return modifySelectionKeyBindings_; }
void BTDrawSelectionTool::setModifySelectionKeyBindings(const plat::Value& bindings)
{
    modifySelectionKeyBindings_ = bindings;
    areModifySelectionKeyBindingsInitialized_ = true;
}
double BTDrawSelectionTool::selectionTolerance() const { return createSelectionTool_->tolerance(); }
void BTDrawSelectionTool::setSelectionTolerance(double) { }
plat::Cursor* BTDrawSelectionTool::cursorForKey(const std::string&) { return nullptr; }
void BTDrawSelectionTool::setCursorForKey(plat::Cursor*, const std::string&) { }

plat::Value BTDrawSelectionTool::fillColor() { return fillColor_; }
void BTDrawSelectionTool::setFillColor(const plat::Value& color) { fillColor_ = color; }
plat::Value BTDrawSelectionTool::alternateFillColor() const { return alternateFillColor_; }
void BTDrawSelectionTool::setAlternateFillColor(const plat::Value& color) { alternateFillColor_ = color; }

std::vector<std::string> BTDrawSelectionTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTDrawSelectionTool::outputKeys() const { return BTTool::outputKeys(); }

plat::Ref<plat::Path> BTDrawSelectionTool::selectionPath() { return createSelectionTool_->selectionPath(); }
plat::Value BTDrawSelectionTool::selectionFillColor() const { return selectionFillColor_; }

void BTDrawSelectionTool::finalize(plat::Object*) { }
void BTDrawSelectionTool::deleteSelection(plat::Object*) { }
bool BTDrawSelectionTool::validateAction_finalize() { return drawingPath_ != nullptr; }
bool BTDrawSelectionTool::validateAction_delete() { return drawingPath_ != nullptr; }

bool BTDrawSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
void BTDrawSelectionTool::performDeactivate() { BTTool::performDeactivate(); }
std::string BTDrawSelectionTool::currentStage() const { return BTWaitingToolStage; }
bool BTDrawSelectionTool::mouseDown(plat::Event*) { return false; }
bool BTDrawSelectionTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTDrawSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return nullptr;
}
plat::Value BTDrawSelectionTool::keyBindings() { return BTTool::keyBindings(); }
std::vector<std::string> BTDrawSelectionTool::activeFeedbackLayersForDrawing() { return {}; }
std::set<std::string> BTDrawSelectionTool::activeFeedbackLayers() { return {}; }
bool BTDrawSelectionTool::isFeedbackLayerActive(const std::string&) { return false; }
void BTDrawSelectionTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&) { }
std::set<std::string> BTDrawSelectionTool::allUndoCategories() const
{
    return { BTToolWorkImageUndoCategory, BTSelectionUndoCategory };
}
std::vector<const plat::Protocol*> BTDrawSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTDrawSelectionTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTDrawSelectionTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTDrawSelectionTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTDrawSelectionTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTDrawSelectionTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTDrawSelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTDrawSelectionTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

void BTDrawSelectionTool::changeWorkImageTo(plat::Object* image) { BTTool::changeWorkImageTo(image); }
void BTDrawSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTDrawSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}
void BTDrawSelectionTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }
