/*
 * Judges from the bytes alone, without decoding pixels, whether a PNG, JPEG or BMP file is cut
 * short. The leading signature picks the walk. BMP bytes are first reduced to a BMPHeaders value,
 * which can be passed on to the completeness and fit checks without reading the file again. The
 * little-endian and big-endian readers test no bounds, so their callers compare the size first.
 */
#include "platform/graphics/ImageFileIntegrity.h"

#include <cstring>

namespace {

using Bytes = std::span<const uint8_t>;

uint32_t big32(Bytes b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t little32(Bytes b, size_t at)
{
    return uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
}
uint16_t little16(Bytes b, size_t at) { return uint16_t(b[at + 1] << 8 | b[at]); }

bool fail(std::string* why, const char* what)
{
    if (why) *why = what;
    return false;
}

bool pngComplete(Bytes b, std::string* why)
{
    size_t at = 8;
    bool first = true;
    // Twelve bytes are the least a chunk takes: length, type and checksum of four bytes each. The
    // checksum is stepped over, not verified.
    while (at + 12 <= b.size()) {
        uint32_t length = big32(b, at);
        // The loop condition keeps this subtraction from wrapping, whereas adding a huge declared
        // length to the offset is avoided altogether.
        if (length > b.size() - at - 12) return fail(why, "the PNG file ends inside a chunk");
        if (first && std::memcmp(b.data() + at + 4, "IHDR", 4) != 0) return fail(why, "the PNG file has no header");
        first = false;
        if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    return fail(why, "the PNG file ends before its end chunk");
}

bool jpegComplete(Bytes b, std::string* why)
{
    // Segments with lengths up to the first scan, then the end marker somewhere after it.
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return fail(why, "the JPEG file is damaged");
        uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xD9) return fail(why, "the JPEG file has no image");
        // The length counts its own two bytes but not the marker's: a stored 16 moves the offset
        // by 18. A value under 2 could not even cover itself.
        size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > b.size()) return fail(why, "the JPEG file ends inside a segment");
        at += 2 + length;
        if (marker == 0xDA) {
            // Scan data has no length, so the end marker is searched for byte by byte. Coded data
            // stores a zero after each FF byte, so this pair is not mistaken for pixels. Bytes
            // after the marker are ignored.
            for (size_t i = at; i + 1 < b.size(); ++i)
                if (b[i] == 0xFF && b[i + 1] == 0xD9) return true;
            return fail(why, "the JPEG file ends before its end marker");
        }
    }
    return fail(why, "the JPEG file ends before its image data");
}

bool bmpComplete(const plat::BMPHeaders* h, std::string* why)
{
    if (!h || !h->hasImageFields) return fail(why, "the BMP file ends inside its header");
    uint64_t need;
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes a row.
    if (h->compression == 0 || h->compression == 3 || h->compression == 6)
        need = h->pixelOffset + (h->width * h->bitsPerPixel + 31) / 32 * 4 * h->height;
    else
        need = h->pixelOffset + h->imageSize; // run-length coded: the size the header gives
    if (need > h->fileSize) return fail(why, "the BMP file ends before its last row of pixels");
    return true;
}

} // namespace

namespace plat {

bool imageFileIsComplete(const Data& data, std::string* why)
{
    Bytes b = data.span();
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return pngComplete(b, why);
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return jpegComplete(b, why);
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
        std::optional<BMPHeaders> headers = readBMPHeaders(data);
        return bmpComplete(headers ? &*headers : nullptr, why);
    }
    // Data with no signature known here passes, even when empty.
    return true;
}

std::optional<BMPHeaders> readBMPHeaders(const Data& data)
{
    constexpr size_t kFileHeaderSize = 14;
    Bytes b = data.span();
    if (b.size() < kFileHeaderSize + 4 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    BMPHeaders h;
    h.fileSize = b.size();
    h.pixelOffset = little32(b, 10);
    h.infoHeaderSize = little32(b, kFileHeaderSize);
    // Headers of 40 bytes and more count the colours of the table (4 bytes each) at offset 32.
    if (h.infoHeaderSize >= 40 && b.size() >= kFileHeaderSize + 36) h.colorsUsed = little32(b, kFileHeaderSize + 32);
    // The 12-byte header has 16-bit sides and no compression field, so compression stays 0 and
    // bmpComplete counts plain rows.
    if (h.infoHeaderSize == 12) {
        if (b.size() >= 26) {
            h.hasImageFields = true;
            h.width = little16(b, 18), h.height = little16(b, 20), h.bitsPerPixel = little16(b, 24);
        }
    } else if (b.size() >= 38) {
        h.hasImageFields = true;
        auto w = int32_t(little32(b, 18)), ht = int32_t(little32(b, 22));
        // The sides are signed, and a negative height marks rows stored top-down; only the
        // magnitude matters here. Widening before negating keeps the lowest 32-bit value from
        // overflowing.
        h.width = uint64_t(w < 0 ? -int64_t(w) : w), h.height = uint64_t(ht < 0 ? -int64_t(ht) : ht);
        h.bitsPerPixel = little16(b, 28), h.compression = little32(b, 30), h.imageSize = little32(b, 34);
    }
    return h;
}

// Expects headers from readBMPHeaders, whose minimum of 18 bytes keeps the subtraction below from
// wrapping. With a 40-byte header and 256 colours the file must hold at least 14 + 40 + 1024 =
// 1078 bytes.
bool bmpHeadersFitFile(const BMPHeaders& h)
{
    constexpr size_t kFileHeaderSize = 14;
    if (h.infoHeaderSize > h.fileSize - kFileHeaderSize || h.pixelOffset > h.fileSize) return false;
    if (!h.colorsUsed) return true;
    return kFileHeaderSize + h.infoHeaderSize + 4 * *h.colorsUsed <= h.fileSize;
}

bool bmpFileIsComplete(const std::optional<BMPHeaders>& headers, std::string* why)
{
    return bmpComplete(headers ? &*headers : nullptr, why);
}

} // namespace plat
