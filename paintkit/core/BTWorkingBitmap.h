// The working bitmap: the one pixel layout of every editable bitmap that the core and the tools
// make, on which the pixel readers and the undo snapshots rely.
//
//   device RGB, 8 bits per component, 32 bits per pixel, alpha premultiplied and stored first in
//   the default (big-endian) byte order: the four bytes of a pixel in memory are alpha, red,
//   green, blue; rows padded to a multiple of 16 bytes; no decode array, no profile.
//
// This is not the graphics layer's native layout (Cairo keeps B, G, R, A on little-endian
// machines): a working bitmap is drawn into through the layer's converted layouts, which bring
// the touched area into Cairo's layout and back around every drawing operation. Stored snapshots
// and the pixel readers therefore see the same bytes on every machine.
#pragma once

#include "platform/graphics/BitmapContext.h"

// The bitmap info of the layout (premultiplied first, default byte order).
inline constexpr uint32_t BTWorkingBitmapInfo = uint32_t(plat::ImageAlphaInfo::PremultipliedFirst);

// (4 × width + 15) rounded down to a multiple of 16; 0 when that does not fit.
size_t BTWorkingBitmapBytesPerRow(size_t width);
// The pixel size of a working bitmap for an image size: each side rounded up to whole pixels.
// False for sizes that are not finite, 0 or less, or whose bytes (rows × bytes per row) exceed
// BTWorkingBitmapMaxBytes.
bool BTWorkingBitmapPixelSize(plat::Size size, size_t& width, size_t& height);
// The most bytes one working bitmap may hold: 1 GiB (a 16384 × 16384 picture).
inline constexpr size_t BTWorkingBitmapMaxBytes = size_t(1) << 30;

// A context in the layout over zeroed memory of its own; null for the sizes refused above.
plat::Ref<plat::BitmapContext> BTWorkingBitmapContextCreate(plat::Size size);
// The same over the caller's memory of height × BTWorkingBitmapBytesPerRow(width) bytes.
plat::Ref<plat::BitmapContext> BTWorkingBitmapContextCreateWithData(void* data, size_t width, size_t height);
// Whether a bitmap context has the working layout (format code and profile aside).
bool BTIsWorkingBitmapContext(const plat::GraphicsContext* context);
