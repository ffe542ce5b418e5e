#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/GlyphDrawing.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace plat;

namespace {

constexpr size_t kWidth = 240, kHeight = 80;

Ref<BitmapContext> whiteBitmap()
{
    auto context = BitmapContext::create(nullptr, kWidth, kHeight, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    context->setRGBFillColor(1, 1, 1, 1);
    context->fillRect(Rect(0, 0, kWidth, kHeight));
    return context;
}

std::span<const uint8_t> pixelsOf(const BitmapContext& context)
{
    return { static_cast<const uint8_t*>(context.data()), context.bytesPerRow() * context.height() };
}

struct GlyphRun {
    Ref<Font> font;
    std::vector<Glyph> glyphs;
    std::vector<Size> advances;
};

// The run of `text` (one UTF-16 unit a glyph) in `font` at `size` points, at its own advances.
GlyphRun runOf(const char* fontName, std::u16string_view text, double size)
{
    GlyphRun run { Font::createWithName(fontName, size), {}, {} };
    EXPECT_TRUE(run.font);
    run.glyphs.resize(text.size());
    run.font->getGlyphsForCharacters(text, run.glyphs.data());
    run.advances.resize(text.size());
    run.font->getAdvancesForGlyphs(run.glyphs, run.advances.data());
    return run;
}

// Counts the pixels where blue clearly outweighs red and green (BGRA bytes).
size_t bluePixels(std::span<const uint8_t> pixels)
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (pixels[i] > pixels[i + 1] + 60 && pixels[i] > pixels[i + 2] + 60) ++count;
    return count;
}

} // namespace

// The plain call fills the run's outlines as the context fills a path: the same pixels, exactly,
// whatever the text matrix (flipped for a flipped space, slanted by a font matrix), and the text
// position ends after the run.
TEST(PlainGlyphDrawing, FillsTheRunsOutlinesAsTheContextFillsThem)
{
    // DejaVu Sans has 2048 units to the em: at 32 points and half-point places every coordinate
    // is exact, so both drawings see the same path.
    GlyphRun run = runOf("DejaVuSans", u"Quorvane!", 32);
    const AffineTransform slant { 1, 0, 0.25, 1, 0, 0 };
    struct Case {
        const char* what;
        bool flipped;
        AffineTransform text;
    } cases[] = {
        { "upright", false, transformMakeScale(32, 32) },
        { "flipped space", true, transformMakeScale(32, -32) },
        { "slanted", false, transformConcat(slant, transformMakeScale(32, 32)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ours = whiteBitmap(), theirs = whiteBitmap();
        for (auto* context : { ours.get(), theirs.get() }) {
            if (c.flipped) {
                context->translateCTM(0, kHeight);
                context->scaleCTM(1, -1);
            }
            context->setRGBFillColor(0.8, 0.1, 0.2, 1);
        }
        const Point start { 10.5, c.flipped ? 50.0 : 30.0 };
        ours->setTextMatrix(c.text);
        ours->setTextPosition(start);
        showGlyphsWithAdvances(*ours, *run.font, run.glyphs, run.advances);

        const GraphicsFont& face = *run.font->graphicsFont();
        AffineTransform text = c.text;
        text.tx = start.x;
        text.ty = start.y;
        auto path = MutablePath::create();
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            AffineTransform toUser = transformConcat(transformMakeScale(1.0 / 2048, 1.0 / 2048), text);
            path->addPath(*face.createPathForGlyph(run.glyphs[i], &toUser));
            text.tx += run.advances[i].width;
        }
        theirs->addPath(*path);
        theirs->fillPath();

        EXPECT_EQ(ours->getTextPosition().x, text.tx);
        EXPECT_EQ(ours->getTextPosition().y, start.y);
        auto a = pixelsOf(*ours), b = pixelsOf(*theirs);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
        EXPECT_FALSE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 255; })) << "nothing drawn";
    }
}

// Drawn through the context, the run takes the context's state: a shadow shows, a clip cuts.
TEST(PlainGlyphDrawing, ContextStateAppliesToTheRun)
{
    GlyphRun run = runOf("DejaVuSans-Bold", u"Shadow", 40);
    auto draw = [&](const std::function<void(GraphicsContext&)>& state) {
        auto context = whiteBitmap();
        context->setGrayFillColor(0, 1);
        state(*context);
        context->setTextMatrix(transformMakeScale(40, 40));
        context->setTextPosition({ 10, 25 });
        showGlyphsWithAdvances(*context, *run.font, run.glyphs, run.advances);
        return context;
    };
    auto plain = draw([](GraphicsContext&) {});
    EXPECT_EQ(bluePixels(pixelsOf(*plain)), 0u);
    auto blue = Color::createSRGB(0, 0, 1);
    auto shadowed = draw([&](GraphicsContext& c) { c.setShadowWithColor({ 4, -4 }, 0, blue.get()); });
    EXPECT_GT(bluePixels(pixelsOf(*shadowed)), 200u);

    // Clipped to the left half, nothing lands on the right.
    auto clipped = draw([](GraphicsContext& c) { c.clipToRect(Rect(0, 0, kWidth / 2, kHeight)); });
    auto pixels = pixelsOf(*clipped);
    bool rightBlank = true, leftInked = false;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            bool white = pixels[(y * kWidth + x) * 4] == 255;
            if (x >= kWidth / 2 && !white) rightBlank = false;
            if (x < kWidth / 2 && !white) leftInked = true;
        }
    EXPECT_TRUE(rightBlank);
    EXPECT_TRUE(leftInked);
}

// Places that are not finite draw nothing (and crash nothing); the glyphs before them draw.
TEST(PlainGlyphDrawing, GlyphsAtPlacesThatAreNotFiniteDrawNothing)
{
    GlyphRun run = runOf("DejaVuSans", u"ab", 20);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        AffineTransform text;
        Size firstAdvance;
        bool inked;
    } cases[] = {
        { "NaN size", transformMakeScale(nan, nan), { 12, 0 }, false },
        { "infinite size", transformMakeScale(inf, inf), { 12, 0 }, false },
        { "NaN advance", transformMakeScale(20, 20), { nan, 0 }, true }, // "a" only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = whiteBitmap();
        context->setGrayFillColor(0, 1);
        context->setTextMatrix(c.text);
        context->setTextPosition({ 10, 30 });
        std::vector<Size> advances { c.firstAdvance, run.advances[1] };
        showGlyphsWithAdvances(*context, *run.font, run.glyphs, advances);
        auto pixels = pixelsOf(*context);
        EXPECT_EQ(!std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 255; }), c.inked);
    }
}

// An emoji face has no outlines: its glyphs are coloured bitmaps, drawn into their boxes.
TEST(PlainGlyphDrawing, ColourGlyphsDrawAsTheirBitmaps)
{
    auto emoji = Font::createWithName("NotoColorEmoji", 40);
    if (!emoji || emoji->graphicsFont()->isSubstitute())
        GTEST_SKIP() << "Noto Color Emoji is not installed (fonts-noto-color-emoji, scripts/packages.txt)";
    ASSERT_TRUE(emoji->graphicsFont()->hasColorGlyphs());
    // U+1F600 and U+1F34E: a yellow face and a red apple, one glyph each.
    std::vector<Glyph> glyphs { emoji->glyphForCharacter(U'\U0001F600'), emoji->glyphForCharacter(U'\U0001F34E') };
    ASSERT_NE(glyphs[0], 0);
    ASSERT_NE(glyphs[1], 0);
    std::vector<Size> advances(2);
    emoji->getAdvancesForGlyphs(glyphs, advances.data());

    auto context = whiteBitmap();
    context->setGrayFillColor(0, 1);
    context->setTextMatrix(transformMakeScale(40, 40));
    context->setTextPosition({ 20, 20 });
    showGlyphsWithAdvances(*context, *emoji, glyphs, advances);
    EXPECT_DOUBLE_EQ(context->getTextPosition().x, 20 + advances[0].width + advances[1].width);

    // Coloured (not gray) pixels, and only within the run's extent: from the position to the
    // end of the advances, a line of the size high around the baseline.
    auto pixels = pixelsOf(*context);
    size_t coloured = 0, outside = 0;
    const double right = 20 + advances[0].width + advances[1].width;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[(y * kWidth + x) * 4];
            int high = std::max({ p[0], p[1], p[2] }), low = std::min({ p[0], p[1], p[2] });
            if (high - low < 60) continue;
            ++coloured;
            double userY = double(kHeight - y); // rows from the top; user space is y up
            if (x < 18 || x > right + 2 || userY < 20 - 15 || userY > 20 + 50) ++outside;
        }
    EXPECT_GT(coloured, 800u);
    EXPECT_EQ(outside, 0u);
}
