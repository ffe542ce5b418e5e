#include "paintkit/paint/BTDraw3DShapeTool.h"

#include "paintkit/core/BTImage.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTDraw3DShapeTool, "BTDraw3DShapeTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTDraw3DShapeTool(); });
    c.adopt(BTMouseTracker::protocol());
})

BTDraw3DShapeTool::BTDraw3DShapeTool()
    : pointsCreationTool_(plat::make<BTPointsCreationTool>())
{
}

BTDraw3DShapeTool::~BTDraw3DShapeTool() = default;

std::vector<std::string> BTDraw3DShapeTool::inputKeys() const { return BTTool::inputKeys(); }

plat::Path* BTDraw3DShapeTool::shapePrototypePath() { return shape3DPrototypePath_.get(); }
void BTDraw3DShapeTool::setShapePrototypePath(plat::Path* path) { shape3DPrototypePath_ = path; }
void BTDraw3DShapeTool::setLineWidth(double width) { lineWidth_ = width; }
void BTDraw3DShapeTool::setLineDashPhase(double phase) { lineDashPhase_ = phase; }
void BTDraw3DShapeTool::setLineDash(std::optional<std::vector<double>> dash) { lineDash_ = std::move(dash); }

void BTDraw3DShapeTool::BTDraw3DShapeTool_roundStartPointEndPoint(plat::Point*, plat::Point*) { }
plat::Path* BTDraw3DShapeTool::BTDraw3DShapeTool_shape3DPath() { return shape3DPath_.get(); }
plat::Rect BTDraw3DShapeTool::BTDraw3DShapeTool_shapeBoundingRect() { return {}; }
plat::Rect BTDraw3DShapeTool::BTDraw3DShapeTool_paintedRect() { return {}; }
void BTDraw3DShapeTool::BTDraw3DShapeTool_drawShape3DPathWithBoundsStrokeColorInContext(
    plat::Path*, const plat::Rect&, CGEColorRef, plat::GraphicsContext*)
{
}
CGEColorRef BTDraw3DShapeTool::BTDraw3DShapeTool_effectiveStrokeColor() { return strokeColor(); }
void BTDraw3DShapeTool::BTDraw3DShapeTool_setNeedsDisplay3DShapePath() { }

BTMouseTracker* BTDraw3DShapeTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    return isCurrentSubtool(tool) ? this : nullptr;
}
plat::UndoManager* BTDraw3DShapeTool::toolWillSetUndoActionName(BTTool*, const std::string&) { return nullptr; }
void BTDraw3DShapeTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }
plat::UndoManager* BTDraw3DShapeTool::undoManagerForToolCategory(BTTool*, const std::string&) { return nullptr; }
bool BTDraw3DShapeTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    return BTTool::toolDidFinalizeStageWithEventNextStage(tool, stage, event, nextStage);
}
void BTDraw3DShapeTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }
void BTDraw3DShapeTool::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }
void BTDraw3DShapeTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTDraw3DShapeTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTDraw3DShapeTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTDraw3DShapeTool::toolDidEndChangingImageContinuously(BTTool*) { }

void BTDraw3DShapeTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTDraw3DShapeTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTDraw3DShapeTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTDraw3DShapeTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTDraw3DShapeTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTDraw3DShapeTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTDraw3DShapeTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

std::vector<std::string> BTDraw3DShapeTool::outputKeys() const { return { "strokeColor", "alternateStrokeColor" }; }
std::vector<const plat::Protocol*> BTDraw3DShapeTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}
bool BTDraw3DShapeTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
std::string BTDraw3DShapeTool::currentStage() const { return BTWaitingToolStage; }
bool BTDraw3DShapeTool::mouseDown(plat::Event* event) { return BTTool::mouseDown(event); }
bool BTDraw3DShapeTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTDraw3DShapeTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags)
{
    return BTTool::cursorForPointModifierFlags(point, modifierFlags);
}
std::vector<std::string> BTDraw3DShapeTool::activeFeedbackLayersForDrawing() { return {}; }
std::set<std::string> BTDraw3DShapeTool::activeFeedbackLayers() { return {}; }
bool BTDraw3DShapeTool::isFeedbackLayerActive(const std::string&) { return false; }
void BTDraw3DShapeTool::draw_BTDrawingFeedbackLayer_Rect(const plat::Rect&) { }

void BTDraw3DShapeTool::performDeactivate() { BTTool::performDeactivate(); }
void BTDraw3DShapeTool::changeViewInvalidationEnabledTo(bool flag) { BTTool::changeViewInvalidationEnabledTo(flag); }
void BTDraw3DShapeTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
}
void BTDraw3DShapeTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
}

CGEColorRef BTDraw3DShapeTool::strokeColor()
{
    if (!isStrokeColorSet_) strokeColor_ = BTPaintCreateOpaqueBlack(), isStrokeColorSet_ = true;
    return strokeColor_.get();
}
void BTDraw3DShapeTool::setStrokeColor(CGEColorRef color)
{
    strokeColor_ = BTOwnedColor::retaining(color), isStrokeColorSet_ = true;
}
void BTDraw3DShapeTool::setAlternateStrokeColor(CGEColorRef color)
{
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
}

plat::Cursor* BTDraw3DShapeTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDraw3DShapeTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDraw3DShapeTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDraw3DShapeTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTDraw3DShapeTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTDraw3DShapeTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTDraw3DShapeTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }
