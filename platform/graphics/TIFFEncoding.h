// TIFF files with a chosen compression (the graphics layer's own encoder writes them
// uncompressed): what thumbnails are stored as.
//
//   plat::Data lzw = plat::encodeTIFF(*image, plat::TIFFCompression::LZW, &error);
#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

namespace plat {

// The platform's TIFF compression schemes (TIFF's own numbers).
enum class TIFFCompression : int { None = 1, LZW = 5, PackBits = 32773 };

// The image as a TIFF file of 8-bit samples (RGBA when it has alpha, else RGB, straight alpha)
// compressed by `compression`. Empty with `error` set when it cannot be encoded.
[[nodiscard]] Data encodeTIFF(const Image& image, TIFFCompression compression, Error* error = nullptr);

} // namespace plat
