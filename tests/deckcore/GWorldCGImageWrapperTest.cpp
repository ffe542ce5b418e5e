// The drawing world and image over one block of memory: their measures, drawing that shows in
// the image without a copy, clearing, and the memory outliving neither.
#include "deckcore/media/KXGWorldCGImageWrapper.h"
#include "platform/graphics/Color.h"

#include <gtest/gtest.h>

namespace {

TEST(GWorldCGImageWrapper, MeasuresFollowTheSize)
{
    auto wrapper = KXGWorldCGImageWrapper::gWorldCGImageWithSize({ 10.5, 3.2 });
    ASSERT_TRUE(wrapper);
    plat::BitmapContext* world = wrapper->gWorld();
    plat::Image* image = wrapper->cgImage();
    ASSERT_TRUE(world && image);
    EXPECT_EQ(world->width(), 11u);
    EXPECT_EQ(world->height(), 4u);
    EXPECT_EQ(world->bytesPerRow(), 48u);
    EXPECT_EQ(world->bitmapInfo(), plat::BitmapInfo::Native);
    EXPECT_TRUE(world->drawsDirectly());
    EXPECT_EQ(image->width(), 10u);
    EXPECT_EQ(image->height(), 3u);
    EXPECT_EQ(image->bytesPerRow(), 48u);
    EXPECT_EQ(image->bitmapInfo(), plat::BitmapInfo::Native);
    EXPECT_EQ(wrapper->gWorldDataSize(), 4 * 48);
    EXPECT_EQ(world->data(), wrapper->gWorldData());
    // Zeroed from the start.
    const auto* bytes = static_cast<const uint8_t*>(wrapper->gWorldData());
    for (int32_t i = 0; i < wrapper->gWorldDataSize(); ++i) ASSERT_EQ(bytes[i], 0) << i;

    // Rows of whole multiples of 16 bytes are not padded further.
    const struct {
        plat::Size size;
        size_t bytesPerRow;
    } rows[] = { { { 4, 1 }, 16 }, { { 4.01, 1 }, 32 }, { { 1, 1 }, 16 }, { { 17, 2 }, 80 } };
    for (const auto& row : rows) {
        auto other = KXGWorldCGImageWrapper::gWorldCGImageWithSize(row.size);
        ASSERT_TRUE(other) << row.size.width;
        EXPECT_EQ(other->gWorld()->bytesPerRow(), row.bytesPerRow) << row.size.width;
    }

    // Sizes that leave the image without a pixel, or that no world can have.
    for (plat::Size bad : { plat::Size { 0, 5 }, plat::Size { 0.5, 5 }, plat::Size { 5, -1 }, plat::Size { NAN, 5 },
             plat::Size { 5, INFINITY }, plat::Size { 40000, 1 } })
        EXPECT_FALSE(KXGWorldCGImageWrapper::gWorldCGImageWithSize(bad)) << bad.width << " x " << bad.height;
}

TEST(GWorldCGImageWrapper, DrawingShowsInTheImageAndClearZeroes)
{
    auto wrapper = KXGWorldCGImageWrapper::gWorldCGImageWithSize({ 10.5, 3.2 });
    ASSERT_TRUE(wrapper);
    // Make the image read its pixels once before drawing: a copy taken then would not show what
    // follows.
    EXPECT_EQ(wrapper->cgImage()->copyPremultipliedPixels(), std::vector<uint32_t>(30, 0));

    plat::BitmapContext* world = wrapper->gWorld();
    // The world is 4 rows high and y goes up: its top row (y 3 to 4) is the memory's first row
    // and the image's first row; its bottom row is past the image's 3.
    world->setFillColorWithColor(plat::Color::createSRGB(1, 0, 0, 1).get());
    world->fillRect({ 0, 3, 1, 1 });
    world->setFillColorWithColor(plat::Color::createSRGB(0, 0, 1, 1).get());
    world->fillRect({ 10, 0, 1, 1 });
    world->flush();

    const auto* words = static_cast<const uint32_t*>(wrapper->gWorldData());
    EXPECT_EQ(words[0], 0xffff0000u);
    EXPECT_EQ(words[3 * 12 + 10], 0xff0000ffu);

    std::vector<uint32_t> pixels = wrapper->cgImage()->copyPremultipliedPixels();
    ASSERT_EQ(pixels.size(), 30u);
    std::vector<uint32_t> expected(30, 0);
    expected[0] = 0xffff0000u;
    EXPECT_EQ(pixels, expected);

    wrapper->clear();
    const auto* bytes = static_cast<const uint8_t*>(wrapper->gWorldData());
    for (int32_t i = 0; i < wrapper->gWorldDataSize(); ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(wrapper->cgImage()->copyPremultipliedPixels(), std::vector<uint32_t>(30, 0));
}

TEST(GWorldCGImageWrapper, MemoryLivesAsLongAsTheWorldOrTheImage)
{
    // Kept past the wrapper, either one still reads and writes live memory (AddressSanitizer
    // catches a use after free).
    plat::Ref<plat::BitmapContext> world;
    plat::Ref<plat::Image> image;
    {
        auto wrapper = KXGWorldCGImageWrapper::gWorldCGImageWithSize({ 2, 2 });
        ASSERT_TRUE(wrapper);
        world = wrapper->gWorld();
        image = wrapper->cgImage();
    }
    image = nullptr;
    world->setFillColorWithColor(plat::Color::createSRGB(0, 1, 0, 1).get());
    world->fillRect({ 0, 0, 2, 2 });
    world->flush();
    EXPECT_EQ(static_cast<const uint32_t*>(world->data())[0], 0xff00ff00u);

    {
        auto wrapper = KXGWorldCGImageWrapper::gWorldCGImageWithSize({ 2, 2 });
        ASSERT_TRUE(wrapper);
        image = wrapper->cgImage();
    }
    EXPECT_EQ(image->copyPremultipliedPixels(), std::vector<uint32_t>(4, 0));
}

} // namespace
