/*
 * Exercises the conversion between RTF bytes and attributed strings in both directions.
 * Hand-written documents go through a shared reading helper, and their characters and attributes
 * are compared with tables of expected results. One richly styled text is written, read back and
 * written again, which ties the writer and the reader to each other. The remaining tests cover
 * partial ranges, malformed documents, and file contents that may be RTF or plain text in several
 * encodings. Each test builds its own input, so they can run in any order.
 */
#include "platform/text/RTF.h"

#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTab.h"
#include "platform/text/UTF8.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// Borrows the characters without copying, so the string behind the view must outlive the span. The
// length comes from the view, so zero bytes inside a std::string are kept.
std::span<const uint8_t> bytesOf(std::string_view s)
{
    return { reinterpret_cast<const uint8_t*>(s.data()), s.size() };
}

// Uses EXPECT because the ASSERT macros return without a value and so can't be used in a function
// that returns one. A failure is therefore recorded here with the document and the error, and
// callers still test the result before dereferencing it.
Ref<AttributedString> readRTF(std::string_view rtf)
{
    Error error;
    Ref<AttributedString> text = attributedStringFromRTF(bytesOf(rtf), &error);
    EXPECT_TRUE(text) << rtf << ": " << error.description();
    return text;
}

const ParagraphStyle* styleAt(const AttributedString& text, size_t index)
{
    return text.attributeAtIndex(ParagraphStyleAttributeName, index).asObject<ParagraphStyle>();
}

// A missing colour gives components of -1, outside the 0 to 1 range, so the comparison fails with
// a readable value instead of dereferencing null.
RGBA colorAt(const AttributedString& text, const char* name, size_t index)
{
    const Color* c = text.attributeAtIndex(name, index).asObject<Color>();
    return c ? c->rgba() : RGBA { -1, -1, -1, -1 };
}

// The colour table opens with an empty entry, which takes index 0 and stands for the default
// colour. That makes \cf1 red and \cf2 blue.
const char* kTable = "{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}{\\f1\\froman DejaVu Serif;}}"
                     "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";

// The body follows the closing brace of the colour table directly, so a leading space in it would
// count as text. A space straight after a control word only ends that word.
std::string document(std::string_view body) { return std::string("{\\rtf1\\ansi ") + kTable + std::string(body) + "}"; }

// Small documents and what the text at index 1 reads as.
TEST(RTFTest, ReadsCharactersAndAttributes)
{
    struct Case {
        const char* name;
        std::string rtf;
        std::u16string characters;
        // May be null for cases where only the characters matter; the loop below skips it then.
        std::function<void(const AttributedString&)> check;
    };
    const Case cases[] = {
        { "font and size", document("\\f1\\fs36 ab"), u"ab",
            [](const AttributedString& t) {
                const Font* f = t.attributeAtIndex(FontAttributeName, 1).asObject<Font>();
                ASSERT_TRUE(f);
                EXPECT_EQ(f->familyName(), "DejaVu Serif");
                // \fs counts half points, so 36 gives 18.
                EXPECT_EQ(f->size(), 18);
            } },
        { "bold and italic", document("\\f0\\b\\i ab"), u"ab",
            [](const AttributedString& t) {
                const Font* f = t.attributeAtIndex(FontAttributeName, 1).asObject<Font>();
                ASSERT_TRUE(f);
                // Masking first lets the font carry other traits, such as one for its family
                // class, without failing the comparison.
                EXPECT_EQ(f->symbolicTraits() & (FontTraitBold | FontTraitItalic), FontTraitBold | FontTraitItalic);
            } },
        { "bold switched off", document("\\f0\\b a\\b0 b"), u"ab",
            [](const AttributedString& t) {
                EXPECT_TRUE(
                    t.attributeAtIndex(FontAttributeName, 0).asObject<Font>()->symbolicTraits() & FontTraitBold);
                EXPECT_FALSE(
                    t.attributeAtIndex(FontAttributeName, 1).asObject<Font>()->symbolicTraits() & FontTraitBold);
            } },
        { "colours", document("a\\cf1\\cb2 b"), u"ab",
            [](const AttributedString& t) {
                EXPECT_EQ(colorAt(t, ForegroundColorAttributeName, 1), (RGBA { 1, 0, 0, 1 }));
                EXPECT_EQ(colorAt(t, BackgroundColorAttributeName, 1), (RGBA { 0, 0, 1, 1 }));
                // The "a" comes before \cf1, so it must have no colour attribute at all, not an
                // explicit black.
                EXPECT_TRUE(t.attributeAtIndex(ForegroundColorAttributeName, 0).isNull());
            } },
        { "underline, double underline, strike, outline", document("\\ul a\\uldb b\\ulnone\\strike\\outl c"), u"abc",
            [](const AttributedString& t) {
                EXPECT_EQ(t.attributeAtIndex(UnderlineStyleAttributeName, 0).asInt(), UnderlineStyleSingle);
                EXPECT_EQ(t.attributeAtIndex(UnderlineStyleAttributeName, 1).asInt(), UnderlineStyleDouble);
                EXPECT_TRUE(t.attributeAtIndex(UnderlineStyleAttributeName, 2).isNull());
                EXPECT_EQ(t.attributeAtIndex(StrikethroughStyleAttributeName, 2).asInt(), 1);
                EXPECT_GT(t.attributeAtIndex(StrokeWidthAttributeName, 2).asDouble(), 0);
            } },
        { "kerning and baseline", document("\\expndtw40\\up6 a\\expnd-4\\dn4 b"), u"ab",
            [](const AttributedString& t) {
                EXPECT_EQ(t.attributeAtIndex(KernAttributeName, 0).asDouble(), 2);
                EXPECT_EQ(t.attributeAtIndex(BaselineOffsetAttributeName, 0).asDouble(), 3);
                EXPECT_EQ(t.attributeAtIndex(KernAttributeName, 1).asDouble(), -1);
                EXPECT_EQ(t.attributeAtIndex(BaselineOffsetAttributeName, 1).asDouble(), -2);
            } },
        { "groups restore properties", document("{\\b a}b"), u"ab",
            [](const AttributedString& t) {
                // The closing brace restores the state saved at the opening one. No \f word is
                // given, so this also expects the reader to attach a font by default.
                EXPECT_FALSE(
                    t.attributeAtIndex(FontAttributeName, 1).asObject<Font>()->symbolicTraits() & FontTraitBold);
            } },
        { "alignment, spacing, indents, tabs",
            document(
                "\\pard\\qc\\sl360\\slmult1\\sa120\\sb240\\li720\\fi-360\\ri200\\tx1440\\tx720 ab\\par\\pard\\qr c"),
            u"ab\nc",
            [](const AttributedString& t) {
                const ParagraphStyle* s = styleAt(t, 1);
                ASSERT_TRUE(s);
                EXPECT_EQ(s->alignment(), TextAlignmentCenter);
                // With \slmult1 the value of \sl is in 240ths of a line: 360 / 240 = 1.5.
                EXPECT_EQ(s->lineHeightMultiple(), 1.5);
                EXPECT_EQ(s->paragraphSpacing(), 6);
                EXPECT_EQ(s->paragraphSpacingBefore(), 12);
                EXPECT_EQ(s->headIndent(), 36);
                // Lengths are in twentieths of a point, and \fi is relative to \li: 720 / 20 = 36
                // for the head indent, then 36 - 360 / 20 = 18 for the first line.
                EXPECT_EQ(s->firstLineHeadIndent(), 18);
                // The right indent is measured inwards from the trailing edge, so \ri200 becomes
                // -10.
                EXPECT_EQ(s->tailIndent(), -10);
                ASSERT_EQ(s->tabStops().size(), 2u);
                // The document gives 1440 before 720, so the stops must come out sorted by
                // location.
                EXPECT_EQ(s->tabStops()[0]->location(), 36);
                EXPECT_EQ(s->tabStops()[1]->location(), 72);
                // Compares pointers, so the line feed must share the very same style object, not
                // merely an equal one.
                EXPECT_EQ(styleAt(t, 2), s); // the paragraph's line feed too
                ASSERT_TRUE(styleAt(t, 3));
                EXPECT_EQ(styleAt(t, 3)->alignment(), TextAlignmentRight);
            } },
        { "exact line height", document("\\sl-300 a"), u"a",
            [](const AttributedString& t) {
                // A negative \sl asks for an exact height, which is expressed by setting minimum
                // and maximum to the same value: 300 / 20 = 15.
                EXPECT_EQ(styleAt(t, 0)->minimumLineHeight(), 15);
                EXPECT_EQ(styleAt(t, 0)->maximumLineHeight(), 15);
            } },
        { "paragraph marks, line breaks, tabs, symbols", document("a\\line b\\tab c\\par d\\~\\emdash\\{\\}\\\\"),
            u"a\u2028b\tc\nd\u00A0\u2014{}\\", nullptr },
        { "unicode with fallbacks", document("\\u233?\\uc2\\u-3913 xy\\uc0\\u8364 z"), u"\u00E9\uF0B7\u20ACz",
            nullptr },
        { "a surrogate pair", document("\\u-10179?\\u-8704?"), u"\U0001F600", nullptr },
        { "bytes in the code page", document("caf\\'e9 \\'80"), u"caf\u00E9 \u20AC", nullptr },
        { "bytes in another code page", "{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", u"\u0410\u0431", nullptr },
        { "unknown destinations and words skipped",
            document("{\\*\\unknown secret}{\\info{\\title t}}{\\stylesheet{\\s1 Normal;}}{\\pict\\pngblip 89504e47}"
                     "\\frobnicate12 a{\\header h}b"),
            u"ab", nullptr },
        { "binary data skipped", document("a{\\*\\blob\\bin4 }}{}b}c"), u"ac", nullptr },
        { "raw line ends ignored", document("a\r\nb"), u"ab", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<AttributedString> text = readRTF(c.rtf);
        // A null result ends the whole test, so later cases don't run. An ASSERT inside a check
        // function leaves only that function, and the loop goes on.
        ASSERT_TRUE(text);
        EXPECT_EQ(text->characters(), c.characters);
        if (c.check) c.check(*text);
    }
}

// The styled text of the headline: two families, bold and italic, sizes, colours, a Hebrew run,
// underline, kerning, and three paragraphs with their own alignment and spacing.
Ref<AttributedString> headlineText()
{
    auto text = MutableAttributedString::create();
    // Each piece is built as its own string before being appended, so its attributes cover that
    // piece alone.
    auto add = [&](std::u16string_view s, Dictionary attributes) {
        text->appendAttributedString(*AttributedString::create(std::u16string(s), attributes));
    };
    auto centred = MutableParagraphStyle::create();
    centred->setAlignment(TextAlignmentCenter);
    centred->setParagraphSpacing(6);
    auto indented = MutableParagraphStyle::create();
    indented->setHeadIndent(18);
    // The first line is indented further than the rest here, the reverse of the hanging indent in
    // the reading test, so the relative \fi value is positive: (36 - 18) * 20 = 360.
    indented->setFirstLineHeadIndent(36);
    indented->setTailIndent(-12);
    indented->setLineHeightMultiple(1.25);
    indented->setTabStops({ make<TextTab>(TextTab::LeftTab, 54.f) });
    Ref<Font> sans = Font::createWithName("DejaVuSans-Bold", 24);
    Ref<Font> serif = Font::createWithName("DejaVuSerif-Italic", 14);
    Ref<Font> plain = Font::createWithName("DejaVuSans", 12);
    Value red(Color::createSRGB(1, 0, 0));
    Value blue(Color::createSRGB(0, 0, 1));
    add(u"Headline ",
        { { FontAttributeName, Value(sans) }, { ParagraphStyleAttributeName, Value(centred->copyObject()) },
            { ForegroundColorAttributeName, red } });
    add(u"{shalom} \u05E9\u05DC\u05D5\u05DD\n",
        { { FontAttributeName, Value(sans) }, { ParagraphStyleAttributeName, Value(centred->copyObject()) } });
    // These numbers fit the format's units exactly, which the equality test depends on: a kerning
    // of 1.5 is 30 twentieths of a point, and the line height of 1.25 is 300 / 240.
    add(u"Second\tparagraph, caf\u00E9 ",
        { { FontAttributeName, Value(serif) }, { ParagraphStyleAttributeName, Value(indented->copyObject()) },
            { UnderlineStyleAttributeName, Value(int64_t(UnderlineStyleSingle)) }, { KernAttributeName, Value(1.5) } });
    add(u"with a \\ and \U0001F600\n",
        { { FontAttributeName, Value(serif) }, { ParagraphStyleAttributeName, Value(indented->copyObject()) },
            { BackgroundColorAttributeName, blue } });
    // This paragraph has no style and no closing line feed, so the reader must add neither. U+2028
    // breaks the line without ending the paragraph.
    add(u"Third\u2028line",
        { { FontAttributeName, Value(plain) }, { BaselineOffsetAttributeName, Value(2.0) },
            { StrikethroughStyleAttributeName, Value(int64_t(1)) } });
    return text;
}

TEST(RTFTest, WrittenTextReadsBackEqual)
{
    Ref<AttributedString> original = headlineText();
    // These bytes are kept until the end of the test, where the text read back is written again
    // and must reproduce them.
    Data rtf = RTFFromAttributedString(*original, { 0, original->length() });
    Ref<AttributedString> back = readRTF(rtf.view());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->characters(), original->characters());
    // Walks UTF-16 units rather than runs, so a boundary that has moved shows up at the exact
    // index where the attributes differ.
    for (size_t i = 0; i < original->length(); ++i) {
        SCOPED_TRACE(i);
        const Dictionary& a = original->attributesAtIndex(i);
        const Dictionary& b = back->attributesAtIndex(i);
        // A paragraph without a style reads back without one; everything else is kept.
        EXPECT_EQ(a.keys(), b.keys());
        for (const std::string& key : a.keys()) {
            const Value& x = a[key];
            const Value& y = b[key];
            // Numbers are compared by value. Fonts, colours and styles are new objects after
            // reading, so they are compared with isEqual and not by pointer.
            if (x.isNumber())
                EXPECT_DOUBLE_EQ(x.asDouble(), y.asDouble()) << key;
            else
                EXPECT_TRUE(x.asObject() && x.asObject()->isEqual(y.asObject())) << key;
        }
    }
    // Runs come back where they were.
    EXPECT_EQ(back->numberOfRuns(), original->numberOfRuns());

    // Writing what was read gives the same document.
    EXPECT_EQ(RTFFromAttributedString(*back, { 0, back->length() }), rtf);
}

TEST(RTFTest, WritesTheRangeAskedForWithEachFontAndColourOnce)
{
    Ref<AttributedString> original = headlineText();
    Data whole = RTFFromAttributedString(*original, { 0, original->length() });
    std::string_view rtf = whole.view();
    // The brace limits the search to the font table entry, since \f0 by itself may recur wherever
    // a run selects that font. Equal first and last positions mean there is no second entry.
    EXPECT_EQ(rtf.find("{\\f0"), rtf.rfind("{\\f0"));
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0;"), std::string_view::npos);
    // The check above has ruled out npos, so equal positions here mean exactly one entry.
    EXPECT_EQ(rtf.find("\\red255\\green0\\blue0;"), rtf.rfind("\\red255\\green0\\blue0;"));
    // Units above 127 as signed 16-bit escapes.
    EXPECT_NE(rtf.find("\\u-10179?\\u-8704?"), std::string_view::npos);

    const size_t n = original->length();
    // Ranges are a location and a length, cut to the text. One starting past the end is empty, and
    // { n - 4, 1000 } keeps the last four units. With { 9, UINT64_MAX } the sum of location and
    // length wraps round to 8, so the end can't be found by plain addition.
    const struct {
        Range range;
        std::u16string characters;
    } ranges[] = { { { 0, 8 }, u"Headline" }, { { 3, 0 }, u"" }, { { n + 1, 5 }, u"" }, { { n - 4, 1000 }, u"line" },
        { { 9, UINT64_MAX }, original->characters().substr(9) } };
    for (const auto& r : ranges) {
        // The temporary data lives until the end of this statement, so the view stays valid while
        // it is read. Empty ranges must still produce a document that can be read.
        Ref<AttributedString> back = readRTF(RTFFromAttributedString(*original, r.range).view());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->characters(), r.characters) << r.range.location;
    }
}

// Bad documents give a string (or, without the signature, nothing) and never crash or hang.
TEST(RTFTest, BadDocuments)
{
    // The expected text has 255 of the 10,000 "b"s: with the document's own group that makes 256
    // levels, and text nested deeper, including the "c", is dropped. The braces of dropped groups
    // must still be counted, or the final "d" would not land back in the outermost group.
    std::string deep = "{\\rtf1 a";
    for (int i = 0; i < 10000; ++i) deep += "{\\b b";
    deep += "c";
    for (int i = 0; i < 10000; ++i) deep += "}";
    deep += "d}";

    // Reading keeps whatever came before the damage. Closing the document's group ends the text,
    // so "b" after "a}}}" is ignored. A negative \bin count skips nothing, and a broken hex escape
    // loses only its \' and leaves "zz" and "4" as text. The lone lead byte \'82 becomes U+FFFD
    // without swallowing the space after it.
    const struct {
        const char* name;
        std::string rtf;
        std::u16string characters;
    } cases[] = {
        { "unbalanced: groups never closed", "{\\rtf1 a{\\b b{", u"ab" },
        { "unbalanced: more closed than opened", "{\\rtf1 a}}}b", u"a" },
        { "bin past the end", "{\\rtf1 a\\bin999999999 bcd", u"a" },
        { "bin with a negative count", "{\\rtf1 a\\bin-5 b}", u"ab" },
        { "huge numbers",
            "{\\rtf1 \\fs99999999999999999999\\expnd-99999999999999999\\sl99999999999999999 a\\u99999999?b}", u"ab" },
        { "colour index 99", std::string("{\\rtf1 ") + kTable + "\\cf99\\cb-1 a}", u"a" },
        { "font index 99", std::string("{\\rtf1 ") + kTable + "\\f99 a}", u"a" },
        { "a backslash at the end", "{\\rtf1 a\\", u"a" },
        { "a broken hex escape", "{\\rtf1 a\\'zz\\'4}", u"azz4" },
        { "a long control word", "{\\rtf1 \\" + std::string(1000, 'x') + "123 a}", u"a" },
        { "a font table without names", "{\\rtf1{\\fonttbl\\f0;\\f1\\froman;}\\f1 a}", u"a" },
        { "the document's group marked ignorable", "{\\rtf1\\*\\foo a}", u"a" },
        { "an incomplete double-byte character", "{\\rtf1\\ansicpg932 \\'82 a}", u"\uFFFD a" },
        { "an unknown code page", "{\\rtf1\\ansicpg99999 \\'e9}", u"\u00E9" },
        { "10,000 nested groups", deep, u"a" + std::u16string(255, u'b') + u"d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<AttributedString> text = readRTF(c.rtf);
        // All of these documents carry the signature, so damage further on must not turn the
        // result into null.
        ASSERT_TRUE(text);
        EXPECT_EQ(text->characters(), c.characters);
    }

    Error error;
    EXPECT_FALSE(attributedStringFromRTF(bytesOf("{\\rt"), &error));
    EXPECT_EQ(error.code, FileReadCorruptFileError);
    // The error argument is optional, so a failed read must cope with null here.
    EXPECT_FALSE(attributedStringFromRTF(bytesOf("plain text"), nullptr));
    // A byte-order mark and blanks may come before the signature, but other characters, as in the
    // next check, may not.
    EXPECT_TRUE(hasRTFSignature(bytesOf("\xEF\xBB\xBF \r\n{\\rtf1}")));
    EXPECT_FALSE(hasRTFSignature(bytesOf("x{\\rtf1}")));
}

TEST(RTFTest, FileContentsAsRTFOrPlainText)
{
    // Meant for plain text, which has no formatting of its own; the RTF case is not compared with
    // it.
    Dictionary attributes { { KernAttributeName, Value(1.0) } };
    const struct {
        const char* name;
        // The UTF-16 inputs contain zero bytes, so they are built with an explicit length. In the
        // little-endian one the literal is split after \xFE because a following "a" would be read
        // as another hex digit. The big-endian one has five bytes: the mark, one full unit for
        // "a", and a single leftover byte that becomes U+FFFD.
        std::string bytes;
        std::u16string characters;
        bool plain;
    } cases[] = {
        { "RTF after a byte-order mark and blanks", "\xEF\xBB\xBF\n {\\rtf1 a\\b b}", u"ab", false },
        { "UTF-8", "caf\xC3\xA9", u"caf\u00E9", true },
        { "UTF-8 with a byte-order mark", "\xEF\xBB\xBFx", u"x", true },
        { "UTF-16 little-endian",
            std::string("\xFF\xFE"
                        "a\0\xE9\0",
                6),
            u"a\u00E9", true },
        { "UTF-16 big-endian, an odd byte", std::string("\xFE\xFF\0a\x20", 5), u"a\uFFFD", true },
        { "Windows-1252", "caf\xE9 \x80 \x81", u"caf\u00E9 \u20AC \uFFFD", true },
        { "empty", "", u"", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<AttributedString> text = attributedStringFromFileContents(bytesOf(c.bytes), attributes);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->characters(), c.characters);
        // Empty text has no index 0 to look up, so the empty case checks only the characters.
        if (c.plain && text->length()) {
            EXPECT_EQ(text->attributesAtIndex(0), attributes);
        }
    }
}

} // namespace
