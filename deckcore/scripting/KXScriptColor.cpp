/*
 * Carries colours across the script boundary in both directions. Outward, a platform colour is
 * converted to the generic RGB space and scaled up to the script's numbers. Inward, an object or
 * an argument list is checked first, then read as floats, scaled down by normalizeColor and built
 * in that same space.
 */
#include "deckcore/scripting/KXScriptColor.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

QUOR_DEFINE_CLASS(KXScriptColor, "KXScriptColor")

namespace {

plat::Ref<plat::ColorSpace> calibratedRGB()
{
    return plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB);
}

} // namespace

plat::Ref<KXScriptColor> KXScriptColor::make(float r, float g, float b, float opacity)
{
    plat::Ref<KXScriptColor> color = plat::adopt(new KXScriptColor());
    color->r_ = r;
    color->g_ = g;
    color->b_ = b;
    color->opacity_ = opacity;
    return color;
}

const plat::Array& KXScriptColor::colorComponentsNames()
{
    static const plat::Array names { "r", "g", "b" };
    return names;
}

bool KXScriptColor::isValidColorObject(const plat::Value& object)
{
    // A platform colour needs no r, g or b of its own, so it is accepted before the component
    // names are tried.
    if (object.asObject<plat::Color>()) return true;
    return scriptObjectHasFloatComponentsNamed(object, colorComponentsNames());
}

plat::Ref<plat::Color> KXScriptColor::normalizeColorSpace(const plat::Color* color)
{
    return color ? color->convertedTo(calibratedRGB()) : nullptr;
}

plat::Ref<KXScriptColor> KXScriptColor::scriptColorWithColor(const plat::Color* color)
{
    plat::Ref<plat::Color> calibrated = normalizeColorSpace(color);
    // The null test must come first, as a null colour or a failed conversion leaves nothing to
    // ask. Four components cover the reads of c[0] to c[3] below.
    if (!calibrated || calibrated->numberOfComponents() != 4) return make(0, 0, 0, 0);
    auto c = calibrated->components();
    // Components 1, 0, 0, 0.5 become r 255, g 0, b 0 and opacity 50.
    return make(float(c[0] * 255), float(c[1] * 255), float(c[2] * 255), float(c[3] * 100));
}

void KXScriptColor::normalizeColor(float* red, float* green, float* blue, float* alpha)
{
    *red /= 255;
    *green /= 255;
    *blue /= 255;
    if (alpha) *alpha /= 100;
}

plat::Ref<plat::Color> KXScriptColor::colorWithScriptObject(const plat::Value& object, const plat::Color* oldColor)
{
    if (!isValidColorObject(object)) return plat::Ref<plat::Color>(const_cast<plat::Color*>(oldColor));
    // Passed through in its own colour space, without the conversion to generic RGB.
    if (plat::Color* color = object.asObject<plat::Color>()) return plat::Ref<plat::Color>(color);

    float r = floatValue(scriptValueForKey(object, "r"));
    float g = floatValue(scriptValueForKey(object, "g"));
    float b = floatValue(scriptValueForKey(object, "b"));
    // Without an opacity the old colour's alpha stays; without both the colour is transparent.
    // An opacity that has no number's reading (an object) counts as absent: the original's
    // reading raised there.
    float opacity = 0;
    plat::Value given = scriptValueForKey(object, "opacity");
    // A null opacity counts as given and has to be tested by name, since answersNumber refuses
    // null. A missing key reads as the undefined marker and goes on to the old colour.
    if (given.isNull() || answersNumber(given))
        opacity = floatValue(given);
    else if (oldColor)
        opacity = float(oldColor->alpha() * 100);
    // The old alpha was multiplied by 100 so that this one call suits both sources: 0.5 becomes 50
    // and then 0.5 again.
    normalizeColor(&r, &g, &b, &opacity);
    const double components[] = { r, g, b, opacity };
    return plat::Color::create(calibratedRGB(), components);
}

bool KXScriptColor::canBuildColorFromArguments(const plat::Array& arguments)
{
    return arguments.size() >= 3 && answersNumber(arguments[0]) && answersNumber(arguments[1])
        && answersNumber(arguments[2]);
}

plat::Ref<plat::Color> KXScriptColor::colorWithScriptArgs(const plat::Array& arguments)
{
    if (!canBuildColorFromArguments(arguments)) return nullptr;
    float r = floatValue(arguments[0]), g = floatValue(arguments[1]), b = floatValue(arguments[2]);
    // A fourth argument that is no number, null included, counts as absent here. The arguments
    // 255, 0, 0, 50 give 1, 0, 0, 0.5.
    float opacity = arguments.size() > 3 && answersNumber(arguments[3]) ? floatValue(arguments[3]) : 100;
    normalizeColor(&r, &g, &b, &opacity);
    const double components[] = { r, g, b, opacity };
    return plat::Color::create(calibratedRGB(), components);
}

void KXScriptColor::getRGB(float* red, float* green, float* blue) const
{
    if (red) *red = r_;
    if (green) *green = g_;
    if (blue) *blue = b_;
}

std::string KXScriptColor::objectIdentifierString() const
{
    return "{r: " + std::to_string(KXScriptTruncatedComponent(r_))
        + ", g: " + std::to_string(KXScriptTruncatedComponent(g_))
        + ", b: " + std::to_string(KXScriptTruncatedComponent(b_)) + "}";
}

std::vector<std::pair<std::string, float>> KXScriptColor::scriptFields() const
{
    // The first three names must match colorComponentsNames, or a colour handed back by a script
    // would fail isValidColorObject.
    return { { "r", r_ }, { "g", g_ }, { "b", b_ }, { "opacity", opacity_ } };
}
