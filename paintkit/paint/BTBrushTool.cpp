#include "paintkit/paint/BTBrushTool.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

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
        [](T& t, const plat::Value& v) { t.setShadowMask(v.isObject() ? v.asObject<plat::Image>() : nullptr); });
    c.key<T>(
        "color", [](const T& t) { return valueOfObject(t.color()); },
        [](T& t, const plat::Value& v) { t.setColor(v.isObject() ? v.asObject<plat::Color>() : nullptr); });
    c.key<T>(
        "alternateColor", [](const T& t) { return valueOfObject(t.alternateColor()); },
        [](T& t, const plat::Value& v) { t.setAlternateColor(v.isObject() ? v.asObject<plat::Color>() : nullptr); });
})

std::vector<std::string> BTBrushTool::inputKeys() const
{
    std::vector<std::string> keys = BTTool::inputKeys();
    for (const char* key :
        { "size", "rotationAngle", "shadowOffset", "shadowMask", "shadowBlurRadius", "color", "alternateColor" })
        keys.push_back(key);
    return keys;
}

void BTBrushTool::setValueForUndefinedKey(const plat::Value&, const std::string&) { }

void BTBrushTool::drawWithTouchProviderInContextWithBounds(
    const BTBrushTouchProvider* provider, plat::GraphicsContext* context, plat::Rect)
{
    ++drawCount_;
    if (!provider || !context) return;
    for (uint64_t i = 0; i < provider->numberOfTouches(); ++i) {
        plat::Point p;
        plat::Size deviation;
        double rotationDeviation = 0, opacityDeviation = 0;
        bool alternate = false;
        provider
            ->positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
                &p, &deviation, &rotationDeviation, &opacityDeviation, &alternate, nullptr, nullptr, nullptr, nullptr,
                i);
        plat::Color* paint = alternate && alternateColor_ ? alternateColor_.get() : color_.get();
        if (!paint) continue;
        const double w = (1 + deviation.width) * size_.width, h = (1 + deviation.height) * size_.height;
        const double angle = rotationAngle_ + rotationDeviation;
        // A touch read from someone else's file may hold anything; one that is not a number
        // would leave the context unable to draw what follows.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(w) || !std::isfinite(h)
            || !std::isfinite(angle))
            continue;
        const double opacity = 1 + opacityDeviation;
        context->saveGState();
        context->translateCTM(p.x, p.y);
        context->rotateCTM(angle);
        context->setAlpha(opacity > 0 ? std::min(opacity, 1.0) : 0.0);
        context->setFillColorWithColor(paint);
        context->fillEllipseInRect(plat::Rect(-w / 2, -h / 2, w, h));
        context->restoreGState();
    }
}
