#include "paintkit/paint/BTPencilTool.h"

#include "paintkit/core/BTImage.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTPencilTool, "BTPencilTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTPencilTool(); });
    c.adopt(BTMouseTracker::protocol());
})

BTPencilTool::BTPencilTool() = default;
BTPencilTool::~BTPencilTool() = default;

void BTPencilTool::startRecordStrokesWithConsumer(plat::Object*) { }
void BTPencilTool::stopRecordStrokesWithConsumer(plat::Object*) { }
void BTPencilTool::drawWithPointProviderInContextWithBounds(
    const BTPencilStrokeProvider*, plat::GraphicsContext*, plat::Rect)
{
}

CGEColorRef BTPencilTool::strokeColor()
{
    if (!isStrokeColorSet_) strokeColor_ = BTPaintCreateOpaqueBlack(), isStrokeColorSet_ = true;
    return strokeColor_.get();
}
void BTPencilTool::setStrokeColor(CGEColorRef color)
{
    strokeColor_ = BTOwnedColor::retaining(color), isStrokeColorSet_ = true;
}
void BTPencilTool::setAlternateStrokeColor(CGEColorRef color)
{
    alternateStrokeColor_ = BTOwnedColor::retaining(color);
}
std::optional<std::string> BTPencilTool::strokeAdjustment() const { return BTWindowPointsStrokeAdjustment; }
void BTPencilTool::setStrokeAdjustment(const std::optional<std::string>&) { }

std::vector<std::string> BTPencilTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTPencilTool::outputKeys() const { return { "strokeColor", "alternateStrokeColor" }; }
std::vector<const plat::Protocol*> BTPencilTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol(), &BTCGMutableImage::protocol() };
}
std::set<std::string> BTPencilTool::allUndoCategories() const
{
    return { BTToolWorkImageUndoCategory, BTStrokeColorUndoCategory };
}
bool BTPencilTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
std::string BTPencilTool::currentStage() const { return isDrawing_ ? BTDrawingToolStage : BTWaitingToolStage; }
bool BTPencilTool::mouseDown(plat::Event*) { return false; }
bool BTPencilTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTPencilTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return willDrawCursor();
}
void BTPencilTool::performDeactivate() { BTTool::performDeactivate(); }

void BTPencilTool::trackMouseDownInView(plat::Event*, plat::View*) { }
void BTPencilTool::trackMouseDraggedInView(plat::Event*, plat::View*) { }
void BTPencilTool::trackFlagsChangedInView(plat::Event*, plat::View*) { }
void BTPencilTool::trackMouseUpInView(plat::Event*, plat::View*) { }
void BTPencilTool::haltWithMouseUpInView(plat::Event*, plat::View*) { }
bool BTPencilTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) { return true; }
void BTPencilTool::trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool, plat::Event*) { }

CGEColorRef BTPencilTool::BTPencilTool_effectiveStrokeColor() { return strokeColor(); }
std::pair<plat::Point, plat::Point> BTPencilTool::BTPencilTool_adjustedStrokeFromPointToPoint(
    plat::Point from, plat::Point to)
{
    return { from, to };
}
void BTPencilTool::BTPencilTool_drawLineToPointWithEvent(plat::Point, plat::Event*) { }
void BTPencilTool::BTPencilTool_recordPencilStrokeFromPointToPoint(plat::Point, plat::Point) { }
bool BTPencilTool::BTPencilTool_pickColorAtPoint(plat::Point) { return false; }
void BTPencilTool::BTPencilTool_beginDrawing(plat::Event*) { }
void BTPencilTool::BTPencilTool_endDrawing() { }
std::optional<std::string> BTPencilTool::undoActionName() const { return std::nullopt; }

plat::Cursor* BTPencilTool::willDrawCursor() { return willDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTPencilTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::doDrawCursor() { return doDrawCursor_.get(plat::Cursor::crosshairCursor()); }
void BTPencilTool::setDoDrawCursor(plat::Cursor* cursor) { doDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTPencilTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::doAlternateDrawCursor()
{
    return doAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTPencilTool::setDoAlternateDrawCursor(plat::Cursor* cursor) { doAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTPencilTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTPencilTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }
