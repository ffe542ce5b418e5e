/*
 * Lays a repeating texture over the input picture by shifting each pixel's colour channels by an
 * amount looked up from a grey mask. The setters store parameters and raise flags, and the work
 * waits until outputCGImage is asked for. That call fetches the input pixels, lets prepareTexture
 * load and scale the texture and emboss it into the mask, then maps mask bytes to signed shifts
 * through intensityTable. Texture, mask and table are rebuilt separately, so a new relief or
 * inversion leaves the mask alone and a new emboss direction leaves the scaled texture alone.
 */
#include "deckcore/effects/KXTexturizerEffect.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/ImageRep.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QUOR_DEFINE_CLASS(KXTexturizerEffect, "KXTexturizerEffect")

namespace {

// Checked while the sides are still doubles, before they are converted to size_t and multiplied
// into a buffer size.
constexpr double kMaxMaskSide = 32767;

// The eight emboss directions: the neighbours (row, column offsets) weighted +1 and −1.
struct EmbossKernel {
    int plusRow, plusColumn, minusRow, minusColumn;
};
constexpr EmbossKernel kEmbossKernels[8] = {
    { -1, -1, 1, 1 }, // top-left against bottom-right
    { -1, 0, 1, 0 }, // top against bottom
    { -1, 1, 1, -1 }, // top-right against bottom-left
    { 0, 1, 0, -1 }, // right against left
    { 1, 1, -1, -1 }, // bottom-right against top-left
    { 1, 0, -1, 0 }, // bottom against top
    { 1, -1, -1, 1 }, // bottom-left against top-right
    { 0, -1, 0, 1 }, // left against right
};

// Adding count before the remainder keeps the sum from going negative: index 0 with offset -1 and
// count 10 gives 9. This holds for offsets down to -count, and count must not be zero.
size_t wrapped(size_t index, int offset, size_t count)
{
    return size_t((int64_t(index) + offset + int64_t(count)) % int64_t(count));
}

// A texture given by name must name a file among the resources, never a path out of them.
bool isPlainFileName(const std::string& name)
{
    // Refusing a leading dot also rules out "..", besides names that are only an extension.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos
        && name.front() != '.';
}

} // namespace

plat::Ref<KXTexturizerEffect> KXTexturizerEffect::initWithName(const std::string& name)
{
    plat::Ref<KXTexturizerEffect> effect = plat::make<KXTexturizerEffect>();
    if (!effect->takeDescriptionEntry(name)) return nullptr;
    effect->setDefaults();
    return effect;
}

// Builds the shift for each mask byte from a cubic curve, nearly flat around the middle and steep
// at both ends. Relief counts by its magnitude, clamped to 1, and a larger one gives a smaller k
// and so stronger shifts. At relief 1 without inversion, mask byte 0 gives 125 and mask byte 255
// gives -125, so dark mask areas lighten the picture and light ones darken it.
std::array<int8_t, 256> KXTexturizerEffect::intensityTableFor(double relief, bool invert)
{
    const double d = std::min(1.0, std::max(0.0, std::fabs(relief)));
    const double k = 2550 / (68 * d + 31.9);
    // The curve is kept in 16 bits and scaled by its middle as the stored tables were; the
    // wrap-arounds of both steps cancel.
    std::array<int16_t, 256> temporary {};
    for (int i = 0; i < 256; ++i) {
        const double x = (i - 128) / k;
        const int16_t value = int16_t(std::lround(((x * x * x + 128 + 1) * 65535) / 255));
        // Without inversion the curve is stored back to front, so mask byte 0 takes the value
        // worked out for i = 255.
        temporary[size_t(invert ? i : 255 - i)] = value;
    }
    std::array<int8_t, 256> table {};
    const int m = 2 * temporary[127];
    if (m == 0) {
        std::memcpy(table.data(), temporary.data(), table.size());
        return table;
    }
    // At relief 1 without inversion, entry 0 holds 64806 wrapped to -730 and m is -64766, which
    // comes to about 125.1 and rounds to 125. Entry 255 comes to 131, which the narrowing to
    // int8_t turns into -125.
    for (size_t i = 0; i < 256; ++i) table[i] = int8_t(std::lround(double(temporary[i]) / m * -255 + 128));
    return table;
}

// Equal neighbours give the middle value 128, and a negative difference counts down from there,
// stopping at 0: plus 100 and minus 150 give 78. A positive difference of whatever size gives 255.
uint8_t KXTexturizerEffect::embossedMaskByte(int plus, int minus)
{
    const int v = plus - minus;
    if (v > 0) return 255;
    return uint8_t(std::max(0, 128 + v));
}

void KXTexturizerEffect::setInvertMask(const plat::Value& value)
{
    if (!value.isNumber()) return;
    setAttributeForKey(plat::Value(value.asBool()), KXTEInversionFlagKey);
    shouldUpdateIntensityTable_ = true;
}

void KXTexturizerEffect::setRelief(const plat::Value& value)
{
    if (!value.isNumber() || std::isnan(value.asDouble())) return;
    setAttributeForKey(value, KXTEReliefKey);
    shouldUpdateIntensityTable_ = true;
}

// The scale sets the size of the grey texture, so the texture has to be drawn again;
// prepareTexture then renews the mask as well.
void KXTexturizerEffect::setScale(const plat::Value& value)
{
    if (!value.isNumber()) return;
    setAttributeForKey(value, KXTEScaleKey);
    shouldUpdateTexturePixels_ = true;
}

void KXTexturizerEffect::setEmboss(const plat::Value& value)
{
    if (!value.isNumber()) return;
    setAttributeForKey(value, KXTEEmbossKey);
    shouldUpdateMaskPixels_ = true;
}

// Takes either a resource file name, which is loaded later by prepareTexture, or a picture, which
// is used directly. Other values are ignored.
void KXTexturizerEffect::setTextureImage(const plat::Value& value)
{
    if (value.isString()) {
        if (!isPlainFileName(value.asString())) return;
        // The same name is skipped only while no picture is held. Otherwise the held picture may
        // have been handed in directly, and the name must replace it.
        if (effectAttributes()[KXTETextureImageKey] == value && !textureImage_) return;
        setAttributeForKey(value, KXTETextureImageKey);
        textureImage_ = nullptr;
        shouldUpdateTexturePixels_ = true;
        return;
    }
    auto* picture = value.asObject<plat::PlatformImage>();
    if (!picture || picture == textureImage_.get()) return;
    textureImage_ = picture;
    // A picture is kept in textureImage_ alone and not stored as an attribute, so the finished
    // output is dropped here; outputCGImage would otherwise return it without looking at the
    // flags.
    dropCachedOutputs();
    shouldUpdateTexturePixels_ = true;
}

// True means that the key is known, not that the value was accepted: the setters silently ignore
// values of the wrong type.
bool KXTexturizerEffect::setParameterForKey(const plat::Value& value, const std::string& key)
{
    if (key == KXTEEmbossKey)
        setEmboss(value);
    else if (key == KXTEReliefKey)
        setRelief(value);
    else if (key == KXTEScaleKey)
        setScale(value);
    else if (key == KXTEInversionFlagKey)
        setInvertMask(value);
    else if (key == KXTETextureImageKey)
        setTextureImage(value);
    else
        return false;
    return true;
}

const std::array<int8_t, 256>& KXTexturizerEffect::intensityTable()
{
    if (shouldUpdateIntensityTable_ || !intensityTableInitialized_) {
        intensityTable_ = intensityTableFor(
            effectAttributes()[KXTEReliefKey].asDouble(), effectAttributes()[KXTEInversionFlagKey].asBool());
        intensityTableInitialized_ = true;
        shouldUpdateIntensityTable_ = false;
    }
    return intensityTable_;
}

// Brings the mask up to date and returns false when no texture can be had or its scaled size is
// unusable. The steps depend on each other in order: load the picture, draw it scaled in grey,
// emboss the grey into the mask.
bool KXTexturizerEffect::prepareTexture()
{
    if (!textureImage_) {
        const plat::Value& named = effectAttributes()[KXTETextureImageKey];
        if (!named.isString() || !isPlainFileName(named.asString())) return false;
        const std::string& file = named.asString();
        // Only the last dot separates the extension, so "a.b.png" is looked up as "a.b" with
        // "png".
        const size_t dot = file.rfind('.');
        textureImage_ = dot == std::string::npos
            ? loadImageWithNameExtension(file, {})
            : loadImageWithNameExtension(file.substr(0, dot), file.substr(dot + 1));
        if (!textureImage_) return false;
        shouldUpdateTexturePixels_ = true;
    }
    plat::ImageRep* best = textureImage_->bestRepresentation();
    const plat::Size textureSize = best ? best->size() : plat::Size {};
    const double textureWidth = std::ceil(textureSize.width), textureHeight = std::ceil(textureSize.height);
    if (!(textureWidth >= 1 && textureHeight >= 1)) return false;

    if (shouldUpdateTexturePixels_ || maskPixels_.empty()) {
        const double scale = effectAttributes()[KXTEScaleKey].asDouble();
        // A scale of zero or less made a mask no pixel wide, and the repeat divided by it.
        if (!std::isfinite(scale) || scale <= 0) return false;
        const double width = std::ceil(textureWidth * scale), height = std::ceil(textureHeight * scale);
        if (!(width >= 1 && height >= 1 && width <= kMaxMaskSide && height <= kMaxMaskSide)) return false;
        maskWidth_ = size_t(width);
        maskHeight_ = size_t(height);
        // Rounds up to a multiple of 4 with at least one spare byte per row: width 3 gives 4,
        // width 4 gives 8.
        maskBytesPerRow_ = (maskWidth_ + 4) & ~size_t(3);
        maskPixelsSize_ = maskBytesPerRow_ * maskHeight_;
        try {
            // One buffer holds two planes of maskPixelsSize_ bytes, the finished mask first and
            // the grey texture behind it. It only grows here, so its size may exceed what the
            // present mask uses.
            if (maskPixels_.size() < 2 * maskPixelsSize_) maskPixels_.resize(2 * maskPixelsSize_);
        } catch (const std::bad_alloc&) {
            // The mask dimensions have already changed, so the buffer is emptied to force a
            // rebuild on the next call.
            maskPixels_.clear();
            return false;
        }
        plat::Ref<plat::BitmapContext> grey
            = plat::BitmapContext::create(maskPixels_.data() + maskPixelsSize_, maskWidth_, maskHeight_, 8,
                maskBytesPerRow_, plat::ColorSpace::deviceGray(), uint32_t(plat::ImageAlphaInfo::None));
        if (!grey) {
            maskPixels_.clear();
            return false;
        }
        copyCocoaImageToCGBitmapContext(textureImage_.get(), grey.get());
        // The drawing has to reach the buffer before the emboss step below reads it.
        grey->flush();
        grey = nullptr;
        shouldUpdateTexturePixels_ = false;
        shouldUpdateMaskPixels_ = true;
    }

    if (shouldUpdateMaskPixels_) {
        const double direction = effectAttributes()[KXTEEmbossKey].asDouble();
        const uint8_t* texture = maskPixels_.data() + maskPixelsSize_;
        uint8_t* mask = maskPixels_.data();
        // Fractions are cut off, so 2.7 picks the second kernel, top against bottom. A NaN fails
        // both comparisons and ends in the flat mask.
        if (direction >= 1 && direction < 9) {
            const EmbossKernel& kernel = kEmbossKernels[size_t(direction) - 1];
            for (size_t row = 0; row < maskHeight_; ++row)
                for (size_t column = 0; column < maskWidth_; ++column) {
                    // Neighbours wrap round the edges because the mask is repeated across the
                    // picture; the borders are then embossed against the pixels they will adjoin.
                    const int plus = texture[wrapped(row, kernel.plusRow, maskHeight_) * maskBytesPerRow_
                        + wrapped(column, kernel.plusColumn, maskWidth_)];
                    const int minus = texture[wrapped(row, kernel.minusRow, maskHeight_) * maskBytesPerRow_
                        + wrapped(column, kernel.minusColumn, maskWidth_)];
                    mask[row * maskBytesPerRow_ + column] = embossedMaskByte(plus, minus);
                }
        } else {
            // No direction: a flat mask, the middle of the curve.
            std::fill(mask, mask + maskPixelsSize_, uint8_t(128));
        }
        shouldUpdateMaskPixels_ = false;
    }
    return true;
}

plat::Ref<plat::Image> KXTexturizerEffect::outputCGImage()
{
    // A finished image is returned as it is, without checking the update flags, so a change of
    // parameter takes effect only once the cached output has been dropped.
    if (outputCGImage_) return outputCGImage_;
    size_t width, height, rowBytes;
    if (!refreshInputPixels(width, height, rowBytes)) return nullptr;
    if (!prepareTexture()) return nullptr;
    std::vector<uint8_t> output;
    try {
        output.resize(rowBytes * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const std::array<int8_t, 256>& table = intensityTable();
    for (size_t i = 0; i < height; ++i) {
        const auto* in = reinterpret_cast<const uint32_t*>(inputPixels_.data() + i * rowBytes);
        auto* out = reinterpret_cast<uint32_t*>(output.data() + i * rowBytes);
        // The mask repeats from the first row and column: with a mask 100 pixels high, picture row
        // 250 uses mask row 50.
        const uint8_t* maskRow = maskPixels_.data() + (i % maskHeight_) * maskBytesPerRow_;
        for (size_t j = 0; j < width; ++j) {
            const uint32_t pixel = in[j], alpha = pixel >> 24;
            // A fully transparent pixel has no straight colour to recover, so it stays zero.
            if (alpha == 0) {
                out[j] = 0;
                continue;
            }
            const double t = table[maskRow[j % maskWidth_]];
            // The shift applies to the straight colour, so the channel is taken out of its
            // premultiplied form first and put back afterwards. Alpha itself is unchanged.
            const uint32_t r = premultipliedChannel(straightChannel((pixel >> 16) & 0xFF, alpha) + t, alpha);
            const uint32_t g = premultipliedChannel(straightChannel((pixel >> 8) & 0xFF, alpha) + t, alpha);
            const uint32_t b = premultipliedChannel(straightChannel(pixel & 0xFF, alpha) + t, alpha);
            out[j] = alpha << 24 | r << 16 | g << 8 | b;
        }
    }
    outputCGImage_ = imageWithNativePixels(std::move(output), width, height);
    return outputCGImage_;
}
