// Filter images: pixels over an extent, endless (clamped) images, and the representation that
// draws a finite one.
#include "platform/graphics/FilterImage.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/FilterImageRep.h"
#include "platform/graphics/FilterSampler.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// 3 × 2, rows top first: 1 2 3 / 4 5 6 as opaque greys 10…60.
Ref<FilterImage> image(Rect extent = { -1, 2, 3, 2 })
{
    std::vector<uint32_t> pixels;
    for (uint32_t v : { 10, 20, 30, 40, 50, 60 }) pixels.push_back(0xFF000000u | v << 16 | v << 8 | v);
    return FilterImage::createWithPixels(extent, pixels);
}

uint32_t grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

std::vector<uint32_t> pixelsOf(const BitmapContext& context)
{
    return context.createImage()->copyPremultipliedPixels();
}

} // namespace

TEST(FilterImage, ClampedImagesAreEndlessAndRepeatTheirEdges)
{
    auto finite = image();
    ASSERT_TRUE(finite);
    EXPECT_FALSE(finite->isEndless());
    auto endless = FilterImage::createClamped(finite.get());
    ASSERT_TRUE(endless);
    EXPECT_TRUE(endless->isEndless());
    EXPECT_TRUE(rectIsInfinite(endless->extent()));
    EXPECT_EQ(endless->pixelExtent(), finite->extent());
    EXPECT_EQ(FilterImage::createClamped(endless.get()), endless);
    EXPECT_FALSE(FilterImage::createClamped(nullptr));
    // No pixels to give: a caller cannot take an endless image for a finite one.
    EXPECT_TRUE(endless->copyPremultipliedPixels().empty());
    EXPECT_EQ(endless->pixelsWide(), 0u);

    FilterSampler clamped(endless.get()), plain(finite.get());
    struct Case {
        double x, y;
        uint32_t clamped, plain;
    } cases[] = {
        { -0.5, 3.5, grey(10), grey(10) }, // top left pixel
        { 1.5, 2.5, grey(60), grey(60) }, // bottom right
        { -100, 3.5, grey(10), 0 }, // far left of the top row
        { 0.5, -1e300, grey(50), 0 }, // far below the middle column
        { 1e9, 1e9, grey(30), 0 }, // beyond the top right corner
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamped.pixelAt(c.x, c.y), c.clamped) << c.x << ", " << c.y;
        EXPECT_EQ(plain.pixelAt(c.x, c.y), c.plain) << c.x << ", " << c.y;
    }
    // Bilinear between centres; NaN reads nothing.
    SampledColor between = clamped.sample(0, 3.5);
    EXPECT_DOUBLE_EQ(between.red, 15);
    EXPECT_EQ(plain.sample(NAN, 3).alpha, 0);
}

TEST(FilterImage, EndlessImagesDrawNothingAndRepresentationsDrawFiniteOnes)
{
    auto context = BitmapContext::create(nullptr, 4, 3, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    ASSERT_TRUE(context);
    auto endless = FilterImage::createClamped(image().get());
    endless->drawAtPointFromRect(context.get(), { 0, 0 }, { -1, 2, 3, 2 });
    for (uint32_t p : pixelsOf(*context)) EXPECT_EQ(p, 0u);

    EXPECT_FALSE(FilterImageRep::create(endless.get()));
    EXPECT_FALSE(FilterImageRep::create(nullptr));
    auto rep = FilterImageRep::create(image().get());
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->size(), Size(3, 2));
    EXPECT_EQ(rep->pixelsWide(), 3);
    EXPECT_EQ(rep->pixelsHigh(), 2);
    EXPECT_TRUE(rep->hasAlpha());
    ASSERT_TRUE(rep->draw(*context));
    // Drawn into (0, 0, 3, 2) with the lower left at the origin: the context's bottom two rows.
    std::vector<uint32_t> pixels = pixelsOf(*context);
    ASSERT_EQ(pixels.size(), 12u);
    std::vector<uint32_t> want { 0, 0, 0, 0, grey(10), grey(20), grey(30), 0, grey(40), grey(50), grey(60), 0 };
    EXPECT_EQ(pixels, want);
    auto copy = rep->copy();
    EXPECT_EQ(copy->size(), rep->size());
}
