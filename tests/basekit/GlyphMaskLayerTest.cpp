#include "GlyphTestSupport.h"
#include "basekit/graphics/CGEMaskLayer.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plat;
using namespace glyphtest;

namespace {

// A layer taken for the test and given back after it.
struct HeldLayer {
    CGEMaskLayer* layer;
    explicit HeldLayer(bool alpha = false, bool gray = false)
        : layer(CGEMaskLayerTake(alpha, gray))
    {
    }
    ~HeldLayer() { CGEMaskLayerRelease(layer); }
    uint8_t at(int64_t column, int64_t row) const { return layer->buffer[row * kCGEMaskLayerBytesPerRow + column]; }
};

// A glyph mask's bytes: `width` × `height`, rows top down (and, as a mask's block has, eight
// bytes to spare after them).
std::vector<uint8_t> pattern(int width, int height)
{
    std::vector<uint8_t> bytes(size_t(width * height) + 8);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 37 + 11) % 256);
    return bytes;
}

} // namespace

TEST(GlyphMaskLayer, AccumulatingCopiesIntoAnEmptyLayerAndMultipliesOverInk)
{
    HeldLayer held;
    ASSERT_TRUE(held.layer);
    const int w = 7, h = 5;
    auto bytes = pattern(w, h);
    // Window at device (100, 200); the glyph at device (110, 300): buffer column 10, top row
    // 200 + 2047 − (300 + 5) = 1942.
    CGEPixelRect glyph { 110, 300, w, h };
    CGEPixelRect dirty = CGEMaskLayerAccumulate(held.layer, bytes.data(), w, nullptr, 0, 100, 200, {}, glyph, glyph);
    EXPECT_EQ(dirty, (CGEPixelRect { 10, 1942, w, h }));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) ASSERT_EQ(held.at(10 + c, 1942 + r), bytes[size_t(r * w + c)]) << r << "," << c;

    // The same mask again, one pixel to the right: multiplied where it overlaps, copied where
    // it does not, and the strip the dirty rectangle newly takes in (nothing here) cleared.
    CGEPixelRect moved { 111, 300, w, h };
    CGEMaskLayerFill(held.layer, { 10 + w + 1, 1942, 1, h }, 77); // just right of what is written
    dirty = CGEMaskLayerAccumulate(held.layer, bytes.data(), w, nullptr, 0, 100, 200, dirty, moved, moved);
    EXPECT_EQ(dirty, (CGEPixelRect { 10, 1942, w + 1, h }));
    for (int r = 0; r < h; ++r) {
        EXPECT_EQ(held.at(10, 1942 + r), bytes[size_t(r * w)]);
        for (int c = 1; c < w; ++c) {
            unsigned first = bytes[size_t(r * w + c)], second = bytes[size_t(r * w + c - 1)];
            ASSERT_EQ(held.at(10 + c, 1942 + r), first * second / 255) << r << "," << c;
        }
        EXPECT_EQ(held.at(10 + w, 1942 + r), bytes[size_t(r * w + w - 1)]);
        EXPECT_EQ(held.at(10 + w + 1, 1942 + r), 77); // rows are written to their end, not past it
    }

    // Only the visible part is written; what the dirty rectangle newly takes in starts at 255.
    CGEPixelRect far { 140, 290, w, h };
    CGEPixelRect visible { 140, 290, 3, h };
    CGEMaskLayerFill(held.layer, { 0, 1900, 100, 100 }, 17); // leftovers
    dirty = CGEMaskLayerAccumulate(held.layer, bytes.data(), w, nullptr, 0, 100, 200, dirty, far, visible);
    EXPECT_EQ(dirty, (CGEPixelRect { 10, 1942, 33, 15 }));
    EXPECT_EQ(held.at(20, 1945), 255); // between the two, inside the new dirty rectangle
    EXPECT_EQ(held.at(12, 1950), 255); // below the first, inside it
    EXPECT_EQ(held.at(40 + 3, 1952), 17); // right of the visible part: outside it, left alone
    EXPECT_EQ(held.at(40, 1952), bytes[0]);
}

TEST(GlyphMaskLayer, CompensationTakesTheStrokeAlphaOutOfTheFill)
{
    HeldLayer held;
    const int w = 4, h = 1;
    std::vector<uint8_t> fill = { 100, 100, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    std::vector<uint8_t> alpha = { 255, 0, 100, 50, 0, 0, 0, 0, 0, 0, 0, 0 };
    CGEPixelRect glyph { 0, 0, w, h };
    CGEPixelRect dirty = CGEMaskLayerAccumulate(held.layer, fill.data(), w, alpha.data(), w, 0, 0, {}, glyph, glyph);
    int64_t row = kCGEMaskLayerHeight - 1;
    EXPECT_EQ(held.at(0, row), 255); // under an opaque stroke: no fill
    EXPECT_EQ(held.at(1, row), 100); // no stroke: the fill as it is
    EXPECT_EQ(held.at(2, row), (200 * 255 - 100 * 255) / 155); // m − a scaled back
    EXPECT_EQ(held.at(3, row), 0); // stroke alpha above the fill byte
    // Over existing ink the compensated byte is multiplied in.
    CGEMaskLayerAccumulate(held.layer, fill.data(), w, alpha.data(), w, 0, 0, dirty, glyph, glyph);
    EXPECT_EQ(held.at(0, row), 255);
    EXPECT_EQ(held.at(1, row), 100 * 100 / 255);
}

TEST(GlyphMaskLayer, ThePoolKeepsFourLayersAndPrefersTheWantedContexts)
{
    CGEMaskLayerDrainPool();
    std::vector<CGEMaskLayer*> layers;
    for (int i = 0; i < 5; ++i) layers.push_back(CGEMaskLayerTake(false, false));
    for (CGEMaskLayer* layer : layers) CGEMaskLayerRelease(layer);
    EXPECT_EQ(CGEMaskLayerPoolCount(), 4u); // the fifth was freed
    CGEMaskLayerDrainPool();

    CGEMaskLayer* gray = CGEMaskLayerTake(false, true);
    ASSERT_TRUE(CGEMaskLayerGetGrayContext(gray));
    CGEMaskLayerRelease(gray);
    CGEMaskLayer* taken = CGEMaskLayerTake(true, false);
    EXPECT_EQ(taken, gray); // the only one, whatever its contexts
    EXPECT_FALSE(taken->alphaContext);
    ASSERT_TRUE(CGEMaskLayerGetAlphaContext(taken));
    CGEMaskLayer* grayAgain = CGEMaskLayerTake(false, true);
    ASSERT_TRUE(CGEMaskLayerGetGrayContext(grayAgain));
    CGEMaskLayer* alphaOnly = CGEMaskLayerTake(true, false);
    ASSERT_TRUE(CGEMaskLayerGetAlphaContext(alphaOnly));
    CGEMaskLayerRelease(grayAgain); // gray only
    CGEMaskLayerRelease(alphaOnly); // alpha only, added last
    CGEMaskLayerRelease(taken); // both, added last of all
    EXPECT_EQ(CGEMaskLayerTake(false, true), grayAgain); // exact match first
    CGEMaskLayerRelease(grayAgain);
    EXPECT_EQ(CGEMaskLayerTake(true, false), alphaOnly);
    CGEMaskLayerRelease(alphaOnly);
    CGEMaskLayerDrainPool();
}

TEST(GlyphMaskLayer, PaintingDrawsTheDirtyRectangleOnceInTheColour)
{
    HeldLayer held(false, true);
    Canvas canvas(300, 120);
    CGEColorRef red = CGEColorCreateSolid(ColorSpace::sRGB().get(), (const double[]) { 1, 0, 0, 0.5 });

    // An empty dirty rectangle draws nothing and hands out no image.
    Ref<Image> image;
    CGEMaskLayerPaint(canvas.ctx.get(), red, held.layer, {}, rectNull(), 0, 0, {}, &image, nullptr);
    EXPECT_FALSE(image);
    EXPECT_EQ(canvas.inkedPixels(), 0);

    // A rectangle that reaches the last row and starts right of column 0: the image must not
    // reach past the buffer (the sanitizer watches the reads).
    const int w = 50, h = 10;
    CGEPixelRect dirty { 100, kCGEMaskLayerHeight - h, w, h };
    CGEMaskLayerFill(held.layer, dirty, 255);
    CGEMaskLayerFill(held.layer, { 100, kCGEMaskLayerHeight - h, 20, h }, 0); // full ink on the left
    int64_t count = held.layer->retainCount.load();
    Rect where;
    CGEMaskLayerPaint(canvas.ctx.get(), red, held.layer, {}, rectNull(), 5, 7, dirty, &image, &where);
    ASSERT_TRUE(image);
    EXPECT_EQ(held.layer->retainCount.load(), count + 1); // the image holds the layer
    {
        auto bytes = image->dataProvider()->access();
        const uint8_t* end = held.layer->buffer + kCGEMaskLayerBytesPerRow * kCGEMaskLayerHeight;
        EXPECT_EQ(bytes.bytes(), held.layer->buffer + dirty.y * kCGEMaskLayerBytesPerRow + dirty.x);
        EXPECT_LE(bytes.bytes() + bytes.size(), end);
        EXPECT_EQ(image->dataProvider()->copyData().size(), bytes.size()); // every byte it offers is readable
    }
    EXPECT_EQ(where, Rect(105, 7, w, h));
    EXPECT_NEAR(alphaOf(canvas.at(110, 10)), 128, 1);
    EXPECT_NEAR(redOf(canvas.at(110, 10)), 128, 1);
    EXPECT_EQ(canvas.at(130, 10), 0u); // no ink there
    EXPECT_EQ(canvas.at(104, 10), 0u);
    EXPECT_EQ(canvas.at(110, 6), 0u);
    EXPECT_EQ(canvas.inkedPixels(), 20 * h);
    image = nullptr;
    EXPECT_EQ(held.layer->retainCount.load(), count);
    CGEColorRelease(red);
}

TEST(GlyphMaskLayer, TheWindowMovesOnlyForRectanglesOutsideIt)
{
    Canvas canvas(64, 64);
    CGEColorRef black = CGEColorCreateSolid(ColorSpace::sRGB().get(), (const double[]) { 0, 0, 0, 1 });
    CGEMaskLayerSet set;
    set.context = canvas.ctx.get();
    set.deviceClip = { -5000, -5000, 10000, 10000 };
    set.fill.color = black;

    ASSERT_TRUE(CGEMaskLayerPlaceWindow(set, true, { 10, 10, 8, 8 }));
    CGEPixelRect first = set.window;
    EXPECT_TRUE(CGEPixelRectContainsRect(first, { 10, 10, 8, 8 }));
    ASSERT_TRUE(set.fill.layer);
    EXPECT_FALSE(set.stroke.layer);

    // Ink in the fill layer, then a rectangle inside the window: nothing moves or is painted.
    std::vector<uint8_t> ink(64 + 8, 0);
    CGEPixelRect glyph { 10, 10, 8, 8 };
    set.fill.dirty = CGEMaskLayerAccumulate(
        set.fill.layer, ink.data(), 8, nullptr, 0, first.x, first.y, set.fill.dirty, glyph, glyph);
    ASSERT_TRUE(CGEMaskLayerPlaceWindow(set, false, { 30, 30, 8, 8 }));
    EXPECT_EQ(set.window, first);
    EXPECT_TRUE(set.stroke.layer);
    EXPECT_EQ(canvas.inkedPixels(), 0);

    // One outside: both layers are painted first, then the window moves and starts empty.
    ASSERT_TRUE(CGEMaskLayerPlaceWindow(set, true, { 4000, 10, 8, 8 }));
    EXPECT_NE(set.window, first);
    EXPECT_TRUE(set.fill.dirty.isEmpty());
    EXPECT_TRUE(set.stroke.dirty.isEmpty());
    EXPECT_EQ(canvas.inkedPixels(), 64);
    EXPECT_EQ(canvas.at(10, 10) >> 24, 255u);

    // A clip no larger than the window: no rectangle inside the clip moves the window again.
    set.deviceClip = { -300, 50, 2048, 1500 };
    ASSERT_TRUE(CGEMaskLayerPlaceWindow(set, true, { -290, 60, 4, 4 }));
    CGEPixelRect clipped = set.window;
    EXPECT_TRUE(CGEPixelRectContainsRect(clipped, set.deviceClip));
    for (CGEPixelRect r :
        { CGEPixelRect { 1700, 1500, 40, 40 }, CGEPixelRect { -300, 50, 1, 1 }, CGEPixelRect { 0, 800, 300, 200 } }) {
        ASSERT_TRUE(CGEMaskLayerPlaceWindow(set, false, r));
        EXPECT_EQ(set.window, clipped);
    }
    CGEMaskLayerRelease(set.fill.layer);
    CGEMaskLayerRelease(set.stroke.layer);
    CGEColorRelease(black);
}
