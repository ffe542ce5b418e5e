// A picture's working bitmap (the fast representation the image layer draws) is converted from the
// bitmap's pixels straight; it must hold what drawing the bitmap at its pixel size leaves.
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// A bitmap of the layout filled with a ramp, so that every sample and alpha value occurs.
Ref<BitmapImageRep> rampBitmap(
    int64_t bitsPerSample, int64_t samples, bool alpha, const char* space, uint32_t format = 0)
{
    auto rep = BitmapImageRep::create(37, 11, bitsPerSample, samples, alpha, false, space, format);
    if (!rep) return {};
    for (size_t i = 0; i < rep->byteCount(); ++i) rep->bitmapData()[i] = uint8_t(i * 7 + i / 13);
    return rep;
}

Ref<BitmapImageRep> decodedBitmap(ImageFileType type)
{
    std::vector<uint8_t> rgba(50 * 20 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 5 + i / 200);
    auto image = Image::create(50, 20, 8, 32, 200, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::Last),
        DataProvider::createWithData(Data(rgba)));
    return BitmapImageRep::createWithData(image->encode(type, 0.9));
}

// The bitmap drawn at its pixel size into Cairo's layout, rows as the working bitmap lays them.
std::vector<uint8_t> drawn(BitmapImageRep& rep, size_t bytesPerRow)
{
    const size_t w = size_t(rep.pixelsWide()), h = size_t(rep.pixelsHigh());
    std::vector<uint8_t> bytes(bytesPerRow * h, 0);
    auto context
        = BitmapContext::create(bytes.data(), w, h, 8, bytesPerRow, ColorSpace::deviceRGB(), BitmapInfo::Native);
    EXPECT_TRUE(rep.drawInRect(*context, { 0, 0, double(w), double(h) }));
    context->flush();
    return bytes;
}

TEST(PictureWorkingBitmap, HoldsWhatDrawingTheBitmapLeaves)
{
    const struct {
        const char* what;
        Ref<BitmapImageRep> rep;
    } cases[] = {
        { "decoded PNG with alpha", decodedBitmap(ImageFileType::PNG) },
        { "decoded JPEG", decodedBitmap(ImageFileType::JPEG) },
        { "RGB", rampBitmap(8, 3, false, DeviceRGBColorSpace) },
        { "RGBA premultiplied", rampBitmap(8, 4, true, DeviceRGBColorSpace) },
        { "ARGB straight",
            rampBitmap(8, 4, true, DeviceRGBColorSpace, AlphaFirstBitmapFormat | AlphaNonpremultipliedBitmapFormat) },
        { "gray with alpha", rampBitmap(8, 2, true, DeviceWhiteColorSpace) },
        { "16-bit RGB", rampBitmap(16, 3, false, DeviceRGBColorSpace) },
        { "calibrated RGB", rampBitmap(8, 3, false, CalibratedRGBColorSpace) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.rep);
        // Shown at half its pixel size: the working bitmap keeps every pixel and the size.
        c.rep->setSize({ c.rep->pixelsWide() / 2.0, c.rep->pixelsHigh() / 2.0 });
        auto picture = PlatformImage::create(c.rep->size());
        picture->addRepresentation(c.rep);
        auto* fast = objectCast<KXCoreGraphicsImageRep>(KXImageRenderLayerFastRepresentation(picture.get()));
        ASSERT_TRUE(fast);
        EXPECT_EQ(picture->bestRepresentation(), fast) << "the working bitmap takes the bitmap's place";
        EXPECT_EQ(fast->size(), c.rep->size());
        Image* image = fast->coreGraphicsImage();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width(), size_t(c.rep->pixelsWide()));
        ASSERT_EQ(image->height(), size_t(c.rep->pixelsHigh()));
        EXPECT_EQ(image->bitmapInfo(), BitmapInfo::Native);
        c.rep->setSize({ double(c.rep->pixelsWide()), double(c.rep->pixelsHigh()) });
        const std::vector<uint8_t> expected = drawn(*c.rep, image->bytesPerRow());
        const Data actual = image->dataProvider()->copyData();
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_EQ(std::memcmp(actual.bytes(), expected.data(), expected.size()), 0);
    }
}

} // namespace
