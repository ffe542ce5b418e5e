/*
 * Lays out short attributed texts, draws them into in-memory bitmaps and checks the pixels, either
 * byte for byte against a second drawing or by counting those of a given colour. layOut joins a
 * text to a layout manager and a container, and draw makes a bitmap the current context before
 * asking the manager for all its glyphs. RunRecorder sits in the layout manager's place and keeps
 * the glyph runs passing through it, so that drawByHand can repeat them with direct Basekit calls.
 * The path test looks at geometry alone and needs no bitmap.
 */
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEContextShowGlyphs.h"
#include "deckcore/text/KXHeadlineLayoutManager.h"
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/text/NSLayoutManager+KXTexturedPathDrawing.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

constexpr double kFontSize = 20;

// A white bitmap whose user space runs down from its top, as text views draw.
struct FlippedBitmap {
    Ref<BitmapContext> context;
    FlippedBitmap(size_t width, size_t height)
    {
        // With no buffer and a row size of 0 the context chooses both itself, so readers must ask
        // it for bytesPerRow and not assume width times 4.
        context = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        context->setRGBFillColor(1, 1, 1, 1);
        context->fillRect(Rect(0, 0, double(width), double(height)));
        // Together these turn y into height − y: in a bitmap 40 high, y = 4 lands 4 rows below the
        // top. In the other order the translation would itself be flipped.
        context->translateCTM(0, double(height));
        context->scaleCTM(1, -1);
    }
    // Copies the whole buffer with any padding at the row ends, so two results are comparable only
    // when the bitmaps have the same size.
    std::vector<uint8_t> pixels() const
    {
        auto* bytes = static_cast<const uint8_t*>(context->data());
        return { bytes, bytes + context->bytesPerRow() * context->height() };
    }
    // BGRA bytes of the pixel at (x, y), y down.
    const uint8_t* at(size_t x, size_t y) const
    {
        return static_cast<const uint8_t*>(context->data()) + y * context->bytesPerRow() + x * 4;
    }
};

// Keeps what each run was shown with: the layout's glyphs, advances and starting point.
class RunRecorder : public KXLayoutManager {
public:
    // Holds copies, because the spans passed to showPackedGlyphs merely refer to the caller's
    // memory.
    struct Run {
        std::vector<Glyph> glyphs;
        std::vector<Size> advances;
        Point point;
    };
    std::vector<Run> runs;
    void showPackedGlyphs(std::span<const Glyph> glyphs, std::span<const Size> advances, Range glyphRange, Point point,
        Font* font, Color* color, Size printingAdjustment) override
    {
        runs.push_back({ { glyphs.begin(), glyphs.end() }, { advances.begin(), advances.end() }, point });
        // Passing the call on keeps the recorder's picture the same as that of a plain
        // KXLayoutManager.
        KXLayoutManager::showPackedGlyphs(glyphs, advances, glyphRange, point, font, color, printingAdjustment);
    }
};

// Keeps a reference to each of the three parts, so the layout stays whole for as long as the test
// uses it.
struct Laid {
    Ref<TextStorage> storage;
    Ref<LayoutManager> manager;
    Ref<TextContainer> container;
};

// The default container is far wider than the longest test run, so 300 glyphs stay on one line.
Laid layOut(const AttributedString& text, Ref<LayoutManager> manager, Size size = { 1e5, 200 })
{
    Laid laid { TextStorage::createWithAttributedString(text), std::move(manager), TextContainer::create(size) };
    laid.manager->addTextContainer(laid.container);
    laid.storage->addLayoutManager(laid.manager.get());
    return laid;
}

void draw(FlippedBitmap& bitmap, LayoutManager& manager, Point origin)
{
    CurrentGraphicsContextScope scope(bitmap.context.get());
    // Applies to the current context, so it has to follow the scope above.
    setCurrentGraphicsContextFlipped(true);
    Range all { 0, manager.numberOfGlyphs() };
    // Calls a KXLayoutManager through its own type and a platform manager through the base type,
    // so that one helper can draw both sides of a comparison.
    if (auto* ours = objectCast<KXLayoutManager>(&manager))
        ours->drawGlyphsForGlyphRange(all, origin);
    else
        manager.drawGlyphsForGlyphRange(all, origin);
}

// What the layout manager must amount to: Basekit's glyph call made by hand with the run the
// layout handed over (its glyphs at the layout's advances, from its point), with the attachments
// the stroke settings call for.
void drawByHand(FlippedBitmap& bitmap, const RunRecorder::Run& run, Font& font, Color* fill, Color* stroke, int mode,
    double strokeWidth)
{
    AutoreleasePool pool;
    GraphicsContext* context = bitmap.context.get();
    const std::vector<Glyph>& glyphs = run.glyphs;
    const std::vector<Size>& advances = run.advances;
    size_t count = glyphs.size();

    // Saved here and restored at the end, so that this run's attachments don't reach a later
    // drawing in the same context.
    CGEContextSaveAttachments(context);
    CGEContextSetAttachmentForKey(context, kCGEContextFontAttachmentKey, Value(&font));
    CGEContextSetAttachmentForKey(context, kCGEContextTextDrawingModeAttachmentKey, Value(mode));
    if (fill)
        CGEContextSetColorAttachmentForKey(
            context, kCGEContextFillColorAttachmentKey, BT_coreGraphicsExtendedColor(*fill), nullptr);
    // A case without a stroke colour gets none of the three stroke attachments.
    if (stroke) {
        CGEContextSetColorAttachmentForKey(
            context, kCGEContextStrokeColorAttachmentKey, BT_coreGraphicsExtendedColor(*stroke), nullptr);
        CGEContextSetAttachmentForKey(context, kCGEContextTextStrokingModeAttachmentKey, Value(2));
        // The stroke width is a percentage of the font size, and its sign only selects between
        // stroking alone and filling as well. For −3 at size 20 this gives 3 × 20 × 0.01 = 0.6.
        CGEContextSetAttachmentForKey(
            context, kCGEContextLineWidthAttachmentKey, Value(float(std::fabs(strokeWidth) * font.size() * 0.01)));
    }
    // Scales the glyphs to the font size and turns them over, because the user space already runs
    // downwards and they would otherwise stand on their heads. The matrix carries a zero
    // translation, so the position is set after it.
    context->setTextMatrix({ font.size(), 0, 0, -font.size(), 0, 0 });
    context->setTextPosition(run.point);
    CGEContextShowGlyphsWithAdvances(context, glyphs.data(), advances.data(), count);
    CGEContextRestoreAttachments(context);
}

Ref<Font> sans(double size = kFontSize) { return Font::createWithName("DejaVuSans", size); }

// Counts over the full height, in columns fromX up to but not including toX. A toX beyond the
// bitmap is cut to its width.
size_t countPixels(const FlippedBitmap& bitmap, size_t fromX, size_t toX, bool (*match)(const uint8_t*))
{
    size_t count = 0;
    for (size_t y = 0; y < bitmap.context->height(); ++y)
        for (size_t x = fromX; x < std::min<size_t>(toX, bitmap.context->width()); ++x) count += match(bitmap.at(x, y));
    return count;
}
// The bytes are in BGRA order, so p[0] is blue and p[2] red. The limits leave room for the paler
// pixels at antialiased edges.
bool isBlue(const uint8_t* p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; }
bool isGreen(const uint8_t* p) { return p[1] > 100 && p[0] < 80 && p[2] < 80; }
// Compares red with blue instead of using fixed limits, because a gradient mixes the two at every
// point.
bool isReddish(const uint8_t* p) { return p[2] > p[0] + 60; }
bool isBluish(const uint8_t* p) { return p[0] > p[2] + 60; }
bool isInked(const uint8_t* p) { return p[0] != 255 || p[1] != 255 || p[2] != 255; }

} // namespace

// Strokes outside the glyphs filled red (−3), stroked only (+3) and filled only (a width within
// the threshold), over runs of 1, 2 and 300 glyphs: the same pixels as Basekit's call by hand.
TEST(GlyphDrawingLayout, StrokeWidthsDrawAsBasekitsCallWithTheirAttachments)
{
    auto red = Color::createSRGB(1, 0, 0), blue = Color::createSRGB(0, 0, 1);
    struct Case {
        double width;
        bool fill, stroke;
        int mode;
    };
    // The last width is above zero yet small enough to count as no stroke, so the blue stroke
    // colour in the attributes must have no effect.
    const Case cases[] = { { -3, true, true, 2 }, { 3, false, true, 1 }, { 0.0005, true, false, 0 } };
    std::string longRun;
    for (int i = 0; i < 30; ++i) longRun += "Hamburgefo";
    for (const std::string& characters : { std::string("H"), std::string("Ha"), longRun }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << characters.size() << " glyphs, stroke width " << c.width);
            auto font = sans();
            auto text = AttributedString::createWithUTF8(characters,
                { { FontAttributeName, font }, { ForegroundColorAttributeName, red },
                    { StrokeWidthAttributeName, c.width }, { StrokeColorAttributeName, blue } });
            auto recorder = make<RunRecorder>();
            auto laid = layOut(*text, recorder);
            // One glyph per character: the bitmap's width below is reckoned from the number of
            // characters.
            ASSERT_EQ(laid.manager->numberOfGlyphs(), characters.size());
            // Allows 16 pixels a glyph and 20 to spare, which is 36 for one glyph and 4820 for
            // 300.
            const size_t width = characters.size() * 16 + 20;
            FlippedBitmap warm(width, 40), ours(width, 40), byHand(width, 40);
            // Both drawings from a warm glyph cache.
            draw(warm, *laid.manager, { 3, 4 });
            // Forgets the run recorded by the warming draw, so that exactly one is left after the
            // next.
            recorder->runs.clear();
            draw(ours, *laid.manager, { 3, 4 });
            // The whole text has the same attributes, so it must arrive in one piece, even at 300
            // glyphs.
            ASSERT_EQ(recorder->runs.size(), 1u);
            const RunRecorder::Run& run = recorder->runs[0];
            // The run stands where the layout put its glyphs.
            for (size_t i = 0; i + 1 < run.glyphs.size(); ++i)
                ASSERT_NEAR(run.advances[i].width,
                    laid.manager->locationForGlyphAtIndex(i + 1).x - laid.manager->locationForGlyphAtIndex(i).x, 1e-6);
            // A null colour leaves its attachment out, matching the mode of the case.
            drawByHand(
                byHand, run, *font, c.fill ? red.get() : nullptr, c.stroke ? blue.get() : nullptr, c.mode, c.width);
            EXPECT_EQ(ours.pixels(), byHand.pixels());
            // Two blank bitmaps would also be equal, so this makes sure that something was drawn.
            EXPECT_GT(countPixels(ours, 0, width, isInked), 10u);
        }
    }
}

// A run with a stroke width and no stroke colour strokes in its own colour, not in the stroke
// colour an earlier run left attached.
TEST(GlyphDrawingLayout, AStrokeWithoutColourUsesTheTextColour)
{
    auto blue = Color::createSRGB(0, 0, 1), green = Color::createSRGB(0, 0.6, 0);
    auto text = MutableAttributedString::create();
    text->appendAttributedString(*AttributedString::createWithUTF8("MMM",
        { { FontAttributeName, sans(40) }, { StrokeWidthAttributeName, 8.0 }, { StrokeColorAttributeName, blue } }));
    text->appendAttributedString(*AttributedString::createWithUTF8("MMM",
        { { FontAttributeName, sans(40) }, { StrokeWidthAttributeName, 8.0 },
            { ForegroundColorAttributeName, green } }));
    auto laid = layOut(*text, KXLayoutManager::create());
    FlippedBitmap bitmap(300, 60);
    draw(bitmap, *laid.manager, { 0, 4 });
    // The fourth glyph is the first of the second run. Rounding up and adding a pixel keeps the
    // edge of the blue stroke, which reaches 8% × 40 / 2 = 1.6 beyond the outline, from being
    // counted on the green side.
    const size_t split = size_t(std::ceil(laid.manager->locationForGlyphAtIndex(3).x)) + 1;
    EXPECT_GT(countPixels(bitmap, 0, split, isBlue), 10u);
    // Blue here would mean that the first run's stroke colour was still attached.
    EXPECT_EQ(countPixels(bitmap, split, 300, isBlue), 0u);
    EXPECT_GT(countPixels(bitmap, split, 300, isGreen), 10u);
}

// A gradient text colour (its transparent clone as the foreground) fills the glyphs with the
// gradient across the container's width; the platform's own drawing paints nothing of it.
TEST(GlyphDrawingLayout, AGradientCloneFillsAcrossTheContainer)
{
    auto gradient
        = KXGradientColor::gradientColorWithStartColorEndColor(Color::createSRGB(1, 0, 0), Color::createSRGB(0, 0, 1));
    // With alpha 0 the clone is invisible to a drawing that takes it as an ordinary colour, yet it
    // still carries the gradient for the deck's layout manager to find.
    auto clone = KXGradientColor::colorWithGradientColorOverriddenAlpha(gradient.get(), 0);
    auto text = AttributedString::createWithUTF8(
        "MMMMMMMMMMMM", { { FontAttributeName, sans(30) }, { ForegroundColorAttributeName, clone } });
    // The container is as wide as the bitmap, so the gradient's red end falls in the first 60
    // columns and its blue end in the last 60.
    auto ours = layOut(*text, KXLayoutManager::create(), { 300, 100 });
    auto platform = layOut(*text, LayoutManager::create(), { 300, 100 });
    FlippedBitmap drawn(300, 60), plain(300, 60);
    draw(drawn, *ours.manager, {});
    draw(plain, *platform.manager, {});
    EXPECT_GT(countPixels(drawn, 0, 60, isReddish), 50u);
    EXPECT_GT(countPixels(drawn, 240, 300, isBluish), 50u);
    EXPECT_EQ(countPixels(drawn, 0, 60, isBluish), 0u);
    EXPECT_EQ(countPixels(plain, 0, 300, isInked), 0u);
}

// Faces with colour glyphs are drawn by the platform, which paints their bitmaps.
TEST(GlyphDrawingLayout, ColourEmojiDrawAsThePlatformDrawsThem)
{
    auto emoji = Font::createWithName("NotoColorEmoji", 24);
    // The font depends on the machine, so the test is skipped where it is absent or has no colour
    // glyphs.
    if (!emoji || !emoji->graphicsFont()->hasColorGlyphs()) GTEST_SKIP() << "Noto Color Emoji is not installed";
    auto text = AttributedString::createWithUTF8("\U0001F600\U0001F680", { { FontAttributeName, emoji } });
    auto ours = layOut(*text, KXLayoutManager::create());
    auto platform = layOut(*text, LayoutManager::create());
    FlippedBitmap drawn(100, 50), plain(100, 50);
    draw(plain, *platform.manager, { 2, 2 });
    draw(drawn, *ours.manager, { 2, 2 });
    EXPECT_EQ(drawn.pixels(), plain.pixels());
    // Rules out a match between two empty pictures.
    EXPECT_GT(countPixels(drawn, 0, 100, isInked), 50u);
}

// The rendering path holds every glyph upright at its laid-out place; the origin is only its
// first point.
TEST(GlyphDrawingLayout, TheRenderingPathPlacesGlyphsWhereTheyAreLaidOut)
{
    auto text = AttributedString::createWithUTF8("AB", { { FontAttributeName, sans(40) } });
    auto laid = layOut(*text, LayoutManager::create(), { 300, 100 });
    // The origin of 10, 10 must not move the outline: the checks below compare with the bare
    // layout positions, and their tolerances are too small to hide a shift of 10.
    auto path = quorRenderingPathWithGlyphRange(*laid.manager, { 0, 2 }, { 10, 10 });
    ASSERT_TRUE(path);
    Rect bounds = path->bounds();
    Rect line = laid.manager->lineFragmentRectForGlyphAtIndex(0);
    // A glyph's location is relative to its line fragment, so the top of the line has to be added.
    double baseline = line.origin.y + laid.manager->locationForGlyphAtIndex(0).y;
    // Capitals stand on the baseline and rise about 0.73 em above it.
    EXPECT_NEAR(bounds.origin.y + bounds.size.height, baseline, 0.5);
    // That is 29.2 for size 40, give or take 1.5.
    EXPECT_NEAR(bounds.size.height, 0.73 * 40, 1.5);
    EXPECT_NEAR(bounds.origin.x, laid.manager->locationForGlyphAtIndex(0).x, 2);
    // An empty range gives no path at all, so callers must be ready for null.
    EXPECT_FALSE(quorPathForGlyphRange(*laid.manager, { 0, 0 }, {}));
    EXPECT_TRUE(quorPathForGlyphRange(*laid.manager, { 0, 2 }, {})->bounds().size.width > 40);
}

TEST(GlyphDrawingLayout, HeadlinesDrawTheirOutlineAndBackgroundOnly)
{
    auto text = AttributedString::createWithUTF8(
        "Headline", { { FontAttributeName, sans(30) }, { ForegroundColorAttributeName, Color::createSRGB(0, 0, 1) } });
    auto headline = KXHeadlineLayoutManager::create();
    auto laid = layOut(*text, headline, { 300, 100 });

    FlippedBitmap nothing(200, 50);
    {
        CurrentGraphicsContextScope scope(nothing.context.get());
        // With neither background nor outline set, nothing may appear, although the text itself
        // has a blue foreground.
        headline->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
    }
    EXPECT_EQ(countPixels(nothing, 0, 200, isInked), 0u);

    // The gradient has a start colour and no end colour, so green is the one colour to look for.
    headline->setBackground(
        KXGradientColor::gradientColorWithStartColorEndColor(Color::createSRGB(0, 0.6, 0), nullptr)->quorKXColor());
    FlippedBitmap filled(200, 50);
    {
        CurrentGraphicsContextScope scope(filled.context.get());
        headline->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
    }
    EXPECT_GT(countPixels(filled, 0, 200, isGreen), 100u);
    // The background fills the letters in place of the text's own colour, so no blue may show
    // through.
    EXPECT_EQ(countPixels(filled, 0, 200, isBlue), 0u);
    EXPECT_GT(headline->fullPathBounds().size.width, 100);

    // Takes the green away again, so that the outline is the one thing left to draw.
    headline->setBackground(nullptr);
    headline->setOutlineEnabled(true);
    headline->setOutlineWidth(2);
    headline->setOutlineColor(Color::createSRGB(0, 0, 1).get());
    FlippedBitmap outlined(200, 50);
    {
        CurrentGraphicsContextScope scope(outlined.context.get());
        headline->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
    }
    // The outline has the same blue as the text, but the first drawing showed that the text colour
    // alone paints nothing, so these pixels belong to the outline.
    EXPECT_GT(countPixels(outlined, 0, 200, isBlue), 50u);
}
