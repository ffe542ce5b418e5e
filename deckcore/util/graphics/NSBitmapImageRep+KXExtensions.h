// Moving pixels between bitmap representations and graphics-layer images: the colour space and
// bitmap info of a bitmap, an image over a bitmap's own bytes (no copy), and the redrawing of any
// representation into a fresh 8-bit RGBA bitmap.
//
//   auto image = quorCGImage(*bitmap);   // shows later changes of bitmap->bitmapData()
//   auto rgba = quorRGBA8888BitmapRepresentationFromImageRepresentation(pdfRep.get());
//
// What the platform handed out autoreleased is answered as a Ref here.
#pragma once

#include "platform/graphics/BitmapImageRep.h"

#include <string_view>
#include <vector>

// The bitmap class's own operations under the core's names (plat::BitmapImageRep says what
// they answer): the colour space of a colour-space name (colorSpaceForName), the bitmap info of
// a layout (graphicsBitmapInfo) and an image over the bitmap's own bytes (graphicsImage). The
// calibrated names follow the release the core runs as (KXSystem).
plat::Ref<plat::ColorSpace> quorCGColorSpaceForNameDecode(std::string_view colorSpaceName, std::vector<double>* decode);
plat::Ref<plat::ColorSpace> quorCGColorSpaceAndDecode(const plat::BitmapImageRep& bitmap, std::vector<double>* decode);
uint32_t quorCGBitmapInfo(const plat::BitmapImageRep& bitmap);
plat::Ref<plat::Image> quorCGImage(const plat::BitmapImageRep& bitmap);

// A new bitmap of `wide` × `high` pixels (8 bits per sample, RGBA, premultiplied alpha last,
// device RGB, rows padded to 16 bytes) holding `representation` drawn into its whole rectangle
// over transparent pixels. Null without a representation, for a size that makes no bitmap, or
// when the representation draws nothing (answers false or raises plat::Exception).
plat::Ref<plat::BitmapImageRep> quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(
    int64_t wide, int64_t high, const plat::ImageRep* representation);
// The same at the representation's pixel size; a pixel dimension of 0 is taken from its size in
// points, rounded up (0 for a size of 0 or less, which makes no bitmap).
plat::Ref<plat::BitmapImageRep> quorRGBA8888BitmapRepresentationFromImageRepresentation(
    const plat::ImageRep* representation);
