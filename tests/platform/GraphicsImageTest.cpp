/*
 * Exercises image decoding, encoding, pixel layouts, sub-images and colour spaces. Small builders
 * write headers byte by byte, so a test can declare a huge picture without storing one. Those
 * bytes go through Image::createWithData, and the tests then look at both the missing image and
 * the error code, which separates corrupt input from input that is too large. Pixel results are
 * mostly read through copyPremultipliedPixels, whose values are laid out as 0xAARRGGBB, so one
 * expected number covers channel order, alpha and conversion together.
 */
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>
#include <iterator>
#include <utility>
#include <vector>

using namespace plat;

namespace {

std::string fixture(const char* name) { return std::string(QUOR_FIXTURES_DIR) + "/graphics/" + name; }

// MARK: Picture headers declaring a size, with no pixels to speak of

void putBig(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    // Most significant byte first: the value 0x0102 in 2 bytes is written as 1, 2. A count above 4
    // would shift a 32-bit value by its full width or more, which C++ leaves undefined.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
// Least significant byte first: 0x0102 in 2 bytes is written as 2, 1. Bits above the requested
// count are dropped.
void putLittle(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Bitwise CRC-32 in its reflected form, as PNG chunks need: it starts from all ones, shifts right
// once per bit and inverts the result. Without a matching checksum a decoder could reject the
// header before looking at the size.
uint32_t crc32Of(const uint8_t* bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

Data pngDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    auto chunk = [&](const char* type, std::vector<uint8_t> body) {
        putBig(out, uint32_t(body.size()), 4);
        // Remembered after the length is written, because a PNG checksum covers the chunk's type
        // and body but not its length.
        size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        putBig(out, crc32Of(out.data() + start, out.size() - start), 4);
    };
    std::vector<uint8_t> header;
    putBig(header, width, 4);
    putBig(header, height, 4);
    header.insert(header.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA
    chunk("IHDR", header);
    // The data chunk is present but empty, so the file has the expected chunk order and no
    // compressed pixels.
    chunk("IDAT", {});
    chunk("IEND", {});
    return Data(std::move(out));
}

// Start marker, a baseline frame header, then a scan header with almost nothing behind it. The
// frame length 11 counts itself, the precision, both dimensions and one 3-byte component. JPEG
// stores height before width, so the order of the two calls matters.
Data jpegDeclaring(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> out = { 0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8 };
    putBig(out, height, 2);
    putBig(out, width, 2);
    out.insert(out.end(), { 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0, 0, 0, 0 });
    return Data(std::move(out));
}

// The size is written twice, for the logical screen and for the single frame, so both agree. The
// data bytes 0x44 0x01 hold three 3-bit codes, read from the low bits: 4 (clear), 0 (one pixel)
// and 5 (end).
Data gifDeclaring(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> out = { 'G', 'I', 'F', '8', '9', 'a' };
    putLittle(out, width, 2);
    putLittle(out, height, 2);
    out.insert(out.end(), { 0, 0, 0, 0x2c, 0, 0, 0, 0 });
    putLittle(out, width, 2);
    putLittle(out, height, 2);
    out.insert(out.end(), { 0, 2, 2, 0x44, 0x01, 0, 0x3b });
    return Data(std::move(out));
}

// The 54 bytes are a 14-byte file header plus a 40-byte info header, which is why the pixel offset
// equals the file size: no pixel bytes follow.
Data bmpDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = { 'B', 'M' };
    putLittle(out, 54, 4); // file size
    putLittle(out, 0, 4);
    putLittle(out, 54, 4); // pixels at
    putLittle(out, 40, 4); // info header size
    putLittle(out, width, 4);
    putLittle(out, height, 4);
    putLittle(out, 1, 2); // planes
    putLittle(out, 24, 2); // bits per pixel
    // Thirty bytes are written so far; the other info header fields, compression among them, stay
    // zero.
    out.resize(54, 0);
    return Data(std::move(out));
}

// A little-endian TIFF whose only directory starts at byte 8, right after the file header. Tags
// must stay in ascending order, as the format requires. The strip tags point at data the file does
// not hold.
Data tiffDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = { 'I', 'I', 42, 0 };
    putLittle(out, 8, 4);
    const std::pair<uint16_t, uint32_t> tags[] = {
        { 256, width },
        { 257, height },
        { 258, 8 },
        { 259, 1 },
        { 262, 2 },
        { 273, 8 },
        { 277, 3 },
        { 278, height },
        { 279, 100 },
    };
    putLittle(out, uint32_t(std::size(tags)), 2);
    for (auto [tag, value] : tags) {
        putLittle(out, tag, 2);
        // Type 3 is a 16-bit value and 4 a 32-bit one. The value field is 4 bytes wide either way,
        // and in little-endian order a short sits in its first two bytes, so one 4-byte write
        // serves both.
        putLittle(out, tag == 258 || tag == 259 || tag == 262 || tag == 277 ? 3 : 4, 2); // short or long
        putLittle(out, 1, 4);
        putLittle(out, value, 4);
    }
    // A next-directory offset of zero ends the list.
    putLittle(out, 0, 4);
    return Data(std::move(out));
}

} // namespace

TEST(GraphicsImage, PNGEncodeDecodeRoundTripsExactly)
{
    // Straight RGBA with every kind of alpha.
    std::vector<uint8_t> rgba;
    // Pixel 0 is (0, 255, 0, 0): colour under zero alpha. Going through premultiplied form would
    // wipe that green, so the exact comparison below also shows that straight values are kept. The
    // largest product, 11 * 20 = 220, still fits a byte.
    for (int i = 0; i < 12; ++i) {
        rgba.push_back(uint8_t(i * 20));
        rgba.push_back(uint8_t(255 - i * 20));
        rgba.push_back(uint8_t(i * 7));
        rgba.push_back(uint8_t(i == 0 ? 0 : i == 11 ? 255 : i * 21));
    }
    auto image = Image::create(
        4, 3, 8, 32, 16, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::Last), DataProvider::createWithData(Data(rgba)));
    ASSERT_TRUE(image);
    Error error;
    Data png = image->encode(ImageFileType::PNG, 1, &error);
    ASSERT_FALSE(png.empty()) << error.description();
    EXPECT_EQ(Image::fileTypeOfData(png), ImageFileType::PNG);
    auto decoded = Image::createWithData(png, &error);
    ASSERT_TRUE(decoded) << error.description();
    EXPECT_EQ(decoded->width(), 4u);
    EXPECT_EQ(decoded->height(), 3u);
    EXPECT_EQ(decoded->alphaInfo(), ImageAlphaInfo::Last);
    Data back = decoded->dataProvider()->copyData();
    // Comparing whole buffers also requires the decoded rows to be 16 bytes, with no padding after
    // the four pixels.
    EXPECT_EQ(std::vector<uint8_t>(back.bytes(), back.bytes() + back.size()), rgba);
    // And once more from the decoded image.
    auto again = Image::createWithData(decoded->encode(ImageFileType::PNG));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->dataProvider()->copyData() == back);
}

TEST(GraphicsImage, DecodesTheOtherFileTypes)
{
    struct Case {
        const char* file;
        ImageFileType type;
        // False for JPEG, whose compression may shift the colour slightly; the other fixtures must
        // give pure red.
        bool exact;
    } cases[] = {
        { "3x2.jpg", ImageFileType::JPEG, false },
        { "3x2.gif", ImageFileType::GIF, true },
        { "3x2.tiff", ImageFileType::TIFF, true },
        { "3x2.bmp", ImageFileType::BMP, true },
    };
    for (const auto& c : cases) {
        Error error;
        auto provider = DataProvider::createWithFile(fixture(c.file));
        ASSERT_TRUE(provider) << c.file;
        EXPECT_EQ(Image::fileTypeOfData(provider->copyData()), c.type) << c.file;
        auto image = Image::createWithData(provider->copyData(), &error);
        ASSERT_TRUE(image) << c.file << ": " << error.description();
        EXPECT_EQ(image->width(), 3u) << c.file;
        EXPECT_EQ(image->height(), 2u) << c.file;
        // The top-left pixel of every fixture is red.
        uint32_t p = image->copyPremultipliedPixels()[0];
        if (c.exact) {
            EXPECT_EQ(p, 0xFFFF0000u) << c.file;
        } else {
            EXPECT_EQ(p >> 24, 255u) << c.file; // lossy: only opaque
        }
    }
    Error error;
    EXPECT_FALSE(Image::createWithData(Data(std::string_view("not an image")), &error));
    // Bytes of no known type count as corrupt, not as a missing file.
    EXPECT_EQ(error.code, FileReadCorruptFileError);
    EXPECT_FALSE(Image::createWithFile(fixture("missing.png"), &error));

    // JPEG and TIFF come back at their size.
    auto image = Image::createWithFile(fixture("3x2.tiff"));
    for (auto type : { ImageFileType::JPEG, ImageFileType::TIFF }) {
        auto again = Image::createWithData(image->encode(type));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->width(), 3u);
        EXPECT_EQ(again->height(), 2u);
    }
}

TEST(GraphicsImage, DecodesOnlyItsOwnFormats)
{
    // gdk-pixbuf would guess another of its formats from these bytes. Thirty bytes of a TGA
    // header declaring 23170 × 23170 pixels made its TGA reader ask for 2 GB.
    std::vector<uint8_t> tga = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x82, 0x5a, 0x82, 0x5a, 32, 0 };
    // The size fields 0x82 0x5a read as 0x5a82 = 23170. At 4 bytes a pixel that makes
    // 2,147,395,600 bytes, just under 2^31.
    tga.resize(30, 0);
    struct Case {
        const char* what;
        // The ICO entry passes its length, 22, because a string_view built from a bare literal
        // stops at the first zero byte.
        Data bytes;
    } cases[] = {
        { "TGA", Data(std::move(tga)) },
        { "ICO", Data(std::string_view("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x40\0\0\0\x16\0\0\0", 22)) },
        { "XPM", Data(std::string_view("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n")) },
        { "SVG", Data(std::string_view("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>")) },
        { "PNM", Data(std::string_view("P6\n1 1\n255\n\xff\0\0")) },
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(Image::createWithData(c.bytes, &error)) << c.what;
        EXPECT_EQ(error.code, FileReadCorruptFileError) << c.what;
        // The message has to list the accepted formats, so the caller learns what would have
        // worked.
        EXPECT_NE(error.description().find("(PNG, JPEG, GIF, TIFF, BMP)"), std::string::npos)
            << c.what << ": " << error.description();
    }
}

TEST(GraphicsImage, PicturesDeclaringTooManyPixelsAreRefusedBeforeDecoding)
{
    // Each header declares more than Image::MaxDecodedPixels (2^27) and carries no pixels: the
    // size is refused as soon as the reader declares it, before any pixel memory is asked for.
    struct Case {
        const char* what;
        Data bytes;
        // Text expected in the error message, so a header read with its sides swapped or misparsed
        // shows up in the uneven 16385 × 8192 case.
        const char* size;
    } cases[] = {
        { "PNG", pngDeclaring(100000, 100000), "100000 × 100000" },
        { "PNG just above", pngDeclaring(16385, 8192), "16385 × 8192" },
        { "JPEG", jpegDeclaring(60000, 60000), "60000 × 60000" },
        { "GIF", gifDeclaring(65535, 65535), "65535 × 65535" },
        { "BMP", bmpDeclaring(100000, 100000), "100000 × 100000" },
        { "TIFF", tiffDeclaring(20000, 20000), "20000 × 20000" },
    };
    // Ties the table and the literal in the message check to the limit. 16384 × 8192 is exactly
    // 2^27, so one more column, 16385 × 8192 = 134225920, is just over it.
    static_assert(Image::MaxDecodedPixels == 134217728);
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(Image::createWithData(c.bytes, &error)) << c.what;
        // A corrupt-file code here would mean the decoder stumbled over the missing pixels instead
        // of the size.
        EXPECT_EQ(error.code, FileReadTooLargeError) << c.what << ": " << error.description();
        EXPECT_NE(error.description().find(c.size), std::string::npos) << c.what << ": " << error.description();
        EXPECT_NE(error.description().find("134217728"), std::string::npos) << error.description();
    }
    // The same headers at a small size are only short of pixels.
    for (const Data& small : { pngDeclaring(4, 4), jpegDeclaring(4, 4), bmpDeclaring(4, 4) }) {
        Error error;
        static_cast<void>(Image::createWithData(small, &error)); // some decoders make a picture of a bare header
        // Success and any other error both pass; this guards against the size check firing on
        // small pictures.
        EXPECT_NE(error.code, FileReadTooLargeError) << error.description();
    }
}

TEST(GraphicsImage, ABMPWhoseHeadersTheFileCannotHoldIsRefused)
{
    // The loader would allocate what these headers declare (1 to 4 GB) before reading it.
    auto bmp = [](uint32_t infoHeaderSize, uint32_t colorsUsed, uint8_t bitsPerPixel, uint32_t pixelOffset = 54) {
        // 54 bytes of headers plus one row: a single 24-bit pixel takes 3 bytes, padded to 4. With
        // the default offset of 54 the picture fits the 58 bytes exactly.
        std::vector<uint8_t> b(58, 0);
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
        };
        b[0] = 'B', b[1] = 'M';
        put(2, uint32_t(b.size()));
        put(10, pixelOffset);
        put(14, infoHeaderSize);
        put(18, 1); // width
        put(22, 1); // height
        b[26] = 1; // planes
        b[28] = bitsPerPixel;
        put(46, colorsUsed);
        return Data(b);
    };
    // Each row spoils one header field and keeps the others plausible. For example 0x50000036 is
    // 54 + 0x50000000, an offset far past the end of a 58-byte file.
    struct Case {
        const char* name;
        uint32_t infoHeaderSize, colorsUsed;
        uint32_t pixelOffset;
    } cases[] = { { "info header", 0xffffff28, 0, 54 }, { "colour table", 40, 0xfffa0001, 54 },
        { "pixel offset", 40, 0, 0x50000036 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // One bit per pixel makes this a palette picture, so the colour count matters.
        EXPECT_FALSE(Image::createWithData(bmp(c.infoHeaderSize, c.colorsUsed, 1, c.pixelOffset), &error));
        EXPECT_EQ(error.code, FileReadCorruptFileError);
        // The text shows that the header check refused the file, since other decoding failures can
        // share the corrupt-file code.
        EXPECT_NE(error.description().find("BMP headers"), std::string::npos) << error.description();
    }
    // A picture whose headers fit still decodes.
    Error error;
    EXPECT_TRUE(Image::createWithData(bmp(40, 0, 24), &error)) << error.description();
}

TEST(GraphicsImage, LayoutsConvertToPremultipliedPixels)
{
    struct Case {
        const char* name;
        size_t bpc, bpp;
        Ref<ColorSpace> space;
        // Alpha placement as a small number, combined by OR with a byte order flag where the case
        // needs one.
        uint32_t info;
        std::vector<uint8_t> bytes; // one pixel
        // Maps the sample range onto new end points; empty leaves samples as they are. With { 1, 0
        // } the gray sample 255 becomes 0, so white turns into opaque black.
        std::vector<double> decode;
        // Colours are already multiplied by alpha: straight red 255 at alpha 128 gives 255 * 128 /
        // 255 = 128, hence 0x80800000. In the 5-5-5 case 0x7C00 has its five red bits set and 31
        // widens to 255.
        uint32_t expected;
    } cases[] = {
        { "RGBA premultiplied", 8, 32, ColorSpace::deviceRGB(), 1, { 128, 0, 0, 128 }, {}, 0x80800000 },
        { "ARGB straight", 8, 32, ColorSpace::deviceRGB(), 4, { 128, 255, 0, 0 }, {}, 0x80800000 },
        { "BGRA native", 8, 32, ColorSpace::deviceRGB(), BitmapInfo::ByteOrder32Little | 2, { 0, 0, 128, 128 }, {},
            0x80800000 },
        { "RGB 24", 8, 24, ColorSpace::deviceRGB(), 0, { 0, 255, 0 }, {}, 0xFF00FF00 },
        { "RGB 5-5-5", 5, 16, ColorSpace::deviceRGB(), 6, { 0x7C, 0x00 }, {}, 0xFFFF0000 },
        { "gray 16 little", 16, 16, ColorSpace::deviceGray(), BitmapInfo::ByteOrder16Little, { 0xFF, 0xFF }, {},
            0xFFFFFFFF },
        { "gray 1 bit", 1, 1, ColorSpace::deviceGray(), 0, { 0x80 }, {}, 0xFFFFFFFF },
        { "gray decode inverted", 8, 8, ColorSpace::deviceGray(), 0, { 255 }, { 1, 0 }, 0xFF000000 },
        { "CMYK", 8, 32, ColorSpace::deviceCMYK(), 0, { 0, 255, 255, 0 }, {}, 0xFFFF0000 },
        { "RGBA 16 premultiplied", 16, 64, ColorSpace::deviceRGB(), 1, { 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF }, {},
            0xFF00FF00 },
    };
    for (const auto& c : cases) {
        // The image is a single pixel, so the byte count of the sample doubles as the row length.
        auto image = Image::create(
            1, 1, c.bpc, c.bpp, c.bytes.size(), c.space, c.info, DataProvider::createWithData(Data(c.bytes)), c.decode);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->copyPremultipliedPixels()[0], c.expected) << c.name;
    }
    uint8_t table[] = { 0, 0, 0, 10, 20, 30 };
    // The highest index is 1, so the table holds two RGB entries of 3 bytes. Index 1 selects 10,
    // 20, 30, which is 0A 14 1E in the expected pixel.
    auto indexed = ColorSpace::createIndexed(ColorSpace::deviceRGB(), 1, table);
    auto image = Image::create(2, 1, 8, 8, 2, indexed, 0, DataProvider::createWithCopyOfBytes("\x01\x00", 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->copyPremultipliedPixels()[0], 0xFF0A141Eu);

    // A mask whose pixels are wider than 64 bits reads its sample from each pixel's first byte.
    std::vector<uint8_t> wide(32, 0x55);
    // Pixels are 128 bits, so they start at bytes 0 and 16. The 0x55 filler would show up in the
    // result if another byte were read. In a mask, sample 0 paints opaque black and 255 leaves the
    // pixel clear.
    wide[0] = 0, wide[16] = 255;
    auto wideMask = Image::createMask(2, 1, 8, 128, 32, DataProvider::createWithData(Data(wide)));
    ASSERT_TRUE(wideMask);
    EXPECT_EQ(wideMask->copyPremultipliedPixels(), (std::vector<uint32_t> { 0xFF000000u, 0u }));

    // Inconsistent layouts are refused.
    auto few = DataProvider::createWithCopyOfBytes("abc", 3);
    // In turn: a 4-byte row from 3 bytes of data, a 1-byte row for two 8-bit pixels, and 7 bits
    // per component.
    EXPECT_FALSE(Image::create(1, 1, 8, 32, 4, ColorSpace::deviceRGB(), 1, few));
    EXPECT_FALSE(Image::create(2, 1, 8, 8, 1, ColorSpace::deviceGray(), 0, few));
    EXPECT_FALSE(Image::create(1, 1, 7, 8, 1, ColorSpace::deviceGray(), 0, few));
}

TEST(GraphicsImage, SubImagesAndSnapshots)
{
    std::vector<uint8_t> gray = { 0, 50, 100, 150, 200, 250 }; // 3 × 2, rows top-down
    auto image = Image::create(3, 2, 8, 8, 3, ColorSpace::deviceGray(), 0, DataProvider::createWithData(Data(gray)));
    // The rectangle grows to x 1 to 7 and y 0 to 6, then is cut to columns 1 and 2 of both rows.
    // Its first pixel is therefore the gray 50, or 0x32.
    auto sub = image->createWithImageInRect(Rect(1.5, 0.5, 5, 5)); // made integral, cut to the image
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->width(), 2u);
    EXPECT_EQ(sub->height(), 2u);
    EXPECT_EQ(sub->copyPremultipliedPixels()[0], 0xFF323232u);
    // A rectangle wholly outside gives no image rather than an empty one.
    EXPECT_FALSE(image->createWithImageInRect(Rect(10, 10, 1, 1)));

    // An image over a context's memory shows later drawing; a snapshot does not.
    std::vector<uint32_t> pixels(4, 0);
    auto ctx = BitmapContext::create(pixels.data(), 2, 2, 8, 8, ColorSpace::deviceRGB(), BitmapInfo::Native);
    // The provider covers the same 16 bytes the context draws into, so the vector must outlive
    // both and must not be resized.
    auto live = Image::create(
        2, 2, 8, 32, 8, ColorSpace::deviceRGB(), BitmapInfo::Native, DataProvider::createWithBytes(pixels.data(), 16));
    // The order matters: taken before the fill, the snapshot has to keep the transparent zeros.
    auto snapshot = ctx->createImage();
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(live->copyPremultipliedPixels()[0], 0xFF0000FFu);
    EXPECT_EQ(snapshot->copyPremultipliedPixels()[0], 0u);
    // Drawing the live image into another context sees the same.
    std::vector<uint32_t> out(4, 0);
    auto other = BitmapContext::create(out.data(), 2, 2, 8, 8, ColorSpace::deviceRGB(), BitmapInfo::Native);
    other->drawImage(Rect(0, 0, 2, 2), *live);
    EXPECT_EQ(out[0], 0xFF0000FFu);
}

TEST(GraphicsImage, ColorSpacesByNameAndProfile)
{
    auto srgb = ColorSpace::createWithName(ColorSpaceName::SRGB);
    ASSERT_TRUE(srgb);
    // Compares pointers, so looking up the name must return the shared sRGB object and not an
    // equal copy.
    EXPECT_EQ(srgb.get(), ColorSpace::sRGB().get());
    EXPECT_EQ(srgb->model(), ColorSpaceModel::RGB);
    EXPECT_FALSE(ColorSpace::createWithName("no such space"));
    auto fromProfile = ColorSpace::createWithICCData(srgb->copyICCData());
    ASSERT_TRUE(fromProfile);
    EXPECT_EQ(fromProfile->numberOfComponents(), 3u);
    // Sharing the RGB model is not enough for equality: device RGB and sRGB are different spaces.
    EXPECT_FALSE(srgb->isEqual(ColorSpace::deviceRGB().get()));
    EXPECT_TRUE(ColorSpace::deviceGray()->isEqual(ColorSpace::deviceGray().get()));

    // Converting a colour: the same gray through a gamma-2.2 profile stays neutral.
    auto gray22 = ColorSpace::createWithName(ColorSpaceName::GenericGrayGamma2_2);
    ASSERT_TRUE(gray22);
    // One gray component goes in and three sRGB components come out, so the output array needs
    // room for three.
    double g = 0.5, rgb[3];
    gray22->convertToSRGB(&g, rgb);
    EXPECT_NEAR(rgb[0], rgb[1], 0.01);
    EXPECT_NEAR(rgb[1], rgb[2], 0.01);
    // The bounds are loose because the test asks for a plausible mid gray, not an exact
    // conversion.
    EXPECT_GT(rgb[0], 0.3);
    EXPECT_LT(rgb[0], 0.7);
    auto red = Color::createSRGB(1, 0, 0, 0.5);
    auto adobe = red->convertedTo(ColorSpace::createWithName(ColorSpaceName::AdobeRGB1998));
    ASSERT_TRUE(adobe);
    // Alpha is not a colour component and must pass through the conversion unchanged.
    EXPECT_EQ(adobe->alpha(), 0.5);
    EXPECT_LT(adobe->components()[0], 0.9); // sRGB red is inside Adobe RGB's gamut
    // Reading the colour as RGBA converts it back to sRGB, so red returns to about 1 although its
    // Adobe RGB component is below 0.9.
    RGBA back = adobe->rgba();
    EXPECT_NEAR(back.red, 1, 0.01);
    EXPECT_NEAR(back.green, 0, 0.01);
    EXPECT_TRUE(Color::createSRGB(1, 0, 0, 1)->isEqual(Color::createSRGB(1, 0, 0, 1).get()));
    // Two components cannot describe an RGB colour, so creation yields null.
    EXPECT_FALSE(Color::create(ColorSpace::deviceRGB(), std::vector<double> { 1, 0 }));
}
