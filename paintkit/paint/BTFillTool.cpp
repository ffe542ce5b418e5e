#include "paintkit/paint/BTFillTool.h"

#include "paintkit/core/BTImage.h"
#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(
    BTFillTool, "BTFillTool", [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BTFillTool(); }); })

BTFillTool::BTFillTool() = default;
BTFillTool::~BTFillTool() = default;

CGEColorRef BTFillTool::fillColor()
{
    if (!isFillColorSet_) fillColor_ = BTPaintCreateOpaqueBlack(), isFillColorSet_ = true;
    return fillColor_.get();
}
void BTFillTool::setFillColor(CGEColorRef color)
{
    fillColor_ = BTOwnedColor::retaining(color), isFillColorSet_ = true;
}
void BTFillTool::setAlternateFillColor(CGEColorRef color) { alternateFillColor_ = BTOwnedColor::retaining(color); }
void BTFillTool::setTolerance(double tolerance) { tolerance_ = tolerance; }

std::vector<std::string> BTFillTool::inputKeys() const { return BTTool::inputKeys(); }
std::vector<std::string> BTFillTool::outputKeys() const { return { "fillColor", "alternateFillColor" }; }
std::vector<const plat::Protocol*> BTFillTool::requiredImageProtocols() const { return { &BTCGImage::protocol() }; }
std::vector<const plat::Protocol*> BTFillTool::optionalImageProtocols() const
{
    return { &BTCGMutableImage::protocol(), &BTRawImage::protocol() };
}
bool BTFillTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}
bool BTFillTool::mouseDown(plat::Event*) { return false; }
bool BTFillTool::flagsChanged(plat::Event*) { return false; }
plat::Ref<plat::Cursor> BTFillTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return willDrawCursor();
}
plat::Ref<plat::Object> BTFillTool::BTFillTool_bitmapWorkImage() { return nullptr; }
bool BTFillTool::BTFillTool_fillAtPointWithColor(plat::Point, CGEColorRef) { return false; }

plat::Cursor* BTFillTool::willDrawCursor() { return willDrawCursor_.get(nullptr); }
void BTFillTool::setWillDrawCursor(plat::Cursor* cursor) { willDrawCursor_.set(cursor); }
plat::Cursor* BTFillTool::willAlternateDrawCursor()
{
    return willAlternateDrawCursor_.get(plat::Cursor::crosshairCursor());
}
void BTFillTool::setWillAlternateDrawCursor(plat::Cursor* cursor) { willAlternateDrawCursor_.set(cursor); }
plat::Cursor* BTFillTool::pickColorCursor() { return pickColorCursor_.get(plat::Cursor::crosshairCursor()); }
void BTFillTool::setPickColorCursor(plat::Cursor* cursor) { pickColorCursor_.set(cursor); }
