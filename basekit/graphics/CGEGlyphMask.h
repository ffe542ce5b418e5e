// Glyph masks: the rendered coverage of one glyph at one device placement, as the glyph cache
// keeps it (CGEGlyphCache.h) and the mask layers accumulate it (CGEMaskLayer.h).
//
// A mask is one block: an atomic count, its width and height, an image made from its bytes on
// first demand, and width × height bytes of inverse coverage, rows top down, one byte per
// pixel: 255 where there is no ink, 0 where the ink is full. (That is the sample convention of
// an image mask, so the bytes are drawn as one without conversion.)
//
//   CGEGlyphMask* mask = CGEGlyphMaskCreate(8, 12);       // count 1, bytes to be filled
//   std::memset(CGEGlyphMaskGetBytes(mask), 255, 8 * 12);
//   context->drawImage(rect, *CGEGlyphMaskGetImage(mask)); // the image is the mask's
//   CGEGlyphMaskRelease(mask);
//
// Internal to Basekit's glyph drawing. Retain and release are atomic: masks are shared between
// the cache and the drawing threads.
#pragma once

#include "platform/graphics/Image.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct CGEGlyphMask {
    std::atomic<uint64_t> retainCount;
    uint32_t width;
    uint32_t height;
    // Made by CGEGlyphMaskGetImage; its data provider holds one reference to the mask.
    std::atomic<plat::Image*> image;
    uint8_t bytes[1]; // width × height, allocated with the block
};

// A new mask (count 1, no image) whose bytes the caller fills; null for an empty size or when
// memory runs out.
CGEGlyphMask* CGEGlyphMaskCreate(uint32_t width, uint32_t height);
CGEGlyphMask* CGEGlyphMaskRetain(CGEGlyphMask* mask);
// When only the image's provider still holds the mask, the image is released (which releases
// the mask's last reference); at 0 the block is freed.
void CGEGlyphMaskRelease(CGEGlyphMask* mask);
inline uint8_t* CGEGlyphMaskGetBytes(CGEGlyphMask* mask) { return mask ? mask->bytes : nullptr; }
inline size_t CGEGlyphMaskGetPixelCount(const CGEGlyphMask* mask)
{
    return mask ? size_t(mask->width) * mask->height : 0;
}
// The mask as an 8-bit image mask over its bytes (made once, owned by the mask); null when it
// cannot be made.
plat::Image* CGEGlyphMaskGetImage(CGEGlyphMask* mask);
