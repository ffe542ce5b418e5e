// Making an object's transparent colour disappear from its bitmaps (see KXTransparentColorNodeUnit).
//
// Plain functions over 32-bit bitmaps, run once per frame of a playing movie with a transparent
// colour: integer arithmetic per pixel, table lookups instead of divisions, no allocation.
//
// Pixel layouts, four bytes per pixel in memory order:
//   ARGB 8888: alpha, red, green, blue  (the working bitmap of the core and the painting tools)
//   BGRA 8888: blue, green, red, alpha  (Cairo's ARGB32 on little-endian machines)
// A premultiplied colour byte is at most alpha and equals round(colour × alpha / 255).
//
// A bitmap is a base address, a width and a height in pixels and a byte count per row; rows may
// be padded and only the first 4 × width bytes of a row are read or written (except that the
// copies clear every byte of the destination, padding included, when all three tolerances are 1).
// Nothing happens when a size is not positive.
//
// The key colour comes as three 8-bit components (red, green, blue), the tolerances as fractions
// from 0 to 1 (values outside are held to that range, NaN counts as 0).
//
// In place, one tolerance t: a pixel whose (demultiplied) colour equals the key, or lies within
// the distance (255 t)² of it, becomes four zero bytes. The distance weights the chroma
// difference by 3/4, the difference of max + min (twice the lightness) by 1/4 and the hue
// difference (at most one sixth of the circle) by the product of the two chromas.
//
// Copies, three tolerances (hue, chroma, lightness): the source is copied into a premultiplied
// destination, except that fully transparent pixels and pixels whose hue, chroma and lightness
// all lie within their tolerances (× 255) of the key's become four zero bytes. Tolerances (0, 0, 0)
// clear only exact matches; (1, 1, 1) clear the whole destination.
#pragma once

#include <cstdint>

// Tables of 256 rows of 256 bytes, reached through 256 row pointers: table[a][v].
// Row a, entry v: round(v × a / 255), halves up (premultiplying v by alpha a).
extern const uint8_t* const* const KX8BitMultiplicationTable;
// Row a, entry v: round(v × 255 / a), halves up, for v ≤ a; entries past a are held at 255 and
// row 0 is all zeros (alpha 0 pixels have no colour to recover).
extern const uint8_t* const* const KX8BitDemultiplicationTable;

void KXBitmapARGB8888PremultipliedRemoveColor(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow,
    uint8_t red, uint8_t green, uint8_t blue, float tolerance);
void KXBitmapBGRA8888PremultipliedRemoveColor(uint8_t* data, int32_t width, int32_t height, int32_t bytesPerRow,
    uint8_t red, uint8_t green, uint8_t blue, float tolerance);

// Source and destination have the same width and height and may have different row lengths;
// they must not overlap.
void KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888(uint8_t* destination, int32_t destinationBytesPerRow,
    const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height, uint8_t red, uint8_t green,
    uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888(uint8_t* destination, int32_t destinationBytesPerRow,
    const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height, uint8_t red, uint8_t green,
    uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapARGB8888PremultipliedCopyRemovingColorFromBGRA8888(uint8_t* destination, int32_t destinationBytesPerRow,
    const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height, uint8_t red, uint8_t green,
    uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888(uint8_t* destination, int32_t destinationBytesPerRow,
    const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height, uint8_t red, uint8_t green,
    uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied(uint8_t* destination,
    int32_t destinationBytesPerRow, const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height,
    uint8_t red, uint8_t green, uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied(uint8_t* destination,
    int32_t destinationBytesPerRow, const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height,
    uint8_t red, uint8_t green, uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapARGB8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied(uint8_t* destination,
    int32_t destinationBytesPerRow, const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height,
    uint8_t red, uint8_t green, uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
void KXBitmapARGB8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied(uint8_t* destination,
    int32_t destinationBytesPerRow, const uint8_t* source, int32_t sourceBytesPerRow, int32_t width, int32_t height,
    uint8_t red, uint8_t green, uint8_t blue, float hueTolerance, float chromaTolerance, float lightnessTolerance);
