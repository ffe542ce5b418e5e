// A graphics-layer image of a platform image.
#pragma once

#include "platform/graphics/PlatformImage.h"

// The first bitmap representation's image over its own bytes (quorCGImage) when it makes one;
// otherwise the first representation drawn into a new bitmap of its pixel size, bits per sample
// and colour space (device RGB for names without a space), premultiplied alpha first when it has
// alpha. Null when the image has no representation or it cannot be drawn at a pixel size. The
// platform answered an autoreleased image; this answers a Ref.
plat::Ref<plat::Image> quorQuartzImage(const plat::PlatformImage& image);
