// The pixel readers behind every image's colorAtPoint:, and the point test they share. Points
// count from the bottom-left pixel; colours come back in device RGB, not premultiplied.
#pragma once

#include "paintkit/core/BTImage.h"

// Whether 0 ≤ x < width and 0 ≤ y < height of the image's size (never for a point that is not
// finite).
bool BTIsImagePoint(const BTImage* image, plat::Point point);

// Reads the pixel straight from the bytes when they are a working bitmap (format code
// BTUndefinedValue, no profile; the bytes A, R, G, B): null otherwise, and null for a point
// outside the image.
plat::Ref<plat::Color> BTCopyColorFromRawImage(const BTRawImage* image, plat::Point point);

// Reads the pixel by drawing the image into a one-pixel working bitmap; null when that cannot be
// made or the point is not finite.
plat::Ref<plat::Color> BTCopyColorFromCGImage(BTCGImage* image, plat::Point point);
