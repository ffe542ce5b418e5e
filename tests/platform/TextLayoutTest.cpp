// Measuring laid-out text: line breaking at a width, units in points, odd input.
#include "platform/text/TextLayout.h"

#include "platform/graphics/BitmapContext.h"

#include <gtest/gtest.h>
#include <string>

namespace {

plat::Ref<plat::Font> dejaVu(double size) { return plat::Font::createWithName("DejaVuSans", size); }

double advanceOf(const plat::Font& font, const std::u32string& text)
{
    double total = 0;
    for (char32_t c : text) {
        plat::Glyph glyph = font.glyphForCharacter(c);
        plat::Size advance {};
        total += font.getAdvancesForGlyphs(std::span<const plat::Glyph>(&glyph, 1), &advance);
    }
    return total;
}

} // namespace

TEST(TextLayout, OneLineIsAsWideAsItsGlyphAdvancesInPoints)
{
    auto font = dejaVu(20);
    ASSERT_TRUE(font);
    plat::Size size = plat::sizeOfTextLaidOut("Quorvane", *font, 0, false);
    EXPECT_NEAR(size.width, advanceOf(*font, U"Quorvane"), 0.05);
    // One line: about the font's ascent plus descent.
    EXPECT_NEAR(size.height, font->ascent() + font->descent() + font->leading(), 2.0);
}

TEST(TextLayout, LinesBreakAtTheWidthBetweenWordsAndAtHardBreaks)
{
    auto font = dejaVu(12);
    ASSERT_TRUE(font);
    const double line = plat::sizeOfTextLaidOut("x", *font, 0, false).height;
    ASSERT_GT(line, 0);
    const std::string words = "one two one two one two";
    // Room for "one two" but not for "one two one".
    const double twoWords = advanceOf(*font, U"one two") + 1;

    struct Case {
        const char* text;
        double width;
        bool fixed;
        int lines;
    };
    const std::string longWord(60, 'm');
    for (const Case& c : std::initializer_list<Case> {
             { words.c_str(), 10000, false, 1 }, { words.c_str(), twoWords, false, 3 },
             { "one\ntwo\n\nthree", 10000, false, 4 }, { "", 100, false, 1 },
             { longWord.c_str(), 50, true, 0 }, // broken inside the word: several lines
         }) {
        SCOPED_TRACE(c.text);
        plat::Size size = plat::sizeOfTextLaidOut(c.text, *font, c.width, c.fixed);
        if (c.lines > 0) {
            EXPECT_NEAR(size.height, c.lines * line, 0.5);
        } else {
            EXPECT_GT(size.height, 3 * line - 0.5);
        }
        if (c.fixed)
            EXPECT_EQ(size.width, c.width);
        else
            EXPECT_LE(size.width, c.width);
    }
    // Not fixed: the widest line, not the width asked for.
    EXPECT_LT(plat::sizeOfTextLaidOut("a b", *font, 500, false).width, 50);
    EXPECT_EQ(plat::sizeOfTextLaidOut("", *font, 100, false).width, 0);
}

TEST(TextLayout, InvalidTextAndOddWidthsStillMeasure)
{
    auto font = dejaVu(12);
    ASSERT_TRUE(font);
    const std::string invalid = std::string("ab\xff\xfe") + '\0' + "cd";
    plat::Size size = plat::sizeOfTextLaidOut(invalid, *font, 0, false);
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
    for (double width : { -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        plat::Size odd = plat::sizeOfTextLaidOut("one two", *font, width, true);
        EXPECT_NEAR(odd.width, plat::sizeOfTextLaidOut("one two", *font, 0, false).width, 1e-9) << width;
    }
}

// In Cairo's own layout and in one the context converts (alpha first in memory, as pictures
// drawn into keep it), whose copy the text must reach.
TEST(TextLayout, DrawnTextStaysInItsRectangleFromTheTopDown)
{
    auto font = dejaVu(12);
    ASSERT_TRUE(font);
    struct Layout {
        const char* name;
        uint32_t info;
        int alphaByte; // where a pixel's alpha lies in memory
    };
    const Layout layouts[] = {
        { "native", plat::BitmapInfo::Native, 3 },
        { "alpha first", uint32_t(plat::ImageAlphaInfo::PremultipliedFirst), 0 },
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        auto bitmap = plat::BitmapContext::create(nullptr, 100, 60, 8, 0, plat::ColorSpace::sRGB(), layout.info);
        ASSERT_TRUE(bitmap);
        // A rectangle in the lower part of the bitmap (y up): 10..90 across, 5..35 up.
        plat::drawTextLaidOut(*bitmap, "Hello there, world", *font, plat::Rect { { 10, 5 }, { 80, 30 } });

        // Rows in memory run from the top; the rectangle covers memory rows 25..54.
        const auto* bytes = static_cast<const uint8_t*>(bitmap->data());
        int inside = 0, outside = 0, firstInkRow = -1;
        for (size_t row = 0; row < 60; ++row)
            for (size_t x = 0; x < 100; ++x) {
                if (bytes[row * bitmap->bytesPerRow() + x * 4 + size_t(layout.alphaByte)] == 0) continue;
                const bool in = x >= 10 && x < 90 && row >= 25 && row < 55;
                (in ? inside : outside)++;
                if (firstInkRow < 0) firstInkRow = int(row);
            }
        EXPECT_GT(inside, 50);
        EXPECT_EQ(outside, 0);
        // The first line starts at the top of the rectangle, within its ascent.
        EXPECT_GE(firstInkRow, 25);
        EXPECT_LT(firstInkRow, 25 + 6);
    }
}
