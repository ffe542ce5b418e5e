// Mapping the gray levels of 8-bit pixels onto colours along two straight pieces: level 0 onto a
// low colour, the mid level onto a mid colour, level 1 onto a high colour. What the control tint
// and the bitmaps' gray mapping share. Internal to platform/graphics.
#pragma once

#include "platform/graphics/BitmapImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plat::graymapping {

// The three channels' 8-bit results over `levels` evenly spaced gray levels (index i stands for
// level i / (levels − 1)). `mid` is clamped inside 0.001 … 0.999, so neither piece divides by
// zero; colour components are clamped to 0 … 1.
struct Ramp {
    std::vector<uint8_t> channel[3];

    Ramp(size_t levels, double mid, const double low[3], const double middle[3], const double high[3])
    {
        const double n = std::clamp(mid, 0.001, 0.999);
        double lo[3], md[3], hi[3];
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::clamp(low[c], 0.0, 1.0);
            md[c] = std::clamp(middle[c], 0.0, 1.0);
            hi[c] = std::clamp(high[c], 0.0, 1.0);
            channel[c].resize(levels);
        }
        for (size_t i = 0; i < levels; ++i) {
            const double level = double(i) / double(levels - 1);
            for (int c = 0; c < 3; ++c) {
                double v = level <= n ? lo[c] + (md[c] - lo[c]) * level / n
                                      : md[c] + (hi[c] - md[c]) * (level - n) / (1 - n);
                channel[c][i] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            }
        }
    }
};

// Maps one pixel whose colour channels are `r`, `g`, `b` (premultiplied by `alpha` when
// `premultiplied`) in place, in the same form. `index(r, g, b)` answers the ramp index of the
// straight colour. A premultiplied pixel of alpha 0 has no colour and is left alone.
template <class Index>
inline void mapPixel(
    const Ramp& ramp, Index index, uint8_t* r, uint8_t* g, uint8_t* b, uint8_t alpha, bool premultiplied)
{
    if (premultiplied && alpha == 0) return;
    int straight[3] = { *r, *g, *b };
    if (premultiplied && alpha != 255)
        for (int& v : straight) v = std::min(255, int((v * 255 + alpha / 2) / alpha));
    const size_t at = index(straight[0], straight[1], straight[2]);
    uint8_t* out[3] = { r, g, b };
    for (int c = 0; c < 3; ++c) {
        int v = ramp.channel[c][at];
        if (premultiplied && alpha != 255) v = (v * alpha + 127) / 255;
        *out[c] = uint8_t(v);
    }
}

// Whether the bitmap has the layout the mapping works on: 8-bit RGBA or ARGB, integer samples,
// premultiplied or not, with pixels.
inline bool isMappable(const BitmapImageRep& bitmap)
{
    return bitmap.bitsPerSample() == 8 && bitmap.samplesPerPixel() == 4 && bitmap.hasAlpha()
        && bitmap.bitsPerPixel() == 32 && !(bitmap.bitmapFormat() & FloatingPointSamplesBitmapFormat)
        && bitmap.bitmapData() && bitmap.pixelsWide() > 0 && bitmap.pixelsHigh() > 0;
}

// Maps every pixel of a bitmap that isMappable.
template <class Index> void mapBitmap(BitmapImageRep& bitmap, const Ramp& ramp, Index index)
{
    const bool alphaFirst = bitmap.bitmapFormat() & AlphaFirstBitmapFormat;
    const bool premultiplied = !(bitmap.bitmapFormat() & AlphaNonpremultipliedBitmapFormat);
    uint8_t* data = bitmap.bitmapData();
    for (int64_t y = 0; y < bitmap.pixelsHigh(); ++y) {
        uint8_t* p = data + y * bitmap.bytesPerRow();
        for (int64_t x = 0; x < bitmap.pixelsWide(); ++x, p += 4) {
            if (alphaFirst)
                mapPixel(ramp, index, p + 1, p + 2, p + 3, p[0], premultiplied);
            else
                mapPixel(ramp, index, p, p + 1, p + 2, p[3], premultiplied);
        }
    }
}

} // namespace plat::graymapping
