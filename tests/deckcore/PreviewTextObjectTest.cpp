// The preview text object: sizes clamped to 28 points, fitting the owner's width one point at a
// time, spacing kept as a percentage of the size, which setters refit, centred text, and a text
// that never fits ending in finite steps.
#include "deckcore/text/KXPreviewTextObject.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class PreviewTextObject : public ::testing::Test {
protected:
    // A source text object holding `text` in DejaVu Sans at `size`, right-aligned.
    plat::Ref<KXTextObject> source(const std::string& text, float size, float spacing = 0)
    {
        auto object = KXUserObject::defaultObject<KXTextObject>();
        KXCoreText* store = object->text();
        store->quorReplaceTextWithStringUndoActionName(text, {});
        store->setQuorFontUndoActionName(plat::Font::createWithName("DejaVuSans", size).get(), {});
        store->setQuorTextAlignmentUndoActionName(1, {});
        if (spacing != 0) store->setQuorSpaceBetweenCharactersUndoActionName(spacing, {});
        return object;
    }
    // The width `text` needs in DejaVu Sans (bold when asked) at `size` with `percent` spacing.
    static double widthAt(const std::string& text, float size, float percent, bool bold = false)
    {
        plat::Ref<plat::Font> font = plat::Font::createWithName(bold ? "DejaVuSans-Bold" : "DejaVuSans", size);
        auto store = KXCoreText::createWithStringAttributes(
            text, plat::Value(plat::Dictionary { { plat::FontAttributeName, plat::Value(font) } }));
        if (percent != 0) store->setQuorSpaceBetweenCharactersUndoActionName(size * percent / 100, {});
        return std::ceil(store->quorRequiredSizeToFitWidthFixedWidth(0, false).width);
    }

    plat::AutoreleasePool pool;
};

} // namespace

TEST_F(PreviewTextObject, ShowsAtMost28PointsAndATighterSpacingRestartsFromTheSizeAskedFor)
{
    auto preview = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source("Hi", 40).get(), { 1000, 100 });
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 28);
    EXPECT_EQ(preview->realFontSize(), 40);
    preview->setQuorSpaceBetweenCharactersInPercent(10);
    preview->setFontSize(12); // shown smaller, the size asked for kept
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 12);
    preview->setQuorSpaceBetweenCharactersInPercent(12); // wider: no restart
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 12);
    preview->setQuorSpaceBetweenCharactersInPercent(5); // tighter: fitting starts again from 40
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 28);
    EXPECT_EQ(preview->realFontSize(), 40);
    // Always centred, whatever the source's alignment.
    EXPECT_EQ(preview->textObjectAttributes()->quorTextAlignment(), 2u);
}

TEST_F(PreviewTextObject, AWideTextEndsAtTheFirstSizeThatFits)
{
    const std::string text = "A headline wider than its view";
    const double owner = widthAt(text, 17, 0) + 0.5;
    auto preview = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source(text, 40).get(), { owner, 50 });
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 17);
    EXPECT_LE(preview->maximumVisibleBoundsForText().size.width, owner);
    // A short text keeps the size asked for.
    auto shortText = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source("ok", 20).get(), { owner, 50 });
    EXPECT_EQ(shortText->genericFontAttributes()->quorFontSize(), 20);
}

TEST_F(PreviewTextObject, SpacingIsAPercentageOfTheSizeAndFollowsIt)
{
    auto preview = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source("Spaced", 12, 2).get(), { 1000, 50 });
    EXPECT_EQ(preview->characterSpaceValue(), 17); // 16.67 rounded
    EXPECT_NEAR(preview->textObjectAttributes()->quorSpaceBetweenCharacters(), 12 * 0.17, 1e-4);
    preview->setQuorFontSize(20);
    EXPECT_NEAR(preview->textObjectAttributes()->quorSpaceBetweenCharacters(), 20 * 0.17, 1e-4);

    // Without a source nothing is copied.
    auto none = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(nullptr, { 1000, 50 });
    EXPECT_EQ(none->characterSpaceValue(), 0);
}

TEST_F(PreviewTextObject, BoldRefitsWhileItalicAndFontDoNot)
{
    const std::string text = "Weighty words";
    const double owner = widthAt(text, 28, 0) + 0.5;
    ASSERT_GT(widthAt(text, 28, 0, true), owner);
    auto preview = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source(text, 28).get(), { owner, 50 });
    ASSERT_EQ(preview->genericFontAttributes()->quorFontSize(), 28);

    preview->setQuorFont(plat::Font::createWithName("DejaVuSans-Bold", 28).get());
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 28);
    EXPECT_GT(preview->maximumVisibleBoundsForText().size.width, owner);
    preview->setQuorItalic(true);
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 28);
    preview->setQuorBold(true);
    EXPECT_LT(preview->genericFontAttributes()->quorFontSize(), 28);
    EXPECT_LE(preview->maximumVisibleBoundsForText().size.width, owner);
}

TEST_F(PreviewTextObject, ATextThatNeverFitsStopsAtOnePoint)
{
    // No size fits a view one point wide: the descent ends at 1 point instead of going on.
    auto preview = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source("Never fits", 40, 1).get(), { 1, 50 });
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 1);
    preview->setQuorBold(true);
    preview->setQuorSpaceBetweenCharactersInPercent(1);
    EXPECT_EQ(preview->genericFontAttributes()->quorFontSize(), 1);
    // Nor does a size that is no number, or a view of no width, start an endless descent.
    auto zero = KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(source("Zero", 12).get(), { 0, 0 });
    zero->setQuorFontSize(std::nanf(""));
    EXPECT_GE(zero->genericFontAttributes()->quorFontSize(), 1);
}
