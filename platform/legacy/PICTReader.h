// Our reader of classic pictures ('PICT' resources and files, versions 1 and 2): the pixel
// images in them are drawn, the rest is read past.
//
// Drawn: the bit-map opcodes — BitsRect and BitsRgn (0x0090, 0x0091), PackBitsRect and
// PackBitsRgn (0x0098, 0x0099), DirectBitsRect and DirectBitsRgn (0x009A, 0x009B) — and
// compressed QuickTime images of the JPEG codec (0x8200), each stretched from its source to its
// destination rectangle (nearest pixel; the transfer mode and the region are not applied). Lines,
// shapes, text, patterns and comments are skipped by their length, undrawn; an opcode whose
// length cannot be known (a pattern of an unknown type) ends the picture there.
//
// The picture is drawn over white, as a port erased before drawing, into an image of the picture
// frame's size. Every length and count comes from the picture and is checked; a frame or pixel
// image larger than the legacy memory limit (platform/legacy/LegacyMemory.h) is not drawn.
#pragma once

#include "platform/graphics/Image.h"

#include <span>

namespace plat {

// The picture as an opaque 32-bit image (premultiplied ARGB in host-order words), or null when the
// bytes are not a picture. A picture file's 512-byte header is recognised and skipped.
Ref<Image> createImageWithPICTData(std::span<const uint8_t> picture);

} // namespace plat
