/*
 * Checks how the plain and the attributed string renderer measure, cut and draw text. Most tests
 * lay a string out in a box and compare the returned text and rectangle with a separate
 * measurement by the same renderer, so few exact font metrics are written down. Several tests run
 * the same text through both renderers and expect them to agree. A renderer keeps its container
 * width and text between calls, so the order of fitting, setting the width and measuring matters
 * in these tests.
 */
#include "deckcore/text/KXAttributedStringRenderer.h"
#include "deckcore/text/KXStringRenderer.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/text/Font.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

// Three bytes in UTF-8 but a single unit in UTF-16, so the tests below strip it by size() in one
// form and by 1 in the other.
const std::string kEllipsis = "\u2026";

Ref<Font> sans(double size = 14) { return Font::createWithName("DejaVuSans", size); }

Ref<KXStringRenderer> rendererIn(double size = 14)
{
    auto renderer = KXStringRenderer::create();
    renderer->setFont(sans(size).get());
    return renderer;
}

bool isWhole(const Rect& r)
{
    return r.origin.x == std::floor(r.origin.x) && r.origin.y == std::floor(r.origin.y)
        && r.size.width == std::floor(r.size.width) && r.size.height == std::floor(r.size.height);
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size check must come first: with a text shorter than the ending the subtraction would
    // wrap round and compare() would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

TEST(StringRenderer, TextThatFitsComesBackAsItIsWithItsRectangle)
{
    auto renderer = rendererIn();
    Rect rect;
    auto answer = renderer->stringByFittingStringToSizeBoundingRect("Fits", { 200, 40 }, &rect);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "Fits");
    EXPECT_GT(rect.size.width, 0);
    // The fit reports an unrounded rectangle, while boundingRectOfString answers in whole numbers,
    // so the first is rounded before the two are compared.
    EXPECT_EQ(KXStringRendererIntegralRect(rect).size.width, renderer->boundingRectOfString("Fits").size.width);

    auto attributed = KXAttributedStringRenderer::create();
    auto string = AttributedString::createWithUTF8("Fits", { { FontAttributeName, sans() } });
    // Compares pointers: a string that fits comes back as the same object, not as an equal copy.
    EXPECT_EQ(attributed->attributedStringByFittingAttributedStringToSizeBoundingRect(string.get(), { 200, 40 }).get(),
        string.get());
}

// A word too wide for a one-line box: its longest start that fits with the marker after it.
TEST(StringRenderer, ATooWideWordKeepsItsLongestStartAndTheMarker)
{
    const std::string word = "Extraordinarily";
    auto renderer = rendererIn();
    const Size box { 70, 20 };
    Rect rect;
    auto answer = renderer->stringByFittingStringToSizeBoundingRect(word, box, &rect);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(endsWith(*answer, kEllipsis)) << *answer;
    std::string start = answer->substr(0, answer->size() - kEllipsis.size());
    // An empty start would pass the prefix check below without proving anything.
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(word.compare(0, start.size(), start), 0);
    EXPECT_LE(rect.origin.x + rect.size.width, box.width);
    // One character more would not fit.
    renderer->setContainerWidth(1000);
    // The container is now 1000 wide, so the longer candidate is measured on one line instead of
    // being wrapped or held to the box. If the kept start were "Extra", this would measure
    // "Extrao" plus the marker.
    Rect longer = renderer->boundingRectOfString(word.substr(0, start.size() + 1) + kEllipsis);
    EXPECT_GT(longer.origin.x + longer.size.width, box.width);

    auto attributed = KXAttributedStringRenderer::create();
    auto string = AttributedString::createWithUTF8(word, { { FontAttributeName, sans() } });
    auto fitted = attributed->attributedStringByFittingAttributedStringToSizeBoundingRect(string.get(), box);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->string(), *answer);
    // The last character is the marker, which has to carry the font of the text it was added to.
    // Each call of sans() asks for a font anew, so the fonts are compared by value.
    EXPECT_TRUE(
        fitted->attributesAtIndex(fitted->length() - 1)[FontAttributeName].asObject<Font>()->isEqual(sans().get()));
}

TEST(StringRenderer, TextOverMoreLinesThanTheBoxHoldsEndsInTheMarker)
{
    auto renderer = rendererIn();
    const std::string text = "Several words that wrap over more lines than the box is high";
    Rect rect;
    auto answer = renderer->stringByFittingStringToSizeBoundingRect(text, { 120, 40 }, &rect);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(endsWith(*answer, kEllipsis)) << *answer;
    EXPECT_LE(rect.origin.y + rect.size.height, 40);
    // The marker takes 3 bytes, so a size above 12 means at least 10 bytes of the text were kept,
    // more than its first word.
    EXPECT_GT(answer->size(), 12u);
}

TEST(StringRenderer, ABoxNarrowerThanTheMarkerGivesNothing)
{
    auto renderer = rendererIn();
    // No answer at all is expected here, which differs from an answer holding an empty string.
    EXPECT_FALSE(renderer->stringByFittingStringToSizeBoundingRect("Anything", { 6, 40 }));
    auto attributed = KXAttributedStringRenderer::create();
    auto string = AttributedString::createWithUTF8("Anything", { { FontAttributeName, sans() } });
    EXPECT_FALSE(attributed->attributedStringByFittingAttributedStringToSizeBoundingRect(string.get(), { 6, 40 }));
}

TEST(StringRenderer, TheEmptyStringLaysOutAsASpace)
{
    auto renderer = rendererIn();
    Rect space = renderer->boundingRectOfString(" ");
    EXPECT_EQ(renderer->boundingRectOfString(std::nullopt).size.height, space.size.height);
    auto answer = renderer->stringByFittingStringToSizeBoundingRect("", { 100, 40 });
    // This tests that there is an answer, not that it has text: an empty string fits and comes
    // back empty.
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "");
    EXPECT_TRUE(isWhole(renderer->boundingRectOfString("A sentence of some length")));
}

// Setting what is already set leaves the text alone (no edit, so no new layout).
TEST(StringRenderer, SettingTheSameValuesAgainChangesNothing)
{
    auto renderer = rendererIn();
    renderer->setAlignment(2);
    renderer->setContainerWidth(150);
    renderer->setHyphenationFactor(0.5);
    // Measuring once puts the text in the storage before the count is read, so the second
    // measurement of "Same" has nothing left to change.
    renderer->boundingRectOfString("Same");
    uint64_t count = renderer->textStorage()->changeCount();
    renderer->setFont(renderer->font());
    renderer->setAlignment(2);
    renderer->setContainerWidth(150);
    renderer->setHyphenationFactor(0.5);
    renderer->boundingRectOfString("Same");
    EXPECT_EQ(renderer->textStorage()->changeCount(), count);
    // A real change must move the count, otherwise the equality above could pass with a counter
    // that never moves.
    renderer->setFont(sans(20).get());
    EXPECT_NE(renderer->textStorage()->changeCount(), count);
}

// A mutable string changed since it was laid out is laid out again, not measured as it was.
TEST(StringRenderer, AMutatedStringIsLaidOutAgain)
{
    auto renderer = KXAttributedStringRenderer::create();
    auto string = MutableAttributedString::createWithUTF8("Short", { { FontAttributeName, sans() } });
    Rect before = renderer->boundingRectOfAttributedString(string.get());
    // The range is empty and starts at 5, the end of "Short", so this inserts without removing
    // anything. The object stays the same, so a renderer that compared only pointers would miss
    // the edit.
    string->replaceCharactersInRange({ 5, 0 }, std::string_view(" and a good deal longer"));
    Rect after = renderer->boundingRectOfAttributedString(string.get());
    EXPECT_GT(after.size.width, before.size.width + 50);
}

TEST(StringRenderer, AfterACutTheCallersStringIsLaidOutInFull)
{
    auto renderer = rendererIn();
    const std::string text = "A label much too long for its cell";
    renderer->setContainerWidth(1000);
    Rect full = renderer->boundingRectOfString(text);
    renderer->stringByFittingStringToSizeBoundingRect(text, { 80, 20 });
    // Set again so that both measurements use the same width, whatever width the fit left behind.
    // A renderer that still held the cut text would then answer with a smaller width than before.
    renderer->setContainerWidth(1000);
    EXPECT_EQ(renderer->boundingRectOfString(text).size.width, full.size.width);

    auto attributed = KXAttributedStringRenderer::create();
    attributed->setContainerWidth(1000);
    auto string = AttributedString::createWithUTF8(text, { { FontAttributeName, sans() } });
    Rect attributedFull = attributed->boundingRectOfAttributedString(string.get());
    attributed->attributedStringByFittingAttributedStringToSizeBoundingRect(string.get(), { 80, 20 });
    attributed->setContainerWidth(1000);
    EXPECT_EQ(attributed->boundingRectOfAttributedString(string.get()).size.width, attributedFull.size.width);
}

TEST(StringRenderer, TheSharedRendererLivesWhileHeld)
{
    // Declared outside the block so that it outlives the strong reference. Once that is released
    // the weak one must be empty, which fails if anything else keeps the shared renderer alive.
    WeakRef<KXStringRenderer> gone;
    {
        auto shared = KXStringRenderer::sharedRenderer();
        EXPECT_EQ(KXStringRenderer::sharedRenderer().get(), shared.get());
        gone = shared;
    }
    EXPECT_FALSE(gone.get());
    auto attributed = KXAttributedStringRenderer::sharedRenderer();
    EXPECT_EQ(KXAttributedStringRenderer::sharedRenderer().get(), attributed.get());
}

TEST(StringRenderer, DrawingPaintsTheStringInItsColour)
{
    auto context = BitmapContext::create(nullptr, 120, 40, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    // The draw call takes no context and paints into the current one, so this scope has to last
    // until the drawing is done.
    CurrentGraphicsContextScope scope(context.get());
    auto renderer = rendererIn(20);
    renderer->drawStringAtPointWithColor("Ink", { 5, 5 }, Color::createSRGB(0, 0, 1).get());
    auto* pixels = static_cast<const uint8_t*>(context->data());
    size_t blue = 0;
    // Steps 4 bytes a pixel, reading byte 0 as blue and byte 2 as red. A pixel with 255 and 0
    // there counts; white, with 255 in both, does not, nor does an untouched pixel of zeros.
    for (size_t i = 0; i < context->bytesPerRow() * context->height(); i += 4)
        blue += pixels[i] > 128 && pixels[i + 2] < 64;
    EXPECT_GT(blue, 20u);
}

TEST(StringRenderer, BadWidthsAndBoxesEnd)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    auto renderer = rendererIn();
    for (Size box : { Size(nan, nan), Size(inf, inf), Size(-10, 20), Size(100, -5), Size(0, 0) }) {
        SCOPED_TRACE(testing::Message() << box.width << " x " << box.height);
        // The answer is ignored: what matters is that the call returns for each of these boxes.
        renderer->stringByFittingStringToSizeBoundingRect("Some words in a box", box);
        // No width is set first, so this measures with whatever the odd box left in the renderer.
        Rect rect = renderer->boundingRectOfString("Some words");
        EXPECT_TRUE(std::isfinite(rect.size.width) && std::isfinite(rect.size.height));
        // Comparisons with NaN are false, so this refuses a NaN width as well as a negative one.
        EXPECT_GE(renderer->containerWidth(), 0);
    }
}

// Cuts fall between whole characters: no half of an emoji's surrogate pair is left to become
// U+FFFD.
TEST(StringRenderer, CutsKeepWholeCharacters)
{
    std::string emoji;
    // Each round adds two characters of two UTF-16 units each: the emoji as a surrogate pair, and
    // "e" followed by a combining accent.
    for (int i = 0; i < 12; ++i) emoji += "\U0001F600e\u0301";
    auto renderer = rendererIn();
    auto attributed = KXAttributedStringRenderer::create();
    auto string = AttributedString::createWithUTF8(emoji, { { FontAttributeName, sans() } });
    // Several widths move the cut to different places in the text, so the rule isn't tried at one
    // spot only.
    for (double width : { 40.0, 47.0, 53.0, 61.0 }) {
        SCOPED_TRACE(width);
        auto answer = renderer->stringByFittingStringToSizeBoundingRect(emoji, { width, 30 });
        ASSERT_TRUE(answer);
        EXPECT_TRUE(endsWith(*answer, kEllipsis));
        std::u16string units = KXUTF16FromUTF8(*answer);
        EXPECT_EQ(units.find(u'\uFFFD'), std::u16string::npos);
        // Whole characters only: an emoji whole, an "e" with its accent.
        std::u16string kept = units.substr(0, units.size() - 1);
        // With two units to a character, an odd count means one was split: an emoji and a bare "e"
        // would make 3.
        EXPECT_EQ(kept.size() % 2, 0u) << *answer;
        // Nothing kept but the marker is allowed, and testing for it first keeps back() from being
        // called on an empty string.
        EXPECT_TRUE(kept.empty() || kept.back() != u'e') << *answer;
        auto fitted
            = attributed->attributedStringByFittingAttributedStringToSizeBoundingRect(string.get(), { width, 30 });
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->string(), *answer);
    }
}
