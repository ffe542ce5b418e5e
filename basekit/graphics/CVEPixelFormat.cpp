/*
 * Answers what a pixel-format type means to images, bitmap contexts and OpenGL by searching
 * constant tables; the compatibility queries return false for a type without a row. Optional
 * outputs are written through put, and only once success is certain, so a failed call leaves the
 * caller's variables as they were. The buffer-level OpenGL query joins two answers: the upload
 * format of the type, and a row length and alignment worked out from the buffer's bytes per row
 * and the block size in the type's description.
 */
#include "basekit/graphics/CVEPixelFormat.h"

#include "basekit/foundation/CFECollectionCallBacks.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "platform/runtime/Format.h"

#include <bit>
#include <limits>

const char* const kCVEPixelBufferAlphaInfoKey = "CVEPixelBufferAlphaInfoKey";
const char* const kCVEImageBufferOpaquenessKey = "CVEImageBufferOpaquenessKey";
const char* const kCVEImageBufferChangedRegionKey = "CVEImageBufferChangedRegionKey";

namespace {

// OpenGL's numbers for what the descriptions name.
enum : uint32_t {
    GLUnsignedByte = 0x1401,
    GLRGB = 0x1907,
    GLRGBA = 0x1908,
    GLLuminance = 0x1909,
    GLRGB5 = 0x8050,
    GLRGB8 = 0x8051,
    GLRGB5A1 = 0x8057,
    GLRGBA8 = 0x8058,
    GLLuminance8 = 0x8040,
    GLBGR = 0x80E0,
    GLBGRA = 0x80E1,
    GLUnsignedShort5551 = 0x8034,
    GLUnsignedInt8888 = 0x8035,
    GLUnsignedShort1555Rev = 0x8366,
    GLUnsignedInt8888Rev = 0x8367,
};

// OpenGL's packed types are defined on host words, so the right constant depends on the machine.
// For ARGB on a little-endian host, GLBGRA with GLUnsignedInt8888 puts B in the top byte and A in
// the lowest, and the lowest byte comes first in memory: A, R, G, B.
constexpr bool kLittleHost = std::endian::native == std::endian::little;
// Packed words whose bytes in memory are A, R, G, B (or A, B, G, R) read as host words.
constexpr uint32_t kPackedAlphaFirst = kLittleHost ? GLUnsignedInt8888 : GLUnsignedInt8888Rev;
// Little-endian 16-bit pixels are host shorts only on little-endian machines.
constexpr uint32_t kLittleShort5551 = kLittleHost ? uint32_t(GLUnsignedShort5551) : 0;
// A 0 here or in the two internal formats below makes CVEPixelFormatTypeIsOpenGLCompatible refuse
// the 16-bit little-endian formats on a big-endian host.
constexpr uint32_t kLittleShort1555Rev = kLittleHost ? uint32_t(GLUnsignedShort1555Rev) : 0;
constexpr int32_t kLittleRGB5A1 = kLittleHost ? int32_t(GLRGB5A1) : 0;
constexpr int32_t kLittleRGB5 = kLittleHost ? int32_t(GLRGB5) : 0;

// The system's knowledge of the formats. Big-endian 16-bit components and inverted gray have no
// OpenGL upload here; Y'CbCr 4:2:2 is described as blocks of two pixels and is converted before
// OpenGL sees it.
constexpr CVEPixelFormatDescription kDescriptions[] = {
    { CVEPixelFormatType1Gray, "1-bit gray", 1 },
    { CVEPixelFormatType2Gray, "2-bit gray", 2 },
    { CVEPixelFormatType4Gray, "4-bit gray", 4 },
    { CVEPixelFormatType8Gray, "8-bit gray", 8, 1, GLLuminance8, GLLuminance, GLUnsignedByte },
    { CVEPixelFormatType16BE555, "16-bit big-endian RGB 555", 16 },
    { CVEPixelFormatType24RGB, "24-bit RGB", 24, 1, GLRGB8, GLRGB, GLUnsignedByte },
    { CVEPixelFormatType32ARGB, "32-bit ARGB", 32, 1, GLRGBA8, GLBGRA, kPackedAlphaFirst },
    { CVEPixelFormatType1InvertedGray, "1-bit inverted gray", 1 },
    { CVEPixelFormatType2InvertedGray, "2-bit inverted gray", 2 },
    { CVEPixelFormatType4InvertedGray, "4-bit inverted gray", 4 },
    { CVEPixelFormatType8InvertedGray, "8-bit inverted gray", 8 },
    { CVEPixelFormatType16LE5551, "16-bit little-endian RGBA 5551", 16, 1, kLittleRGB5A1, GLRGBA, kLittleShort5551 },
    { CVEPixelFormatType16LE555, "16-bit little-endian RGB 555", 16, 1, kLittleRGB5, GLBGRA, kLittleShort1555Rev },
    { CVEPixelFormatType24BGR, "24-bit BGR", 24, 1, GLRGB8, GLBGR, GLUnsignedByte },
    { CVEPixelFormatType32RGBA, "32-bit RGBA", 32, 1, GLRGBA8, GLRGBA, GLUnsignedByte },
    { CVEPixelFormatType32ABGR, "32-bit ABGR", 32, 1, GLRGBA8, GLRGBA, kPackedAlphaFirst },
    { CVEPixelFormatType32BGRA, "32-bit BGRA", 32, 1, GLRGBA8, GLBGRA, GLUnsignedByte },
    { CVEPixelFormatType16Gray, "16-bit big-endian gray", 16 },
    { CVEPixelFormatType32GrayAlpha, "32-bit big-endian gray and alpha", 32 },
    { CVEPixelFormatType48RGB, "48-bit big-endian RGB", 48 },
    { CVEPixelFormatType64ARGB, "64-bit big-endian ARGB", 64 },
    { CVEPixelFormatTypeOneComponent8, "8-bit one component", 8, 1, GLLuminance8, GLLuminance, GLUnsignedByte },
    { CVEPixelFormatType422YpCbCr8, "8-bit Y'CbCr 4:2:2 (Cb Y'0 Cr Y'1)", 32, 2 },
    { CVEPixelFormatType422YpCbCr8YUVS, "8-bit Y'CbCr 4:2:2 (Y'0 Cb Y'1 Cr)", 32, 2 },
    { CVEPixelFormatType422YpCbCr10, "10-bit Y'CbCr 4:2:2", 128, 6 },
    { CVEPixelFormatType420YpCbCr8BiPlanarVideoRange, "8-bit Y'CbCr 4:2:0, two planes, video range", 0, 1, 0, 0, 0,
        true },
    { CVEPixelFormatType420YpCbCr8BiPlanarFullRange, "8-bit Y'CbCr 4:2:0, two planes, full range", 0, 1, 0, 0, 0,
        true },
    { CVEPixelFormatType420YpCbCr8Planar, "8-bit Y'CbCr 4:2:0, three planes", 0, 1, 0, 0, 0, true },
};

// Which types back an image. Bitmap info by alpha information: 1 (premultiplied), -1 (none),
// any other value (straight).
struct ImageRow {
    // In the rows below, colorModel is 0 for the gray formats and 1 for the RGB ones. A format
    // without alpha repeats one bitmap info in all three columns, so alpha information cannot
    // change its answer.
    uint32_t type;
    size_t bitsPerComponent;
    size_t bitsPerPixel;
    int32_t colorModel;
    uint32_t premultiplied, none, straight;
    bool inverted;
};

constexpr ImageRow kImageRows[] = {
    { CVEPixelFormatType1Gray, 1, 1, 0, 0, 0, 0, false },
    { CVEPixelFormatType2Gray, 2, 2, 0, 0, 0, 0, false },
    { CVEPixelFormatType4Gray, 4, 4, 0, 0, 0, 0, false },
    { CVEPixelFormatType8Gray, 8, 8, 0, 0, 0, 0, false },
    { CVEPixelFormatType16BE555, 5, 16, 1, 0x4006, 0x4006, 0x4006, false },
    { CVEPixelFormatType24RGB, 8, 24, 1, 0, 0, 0, false },
    { CVEPixelFormatType32ARGB, 8, 32, 1, 0x4002, 0x4006, 0x4004, false },
    { CVEPixelFormatType1InvertedGray, 1, 1, 0, 0, 0, 0, true },
    { CVEPixelFormatType2InvertedGray, 2, 2, 0, 0, 0, 0, true },
    { CVEPixelFormatType4InvertedGray, 4, 4, 0, 0, 0, 0, true },
    { CVEPixelFormatType8InvertedGray, 8, 8, 0, 0, 0, 0, true },
    { CVEPixelFormatType16LE5551, 5, 16, 1, 0x2001, 0x2005, 0x2003, false },
    { CVEPixelFormatType16LE555, 5, 16, 1, 0x2006, 0x2006, 0x2006, false },
    { CVEPixelFormatType32RGBA, 8, 32, 1, 0x4001, 0x4005, 0x4003, false },
    { CVEPixelFormatType32ABGR, 8, 32, 1, 0x2001, 0x2005, 0x2003, false },
    { CVEPixelFormatType32BGRA, 8, 32, 1, 0x2002, 0x2006, 0x2004, false },
    { CVEPixelFormatType16Gray, 16, 16, 0, 0x4000, 0x4000, 0x4000, false },
    { CVEPixelFormatType32GrayAlpha, 16, 32, 0, 0x4002, 0x4006, 0x4004, false },
    { CVEPixelFormatType48RGB, 16, 48, 1, 0, 0, 0, false },
    { CVEPixelFormatType64ARGB, 16, 64, 1, 2, 6, 4, false },
};

// Which types back a bitmap context. Formats with alpha answer by alpha information: -1 (none)
// or any other non-zero value (premultiplied); 0 (straight) is refused.
struct ContextRow {
    // The none column stands before premultiplied here, the other way round from ImageRow, so a
    // row copied between the tables needs the two swapped.
    uint32_t type;
    size_t bitsPerComponent;
    int32_t colorModel;
    uint32_t none, premultiplied;
    bool hasAlpha;
    bool inverted;
};

// Each type here also has a row in kImageRows, but not the reverse: 24-bit RGB and 64-bit ARGB
// back images only.
constexpr ContextRow kContextRows[] = {
    { CVEPixelFormatType8Gray, 8, 0, 0, 0, false, false },
    { CVEPixelFormatType16BE555, 5, 1, 0x4006, 0x4006, false, false },
    { CVEPixelFormatType32ARGB, 8, 1, 0x4006, 0x4002, true, false },
    { CVEPixelFormatType8InvertedGray, 8, 0, 0, 0, false, true },
    { CVEPixelFormatType16LE555, 5, 1, 0x2006, 0x2006, false, false },
    { CVEPixelFormatType32RGBA, 8, 1, 0x4005, 0x4001, true, false },
    { CVEPixelFormatType32ABGR, 8, 1, 0x2005, 0x2001, true, false },
    { CVEPixelFormatType32BGRA, 8, 1, 0x2006, 0x2002, true, false },
    { CVEPixelFormatType16Gray, 16, 0, 0x4000, 0x4000, false, false },
};

// Skipping null is what makes each output optional. The cast narrows without a check, so callers
// test the range first.
template <class T, class V> void put(T* out, V value)
{
    if (out) *out = T(value);
}

// Bits per block and block width of a buffer's format, as the row-length rule needs them.
bool blockOf(const CVEPixelBuffer* buffer, int64_t& bits, int64_t& width)
{
    if (!buffer || buffer->isPlanar()) return false;
    const CVEPixelFormatDescription* d = CVEPixelFormatGetDescription(buffer->pixelFormatType());
    // Both values serve as divisors in the row-length arithmetic, so neither may be 0.
    if (!d || d->bitsPerBlock <= 0 || d->blockWidth <= 0) return false;
    bits = d->bitsPerBlock;
    width = d->blockWidth;
    return true;
}

} // namespace

const CVEPixelFormatDescription* CVEPixelFormatGetDescription(uint32_t pixelFormatType)
{
    for (const auto& d : kDescriptions)
        if (d.type == pixelFormatType) return &d;
    return nullptr;
}

bool CVEPixelFormatTypeIsCGImageCompatible(uint32_t pixelFormatType, int32_t alphaInfo, size_t* bitsPerComponent,
    size_t* bitsPerPixel, int32_t* colorModel, uint32_t* bitmapInfo, bool* inverted)
{
    for (const auto& row : kImageRows) {
        if (row.type != pixelFormatType) continue;
        put(bitsPerComponent, row.bitsPerComponent);
        put(bitsPerPixel, row.bitsPerPixel);
        put(colorModel, row.colorModel);
        // For 32-bit BGRA, alphaInfo 1 gives 0x2002, -1 gives 0x2006, and 0, like any other value,
        // gives 0x2004.
        put(bitmapInfo, alphaInfo == 1 ? row.premultiplied : alphaInfo == -1 ? row.none : row.straight);
        put(inverted, row.inverted);
        return true;
    }
    return false;
}

bool CVEPixelFormatTypeIsCGBitmapContextCompatible(uint32_t pixelFormatType, int32_t alphaInfo,
    size_t* bitsPerComponent, int32_t* colorModel, uint32_t* bitmapInfo, bool* inverted)
{
    for (const auto& row : kContextRows) {
        if (row.type != pixelFormatType) continue;
        // 32-bit BGRA with alphaInfo 0 stops here, before any output is written, while 16-bit
        // little-endian RGB 555 has no alpha to misread and goes on to get 0x2006.
        if (row.hasAlpha && alphaInfo == 0) return false;
        put(bitsPerComponent, row.bitsPerComponent);
        put(colorModel, row.colorModel);
        put(bitmapInfo, alphaInfo == -1 ? row.none : row.premultiplied);
        put(inverted, row.inverted);
        return true;
    }
    return false;
}

bool CVEPixelFormatTypeIsOpenGLCompatible(uint32_t pixelFormatType, int32_t* internalFormat, uint32_t* format,
    uint32_t* type, int32_t* bitsPerBlock, int32_t* blockWidth)
{
    const CVEPixelFormatDescription* d = CVEPixelFormatGetDescription(pixelFormatType);
    // One 0 among the three is enough to refuse; the planar 4:2:0 formats, with 0 in each, stop
    // here.
    if (!d || !d->openGLInternalFormat || !d->openGLFormat || !d->openGLType) return false;
    if (bitsPerBlock && d->bitsPerBlock <= 0) return false;
    if (blockWidth && d->blockWidth <= 0) return false;
    put(internalFormat, d->openGLInternalFormat);
    put(format, d->openGLFormat);
    put(type, d->openGLType);
    put(bitsPerBlock, d->bitsPerBlock);
    put(blockWidth, d->blockWidth);
    return true;
}

bool CVEPixelBufferGetOpenGLRowLengthAndAlignment(
    const CVEPixelBuffer* pixelBuffer, int32_t* rowLength, int32_t* alignment)
{
    int64_t bits = 0, width = 0;
    if (!blockOf(pixelBuffer, bits, width)) return false;
    // Rows OpenGL cannot address (unpack lengths are 32-bit) are refused outright.
    size_t bytesPerRow = pixelBuffer->bytesPerRow();
    // Capping the bytes at an eighth of the 32-bit maximum keeps the row's bit count within 32
    // bits, so the products below fit in int64_t.
    if (bytesPerRow == 0 || bytesPerRow > size_t(std::numeric_limits<int32_t>::max()) / 8) return false;
    const int64_t R = int64_t(bytesPerRow);
    // The bits left over after the last whole block, and of those the ones that do not make up a
    // whole pixel: padding that the alignment must cover.
    const int64_t leftover = (R * 8) % bits;
    // The product less its remainder is bits times the whole pixels in the leftover; dividing by
    // width, rounded up, gives the bits those pixels take. A 24-bit row of 304 bytes has 2432
    // bits: 101 pixels take 2424, and the leftover 8 hold no pixel, so padding is 8. With 4:2:2
    // blocks of 32 bits and two pixels, a leftover of 16 is one whole pixel and padding is 0.
    const int64_t padding = leftover - (width - 1 + leftover * width - (leftover * width) % bits) / width;
    int64_t align = 1;
    // Takes the largest alignment OpenGL accepts that divides the row: 304 gives 8, 2564 gives 4.
    // The last candidate divides everything, so one is always found.
    for (int64_t a : { 8, 4, 2, 1 }) {
        if (R % a == 0) {
            align = a;
            break;
        }
    }
    // OpenGL rounds each row up to the alignment, which can absorb only less than one alignment
    // unit of padding. The 304-byte row passes with 8 bits against 64: 101 pixels take 303 bytes,
    // rounded up to 304. A 24-bit row of 305 bytes has alignment 1 and 16 bits of padding, so no
    // row length can describe it.
    if (padding >= 8 * align) return false;
    // Multiplying before dividing also counts the pixels of a partial block: 1282 bytes of 32-bit
    // two-pixel blocks give 641, where whole blocks alone would give 640.
    const int64_t length = R * 8 * width / bits;
    if (length > std::numeric_limits<int32_t>::max()) return false;
    put(alignment, align);
    put(rowLength, length);
    return true;
}

bool CVEPixelBufferIsOpenGLCompatible(const CVEPixelBuffer* pixelBuffer, int32_t* internalFormat, uint32_t* format,
    uint32_t* type, int32_t* rowLength, int32_t* alignment)
{
    if (!pixelBuffer || pixelBuffer->isPlanar()) return false;
    // Both queries fill locals, so a failure in the second leaves the caller's outputs untouched.
    int32_t i = 0, length = 0, align = 0;
    uint32_t f = 0, t = 0;
    if (!CVEPixelFormatTypeIsOpenGLCompatible(pixelBuffer->pixelFormatType(), &i, &f, &t, nullptr, nullptr))
        return false;
    if (!CVEPixelBufferGetOpenGLRowLengthAndAlignment(pixelBuffer, &length, &align)) return false;
    put(internalFormat, i);
    put(format, f);
    put(type, t);
    put(rowLength, length);
    put(alignment, align);
    return true;
}

size_t CVEPixelBufferGetDataSize(const CVEPixelBuffer* pixelBuffer)
{
    if (!pixelBuffer) return 0;
    // bytesPerRow() is 0 for a planar buffer, so the product below would come to 0; the stored sum
    // of the planes is used instead.
    if (pixelBuffer->isPlanar()) return pixelBuffer->dataSize();
    return pixelBuffer->bytesPerRow() * pixelBuffer->height();
}

std::optional<std::string> CVEPixelFormatTypeCopyDescription(uint32_t pixelFormatType)
{
    std::optional<std::string> code = CFECopyOSTypeDescription(pixelFormatType);
    if (!code) return std::nullopt;
    const CVEPixelFormatDescription* d = CVEPixelFormatGetDescription(pixelFormatType);
    // A type the table does not describe is still answered, with its bare code.
    if (!d || !d->name) return code;
    return plat::format("%@ (%@)", { d->name, *code });
}
