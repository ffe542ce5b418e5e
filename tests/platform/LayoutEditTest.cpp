/*
 * Checks that a layout brought up to date after an edit equals one made from scratch, and that no
 * more paragraphs are laid out than needed. A test lays text out, changes the storage or the
 * container, and compares each glyph's answers with those of a second, newly built set. The
 * manager's running count of built layouts, read before and after a step, tells how many
 * paragraphs that step laid out.
 */
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "tests/support/HeadlineText.h"

#include <functional>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Keeps all three objects alive together while a test queries them; the storage is handed the
// manager as a bare pointer.
struct Laid {
    Ref<TextStorage> storage;
    Ref<LayoutManager> manager;
    Ref<TextContainer> container;
};

Laid layOut(const AttributedString& text)
{
    Laid laid { TextStorage::createWithAttributedString(text), LayoutManager::create(),
        TextContainer::create({ 500, 1e7 }) };
    laid.manager->addTextContainer(laid.container);
    laid.storage->addLayoutManager(laid.manager.get());
    // Finishes the first layout here, so a build count read afterwards already includes it and
    // later differences belong to the edit alone.
    laid.manager->ensureLayoutForTextContainer(laid.container.get());
    return laid;
}

// Everything a query answers about each glyph, to compare a manager with a fresh one.
struct GlyphState {
    Glyph glyph;
    size_t character;
    Point location;
    Rect fragment, used;
    Range line;
    // The defaulted comparison tests doubles for exact equality, with no tolerance: an updated
    // layout has to match a fresh one to the last bit.
    friend bool operator==(const GlyphState&, const GlyphState&) = default;
};

std::vector<GlyphState> stateOf(LayoutManager& manager)
{
    std::vector<GlyphState> state;
    for (size_t g = 0; g < manager.numberOfGlyphs(); ++g) {
        GlyphState s { manager.glyphAtIndex(g), manager.characterIndexForGlyphAtIndex(g),
            manager.locationForGlyphAtIndex(g), manager.lineFragmentRectForGlyphAtIndex(g, nullptr), {}, {} };
        // The used rect and the line range come from one call, which is why the initialiser above
        // leaves both empty.
        s.used = manager.lineFragmentUsedRectForGlyphAtIndex(g, &s.line);
        state.push_back(s);
    }
    return state;
}

void expectSameAsFresh(Laid& laid)
{
    // The fresh set has layOut's own 500-wide container and default padding, so this check fits
    // only a set whose container has not been changed. Tests that change the container build their
    // own counterpart.
    Laid fresh = layOut(*laid.storage);
    std::vector<GlyphState> ours = stateOf(*laid.manager), theirs = stateOf(*fresh.manager);
    // The sizes must match first, because the loop indexes both vectors by the length of the
    // first. A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t g = 0; g < ours.size(); ++g) ASSERT_EQ(ours[g], theirs[g]) << "glyph " << g;
    EXPECT_EQ(laid.manager->usedRectForTextContainer(laid.container.get()),
        fresh.manager->usedRectForTextContainer(fresh.container.get()));
}

// The start of paragraph `n` (counting from 0).
size_t paragraphStart(const AttributedString& text, int n)
{
    size_t at = 0;
    // Steps to the character after the next newline: in "a\nb" with n = 1, find answers 1 and the
    // result is 2. The text needs at least n newlines, since npos + 1 wraps to 0.
    for (int i = 0; i < n; ++i) at = text.characters().find(u'\n', at) + 1;
    return at;
}

TEST(LayoutEdit, TypingIntoOneParagraphOfTwoHundredLaysOutThatParagraphAlone)
{
    Laid laid = layOut(*quortest::headlineParagraphs(100));
    const uint64_t built = laid.manager->layoutsBuiltForTesting();
    // The argument of 100 gives 200 paragraphs, and each is one built layout.
    EXPECT_EQ(built, 200u);

    // Twelve characters in, the insertion lies inside the paragraph and touches neither of its
    // ends, so its neighbours stay as they were.
    const size_t at = paragraphStart(*laid.storage, 100) + 12;
    laid.storage->replaceCharactersInRange(Range { at, 0 }, std::u16string_view(u"x"));
    laid.manager->ensureLayoutForTextContainer(laid.container.get());
    EXPECT_EQ(laid.manager->layoutsBuiltForTesting() - built, 1u);
    expectSameAsFresh(laid);
}

TEST(LayoutEdit, DrawingAttributesKeepTheLinesAndLayoutAttributesDoNot)
{
    Laid laid = layOut(*quortest::headlineParagraphs(10));
    // The cases edit attributes and not characters, so this index stays right for all of them.
    // They share one text, so each case starts from what the earlier ones left.
    const size_t start = paragraphStart(*laid.storage, 4);
    struct Case {
        const char* name;
        std::function<void(TextStorage&)> edit;
        // How many paragraphs must be laid out again. Colour and underline move no glyph and need
        // 0; a font or a kern changes advances, so each paragraph it touches counts.
        uint64_t rebuilt;
    };
    const Case cases[] = {
        { "colour",
            [&](TextStorage& s) {
                s.addAttribute(ForegroundColorAttributeName, Color::createSRGB(0, 0, 1), { start, 30 });
            },
            0 },
        { "underline",
            [&](TextStorage& s) {
                s.addAttribute(UnderlineStyleAttributeName, 1, { start, 30 });
            },
            0 },
        { "font",
            [&](TextStorage& s) {
                s.addAttribute(FontAttributeName, Font::createWithName("DejaVuSerif", 30), { start, 30 });
            },
            1 },
        { "kern over two paragraphs",
            [&](TextStorage& s) {
                // Starts five characters before the paragraph, so the range covers the end of the
                // one above and the first 25 characters of this one: two rebuilds.
                s.addAttribute(KernAttributeName, 2.0, { start - 5, 30 });
            },
            2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t built = laid.manager->layoutsBuiltForTesting();
        c.edit(*laid.storage);
        laid.manager->ensureLayoutForTextContainer(laid.container.get());
        EXPECT_EQ(laid.manager->layoutsBuiltForTesting() - built, c.rebuilt);
        expectSameAsFresh(laid);
    }
}

TEST(LayoutEdit, EditsThatSplitAndJoinParagraphsEqualAFreshLayout)
{
    struct Case {
        const char* name;
        // Counted in the original 19 characters: \r is at 3, \n at 7 and \r\n at 13 and 14. So {
        // 14, 0 } inserts between the \r and its \n, and { 2, 12 } removes 2 to 13, leaving
        // "On\nFour".
        Range range;
        std::u16string_view replacement;
    };
    // Text: "One\rTwo\nThree\r\nFour" (paragraph ends of every kind).
    const Case cases[] = {
        { "split a paragraph", { 1, 0 }, u"\n" },
        { "join two", { 7, 1 }, u"" },
        { "a \\n after a \\r joins the two ends", { 4, 0 }, u"\n" },
        { "split a \\r\\n", { 14, 0 }, u"x" },
        { "delete across three paragraphs", { 2, 12 }, u"" },
        { "replace everything", { 0, 19 }, u"New\ntext\n" },
        { "end with a paragraph end", { 19, 0 }, u"\u2029" },
        { "empty the text", { 0, 19 }, u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = AttributedString::create(
            u"One\rTwo\nThree\r\nFour", { { FontAttributeName, Font::createWithName("DejaVuSans", 15) } });
        Laid laid = layOut(*text);
        // layOut has already laid out the old text, so the edit meets a complete layout and must
        // discard exactly what no longer holds.
        laid.storage->replaceCharactersInRange(c.range, c.replacement);
        expectSameAsFresh(laid);
    }
}

TEST(LayoutEdit, ContainerChangesLayOutAgainAtTheNewWidthAndPadding)
{
    Laid laid = layOut(*quortest::headlineParagraphs(3));
    const size_t lines = laid.manager->numberOfLineFragments();
    laid.container->setContainerSize({ 250, 1e7 });
    // No ensureLayout call comes between the resize and this query: the new size alone must make
    // the old lines invalid.
    EXPECT_GT(laid.manager->numberOfLineFragments(), lines);
    Laid narrow = layOut(*laid.storage);
    narrow.container->setContainerSize({ 250, 1e7 });
    EXPECT_EQ(stateOf(*laid.manager), stateOf(*narrow.manager));

    laid.container->setLineFragmentPadding(40);
    // The used rect begins where the padding ends, so the left edge of a line near the end of the
    // text moves to 40.
    EXPECT_NEAR(
        laid.manager->lineFragmentUsedRectForGlyphAtIndex(laid.manager->numberOfGlyphs() - 2).origin.x, 40, 1e-6);
    narrow.container->setLineFragmentPadding(40);
    EXPECT_EQ(stateOf(*laid.manager), stateOf(*narrow.manager));
}

TEST(LayoutEdit, LayoutGoesOnlyAsFarAsAQueryNeeds)
{
    auto storage = TextStorage::createWithAttributedString(*quortest::headlineParagraphs(100));
    // Built by hand because layOut would lay everything out at once, and this test needs the count
    // to start from nothing.
    auto manager = LayoutManager::create();
    manager->addTextContainer(TextContainer::create({ 500, 1e7 }));
    storage->addLayoutManager(manager.get());

    EXPECT_NE(manager->glyphAtIndex(3), 0);
    EXPECT_EQ(manager->layoutsBuiltForTesting(), 1u);
    // Paragraph 10 counts from 0, so it is the eleventh. The ten before it must be laid out first
    // to know how many glyphs precede it, which brings the count to 11.
    manager->glyphRangeForCharacterRange({ paragraphStart(*storage, 10), 4 });
    EXPECT_EQ(manager->layoutsBuiltForTesting(), 11u);
    // The total is known only when every paragraph has been laid out.
    manager->numberOfGlyphs();
    EXPECT_EQ(manager->layoutsBuiltForTesting(), 200u);
}

} // namespace
