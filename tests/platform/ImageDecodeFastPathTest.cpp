// The pixel converter's row loops for the layouts the picture decoders and Cairo give: each
// answers exactly what the general path answers for the same pixels. An identity decode array
// sends the same bytes down the general path.
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PixelConverter.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

constexpr double kIdentity[8] = { 0, 1, 0, 1, 0, 1, 0, 1 };

struct ImageDecodeFastPathLayout {
    const char* what;
    size_t bitsPerPixel;
    uint32_t bitmapInfo;
};

const ImageDecodeFastPathLayout kLayouts[] = {
    { "RGB, three bytes", 24, uint32_t(ImageAlphaInfo::None) },
    { "RGBA, straight alpha last", 32, uint32_t(ImageAlphaInfo::Last) },
    { "Cairo's premultiplied ARGB words", 32, BitmapInfo::Native },
    { "Cairo's ARGB words without alpha", 32, BitmapInfo::NativeOpaque },
};

// Bytes with every alpha value, opaque and clear pixels in runs, and colour above alpha (which
// premultiplied layouts must not let through).
std::vector<uint8_t> bytesFor(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t s = seed;
    for (size_t i = 0; i < count; ++i) {
        s = s * 1664525u + 1013904223u;
        bytes[i] = uint8_t(s >> 24);
        if ((i / 64) % 5 == 1) bytes[i] = 255;
        if ((i / 64) % 5 == 3) bytes[i] = 0;
    }
    return bytes;
}

std::vector<uint32_t> read(const PixelLayout& L, const std::vector<uint8_t>& bytes, const ColorSpace* space,
    std::span<const double> decode, size_t x0, size_t y0, size_t width, size_t height)
{
    // Output rows wider than the region, to see that nothing is written past it.
    const size_t stride = width + 3;
    std::vector<uint32_t> out(stride * height, 0x12345678u);
    PixelConverter::readPremultiplied(L, bytes.data(), space, decode, x0, y0, width, height, out.data(), stride);
    return out;
}

TEST(ImageDecodeFastPaths, RowLoopsAnswerAsTheGeneralPath)
{
    const size_t width = 300, height = 7, x0 = 5, y0 = 2;
    for (const ImageDecodeFastPathLayout& layout : kLayouts)
        for (const auto& space : { ColorSpace::sRGB(), ColorSpace::deviceRGB() }) {
            SCOPED_TRACE(std::string(layout.what) + " in " + space->name());
            const size_t rowBytes = (x0 + width) * layout.bitsPerPixel / 8 + 5;
            const auto bytes = bytesFor(rowBytes * (y0 + height), 7);
            const PixelLayout L
                = PixelLayout::make(8, layout.bitsPerPixel, rowBytes, space.get(), layout.bitmapInfo, false);
            ASSERT_TRUE(L.valid());
            const auto fast = read(L, bytes, space.get(), {}, x0, y0, width, height - y0);
            const auto general = read(L, bytes, space.get(), kIdentity, x0, y0, width, height - y0);
            ASSERT_EQ(fast.size(), general.size());
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_EQ(fast[i], general[i]) << "pixel " << i % (width + 3) << " of row " << i / (width + 3);
        }
}

TEST(ImageDecodeFastPaths, OtherProfilesKeepTheConversion)
{
    // A mid grey in a space of gamma 1.8 is darker in sRGB: the bytes are converted, not copied.
    auto space = ColorSpace::createWithName(ColorSpaceName::GenericRGB);
    ASSERT_TRUE(space);
    ASSERT_FALSE(space->isSRGBCompatible());
    const std::vector<uint8_t> bytes = { 128, 128, 128, 128, 128, 128 };
    const PixelLayout L = PixelLayout::make(8, 24, 6, space.get(), uint32_t(ImageAlphaInfo::None), false);
    const auto converted = read(L, bytes, space.get(), {}, 0, 0, 2, 1);
    EXPECT_EQ(converted, read(L, bytes, space.get(), kIdentity, 0, 0, 2, 1));
    EXPECT_NE(converted[0], 0xFF808080u);
}

// Pictures as the decoders give them (three bytes a pixel for JPEG, straight RGBA for PNG with
// alpha), read whole, equal the general path's reading of the same decoded bytes.
TEST(ImageDecodeFastPaths, DecodedPicturesReadAsTheGeneralPathReadsThem)
{
    const size_t width = 61, height = 23;
    std::vector<uint8_t> rgba(width * height * 4);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(y * width + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 11), p[2] = uint8_t((x * y) & 255),
            p[3] = uint8_t((x * 37 + y * 5) & 255);
        }
    auto source = Image::create(width, height, 8, 32, width * 4, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::Last),
        DataProvider::createWithData(Data(rgba)));
    ASSERT_TRUE(source);
    for (ImageFileType type : { ImageFileType::PNG, ImageFileType::JPEG }) {
        Error error;
        auto decoded = Image::createWithData(source->encode(type, 0.8, &error), &error);
        ASSERT_TRUE(decoded) << error.description();
        EXPECT_EQ(decoded->bitsPerPixel(), type == ImageFileType::PNG ? 32u : 24u);
        auto bytes = decoded->dataProvider()->copyData();
        const PixelLayout L = PixelLayout::make(decoded->bitsPerComponent(), decoded->bitsPerPixel(),
            decoded->bytesPerRow(), decoded->colorSpace(), decoded->bitmapInfo(), false);
        std::vector<uint32_t> general(width * height);
        PixelConverter::readPremultiplied(
            L, bytes.bytes(), decoded->colorSpace(), kIdentity, 0, 0, width, height, general.data(), width);
        EXPECT_EQ(decoded->copyPremultipliedPixels(), general);
    }
}

} // namespace
