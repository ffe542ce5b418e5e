// The size of an image in pixels, and whether it is drawn from vectors.
#pragma once

#include "platform/graphics/PlatformImage.h"

// Whether the image has a vector representation (a PDF page).
bool isQuorVectorImage(const plat::PlatformImage& image);
// A vector image: its size. Otherwise the pixel width and height of the representation with the
// largest pixel width (the first of equals) or, when none has a pixel width, of the best
// representation; the image's size when either of the two is not positive.
plat::Size quorPixelsSize(const plat::PlatformImage& image);
