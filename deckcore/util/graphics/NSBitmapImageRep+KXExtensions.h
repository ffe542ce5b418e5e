// Moving pixels between bitmap representations and graphics-layer images: the colour space and
// bitmap info of a bitmap, an image over a bitmap's own bytes (no copy), and the redrawing of any
// representation into a fresh 8-bit RGBA bitmap.
//
//   auto image = quorCGImage(*bitmap);   // shows later changes of bitmap->bitmapData()
//   auto rgba = quorRGBA8888BitmapRepresentationFromImageRepresentation(pdfRep.get());
//
// What the platform handed out autoreleased is answered as a Ref here.
#pragma once

#include "deckcore/util/graphics/KXBitmapImageRep.h"

#include <string_view>
#include <vector>

// The graphics-layer colour space for a platform colour-space name; null for names outside this
// table (and for the black names without `decode`). `decode` (when given) is cleared first and
// set to {1, 0} (gray reversed) for the black names.
//
//   calibrated white  generic gray          calibrated black  generic gray, decode {1, 0}
//   calibrated RGB    generic RGB           device white      device gray
//   device black      device gray, {1, 0}   device RGB        device RGB
//   device CMYK       device CMYK
//
// Before Tiger the calibrated names stood for the user's default spaces, here the device ones.
plat::Ref<plat::ColorSpace> quorCGColorSpaceForNameDecode(std::string_view colorSpaceName, std::vector<double>* decode);
// The same for the bitmap's own colour-space name.
plat::Ref<plat::ColorSpace> quorCGColorSpaceAndDecode(const KXBitmapImageRep& bitmap, std::vector<double>* decode);

// The bitmap info of the bitmap's layout:
//   alpha, first, straight: 4      alpha, first, premultiplied: 2
//   alpha, last, straight: 3       alpha, last, premultiplied: 1
//   no alpha, first: 6 (skip first)  no alpha, last: 5 (skip last)
// plus 256 for floating-point samples.
uint32_t quorCGBitmapInfo(const KXBitmapImageRep& bitmap);

// An image over the bitmap's own bytes (not copied: it shows what is drawn into the bitmap
// later, and keeps the bitmap alive), with its colour space and decode array, interpolation on.
// Null when the colour space is not one of the table or the layout makes no image.
plat::Ref<plat::Image> quorCGImage(const KXBitmapImageRep& bitmap);

// A new bitmap of `wide` × `high` pixels (8 bits per sample, RGBA, premultiplied alpha last,
// device RGB, rows padded to 16 bytes) holding `representation` drawn into its whole rectangle
// over transparent pixels. Null without a representation, for a size that makes no bitmap, or
// when the representation draws nothing (answers false or raises plat::Exception).
plat::Ref<KXBitmapImageRep> quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(
    int64_t wide, int64_t high, const KXImageRep* representation);
// The same at the representation's pixel size; a pixel dimension of 0 is taken from its size in
// points, rounded up (0 for a size of 0 or less, which makes no bitmap).
plat::Ref<KXBitmapImageRep> quorRGBA8888BitmapRepresentationFromImageRepresentation(const KXImageRep* representation);
