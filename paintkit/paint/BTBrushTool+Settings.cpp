#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/Geometry.h"

namespace {

// A size handed over as inputs: boxed, {"width", "height"} or [width, height]; zero otherwise.
plat::Size sizeOfValue(const plat::Value& value)
{
    if (value.kind() == plat::Value::Kind::Size) return value.asSize();
    auto number = [](const plat::Value& v) { return v.isNumber() || v.isString() ? v.asDouble() : 0.0; };
    if (value.isDictionary()) {
        const plat::Dictionary& d = value.asDictionary();
        return plat::Size(number(d["width"]), number(d["height"]));
    }
    if (value.isArray() && value.asArray().size() == 2)
        return plat::Size(number(value.asArray()[0]), number(value.asArray()[1]));
    return {};
}

double numberOfValue(const plat::Value& value) { return value.isNumber() || value.isString() ? value.asDouble() : 0; }

plat::Value valueOfObject(plat::Object* object)
{
    return object ? plat::Value(plat::Ref<plat::Object>(object)) : plat::Value();
}

} // namespace

QUOR_DEFINE_CLASS(BTBrushTool, "BTBrushTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTBrushTool(); });
    c.adopt(BTMouseTracker::protocol());
    using T = BTBrushTool;
    c.key<T>(
        "size", [](const T& t) { return plat::Value(t.size()); },
        [](T& t, const plat::Value& v) { t.setSize(sizeOfValue(v)); });
    c.key<T>(
        "rotationAngle", [](const T& t) { return plat::Value(t.rotationAngle()); },
        [](T& t, const plat::Value& v) { t.setRotationAngle(numberOfValue(v)); });
    c.key<T>(
        "shadowOffset", [](const T& t) { return plat::Value(t.shadowOffset()); },
        [](T& t, const plat::Value& v) { t.setShadowOffset(sizeOfValue(v)); });
    c.key<T>(
        "shadowBlurRadius", [](const T& t) { return plat::Value(t.shadowBlurRadius()); },
        [](T& t, const plat::Value& v) { t.setShadowBlurRadius(numberOfValue(v)); });
    c.key<T>(
        "shadowMask", [](const T& t) { return valueOfObject(t.shadowMask()); },
        [](T& t, const plat::Value& v) { t.setShadowMask(v.isObject() ? v.asObject() : nullptr); });
    c.key<T>(
        "color", [](const T& t) { return BTPaintValueFromColor(t.extendedColor()); },
        [](T& t, const plat::Value& v) {
            BTOwnedColor color;
            if (BTPaintColorFromValue(v, &color)) t.setExtendedColor(color.get());
        });
    c.key<T>(
        "alternateColor", [](const T& t) { return BTPaintValueFromColor(t.alternateExtendedColor()); },
        [](T& t, const plat::Value& v) {
            BTOwnedColor color;
            if (BTPaintColorFromValue(v, &color)) t.setAlternateExtendedColor(color.get());
        });
})

std::vector<std::string> BTBrushTool::inputKeys() const
{
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key :
        { "size", "rotationAngle", "shadowOffset", "shadowMask", "shadowBlurRadius", "color", "alternateColor" })
        keys.push_back(key);
    return keys;
}

// Inputs a settings wrapper hands over that the brush does not take (stored class names) are
// ignored rather than raised on.
void BTBrushTool::setValueForUndefinedKey(const plat::Value&, const std::string&) { }

void BTBrushTool::setSize(plat::Size size) { size_ = size; }
void BTBrushTool::setSizeOscillation(plat::Size oscillation) { sizeOscillation_ = oscillation; }
void BTBrushTool::setSpacing(double spacing) { spacing_ = spacing; }
void BTBrushTool::setSpacingOscillation(double oscillation) { spacingOscillation_ = oscillation; }
void BTBrushTool::setPositionOscillation(plat::Size oscillation) { positionOscillation_ = oscillation; }
void BTBrushTool::setRotationAngle(double angle) { rotationAngle_ = angle; }
void BTBrushTool::setRotationAngleOscillation(double oscillation) { rotationAngleOscillation_ = oscillation; }
void BTBrushTool::setTouchInterval(double interval) { touchInterval_ = interval; }
void BTBrushTool::setOpacity(double opacity) { opacity_ = opacity; }
void BTBrushTool::setOpacityOscillation(double oscillation) { opacityOscillation_ = oscillation; }
void BTBrushTool::setColorHSVAOscillation(std::optional<std::vector<double>> oscillation)
{
    colorHSVAOscillation_ = std::move(oscillation);
}
void BTBrushTool::setColorNativeOscillation(std::optional<std::vector<double>> oscillation)
{
    colorNativeOscillation_ = std::move(oscillation);
}
void BTBrushTool::setShadowColorHSVAOscillation(std::optional<std::vector<double>> oscillation)
{
    shadowColorHSVAOscillation_ = std::move(oscillation);
}
void BTBrushTool::setShadowColorNativeOscillation(std::optional<std::vector<double>> oscillation)
{
    shadowColorNativeOscillation_ = std::move(oscillation);
}

void BTBrushTool::setExtendedColor(CGEColorRef color) { color_ = BTOwnedColor::retaining(color); }
void BTBrushTool::setAlternateExtendedColor(CGEColorRef color) { alternateColor_ = BTOwnedColor::retaining(color); }
plat::Color* BTBrushTool::color() const { return color_ ? CGEColorGetCGColor(color_.get()) : nullptr; }
plat::Color* BTBrushTool::alternateColor() const
{
    return alternateColor_ ? CGEColorGetCGColor(alternateColor_.get()) : nullptr;
}
void BTBrushTool::setColor(plat::Color* color)
{
    BTOwnedColor converted;
    if (BTPaintColorFromValue(plat::Value(color), &converted)) setExtendedColor(converted.get());
}
void BTBrushTool::setAlternateColor(plat::Color* color)
{
    BTOwnedColor converted;
    if (BTPaintColorFromValue(plat::Value(color), &converted)) setAlternateExtendedColor(converted.get());
}

void BTBrushTool::setImage(plat::Object* image) { image_ = image; }
void BTBrushTool::setMask(plat::Object* mask) { mask_ = mask; }
void BTBrushTool::setShadowMask(plat::Object* mask) { shadowMask_ = mask; }
void BTBrushTool::setShapePrototypePath(plat::Path* path) { shapePrototypePath_ = path; }
void BTBrushTool::setColorizationImage(plat::Object* image) { colorizationImage_ = image; }
void BTBrushTool::setColorizationGrayMidPoint(double midPoint) { colorizationGrayMidPoint_ = midPoint; }
void BTBrushTool::setColorizationShadowColor(plat::Color* color) { colorizationShadowColor_ = color; }
void BTBrushTool::setColorizationLightColor(plat::Color* color) { colorizationLightColor_ = color; }
void BTBrushTool::setOverlays(const plat::Array& overlays) { overlays_ = overlays; }
void BTBrushTool::setUserPatternPhase(plat::Point phase) { userPatternPhase_ = phase; }
void BTBrushTool::setPadding(bool flag) { padding_ = flag; }
void BTBrushTool::setPadFlippedHorizontally(bool flag) { isPadFlippedHorizontally_ = flag; }
void BTBrushTool::setPadFlippedVertically(bool flag) { isPadFlippedVertically_ = flag; }
void BTBrushTool::setShadowOffset(plat::Size offset) { shadowOffset_ = offset; }
void BTBrushTool::setShadowBlurRadius(double radius) { shadowBlurRadius_ = radius; }
void BTBrushTool::setShadowColor(plat::Color* color) { shadowColor_ = color; }
