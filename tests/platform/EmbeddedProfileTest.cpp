// Pictures whose file carries an RGB colour profile other than sRGB show their colours as the
// profile means them on both ways a file becomes pixels: the bitmap representation (and the
// platform image over it, what picture objects draw) and the graphics-layer image. Both are held to
// Little CMS's own conversion of the same decoded values, within 3 per channel. Pictures without a
// profile, with an sRGB one (also one of tabulated curves, as photographs carry), or with one that
// is not an RGB profile keep their values exactly: nothing is converted for them.
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "tests/support/ProfiledPictures.h"

#include <gtest/gtest.h>

using namespace plat;
using quortest::RawPixels;

namespace {

constexpr int kTolerance = 3;
constexpr int kWidth = 64, kHeight = 48;

// The bitmap's bytes in the form of the decoded values (the decoder's rows are back to back).
RawPixels valuesOf(const BitmapImageRep& rep)
{
    RawPixels out { int(rep.pixelsWide()), int(rep.pixelsHigh()), rep.hasAlpha(), {} };
    out.bytes.assign(rep.bitmapData(), rep.bitmapData() + rep.byteCount());
    return out;
}

// Premultiplied ARGB words of straight pixels.
std::vector<uint32_t> premultiplied(const RawPixels& pixels)
{
    std::vector<uint32_t> words;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const uint8_t* p = pixels.at(x, y);
            const uint32_t a = pixels.alpha ? p[3] : 255;
            auto times = [a](uint32_t c) { return (c * a + 127) / 255; };
            words.push_back(a << 24 | times(p[0]) << 16 | times(p[1]) << 8 | times(p[2]));
        }
    return words;
}

int largestWordDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : { 0, 8, 16, 24 })
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return largest;
}

// What a platform image draws into a transparent native bitmap of its size.
std::vector<uint32_t> drawn(const PlatformImage& image, int width, int height)
{
    auto bitmap
        = BitmapContext::create(nullptr, size_t(width), size_t(height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    if (!bitmap || !image.drawInRect(*bitmap, Rect(0, 0, width, height))) return {};
    std::vector<uint32_t> words;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(bitmap->data()) + size_t(y) * bitmap->bytesPerRow());
        words.insert(words.end(), row, row + width);
    }
    return words;
}

TEST(EmbeddedColourProfiles, AWideGamutPictureShowsItsColoursThroughItsProfileOnEveryPath)
{
    const std::vector<uint8_t> profile = quortest::wideGamutProfile();
    ASSERT_FALSE(profile.empty());
    struct Row {
        const char* what;
        const char* format;
        bool alpha;
    };
    for (const Row& row : { Row { "PNG, iCCP", "png", false }, Row { "PNG with alpha, iCCP", "png", true },
             Row { "JPEG, APP2", "jpeg", false } }) {
        SCOPED_TRACE(row.what);
        const Data file
            = quortest::encodeWithProfile(quortest::colourPatches(kWidth, kHeight, row.alpha), row.format, profile);
        ASSERT_FALSE(file.empty());
        // The yardstick converts what the file decodes to (for JPEG not the values written).
        const RawPixels values = quortest::decodedValues(file);
        const RawPixels expected = quortest::littleCMSToSRGB(values, profile);
        ASSERT_FALSE(expected.bytes.empty());
        // Otherwise a path that ignores the profile would pass.
        ASSERT_GT(quortest::largestChannelDifference(values, expected), 30);

        Error error;
        auto rep = BitmapImageRep::createWithData(file, &error);
        ASSERT_TRUE(rep) << error.description();
        EXPECT_EQ(rep->colorSpaceName(), DeviceRGBColorSpace);
        EXPECT_LE(quortest::largestChannelDifference(valuesOf(*rep), expected), kTolerance) << "the bitmap's values";

        auto platformImage = PlatformImage::createWithData(file, &error);
        ASSERT_TRUE(platformImage) << error.description();
        EXPECT_LE(largestWordDifference(drawn(*platformImage, kWidth, kHeight), premultiplied(expected)), kTolerance)
            << "the platform image drawn";

        auto image = Image::createWithData(file, &error);
        ASSERT_TRUE(image) << error.description();
        EXPECT_LE(largestWordDifference(image->copyPremultipliedPixels(), premultiplied(expected)), kTolerance)
            << "the graphics-layer image";
    }
}

TEST(EmbeddedColourProfiles, PicturesWithoutAnotherRGBProfileKeepTheirValues)
{
    struct Row {
        const char* what;
        const char* format;
        std::vector<uint8_t> profile;
    };
    const std::vector<uint8_t> notAProfile(600, 0x5A);
    const Row rows[] = {
        { "PNG without a profile", "png", {} },
        { "PNG with an sRGB profile", "png", quortest::sRGBProfile() },
        { "JPEG with an sRGB profile", "jpeg", quortest::sRGBProfile() },
        { "PNG with an sRGB profile of tabulated curves", "png", quortest::tabulatedSRGBProfile() },
        // The JPEG writer stores any bytes: the reader must cope with what it finds.
        { "JPEG with a gray profile", "jpeg", quortest::grayProfile() },
        { "JPEG with bytes that are no profile", "jpeg", notAProfile },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Data file
            = quortest::encodeWithProfile(quortest::colourPatches(kWidth, kHeight, false), row.format, row.profile);
        ASSERT_FALSE(file.empty());
        Error error;
        auto rep = BitmapImageRep::createWithData(file, &error);
        ASSERT_TRUE(rep) << error.description();
        EXPECT_EQ(quortest::largestChannelDifference(valuesOf(*rep), quortest::decodedValues(file)), 0);
    }
}

} // namespace
