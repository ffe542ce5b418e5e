/*
 * Checks what the pixel format queries report for a type code and what pixel buffers derive from
 * it. Two tables of expected values drive the image and bitmap-context queries, once for each
 * alpha value tried, with outputs preset to wrong values so that one left unwritten shows up. The
 * OpenGL tests go on from plain format facts to row length and alignment, which depend on a
 * buffer's bytes per row as well as its format. The rest cover data size, descriptions, refused
 * layouts and lock counting. The tests share only constants, so they can run in any order.
 */
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

constexpr uint32_t kPixelFormatBGRA = CVEFourCharCode("BGRA");

// One expected answer of the image query. The type is either a small number or a packed
// four-character code, and one row serves all the alpha values tried.
struct ImageRow {
    uint32_t type;
    size_t bitsPerComponent, bitsPerPixel;
    int32_t model;
    // Expected bitmap information for alpha 1, for alpha -1 and for other alpha values, in that
    // order. Equal values within a row mean that alpha makes no difference to that format.
    uint32_t premultiplied, none, straight;
    bool inverted;
};

// The image table, written out independently of the code.
const ImageRow kImageTable[] = {
    { 1, 1, 1, 0, 0, 0, 0, false },
    { 2, 2, 2, 0, 0, 0, 0, false },
    { 4, 4, 4, 0, 0, 0, 0, false },
    { 8, 8, 8, 0, 0, 0, 0, false },
    { 16, 5, 16, 1, 0x4006, 0x4006, 0x4006, false },
    { 24, 8, 24, 1, 0, 0, 0, false },
    { 32, 8, 32, 1, 0x4002, 0x4006, 0x4004, false },
    { 33, 1, 1, 0, 0, 0, 0, true },
    { 34, 2, 2, 0, 0, 0, 0, true },
    { 36, 4, 4, 0, 0, 0, 0, true },
    { 40, 8, 8, 0, 0, 0, 0, true },
    { CVEFourCharCode("5551"), 5, 16, 1, 0x2001, 0x2005, 0x2003, false },
    { CVEFourCharCode("L555"), 5, 16, 1, 0x2006, 0x2006, 0x2006, false },
    { CVEFourCharCode("RGBA"), 8, 32, 1, 0x4001, 0x4005, 0x4003, false },
    { CVEFourCharCode("ABGR"), 8, 32, 1, 0x2001, 0x2005, 0x2003, false },
    { kPixelFormatBGRA, 8, 32, 1, 0x2002, 0x2006, 0x2004, false },
    { CVEFourCharCode("b16g"), 16, 16, 0, 0x4000, 0x4000, 0x4000, false },
    { CVEFourCharCode("b32a"), 16, 32, 0, 0x4002, 0x4006, 0x4004, false },
    { CVEFourCharCode("b48r"), 16, 48, 1, 0, 0, 0, false },
    { CVEFourCharCode("b64a"), 16, 64, 1, 2, 6, 4, false },
};

// Expected answer of the bitmap-context query. There is no bits-per-pixel column because that
// query has no such output.
struct ContextRow {
    uint32_t type;
    size_t bitsPerComponent;
    int32_t model;
    uint32_t none, premultiplied; // alpha information -1, and 1 (or any other non-zero value)
    // When set, alpha 0 must make the query fail. When clear, alpha 0 must succeed with the same
    // value as alpha 1.
    bool refusesStraightAlpha;
    bool inverted;
};

// Every type here also has a row in kImageTable, with the same information for alpha -1 and 1. The
// rows that refuse alpha 0 are those whose image row has a separate straight value, as type 32 has
// 0x4004 against 0x4002 for alpha 1.
const ContextRow kContextTable[] = {
    { 8, 8, 0, 0, 0, false, false },
    { 16, 5, 1, 0x4006, 0x4006, false, false },
    { 32, 8, 1, 0x4006, 0x4002, true, false },
    { 40, 8, 0, 0, 0, false, true },
    { CVEFourCharCode("L555"), 5, 1, 0x2006, 0x2006, false, false },
    { CVEFourCharCode("RGBA"), 8, 1, 0x4005, 0x4001, true, false },
    { CVEFourCharCode("ABGR"), 8, 1, 0x2005, 0x2001, true, false },
    { kPixelFormatBGRA, 8, 1, 0x2006, 0x2002, true, false },
    { CVEFourCharCode("b16g"), 16, 0, 0x4000, 0x4000, false, false },
};

} // namespace

TEST(PixelFormat, ImageTableAnswersByAlphaInformation)
{
    for (const ImageRow& row : kImageTable) {
        // 0 and 7 must both select the straight value: only 1 and -1 are told apart from the rest.
        for (int32_t alpha : { 1, -1, 0, 7 }) {
            // 99 occurs in none of the compared columns, so an output that the query forgets to
            // write fails the comparison below.
            size_t bpc = 99, bpp = 99;
            int32_t model = 99;
            uint32_t info = 99;
            // Starts as the opposite of the expected flag, since a bool has no spare value to mark
            // it as unwritten.
            bool inverted = !row.inverted;
            ASSERT_TRUE(CVEPixelFormatTypeIsCGImageCompatible(row.type, alpha, &bpc, &bpp, &model, &info, &inverted))
                << row.type;
            EXPECT_EQ(bpc, row.bitsPerComponent) << row.type;
            EXPECT_EQ(bpp, row.bitsPerPixel) << row.type;
            EXPECT_EQ(model, row.model) << row.type;
            // For BGRA this expects 0x2002 at alpha 1, 0x2006 at -1 and 0x2004 at both 0 and 7.
            EXPECT_EQ(info,
                alpha == 1        ? row.premultiplied
                    : alpha == -1 ? row.none
                                  : row.straight)
                << row.type << " alpha " << alpha;
            EXPECT_EQ(inverted, row.inverted) << row.type;
        }
    }
    // Every output may be left out.
    EXPECT_TRUE(
        CVEPixelFormatTypeIsCGImageCompatible(kPixelFormatBGRA, 1, nullptr, nullptr, nullptr, nullptr, nullptr));
    for (uint32_t type : { 0u, 3u, 64u, CVEFourCharCode("2vuy"), CVEFourCharCode("420v"), CVEFourCharCode("L008") })
        EXPECT_FALSE(CVEPixelFormatTypeIsCGImageCompatible(type, 1, nullptr, nullptr, nullptr, nullptr, nullptr))
            << type;
}

TEST(PixelFormat, BitmapContextTableRefusesStraightAlpha)
{
    for (const ContextRow& row : kContextTable) {
        // 5 must act like 1 here, whereas the image query answers such values with straight alpha.
        for (int32_t alpha : { 1, -1, 0, 5 }) {
            size_t bpc = 99;
            int32_t model = 99;
            uint32_t info = 99;
            bool inverted = !row.inverted;
            bool ok = CVEPixelFormatTypeIsCGBitmapContextCompatible(row.type, alpha, &bpc, &model, &info, &inverted);
            // A refusal has no outputs to compare, so the loop goes on to the next alpha value.
            // Rows without the flag fall through and must accept 0: type 16 then gives 0x4006.
            if (alpha == 0 && row.refusesStraightAlpha) {
                EXPECT_FALSE(ok) << row.type;
                continue;
            }
            ASSERT_TRUE(ok) << row.type << " alpha " << alpha;
            EXPECT_EQ(bpc, row.bitsPerComponent);
            EXPECT_EQ(model, row.model);
            EXPECT_EQ(info, alpha == -1 ? row.none : row.premultiplied) << row.type << " alpha " << alpha;
            EXPECT_EQ(inverted, row.inverted);
        }
    }
    // In the image table but not drawable into: one-bit inverted gray, 24-bit RGB, straight 5551.
    for (uint32_t type : { 33u, 24u, 1u, CVEFourCharCode("5551"), CVEFourCharCode("b64a") })
        EXPECT_FALSE(CVEPixelFormatTypeIsCGBitmapContextCompatible(type, 1, nullptr, nullptr, nullptr, nullptr))
            << type;
}

TEST(PixelFormat, OpenGLFactsNeedEveryRequestedEntry)
{
    int32_t internal = 0, bits = 0, width = 0;
    uint32_t format = 0, type = 0;
    ASSERT_TRUE(CVEPixelFormatTypeIsOpenGLCompatible(kPixelFormatBGRA, &internal, &format, &type, &bits, &width));
    EXPECT_EQ(internal, 0x8058); // RGBA8
    EXPECT_EQ(format, 0x80E1u); // BGRA
    EXPECT_EQ(type, 0x1401u); // unsigned bytes
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(width, 1);
    // Y'CbCr has block sizes but no upload; unknown types have nothing.
    EXPECT_FALSE(
        CVEPixelFormatTypeIsOpenGLCompatible(CVEFourCharCode("2vuy"), nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(CVEPixelFormatTypeIsOpenGLCompatible(0x12345678, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(PixelFormat, RowLengthAndAlignmentOfPixelBuffers)
{
    // The row length is in pixels and includes padding that holds whole pixels, so it can exceed
    // the width. The alignment is in bytes. Both are compared only where ok is true.
    struct Case {
        uint32_t type;
        size_t width, bytesPerRow;
        bool ok;
        int32_t rowLength, alignment;
    };
    // In these cases the alignment is the largest power of two, up to 8, that divides the bytes
    // per row, and the row length is the number of whole pixels in those bytes. For 404 bytes of
    // BGRA that gives 4 and 404 / 4 = 101. A layout is accepted only if the pixels' bytes, rounded
    // up to the alignment, give back the bytes per row: 34 bytes of 24-bit pixels hold 11 pixels,
    // or 33 bytes, which round up to 34.
    const Case cases[] = {
        { kPixelFormatBGRA, 100, 400, true, 100, 8 },
        { kPixelFormatBGRA, 100, 404, true, 101, 4 },
        { kPixelFormatBGRA, 100, 402, false, 0, 0 }, // two bytes of padding: no less than the alignment of 2
        { 24, 10, 30, true, 10, 2 },
        { 24, 10, 31, false, 0, 0 }, // a byte of padding: no less than the alignment of 1
        { 24, 10, 34, true, 11, 2 }, // a byte of padding under an alignment of 2
        { CVEFourCharCode("2vuy"), 640, 1280, true, 640, 8 },
        { CVEFourCharCode("v210"), 1280, 3456, true, 1296, 8 }, // blocks of 6 pixels in 16 bytes
        { CVEFourCharCode("v210"), 6, 24, true, 9, 8 }, // half a block: three whole pixels
        { CVEFourCharCode("v210"), 6, 17, false, 0, 0 }, // a byte that holds no pixel
        { 1, 12, 2, true, 16, 2 },
    };
    for (const Case& c : cases) {
        // Holds the two rows of the buffer. It is declared before the buffer and so destroyed
        // after it, which keeps the bytes valid for as long as the buffer lives.
        std::vector<uint8_t> memory(c.bytesPerRow * 2);
        auto buffer = CVEPixelBuffer::createWithBytes(c.width, 2, c.type, memory.data(), c.bytesPerRow);
        ASSERT_TRUE(buffer) << c.type;
        int32_t length = -1, alignment = -1;
        EXPECT_EQ(CVEPixelBufferGetOpenGLRowLengthAndAlignment(buffer.get(), &length, &alignment), c.ok)
            << c.type << " " << c.bytesPerRow;
        if (c.ok) {
            EXPECT_EQ(length, c.rowLength) << c.type << " " << c.bytesPerRow;
            EXPECT_EQ(alignment, c.alignment) << c.type << " " << c.bytesPerRow;
        }
    }
    // Both at once, for a format OpenGL takes.
    auto bgra = CVEPixelBuffer::create(100, 4, kPixelFormatBGRA, 404);
    int32_t internal = 0, length = 0, alignment = 0;
    uint32_t format = 0, type = 0;
    ASSERT_TRUE(CVEPixelBufferIsOpenGLCompatible(bgra.get(), &internal, &format, &type, &length, &alignment));
    EXPECT_EQ(length, 101);
    EXPECT_EQ(alignment, 4);
    auto yuv = CVEPixelBuffer::create(64, 4, CVEFourCharCode("2vuy"));
    // This format does have a row length, as the 640-pixel case above shows, but the combined
    // query needs the upload facts as well and so refuses it.
    EXPECT_FALSE(CVEPixelBufferIsOpenGLCompatible(yuv.get(), nullptr, nullptr, nullptr, nullptr, nullptr));
    // Planar buffers, unknown formats and null have no row length.
    CVEPixelBuffer::Plane planes[] = { { 64, 48, 64 }, { 32, 24, 64 } };
    auto planar = CVEPixelBuffer::createPlanar(64, 48, CVEFourCharCode("420v"), planes);
    EXPECT_FALSE(CVEPixelBufferGetOpenGLRowLengthAndAlignment(planar.get(), nullptr, nullptr));
    uint8_t bytes[64];
    auto unknown = CVEPixelBuffer::createWithBytes(4, 4, 0x41424344, bytes, 16);
    EXPECT_FALSE(CVEPixelBufferGetOpenGLRowLengthAndAlignment(unknown.get(), nullptr, nullptr));
    EXPECT_FALSE(CVEPixelBufferGetOpenGLRowLengthAndAlignment(nullptr, nullptr, nullptr));
}

TEST(PixelFormat, DataSizeCountsRowsOrPlanes)
{
    uint8_t bytes[640];
    auto packed = CVEPixelBuffer::createWithBytes(16, 10, kPixelFormatBGRA, bytes, 64);
    // 16 pixels of 4 bytes fill each 64-byte row exactly, and 10 rows make 640 bytes.
    EXPECT_EQ(CVEPixelBufferGetDataSize(packed.get()), 640u);
    CVEPixelBuffer::Plane planes[] = { { 64, 48, 64 }, { 32, 24, 64 } };
    auto planar = CVEPixelBuffer::createPlanar(64, 48, CVEFourCharCode("420v"), planes);
    // Each plane counts as bytes per row times height, whatever its width: 3072 bytes for the
    // first and 1536 for the second, whose rows take 64 bytes although the plane is 32 wide.
    EXPECT_EQ(CVEPixelBufferGetDataSize(planar.get()), 64u * 48 + 64u * 24);
    EXPECT_EQ(CVEPixelBufferGetDataSize(nullptr), 0u);
}

TEST(PixelFormat, DescriptionsNameTheFormatAndItsCode)
{
    // A known format gives its name with the code in brackets, quoted if it is made of four
    // characters and decimal if it is a small number. A code without a name is given alone.
    EXPECT_EQ(CVEPixelFormatTypeCopyDescription(kPixelFormatBGRA), "32-bit BGRA ('BGRA')");
    EXPECT_EQ(CVEPixelFormatTypeCopyDescription(32), "32-bit ARGB (32)");
    EXPECT_EQ(CVEPixelFormatTypeCopyDescription(CVEFourCharCode("wxyz")), "'wxyz'");
    EXPECT_EQ(CVEPixelFormatTypeCopyDescription(0), "0");
}

TEST(PixelFormat, PixelBuffersRefuseImpossibleLayouts)
{
    EXPECT_FALSE(CVEPixelBuffer::create(0, 4, kPixelFormatBGRA));
    EXPECT_FALSE(CVEPixelBuffer::create(4, 4, 0x41424344)); // nothing says how large a pixel is
    // Four BGRA pixels need 16 bytes, so a row of 15 is one byte short.
    EXPECT_FALSE(CVEPixelBuffer::create(4, 4, kPixelFormatBGRA, 15));
    // Four bytes for each of SIZE_MAX / 2 pixels do not fit in a size_t, so the row size has to be
    // checked for overflow.
    EXPECT_FALSE(CVEPixelBuffer::create(SIZE_MAX / 2, 4, kPixelFormatBGRA));
    auto buffer = CVEPixelBuffer::create(5, 3, kPixelFormatBGRA);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bytesPerRow(), 32u); // 20 bytes, rounded up to 16-byte units
    // The caller's memory comes back at once when no buffer takes it.
    uint8_t bytes[16];
    bool released = false;
    // Rows of 8 bytes cannot hold four 4-byte pixels, so creation fails. The callback must still
    // run before the call returns, and released turns true only if it gets the same pointer that
    // was passed in.
    EXPECT_FALSE(
        CVEPixelBuffer::createWithBytes(4, 1, kPixelFormatBGRA, bytes, 8, [&](void* b) { released = b == bytes; }));
    EXPECT_TRUE(released);
    // Locks: only the read-only flag is known, and unlocking needs a lock.
    EXPECT_FALSE(buffer->lockBaseAddress(2));
    // Fails because the refused lock above left the count at zero.
    EXPECT_FALSE(buffer->unlockBaseAddress(0));
    EXPECT_TRUE(buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly));
    EXPECT_EQ(buffer->lockCount(), 1u);
    EXPECT_TRUE(buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly));
    EXPECT_EQ(buffer->lockCount(), 0u);
}
