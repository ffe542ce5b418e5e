// The pixel-buffer movie renderer drawing given frames: which part of the frame lands where, the
// transparent colour and its tolerances, and the pool of the copies; and which movies count as
// opaque. Renderers following real movies are tested with the movies (tests/media).
#include "RenderTestSupport.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Pattern.h"
#include "platform/media/MovieInfo.h"

#include <gtest/gtest.h>

namespace {

using Pixel = std::array<int, 4>; // B, G, R, A as a premultiplied native bitmap holds them

// What a fresh test bitmap holds before anything is drawn. Opaque black is different from it,
// because its alpha is 255.
const Pixel kClear { 0, 0, 0, 0 };

// Components run from 0 to 255, and the colours are not multiplied by alpha. Pixel is
// premultiplied and in another order, so the two must be converted and not copied across.
struct Straight {
    int red, green, blue, alpha;
};
const Straight kRed { 255, 0, 0, 255 }, kGreen { 0, 255, 0, 255 }, kBlue { 0, 0, 255, 255 },
    kYellow { 255, 255, 0, 255 };

// A frame of vertical stripes of `stripeWidth` pixels, one colour each from the left, in straight
// alpha as movies deliver them: 'BGRA' bytes, or ARGB (format 32).
plat::Ref<CVEPixelBuffer> stripedFrame(
    const std::vector<Straight>& stripes, size_t stripeWidth, size_t height, uint32_t format = CVEPixelFormatType32BGRA)
{
    // The width follows from the stripes: four stripes of 8 pixels make a frame 32 pixels wide.
    auto buffer = CVEPixelBuffer::create(stripes.size() * stripeWidth, height, format);
    // The base address is used only between this lock and the unlock after the loop.
    buffer->lockBaseAddress(0);
    for (size_t y = 0; y < height; ++y) {
        // Rows are stepped by the buffer's own row length, which may be larger than 4 times the
        // width because of padding.
        auto* row = static_cast<uint8_t*>(buffer->baseAddress()) + y * buffer->bytesPerRow();
        for (size_t x = 0; x < buffer->width(); ++x) {
            // Integer division finds the stripe: with a stripe width of 8, x from 0 to 7 gives
            // stripe 0 and x = 9 gives stripe 1.
            const Straight& c = stripes[x / stripeWidth];
            uint8_t* p = row + 4 * x;
            if (format == CVEPixelFormatType32ARGB) {
                p[0] = uint8_t(c.alpha), p[1] = uint8_t(c.red), p[2] = uint8_t(c.green), p[3] = uint8_t(c.blue);
            } else {
                p[0] = uint8_t(c.blue), p[1] = uint8_t(c.green), p[2] = uint8_t(c.red), p[3] = uint8_t(c.alpha);
            }
        }
    }
    buffer->unlockBaseAddress(0);
    // Marks the alpha as straight, matching the bytes written above, so that a reader does not
    // take the colours as already multiplied.
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, int32_t(plat::ImageAlphaInfo::First));
    return buffer;
}

// The bitmap pixel expected for a fully opaque stripe. It ignores the stripe's own alpha, so it
// does not suit a translucent one; at alpha 255 straight and premultiplied values are equal.
Pixel opaque(const Straight& c) { return { c.blue, c.green, c.red, 255 }; }

// One renderer with one bitmap to draw into. Both last across calls to draw: the renderer keeps
// its pool, and the bitmap keeps earlier pixels, so a test that needs a clean start makes a new
// Drawing or replaces the bitmap.
struct Drawing {
    plat::Ref<KXMoviePixelBufferRenderer> renderer = KXMoviePixelBufferRenderer::createForGivenFrames();
    plat::Ref<plat::BitmapContext> bitmap = renderTestBitmap(100, 100);

    void draw(CVEPixelBuffer* frame, plat::Rect relative, plat::Color* color = nullptr, double hue = 0,
        double chroma = 0, double lightness = 0, plat::Rect rect = { 0, 0, 100, 100 })
    {
        // The renderer is given no context and draws into the current one, so the bitmap is made
        // current for the length of this call.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawFramePixelBuffer(frame, rect, relative, color, hue, chroma, lightness);
    }
    Pixel at(size_t x, size_t y) { return renderTestPixelAtPoint(bitmap.get(), x, y); }
    // Looks at all four components of every pixel and stops at the first that differs from clear,
    // so even a stray edge pixel counts as drawing.
    bool untouched()
    {
        for (size_t y = 0; y < bitmap->height(); ++y)
            for (size_t x = 0; x < bitmap->width(); ++x)
                if (at(x, y) != kClear) return false;
        return true;
    }
};

TEST(MoviePixelBufferRenderer, TheRelativeRectanglePicksThePartThatFillsTheDestination)
{
    struct Case {
        const char* what;
        uint32_t format;
        plat::Rect relative;
    };
    const Case cases[] = {
        { "the right half, stretched", CVEPixelFormatType32BGRA, { 0.5, 0, 0.5, 1 } },
        { "the same from an ARGB frame", CVEPixelFormatType32ARGB, { 0.5, 0, 0.5, 1 } },
        // 3.2 to 19.2 pixels: the whole pixels 3 to 20 are copied, and the drawing is shifted so
        // that 3.2 meets the left edge.
        { "a part between pixels", CVEPixelFormatType32BGRA, { 0.1, 0, 0.5, 1 } },
        { "a part of the height", CVEPixelFormatType32BGRA, { 0.25, 0.5, 0.5, 0.25 } },
    };
    // Four stripes of 8 pixels, 4 pixels high.
    const std::vector<Straight> stripes { kRed, kGreen, kBlue, kYellow };
    constexpr double kStripe = 8, kFrameWidth = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto frame = stripedFrame(stripes, size_t(kStripe), 4, c.format);
        Drawing drawing;
        drawing.draw(frame.get(), c.relative);
        // Each column shows the frame where its centre falls; columns within half a frame pixel
        // of a stripe's edge blend two stripes and are left out.
        const double scale = 100 / (c.relative.size.width * kFrameWidth);
        int checked = 0;
        for (size_t x = 0; x < 100; ++x) {
            // The frame position under the centre of column x. For the right half the scale is 100
            // / 16 = 6.25, so column 10 falls at 16 + 10.5 / 6.25 = 17.68, which lies in stripe 2,
            // blue.
            const double s = c.relative.origin.x * kFrameWidth + (double(x) + 0.5) / scale;
            // The nearest stripe edge. For 17.68 it is round(2.21) * 8 = 16, which is 1.68 away,
            // so the column is checked. Column 0 falls at 16.08, only 0.08 from that edge, and is
            // skipped.
            const double edge = std::round(s / kStripe) * kStripe;
            if (std::fabs(s - edge) < 0.5) continue;
            const Pixel expected = opaque(stripes[size_t(s / kStripe)]);
            ASSERT_EQ(drawing.at(x, 1), expected) << "x " << x;
            // Stripes are the same at any height, so rows 1 and 98 show that the part reaches
            // close to both the top and the bottom of the destination.
            ASSERT_EQ(drawing.at(x, 98), expected) << "x " << x;
            ++checked;
        }
        // Guards against a loop that skips nearly everything and so passes without testing. The
        // right half, for example, leaves 88 of the 100 columns to check.
        EXPECT_GT(checked, 50);
    }
}

TEST(MoviePixelBufferRenderer, DrawsOnlyInsideTheDestinationAndKeepsStraightAlphaRight)
{
    auto frame = stripedFrame({ { 255, 0, 0, 128 }, kGreen }, 4, 4);
    Drawing drawing;
    // The frame is 8 pixels wide and fills 40 columns from 20, so each frame pixel covers 5 of
    // them: red takes columns 20 to 39 and green 40 to 59. The points below lie well inside a
    // stripe or 5 outside the destination.
    drawing.draw(frame.get(), { 0, 0, 1, 1 }, nullptr, 0, 0, 0, { 20, 20, 40, 40 });
    // Half-transparent red over nothing: premultiplied, red and alpha both about half.
    EXPECT_EQ(drawing.at(25, 40), (Pixel { 0, 0, 128, 128 }));
    EXPECT_EQ(drawing.at(55, 40), opaque(kGreen));
    EXPECT_EQ(drawing.at(15, 40), kClear);
    EXPECT_EQ(drawing.at(65, 40), kClear);
    EXPECT_EQ(drawing.at(40, 65), kClear);
}

TEST(MoviePixelBufferRenderer, AnEmptyPartOrNoFrameDrawsNothing)
{
    auto frame = stripedFrame({ kRed }, 8, 8);
    // Zero width, zero height and a negative width. Each gets a new Drawing, so a failure in one
    // case cannot show up in the next.
    for (plat::Rect relative : { plat::Rect { 0, 0, 0, 1 }, plat::Rect { 0, 0, 1, 0 }, plat::Rect { 0, 0, -1, 1 } }) {
        Drawing drawing;
        drawing.draw(frame.get(), relative);
        EXPECT_TRUE(drawing.untouched()) << relative.size.width << " × " << relative.size.height;
    }
    Drawing drawing;
    // The same bitmap serves this call and the next one, which works because neither may leave a
    // mark.
    drawing.draw(nullptr, { 0, 0, 1, 1 });
    EXPECT_TRUE(drawing.untouched());
    // A part outside the frame copies nothing.
    drawing.draw(frame.get(), { 2, 0, 1, 1 });
    EXPECT_TRUE(drawing.untouched());
}

TEST(MoviePixelBufferRenderer, TheTransparentColourGoesWithinItsTolerances)
{
    // Taken from the renderer, so the second case sits exactly on the threshold and shows that
    // reaching it is enough to skip the drawing.
    constexpr double kFull = KXMoviePixelBufferRenderer::kFullRemovalTolerance;
    struct Case {
        const char* what;
        double hue, chroma, lightness;
        bool drawsAnything;
        Pixel left, right; // red stripe, green stripe
    };
    // Skipping needs all three tolerances to be full. In the third case only hue falls short, and
    // the frame is drawn with just the green stripe removed.
    const Case cases[] = {
        { "every tolerance full: everything would go, nothing is drawn", 1.0, 1.0, 1.0, false, kClear, kClear },
        { "at the full-removal threshold", kFull, kFull, kFull, false, kClear, kClear },
        { "hue short of full: red is too far in hue to go", 0.99, 1.0, 1.0, true, opaque(kRed), kClear },
        { "no tolerance: the exact colour goes", 0, 0, 0, true, opaque(kRed), kClear },
    };
    auto green = plat::Color::createSRGB(0, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto frame = stripedFrame({ kRed, kGreen }, 8, 8);
        Drawing drawing;
        drawing.draw(frame.get(), { 0, 0, 1, 1 }, green.get(), c.hue, c.chroma, c.lightness);
        // The frame is 16 pixels wide, so each stripe fills 50 columns. Columns 25 and 75 are the
        // middles, far from the blended edge.
        EXPECT_EQ(drawing.at(25, 50), c.left);
        EXPECT_EQ(drawing.at(75, 50), c.right);
        // Skipped drawings make no copy at all.
        EXPECT_EQ(drawing.renderer->pixelBufferPool() != nullptr, c.drawsAnything);
    }
}

TEST(MoviePixelBufferRenderer, AColourWithoutAnSRGBFormIsIgnored)
{
    // An uncoloured pattern whose base colour is green: its green is no colour to remove.
    const double base[] = { 0, 1, 0, 1 };
    // The base components would read as opaque green if taken without regard to the colour space.
    // The pattern's cell draws nothing, as only the colour's form matters here.
    auto pattern = plat::Color::createWithPattern(plat::ColorSpace::createPattern(plat::ColorSpace::sRGB()),
        plat::Pattern::create(
            { 0, 0, 1, 1 }, {}, 1, 1, plat::PatternTiling::NoDistortion, false, [](plat::GraphicsContext&) {}),
        base);
    ASSERT_TRUE(pattern);
    auto frame = stripedFrame({ kRed, kGreen }, 8, 8);
    Drawing drawing;
    // All tolerances are full, so if the pattern were accepted as a colour the drawing would be
    // skipped. Finding both stripes intact shows that the colour was dropped and the frame drawn
    // as usual.
    drawing.draw(frame.get(), { 0, 0, 1, 1 }, pattern.get(), 1, 1, 1);
    EXPECT_EQ(drawing.at(25, 50), opaque(kRed));
    EXPECT_EQ(drawing.at(75, 50), opaque(kGreen));
}

TEST(MoviePixelBufferRenderer, ThePoolFollowsTheSizeOfTheCopiedPart)
{
    auto frame = stripedFrame({ kRed, kGreen }, 160, 240);
    auto green = plat::Color::createSRGB(0, 1, 0);
    Drawing drawing;
    drawing.draw(frame.get(), { 0, 0, 1, 1 }, green.get());
    // Held by reference so that the first pool stays alive. Otherwise a new pool could be given
    // the same address, and the comparison for inequality below would mean nothing.
    plat::Ref<CVEPixelBufferPool> first = drawing.renderer->pixelBufferPool();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 320u);
    EXPECT_EQ(first->height(), 240u);

    // Half of 320 by 240 is 160 by 120. The size differs from the first copy, so the renderer has
    // to replace its pool.
    drawing.draw(frame.get(), { 0, 0, 0.5, 0.5 }, green.get());
    plat::Ref<CVEPixelBufferPool> second = drawing.renderer->pixelBufferPool();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->width(), 160u);
    EXPECT_EQ(second->height(), 120u);
    EXPECT_EQ(second->pixelFormatType(), uint32_t(CVEPixelFormatType32BGRA));

    // The call before this left red pixels behind, which would spoil the untouched check. Only the
    // bitmap is replaced; the renderer stays, because its pool is what is being tested.
    drawing.bitmap = renderTestBitmap(100, 100);
    drawing.draw(frame.get(), { 0.5, 0.5, 0.5, 0.5 }, green.get());
    // Another quarter of the frame but again 160 by 120, so the pool is reused: the size of the
    // part decides, not its position.
    EXPECT_EQ(drawing.renderer->pixelBufferPool(), second.get());
    // The top right quarter, all green: nothing is left of it.
    EXPECT_TRUE(drawing.untouched());
}

TEST(MoviePixelBufferRenderer, WithoutAMovieThereIsNoCurrentFrame)
{
    Drawing drawing;
    EXPECT_EQ(drawing.renderer->currentFrameImage(), nullptr);
    EXPECT_EQ(drawing.renderer->currentFrameImageBuffer(), nullptr);
    // drawCurrentFrameInRect is called on the renderer directly and not through draw, so the test
    // has to make the bitmap current itself.
    plat::CurrentGraphicsContextScope scope(drawing.bitmap.get());
    drawing.renderer->drawCurrentFrameInRect({ 0, 0, 100, 100 }, { 0, 0, 1, 1 });
    EXPECT_TRUE(drawing.untouched());
}

TEST(MovieVisualContextRenderer, AMovieHasAlphaWhenAnyVideoDescriptionHas32BitsAPixel)
{
    // Builds a track with one sample description for each depth and leaves the other fields at
    // their defaults.
    auto track = [](plat::FourCharCode type, std::vector<int> depths) {
        plat::MovieTrack t;
        t.mediaType = type;
        for (int depth : depths) t.sampleDescriptions.push_back({ .depth = depth });
        return t;
    };
    struct Case {
        const char* what;
        std::vector<plat::MovieTrack> tracks;
        bool alpha;
    };
    // The third case puts the 32 in the last description of the last track, so a search that stops
    // at the first track or first description fails. The fourth shows that depth counts only in
    // video tracks.
    const Case cases[] = {
        { "no tracks", {}, false },
        { "video below 32 bits",
            { track(plat::fourCharCode("vide"), { 24, 16 }), track(plat::fourCharCode("vide"), { 8 }) }, false },
        { "one 32-bit description of the second video track",
            { track(plat::fourCharCode("vide"), { 24 }), track(plat::fourCharCode("vide"), { 24, 32 }) }, true },
        { "32 in a track that is not video", { track(plat::fourCharCode("soun"), { 32 }) }, false },
    };
    for (const Case& c : cases) {
        plat::MovieInfo info;
        info.tracks = c.tracks;
        EXPECT_EQ(KXMovieVisualContextRenderer::isAlphaPresentInMovie(info), c.alpha) << c.what;
    }
}

} // namespace
