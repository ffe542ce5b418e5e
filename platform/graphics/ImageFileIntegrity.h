// Whether an image file's bytes are all there. The decoders underneath (gdk-pixbuf) answer
// a picture for a PNG without its end, a JPEG without its end marker or a BMP short of its
// pixel rows, filling what is missing; bitmaps refuse such files instead, so a damaged file is
// reported rather than shown half grey.
//
// The test walks the file's own structure (PNG chunks up to IEND, JPEG segments to the scan and
// its end marker, BMP headers against the pixel rows they announce). Other formats pass: the
// GIF and TIFF readers report short files themselves.
#pragma once

#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace plat {

struct Error;
class Image;

// False, with what is missing in `why`, when the file ends before its structure does.
bool imageFileIsComplete(const Data& bytes, std::string* why = nullptr);

// The fields of a BMP file's headers that the checks read, read once per file.
struct BMPHeaders {
    size_t fileSize = 0;
    uint64_t pixelOffset = 0;
    uint64_t infoHeaderSize = 0;
    // The number of colours of the table, when the header has it and the file holds it.
    std::optional<uint64_t> colorsUsed;
    // Whether the file holds the fields below.
    bool hasImageFields = false;
    uint64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0, imageSize = 0;
};
// Null for bytes that are not a BMP file or too short to name its headers' sizes.
std::optional<BMPHeaders> readBMPHeaders(const Data& bytes);
// Whether the headers, the colour table and the pixel offset fit the file (the decoder underneath
// allocates them at the sizes the file declares before it reads them).
bool bmpHeadersFitFile(const BMPHeaders& headers);
// imageFileIsComplete for a BMP file whose headers were read (null: not even their sizes).
bool bmpFileIsComplete(const std::optional<BMPHeaders>& headers, std::string* why = nullptr);

// An image decoded only when its file is complete (as imageFileIsComplete); a BMP's headers are
// read once for that check and the decoder's own. Null with the error otherwise.
Ref<Image> createImageWithCompleteData(const Data& bytes, Error* error);

// Where a decoder puts its pixels: asked once, with the picture's size and whether it has alpha,
// for the first of its rows (8-bit RGB, or RGBA with straight alpha, width × 3 or 4 bytes each,
// back to back); null gives up. The decoder leaves the picture's colour space (its embedded
// profile, else sRGB) in `space`.
//
// A caller that can keep the decoder's own memory sets `adopt` as well: the decoder then hands its
// rows over, laid out as above, instead of copying them; true takes them, and `release(owner)`
// is the taker's to call once. False leaves them with the decoder, which then asks no destination.
struct DecodedRows {
    std::function<uint8_t*(size_t width, size_t height, bool hasAlpha)> destination;
    std::function<bool(
        uint8_t* pixels, size_t width, size_t height, bool hasAlpha, void (*release)(void*), void* owner)>
        adopt;
    Ref<ColorSpace> space = nullptr;
};
// Decodes straight into the rows the caller gives, so that a picture's pixels are copied once out
// of the decoder. False with the error as Image::createWithData sets it; `requireComplete` as
// createImageWithCompleteData.
bool decodeImageFileRows(const Data& bytes, Error* error, bool requireComplete, DecodedRows& rows);

} // namespace plat
