/*
 * Replaces one colour of a picture by another, pixel by pixel. The setters only record the
 * colours, tolerance and flags; outputCGImage does the work on a copy of the premultiplied pixels.
 * It converts each pixel to straight components, compares it, writes a match back premultiplied
 * and wraps the result in a new sRGB image. Unless both colours are set, the pixels pass through
 * unchanged.
 */
#include "deckcore/transition/KXReplaceColorsEffect.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The colour components are not multiplied by alpha, so a half-covered red has the same r, g and b
// as a full one.
struct Straight {
    double r, g, b, a;
};

Straight straightOf(uint32_t pixel)
{
    double a = double(pixel >> 24) / 255;
    // A clear pixel has no colour to recover and gives 0 instead of a division by zero. For
    // 0x80400000 alpha is 128/255 and red is 64/128 = 0.5. The minimum holds a component larger
    // than its alpha at 1.
    auto component = [&](int shift) { return a > 0 ? std::min(1.0, double((pixel >> shift) & 0xFF) / 255 / a) : 0.0; };
    return { component(16), component(8), component(0), a };
}

uint32_t premultipliedOf(const Straight& c)
{
    // Without the clamp a component above 1 would scale past 255 and spill into the neighbouring
    // byte when shifted.
    auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(c.a) << 24 | byte(c.r * c.a) << 16 | byte(c.g * c.a) << 8 | byte(c.b * c.a);
}

Straight straightOf(const plat::Color* color)
{
    plat::RGBA rgba = color->rgba();
    return { rgba.red, rgba.green, rgba.blue, rgba.alpha };
}

bool near(const Straight& a, const Straight& b, double tolerance, bool ignoreAlpha)
{
    // Half a step of 8 bits is always allowed: colours come back from bytes.
    double t = tolerance + 0.5 / 255;
    bool rgb = std::fabs(a.r - b.r) <= t && std::fabs(a.g - b.g) <= t && std::fabs(a.b - b.b) <= t;
    return rgb && (ignoreAlpha || std::fabs(a.a - b.a) <= t);
}

} // namespace

KXReplaceColorsEffect::KXReplaceColorsEffect(const std::string& name)
{
    setName(name);
    setCategory("Bitmap");
}

void KXReplaceColorsEffect::setTolerance(float tolerance)
{
    // NaN is tested first because std::clamp would let it through, and no comparison against it
    // would ever match.
    tolerance_ = std::isnan(tolerance) ? 0.0f : std::clamp(tolerance, 0.0f, 1.0f);
}

void KXReplaceColorsEffect::setValueForKey(const plat::Value& value, const std::string& key)
{
    if (key == "ExchangeColors")
        exchangeColors_ = value.asBool();
    else if (key == "IgnoreAlpha")
        ignoreAlpha_ = value.asBool();
    else
        KXEffect::setValueForKey(value, key);
}

plat::Ref<plat::Image> KXReplaceColorsEffect::outputCGImage() const
{
    if (!input_) return nullptr;
    std::vector<uint32_t> pixels = input_->copyPremultipliedPixels();
    if (source_ && target_) {
        Straight source = straightOf(source_.get()), target = straightOf(target_.get());
        for (uint32_t& pixel : pixels) {
            Straight c = straightOf(pixel);
            const Straight* replacement = nullptr;
            // The source is tested first, so a pixel near both colours becomes the target. Each
            // pixel is decided once from its original value, so an exchange does not undo itself.
            if (near(c, source, tolerance_, ignoreAlpha_))
                replacement = &target;
            else if (exchangeColors_ && near(c, target, tolerance_, ignoreAlpha_))
                replacement = &source;
            // Pixels that do not match keep their exact bytes and are spared the rounding of a
            // conversion there and back.
            if (!replacement) continue;
            Straight out = *replacement;
            // The pixel's own coverage carries over: a clear target (the image layer's
            // transparent colour) makes the pixel vanish, an opaque one keeps its alpha.
            if (ignoreAlpha_) out.a = c.a * replacement->a;
            pixel = premultipliedOf(out);
        }
    }
    size_t width = input_->width(), height = input_->height();
    std::vector<uint8_t> bytes(pixels.size() * 4);
    // The words are copied as they lie in memory, so the image has to be declared in native byte
    // order, with rows of width * 4 bytes and no padding.
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return plat::Image::create(width, height, 8, 32, width * 4, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native,
        plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
}

QUOR_DEFINE_CLASS(KXReplaceColorsEffect, "KXReplaceColorsEffect")
