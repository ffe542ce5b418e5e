/*
 * Replaces the pixels of an image that lie within a tolerance of a source colour by a target
 * colour, and on request exchanges the two. outputCGImage() copies the input pixels, reduces both
 * colours to records once, runs matches() on each pixel and caches the resulting image; the colour
 * setters drop that cache. One shared instance with a clear target serves the picture render
 * layers through a function installed during static initialisation. Its callers share its state,
 * so each use sets image, colour and tolerance anew.
 */
#include "deckcore/effects/KXReplaceColorsEffect.h"

#include "deckcore/pictures/KXImageRenderLayers.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QUOR_DEFINE_CLASS(KXReplaceColorsEffect, "KXReplaceColorsEffect")

KXReplaceColorsEffect* KXTransparentColorEffect()
{
    static KXReplaceColorsEffect* effect = [] {
        auto made = plat::make<KXReplaceColorsEffect>("ReplaceColors");
        made->setTargetColor(plat::Color::clear().get());
        made->setValueForKey(plat::Value(false), "ExchangeColors");
        made->setValueForKey(plat::Value(true), "IgnoreAlpha");
        // Leaking the reference keeps the shared effect alive until the process ends.
        return made.leak();
    }();
    return effect;
}

namespace {

// The picture render layers remove a picture's transparent colour through the shared effect.
plat::Ref<plat::Image> removeTransparentColor(plat::Image* image, plat::Color* color, double tolerance)
{
    KXReplaceColorsEffect* effect = KXTransparentColorEffect();
    effect->setInputImage(image);
    effect->setSourceColor(color);
    effect->setTolerance(tolerance);
    plat::Ref<plat::Image> output = effect->outputCGImage();
    // The output has to be fetched before this; clearing both inputs then keeps the shared effect
    // from holding on to the picture.
    effect->setSourceColor(nullptr);
    effect->setInputImage(nullptr);
    return output;
}

[[maybe_unused]] const bool installed = [] {
    KXSetTransparentColorRemover(&removeTransparentColor);
    return true;
}();

} // namespace

namespace {

// Half a step of 8 bits: colours come back from bytes.
constexpr double kHalfStep = 0.5 / 255;

struct HueChromaLightness {
    double hue = 0, chroma = 0, lightness = 0;
};

HueChromaLightness hclOf(double r, double g, double b)
{
    const double max = std::max({ r, g, b }), min = std::min({ r, g, b });
    HueChromaLightness out;
    out.chroma = max - min;
    out.lightness = (max + min) / 2;
    if (out.chroma > 0) {
        double h;
        if (max == r) {
            h = (g - b) / out.chroma;
            // Hues just below red wrap round: magenta (1, 0, 1) gives -1, then 5, and so a hue of
            // 5/6.
            if (h < 0) h += 6;
        } else if (max == g) {
            h = (b - r) / out.chroma + 2;
        } else {
            h = (r - g) / out.chroma + 4;
        }
        out.hue = h / 6;
    }
    return out;
}

// What the match needs of a colour, computed once per output.
struct ColorRecord {
    uint32_t alpha = 0;
    HueChromaLightness hcl;
    uint32_t premultiplied = 0;
};

uint32_t byteOf(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

ColorRecord recordOf(const plat::RGBA& c)
{
    ColorRecord record;
    record.alpha = byteOf(c.alpha);
    record.hcl = hclOf(std::clamp(c.red, 0.0, 1.0), std::clamp(c.green, 0.0, 1.0), std::clamp(c.blue, 0.0, 1.0));
    // Laid out like the image's pixels, alpha on top: red at alpha 0.5 becomes 0x80800000.
    record.premultiplied = record.alpha << 24 | byteOf(c.red * c.alpha) << 16 | byteOf(c.green * c.alpha) << 8
        | byteOf(c.blue * c.alpha);
    return record;
}

bool matches(uint32_t pixel, const ColorRecord& k, double t, bool ignoreAlpha, double* distance)
{
    if (distance) *distance = 0;
    // At full tolerance everything matches at distance 0, whatever its alpha.
    if (t >= 254.5 / 255) return true;
    if (pixel == k.premultiplied) return true;
    const uint32_t alpha = pixel >> 24;
    // A clear pixel has no colour to compare, and dividing by its alpha below would fail, so alpha
    // alone decides: a colour of alpha 51 (0.2) matches at tolerance 0.25.
    if (alpha == 0) return ignoreAlpha || k.alpha == 0 || double(k.alpha) / 255 <= t;
    if (t <= kHalfStep) return false;
    if (!ignoreAlpha) {
        if (std::fabs(double(alpha) - double(k.alpha)) / 255 > t + kHalfStep) return false;
        if (k.alpha == 0) return true;
    }
    // Undoes the premultiplication: a byte of 64 at alpha 128 is 0.5. The cap covers colour bytes
    // larger than alpha.
    auto straight = [&](int shift) { return std::min(1.0, double((pixel >> shift) & 0xFF) / double(alpha)); };
    const HueChromaLightness p = hclOf(straight(16), straight(8), straight(0));
    const double dl = p.lightness - k.hcl.lightness, dc = p.chroma - k.hcl.chroma;
    double hueTerm = 0;
    if (p.chroma > kHalfStep && k.hcl.chroma > kHalfStep) {
        double dh = std::fabs(p.hue - k.hcl.hue);
        // Hue is a circle, so 0.95 and 0.05 are 0.1 apart, not 0.9; differences from 1/6 to 5/6
        // count as 1/6.
        if (dh > 5.0 / 6)
            dh = 1 - dh;
        else if (dh > 1.0 / 6)
            dh = 1.0 / 6;
        // 36 cancels the square of 1/6, so fully saturated red and blue get a term of 1; greys get
        // none.
        hueTerm = 36 * p.chroma * k.hcl.chroma * dh * dh;
    }
    // Pure red against mid grey 0.5 differs in chroma alone: the root of 0.75, about 0.87.
    const double d = std::sqrt(dl * dl + 0.75 * dc * dc + hueTerm);
    if (d > t + kHalfStep) return false;
    if (distance) *distance = d;
    return true;
}

} // namespace

KXReplaceColorsEffect::KXReplaceColorsEffect(const std::string& name)
{
    takeDescriptionEntry(name);
    source_ = plat::Color::createDeviceRGB(1, 1, 1, 1);
    target_ = plat::Color::createDeviceRGB(0, 0, 0, 1);
    // setTolerance() maps onto these limits, which come from the description entry taken above.
    minTolerance_ = inputLimit(KXReplaceColorsToleranceKey, KXAttributeMin, 0);
    maxTolerance_ = inputLimit(KXReplaceColorsToleranceKey, KXAttributeMax, 1);
    setDefaults();
}

plat::Ref<KXReplaceColorsEffect> KXReplaceColorsEffect::initWithName(const std::string& name)
{
    plat::Ref<KXReplaceColorsEffect> effect = plat::make<KXReplaceColorsEffect>(name);
    return effect->attributes().empty() ? nullptr : effect;
}

bool KXReplaceColorsEffect::pixelMatchesColor(
    uint32_t pixel, const plat::RGBA& color, double tolerance, bool ignoreAlpha, double* distance)
{
    return matches(pixel, recordOf(color), tolerance, ignoreAlpha, distance);
}

void KXReplaceColorsEffect::setSourceColor(plat::Color* color)
{
    if (color == source_.get() || (color && source_ && color->isEqual(source_.get()))) return;
    source_ = color ? color->convertedTo(plat::ColorSpace::deviceRGB()) : nullptr;
    // A colour that cannot be converted is kept as it is rather than lost.
    if (color && !source_) source_ = color;
    dropCachedOutputs();
}

void KXReplaceColorsEffect::setTargetColor(plat::Color* color)
{
    if (color == target_.get() || (color && target_ && color->isEqual(target_.get()))) return;
    target_ = color ? color->convertedTo(plat::ColorSpace::deviceRGB()) : nullptr;
    if (color && !target_) target_ = color;
    dropCachedOutputs();
}

void KXReplaceColorsEffect::setTolerance(double fraction)
{
    // NaN would pass through the clamp.
    if (std::isnan(fraction)) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // With limits 0 and 0.5, a fraction of 0.5 is stored as 0.25.
    setAttributeForKey(
        plat::Value(minTolerance_ + fraction * (maxTolerance_ - minTolerance_)), KXReplaceColorsToleranceKey);
}

bool KXReplaceColorsEffect::setParameterForKey(const plat::Value& value, const std::string& key)
{
    if (key == KXReplaceColorsToleranceKey) {
        if (value.isNumber()) setTolerance(value.asDouble());
        // The key counts as handled even when a value of the wrong type was ignored.
        return true;
    }
    if (key == KXReplaceColorsIgnoreAlphaKey || key == KXReplaceColorsExchangeColorsKey) {
        if (value.isNumber()) setAttributeForKey(plat::Value(value.asBool()), key);
        return true;
    }
    return false;
}

plat::Ref<plat::Image> KXReplaceColorsEffect::outputCGImage()
{
    if (outputCGImage_) return outputCGImage_;
    size_t width, height, rowBytes;
    if (!refreshInputPixels(width, height, rowBytes)) return nullptr;
    std::vector<uint8_t> output;
    try {
        // Works on a copy, so inputPixels_ stays unaltered for the next output.
        output.assign(inputPixels_.begin(), inputPixels_.begin() + ptrdiff_t(rowBytes * height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (source_ && target_) {
        const ColorRecord source = recordOf(source_->rgba()), target = recordOf(target_->rgba());
        const double t = effectAttributes()[KXReplaceColorsToleranceKey].asDouble();
        const bool ignoreAlpha = effectAttributes()[KXReplaceColorsIgnoreAlphaKey].asBool();
        const bool exchange = effectAttributes()[KXReplaceColorsExchangeColorsKey].asBool();
        for (size_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(output.data() + y * rowBytes);
            for (size_t x = 0; x < width; ++x) {
                const uint32_t pixel = row[x];
                double toSource = 0, toTarget = 0;
                const bool isSource = matches(pixel, source, t, ignoreAlpha, &toSource);
                uint32_t out = isSource ? target.premultiplied : pixel;
                // A pixel near both colours goes by the nearer one: 0.3 from the source and 0.1
                // from the target, it becomes the source colour. A tie keeps the target colour.
                if (exchange && matches(pixel, target, t, ignoreAlpha, &toTarget) && (!isSource || toSource > toTarget))
                    out = source.premultiplied;
                row[x] = out;
            }
        }
    }
    outputCGImage_ = imageWithNativePixels(std::move(output), width, height);
    return outputCGImage_;
}
