#include "paintkit/selection/BTCreateFreeHandSelectionTool.h"

#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTCreateFreeHandSelectionTool, "BTCreateFreeHandSelectionTool",
    [](plat::Class& c) { c.adopt(BTMouseTracker::protocol()); })

BTCreateFreeHandSelectionTool::BTCreateFreeHandSelectionTool() = default;

void BTCreateFreeHandSelectionTool::setWillCreateSelectionCursor(plat::Cursor* cursor)
{
    willCreateSelectionCursor_ = cursor;
}

void BTCreateFreeHandSelectionTool::setDoCreateSelectionCursor(plat::Cursor* cursor)
{
    doCreateSelectionCursor_ = cursor;
}

std::vector<std::string> BTCreateFreeHandSelectionTool::inputKeys() const { return BTTool::inputKeys(); }

std::vector<std::string> BTCreateFreeHandSelectionTool::outputKeys() const { return BTTool::outputKeys(); }

plat::Value BTCreateFreeHandSelectionTool::selectionStartPoint() const { return {}; }

plat::Ref<plat::Path> BTCreateFreeHandSelectionTool::selectionPath() { return selectionPath_; }

void BTCreateFreeHandSelectionTool::selectAllArea(plat::Object*) { }

bool BTCreateFreeHandSelectionTool::validateAction_selectAllArea() { return false; }

bool BTCreateFreeHandSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}

void BTCreateFreeHandSelectionTool::performDeactivate() { BTTool::performDeactivate(); }

std::string BTCreateFreeHandSelectionTool::currentStage() const { return BTWaitingToolStage; }

bool BTCreateFreeHandSelectionTool::mouseDown(plat::Event*) { return false; }

plat::Ref<plat::Cursor> BTCreateFreeHandSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return willCreateSelectionCursor_;
}

std::vector<std::string> BTCreateFreeHandSelectionTool::activeFeedbackLayersForDrawing() { return {}; }

std::set<std::string> BTCreateFreeHandSelectionTool::activeFeedbackLayers() { return {}; }

bool BTCreateFreeHandSelectionTool::isFeedbackLayerActive(const std::string&) { return false; }

void BTCreateFreeHandSelectionTool::draw_BTSelectionFeedbackLayer_Rect(const plat::Rect&) { }

std::vector<const plat::Protocol*> BTCreateFreeHandSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

void BTCreateFreeHandSelectionTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTCreateFreeHandSelectionTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTCreateFreeHandSelectionTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTCreateFreeHandSelectionTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTCreateFreeHandSelectionTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTCreateFreeHandSelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*)
{
    return true;
}
void BTCreateFreeHandSelectionTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

plat::Point BTCreateFreeHandSelectionTool::pointerLocation(plat::Event*) { return {}; }

plat::Rect BTCreateFreeHandSelectionTool::workSelectionPathBounds() { return selectionPathBounds_; }

void BTCreateFreeHandSelectionTool::BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback() { }

void BTCreateFreeHandSelectionTool::tellHost(void (BTToolDelegate::*)(BTTool*, const std::string&), const char*) { }
