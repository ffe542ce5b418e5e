/*
 * Checks where the layout manager puts glyphs and what it draws. The placement tests compare lines
 * with a Pango reference or with worked-out numbers, and map between characters, glyphs and points
 * in both directions. The drawing tests make a small bitmap current, draw into it and read its
 * pixels back, or use a subclass that overrides the drawing hooks to record or silence them. Most
 * bitmaps are flipped first, so that y grows downwards as it does in the layout.
 */
#include "platform/text/LayoutManager.h"

#include "platform/foundation/FileWrapper.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"
#include "tests/support/PixelAgreement.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

struct LayoutManagerLaid {
    Ref<TextStorage> storage;
    Ref<LayoutManager> manager;
    Ref<TextContainer> container;
};

// Forces no layout: the first query lays out what it needs. The default height leaves room for all
// the text, so a test that passes only text gets every line in one container.
LayoutManagerLaid layoutManagerLayOut(
    const AttributedString& text, Size size = { quortest::kHeadlineContainerWidth, 1e7 })
{
    LayoutManagerLaid laid { TextStorage::createWithAttributedString(text), LayoutManager::create(),
        TextContainer::create(size) };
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
        // The call answers the line's whole glyph range through its second argument, whichever
        // glyph of the line is asked about.
        manager.lineFragmentRectForGlyphAtIndex(g, &line);
        lines.push_back(line);
        // Jumps to the first glyph of the next line. This ends only because a line returned for
        // glyph g reaches past g.
        g = size_t(line.end());
    }
    return lines;
}

Range rangeOf(const AttributedString& text, std::u16string_view part)
{
    // Finds the first occurrence, and the part must be in the text. For "." in "x\t3.14" the
    // answer is { 3, 1 }.
    size_t at = text.characters().find(part);
    return { at, part.size() };
}

TEST(LayoutManager, HeadlineLinesAndUsedRectEqualPangosOwn)
{
    auto text = quortest::headlineText();
    LayoutManagerLaid laid = layoutManagerLayOut(*text);
    quortest::ReferenceLayout reference = quortest::pangoReferenceLayout(*text, quortest::kHeadlineContainerWidth);

    std::vector<Range> lines = lineRanges(*laid.manager);
    // The loop indexes both lists by the same number, so a different line count has to stop the
    // test here.
    ASSERT_EQ(lines.size(), reference.lines.size());
    size_t linesOfFirstParagraph = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // Lines are matched by the character they start at, because that is what the reference
        // gives for each line.
        EXPECT_EQ(
            laid.manager->characterIndexForGlyphAtIndex(size_t(lines[i].location)), reference.lines[i].firstCharacter);
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(size_t(lines[i].location));
        Rect used = laid.manager->lineFragmentUsedRectForGlyphAtIndex(size_t(lines[i].location));
        EXPECT_NEAR(fragment.origin.y, reference.lines[i].fragment.origin.y, 1e-6);
        EXPECT_NEAR(fragment.size.height, reference.lines[i].fragment.size.height, 1e-6);
        EXPECT_NEAR(used.origin.x, reference.lines[i].used.origin.x, 1e-3);
        EXPECT_NEAR(used.size.width, reference.lines[i].used.size.width, 1e-3);
        // Counts the lines that start before the first newline. The check after the loop needs
        // three of them, so the comparison is known to cover wrapped lines and not just paragraph
        // ends.
        if (reference.lines[i].firstCharacter < text->characters().find(u'\n')) ++linesOfFirstParagraph;
    }
    EXPECT_GE(linesOfFirstParagraph, 3u);

    Rect used = laid.manager->usedRectForTextContainer(laid.container.get());
    // Sizes are compared after rounding up to whole points, so tiny differences in the sums do not
    // matter unless they cross a whole number.
    EXPECT_EQ(std::ceil(used.size.width), std::ceil(reference.usedRect.size.width));
    EXPECT_EQ(std::ceil(used.size.height), std::ceil(reference.usedRect.size.height));
    EXPECT_EQ(std::ceil(used.origin.x), std::ceil(reference.usedRect.origin.x));
    // The first line starts at the container's top, with no space above it.
    EXPECT_EQ(used.origin.y, 0);
}

TEST(LayoutManager, HebrewGlyphsAndCharactersMapBothWays)
{
    auto text = quortest::headlineText();
    LayoutManagerLaid laid = layoutManagerLayOut(*text);
    const Range hebrew
        = rangeOf(*text, u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD");
    ASSERT_GT(hebrew.length, 0u);

    Range actual;
    const Range glyphs = laid.manager->glyphRangeForCharacterRange(hebrew, &actual);
    // The range really covered equals the one asked for, so neither end of the phrase cuts through
    // a group of characters that share glyphs.
    EXPECT_EQ(actual, hebrew);
    EXPECT_EQ(laid.manager->characterRangeForGlyphRange(glyphs), hebrew);
    for (uint64_t c = hebrew.location; c < hebrew.end(); ++c) {
        SCOPED_TRACE(c);
        // A Hebrew letter and the points on it can form one cluster, so a single character may
        // answer with glyphs that belong to its neighbours as well. That is why the way back only
        // has to contain c and need not equal { c, 1 }.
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
            // Whichever font supplies a glyph, a substitute included, it must keep the size the
            // text asks for.
            EXPECT_EQ(font->size(), 18);
        }
    }
    // Right to left: in character order the letters step leftwards.
    const Point first = laid.manager->locationForGlyphAtIndex(size_t(glyphs.location));
    const Point last = laid.manager->locationForGlyphAtIndex(size_t(glyphs.end() - 1));
    // Glyph indexes follow character order, so the first glyph of the phrase has the larger x
    // although its index is the smaller one.
    EXPECT_GT(first.x, last.x);
}

TEST(LayoutManager, GlyphIndexForPointFindsEachGlyphAtItsCentre)
{
    auto text = quortest::headlineText();
    LayoutManagerLaid laid = layoutManagerLayOut(*text);
    std::vector<Glyph> glyphs(laid.manager->numberOfGlyphs());
    // Fills the buffer for the whole range, so the vector must already hold numberOfGlyphs()
    // entries.
    laid.manager->getGlyphs({ 0, glyphs.size() }, glyphs.data());
    size_t checked = 0;
    for (size_t g = 0; g < glyphs.size(); ++g) {
        Range glyphRange { g, 1 };
        Rect box = laid.manager->boundingRectForGlyphRange(glyphRange, laid.container.get());
        // A box with no width has no inside to hit, so such a glyph cannot be found by a point.
        if (glyphs[g] == LayoutManager::ControlGlyph || box.size.width <= 0) continue; // marks and ends
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(g);
        Point location = laid.manager->locationForGlyphAtIndex(g);
        // Horizontally the middle of the glyph's box, vertically three points above the baseline.
        // The location counts from the top of its line fragment, so the fragment's own y is added.
        Point centre { box.origin.x + box.size.width / 2, fragment.origin.y + location.y - 3 };
        // Starts at a value no fraction can have, so a call that leaves it unwritten fails the
        // check below.
        double fraction = -1;
        EXPECT_EQ(laid.manager->glyphIndexForPoint(centre, laid.container.get(), &fraction), g);
        EXPECT_NEAR(fraction, 0.5, 1e-6);
        ++checked;
    }
    // The loop skips glyphs, so this makes sure that enough of them were really tested.
    EXPECT_GT(checked, 100u);
}

TEST(LayoutManager, ASecondContainerTakesTheLinesTheFirstCannotHold)
{
    auto text = quortest::headlineText();
    LayoutManagerLaid one = layoutManagerLayOut(*text);
    std::vector<Range> lines = lineRanges(*one.manager);
    ASSERT_GE(lines.size(), 4u);
    const Rect third = one.manager->lineFragmentRectForGlyphAtIndex(size_t(lines[2].location));

    // The container ends half a point above the bottom of the third line. If that line ran from 40
    // to 60, the container would be 59.5 tall: two lines fit and the third has to move on whole.
    LayoutManagerLaid two
        = layoutManagerLayOut(*text, { quortest::kHeadlineContainerWidth, third.origin.y + third.size.height - 0.5 });
    auto second = TextContainer::create({ quortest::kHeadlineContainerWidth, 1e7 });
    // Added after the storage is attached, so the manager must carry the text on into a container
    // it gets later.
    two.manager->addTextContainer(second);

    EXPECT_EQ(two.manager->glyphRangeForTextContainer(two.container.get()), (Range { 0, lines[2].location }));
    EXPECT_EQ(two.manager->glyphRangeForTextContainer(second.get()).location, lines[2].location);
    EXPECT_EQ(two.manager->textContainerForGlyphAtIndex(size_t(lines[2].location)), second.get());
    // Positions are relative to the container, so the line that was third starts again at 0.
    EXPECT_EQ(two.manager->lineFragmentRectForGlyphAtIndex(size_t(lines[2].location)).origin.y, 0);
    const Rect firstUsed = two.manager->usedRectForTextContainer(two.container.get());
    EXPECT_LE(firstUsed.origin.y + firstUsed.size.height, third.origin.y);
    // Text no container holds still has glyphs.
    LayoutManagerLaid none = layoutManagerLayOut(*text, { quortest::kHeadlineContainerWidth, third.origin.y });
    // This container ends where the third line would begin and no other follows, so the rest of
    // the text has glyphs but no place. The next line expects no container for the last line.
    EXPECT_EQ(none.manager->numberOfGlyphs(), one.manager->numberOfGlyphs());
    EXPECT_EQ(none.manager->textContainerForGlyphAtIndex(size_t(lines.back().location)), nullptr);
}

TEST(LayoutManager, EmptyTextAndAFinalParagraphEndLayOutAnEmptyLine)
{
    auto font = Font::createWithName("DejaVuSans", 20);
    Dictionary attributes { { FontAttributeName, font } };
    LayoutManagerLaid empty = layoutManagerLayOut(*AttributedString::create(u"", attributes));
    EXPECT_EQ(empty.manager->numberOfGlyphs(), 0u);
    Rect used = empty.manager->usedRectForTextContainer(empty.container.get());
    // Text without glyphs still has one line with a height and no width, which gives an insertion
    // point its place.
    EXPECT_GT(used.size.height, 10);
    EXPECT_EQ(used.size.width, 0);

    LayoutManagerLaid line = layoutManagerLayOut(*AttributedString::create(u"Hi", attributes));
    LayoutManagerLaid ended = layoutManagerLayOut(*AttributedString::create(u"Hi\n", attributes));
    const double height = line.manager->usedRectForTextContainer(line.container.get()).size.height;
    // Two line heights: one for "Hi" and one for the empty line that the final newline opens.
    EXPECT_NEAR(ended.manager->usedRectForTextContainer(ended.container.get()).size.height, 2 * height, 1e-6);
    // The paragraph's end is one glyph that draws nothing.
    ASSERT_EQ(ended.manager->numberOfGlyphs(), 3u);
    // The glyphs are H, i and the paragraph's end, so the end has index 2 and maps to character 2
    // alone.
    EXPECT_EQ(ended.manager->glyphAtIndex(2), LayoutManager::ControlGlyph);
    EXPECT_EQ(ended.manager->glyphRangeForCharacterRange({ 2, 1 }), (Range { 2, 1 }));
}

TEST(LayoutManager, LineHeightsFollowTheParagraphStyle)
{
    auto font = Font::createWithName("DejaVuSans", 20);
    LayoutManagerLaid plain = layoutManagerLayOut(*AttributedString::create(u"Line", { { FontAttributeName, font } }));
    // The height and baseline of the same word without a style are the measure for all the cases,
    // so no font metric is written down as a number.
    const Rect natural = plain.manager->lineFragmentRectForGlyphAtIndex(0);
    const double baseline = plain.manager->locationForGlyphAtIndex(0).y;

    struct Case {
        const char* name;
        // The first six values go into the style, in the order of the setters below; the two after
        // them are the heights expected of the line fragment and of its used rect.
        double multiple, minimum, maximum, spacing, after, before;
        double height, used;
    };
    const double h = natural.size.height;
    // The maximum is applied after the multiple: three times h is more than 40, so 40 remains.
    // Line spacing belongs to the used rect, giving h + 4 in both columns, while paragraph spacing
    // only makes the fragment taller, giving h + 6 and h.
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
        LayoutManagerLaid laid = layoutManagerLayOut(*AttributedString::create(
            u"Line", { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } }));
        Rect fragment = laid.manager->lineFragmentRectForGlyphAtIndex(0);
        EXPECT_NEAR(fragment.size.height, c.height, 1e-6);
        EXPECT_NEAR(laid.manager->lineFragmentUsedRectForGlyphAtIndex(0).size.height, c.used, 1e-6);
        // What a line height adds or takes goes above the text.
        const double lineHeight = c.used - std::max(0.0, std::isfinite(c.spacing) ? c.spacing : 0);
        // A multiple of 2 puts the baseline h lower and a maximum of 10 raises it by h - 10.
        // Spacing is taken off first, since it lies below the text: with spacing 4, h + 4 - 4
        // leaves the baseline where it was.
        EXPECT_NEAR(laid.manager->locationForGlyphAtIndex(0).y, baseline + (lineHeight - h), 1e-6);
    }

    // Spacing before counts between paragraphs, not above the first.
    auto style = MutableParagraphStyle::create();
    style->setParagraphSpacingBefore(9);
    LayoutManagerLaid two = layoutManagerLayOut(*AttributedString::create(
        u"One\nTwo", { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } }));
    // "One" and its newline are glyphs 0 to 3, so glyph 4 is the T of "Two". Its fragment starts
    // right under the first line and includes the 9 points, while its used rect starts below them.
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
        LayoutManagerLaid laid = layoutManagerLayOut(
            *AttributedString::create(
                c.text, { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } }),
            { 300, 1e7 });
        // The default padding of 5 at each side of a 300-wide container leaves the text the span
        // from 5 to 295, and each case must touch one end of it.
        Rect used = laid.manager->usedRectForTextContainer(laid.container.get());
        if (c.atLeft)
            EXPECT_NEAR(used.origin.x, 5, 1e-6);
        else
            EXPECT_NEAR(used.origin.x + used.size.width, 295, 1e-6);
    }
}

// The base drawing: each run shown through the plain glyph call at Pango's positions, underlines
// from the font's metrics; it agrees with Cairo drawing the same PangoLayouts.
TEST(LayoutManager, HeadlineDrawsAsCairoDrawsPangosLayout)
{
    auto text = quortest::headlineText();
    LayoutManagerLaid laid = layoutManagerLayOut(*text);
    const Rect used = laid.manager->usedRectForTextContainer(laid.container.get());
    // The extra 20 rows leave ten above the text, where the origin starts it, and ten below, so
    // ink that overhangs the used rect is not cut off.
    const size_t width = size_t(quortest::kHeadlineContainerWidth), height = size_t(std::ceil(used.size.height)) + 20;
    const Point origin { 0, 10 };
    auto flippedWhiteBitmap = [&]() {
        auto bitmap = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        // White is filled before the flip, while the context's units are still plain bitmap rows.
        // The flip then moves the origin to the top edge and turns y downwards; without it the
        // text would stand upside down.
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ { 0, 0 }, { double(width), double(height) } });
        bitmap->translateCTM(0, double(height));
        bitmap->scaleCTM(1, -1);
        return bitmap;
    };
    auto ours = flippedWhiteBitmap();
    {
        CurrentGraphicsContextScope scope(ours.get());
        laid.manager->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, origin);
    }
    auto theirs = flippedWhiteBitmap();
    quortest::drawPangoReference(*theirs, *text, quortest::kHeadlineContainerWidth, origin);

    // The size comes from bytesPerRow and not from width * 4, since a row may be padded at its
    // end.
    const size_t bytes = ours->bytesPerRow() * height;
    auto agreement = quortest::comparePixels(
        { static_cast<const uint8_t*>(ours->data()), bytes }, { static_cast<const uint8_t*>(theirs->data()), bytes });
    // Both sides fill outlines through Cairo, whose coverage comes in steps of 17; Pango's outlines
    // are FreeType's at the size (rounded to 1/64 of a point), ours the face's own, so an edge may
    // land one step apart. Anything more is a glyph out of place.
    EXPECT_LE(agreement.largestDifference, 17) << agreement.describe();
    // At most one inked pixel in a hundred may be far apart; multiplying keeps the test in whole
    // numbers.
    EXPECT_LE(agreement.farApart * 100, agreement.inkedPixels) << agreement.describe();
    EXPECT_NEAR(agreement.inkRatio, 1, 0.01) << agreement.describe();
    // Two blank bitmaps would agree perfectly, so this makes sure there was text to compare.
    EXPECT_GT(agreement.inkedPixels, 5000u);
}

// What a subclass that draws runs its own way is handed: runs of one font painted alike, advances
// that step from glyph place to glyph place, slanted fonts, and one underline per stretch.
class RecordingLayoutManager : public LayoutManager {
public:
    struct Shown {
        Range glyphs;
        Point point;
        std::vector<Size> advances;
        Ref<Font> font;
        Ref<Color> color;
    };
    // One entry for each call, in drawing order, which lets a test compare entry i with the run it
    // expects.
    std::vector<Shown> shown;
    std::vector<Range> underlines;

    void showPackedGlyphs(std::span<const Glyph>, std::span<const Size> advances, Range glyphRange, Point point,
        Font* font, Color* color, Size) override
    {
        // The advances arrive as a view of the caller's memory, so they are copied to outlast the
        // call, and the font and colour are kept through references. The base class is not called,
        // so no glyph is drawn.
        shown.push_back(
            { glyphRange, point, { advances.begin(), advances.end() }, Ref<Font>(font), Ref<Color>(color) });
    }
    void drawUnderlineForGlyphRange(Range glyphRange, int64_t, double, Rect, Range, Point) override
    {
        underlines.push_back(glyphRange);
    }
};

TEST(LayoutManager, RunsReachShowPackedGlyphsAtTheirLaidOutPlaces)
{
    auto font = Font::createWithName("DejaVuSans", 20);
    auto red = Color::createSRGB(1, 0, 0);
    auto text = MutableAttributedString::create(u"AVabcdefgh", { { FontAttributeName, font } });
    // The ranges are laid so that the look changes at 2, 4 and 6. Colour runs from 2 to the end,
    // the slant covers 4 and 5, and the underline begins at 6.
    text->addAttribute(ForegroundColorAttributeName, red, { 2, 8 });
    text->addAttribute(ObliquenessAttributeName, 0.25, { 4, 2 });
    text->addAttribute(UnderlineStyleAttributeName, 1, { 6, 4 });
    text->addAttribute(KernAttributeName, 3.0, { 8, 2 }); // neither a new run nor a new underline

    auto storage = TextStorage::createWithAttributedString(*text);
    auto manager = make<RecordingLayoutManager>();
    auto container = TextContainer::create({ 400, 1e7 });
    manager->addTextContainer(container);
    storage->addLayoutManager(manager.get());
    // The bitmap's content is not read. It is there because drawing needs a current context, and 8
    // by 8 pixels are enough for that.
    auto bitmap = BitmapContext::create(nullptr, 8, 8, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    // The two offsets differ and neither is 0, so an origin that is dropped, or whose x and y are
    // swapped, shows up in the places below.
    const Point origin { 7, 11 };
    {
        CurrentGraphicsContextScope scope(bitmap.get());
        manager->drawGlyphsForGlyphRange({ 0, manager->numberOfGlyphs() }, origin);
    }

    ASSERT_EQ(manager->shown.size(), 4u);
    // { 6, 4 } stays whole although kern starts at 8: kern changes the advances inside a run but
    // not how the run is painted.
    const Range runs[] = { { 0, 2 }, { 2, 2 }, { 4, 2 }, { 6, 4 } };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& run = manager->shown[i];
        EXPECT_EQ(run.glyphs, runs[i]);
        // The first run has no colour attribute and is painted with no red; the other three are
        // pure red.
        EXPECT_EQ(run.color->rgba().red, i == 0 ? 0 : 1);
        // The slant reaches the callee inside the font's matrix, so a subclass that draws with the
        // given font gets it without reading the attribute.
        EXPECT_EQ(run.font->matrix().c, i == 2 ? 0.25 : 0);
        // Each glyph's place: the run's point plus the advances before it, as laid out (the
        // kerned "AV" pair and the letter-spaced end included).
        Point place = run.point;
        for (size_t g = 0; g < run.glyphs.length; ++g) {
            Point location = manager->locationForGlyphAtIndex(size_t(run.glyphs.location + g));
            EXPECT_NEAR(place.x, origin.x + location.x, 1e-9);
            EXPECT_NEAR(place.y, origin.y + location.y, 1e-9);
            // Advances are added as they were passed in, so an error in one of them moves every
            // later glyph of the run and is caught there.
            place.x += run.advances[g].width;
            place.y += run.advances[g].height;
        }
    }
    // The advance of the A on its own. Before a V it is kerned closer, so the advance handed over
    // must be smaller than this.
    const double nominal = font->getAdvancesForGlyphs(std::vector<Glyph> { manager->glyphAtIndex(0) }, nullptr);
    EXPECT_LT(manager->shown[0].advances[0].width, nominal) << "\"AV\" is kerned";
    // One stretch of four, not two of two: the kern that starts at 8 must not break the line.
    EXPECT_EQ(manager->underlines, (std::vector<Range> { { 6, 4 } }));
}

// The base's decorations alone (runs drawn by no one): a rectangle from the stretch's leftmost to
// its rightmost glyph edge, below the baseline for an underline and above it for a strikethrough,
// whichever way the text runs.
TEST(LayoutManager, DecorationsSpanTheirGlyphsInBothDirections)
{
    class DecorationsOnly : public LayoutManager {
    public:
        // With the glyphs silenced, whatever ink is left belongs to the decoration, so the inked
        // box can be measured as the line itself.
        void showPackedGlyphs(std::span<const Glyph>, std::span<const Size>, Range, Point, Font*, Color*, Size) override
        {
        }
    };
    struct Case {
        const char* name;
        const char16_t* text;
        const char* attribute;
        bool below;
    };
    const Case cases[] = {
        { "underline", u"Quorvane", UnderlineStyleAttributeName, true },
        { "right-to-left underline", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", UnderlineStyleAttributeName,
            true },
        { "strikethrough", u"Quorvane", StrikethroughStyleAttributeName, false },
        { "right-to-left strikethrough", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
            StrikethroughStyleAttributeName, false },
    };
    constexpr size_t kSize = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = TextStorage::create(
            c.text, { { FontAttributeName, Font::createWithName("DejaVuSans", 40) }, { c.attribute, 1 } });
        auto manager = make<DecorationsOnly>();
        auto container = TextContainer::create({ double(kSize), 1e7 });
        manager->addTextContainer(container);
        storage->addLayoutManager(manager.get());
        auto bitmap = BitmapContext::create(nullptr, kSize, kSize, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        bitmap->translateCTM(0, double(kSize));
        bitmap->scaleCTM(1, -1);
        {
            CurrentGraphicsContextScope scope(bitmap.get());
            manager->drawGlyphsForGlyphRange({ 0, manager->numberOfGlyphs() }, {});
        }
        // The inked box (rows from the top).
        size_t left = kSize, right = 0, top = kSize, bottom = 0;
        // Left and top start at the full size and right and bottom at 0, so the first inked pixel
        // sets all four. Right and bottom are exclusive, one past the last inked pixel.
        auto* pixels = static_cast<const uint32_t*>(bitmap->data());
        for (size_t y = 0; y < kSize; ++y) {
            for (size_t x = 0; x < kSize; ++x) {
                // The top byte is the alpha. The bitmap starts transparent, so a pixel of alpha 0
                // was not touched. Dividing bytesPerRow by 4 turns the row step from bytes into
                // words.
                if (!(pixels[y * bitmap->bytesPerRow() / 4 + x] >> 24)) continue;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        }
        // With no ink at all left is still 300 and right 0, so this fails before the numbers are
        // used.
        ASSERT_LT(left, right) << "nothing drawn";
        const Rect glyphs = manager->boundingRectForGlyphRange({ 0, manager->numberOfGlyphs() }, container.get());
        // One pixel of leeway, because an edge between two pixels inks both in part.
        EXPECT_NEAR(double(left), glyphs.origin.x, 1);
        EXPECT_NEAR(double(right), glyphs.origin.x + glyphs.size.width, 1);
        // A decoration is a thin line; more rows than this would mean two lines or ink from
        // something else.
        EXPECT_LE(bottom - top, 4u);
        // The text has one line that starts at y 0 and is drawn at the origin, so this location is
        // also the bitmap row of the baseline.
        const double baseline = manager->locationForGlyphAtIndex(0).y;
        if (c.below)
            EXPECT_GT(double(top) + 1, baseline); // the row the baseline crosses at most
        else
            EXPECT_LT(double(bottom), baseline - 5);
    }
}

// An attachment takes a cell of its picture's size in the line and draws the picture upright,
// standing on the baseline.
TEST(LayoutManager, AttachmentsTakeTheirCellAndDrawTheirPicture)
{
    auto picture = BitmapContext::create(nullptr, 30, 40, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    picture->setRGBFillColor(1, 0, 0, 1);
    picture->fillRect({ { 0, 0 }, { 30, 40 } });
    picture->setRGBFillColor(0, 0, 1, 1);
    // The top quarter is painted over in blue, which makes up and down different, so a picture
    // drawn upside down can be told from an upright one.
    picture->fillRect({ { 0, 30 }, { 30, 10 } }); // the picture's top in its own y-up space
    auto attachment = TextAttachment::create(
        FileWrapper::regularFileWithContents(picture->createImage()->encode(ImageFileType::PNG)));
    // The cell takes its size from the encoded picture; the test gives it nowhere else.
    ASSERT_EQ(attachment->cellSize(), (Size { 30, 40 }));
    auto text = MutableAttributedString::create(
        u"a\uFFFCb", { { FontAttributeName, Font::createWithName("DejaVuSans", 12) } });
    // The attribute goes on character 1, the U+FFFC that stands for the attachment in the text.
    text->addAttribute(AttachmentAttributeName, attachment, { 1, 1 });
    LayoutManagerLaid laid = layoutManagerLayOut(*text, { 200, 1e7 });

    EXPECT_NEAR(laid.manager->boundingRectForGlyphRange({ 1, 1 }, laid.container.get()).size.width, 30, 1e-6);
    EXPECT_GE(laid.manager->lineFragmentUsedRectForGlyphAtIndex(0).size.height, 40);
    const Point cell = laid.manager->locationForGlyphAtIndex(1);
    // The location is the cell's baseline, counted from the top of the line. A 40-high picture
    // standing on it needs at least 40 above; the small term allows for rounding.
    EXPECT_GE(cell.y, 40 - 1e-6) << "the baseline sits under the cell";

    auto bitmap = BitmapContext::create(nullptr, 200, 80, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    bitmap->translateCTM(0, 80);
    bitmap->scaleCTM(1, -1);
    {
        CurrentGraphicsContextScope scope(bitmap.get());
        laid.manager->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
    }
    // Reads one word at a point in flipped coordinates, where row 0 is the top. Fractions are cut
    // off, so the points tested lie well inside their colour.
    auto pixel = [&](double x, double y) {
        return static_cast<const uint32_t*>(bitmap->data())[size_t(y) * bitmap->bytesPerRow() / 4 + size_t(x)];
    };
    // Blue at the top of the cell, red below it (ARGB words).
    EXPECT_EQ(pixel(cell.x + 15, cell.y - 35), 0xff0000ffu);
    // cell.x + 15 is the middle of the 30-wide picture. Counting up from the baseline, 35 falls in
    // the blue band from 30 to 40, and 10 falls in the red below it.
    EXPECT_EQ(pixel(cell.x + 15, cell.y - 10), 0xffff0000u);
}

// Insertion points: the near half of a glyph answers its character, the far half the next one;
// in right-to-left text the near half is the right one. Backgrounds fill the used height under
// their glyphs.
TEST(LayoutManager, InsertionPointsFollowTheDirectionOfTheText)
{
    auto font = Font::createWithName("DejaVuSans", 30);
    struct Case {
        const char16_t* text;
        bool rightToLeft;
    };
    for (const Case& c : { Case { u"abc", false }, Case { u"\u05D0\u05D1\u05D2", true } }) {
        SCOPED_TRACE(c.rightToLeft ? "right to left" : "left to right");
        auto yellow = Color::createSRGB(1, 1, 0);
        LayoutManagerLaid laid
            = layoutManagerLayOut(*AttributedString::create(c.text,
                                      { { FontAttributeName, font }, { BackgroundColorAttributeName, yellow } }),
                { 300, 1e7 });
        // The second of three glyphs has a neighbour on each side, so both halves can be tested
        // away from the ends of the line.
        const Rect middle = laid.manager->boundingRectForGlyphRange({ 1, 1 }, laid.container.get());
        const double y = middle.origin.y + middle.size.height / 2;
        // The near half is where reading enters the glyph: 20 percent from the left edge in
        // left-to-right text, 80 percent in right-to-left text. Near answers character 1 and far
        // answers 2.
        const double nearX
            = c.rightToLeft ? middle.origin.x + middle.size.width * 0.8 : middle.origin.x + middle.size.width * 0.2;
        const double farX
            = c.rightToLeft ? middle.origin.x + middle.size.width * 0.2 : middle.origin.x + middle.size.width * 0.8;
        EXPECT_EQ(laid.manager->characterIndexForPoint({ nearX, y }, laid.container.get()), 1u);
        EXPECT_EQ(laid.manager->characterIndexForPoint({ farX, y }, laid.container.get()), 2u);
        // Far past the line's ends: the first or last insertion point.
        const size_t left = laid.manager->characterIndexForPoint({ -100, y }, laid.container.get());
        const size_t right = laid.manager->characterIndexForPoint({ 1000, y }, laid.container.get());
        // In right-to-left text the line's left end is the end of the text, so a point far to the
        // left answers 3 and one far to the right answers 0.
        EXPECT_EQ(left, c.rightToLeft ? 3u : 0u);
        EXPECT_EQ(right, c.rightToLeft ? 0u : 3u);

        auto bitmap = BitmapContext::create(nullptr, 300, 60, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        bitmap->translateCTM(0, 60);
        bitmap->scaleCTM(1, -1);
        {
            CurrentGraphicsContextScope scope(bitmap.get());
            // Only the background is drawn and no glyphs are, so the pixels below show either the
            // fill or nothing.
            laid.manager->drawBackgroundForGlyphRange({ 0, 3 }, {});
        }
        const Rect used = laid.manager->usedRectForTextContainer(laid.container.get());
        auto pixel = [&](double px, double py) {
            return static_cast<const uint32_t*>(bitmap->data())[size_t(py) * bitmap->bytesPerRow() / 4 + size_t(px)];
        };
        // Samples one point inside the top edge and, on the next line, one inside the bottom edge,
        // so the fill must cover the full used height. The third sample lies two points past the
        // right edge and must still be transparent.
        EXPECT_EQ(pixel(used.origin.x + used.size.width / 2, used.origin.y + 1), 0xffffff00u);
        EXPECT_EQ(pixel(used.origin.x + used.size.width / 2, used.origin.y + used.size.height - 1), 0xffffff00u);
        EXPECT_EQ(pixel(used.origin.x + used.size.width + 2, used.origin.y + 1), 0u);
    }
}

// A run with a shadow is shown with the shadow set, and only that run: the context's shadow does
// not leak onto the runs after it.
TEST(LayoutManager, ShadowsFallOnlyUnderTheirOwnRun)
{
    auto font = Font::createWithName("DejaVuSans", 40);
    auto text = MutableAttributedString::create(u"II  II", { { FontAttributeName, font } });
    // The blur is 0, so the shadow's inside is solid blue and can be matched exactly. The text
    // itself has no colour set and adds no blue of its own.
    text->addAttribute(ShadowAttributeName, Shadow::create({ 8, -8 }, 0, Color::createSRGB(0, 0, 1)), { 0, 2 });
    LayoutManagerLaid laid = layoutManagerLayOut(*text, { 300, 1e7 });
    auto bitmap = BitmapContext::create(nullptr, 300, 80, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    bitmap->translateCTM(0, 80);
    bitmap->scaleCTM(1, -1);
    {
        CurrentGraphicsContextScope scope(bitmap.get());
        laid.manager->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
    }
    // The second "II" starts at glyph 4, after two letters and two spaces. Its left edge divides
    // the first run's shadow from anything that leaked.
    const double split = laid.manager->boundingRectForGlyphRange({ 4, 2 }, laid.container.get()).origin.x;
    size_t blueBefore = 0, blueAfter = 0;
    auto* pixels = static_cast<const uint32_t*>(bitmap->data());
    for (size_t y = 0; y < 80; ++y) {
        for (size_t x = 0; x < 300; ++x) {
            // Only fully covered pixels match; the softened edges of the shadow have other values
            // and are skipped.
            if (pixels[y * bitmap->bytesPerRow() / 4 + x] != 0xff0000ffu) continue;
            (double(x) < split ? blueBefore : blueAfter)++; // the two spaces hold the shadow's offset
        }
    }
    // Without this the test would also pass if no shadow were drawn anywhere.
    EXPECT_GT(blueBefore, 50u);
    EXPECT_EQ(blueAfter, 0u);
}

} // namespace

// An underline casts its run's shadow too: the shadow of underlined glyphs reaches further down
// than that of the same glyphs without the line.
TEST(LayoutManager, AnUnderlineCastsItsRunsShadow)
{
    // Draws the same two letters with or without an underline and answers the lowest row that
    // holds solid blue. The two calls differ in that one attribute, so a lower row can come only
    // from the line's shadow.
    auto lowestShadowRow = [](bool underlined) {
        auto font = Font::createWithName("DejaVuSans", 40);
        auto text = MutableAttributedString::create(u"II", { { FontAttributeName, font } });
        text->addAttribute(ShadowAttributeName, Shadow::create({ 8, -8 }, 0, Color::createSRGB(0, 0, 1)), { 0, 2 });
        if (underlined) text->addAttribute(UnderlineStyleAttributeName, int64_t(UnderlineStyleSingle), { 0, 2 });
        LayoutManagerLaid laid = layoutManagerLayOut(*text, { 300, 1e7 });
        auto bitmap = BitmapContext::create(nullptr, 300, 80, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        bitmap->translateCTM(0, 80);
        bitmap->scaleCTM(1, -1);
        {
            CurrentGraphicsContextScope scope(bitmap.get());
            laid.manager->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, {});
        }
        auto* pixels = static_cast<const uint32_t*>(bitmap->data());
        size_t lowest = 0;
        // Rows are read from top to bottom, so the last match is the lowest one. With no blue at
        // all the answer is 0.
        for (size_t y = 0; y < 80; ++y)
            for (size_t x = 0; x < 300; ++x)
                if (pixels[y * bitmap->bytesPerRow() / 4 + x] == 0xff0000ffu) lowest = y;
        return lowest;
    };
    const size_t with = lowestShadowRow(true), without = lowestShadowRow(false);
    EXPECT_GT(with, without);
}

TEST(LayoutManager, TextAlignsOnRightCentreAndDecimalTabStops)
{
    auto font = Font::createWithName("DejaVuSans", 14);
    enum Edge { Right, Centre, Left };
    struct Case {
        const char* name;
        int64_t type;
        std::u16string_view text, part;
        Edge edge; // the part's edge that stands at the stop
    };
    // A decimal stop looks at the point: in "3.14" the middle of the "." stands at 200. With no
    // point in "314" the text ends at the stop, as with a right stop. A type outside the known
    // kinds acts as a left stop.
    const Case cases[] = {
        { "left", TextTab::LeftTab, u"x\tabc", u"abc", Left },
        { "right", TextTab::RightTab, u"x\tabc", u"abc", Right },
        { "centre", TextTab::CenterTab, u"x\tabc", u"abc", Centre },
        { "decimal (the point centred on the stop)", TextTab::DecimalTab, u"x\t3.14", u".", Centre },
        { "decimal without a point ends the text there", TextTab::DecimalTab, u"x\t314", u"314", Right },
        { "a type of no known kind is a left stop", 7, u"x\tabc", u"abc", Left },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = MutableParagraphStyle::create();
        // The style has this one stop at 200, so the single tab in each text can only mean that
        // one.
        style->setTabStops({ adopt(new TextTab(c.type, 200)) });
        auto text = AttributedString::create(std::u16string(c.text),
            { { FontAttributeName, font }, { ParagraphStyleAttributeName, style->copyObject() } });
        LayoutManagerLaid laid = layoutManagerLayOut(*text, { 400, 1e7 });
        // With the default padding the text area would begin at 5, and the stop would not stand at
        // 200 in the container's own coordinates.
        laid.container->setLineFragmentPadding(0);
        Range glyphs = laid.manager->glyphRangeForCharacterRange(rangeOf(*text, c.part));
        Rect box = laid.manager->boundingRectForGlyphRange(glyphs, laid.container.get());
        // Takes from the box the one x that should stand at the stop: its right edge, its middle
        // or its left edge.
        const double at = c.edge == Right ? box.origin.x + box.size.width
            : c.edge == Centre            ? box.origin.x + box.size.width / 2
                                          : box.origin.x;
        EXPECT_NEAR(at, 200, 0.5);
        // The tab has to move the text along the line; a part that wrapped onto a second line
        // could still be at the right x.
        EXPECT_EQ(lineRanges(*laid.manager).size(), 1u);
    }
}

// Bold of a family without a bold face: Pango asks fontconfig, which emboldens the regular face;
// the layout draws it emboldened, at the face's advances.
TEST(LayoutManager, ASyntheticBoldIsDrawnEmboldened)
{
    // Draws "HIH" with the font and answers how much ink it leaves, in units of one fully black
    // pixel. The box of the last H is handed back through the pointer.
    auto ink = [](Ref<Font> font, Rect* box) {
        auto text = AttributedString::create(u"HIH", { { FontAttributeName, font } });
        LayoutManagerLaid laid = layoutManagerLayOut(*text, { 400, 1e7 });
        const size_t width = 400, height = 80;
        auto bitmap = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        // A white ground makes ink measurable as missing brightness, and soft edges then count in
        // proportion.
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ { 0, 0 }, { double(width), double(height) } });
        bitmap->translateCTM(0, double(height));
        bitmap->scaleCTM(1, -1);
        {
            CurrentGraphicsContextScope scope(bitmap.get());
            laid.manager->drawGlyphsForGlyphRange({ 0, laid.manager->numberOfGlyphs() }, { 0, 10 });
        }
        *box = laid.manager->boundingRectForGlyphRange({ 2, 1 }, laid.container.get());
        double sum = 0;
        const auto* bytes = static_cast<const uint8_t*>(bitmap->data());
        // Adds up how far each pixel is from white. Byte 1 of an ARGB word is a colour channel in
        // either byte order, never the alpha, and for black text on white one channel is enough.
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) sum += 255 - bytes[y * bitmap->bytesPerRow() + x * 4 + 1];
        return sum / 255;
    };
    auto regular = Font::createWithFamily("DejaVu Math TeX Gyre", 0, 40);
    auto bold = Font::createWithName("DejaVu Math TeX Gyre-Bold", 40);
    // Tested from left to right, so a font that was not found fails here before it is used. The
    // bold has to be a synthetic one, or the comparison would measure a real bold face.
    ASSERT_TRUE(regular && bold && bold->graphicsFont()->isEmboldened());
    // The x of the last H depends on the advances of the two glyphs before it, so comparing it
    // between the fonts shows whether emboldening changed the spacing.
    Rect regularLast, boldLast;
    const double regularInk = ink(regular, &regularLast), boldInk = ink(bold, &boldLast);
    // A fifth more ink is the least asked for, so small differences in edge pixels cannot pass for
    // a bold.
    EXPECT_GT(boldInk, regularInk * 1.2);
    // Laid out at the same advances.
    EXPECT_NEAR(boldLast.origin.x, regularLast.origin.x, 0.01);
}
