/*
 * Renders a picture with its edges lit, turning the brightness step across each pixel into a table
 * index and adding the table's value to the pixel's colour. A relief number is clamped, stored as
 * an attribute and turned into a new table in one step, so the attribute and the table agree.
 * Rendering waits until the picture is asked for, and the result is kept in outputCGImage_ and
 * returned as long as it is set.
 */
#include "deckcore/effects/KXEmbossEffect.h"

#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXEmbossEffect, "KXEmbossEffect")

namespace {

// Used only when the table is asked for before any relief has been accepted.
constexpr double kDefaultRelief = 400;

int sumOf(uint32_t pixel) { return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF); }

} // namespace

plat::Ref<KXEmbossEffect> KXEmbossEffect::initWithName(const std::string& name)
{
    plat::Ref<KXEmbossEffect> effect = plat::make<KXEmbossEffect>();
    if (!effect->takeDescriptionEntry(name)) return nullptr;
    effect->minReliefValue_ = float(effect->inputLimit(KXEEReliefValueKey, KXAttributeMin, 0));
    effect->maxReliefValue_ = float(effect->inputLimit(KXEEReliefValueKey, KXAttributeMax, 1000));
    // std::clamp in setRelief needs the lower limit first, so limits listed the wrong way round
    // are exchanged. They are set before the defaults because a relief clamped between two zeros
    // would become 0.
    if (effect->maxReliefValue_ < effect->minReliefValue_) std::swap(effect->minReliefValue_, effect->maxReliefValue_);
    effect->setDefaults();
    return effect;
}

std::array<int16_t, 256> KXEmbossEffect::intensityTableForRelief(double relief)
{
    std::array<int16_t, 256> table {};
    // At relief 400, index 0 gives 198, index 128 gives -2 and index 255 gives -202. Values fit
    // int16_t up to a relief of about 65000.
    for (int i = 0; i < 256; ++i) table[size_t(i)] = int16_t(std::lround(((i + 1) / -255.0 + 0.5) * relief));
    return table;
}

const std::array<int16_t, 256>& KXEmbossEffect::intensityTable()
{
    if (!intensityTableInitialized_) {
        intensityTable_ = intensityTableForRelief(kDefaultRelief);
        intensityTableInitialized_ = true;
    }
    return intensityTable_;
}

void KXEmbossEffect::setRelief(const plat::Value& relief)
{
    if (!relief.isNumber() || !std::isfinite(relief.asDouble())) return;
    const double clamped = std::clamp(relief.asDouble(), double(minReliefValue_), double(maxReliefValue_));
    // A relief within the limits is stored as the value given, and only a clamped one is replaced
    // by a new number.
    setAttributeForKey(clamped == relief.asDouble() ? relief : plat::Value(clamped), KXEEReliefValueKey);
    intensityTable_ = intensityTableForRelief(clamped);
    intensityTableInitialized_ = true;
}

bool KXEmbossEffect::setParameterForKey(const plat::Value& value, const std::string& key)
{
    // Both keys answer true even when their value is refused and nothing is stored.
    if (key == KXEEReliefValueKey) {
        setRelief(value);
        return true;
    }
    if (key == KXEEColorizeFlagKey) {
        if (value.isNumber()) setAttributeForKey(plat::Value(value.asBool()), key);
        return true;
    }
    return false;
}

plat::Ref<plat::Image> KXEmbossEffect::outputCGImage()
{
    if (outputCGImage_) return outputCGImage_;
    size_t width, height, rowBytes;
    if (!refreshInputPixels(width, height, rowBytes)) return nullptr;
    std::vector<uint8_t> output;
    try {
        output.resize(rowBytes * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const std::array<int16_t, 256>& table = intensityTable();
    const bool colorize = effectAttributes()[KXEEColorizeFlagKey].asBool();
    auto pixelAt = [&](size_t row, size_t column) {
        return reinterpret_cast<const uint32_t*>(inputPixels_.data() + row * rowBytes)[column];
    };
    for (size_t i = 0; i < height; ++i) {
        // With a single row, both neighbours are the row itself.
        const size_t above = i == 0 ? height - 1 : i - 1, below = i + 1 == height ? 0 : i + 1;
        auto* out = reinterpret_cast<uint32_t*>(output.data() + i * rowBytes);
        for (size_t j = 0; j < width; ++j) {
            const size_t left = j == 0 ? width - 1 : j - 1, right = j + 1 == width ? 0 : j + 1;
            const uint32_t pixel = pixelAt(i, j);
            const uint32_t alpha = pixel >> 24;
            if (alpha == 0) {
                out[j] = 0;
                continue;
            }
            // The difference runs from -255 to 255 and is centred on index 128, so steps beyond
            // the table use its end entries. At relief 400 an upper-left neighbour brighter by 30
            // picks index 158, which darkens the pixel by 49.
            const int g = (sumOf(pixelAt(above, left)) - sumOf(pixelAt(below, right))) / 3;
            const double t = table[size_t(std::clamp(g + 128, 0, 255))];
            uint32_t r, gr, b;
            if (colorize) {
                r = premultipliedChannel(t + straightChannel((pixel >> 16) & 0xFF, alpha), alpha);
                gr = premultipliedChannel(t + straightChannel((pixel >> 8) & 0xFF, alpha), alpha);
                b = premultipliedChannel(t + straightChannel(pixel & 0xFF, alpha), alpha);
            } else {
                // The shift is added to straight colour and the sum is premultiplied again, so
                // translucent pixels are shifted as strongly as opaque ones.
                r = gr = b = premultipliedChannel(t + straightChannel(uint32_t(sumOf(pixel)), alpha) / 3, alpha);
            }
            out[j] = alpha << 24 | r << 16 | gr << 8 | b;
        }
    }
    outputCGImage_ = imageWithNativePixels(std::move(output), width, height);
    return outputCGImage_;
}
