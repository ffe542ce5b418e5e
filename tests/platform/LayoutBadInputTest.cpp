/*
 * Feeds malformed text, attributes and geometry to the layout classes and checks that their
 * answers stay finite and within the text. A table of cases goes through one loop, which gives
 * each case its own storage, manager and container, samples the glyphs, asks for ranges beyond the
 * end, probes odd points and draws into one small shared bitmap. A second test queries a manager
 * that has no storage, then attaches and detaches one to see the answers follow.
 */
#include "platform/foundation/FileWrapper.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextTableBlock.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// A negative width or height fails as well as NaN and infinity, while an origin may be negative.
// An empty rect passes, so a query past the last glyph can answer with one.
bool finite(const Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width)
        && std::isfinite(r.size.height) && r.size.width >= 0 && r.size.height >= 0;
}

Ref<AttributedString> styled(std::u16string text, std::function<void(MutableParagraphStyle&)> change)
{
    // The change runs on the mutable style first and the string gets the copy made afterwards, so
    // a case sets just the values it is about and the rest keep their defaults.
    auto style = MutableParagraphStyle::create();
    change(*style);
    return AttributedString::create(std::move(text),
        { { FontAttributeName, Font::createWithName("DejaVuSans", 12) },
            { ParagraphStyleAttributeName, style->copyObject() } });
}

Ref<AttributedString> withAttribute(std::u16string text, const char* name, Value value)
{
    return AttributedString::create(
        std::move(text), { { FontAttributeName, Font::createWithName("DejaVuSans", 12) }, { name, std::move(value) } });
}

TEST(LayoutBadInput, EveryQueryAnswersFiniteGeometryWithoutCrashOrHang)
{
    const std::u16string words = u"Some words to wrap\nand a second paragraph";
    struct Case {
        const char* name;
        Ref<AttributedString> text;
        // 1e7 is tall enough that height does not limit the text, so a case that gives no size of
        // its own tests its text or style alone.
        Size containerSize = { 300, 1e7 };
        double padding = 5;
    };
    std::u16string longParagraph;
    // 20,000 times five characters makes 100,000 with no newline among them, hence a single
    // paragraph.
    for (int i = 0; i < 20000; ++i) longParagraph += u"word ";
    // The surrogate literals are split because a hex escape takes every hex digit after it, and
    // the b would become part of \xD800. The control-character text passes its length because a
    // bare pointer would end at the NUL; 8 counts the seven written characters and the literal's
    // own terminator, so that text ends in a NUL too.
    const Case cases[] = {
        { "lone surrogates",
            AttributedString::create(u"a\xD800"
                                     u"b\xDC00\n\xDBFF") },
        { "invalid UTF-8", AttributedString::createWithUTF8("caf\xC3 \xFF\xFE ok\xE2\x82") },
        { "NUL and control characters", AttributedString::create(std::u16string(u"a\0b\x01\tc\x1B", 8)) },
        { "no attributes at all", AttributedString::create(words) },
        { "container NaN wide", AttributedString::create(words), { NAN, NAN } },
        { "container infinite", AttributedString::create(words), { INFINITY, INFINITY } },
        { "container of zero size", AttributedString::create(words), { 0, 0 } },
        { "container of negative size", AttributedString::create(words), { -50, -50 } },
        { "padding NaN", AttributedString::create(words), { 300, 1e7 }, NAN },
        { "padding wider than the container", AttributedString::create(words), { 300, 1e7 }, 1e9 },
        { "padding negative", AttributedString::create(words), { 300, 1e7 }, -20 },
        { "indents not finite",
            styled(words,
                [](MutableParagraphStyle& s) {
                    // Every ordered comparison with NaN is false, so a check that asks only "too
                    // large?" or "too small?" lets it pass. The two infinities bring in both
                    // signs.
                    s.setHeadIndent(NAN);
                    s.setFirstLineHeadIndent(INFINITY);
                    s.setTailIndent(-INFINITY);
                }) },
        { "indents huge and negative",
            styled(words,
                [](MutableParagraphStyle& s) {
                    s.setHeadIndent(1e9);
                    s.setFirstLineHeadIndent(-40);
                    s.setTailIndent(1e9);
                }) },
        { "spacings not finite",
            styled(words,
                [](MutableParagraphStyle& s) {
                    // Line positions add up down the page, so one infinite spacing taken as it is
                    // would spoil the place of each later line, and infinity plus minus infinity
                    // gives NaN.
                    s.setLineSpacing(INFINITY);
                    s.setParagraphSpacing(NAN);
                    s.setParagraphSpacingBefore(-INFINITY);
                }) },
        { "line heights not finite",
            styled(words,
                [](MutableParagraphStyle& s) {
                    s.setLineHeightMultiple(INFINITY);
                    s.setMinimumLineHeight(NAN);
                    s.setMaximumLineHeight(-1);
                }) },
        { "line heights huge",
            styled(words,
                [](MutableParagraphStyle& s) {
                    s.setLineHeightMultiple(1e12);
                    // 1e300 is finite as a double but far above the largest float, about 3.4e38,
                    // so a finiteness check made before narrowing to float does not catch it.
                    s.setMinimumLineHeight(1e300);
                }) },
        { "tab stops and modes out of range",
            styled(u"a\tb\tc",
                [](MutableParagraphStyle& s) {
                    // 1e30 fits a float yet exceeds the range of a 64-bit integer, about 9.2e18,
                    // so it also tries code that turns positions into integer units.
                    s.setTabStops({ make<TextTab>(0, NAN), make<TextTab>(0, -5), make<TextTab>(0, 1e30f) });
                    s.setLineBreakMode(99);
                    s.setAlignment(-7);
                    s.setBaseWritingDirection(42);
                }) },
        { "a paragraph style of the wrong class", withAttribute(words, ParagraphStyleAttributeName, Color::black()) },
        { "a font of the wrong class", AttributedString::create(words, { { FontAttributeName, 12 } }) },
        { "a font size not finite", withAttribute(words, FontAttributeName, Font::createWithName("DejaVuSans", NAN)) },
        { "kern and baseline not finite",
            AttributedString::create(
                words, { { KernAttributeName, NAN }, { BaselineOffsetAttributeName, INFINITY } }) },
        { "kern and baseline huge",
            AttributedString::create(words, { { KernAttributeName, 1e12 }, { BaselineOffsetAttributeName, -1e12 } }) },
        { "an attachment without a file", withAttribute(u"a\uFFFCb", AttachmentAttributeName, make<TextAttachment>()) },
        { "a 100,000-character paragraph", AttributedString::create(longParagraph) },
    };

    // Declared before the bitmap that is given its memory, so it is destroyed after it. One 32-bit
    // word holds a pixel of four 8-bit components.
    std::vector<uint32_t> pixels(64 * 64);
    auto bitmap = BitmapContext::create(pixels.data(), 64, 64, 8, 0, ColorSpace::deviceRGB(), BitmapInfo::Native);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = TextStorage::createWithAttributedString(*c.text);
        auto manager = LayoutManager::create();
        auto container = TextContainer::create(c.containerSize);
        // The padding is set before the storage is attached, so the first layout that has text
        // already uses the case's value.
        container->setLineFragmentPadding(c.padding);
        manager->addTextContainer(container);
        storage->addLayoutManager(manager.get());

        // The count needs the whole text laid out, so the long paragraph's full cost falls here
        // and the queries below read a finished layout.
        const size_t glyphs = manager->numberOfGlyphs();
        EXPECT_TRUE(finite(manager->usedRectForTextContainer(container.get())));
        // Samples the glyphs to keep long texts quick: 100,000 glyphs give a step of 500 and 200
        // samples. Below 200 glyphs the division gives 0, and the lower bound of 1 keeps the loop
        // moving.
        for (size_t g = 0; g < glyphs; g += std::max<size_t>(1, glyphs / 200)) {
            EXPECT_TRUE(finite(manager->lineFragmentRectForGlyphAtIndex(g)));
            EXPECT_TRUE(finite(manager->lineFragmentUsedRectForGlyphAtIndex(g)));
            Point location = manager->locationForGlyphAtIndex(g);
            // A failed ASSERT returns from the whole test, so the cases after this one do not run;
            // a failed EXPECT lets the loop go on.
            ASSERT_TRUE(std::isfinite(location.x) && std::isfinite(location.y)) << "glyph " << g;
            ASSERT_LT(manager->characterIndexForGlyphAtIndex(g), storage->length());
        }
        // Every character has glyphs, and ranges past the end are cut at it.
        Range all = manager->glyphRangeForCharacterRange({ 0, storage->length() + 100 });
        // The asked range is 100 characters too long, so equality with { 0, glyphs } shows both
        // that the range is cut and that no glyph is left out. The next line checks the same in
        // the other direction.
        EXPECT_EQ(all, (Range { 0, glyphs }));
        EXPECT_EQ(manager->characterRangeForGlyphRange({ 0, glyphs + 100 }), (Range { 0, storage->length() }));
        // Only the length is checked: a range that starts past the end must be empty, wherever its
        // location ends up.
        EXPECT_EQ(manager->glyphRangeForCharacterRange({ storage->length() + 5, 3 }).length, 0u);
        EXPECT_EQ(manager->glyphAtIndex(glyphs + 7), 0);
        EXPECT_EQ(manager->fontOfGlyphAtIndex(glyphs), nullptr);
        // UINT64_MAX is the longest length a range can have. Adding even 1 to its end wraps to 0,
        // so the range has to be cut to the text before any arithmetic on it.
        EXPECT_TRUE(finite(manager->boundingRectForGlyphRange({ 0, UINT64_MAX }, container.get())));
        EXPECT_TRUE(finite(manager->lineFragmentRectForGlyphAtIndex(glyphs + 1)));
        // No index is right for a point that is nowhere, so these three calls have no expected
        // value and only have to return.
        manager->glyphIndexForPoint({ NAN, INFINITY }, container.get());
        manager->characterIndexForPoint({ -1e300, 1e300 }, container.get());
        manager->glyphRangeForBoundingRect({ { NAN, NAN }, { INFINITY, -1 } }, container.get());
        {
            // The draw calls take no context argument; they draw into the one this scope makes
            // current, and the block ends the scope before the next case.
            CurrentGraphicsContextScope scope(bitmap.get());
            manager->drawBackgroundForGlyphRange({ 0, UINT64_MAX }, { 0, 0 });
            manager->drawGlyphsForGlyphRange({ 0, UINT64_MAX }, { 0, 0 });
            manager->drawGlyphsForGlyphRange({ glyphs + 3, 10 }, { NAN, 0 });
        }
    }
}

TEST(LayoutBadInput, AManagerWithoutStorageOrContainersAnswersNothing)
{
    auto manager = LayoutManager::create();
    auto container = TextContainer::create({ 100, 100 });
    EXPECT_EQ(manager->numberOfGlyphs(), 0u);
    EXPECT_EQ(manager->usedRectForTextContainer(container.get()), Rect());
    // With no text the range is empty, although ten characters were asked for.
    EXPECT_EQ(manager->glyphRangeForCharacterRange({ 0, 10 }), Range());

    // A container the manager does not hold has no text.
    auto storage = TextStorage::create(u"Text");
    storage->addLayoutManager(manager.get());
    // The four letters get four glyphs although the manager has no container: glyphs come from the
    // text, and a container only gives them a place.
    EXPECT_EQ(manager->numberOfGlyphs(), 4u);
    EXPECT_EQ(manager->glyphRangeForTextContainer(container.get()), Range());
    EXPECT_EQ(manager->textContainerForGlyphAtIndex(0), nullptr);
    storage->removeLayoutManager(manager.get());
    // Detaching must drop the glyphs made from the storage, so the count returns to 0 instead of
    // staying at 4.
    EXPECT_EQ(manager->numberOfGlyphs(), 0u);
}

} // namespace
