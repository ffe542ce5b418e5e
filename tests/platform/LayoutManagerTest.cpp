#include "platform/text/LayoutManager.h"

#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextTableBlock.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

struct Laid {
    Ref<TextStorage> storage;
    Ref<LayoutManager> manager;
    Ref<TextContainer> container;
};

Laid layOut(const AttributedString& text, Size size = { quortest::kHeadlineContainerWidth, 1e7 })
{
    Laid laid { TextStorage::createWithAttributedString(text), LayoutManager::create(), TextContainer::create(size) };
    laid.manager->addTextContainer(laid.container);
    laid.storage->addLayoutManager(laid.manager.get());
    return laid;
}

// The glyph range of each line fragment, in order.
std::vector<Range> lineRanges(LayoutManager& manager)
{
    std::vector<Range> lines;
    for (size_t g = 0; g < manager.numberOfGlyphs();) {
        Range line;
        manager.lineFragmentRectForGlyphAtIndex(g, &line);
        lines.push_back(line);
        g = size_t(line.end());
    }
    return lines;
}

Range rangeOf(const AttributedString& text, std::u16string_view part)
{
    size_t at = text.characters().find(part);
    return { at, part.size() };
}

TEST(LayoutManager, HeadlineLinesAndUsedRectEqualPangosOwn)
{
    auto text = quortest::headlineText();
    Laid laid = layOut(*text);
    quortest::ReferenceLayout reference = quortest::pangoReferenceLayout(*text, quortest::kHeadlineContainerWidth);

    std::vector<Range> lines = lineRanges(*laid.manager);
    ASSERT_EQ(lines.size(), reference.lines.size());
    size_t linesOfFirstParagraph = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            laid.manager->characterIndexForGlyphAtIndex(size_t(lines[i].location)), reference.lines[i].firstCharacter);
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(size_t(lines[i].location));
        Rect used = laid.manager->lineFragmentUsedRectForGlyphAtIndex(size_t(lines[i].location));
        EXPECT_NEAR(fragment.origin.y, reference.lines[i].fragment.origin.y, 1e-6);
        EXPECT_NEAR(fragment.size.height, reference.lines[i].fragment.size.height, 1e-6);
        EXPECT_NEAR(used.origin.x, reference.lines[i].used.origin.x, 1e-3);
        EXPECT_NEAR(used.size.width, reference.lines[i].used.size.width, 1e-3);
        if (reference.lines[i].firstCharacter < text->characters().find(u'\n')) ++linesOfFirstParagraph;
    }
    EXPECT_GE(linesOfFirstParagraph, 3u);

    Rect used = laid.manager->usedRectForTextContainer(laid.container.get());
    EXPECT_EQ(std::ceil(used.size.width), std::ceil(reference.usedRect.size.width));
    EXPECT_EQ(std::ceil(used.size.height), std::ceil(reference.usedRect.size.height));
    EXPECT_EQ(std::ceil(used.origin.x), std::ceil(reference.usedRect.origin.x));
    EXPECT_EQ(used.origin.y, 0);
}

TEST(LayoutManager, HebrewGlyphsAndCharactersMapBothWays)
{
    auto text = quortest::headlineText();
    Laid laid = layOut(*text);
    const Range hebrew
        = rangeOf(*text, u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD");
    ASSERT_GT(hebrew.length, 0u);

    Range actual;
    const Range glyphs = laid.manager->glyphRangeForCharacterRange(hebrew, &actual);
    EXPECT_EQ(actual, hebrew);
    EXPECT_EQ(laid.manager->characterRangeForGlyphRange(glyphs), hebrew);
    for (uint64_t c = hebrew.location; c < hebrew.end(); ++c) {
        SCOPED_TRACE(c);
        Range glyph = laid.manager->glyphRangeForCharacterRange({ c, 1 });
        ASSERT_GE(glyph.length, 1u);
        Range back = laid.manager->characterRangeForGlyphRange(glyph);
        EXPECT_LE(back.location, c);
        EXPECT_GT(back.end(), c);
        for (uint64_t g = glyph.location; g < glyph.end(); ++g) {
            // A space that ends a line is Pango's empty glyph.
            if (text->characters()[c] != u' ') {
                EXPECT_NE(laid.manager->glyphAtIndex(size_t(g)), 0);
            }
            Font* font = laid.manager->fontOfGlyphAtIndex(size_t(g));
            ASSERT_TRUE(font);
            EXPECT_EQ(font->size(), 18);
        }
    }
    // Right to left: in character order the letters step leftwards.
    const Point first = laid.manager->locationForGlyphAtIndex(size_t(glyphs.location));
    const Point last = laid.manager->locationForGlyphAtIndex(size_t(glyphs.end() - 1));
    EXPECT_GT(first.x, last.x);
}

TEST(LayoutManager, GlyphIndexForPointFindsEachGlyphAtItsCentre)
{
    auto text = quortest::headlineText();
    Laid laid = layOut(*text);
    std::vector<Glyph> glyphs(laid.manager->numberOfGlyphs());
    laid.manager->getGlyphs({ 0, glyphs.size() }, glyphs.data());
    size_t checked = 0;
    for (size_t g = 0; g < glyphs.size(); ++g) {
        Range glyphRange { g, 1 };
        Rect box = laid.manager->boundingRectForGlyphRange(glyphRange, laid.container.get());
        if (glyphs[g] == LayoutManager::ControlGlyph || box.size.width <= 0) continue; // marks and ends
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(g);
        Point location = laid.manager->locationForGlyphAtIndex(g);
        Point centre { box.origin.x + box.size.width / 2, fragment.origin.y + location.y - 3 };
        double fraction = -1;
        EXPECT_EQ(laid.manager->glyphIndexForPoint(centre, laid.container.get(), &fraction), g);
        EXPECT_NEAR(fraction, 0.5, 1e-6);
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

TEST(LayoutManager, ASecondContainerTakesTheLinesTheFirstCannotHold)
{
    auto text = quortest::headlineText();
    Laid one = layOut(*text);
    std::vector<Range> lines = lineRanges(*one.manager);
    ASSERT_GE(lines.size(), 4u);
    const Rect third = one.manager->lineFragmentRectForGlyphAtIndex(size_t(lines[2].location));

    Laid two = layOut(*text, { quortest::kHeadlineContainerWidth, third.origin.y + third.size.height - 0.5 });
    auto second = TextContainer::create({ quortest::kHeadlineContainerWidth, 1e7 });
    two.manager->addTextContainer(second);

    EXPECT_EQ(two.manager->glyphRangeForTextContainer(two.container.get()), (Range { 0, lines[2].location }));
    EXPECT_EQ(two.manager->glyphRangeForTextContainer(second.get()).location, lines[2].location);
    EXPECT_EQ(two.manager->textContainerForGlyphAtIndex(size_t(lines[2].location)), second.get());
    EXPECT_EQ(two.manager->lineFragmentRectForGlyphAtIndex(size_t(lines[2].location)).origin.y, 0);
    const Rect firstUsed = two.manager->usedRectForTextContainer(two.container.get());
    EXPECT_LE(firstUsed.origin.y + firstUsed.size.height, third.origin.y);
    // Text no container holds still has glyphs.
    Laid none = layOut(*text, { quortest::kHeadlineContainerWidth, third.origin.y });
    EXPECT_EQ(none.manager->numberOfGlyphs(), one.manager->numberOfGlyphs());
    EXPECT_EQ(none.manager->textContainerForGlyphAtIndex(size_t(lines.back().location)), nullptr);
}

TEST(LayoutManager, EmptyTextAndAFinalParagraphEndLayOutAnEmptyLine)
{
    auto font = Font::createWithName("DejaVuSans", 20);
    Dictionary attributes { { FontAttributeName, font } };
    Laid empty = layOut(*AttributedString::create(u"", attributes));
    EXPECT_EQ(empty.manager->numberOfGlyphs(), 0u);
    Rect used = empty.manager->usedRectForTextContainer(empty.container.get());
    EXPECT_GT(used.size.height, 10);
    EXPECT_EQ(used.size.width, 0);

    Laid line = layOut(*AttributedString::create(u"Hi", attributes));
    Laid ended = layOut(*AttributedString::create(u"Hi\n", attributes));
    const double height = line.manager->usedRectForTextContainer(line.container.get()).size.height;
    EXPECT_NEAR(ended.manager->usedRectForTextContainer(ended.container.get()).size.height, 2 * height, 1e-6);
    // The paragraph's end is one glyph that draws nothing.
    ASSERT_EQ(ended.manager->numberOfGlyphs(), 3u);
    EXPECT_EQ(ended.manager->glyphAtIndex(2), LayoutManager::ControlGlyph);
    EXPECT_EQ(ended.manager->glyphRangeForCharacterRange({ 2, 1 }), (Range { 2, 1 }));
}

TEST(LayoutManager, LineHeightsFollowTheParagraphStyle)
{
    auto font = Font::createWithName("DejaVuSans", 20);
    Laid plain = layOut(*AttributedString::create(u"Line", { { FontAttributeName, font } }));
    const Rect natural = plain.manager->lineFragmentRectForGlyphAtIndex(0);
    const double baseline = plain.manager->locationForGlyphAtIndex(0).y;

    struct Case {
        const char* name;
        double multiple, minimum, maximum, spacing, after, before;
        double height, used;
    };
    const double h = natural.size.height;
    const Case cases[] = {
        { "multiple", 2, 0, 0, 0, 0, 0, 2 * h, 2 * h },
        { "minimum", 0, 50, 0, 0, 0, 0, 50, 50 },
        { "maximum", 0, 0, 10, 0, 0, 0, 10, 10 },
        { "multiple then maximum", 3, 0, 40, 0, 0, 0, 40, 40 },
        { "spacing", 0, 0, 0, 4, 0, 0, h + 4, h + 4 },
        { "paragraph spacing", 0, 0, 0, 0, 6, 0, h + 6, h },
        { "spacing before the first paragraph", 0, 0, 0, 0, 0, 9, h, h },
        { "negative and not finite count as none", -2, NAN, -5, -1, INFINITY, -3, h, h },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = MutableParagraphStyle::create();
        style->setLineHeightMultiple(c.multiple);
        style->setMinimumLineHeight(c.minimum);
        style->setMaximumLineHeight(c.maximum);
        style->setLineSpacing(c.spacing);
        style->setParagraphSpacing(c.after);
        style->setParagraphSpacingBefore(c.before);
        Laid laid = layOut(*AttributedString::create(
            u"Line", { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } }));
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(0);
        EXPECT_NEAR(fragment.size.height, c.height, 1e-6);
        EXPECT_NEAR(laid.manager->lineFragmentUsedRectForGlyphAtIndex(0).size.height, c.used, 1e-6);
        // What a line height adds or takes goes above the text.
        const double lineHeight = c.used - std::max(0.0, std::isfinite(c.spacing) ? c.spacing : 0);
        EXPECT_NEAR(laid.manager->locationForGlyphAtIndex(0).y, baseline + (lineHeight - h), 1e-6);
    }

    // Spacing before counts between paragraphs, not above the first.
    auto style = MutableParagraphStyle::create();
    style->setParagraphSpacingBefore(9);
    Laid two = layOut(*AttributedString::create(
        u"One\nTwo", { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } }));
    EXPECT_NEAR(two.manager->lineFragmentRectForGlyphAtIndex(4).origin.y, h, 1e-6);
    EXPECT_NEAR(two.manager->lineFragmentRectForGlyphAtIndex(4).size.height, h + 9, 1e-6);
    EXPECT_NEAR(two.manager->lineFragmentUsedRectForGlyphAtIndex(4).origin.y, h + 9, 1e-6);
}

TEST(LayoutManager, AlignmentIsVisualInBothDirectionsAndNaturalIsWhereTheParagraphStarts)
{
    auto font = Font::createWithName("DejaVuSans", 16);
    struct Case {
        const char16_t* text;
        int64_t alignment;
        bool atLeft;
    };
    const Case cases[] = {
        { u"Left to right", TextAlignmentLeft, true },
        { u"Left to right", TextAlignmentRight, false },
        { u"Left to right", TextAlignmentNatural, true },
        { u"\u05E9\u05DC\u05D5\u05DD", TextAlignmentLeft, true },
        { u"\u05E9\u05DC\u05D5\u05DD", TextAlignmentRight, false },
        { u"\u05E9\u05DC\u05D5\u05DD", TextAlignmentNatural, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignment << (c.text[0] == u'L' ? " LTR" : " RTL"));
        auto style = MutableParagraphStyle::create();
        style->setAlignment(c.alignment);
        Laid laid = layOut(*AttributedString::create(c.text,
                               { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } }),
            { 300, 1e7 });
        Rect used = laid.manager->usedRectForTextContainer(laid.container.get());
        if (c.atLeft)
            EXPECT_NEAR(used.origin.x, 5, 1e-6);
        else
            EXPECT_NEAR(used.origin.x + used.size.width, 295, 1e-6);
    }
}

} // namespace
