// Contour tracing: the regions of a bitmap as closed polygonal subpaths that run along pixel
// edges, added to a caller's path. Filled with the even-odd rule (without antialiasing) they cover
// exactly the traced pixels.
//
//   auto outline = plat::MutablePath::create();
//   plat::Rect bounds;   // written only when something is added
//   CGEPathAddPathsFromBGRA8888PremultipliedBitmap(outline.get(), nullptr, pixels, width, height, bytesPerRow,
//                                                  mouse.x, mouse.y, 0.1, 1, kCGEBitmapPathIgnoreAlpha, &bounds);
//
// Pixels are addressed with y up: pixel (x, y) lies in memory row height − 1 − y, so y = 0 is the
// last row in memory, and contour vertices are the pixel corners, (x, y) being the lower-left
// corner of pixel (x, y). A pixel belongs to a region when it matches a reference colour within a
// tolerance (0…1) by a distance of lightness, chroma and hue; transparent pixels follow the
// options below.
//
// Two ways to choose what is traced:
//   - from a seed pixel (its colour is the reference): the region of matching pixels that holds
//     the seed, joined through their edges (pixels that touch only at a corner are not joined);
//     its outer boundary, then its holes (holes met on the way to the outer boundary come first);
//   - every region of the colour in the whole bitmap (the colour functions, or the option
//     kCGEBitmapPathAllRegions with the seed's colour): regions joined through edges or corners,
//     their outlines, the holes in them, the islands in the holes and so on, lower rows first.
// The depth limit counts nesting levels below the outermost contours (0: outlines only, 1: and
// their holes, 2: and the islands in those...; SIZE_MAX: no limit).
//
// All functions answer false for a null path, missing pixels or colour, rows shorter than the
// width or memory too large to address, and when the tracer's memory (one byte per pixel edge)
// cannot be had — the path is then unchanged. A seed outside the bitmap (negative coordinates
// included) or an empty bitmap answers true and adds nothing. Each call stands alone, so calls may
// run on any threads at once as long as each has its own path and nobody writes the pixels.
#pragma once

#include "platform/graphics/Path.h"

enum : unsigned {
    // Every region of the reference colour in the bitmap, not only the seed's.
    kCGEBitmapPathAllRegions = 1,
    // A pixel whose alpha is 0 always matches (32-bit formats).
    kCGEBitmapPathTransparentPixelsMatch = 2,
    // With all regions: the areas of pixels that do not match are traced instead.
    kCGEBitmapPathInvert = 4,
    // Colours are compared without their alpha: a transparent pixel does not match (unless the
    // option above says so or it equals the reference) and differences of alpha alone do not
    // count (32-bit formats).
    kCGEBitmapPathIgnoreAlpha = 8,
};

// 32-bit premultiplied pixels, bytes alpha, red, green, blue in memory.
bool CGEPathAddPathsFromARGB8888PremultipliedBitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, double seedX, double seedY, double tolerance,
    size_t depthLimit, unsigned options, plat::Rect* bounds);
// 32-bit premultiplied pixels, bytes blue, green, red, alpha in memory.
bool CGEPathAddPathsFromBGRA8888PremultipliedBitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, double seedX, double seedY, double tolerance,
    size_t depthLimit, unsigned options, plat::Rect* bounds);
// One bit per pixel, the leftmost pixel of a byte in its most significant bit. A pixel matches
// when its bit equals the reference bit; the tolerance is not used and only the options
// kCGEBitmapPathAllRegions and kCGEBitmapPathInvert count.
bool CGEPathAddPathsFromGrayscale1Bitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, double seedX, double seedY, double tolerance,
    size_t depthLimit, unsigned options, plat::Rect* bounds);

// Every region of `color` (one pixel as it is stored in the bitmap).
bool CGEPathAddColoredPathsFromARGB8888PremultipliedBitmap(plat::MutablePath* path,
    const plat::AffineTransform* transform, const void* data, size_t width, size_t height, size_t bytesPerRow,
    const uint32_t* color, double tolerance, size_t depthLimit, unsigned options, plat::Rect* bounds);
bool CGEPathAddColoredPathsFromBGRA8888PremultipliedBitmap(plat::MutablePath* path,
    const plat::AffineTransform* transform, const void* data, size_t width, size_t height, size_t bytesPerRow,
    const uint32_t* color, double tolerance, size_t depthLimit, unsigned options, plat::Rect* bounds);
// Every region of pixels whose bit is the lowest bit of `color`.
bool CGEPathAddColoredPathsFromGrayscale1Bitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, unsigned color, double tolerance,
    size_t depthLimit, unsigned options, plat::Rect* bounds);
