#include "paintkit/paint/BTDrawShapeTool.h"

#include "paintkit/core/BTImage.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTDrawShapeTool, "BTDrawShapeTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTDrawShapeTool(); });
    c.adopt(BTMouseTracker::protocol());
})

BTDrawShapeTool::BTDrawShapeTool()
    : createShapeSelectionTool_(plat::make<BTCreateShapeSelectionTool>())
{
}

BTDrawShapeTool::~BTDrawShapeTool() = default;

std::vector<std::string> BTDrawShapeTool::inputKeys() const { return BTTool::inputKeys(); }

plat::Path* BTDrawShapeTool::shapePrototypePath() { return createShapeSelectionTool_->selectionShapePrototypePath(); }
void BTDrawShapeTool::setShapePrototypePath(plat::Path* path)
{
    createShapeSelectionTool_->setSelectionShapePrototypePath(path);
}
uint64_t BTDrawShapeTool::centeringOption() const { return createShapeSelectionTool_->centeringOption(); }
void BTDrawShapeTool::setCenteringOption(uint64_t option) { createShapeSelectionTool_->setCenteringOption(option); }
void BTDrawShapeTool::setPositioningOption(uint64_t option) { positioningOption_ = option; }
void BTDrawShapeTool::setFillColor(CGEColorRef color) { fillColor_ = BTOwnedColor::retaining(color); }
void BTDrawShapeTool::setAlternateFillColor(CGEColorRef color) { alternateFillColor_ = BTOwnedColor::retaining(color); }
void BTDrawShapeTool::setAlternateStrokeColorOption(uint64_t option) { alternateStrokeColorOption_ = option; }
void BTDrawShapeTool::setAlternateFillColorOption(uint64_t option) { alternateFillColorOption_ = option; }
void BTDrawShapeTool::setLineWidth(double width) { lineWidth_ = width; }
std::string BTDrawShapeTool::lineJoin() const { return BTLineJoinRound; }
void BTDrawShapeTool::setLineJoin(const std::string&) { }
void BTDrawShapeTool::setLineDashPhase(double phase) { lineDashPhase_ = phase; }
void BTDrawShapeTool::setLineDash(std::optional<std::vector<double>> dash) { lineDash_ = std::move(dash); }
void BTDrawShapeTool::setShapeLineCount(uint64_t count) { shapeLineCount_ = count; }

bool BTDrawShapeTool::canProvideSelectedShape() { return false; }
void BTDrawShapeTool::provideSelectionPathWithOrientedRectTransform(plat::MutablePath*, const plat::AffineTransform&) {
}

void BTDrawShapeTool::BTDrawShapeTool_drawShapePathWithBoundsStrokeColorFillColorInContext(
    plat::Path*, const plat::Rect&, CGEColorRef, CGEColorRef, plat::GraphicsContext*)
{
}
plat::Rect BTDrawShapeTool::BTDrawShapeTool_paintedRectOfShapePath(plat::Path*) { return {}; }
void BTDrawShapeTool::BTDrawShapeTool_drawShapePathIntoImage() { }
CGEColorRef BTDrawShapeTool::BTDrawShapeTool_effectiveStrokeColor() { return strokeColor(); }
CGEColorRef BTDrawShapeTool::BTDrawShapeTool_effectiveFillColor() { return fillColor(); }
void BTDrawShapeTool::BTDrawShapeTool_setNeedsDisplayShapePath() { }
void BTDrawShapeTool::BTDrawShapeTool_shapeDidChange() { }

BTMouseTracker* BTDrawShapeTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    return isCurrentSubtool(tool) ? this : nullptr;
}
plat::UndoManager* BTDrawShapeTool::toolWillSetUndoActionName(BTTool*, const std::string&) { return nullptr; }
void BTDrawShapeTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }
plat::UndoManager* BTDrawShapeTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }
bool BTDrawShapeTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    return BTTool::toolDidFinalizeStageWithEventNextStage(tool, stage, event, nextStage);
}
void BTDrawShapeTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }
void BTDrawShapeTool::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }
void BTDrawShapeTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTDrawShapeTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDrawShapeTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDrawShapeTool::toolDidEndChangingImageContinuously(BTTool*) { }

void BTDrawShapeTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTDrawShapeTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTDrawShapeTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTDrawShapeTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTDrawShapeTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTDrawShapeTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTDrawShapeTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

std::vector<std::string> BTDrawShapeTool::outputKeys() const { return { "strokeColor", "alternateStrokeColor" }; }
std::vector<const plat::Protocol*> BTDrawShapeTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}
bool BTDrawShapeTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
std::string BTDrawShapeTool::currentStage() const { return BTWaitingToolStage; }
bool BTDrawShapeTool::mouseDown(plat::Event* event) { return BTTool::mouseDown(event); }
bool BTDrawShapeTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTDrawShapeTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags)
{
    return BTTool::cursorForPointModifierFlags(point, modifierFlags);
}
std::vector<std::string> BTDrawShapeTool::activeFeedbackLayersForDrawing() { return {}; }
std::set<std::string> BTDrawShapeTool::activeFeedbackLayers() { return {}; }
bool BTDrawShapeTool::isFeedbackLayerActive(const std::string&) { return false; }
void BTDrawShapeTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&) { }

void BTDrawShapeTool::performDeactivate() { BTTool::performDeactivate(); }
void BTDrawShapeTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }
void BTDrawShapeTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTDrawShapeTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}

CGEColorRef BTDrawShapeTool::strokeColor()
{
    if (!isStrokeColorSet_) strokeColor_ = BTPaintCreateOpaqueBlack(), isStrokeColorSet_ = true;
    return strokeColor_.get();
}
void BTDrawShapeTool::setStrokeColor(CGEColorRef color)
{
    strokeColor_ = BTOwnedColor::retaining(color), isStrokeColorSet_ = true;
}
void BTDrawShapeTool::setAlternateStrokeColor(CGEColorRef color)
{
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
}

plat::Cursor* BTDrawShapeTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawShapeTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawShapeTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawShapeTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDrawShapeTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDrawShapeTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDrawShapeTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }
