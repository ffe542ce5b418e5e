#include "paintkit/paint/BTDrawLineTool.h"

#include "paintkit/core/BTImage.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTDrawLineTool, "BTDrawLineTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTDrawLineTool(); });
    c.adopt(BTMouseTracker::protocol());
})

BTDrawLineTool::BTDrawLineTool()
    : pointsCreationTool_(plat::make<BTPointsCreationTool>())
{
}

BTDrawLineTool::~BTDrawLineTool() = default;

std::vector<std::string> BTDrawLineTool::inputKeys() const { return BTTool::inputKeys(); }

void BTDrawLineTool::setPositioningOption(uint64_t option) { positioningOption_ = option; }
void BTDrawLineTool::setCenteringOption(uint64_t option) { centeringOption_ = option; }
void BTDrawLineTool::setAlternateStrokeColorOption(uint64_t option) { alternateStrokeColorOption_ = option; }
void BTDrawLineTool::setLineWidth(double width) { lineWidth_ = width; }
std::string BTDrawLineTool::lineCap() const { return BTLineCapRound; }
void BTDrawLineTool::setLineCap(const std::string&) { }
void BTDrawLineTool::setLineDashPhase(double phase) { lineDashPhase_ = phase; }
void BTDrawLineTool::setLineDash(const plat::Value& dash) { lineDash_ = dash; }

plat::Rect BTDrawLineTool::BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint(plat::Point, plat::Point)
{
    return {};
}
void BTDrawLineTool::BTDrawLineTool_drawLineWithStartPointEndPointWithStrokeColorInContext(
    plat::Point, plat::Point, CGEColorRef, plat::GraphicsContext*)
{
}
void BTDrawLineTool::BTDrawLineTool_drawLineIntoImage() { }
CGEColorRef BTDrawLineTool::BTDrawLineTool_effectiveStrokeColor() { return strokeColor(); }
void BTDrawLineTool::BTDrawLineTool_calculateFeedbackInvalidationRect() { }

BTMouseTracker* BTDrawLineTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    return isCurrentSubtool(tool) ? this : nullptr;
}
plat::UndoManager* BTDrawLineTool::toolWillSetUndoActionName(BTTool*, const std::string&) { return nullptr; }
void BTDrawLineTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }
plat::UndoManager* BTDrawLineTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }
bool BTDrawLineTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    return BTTool::toolDidFinalizeStageWithEventNextStage(tool, stage, event, nextStage);
}
void BTDrawLineTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }
void BTDrawLineTool::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }
void BTDrawLineTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTDrawLineTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawLineTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDrawLineTool::toolDidEndChangingImageContinuously(BTTool*) { }

void BTDrawLineTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTDrawLineTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTDrawLineTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTDrawLineTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTDrawLineTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTDrawLineTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTDrawLineTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

std::vector<std::string> BTDrawLineTool::outputKeys() const { return { "strokeColor", "alternateStrokeColor" }; }
std::vector<const plat::Protocol*> BTDrawLineTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}
bool BTDrawLineTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
std::string BTDrawLineTool::currentStage() const { return BTWaitingToolStage; }
bool BTDrawLineTool::mouseDown(plat::Event* event) { return BTTool::mouseDown(event); }
bool BTDrawLineTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTDrawLineTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags)
{
    return BTTool::cursorForPointModifierFlags(point, modifierFlags);
}
std::vector<std::string> BTDrawLineTool::activeFeedbackLayersForDrawing() { return {}; }
std::set<std::string> BTDrawLineTool::activeFeedbackLayers() { return {}; }
bool BTDrawLineTool::isFeedbackLayerActive(const std::string&) { return false; }
void BTDrawLineTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&) { }

void BTDrawLineTool::performDeactivate() { BTTool::performDeactivate(); }
void BTDrawLineTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }
void BTDrawLineTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTDrawLineTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}

CGEColorRef BTDrawLineTool::strokeColor()
{
    if (!isStrokeColorSet_) strokeColor_ = BTPaintCreateOpaqueBlack(), isStrokeColorSet_ = true;
    return strokeColor_.get();
}
void BTDrawLineTool::setStrokeColor(CGEColorRef color)
{
    strokeColor_ = BTOwnedColor::retaining(color), isStrokeColorSet_ = true;
}
void BTDrawLineTool::setAlternateStrokeColor(CGEColorRef color)
{
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
}

plat::Cursor* BTDrawLineTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawLineTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawLineTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawLineTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawLineTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawLineTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawLineTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }
