/*
 * Checks bitmap, image-backed and PDF representations from file bytes through to pixels. Bytes are
 * decoded or built in memory, turned into a representation, and then inspected as raw bytes,
 * wrapped as a graphics image, drawn into a bitmap context, archived or re-encoded. The small
 * builders at the top supply the input: a bitmap with varied colours and alphas, an image of one
 * colour, and a representation that fails to draw. Expected values come from arithmetic on those
 * inputs or from a Python reader and writer, so that an encoder and decoder sharing one mistake do
 * not confirm each other. Tests share no state, but inside a test the order of steps often
 * matters, because sizes, errors and flags are changed between checks.
 */
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSBitmapImageRep+KXExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Exception.h"
#include "tests/deckcore/ImageTestSupport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace plat;
using namespace imagetest;

namespace {

// A straight RGBA bitmap whose pixel i (memory order) is (i·37, 255 − i·11, i·5, alpha) with
// alphas from transparent to opaque.
Ref<plat::BitmapImageRep> straightBitmap(int64_t w, int64_t h)
{
    // The alpha is kept straight, so colour bytes stay as written even under low alpha. In a
    // premultiplied layout a pixel such as (0, 255, 0, 0) could not exist, since no colour may
    // exceed its alpha.
    auto bitmap = plat::BitmapImageRep::create(
        w, h, 8, 4, true, false, plat::DeviceRGBColorSpace, plat::AlphaNonpremultipliedBitmapFormat);
    for (int64_t i = 0; i < w * h; ++i) {
        // Rows are stepped by bytesPerRow, not by w · 4, so the pattern stays right if the bitmap
        // pads its rows. For w = 7, pixel 9 lies in row 1, column 2.
        uint8_t* p = bitmap->bitmapData() + (i / w) * bitmap->bytesPerRow() + (i % w) * 4;
        // The casts wrap modulo 256. Pixel 1 is (37, 244, 5, 53) and pixel 7 is (3, 178, 35, 131),
        // because 7 · 37 = 259 wraps to 3.
        p[0] = uint8_t(i * 37), p[1] = uint8_t(255 - i * 11), p[2] = uint8_t(i * 5);
        // The first pixel is forced to 0 and the last to 255, so both extremes occur whatever the
        // size. In between the sum may wrap: pixel 17 gives 40 + 221 = 261, stored as 5.
        p[3] = uint8_t(i == 0 ? 0 : i == w * h - 1 ? 255 : 40 + i * 13);
    }
    return bitmap;
}

// An image of w × h opaque pixels of one colour (straight RGBA bytes).
Ref<Image> solidImage(size_t w, size_t h, std::array<uint8_t, 4> rgba)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), rgba.begin(), rgba.end());
    // The rows are packed, w · 4 bytes each, and alpha comes last and unmultiplied, so the four
    // bytes passed in are used in the order red, green, blue, alpha.
    return Image::create(w, h, 8, 32, w * 4, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::Last),
        DataProvider::createWithData(Data(std::move(bytes))));
}

// A representation whose drawing fails in the given way.
class FailingRep : public plat::ImageRep {
    QUOR_OBJECT(FailingRep, plat::ImageRep)
public:
    // Selects the way of failing: false makes draw report failure by its result, true makes it
    // throw. It can be changed between calls on the same object.
    bool raises = false;
    bool draw(GraphicsContext&) const override
    {
        if (raises) throw Exception(InvalidArgumentException, "drawing failed");
        return false;
    }
};
QUOR_DEFINE_CLASS(FailingRep, "ImageRepresentationsTestFailingRep")

} // namespace

TEST(ImageRepresentations, BitmapsRefuseBMPFilesCutShort)
{
    const plat::Data whole = readFile(fixture("3x2.bmp"));
    // A BMP file header of 14 bytes and an info header of 40 make 54. Requiring more keeps the cut
    // at 20 and the write to byte 46 below inside the data.
    ASSERT_GT(whole.size(), 54u);
    auto cut = [&](size_t size) { return plat::Data(whole.bytes(), size); };
    struct Case {
        plat::Data bytes;
        const char* why;
    };
    // Works on a copy, so that whole stays intact for the cuts made from it here and at the end of
    // the test.
    std::vector<uint8_t> bytes(whole.bytes(), whole.bytes() + whole.size());
    // Byte 46 is the low byte of a little-endian count. With 255 there, a table of four-byte
    // entries would need at least 1020 bytes.
    bytes[46] = 0xFF; // the colour table's count, far beyond the file
    const plat::Data hugeTable(std::move(bytes));
    const Case cases[] = {
        { cut(20), "the BMP file ends inside its header" },
        { cut(whole.size() - 4), "the BMP file ends before its last row of pixels" },
        { hugeTable, "the BMP headers are larger than the file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Error error;
        EXPECT_FALSE(plat::BitmapImageRep::createWithData(c.bytes, &error));
        // Matching the reason, and not just the failure, shows that the intended check refused the
        // file; a file cut at 20 bytes could otherwise pass by failing anywhere.
        EXPECT_NE(error.description().find(c.why), std::string::npos) << error.description();
    }
    // The graphics layer's own images take a file short of its last row (the decoder fills it).
    EXPECT_TRUE(plat::Image::createWithData(cut(whole.size() - 4)));
}

TEST(ImageRepresentations, FilesDecodeWithTheirPixelSize)
{
    for (const char* name : { "3x2.jpg", "3x2.gif", "3x2.tiff", "3x2.bmp" }) {
        Error error;
        auto bitmap = plat::BitmapImageRep::createWithData(readFile(fixture(name)), &error);
        ASSERT_TRUE(bitmap) << name << ": " << error.description();
        EXPECT_EQ(bitmap->pixelsWide(), 3) << name;
        EXPECT_EQ(bitmap->pixelsHigh(), 2) << name;
        // The size in points equals the size in pixels for these files, so no resolution stored in
        // them changes it.
        EXPECT_EQ(bitmap->size(), Size(3, 2)) << name;
        EXPECT_EQ(bitmap->bitsPerSample(), 8) << name;
        // Whether a format decodes with alpha is left open; what must hold is that the sample
        // count agrees with it, four with alpha and three without.
        EXPECT_EQ(bitmap->samplesPerPixel(), bitmap->hasAlpha() ? 4 : 3) << name;
    }

    // The skip ends the test here, so the four fixture files above are still checked on a machine
    // without Python.
    if (!pythonAvailable()) GTEST_SKIP() << "no Python to write an independent PNG";
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string path = folder / "python.png";
    ASSERT_TRUE(runPNGScript("write", path));
    Error error;
    auto bitmap = plat::BitmapImageRep::createWithData(readFile(path), &error);
    ASSERT_TRUE(bitmap) << error.description();
    EXPECT_EQ(bitmap->pixelsWide(), 5);
    EXPECT_EQ(bitmap->pixelsHigh(), 3);
    EXPECT_TRUE(bitmap->hasAlpha());
    // The format must be exactly the nonpremultiplied flag. With premultiplied bytes the colours
    // compared below would already be scaled by alpha.
    EXPECT_EQ(bitmap->bitmapFormat(), uint32_t(plat::AlphaNonpremultipliedBitmapFormat));
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 5; ++x) {
            const uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            // The formula must match what the script's write mode produces. At x = 4, y = 2 it
            // gives (200, 200, 200, 95), and no term leaves the range 0 to 255, so nothing wraps.
            EXPECT_EQ((std::array<int, 4> { p[0], p[1], p[2], p[3] }),
                (std::array<int, 4> { int(50 * x), int(100 * y), 200, int(255 - 40 * x) }))
                << x << "," << y;
        }
}

// The decoder pads the rows of an RGB picture of odd width (5 × 3 bytes to 16); the bitmap takes
// its memory over with the rows closed up, each pixel where it was.
TEST(ImageRepresentations, DecodedRowsOfOddWidthsCloseUp)
{
    // These rows hold 15, 18 and 21 bytes. None is a multiple of 4, so a decoder that aligns its
    // rows has padding to remove at every width.
    for (size_t width : { 5, 6, 7 }) {
        const size_t height = 4;
        std::vector<uint8_t> rgb(width * height * 3);
        // At most 84 bytes are made, and steps of 7 repeat only after 256, so no two bytes are
        // equal and a shifted row or pixel cannot match by chance.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + 1);
        // The image is given a copy of rgb; moving the vector in would leave nothing to compare
        // the decoded bytes with.
        auto image = plat::Image::create(width, height, 8, 24, width * 3, plat::ColorSpace::sRGB(),
            uint32_t(plat::ImageAlphaInfo::None), plat::DataProvider::createWithData(plat::Data(rgb)));
        ASSERT_TRUE(image);
        Error error;
        auto bitmap = plat::BitmapImageRep::createWithData(image->encode(plat::ImageFileType::PNG, 1.0), &error);
        ASSERT_TRUE(bitmap) << error.description();
        ASSERT_EQ(bitmap->samplesPerPixel(), 3);
        // With rows closed up, the whole buffer can be compared with rgb in one go. Any padding
        // left in would shift every row after the first.
        ASSERT_EQ(bitmap->bytesPerRow(), int64_t(width * 3));
        EXPECT_EQ(std::vector<uint8_t>(bitmap->bitmapData(), bitmap->bitmapData() + bitmap->byteCount()), rgb) << width;
        // A copy owns memory of its own, freed as such.
        auto copy = bitmap->copy();
        // The original goes first, while the copy is still in use; the copy is then destroyed at
        // the end of the pass. Memory shared by mistake would be freed twice or by the wrong
        // means.
        bitmap = nullptr;
        EXPECT_EQ(copy->pixelsWide(), int64_t(width));
    }
}

TEST(ImageRepresentations, TruncatedFilesAreErrorsNeverCrashes)
{
    std::vector<std::pair<std::string, Data>> files;
    for (const char* name : { "3x2.jpg", "3x2.gif", "3x2.tiff", "3x2.bmp" })
        files.emplace_back(name, readFile(fixture(name)));
    // This entry has to stay last: the check for trailing bytes after the loop takes files.back()
    // and expects a complete PNG there.
    files.emplace_back("our PNG", straightBitmap(7, 5)->representationUsingType(plat::BitmapImageFileType::PNG));
    for (const auto& [name, whole] : files) {
        // Keeps whole.size() - 12 from wrapping below zero, as the sizes are unsigned, and keeps
        // half the file longer than the fixed cut at 16.
        ASSERT_GT(whole.size(), 40u) << name;
        // The cuts run from no data at all through partial signatures and headers to a nearly
        // whole file. For the PNG, the last 12 bytes are exactly its closing IEND chunk, so even a
        // file with all its pixel data is refused when the end marker is absent.
        for (size_t cut : { size_t(0), size_t(1), size_t(4), size_t(16), whole.size() / 2, whole.size() - 12 }) {
            Error error;
            auto bitmap = plat::BitmapImageRep::createWithData(Data(whole.bytes(), cut), &error);
            EXPECT_FALSE(bitmap) << name << " cut at " << cut;
            // Every cut of every format must give the same domain and code, so callers can
            // recognise a damaged file without knowing its type or where it broke off.
            EXPECT_EQ(error.domain, CocoaErrorDomain) << name << " cut at " << cut;
            EXPECT_EQ(error.code, FileReadCorruptFileError) << name << " cut at " << cut;
            EXPECT_NE(error.description().find("could not be decoded"), std::string::npos) << error.description();
        }
    }

    // A whole file with bytes after its end still decodes.
    std::string padded(files.back().second.view());
    EXPECT_TRUE(plat::BitmapImageRep::createWithData(Data(std::string_view(padded + "trailing bytes"))));
}

TEST(ImageRepresentations, PNGWeEncodeReadsBackIdenticallyInPython)
{
    if (!pythonAvailable()) GTEST_SKIP() << "no Python";
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());

    // Straight RGBA, every kind of alpha: written as it is (colour type 6).
    auto rgba = straightBitmap(7, 5);
    std::string path = folder / "rgba.png";
    Error error;
    Data png = rgba->representationUsingType(plat::BitmapImageFileType::PNG, {}, &error);
    ASSERT_FALSE(png.empty()) << error.description();
    ASSERT_TRUE(writeFile(path, png));
    auto parsed = runPNGScript("read", path);
    ASSERT_TRUE(parsed) << "Python could not read our PNG";
    // The script answers with width, height, PNG colour type and the pixel bytes in hex. Here the
    // whole buffer is compared, which works only because its rows are 7 · 4 = 28 bytes without
    // padding. The match covers the transparent first pixel too, whose green of 255 must survive.
    EXPECT_EQ(*parsed, "7 5 6 " + hex(rgba->bitmapData(), rgba->byteCount()));

    // Opaque RGB with padded rows (colour type 2).
    auto rgb = plat::BitmapImageRep::create(3, 2, 8, 3, false, false, plat::DeviceRGBColorSpace, 0, 12);
    ASSERT_TRUE(rgb);
    std::string expected;
    for (int64_t y = 0; y < 2; ++y)
        for (int64_t x = 0; x < 9; ++x) {
            uint8_t v = uint8_t(y * 90 + x * 17);
            // Only the 9 used bytes of each row are written and added to the expected text. The
            // largest value is 90 + 8 · 17 = 226, so none wraps.
            rgb->bitmapData()[y * 12 + x] = v;
            expected += hex(&v, 1);
        }
    path = folder / "rgb.png";
    ASSERT_TRUE(writeFile(path, rgb->representationUsingType(plat::BitmapImageFileType::PNG)));
    parsed = runPNGScript("read", path);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, "3 2 2 " + expected);

    // Types the graphics layer does not write are errors.
    EXPECT_TRUE(rgba->representationUsingType(plat::BitmapImageFileType::GIF, {}, &error).empty());
    EXPECT_EQ(error.code, FileWriteUnknownError);
}

TEST(ImageRepresentations, BitmapLayoutsAndColourSpaces)
{
    struct Info {
        bool alpha;
        uint32_t format;
        uint32_t want;
    } infos[] = {
        { true, plat::AlphaFirstBitmapFormat | plat::AlphaNonpremultipliedBitmapFormat, 4 },
        { true, plat::AlphaFirstBitmapFormat, 2 },
        { true, plat::AlphaNonpremultipliedBitmapFormat, 3 },
        { true, 0, 1 },
        { false, plat::AlphaFirstBitmapFormat, 6 },
        { false, plat::AlphaNonpremultipliedBitmapFormat, 5 },
        { true, plat::FloatingPointSamplesBitmapFormat, 1 | 256 },
    };
    for (const auto& c : infos) {
        bool floating = c.format & plat::FloatingPointSamplesBitmapFormat;
        // The pixel width is given explicitly. Three samples of 8 bits fill only 24 of the 32
        // bits, which gives the layouts without alpha their unused byte; four floating-point
        // samples of 32 bits fill all 128.
        auto bitmap = plat::BitmapImageRep::create(2, 2, floating ? 32 : 8, c.alpha ? 4 : 3, c.alpha, false,
            plat::DeviceRGBColorSpace, c.format, 0, floating ? 128 : 32);
        ASSERT_TRUE(bitmap) << c.format;
        EXPECT_EQ(quorCGBitmapInfo(*bitmap), c.want) << "alpha " << c.alpha << " format " << c.format;
    }

    struct Space {
        const char* name;
        const char* space; // the graphics layer's name of the space
        bool reversed;
    } spaces[] = {
        { plat::CalibratedWhiteColorSpace, ColorSpaceName::GenericGray, false },
        { plat::CalibratedBlackColorSpace, ColorSpaceName::GenericGray, true },
        { plat::CalibratedRGBColorSpace, ColorSpaceName::GenericRGB, false },
        { plat::DeviceWhiteColorSpace, "DeviceGray", false },
        { plat::DeviceBlackColorSpace, "DeviceGray", true },
        { plat::DeviceRGBColorSpace, "DeviceRGB", false },
        { plat::DeviceCMYKColorSpace, "DeviceCMYK", false },
    };
    for (const auto& c : spaces) {
        // The 7 is a leftover that the call must remove. If the function merely left the vector
        // alone for spaces that need no decoding, the comparison with an empty vector would fail.
        std::vector<double> decode { 7 };
        auto space = quorCGColorSpaceForNameDecode(c.name, &decode);
        ASSERT_TRUE(space) << c.name;
        EXPECT_EQ(space->name(), c.space) << c.name;
        EXPECT_EQ(decode, c.reversed ? std::vector<double>({ 1, 0 }) : std::vector<double>()) << c.name;
        // Without a decode array only the spaces that need none are answered.
        EXPECT_EQ(bool(quorCGColorSpaceForNameDecode(c.name, nullptr)), !c.reversed) << c.name;
    }
    std::vector<double> decode { 7 };
    EXPECT_FALSE(quorCGColorSpaceForNameDecode("NSPatternColorSpace", &decode));
    // The output is cleared on failure as well, so a caller reusing the vector never sees an
    // earlier space's decode values.
    EXPECT_TRUE(decode.empty());

    // Inconsistent layouts make no bitmap.
    EXPECT_FALSE(plat::BitmapImageRep::create(0, 2, 8, 4, true, false, plat::DeviceRGBColorSpace));
    EXPECT_FALSE(plat::BitmapImageRep::create(2, 2, 7, 4, true, false, plat::DeviceRGBColorSpace));
    EXPECT_FALSE(plat::BitmapImageRep::create(2, 2, 8, 1, true, false, plat::DeviceRGBColorSpace));
    EXPECT_FALSE(plat::BitmapImageRep::create(2, 2, 8, 4, true, true, plat::DeviceRGBColorSpace));
    // Four pixels of 4 bytes need 16 bytes a row, so 15 is one too few.
    EXPECT_FALSE(plat::BitmapImageRep::create(4, 2, 8, 4, true, false, plat::DeviceRGBColorSpace, 0, 15));
    // 2^40 by 2^40 pixels are 2^80, beyond 64 bits. The size has to be checked before multiplying,
    // or a wrapped product could look like a small, valid allocation.
    EXPECT_FALSE(
        plat::BitmapImageRep::create(int64_t(1) << 40, int64_t(1) << 40, 8, 4, true, false, plat::DeviceRGBColorSpace));
}

TEST(ImageRepresentations, QuartzImageOfABitmapSharesItsBytes)
{
    auto bitmap = plat::BitmapImageRep::create(2, 1, 8, 4, true, false, plat::DeviceRGBColorSpace);
    auto image = quorCGImage(*bitmap);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->alphaInfo(), ImageAlphaInfo::PremultipliedLast);
    EXPECT_EQ(image->bytesPerRow(), 8u);
    // Written after the image was made: the image shows it.
    const uint8_t green[] = { 0, 255, 0, 255 };
    // Offset 4 is the second pixel. The first is never written, so the 0 expected for it also
    // relies on a new bitmap starting out zeroed.
    std::memcpy(bitmap->bitmapData() + 4, green, 4);
    EXPECT_EQ(image->copyPremultipliedPixels(), (std::vector<uint32_t> { 0, 0xFF00FF00u }));

    // Gray read backwards: samples of 0 show white.
    auto black = plat::BitmapImageRep::create(2, 1, 8, 1, false, false, plat::DeviceBlackColorSpace);
    // Only the second sample is set; the first keeps its initial 0. Since this space runs
    // backwards, 0 becomes opaque white and 255 opaque black.
    black->bitmapData()[1] = 255;
    auto blackImage = quorCGImage(*black);
    ASSERT_TRUE(blackImage);
    EXPECT_EQ(blackImage->copyPremultipliedPixels(), (std::vector<uint32_t> { 0xFFFFFFFFu, 0xFF000000u }));

    // The image keeps the bitmap alive.
    Ref<Image> survivor;
    {
        auto transient = straightBitmap(3, 3);
        survivor = quorCGImage(*transient);
    }
    // Copying the pixels reads the bitmap's memory after the block has released its own reference,
    // so an image that merely pointed at the bytes would read freed memory here.
    EXPECT_EQ(survivor->copyPremultipliedPixels().size(), 9u);

    // The bitmap can be created with this colour space name; the failure shows only when an image
    // is needed, as a null image and as a draw that returns false.
    auto unknown = plat::BitmapImageRep::create(2, 1, 8, 3, false, false, "NSNamedColorSpace");
    EXPECT_FALSE(quorCGImage(*unknown));
    EXPECT_FALSE(unknown->draw(*BitmapContext::create(nullptr, 2, 2, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native)));
}

TEST(ImageRepresentations, CGImageRepresentation)
{
    auto image = solidImage(64, 48, { 255, 0, 0, 255 });
    auto rep = plat::GraphicsImageRep::create(image.get());
    EXPECT_EQ(rep->size(), Size(64, 48));
    EXPECT_EQ(rep->pixelsWide(), 64);
    EXPECT_EQ(rep->pixelsHigh(), 48);
    EXPECT_EQ(rep->bitsPerSample(), 8);
    EXPECT_TRUE(rep->hasAlpha());

    // Setting the same image or none keeps the size; another image brings its own.
    rep->setSize({ 32, 24 });
    rep->setCGImage(image.get());
    EXPECT_EQ(rep->size(), Size(32, 24));
    rep->setCGImage(nullptr);
    EXPECT_EQ(rep->size(), Size(32, 24));
    // Only the size in points outlives the image. The pixel counts and alpha follow the current
    // image and fall back to 0 and false without one.
    EXPECT_EQ(rep->pixelsWide(), 0);
    EXPECT_FALSE(rep->hasAlpha());
    rep->setCGImage(solidImage(5, 4, { 0, 0, 255, 255 }).get());
    EXPECT_EQ(rep->size(), Size(5, 4));

    // Alpha as the image's alpha information says.
    for (auto [info, alpha] : { std::pair { ImageAlphaInfo::None, false }, { ImageAlphaInfo::NoneSkipLast, false },
             { ImageAlphaInfo::NoneSkipFirst, false }, { ImageAlphaInfo::PremultipliedFirst, true },
             { ImageAlphaInfo::First, true } }) {
        // Three samples without alpha take 24 bits; the skipping layouts take 32 although they
        // have no alpha. This shows that hasAlpha cannot be judged by pixel width. The four bytes
        // supplied are enough for either case.
        size_t bpp = info == ImageAlphaInfo::None ? 24 : 32;
        auto other = Image::create(1, 1, 8, bpp, bpp / 8, ColorSpace::sRGB(), uint32_t(info),
            DataProvider::createWithCopyOfBytes("\x10\x20\x30\x40", 4));
        ASSERT_TRUE(other);
        EXPECT_EQ(plat::GraphicsImageRep::create(other.get())->hasAlpha(), alpha) << int(info);
    }

    // Drawing fills its size; a size of 0.0004 draws nothing.
    auto red = plat::GraphicsImageRep::create(image.get());
    auto context = BitmapContext::create(nullptr, 64, 48, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    EXPECT_TRUE(red->draw(*context));
    EXPECT_EQ(rgbaAt(*context, 63, 47), (std::array<int, 4> { 255, 0, 0, 255 }));
    red->setSize({ 0.0004, 48 });
    // The earlier draw left the context red. Without clearing it, the transparent pixel expected
    // below would say nothing about the second draw.
    context->clearRect(Rect(0, 0, 64, 48));
    EXPECT_FALSE(red->draw(*context));
    EXPECT_EQ(rgbaAt(*context, 0, 0), (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_FALSE(plat::GraphicsImageRep::create(nullptr)->draw(*context));

    // Copies share the image.
    auto copy = objectCast<plat::GraphicsImageRep>(red->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->cgImage(), image.get());
    // The copy takes over the size that was set, here the tiny one, and does not return to the
    // image's own 64 × 48.
    EXPECT_EQ(copy->size(), Size(0.0004, 48));
}

TEST(ImageRepresentations, CGImageRepresentationArchivesThroughPNG)
{
    auto pixels = straightBitmap(6, 4);
    auto rep = plat::GraphicsImageRep::create(quorCGImage(*pixels).get());
    // Twice the pixel size of 6 × 4, so a reader that took the size from the decoded picture would
    // give a different result.
    rep->setSize({ 12, 8 });
    KeyedArchiver archiver;
    archiver.encodeObject(rep, "root");
    Error error;
    Data archive = archiver.encodedData(&error);
    ASSERT_FALSE(archive.empty()) << error.description();

    KeyedUnarchiver unarchiver(archive, { "KXCGImageImageRep" });
    auto back = unarchiver.decodeObjectOfClass<plat::GraphicsImageRep>("root");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), Size(12, 8)) << "the archived size, not the image's";
    ASSERT_TRUE(back->cgImage());
    EXPECT_EQ(back->pixelsWide(), 6);
    // Both sides are compared premultiplied, which leaves out the colour hidden under alpha 0: the
    // first pixel, (0, 255, 0, 0), counts as 0 on either side.
    EXPECT_EQ(back->cgImage()->copyPremultipliedPixels(), rep->cgImage()->copyPremultipliedPixels());

    // Without an image nothing but the attributes is stored.
    KeyedArchiver empty;
    empty.encodeObject(plat::GraphicsImageRep::create(nullptr), "root");
    KeyedUnarchiver emptyReader(empty.encodedData(), { "KXCGImageImageRep" });
    auto none = emptyReader.decodeObjectOfClass<plat::GraphicsImageRep>("root");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->cgImage());

    // A size that is not finite is stored as it is but reads back as none.
    KeyedArchiver odd;
    auto unsized = plat::GraphicsImageRep::create(nullptr);
    // One value is not a number and the other infinite, so both kinds are covered. Neither may
    // reach later size arithmetic, and decoding still succeeds with 0 × 0 in their place.
    unsized->setSize({ std::nan(""), INFINITY });
    odd.encodeObject(unsized, "root");
    KeyedUnarchiver oddReader(odd.encodedData(), { "KXCGImageImageRep" });
    auto oddBack = oddReader.decodeObjectOfClass<plat::GraphicsImageRep>("root");
    ASSERT_TRUE(oddBack);
    EXPECT_EQ(oddBack->size(), Size(0, 0));

    // One copy of the list: iterators of different copies never meet.
    std::vector<const plat::Class*> classes = plat::ImageRep::registeredImageRepClasses();
    EXPECT_NE(std::find(classes.begin(), classes.end(), &plat::GraphicsImageRep::classObject()), classes.end());
}

TEST(ImageRepresentations, RedrawingIntoRGBA)
{
    auto rep = plat::GraphicsImageRep::create(solidImage(10, 4, { 0, 0, 255, 255 }).get());
    auto rgba = quorRGBA8888BitmapRepresentationFromImageRepresentation(rep.get());
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixelsWide(), 10);
    // Ten pixels take 40 bytes, and the next multiple of 16 is 48. Code walking this bitmap must
    // therefore step by bytesPerRow.
    EXPECT_EQ(rgba->bytesPerRow(), 48) << "rows padded to 16 bytes";
    EXPECT_EQ(rgba->bitsPerPixel(), 32);
    EXPECT_EQ(quorCGBitmapInfo(*rgba), 1u) << "premultiplied, alpha last";
    EXPECT_EQ(rgbaAt(*rgba, 9, 3), (std::array<int, 4> { 0, 0, 255, 255 }));

    // Another size stretches; a representation without pixels is redrawn at its point size.
    auto stretched = quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(3, 7, rep.get());
    ASSERT_TRUE(stretched);
    // Three pixels take 12 bytes, padded to 16. The pixel read next is the one farthest from the
    // origin, so a picture that was not stretched to 3 × 7 would leave it clear.
    EXPECT_EQ(stretched->bytesPerRow(), 16);
    EXPECT_EQ(rgbaAt(*stretched, 2, 6), (std::array<int, 4> { 0, 0, 255, 255 }));
    auto pointsOnly = make<FailingRep>();
    // Fractions of a point are used on purpose: neither side is a whole number of pixels, and the
    // height is below one.
    pointsOnly->setSize({ 2.2, 0.5 });
    EXPECT_FALSE(quorRGBA8888BitmapRepresentationFromImageRepresentation(pointsOnly.get()))
        << "draws nothing: no bitmap";

    // Drawing that fails or raises gives nothing; so do no representation and no size.
    pointsOnly->raises = true;
    EXPECT_FALSE(quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(4, 4, pointsOnly.get()));
    EXPECT_FALSE(quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(4, 4, nullptr));
    EXPECT_FALSE(quorRGBA8888BitmapRepresentationWithWideHighFromImageRepresentation(0, 4, rep.get()));
    auto noPixels = plat::GraphicsImageRep::create(nullptr);
    // There are no pixels to count, so the point size decides, and a negative width gives no
    // usable bitmap.
    noPixels->setSize({ -3, 2 });
    EXPECT_FALSE(quorRGBA8888BitmapRepresentationFromImageRepresentation(noPixels.get()));
}

TEST(ImageRepresentations, PDFArtBoxRepresentation)
{
    EXPECT_EQ(KXPDFArtBoxImageRep::imageUnfilteredTypes(), std::vector<std::string> { "com.adobe.pdf" });

    // The art box (20, 20, 100, 50) of a page turned a quarter clockwise: 50 × 100. The page is
    // red where x < 100 and y < 50, blue where x > 100 and y > 50; turned, the art box's bottom
    // edge (y = 20) is on the left and its left edge (x = 20) at the top.
    Data turned = handWrittenPDF("/MediaBox [0 0 200 100] /ArtBox [20 20 120 70] /Rotate 90",
        "1 0 0 rg 0 0 100 50 re f 0 0 1 rg 100 50 100 50 re f");
    EXPECT_TRUE(KXPDFArtBoxImageRep::canInitWithData(turned));
    auto rep = KXPDFArtBoxImageRep::createWithData(turned);
    ASSERT_TRUE(rep);
    // The box is 100 wide and 50 high on the page; the quarter turn swaps the two.
    EXPECT_EQ(rep->size(), Size(50, 100));
    EXPECT_EQ(rep->page()->pageNumber(), 1u);
    auto rgba = quorRGBA8888BitmapRepresentationFromImageRepresentation(rep.get());
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixelsWide(), 50);
    EXPECT_EQ(rgba->pixelsHigh(), 100);
    const std::array<int, 4> red { 255, 0, 0, 255 }, blue { 0, 0, 255, 255 }, clear { 0, 0, 0, 0 };
    // Here y counts up from the bottom of the picture, so point (x, y) comes from page point (120
    // − y, 20 + x). For (10, 60) that is (60, 30), inside the red rectangle. The five points
    // together tell a correct turn from one in the other direction or a mirrored one.
    EXPECT_EQ(rgbaAt(*rgba, 10, 60), red) << "page (60, 30)";
    EXPECT_EQ(rgbaAt(*rgba, 28, 98), red) << "page (22, 48)";
    EXPECT_EQ(rgbaAt(*rgba, 40, 10), blue) << "page (110, 60)";
    EXPECT_EQ(rgbaAt(*rgba, 10, 10), clear) << "page (110, 30)";
    EXPECT_EQ(rgbaAt(*rgba, 40, 60), clear) << "page (60, 60)";

    // Unrotated, art box 200 × 100 by default.
    auto plain = KXPDFArtBoxImageRep::createWithData(handWrittenPDF("/MediaBox [0 0 200 100]", ""));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), Size(200, 100));

    // All pages, in order.
    auto reps = KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(drawnPDF({ { 30, 40 }, { 50, 60 }, { 70, 80 } }));
    ASSERT_EQ(reps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Page numbers start at 1 while the vector starts at 0.
        EXPECT_EQ(reps[i]->page()->pageNumber(), i + 1);
        EXPECT_EQ(reps[i]->size(), Size(30 + 20.0 * i, 40 + 20.0 * i));
        // All representations share a single document, so the data is not parsed again for each
        // page.
        EXPECT_EQ(reps[i]->document(), reps[0]->document());
    }
    auto copy = objectCast<KXPDFArtBoxImageRep>(reps[1]->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->page(), reps[1]->page());
    EXPECT_EQ(copy->transform(), reps[1]->transform());

    // A page box beyond any page (Poppler reads 40 digits as 1e39) makes no picture: an
    // unreadable picture, not one whose size overflows every pixel count.
    Data absurd = handWrittenPDF("/MediaBox [0 0 1" + std::string(39, '0') + " 100]", "");
    EXPECT_FALSE(KXPDFArtBoxImageRep::canInitWithData(absurd));
    EXPECT_TRUE(KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(absurd).empty());
    plat::Error error;
    EXPECT_FALSE(KXPDFArtBoxImageRep::createWithData(absurd, &error));
    EXPECT_EQ(error.code, plat::FileReadCorruptFileError);
    // Resets the error so that the next check cannot pass on the code left by the call before.
    error = {};
    EXPECT_FALSE(quorImageWithData(absurd, &error));
    EXPECT_EQ(error.code, plat::FileReadCorruptFileError);
    // The general image loader must pass on the specific reason, not just report that no decoder
    // took the data.
    EXPECT_NE(error.description().find("page box"), std::string::npos) << error.description();

    // Not PDF: nothing.
    Data png = straightBitmap(2, 2)->representationUsingType(plat::BitmapImageFileType::PNG);
    EXPECT_FALSE(KXPDFArtBoxImageRep::canInitWithData(png));
    EXPECT_TRUE(KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(png).empty());
    EXPECT_FALSE(KXPDFArtBoxImageRep::createWithData(png));
    // The signature alone does not make a document: the data starts like a PDF but has no objects
    // or pages behind it.
    EXPECT_FALSE(KXPDFArtBoxImageRep::newPdfDocumentFromData(Data(std::string_view("%PDF-1.4 nothing else"))));
    EXPECT_FALSE(KXPDFArtBoxImageRep::createWithDocumentPage(nullptr, nullptr));
}
