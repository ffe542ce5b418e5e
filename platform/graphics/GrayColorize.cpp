#include "platform/graphics/GrayColorize.h"

#include "platform/graphics/BitmapInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {

// The mapping of one gray level onto the three channels, as a table over the 256 levels of the
// mean (the mean of three 8-bit channels, times three, is 0 … 765).
struct GrayMapping {
    uint8_t channel[3][766];

    GrayMapping(double gray, const Color& color)
    {
        double n = std::clamp(gray, 0.001, 0.999);
        RGBA m = color.rgba();
        double target[3] = { std::clamp(m.red, 0.0, 1.0), std::clamp(m.green, 0.0, 1.0), std::clamp(m.blue, 0.0, 1.0) };
        for (int sum = 0; sum <= 765; ++sum) {
            double level = sum / 765.0;
            for (int c = 0; c < 3; ++c) {
                double v = level <= n ? target[c] * level / n : target[c] + (1 - target[c]) * (level - n) / (1 - n);
                channel[c][sum] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            }
        }
    }
};

// Maps one pixel whose colour channels are `rgb` (premultiplied by `alpha` when `premultiplied`),
// writing the result back in the same form.
inline void mapPixel(const GrayMapping& mapping, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t alpha, bool premultiplied)
{
    if (premultiplied && alpha == 0) return;
    int straight[3] = { *r, *g, *b };
    if (premultiplied && alpha != 255)
        for (int& v : straight) v = std::min(255, int((v * 255 + alpha / 2) / alpha));
    int sum = straight[0] + straight[1] + straight[2];
    uint8_t* out[3] = { r, g, b };
    for (int c = 0; c < 3; ++c) {
        int v = mapping.channel[c][sum];
        if (premultiplied && alpha != 255) v = (v * alpha + 127) / 255;
        *out[c] = uint8_t(v);
    }
}

} // namespace

bool colorizeByMappingGray(BitmapImageRep& bitmap, double gray, const Color& color)
{
    if (!std::isfinite(gray)) return false;
    if (bitmap.bitsPerSample() != 8 || bitmap.samplesPerPixel() != 4 || !bitmap.hasAlpha()
        || bitmap.bitsPerPixel() != 32 || (bitmap.bitmapFormat() & FloatingPointSamplesBitmapFormat)
        || !bitmap.bitmapData() || bitmap.pixelsWide() <= 0 || bitmap.pixelsHigh() <= 0)
        return false;
    bool alphaFirst = bitmap.bitmapFormat() & AlphaFirstBitmapFormat;
    bool premultiplied = !(bitmap.bitmapFormat() & AlphaNonpremultipliedBitmapFormat);
    GrayMapping mapping(gray, color);
    uint8_t* data = bitmap.bitmapData();
    for (int64_t y = 0; y < bitmap.pixelsHigh(); ++y) {
        uint8_t* p = data + y * bitmap.bytesPerRow();
        for (int64_t x = 0; x < bitmap.pixelsWide(); ++x, p += 4) {
            if (alphaFirst)
                mapPixel(mapping, p + 1, p + 2, p + 3, p[0], premultiplied);
            else
                mapPixel(mapping, p, p + 1, p + 2, p[3], premultiplied);
        }
    }
    return true;
}

bool colorizeByMappingGray(BitmapContext& context, double gray, const Color& color)
{
    if (!std::isfinite(gray)) return false;
    bool opaque = context.bitmapInfo() == BitmapInfo::NativeOpaque;
    if (!context.data() || context.width() == 0 || context.height() == 0 || context.bitsPerComponent() != 8
        || context.bitsPerPixel() != 32 || (context.bitmapInfo() != BitmapInfo::Native && !opaque))
        return false;
    context.flush();
    GrayMapping mapping(gray, color);
    auto* data = static_cast<uint8_t*>(context.data());
    for (size_t y = 0; y < context.height(); ++y) {
        auto* row = data + y * context.bytesPerRow();
        for (size_t x = 0; x < context.width(); ++x) {
            // Host-order words: alpha in the top byte, then red, green, blue.
            uint32_t word;
            std::memcpy(&word, row + x * 4, 4);
            uint8_t a = opaque ? 255 : uint8_t(word >> 24);
            uint8_t r = uint8_t(word >> 16), g = uint8_t(word >> 8), b = uint8_t(word);
            mapPixel(mapping, &r, &g, &b, a, !opaque);
            word = (word & 0xff000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
            std::memcpy(row + x * 4, &word, 4);
        }
    }
    return true;
}

} // namespace plat
