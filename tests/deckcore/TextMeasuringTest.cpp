#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSAttributedString+NSAttributedStringFittingExtension.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

Ref<Font> sans(double size = 14) { return Font::createWithName("DejaVuSans", size); }

Dictionary attributesOf(Ref<Font> font, Ref<Color> color = nullptr)
{
    Dictionary attributes;
    attributes.set(FontAttributeName, font);
    if (color) attributes.set(ForegroundColorAttributeName, color);
    return attributes;
}

Ref<AttributedString> text(std::string_view utf8, Ref<Font> font = sans())
{
    return AttributedString::createWithUTF8(utf8, attributesOf(font));
}

// The text's lines as a fresh layout at `width` sees them: the end (UTF-16) and bottom of each.
struct Line {
    uint64_t end;
    double bottom;
};
std::vector<Line> linesOf(const AttributedString& string, double width)
{
    auto storage = TextStorage::createWithAttributedString(string);
    auto manager = LayoutManager::create();
    manager->addTextContainer(TextContainer::create({ width, 1e6 }));
    storage->addLayoutManager(manager.get());
    std::vector<Line> lines;
    for (size_t g = 0; g < manager->numberOfGlyphs();) {
        Range glyphs;
        Rect fragment = manager->lineFragmentRectForGlyphAtIndex(g, &glyphs);
        lines.push_back(
            { manager->characterRangeForGlyphRange(glyphs).end(), fragment.origin.y + fragment.size.height });
        g = size_t(glyphs.end());
    }
    storage->removeLayoutManager(manager.get());
    return lines;
}

// Whether every glyph of the storage lies in its layout manager's first container.
bool allLaidOut(TextStorage& storage)
{
    LayoutManager& manager = *storage.layoutManagers().at(0);
    return manager.glyphRangeForTextContainer(manager.textContainers().at(0).get()).length == manager.numberOfGlyphs();
}

bool hasLoneSurrogate(std::u16string_view units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF, low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        if (low) return true;
        if (high) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return true;
            ++i;
        }
    }
    return false;
}

} // namespace

// MARK: Sizes

TEST(TextMeasuring, AShortWordMeasuresItsWidthFreeAndTheGivenWidthFixed)
{
    auto word = text("Hamburg");
    std::vector<Glyph> glyphs(7);
    sans()->getGlyphsForCharacters(std::u16string_view(u"Hamburg"), glyphs.data());
    double advance = sans()->getAdvancesForGlyphs(glyphs, nullptr);

    Size free = quorSizeForAttributedString(*word, 300, false);
    Size fixed = quorSizeForAttributedString(*word, 300, true);
    // Pango's shaping may kern a pair, so the font's own advances only come within a point.
    EXPECT_NEAR(free.width, std::ceil(advance), 1);
    EXPECT_LT(free.width, 300);
    EXPECT_EQ(fixed.width, 300);
    EXPECT_EQ(free.height, fixed.height);
    EXPECT_GT(free.height, 14);
    EXPECT_EQ(free.height, std::ceil(free.height));
}

TEST(TextMeasuring, WrappedTextNarrowsToItsWidestLine)
{
    auto paragraph = text("A paragraph long enough to wrap onto several lines of a narrow column.");
    Size free = quorSizeForAttributedString(*paragraph, 120, false);
    Size fixed = quorSizeForAttributedString(*paragraph, 120, true);
    EXPECT_LE(free.width, 120 - 2 * 5);
    EXPECT_EQ(fixed.width, 120);
    EXPECT_EQ(free.height, fixed.height);
    EXPECT_EQ(fixed.height, std::ceil(linesOf(*paragraph, 120).back().bottom));
    EXPECT_GT(linesOf(*paragraph, 120).size(), 2u);
}

TEST(TextMeasuring, MeasuringLeavesTheStorageWithItsOwnLayoutManagers)
{
    auto storage = TextStorage::createWithAttributedString(*text("Some text"));
    auto own = LayoutManager::create();
    storage->addLayoutManager(own.get());
    quorSizeForTextStorage(*storage, 200, false);
    quorSizeForTextStorage(*storage, 0, true, 2);
    ASSERT_EQ(storage->layoutManagers().size(), 1u);
    EXPECT_EQ(storage->layoutManagers()[0].get(), own.get());
}

TEST(TextMeasuring, EmptyTextMeasuresOneLineAndTextBlocksNothing)
{
    Size empty = quorSizeForAttributedString(*text(""), 200, false);
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.height, 0);
    EXPECT_EQ(quorTextBlockSizeForAttributedString(*text("Some text"), 100, 200).width, 0);
    EXPECT_EQ(quorTextBlockSizeForAttributedString(*text("Some text"), 100, 200).height, 0);
}

// Automatic sizing of text whose height the user fixed keeps the box it was given; the text-block
// size would shrink it to nothing.
TEST(TextMeasuring, AFixedHeightAnswersTheGivenBox)
{
    Size box = quorSizeForTextWithFixedHeight(120, 80);
    EXPECT_EQ(box.width, 120);
    EXPECT_EQ(box.height, 80);
    Size bad = quorSizeForTextWithFixedHeight(std::nan(""), -3);
    EXPECT_EQ(bad.width, 0);
    EXPECT_EQ(bad.height, 0);
}

TEST(TextMeasuring, WidthsThatAreNotPositiveOrNotFiniteGiveFiniteSizes)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    auto paragraph = text("A paragraph that would wrap at any ordinary width of a text object.");
    double oneLine = quorSizeForAttributedString(*paragraph, 1e5, false).height;
    for (double width : { 0.0, -20.0, nan, inf, -inf }) {
        for (bool fixed : { false, true }) {
            for (double padding : { 5.0, nan, -1.0 }) {
                SCOPED_TRACE(testing::Message() << "width " << width << " fixed " << fixed << " padding " << padding);
                Size size = quorSizeForAttributedString(*paragraph, width, fixed, padding);
                EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
                // Laid out without wrapping.
                EXPECT_EQ(size.height, oneLine);
                if (fixed && std::isfinite(width)) {
                    EXPECT_EQ(size.width, width);
                }
            }
        }
    }
}

// MARK: Fitting

TEST(TextMeasuring, TextThatFitsComesBackWhole)
{
    auto string = text("Fits easily.");
    auto storage = textStorageFromAttributedString(*string, { 300, 100 });
    EXPECT_TRUE(storage->isEqualToAttributedString(string.get()));
    ASSERT_EQ(storage->layoutManagers().size(), 1u);
    EXPECT_EQ(storage->layoutManagers()[0]->textContainers().size(), 1u);
    EXPECT_TRUE(textStorageFromAttributedString(*text(""), { 300, 100 })->length() == 0);
}

// Three lines in a box two lines high: the two lines, ended by an ellipsis in the font and colour
// of the last character kept. With room after the second line nothing more goes; without, the
// ellipsis takes the place of the line's last characters and one more.
TEST(TextMeasuring, ThreeLinesInATwoLineBoxKeepTwoAndAnEllipsis)
{
    auto serif = Font::createWithName("DejaVuSerif", 16);
    auto red = Color::createSRGB(1, 0, 0);
    const double width = 200;
    struct Case {
        const char* name;
        std::string firstPart, secondPart;
        bool room;
    };
    const Case cases[] = {
        // Words too long to share a line leave the second line well short of the edge.
        { "room", "AAAAAAAAAA ", "BBBBBBBBBB CCCCCCCCCC DDDDDDDDDD", true },
        // A word broken at characters fills every line to within a narrow letter of the edge.
        { "no room", "iiii", std::string(150, 'i'), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto string = MutableAttributedString::createWithAttributedString(*text(c.firstPart));
        string->appendAttributedString(*AttributedString::createWithUTF8(c.secondPart, attributesOf(serif, red)));
        auto lines = linesOf(*string, width);
        ASSERT_GE(lines.size(), 3u);
        uint64_t visibleEnd = lines[1].end;
        ASSERT_GT(visibleEnd, c.firstPart.size()) << "the second line ends in the red serif run";

        auto storage = textStorageFromAttributedString(*string, { width, lines[1].bottom });
        const std::u16string& result = storage->characters();
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result.back(), KXEllipsisCharacter);
        std::u16string kept = result.substr(0, result.size() - 1);
        EXPECT_EQ(kept, string->characters().substr(0, kept.size()));
        EXPECT_GT(kept.size(), lines[0].end);
        if (c.room) {
            EXPECT_EQ(kept.size(), visibleEnd);
        } else {
            EXPECT_LE(kept.size() + 2, visibleEnd);
        }
        EXPECT_TRUE(allLaidOut(*storage));

        const Dictionary& ellipsis = storage->attributesAtIndex(result.size() - 1);
        EXPECT_TRUE(ellipsis[FontAttributeName].asObject<Font>()->isEqual(serif.get()));
        EXPECT_TRUE(ellipsis[ForegroundColorAttributeName].asObject<Color>()->isEqual(red.get()));
    }
}

// A box that holds no line, and a box too narrow for the ellipsis after any character: the
// ellipsis alone (not a cut of more characters than the text holds).
TEST(TextMeasuring, TheEllipsisAloneWhenItFitsNowhere)
{
    auto red = Color::createSRGB(1, 0, 0);
    auto string = MutableAttributedString::createWithAttributedString(
        *AttributedString::createWithUTF8("Red", attributesOf(sans(20), red)));
    string->appendAttributedString(*text(" then black words that wrap over many lines"));
    for (Size box : { Size(200, 3), Size(12, 400), Size(0, 0) }) {
        SCOPED_TRACE(testing::Message() << box.width << " x " << box.height);
        auto storage = textStorageFromAttributedString(*string, box);
        EXPECT_EQ(storage->characters(), std::u16string(1, KXEllipsisCharacter));
    }
    // Nothing fits: the first character's attributes.
    auto low = textStorageFromAttributedString(*string, { 200, 3 });
    EXPECT_TRUE(low->attributesAtIndex(0)[ForegroundColorAttributeName].asObject<Color>()->isEqual(red.get()));
}

// Cuts fall between whole characters: neither half of a surrogate pair nor a letter without its
// accent is left before the ellipsis.
TEST(TextMeasuring, CutsKeepWholeCharacters)
{
    const std::string emoji = "\U0001F600", accented = "e\u0301";
    for (const std::string& unit : { emoji, accented }) {
        std::string long_;
        for (int i = 0; i < 40; ++i) long_ += unit;
        auto string = text(long_);
        auto lines = linesOf(*string, 120);
        ASSERT_GE(lines.size(), 2u);
        for (double width : { 120.0, 121.5, 123.0, 125.5 }) {
            auto storage = textStorageFromAttributedString(*string, { width, lines[0].bottom });
            std::u16string result = storage->characters();
            EXPECT_FALSE(hasLoneSurrogate(result));
            ASSERT_GE(result.size(), 1u);
            std::u16string kept = result.substr(0, result.size() - 1);
            EXPECT_EQ(kept.size() % KXUTF16FromUTF8(unit).size(), 0u) << KXUTF8FromUTF16(result);
        }
    }
}

TEST(TextMeasuring, CharacterBoundaries)
{
    struct Case {
        std::u16string text;
        size_t position;
        bool boundary;
    };
    const Case cases[] = {
        { u"ab", 1, true }, { u"\U0001F600a", 1, false }, // inside a surrogate pair
        { u"\r\n", 1, false }, { u"e\u0301", 1, false }, // before a combining accent
        { u"\u2764\uFE0F", 1, false }, // before a variation selector
        { u"\U0001F44D\U0001F3FD", 2, false }, // before a skin tone
        { u"\U0001F469\u200D\U0001F4BB", 2, false }, // before a zero-width joiner
        { u"\U0001F469\u200D\U0001F4BB", 3, false }, // after it
        { u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2, false }, // inside a flag
        { u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 4, true }, // between two flags
        { u"\u1100\u1161", 1, false }, // Hangul jamo of one syllable
        { std::u16string(1, char16_t(0xD800)) + u"a", 1, true }, // a lone surrogate stands alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KXUTF8FromUTF16(c.text));
        EXPECT_EQ(quorIsCharacterBoundary(c.text, c.position), c.boundary) << c.position;
    }
    EXPECT_EQ(quorCharacterBoundaryAtOrBefore(u"ae\u0301\u0301b", 3), 1u);
    EXPECT_EQ(quorCharacterBoundaryAtOrBefore(u"ab", 9), 2u);
}

TEST(TextMeasuring, FittingIntoBadBoxesEnds)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    auto string = text("Some words to fit into boxes of every kind.");
    for (Size box : { Size(nan, nan), Size(inf, inf), Size(-5, 40), Size(200, -1), Size(inf, 0), Size(1e9, 1e9) }) {
        SCOPED_TRACE(testing::Message() << box.width << " x " << box.height);
        auto storage = textStorageFromAttributedString(*string, box);
        EXPECT_GE(storage->length(), 1u);
        EXPECT_FALSE(hasLoneSurrogate(storage->characters()));
    }
}
