/*
 * Plays a PICT picture onto a white canvas the size of its frame and returns that canvas as an
 * opaque image. One cursor walks the opcodes: bit maps, pixel maps and JPEG data are decoded to
 * ARGB words and scaled onto the canvas, and the others are stepped over by their length. The
 * cursor must end exactly after each opcode's data, since the next opcode is found only by
 * position, so even images that are not drawn are read through. A broken or unknown opcode ends
 * the walk, and what was drawn before it is kept.
 */
#include "platform/legacy/PICTReader.h"

#include "platform/legacy/LegacyMemory.h"
#include "platform/legacy/PixPak.h"
#include "platform/legacy/ResourceFork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace plat {

namespace {

// Bottom and right lie just outside the rectangle. Sides come from signed 16-bit values or are
// clamped to that range, so a width or height cannot overflow an int, though it can be zero or
// negative.
struct PictRect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A reader over the picture's bytes that never moves past their end.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> bytes)
        : b_(bytes)
    {
    }
    size_t at() const { return at_; }
    size_t left() const { return b_.size() - at_; }
    // The 64-bit count lets a length such as 4 + 0xFFFFFFFF be compared without wrapping. Since
    // the position never passes the end, left() cannot wrap either.
    bool has(uint64_t n) const { return n <= left(); }
    bool skip(uint64_t n)
    {
        if (!has(n)) return false;
        at_ += size_t(n);
        return true;
    }
    // A target past the end is cut to the end, so later reads fail instead of running out of the
    // buffer.
    void seek(size_t at) { at_ = std::min(at, b_.size()); }
    bool u8(uint8_t& v)
    {
        if (!has(1)) return false;
        v = b_[at_++];
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (!has(2)) return false;
        v = legacyBE16(&b_[at_]);
        at_ += 2;
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (!has(4)) return false;
        v = legacyBE32(&b_[at_]);
        at_ += 4;
        return true;
    }
    bool rect(PictRect& r)
    {
        uint16_t t, l, b, rr;
        if (!u16(t) || !u16(l) || !u16(b) || !u16(rr)) return false;
        // The casts restore the sign: 0xFFF6 becomes -10. The order in the data is top, left,
        // bottom, right.
        r = { int16_t(t), int16_t(l), int16_t(b), int16_t(rr) };
        return true;
    }
    // Leaves the position alone, so callers skip the same count afterwards; a count beyond the end
    // is cut to what is left.
    std::span<const uint8_t> bytes(size_t n) const { return b_.subspan(at_, std::min(n, left())); }
    // Bytes past the end read as 0, so a length or version can be looked at before knowing that it
    // is there.
    uint8_t peek(size_t offset) const { return at_ + offset < b_.size() ? b_[at_ + offset] : 0; }

private:
    std::span<const uint8_t> b_;
    size_t at_ = 0;
};

uint32_t opaque(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// A decoded pixel image: host-order ARGB words, `width` a row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

bool fitsMemory(uint64_t width, uint64_t height)
{
    // Lowering the legacy memory limit also lowers what is accepted here: at 4 bytes a pixel, a
    // limit of 4000 bytes allows at most 1000 pixels.
    return width > 0 && height > 0 && width * height <= LegacyMaxPixels && width * height * 4 <= LegacyMemoryLimit();
}

class Drawing {
public:
    // The frame must have positive sides, which readPicture checks first, because the budget casts
    // them to unsigned. A 100 by 100 frame gets 40,000 + 16,777,216 pixels to spend. The canvas is
    // held by reference and must outlive the drawing.
    Drawing(const PictRect& frame, std::vector<uint32_t>& canvas)
        : frame_(frame)
        , canvas_(canvas)
        , budget_(4 * uint64_t(frame.width()) * uint64_t(frame.height()) + (uint64_t(1) << 24))
    {
    }
    // Pictures of many images, each as large as the frame, could keep the reader busy for hours:
    // the pixels decoded and drawn together stay within a few times the frame's. False, and
    // nothing spent, when `pixels` would pass it.
    bool spend(uint64_t pixels)
    {
        if (pixels > budget_) return false;
        budget_ -= pixels;
        return true;
    }
    // Copies `src` (its rectangle `srcRect` in picture coordinates lying over `bounds`) into
    // `dstRect`, nearest pixel.
    void draw(const Pixels& src, const PictRect& bounds, const PictRect& srcRect, const PictRect& dstRect)
    {
        const int fw = frame_.width();
        const int dw = dstRect.width(), dh = dstRect.height(), sw = srcRect.width(), sh = srcRect.height();
        if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
        // Cutting the target to the frame keeps every canvas index in range and charges the budget
        // only for pixels that can be visited.
        const int y0 = std::max(dstRect.top, frame_.top), y1 = std::min(dstRect.bottom, frame_.bottom);
        const int x0 = std::max(dstRect.left, frame_.left), x1 = std::min(dstRect.right, frame_.right);
        if (y1 <= y0 || x1 <= x0 || !spend(uint64_t(y1 - y0) * uint64_t(x1 - x0))) return;
        for (int y = y0; y < y1; ++y) {
            // Maps a target row back to a source row, rounding down: 2 source rows over 4 target
            // rows give 0, 0, 1, 1. The product is taken in 64 bits because two 16-bit spans
            // multiplied can pass an int.
            int sy = srcRect.top + int(int64_t(y - dstRect.top) * sh / dh) - bounds.top;
            // The source rectangle may reach outside the image's bounds; the canvas keeps its
            // earlier pixels there.
            if (sy < 0 || sy >= src.height) continue;
            uint32_t* row = canvas_.data() + size_t(y - frame_.top) * size_t(fw);
            for (int x = x0; x < x1; ++x) {
                int sx = srcRect.left + int(int64_t(x - dstRect.left) * sw / dw) - bounds.left;
                if (sx < 0 || sx >= src.width) continue;
                row[x - frame_.left] = src.argb[size_t(sy) * size_t(src.width) + size_t(sx)];
            }
        }
    }

private:
    PictRect frame_;
    std::vector<uint32_t>& canvas_;
    uint64_t budget_;
};

// Unpacks one row of PackBits (bytes, or 16-bit words for pack type 3) into `out`.
void unpackRow(std::span<const uint8_t> packed, std::vector<uint8_t>& out, bool words)
{
    if (!words) {
        size_t from = 0, to = 0;
        UnpackBits(packed, &from, out, &to);
        return;
    }
    size_t s = 0, d = 0;
    while (s < packed.size() && d + 2 <= out.size()) {
        // A control byte of 0 or more is followed by that many words plus one. A negative one
        // repeats the next word 1 - n times: FE 12 34 has n = -2 and writes 12 34 three times.
        // -128 writes nothing. Each copy checks both ends, so a damaged row stops short.
        int n = int8_t(packed[s++]);
        if (n >= 0) {
            for (int i = 0; i <= n && s + 2 <= packed.size() && d + 2 <= out.size(); ++i) {
                out[d++] = packed[s++];
                out[d++] = packed[s++];
            }
        } else if (n != -128) {
            if (s + 2 > packed.size()) break;
            for (int i = 0; i < 1 - n && d + 2 <= out.size(); ++i) {
                out[d++] = packed[s];
                out[d++] = packed[s + 1];
            }
            s += 2;
        }
    }
}

// The defaults describe a one-bit image with no packing; readPixMapFields replaces them when the
// opcode carries a pixel map.
struct PixMapHeader {
    bool isPixMap = false;
    uint16_t rowBytes = 0;
    PictRect bounds;
    uint16_t packType = 0, pixelSize = 1, cmpCount = 1;
    std::array<uint32_t, 256> palette {};
};

bool readPixMapFields(Cursor& c, PixMapHeader& h)
{
    uint16_t version, pixelType, cmpSize;
    uint32_t packSize, hRes, vRes, planeBytes, table, reserved;
    // Reads 36 bytes in file order, relying on && going left to right. The row bytes and bounds
    // come before them and are read by the caller. Only the pack type, pixel size and component
    // count are kept.
    return c.u16(version) && c.u16(h.packType) && c.u32(packSize) && c.u32(hRes) && c.u32(vRes) && c.u16(pixelType)
        && c.u16(h.pixelSize) && c.u16(h.cmpCount) && c.u16(cmpSize) && c.u32(planeBytes) && c.u32(table)
        && c.u32(reserved);
}

bool readColorTable(Cursor& c, PixMapHeader& h)
{
    uint32_t seed;
    uint16_t flags, last;
    if (!c.u32(seed) || !c.u16(flags) || !c.u16(last)) return false;
    const size_t count = size_t(last) + 1;
    // A last index of 0xFFFF is an empty table and succeeds. Any other table must fit whole in the
    // remaining bytes, which is why the reads in the loop are not checked.
    if (last == 0xFFFF || !c.has(8 * uint64_t(count))) return last == 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        uint16_t value, r, g, b;
        c.u16(value);
        c.u16(r);
        c.u16(g);
        c.u16(b);
        // A device table numbers its entries by position, others by their value.
        size_t index = (flags & 0x8000) ? i : value;
        // Entries numbered above 255 are read but dropped. The high byte of each 16-bit component
        // is kept, so 0x80FF becomes 0x80.
        if (index < 256) h.palette[index] = opaque(uint8_t(r >> 8), uint8_t(g >> 8), uint8_t(b >> 8));
    }
    return true;
}

// Converts one unpacked row of the pixel image to ARGB words.
void convertRow(const PixMapHeader& h, const std::vector<uint8_t>& row, int width, uint32_t* out, bool planar)
{
    const int depth = h.pixelSize;
    for (int x = 0; x < width; ++x) {
        // A pixel whose bytes lie beyond the row, or whose depth is not handled, leaves the switch
        // early and stays white.
        uint32_t px = 0xFFFFFFFF;
        switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8: {
            size_t bit = size_t(x) * size_t(depth);
            if (bit / 8 >= row.size()) break;
            // Pixels are packed from the high bits down. At depth 2, pixel 1 starts at bit 2, so
            // the byte is shifted right by 8 - 2 - 2 = 4 and masked with 3.
            unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            px = h.palette[index];
            break;
        }
        case 16: {
            if (size_t(x) * 2 + 2 > row.size()) break;
            unsigned v = legacyBE16(&row[size_t(x) * 2]);
            // Repeating the top bits at the bottom spreads 0 to 31 over the full 0 to 255: 31
            // gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
            auto five = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
            px = opaque(five(v >> 10 & 31), five(v >> 5 & 31), five(v & 31));
            break;
        }
        case 32: {
            if (planar) {
                // Planes of `width` bytes: alpha first when there are four.
                size_t w = size_t(width), first = h.cmpCount >= 4 ? w : 0;
                if (first + 3 * w > row.size()) break;
                px = opaque(row[first + size_t(x)], row[first + w + size_t(x)], row[first + 2 * w + size_t(x)]);
            } else if (h.packType == 2) {
                if (size_t(x) * 3 + 3 > row.size()) break;
                px = opaque(row[size_t(x) * 3], row[size_t(x) * 3 + 1], row[size_t(x) * 3 + 2]);
            } else {
                if (size_t(x) * 4 + 4 > row.size()) break;
                // Each pixel takes four bytes, and the first is passed over because the result is
                // opaque.
                px = opaque(row[size_t(x) * 4 + 1], row[size_t(x) * 4 + 2], row[size_t(x) * 4 + 3]);
            }
            break;
        }
        default:
            break;
        }
        out[x] = px;
    }
}

// A bit-map opcode's data; false when it does not lie inside the picture.
bool readBitmapOp(Cursor& c, uint16_t op, Drawing& drawing)
{
    PixMapHeader h;
    const bool direct = op == 0x9A || op == 0x9B;
    if (direct && !c.skip(4)) return false; // base address
    uint16_t rowBytesWord;
    if (!c.u16(rowBytesWord) || !c.rect(h.bounds)) return false;
    // The high bit of the row-bytes word marks a pixel map, and the mask removes the top two bits:
    // 0x8020 is a pixel map with 32 bytes a row.
    h.isPixMap = direct || (rowBytesWord & 0x8000);
    h.rowBytes = rowBytesWord & 0x3FFF;
    if (h.isPixMap) {
        if (!readPixMapFields(c, h)) return false;
        // Direct pixels hold their own colours, so those opcodes have no colour table to read.
        if (!direct && !readColorTable(c, h)) return false;
    } else {
        h.pixelSize = 1;
        h.palette[0] = opaque(255, 255, 255);
        h.palette[1] = opaque(0, 0, 0);
    }
    PictRect srcRect, dstRect;
    uint16_t mode;
    if (!c.rect(srcRect) || !c.rect(dstRect) || !c.u16(mode)) return false;
    // These three opcodes carry a mask region. Its size word counts itself, so a value below 2 is
    // invalid and two bytes fewer are skipped. The region is not applied to the drawing.
    if (op == 0x91 || op == 0x99 || op == 0x9B) {
        uint16_t regionSize;
        if (!c.u16(regionSize) || regionSize < 2 || !c.skip(regionSize - 2u)) return false;
    }
    const int width = h.bounds.width(), height = h.bounds.height();
    if (width <= 0 || height <= 0) return true;
    // An image too large or over budget is still unpacked row by row below, only without storage
    // for its pixels, so that the cursor reaches the next opcode.
    const bool drawable
        = fitsMemory(uint64_t(width), uint64_t(height)) && drawing.spend(uint64_t(width) * uint64_t(height));
    Pixels pixels;
    if (drawable) {
        pixels.width = width;
        pixels.height = height;
        pixels.argb.assign(size_t(width) * size_t(height), 0xFFFFFFFF);
    }
    uint16_t packType = h.packType;
    // Pack type 0 asks for the default of the depth: 16-bit words for 16-bit pixels, separate
    // colour planes for 32-bit ones.
    if (direct && packType == 0) packType = h.pixelSize == 16 ? 3 : 4;
    // Rows shorter than 8 bytes are stored plain whatever the opcode says, as are direct pixels of
    // pack types 1 and 2. Taking a plain row for a packed one would read pixel data as byte
    // counts.
    const bool packed = (op == 0x98 || op == 0x99 || direct) && h.rowBytes >= 8 && !(direct && packType <= 2);
    const bool planar = direct && h.pixelSize == 32 && packed && packType == 4;
    size_t rowLength = h.rowBytes;
    if (direct && packType == 2) rowLength = size_t(width) * 3;
    // Unpacked planes can be shorter than the row bytes: 10 pixels with 3 components need 30
    // bytes, where four-byte pixels take 40.
    if (planar) rowLength = size_t(width) * std::max<size_t>(h.cmpCount, 3);
    std::vector<uint8_t> row(rowLength);
    for (int r = 0; r < height; ++r) {
        // Unpacking may stop before the row is full; without the clearing, the rest would show the
        // row above.
        std::fill(row.begin(), row.end(), 0);
        if (!packed) {
            if (!c.has(rowLength)) return false;
            std::span<const uint8_t> raw = c.bytes(rowLength);
            std::copy(raw.begin(), raw.end(), row.begin());
            c.skip(rowLength);
        } else {
            uint16_t count = 0;
            // The packed length takes two bytes when a row has more than 250 bytes, and one
            // otherwise. skipPixPat follows the same rule.
            if (h.rowBytes > 250) {
                if (!c.u16(count)) return false;
            } else {
                uint8_t small;
                if (!c.u8(small)) return false;
                count = small;
            }
            if (!c.has(count)) return false;
            // The unpacker sees only this row's bytes, and the cursor then moves by the stored
            // count however many were used, so a damaged row does not shift the following ones.
            unpackRow(c.bytes(count), row, direct && packType == 3);
            c.skip(count);
        }
        if (drawable) convertRow(h, row, width, pixels.argb.data() + size_t(r) * size_t(width), planar);
    }
    if (drawable) drawing.draw(pixels, h.bounds, srcRect, dstRect);
    return true;
}

// A compressed QuickTime image (its data after the length word): JPEG is drawn, other codecs not.
void drawCompressedImage(std::span<const uint8_t> data, Drawing& drawing)
{
    // This cursor covers only the opcode's own data. The caller skips that data whatever happens
    // here, so each early return just leaves the image out.
    Cursor c(data);
    uint16_t version, mode;
    uint32_t matrix[9], matteSize, accuracy, maskSize;
    PictRect matteRect, srcRect;
    if (!c.u16(version)) return;
    for (uint32_t& m : matrix)
        if (!c.u32(m)) return;
    if (!c.u32(matteSize) || !c.rect(matteRect) || !c.u16(mode) || !c.rect(srcRect) || !c.u32(accuracy)
        || !c.u32(maskSize) || !c.skip(matteSize) || !c.skip(maskSize))
        return;
    // Offsets below count from the start of the description, whose size includes its own size
    // field. With a description at 100 and a size of 86, the data size is read at 144 and the JPEG
    // starts at 186.
    const size_t descriptionAt = c.at();
    uint32_t descriptionSize, codec;
    if (!c.u32(descriptionSize) || !c.u32(codec) || descriptionSize < 86) return;
    if (codec != fourCharCode("jpeg")) return;
    c.seek(descriptionAt + 44);
    uint32_t dataSize;
    if (!c.u32(dataSize)) return;
    c.seek(descriptionAt);
    if (!c.skip(descriptionSize) || !c.has(dataSize)) return;
    std::span<const uint8_t> jpeg = c.bytes(dataSize);
    Ref<Image> image = Image::createWithData(Data(jpeg.data(), jpeg.size()));
    // The dimensions are checked before they are cast to int or used to size the pixel buffer.
    if (!image || !fitsMemory(image->width(), image->height()) || !drawing.spend(image->width() * image->height()))
        return;
    Pixels pixels;
    pixels.width = int(image->width());
    pixels.height = int(image->height());
    pixels.argb.resize(image->width() * image->height());
    if (!image->readPremultipliedPixels(pixels.argb.data(), image->width())) return;
    // The matrix (16.16 fixed) places the source rectangle; only scale and translation are used.
    auto fixed = [](uint32_t v) { return double(int32_t(v)) / 65536.0; };
    const double a = fixed(matrix[0]), d = fixed(matrix[4]), tx = fixed(matrix[6]), ty = fixed(matrix[7]);
    // Keeps the sides within 16-bit coordinates, so the spans computed in draw stay within an int
    // however large the matrix values are.
    auto clampInt = [](double v) { return int(std::clamp(std::round(v), -32768.0, 32767.0)); };
    PictRect bounds { 0, 0, pixels.height, pixels.width };
    PictRect source { 0, 0, pixels.height, pixels.width };
    // The whole decoded image is placed, not just the source rectangle, whose corner only shifts
    // it. An image 100 pixels wide with a scale of 0.5, tx 10 and a source left of 0 covers 10 to
    // 60. A negative scale gives an empty span, and draw does nothing.
    PictRect dst { clampInt(ty + srcRect.top * d), clampInt(tx + srcRect.left * a),
        clampInt(ty + srcRect.top * d + pixels.height * d), clampInt(tx + srcRect.left * a + pixels.width * a) };
    drawing.draw(pixels, bounds, source, dst);
}

// The bytes after an opcode that are not drawn; nothing when their length cannot be known.
std::optional<uint64_t> skippedLength(uint16_t op, const Cursor& c, int version)
{
    // These look ahead from the byte after the opcode without moving the cursor; the caller does
    // the skipping.
    auto word = [&](size_t at) { return uint64_t(c.peek(at)) << 8 | c.peek(at + 1); };
    auto longWord = [&](size_t at) { return word(at) << 16 | word(at + 2); };
    if (op >= 0x8100) return 4 + longWord(0);
    if (op >= 0x8000) return 0;
    // The high byte holds the data length in words: 0x0C00 is followed by 12 * 2 = 24 bytes.
    if (op >= 0x0100) return uint64_t(op >> 8) * 2;
    switch (op) {
    case 0x00:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1C:
    case 0x1E:
        return 0;
    case 0x01:
        return word(0); // a region: its size word counts itself
    case 0x04:
        return 1;
    case 0x03:
    case 0x05:
    case 0x08:
    case 0x0D:
    case 0x15:
    case 0x16:
    case 0x23:
    case 0xA0:
        return 2;
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x0F:
    case 0x21:
        return 4;
    case 0x1A:
    case 0x1B:
    case 0x1D:
    case 0x1F:
    case 0x22:
        return 6;
    case 0x02:
    case 0x09:
    case 0x0A:
    case 0x10:
    case 0x20:
        return 8;
    case 0x11:
        return version == 2 ? 2 : 1;
    case 0x28:
        // Four position bytes and a count byte come before the text, so a text of 3 characters
        // takes 8 bytes. The shorter text opcodes below differ only in how many bytes precede the
        // count.
        return 5 + c.peek(4);
    case 0x29:
    case 0x2A:
        return 2 + c.peek(1);
    case 0x2B:
        return 3 + c.peek(2);
    case 0xA1:
        return 4 + word(2);
    default:
        break;
    }
    // Here the length word does not count itself, unlike a region's, so its 2 bytes are added.
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x9C && op <= 0x9F)
        || (op >= 0xA2 && op <= 0xAF))
        return 2 + word(0);
    // Bit 0x08 marks the forms that reuse the last shape: 0x30 carries an 8-byte rectangle and
    // 0x38 nothing. The next two ranges use the bit the same way.
    if (op >= 0x30 && op <= 0x5F) return (op & 0x08) ? 0 : 8;
    if (op >= 0x60 && op <= 0x6F) return (op & 0x08) ? 4 : 12;
    if (op >= 0x70 && op <= 0x8F) return (op & 0x08) ? 0 : word(0); // polygons and regions
    if (op >= 0xB0 && op <= 0xCF) return 0;
    if (op >= 0xD0 && op <= 0xFE) return 4 + longWord(0);
    return std::nullopt;
}

// A pattern opcode (0x0012 to 0x0014): the classic 8 bytes and, for a pixel pattern, its pixel map.
bool skipPixPat(Cursor& c)
{
    uint16_t type;
    if (!c.u16(type) || !c.skip(8)) return false;
    if (type == 0) return true;
    // Type 2 has only a 6-byte colour after the classic pattern; type 1 goes on to a whole pixel
    // map.
    if (type == 2) return c.skip(6);
    if (type != 1) return false;
    PixMapHeader h;
    uint16_t rowBytesWord;
    if (!c.skip(4) || !c.u16(rowBytesWord) || !c.rect(h.bounds) || !readPixMapFields(c, h) || !readColorTable(c, h))
        return false;
    h.rowBytes = rowBytesWord & 0x3FFF;
    const int height = h.bounds.height();
    // Rows are stepped over by their stored counts and never unpacked, since patterns are not
    // drawn.
    for (int r = 0; r < height; ++r) {
        if (h.rowBytes < 8) {
            if (!c.skip(h.rowBytes)) return false;
        } else if (h.rowBytes > 250) {
            uint16_t count;
            if (!c.u16(count) || !c.skip(count)) return false;
        } else {
            uint8_t count;
            if (!c.u8(count) || !c.skip(count)) return false;
        }
    }
    return true;
}

Ref<Image> readPicture(std::span<const uint8_t> bytes)
{
    Cursor c(bytes);
    PictRect frame;
    // The first two bytes are passed over unread; the frame follows them.
    if (!c.skip(2) || !c.rect(frame)) return {};
    int version = 0;
    // Version 1 opens with 11 01 and version 2 with 00 11 02 FF. Anything else is refused, which
    // lets createImageWithPICTData try again further in.
    if (c.peek(0) == 0x11 && c.peek(1) == 0x01) {
        version = 1;
        c.skip(2);
    } else if (c.peek(0) == 0x00 && c.peek(1) == 0x11 && c.peek(2) == 0x02 && c.peek(3) == 0xFF) {
        version = 2;
        c.skip(4);
    } else {
        return {};
    }
    const int width = frame.width(), height = frame.height();
    // Must come before the canvas is allocated and the drawing made, as both take the sides to be
    // positive and within the limit.
    if (width <= 0 || height <= 0 || !fitsMemory(uint64_t(width), uint64_t(height))) return {};
    std::vector<uint32_t> canvas(size_t(width) * size_t(height), 0xFFFFFFFF);
    Drawing drawing(frame, canvas);

    while (c.left()) {
        // Version 2 opcodes start at even offsets from the picture's start, so a padding byte
        // follows data of odd length.
        if (version == 2 && (c.at() & 1)) c.skip(1);
        uint16_t op;
        if (version == 2) {
            if (!c.u16(op)) break;
        } else {
            uint8_t small;
            if (!c.u8(small)) break;
            op = small;
        }
        if (op == 0x00FF) break;
        if (op >= 0x90 && op <= 0x9B && op != 0x92 && op != 0x93 && op != 0x94 && op != 0x95 && op != 0x96
            && op != 0x97) {
            // Leaving the loop instead of returning keeps what earlier opcodes drew.
            if (!readBitmapOp(c, op, drawing)) break;
            continue;
        }
        if (op >= 0x12 && op <= 0x14) {
            if (!skipPixPat(c)) break;
            continue;
        }
        if (op == 0x8200) {
            uint32_t length;
            if (!c.u32(length) || !c.has(length)) break;
            drawCompressedImage(c.bytes(length), drawing);
            c.skip(length);
            continue;
        }
        std::optional<uint64_t> length = skippedLength(op, c, version);
        // With no known length the next opcode cannot be found, so the picture ends here.
        if (!length || !c.skip(*length)) break;
    }
    Data pixels(canvas.data(), canvas.size() * 4);
    return Image::create(size_t(width), size_t(height), 8, 32, size_t(width) * 4, ColorSpace::deviceRGB(),
        BitmapInfo::NativeOpaque, DataProvider::createWithData(std::move(pixels)), {}, false);
}

} // namespace

Ref<Image> createImageWithPICTData(std::span<const uint8_t> picture)
{
    // Data with a file header normally fails the version test at its start, and only then is the
    // header skipped.
    if (Ref<Image> image = readPicture(picture)) return image;
    // A picture file starts with 512 bytes of its own.
    if (picture.size() > 512) return readPicture(picture.subspan(512));
    return {};
}

} // namespace plat
