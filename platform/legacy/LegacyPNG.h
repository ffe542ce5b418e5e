// PNG data of the pictures the import makes, written by Cairo's PNG writer: the same pixels
// always give the same bytes, so that equal pictures can be told by their data and share one
// media item.
#pragma once

#include "platform/graphics/PlatformImage.h"

#include <optional>

namespace plat {

// The image drawn at its pixel size (its first representation's pixels when that is an image
// over pixels, else the image drawn into its point size) as PNG; nothing for an empty image.
std::optional<Data> legacyPNGData(const PlatformImage& image);

} // namespace plat
