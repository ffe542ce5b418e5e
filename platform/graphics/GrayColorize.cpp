/*
 * Recolours 8-bit pixels in place through a lookup table built once per call from the gray level
 * and the colour. Both overloads use the same ramp and index it by the channel sum; the bitmap
 * version leaves the walk over the pixels to mapBitmap, while the context version unpacks each
 * word itself. Unsuitable input is refused before a pixel changes.
 */
#include "platform/graphics/GrayColorize.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/GrayLevelMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {

// Black below the level, the colour at it, white above, over the levels of the mean (the mean of
// three 8-bit channels, times three, is 0 … 765).
graymapping::Ramp tintRamp(double gray, const Color& color)
{
    RGBA m = color.rgba();
    const double black[3] = { 0, 0, 0 }, white[3] = { 1, 1, 1 };
    const double target[3] = { m.red, m.green, m.blue };
    return graymapping::Ramp(766, gray, black, target, white);
}

// Sums run from 0 to 765, one for each of the ramp's 766 entries, so no division is needed; 255 +
// 0 + 0 lands on level 255/765, a third.
size_t channelSum(int r, int g, int b) { return size_t(r + g + b); }

} // namespace

bool colorizeByMappingGray(BitmapImageRep& bitmap, double gray, const Color& color)
{
    if (!std::isfinite(gray)) return false;
    if (!graymapping::isMappable(bitmap)) return false;
    graymapping::mapBitmap(bitmap, tintRamp(gray, color), channelSum);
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
    const graymapping::Ramp ramp = tintRamp(gray, color);
    auto* data = static_cast<uint8_t*>(context.data());
    for (size_t y = 0; y < context.height(); ++y) {
        auto* row = data + y * context.bytesPerRow();
        for (size_t x = 0; x < context.width(); ++x) {
            // Host-order words: alpha in the top byte, then red, green, blue.
            uint32_t word;
            std::memcpy(&word, row + x * 4, 4);
            // An opaque context's top byte carries no alpha, so the pixel counts as fully covered
            // and is mapped as straight colour.
            uint8_t a = opaque ? 255 : uint8_t(word >> 24);
            uint8_t r = uint8_t(word >> 16), g = uint8_t(word >> 8), b = uint8_t(word);
            graymapping::mapPixel(ramp, channelSum, &r, &g, &b, a, !opaque);
            // The top byte goes back as it was read, even in an opaque context.
            word = (word & 0xff000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
            std::memcpy(row + x * 4, &word, 4);
        }
    }
    return true;
}

} // namespace plat
