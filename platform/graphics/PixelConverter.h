// Conversions between the pixel layouts that images and bitmap contexts describe and the two
// layouts Cairo draws with: premultiplied host-order ARGB words and 8-bit coverage. Internal to
// platform/graphics.
#pragma once

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plat {

struct PixelLayout {
    size_t bitsPerComponent = 8;
    size_t bitsPerPixel = 32;
    size_t bytesPerRow = 0;
    size_t colorComponents = 3; // 0 for masks and alpha-only layouts
    ImageAlphaInfo alpha = ImageAlphaInfo::None;
    uint32_t byteOrder = BitmapInfo::ByteOrderDefault;
    bool isFloat = false;
    bool isMask = false; // one coverage sample per pixel: decoded 0 paints
    bool indexed = false; // the colour component is a palette index

    static PixelLayout make(
        size_t bpc, size_t bpp, size_t bytesPerRow, const ColorSpace* space, uint32_t bitmapInfo, bool isMask);
    // The number of fields in a pixel, alpha or ignored component included.
    size_t fields() const;
    // Bits of the alpha (or ignored) field.
    size_t alphaBits() const;
    bool alphaFirst() const;
    bool valid() const;
    // The least bytes a row of `width` pixels needs.
    size_t minimumBytesPerRow(size_t width) const { return (width * bitsPerPixel + 7) / 8; }
};

class PixelConverter {
public:
    // `width` × `height` pixels starting at pixel (x0, y0) of `data` (rows top-down) into
    // premultiplied sRGB ARGB words, `outStride` words a row. `space` may be null for masks and
    // alpha-only layouts; `decode` may be empty.
    static void readPremultiplied(const PixelLayout& layout, const uint8_t* data, const ColorSpace* space,
        std::span<const double> decode, size_t x0, size_t y0, size_t width, size_t height, uint32_t* out,
        size_t outStride);
    // Coverage bytes: for a mask 255 − decoded sample; for an alpha-only layout its alpha;
    // otherwise the luminance of the premultiplied colour.
    static void readCoverage(const PixelLayout& layout, const uint8_t* data, const ColorSpace* space,
        std::span<const double> decode, size_t x0, size_t y0, size_t width, size_t height, uint8_t* out,
        size_t outStride);
    // Whether `writePremultiplied` can store into the layout (the bitmap-context layouts).
    static bool isWritable(const PixelLayout& layout);
    // Premultiplied ARGB words back into the layout; gray takes the luminance.
    static void writePremultiplied(const PixelLayout& layout, uint8_t* data, size_t x0, size_t y0, size_t width,
        size_t height, const uint32_t* in, size_t inStride);
    // `count` straight 8-bit RGB pixels (RGBA with `hasAlpha`, alpha last and kept) of `space`,
    // back to back, rewritten in place as sRGB values through the space's conversion to sRGB,
    // the one drawing an image of that space goes through. Answers whether the pixels were
    // converted. Spaces whose values are sRGB values as they are cost nothing, and a profile
    // whose conversion moves no 8-bit value by more than one level (an embedded sRGB profile)
    // costs about 1,000 conversions to find out; neither touches the pixels, nor do spaces other
    // than RGB ones.
    static bool convertRGBToSRGBInPlace(const ColorSpace& space, uint8_t* pixels, size_t count, bool hasAlpha);
    // Luminance of an sRGB triple of bytes, exact for gray (r = g = b).
    static uint8_t luminance(uint32_t r, uint32_t g, uint32_t b)
    {
        return uint8_t((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    }
};

} // namespace plat
