// Whether an image file's bytes are all there. The decoders underneath (gdk-pixbuf) answer
// a picture for a PNG without its end, a JPEG without its end marker or a BMP short of its
// pixel rows, filling what is missing; bitmaps refuse such files instead, so a damaged file is
// reported rather than shown half grey.
//
// The test walks the file's own structure (PNG chunks up to IEND, JPEG segments to the scan and
// its end marker, BMP headers against the pixel rows they announce). Other formats pass: the
// GIF and TIFF readers report short files themselves.
#pragma once

#include "platform/runtime/Value.h"

#include <string>

namespace plat {

// False, with what is missing in `why`, when the file ends before its structure does.
bool imageFileIsComplete(const Data& bytes, std::string* why = nullptr);

} // namespace plat
