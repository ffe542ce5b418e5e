// Reading attributes over ranges of styled text, converting them, and the whole-string
// normalisations.
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTableBlock.h"

#include <cmath>
#include <gtest/gtest.h>

using plat::Color;
using plat::Dictionary;
using plat::Font;
using plat::MutableAttributedString;
using plat::Range;
using plat::Ref;
using plat::Value;

namespace {

// Callers assert the result before they use it, because the lookup depends on the family being
// available.
Ref<Font> font(std::string_view family, double size, uint32_t traits = 0)
{
    return plat::FontManager::shared().fontWithFamily(family, traits, 5, size);
}

// "aaaa" in the first dictionary followed by "bbbb" in the second.
Ref<MutableAttributedString> twoRuns(const Dictionary& first, const Dictionary& second)
{
    // Indexes 0 to 3 belong to the first run and 4 to 7 to the second, so the range { 0, 8 } used
    // below spans both.
    auto text = MutableAttributedString::create(u"aaaa", first);
    text->appendAttributedString(*plat::AttributedString::create(u"bbbb", second));
    return text;
}

// Tests that compare by pointer keep the reference they got here, since an equal colour from
// another call would not do for them.
Ref<Color> rgb(double r, double g, double b) { return Color::createSRGB(r, g, b); }

Ref<KXGradientColor> redToBlue()
{
    return KXGradientColor::gradientColorWithStartColorEndColor(rgb(1, 0, 0), rgb(0, 0, 1));
}

class AttributeRangeTest : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
};

// The getters share one pattern: the value is read from the first run, and the flag tells whether
// a later run differs in the property asked for, not in the whole font.
TEST_F(AttributeRangeTest, FontsCompareByWhatTheGetterReads)
{
    Ref<Font> sans12 = font("DejaVu Sans", 12);
    Ref<Font> serifNear = font("DejaVu Serif", 12.004);
    Ref<Font> serifFar = font("DejaVu Serif", 12.1);
    ASSERT_TRUE(sans12 && serifNear && serifFar);

    struct Case {
        const char* name;
        Ref<Font> second;
        bool sizeMixed;
    } cases[] = {
        { "12.004 counts as 12", serifNear, false },
        { "12.1 does not", serifFar, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = twoRuns({ { plat::FontAttributeName, sans12 } }, { { plat::FontAttributeName, c.second } });
        float size = 0;
        // Starts as the opposite of what is expected, so a getter that leaves the flag alone fails
        // the test.
        bool mixed = !c.sizeMixed;
        getQuorFontSizeInRangeMultipleValues(*text, size, { 0, 8 }, &mixed);
        // The size is that of the first run in both cases; the second run affects only the flag.
        EXPECT_FLOAT_EQ(size, 12);
        EXPECT_EQ(mixed, c.sizeMixed);
        // The font itself differs either way.
        Ref<Font> first;
        // Compares the fonts themselves, so the two families count as mixed even where the sizes
        // agree.
        getQuorFontInRangeMultipleValues(*text, first, { 0, 8 }, &mixed);
        EXPECT_EQ(first.get(), sans12.get());
        EXPECT_TRUE(mixed);
    }

    // Bold in one family is as bold as bold in another.
    Ref<Font> sansBold = font("DejaVu Sans", 12, plat::FontManager::BoldTrait);
    // Differs from the first font in family and size, so boldness is all that the two runs have in
    // common.
    Ref<Font> serifBold = font("DejaVu Serif", 14, plat::FontManager::BoldTrait);
    ASSERT_TRUE(sansBold && serifBold);
    auto bold = twoRuns({ { plat::FontAttributeName, sansBold } }, { { plat::FontAttributeName, serifBold } });
    bool isBold = false, mixed = true;
    getQuorBoldInRangeMultipleValues(*bold, isBold, { 0, 8 }, &mixed);
    EXPECT_TRUE(isBold);
    EXPECT_FALSE(mixed);
    std::string family;
    getQuorFontFamilyInRangeMultipleValues(*bold, family, { 0, 8 }, &mixed);
    EXPECT_EQ(family, "DejaVu Sans");
    EXPECT_TRUE(mixed);
}

TEST_F(AttributeRangeTest, EmptyRangesAndMissingAttributesReadAsNullValues)
{
    auto text = MutableAttributedString::create(u"plain");
    // The text has five characters, so one range is empty inside it and the other lies wholly past
    // its end. Both must give the user font at 13 points and a clear flag rather than fail.
    for (Range range : { Range { 2, 0 }, Range { 9, 3 } }) {
        SCOPED_TRACE(range.location);
        Ref<Font> f;
        bool mixed = true;
        getQuorFontInRangeMultipleValues(*text, f, range, &mixed);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->familyName(), plat::FontManager::shared().userFontOfSize(13)->familyName());
        EXPECT_DOUBLE_EQ(f->size(), 13);
        EXPECT_FALSE(mixed);
    }

    // Text without a shadow: not enabled, yet it reads the text objects' default shadow.
    bool enabled = true;
    // The flag pointer may be null when the caller does not care whether the range is mixed.
    getQuorShadowEnabledInRangeMultipleValues(*text, enabled, { 0, 5 }, nullptr);
    EXPECT_FALSE(enabled);
    Ref<plat::Shadow> shadow;
    getQuorShadowInRangeMultipleValues(*text, shadow, { 0, 5 }, nullptr);
    ASSERT_TRUE(shadow);
    // Equal steps of the square root of 2 to the right and down make a distance of sqrt(2 + 2) =
    // 2, which is what the distance getter must find below.
    EXPECT_NEAR(shadow->shadowOffset().width, 1.4142135, 1e-6);
    EXPECT_NEAR(shadow->shadowOffset().height, -1.4142135, 1e-6);
    EXPECT_DOUBLE_EQ(shadow->shadowBlurRadius(), 3);
    ASSERT_TRUE(shadow->shadowColor());
    EXPECT_DOUBLE_EQ(shadow->shadowColor()->alpha(), 0.75);
    float distance = 0;
    getQuorShadowDistanceInRangeMultipleValues(*text, distance, { 0, 5 }, nullptr);
    EXPECT_NEAR(distance, 2, 1e-5);

    // The attribute dictionary of an empty range past the end: the null attributes.
    Dictionary attributes { { "x", Value(1) } };
    bool mixed = true;
    getQuorAttributesDictionaryInRangeMultipleValues(*text, attributes, { 5, 0 }, &mixed);
    // The entry "x" put in beforehand must be gone: the getter replaces the dictionary instead of
    // adding to it.
    EXPECT_EQ(attributes.keys(), std::vector<std::string> { plat::FontAttributeName });
    EXPECT_FALSE(mixed);
}

TEST_F(AttributeRangeTest, OutlineOfLessThanOnePercentReadsAsOff)
{
    // The width is negative, so the test for an outline has to go by its size without the sign:
    // 0.5 is below 1 and reads as off, while the width getter still returns -0.5 unchanged.
    auto text = MutableAttributedString::create(u"thin", { { plat::StrokeWidthAttributeName, Value(-0.5) } });
    bool enabled = true;
    float width = 0;
    getQuorOutlineEnabledInRangeMultipleValues(*text, enabled, { 0, 4 }, nullptr);
    getQuorOutlineWidthInRangeMultipleValues(*text, width, { 0, 4 }, nullptr);
    EXPECT_FALSE(enabled);
    EXPECT_FLOAT_EQ(width, -0.5f);

    // Without a stroke colour the outline reads in the default outline colour.
    Ref<Color> color;
    getQuorOutlineColorInRangeMultipleValues(*text, color, { 0, 4 }, nullptr);
    ASSERT_TRUE(color);
    // The components are read by index below, so their number has to be certain first.
    ASSERT_EQ(color->numberOfComponents(), 4u);
    EXPECT_DOUBLE_EQ(color->components()[0], 0.11);
    EXPECT_DOUBLE_EQ(color->components()[2], 0.31);
}

TEST_F(AttributeRangeTest, GradientTextColourReadsAsTheGradientChosen)
{
    Ref<KXGradientColor> gradient = redToBlue();
    auto text = twoRuns({ { plat::ForegroundColorAttributeName, gradient->clonedTransparentColor() } },
        { { plat::ForegroundColorAttributeName, gradient->clonedTransparentColor() } });
    Ref<Color> color;
    bool mixed = true;
    getQuorTextColorInRangeMultipleValues(*text, color, { 0, 8 }, &mixed);
    // The getter finds its way back to the very gradient object. Both runs lead to the same one,
    // so the range is not mixed.
    EXPECT_EQ(color.get(), gradient.get());
    EXPECT_FALSE(mixed);
}

TEST_F(AttributeRangeTest, ConvertersAnswerTheSameObjectWhenNothingChanges)
{
    Ref<Font> sans12 = font("DejaVu Sans", 12);
    ASSERT_TRUE(sans12);
    Value current(sans12);
    // Uses the same tolerance as the getter: 12.004 counts as 12, so the value comes back
    // untouched. Handing back the same object is how a converter says that there is nothing to
    // change.
    EXPECT_TRUE(quorIsSameValue(quorConvertFontToSizeValue(current, Value(12.004)), current));
    EXPECT_TRUE(quorIsSameValue(quorConvertFontToFamily(current, Value("DejaVu Sans")), current));
    // Taking away a trait that the font does not have is no change either.
    EXPECT_TRUE(quorIsSameValue(quorConvertFontToNotHaveTrait(current, Value(2)), current));
    // Sizes that are not positive numbers leave the font as it is.
    for (double bad : { std::nan(""), double(INFINITY), 0.0, -3.0 })
        EXPECT_TRUE(quorIsSameValue(quorConvertFontToSizeValue(current, Value(bad)), current)) << bad;
    Value bigger = quorConvertFontToSizeValue(current, Value(14.0));
    ASSERT_TRUE(bigger.asObject<Font>());
    EXPECT_DOUBLE_EQ(bigger.asObject<Font>()->size(), 14);

    Ref<KXShadow> shadow = KXShadow::quorShadowWithDefaultSettingsForTextObject();
    Value shadowValue(shadow);
    // The default blur radius is 3, and 3.001 is close enough to count as equal.
    EXPECT_TRUE(quorIsSameValue(quorConvertShadowToHaveBlurRadiusValue(shadowValue, Value(3.001)), shadowValue));
    // Changing the blur of a missing shadow must not bring a shadow into being.
    EXPECT_TRUE(quorConvertShadowToHaveBlurRadiusValue(Value(), Value(4.0)).isNull());
    EXPECT_TRUE(quorIsSameValue(quorConvertShadowToHaveAngleValue(shadowValue, Value(std::nan(""))), shadowValue));
    Value moved = quorConvertShadowToHaveDistanceValue(shadowValue, Value(4.0));
    ASSERT_TRUE(moved.asObject<plat::Shadow>());
    // Shadows may be shared between runs, so a change has to be made on a new object and never on
    // the one passed in.
    EXPECT_NE(moved.asObject(), shadow.get());
    // The distance is worked out again from the new offset, which shows that the offset itself was
    // scaled from 2 to 4.
    EXPECT_NEAR(KXShadow::quorShadowDistanceWithShadowOffset(moved.asObject<plat::Shadow>()->shadowOffset()), 4, 1e-5);
    // The original is left as it was.
    EXPECT_NEAR(shadow->shadowOffset().width, 1.4142135, 1e-6);

    Value style(plat::ParagraphStyle::defaultParagraphStyle());
    EXPECT_TRUE(quorIsSameValue(quorConvertAlignmentInParagraphStyleToValue(style, Value(0)), style));
    Value centred = quorConvertAlignmentInParagraphStyleToValue(style, Value(2));
    ASSERT_TRUE(centred.asObject<plat::ParagraphStyle>());
    EXPECT_EQ(centred.asObject<plat::ParagraphStyle>()->alignment(), 2);
    // The default style is shared, so centring a text must leave its alignment at 0 for everyone
    // else.
    EXPECT_EQ(plat::ParagraphStyle::defaultParagraphStyle()->alignment(), 0);
}

TEST_F(AttributeRangeTest, ConvertingARangeTouchesOnlyRunsThatChange)
{
    Ref<Font> sans12 = font("DejaVu Sans", 12);
    Ref<Font> serif14 = font("DejaVu Serif", 14);
    ASSERT_TRUE(sans12 && serif14);
    auto text = twoRuns({ { plat::FontAttributeName, sans12 } }, { { plat::FontAttributeName, serif14 } });
    // Past the end: clipped.
    quorConvertAttribute(*text, plat::FontAttributeName, { 2, 100 }, Value(14.0), quorConvertFontToSizeValue);
    Range run;
    // Index 0 lies before the converted range and keeps its size, although it was in the same run
    // as index 2.
    EXPECT_DOUBLE_EQ(text->attributeAtIndex(plat::FontAttributeName, 0).asObject<Font>()->size(), 12);
    Font* middle = text->attributeAtIndex(plat::FontAttributeName, 2, &run).asObject<Font>();
    EXPECT_DOUBLE_EQ(middle->size(), 14);
    EXPECT_EQ(middle->familyName(), "DejaVu Sans");
    // Conversion splits the first run: characters 2 and 3 now have their own font, and the run
    // ends where the serif text begins.
    EXPECT_EQ(run, (Range { 2, 2 }));
    // This run was already at 14 points, so it must keep the same font object and not an equal
    // copy.
    EXPECT_EQ(text->attributeAtIndex(plat::FontAttributeName, 4).asObject(), serif14.get());

    // Applying past the end is clipped; an empty range at the end touches nothing.
    quorApplyAttribute(*text, plat::KernAttributeName, Value(1.0), { 6, 100 });
    // The range starts exactly at the end of the text. Treating it as covering the last character
    // would turn the 1.0 checked below into 2.0.
    quorApplyAttribute(*text, plat::KernAttributeName, Value(2.0), { 8, 0 });
    EXPECT_TRUE(text->attributeAtIndex(plat::KernAttributeName, 5).isNull());
    EXPECT_EQ(text->attributeAtIndex(plat::KernAttributeName, 7, &run), Value(1.0));
    // The range { 6, 100 } is cut to the two characters left in a text of eight.
    EXPECT_EQ(run, (Range { 6, 2 }));

    // A text without fonts converts the null font.
    auto bare = MutableAttributedString::create(u"bare");
    // No font is stored here, so the converter is given the font that the getter would report, and
    // the result is written into the text as a real attribute.
    quorConvertAttribute(*bare, plat::FontAttributeName, { 0, 4 }, Value(20.0), quorConvertFontToSizeValue);
    Font* converted = bare->attributeAtIndex(plat::FontAttributeName, 0).asObject<Font>();
    ASSERT_TRUE(converted);
    EXPECT_DOUBLE_EQ(converted->size(), 20);
    // ... unless the actual values are asked for.
    auto bareToo = MutableAttributedString::create(u"bare");
    quorConvertActualAttribute(*bareToo, plat::FontAttributeName, { 0, 4 }, Value(20.0), quorConvertFontToSizeValue);
    // This variant hands over the missing value as it is, and the size converter makes no font out
    // of nothing.
    EXPECT_TRUE(bareToo->attributeAtIndex(plat::FontAttributeName, 0).isNull());
}

TEST_F(AttributeRangeTest, TraitConversionKeepsTheFontWhenTheFamilyLacksTheFace)
{
    Ref<Font> sans20 = font("DejaVu Sans", 20);
    ASSERT_TRUE(sans20);
    auto text = MutableAttributedString::create(u"wide", { { plat::FontAttributeName, sans20 } });
    // DejaVu Sans has no expanded face: the text keeps its font and size.
    quorConvertAttribute(*text, plat::FontAttributeName, { 0, 4 }, Value(int(plat::FontManager::ExpandedTrait)),
        quorConvertFontToHaveTrait);
    // Compared by pointer: the font has to be the very one set above, not a replacement from
    // another family or an equal copy.
    EXPECT_EQ(text->attributeAtIndex(plat::FontAttributeName, 0).asObject(), sans20.get());

    // A face the family has is found, at the same size.
    quorConvertAttribute(
        *text, plat::FontAttributeName, { 0, 4 }, Value(int(plat::FontManager::BoldTrait)), quorConvertFontToHaveTrait);
    Font* bold = text->attributeAtIndex(plat::FontAttributeName, 0).asObject<Font>();
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->familyName(), "DejaVu Sans");
    EXPECT_DOUBLE_EQ(bold->size(), 20);
    // Tests one bit only, since the font may have other traits as well.
    EXPECT_TRUE(plat::FontManager::shared().traitsOfFont(*bold) & plat::FontManager::BoldTrait);
}

TEST_F(AttributeRangeTest, ReplacingOneAttributeByAnotherCopiesEveryRun)
{
    Ref<Color> red = rgb(1, 0, 0), blue = rgb(0, 0, 1);
    auto text = MutableAttributedString::create(u"abcdef", { { plat::UnderlineColorAttributeName, red } });
    text->addAttribute(plat::StrokeColorAttributeName, red, { 0, 3 });
    // Leaves the stroke colour red on 0 to 2, blue on 3 and absent on 4 and 5, while the underline
    // colour is red throughout.
    text->addAttribute(plat::StrokeColorAttributeName, blue, { 3, 1 });
    // The first name is the attribute written and the second the one read.
    quorReplaceAttributeValuesWithAttributeValues(
        *text, plat::UnderlineColorAttributeName, plat::StrokeColorAttributeName, { 0, 6 });
    EXPECT_EQ(text->attributeAtIndex(plat::UnderlineColorAttributeName, 0).asObject(), red.get());
    EXPECT_EQ(text->attributeAtIndex(plat::UnderlineColorAttributeName, 3).asObject(), blue.get());
    // Where the source has no value the target is cleared, so the red underline set at the start
    // must not survive here.
    EXPECT_TRUE(text->attributeAtIndex(plat::UnderlineColorAttributeName, 4).isNull());

    // An attribute replaced by itself keeps its values.
    quorReplaceAttributeValuesWithAttributeValues(
        *text, plat::StrokeColorAttributeName, plat::StrokeColorAttributeName, { 0, 6 });
    // With one name as both source and target, clearing the target before reading the source would
    // lose the colours.
    EXPECT_EQ(text->attributeAtIndex(plat::StrokeColorAttributeName, 3).asObject(), blue.get());
}

TEST_F(AttributeRangeTest, UnsupportedFormattingIsParagraphFormattingBeyondAlignment)
{
    // Copies the default style, so only the alignment and the line spacing can differ between the
    // texts below.
    auto styled = [](int64_t alignment, double lineSpacing) {
        auto style = plat::MutableParagraphStyle::createWithStyle(*plat::ParagraphStyle::defaultParagraphStyle());
        style->setAlignment(alignment);
        style->setLineSpacing(lineSpacing);
        return Dictionary { { plat::ParagraphStyleAttributeName, style } };
    };
    auto aligned = twoRuns(styled(2, 0), styled(1, 0));
    EXPECT_FALSE(quorHasUnsupportedFormatting(*aligned));
    // Text with nothing to remove comes back as the same object, which lets callers detect a
    // change by comparing pointers.
    EXPECT_EQ(quorAttributedStringByRemovingUnsupportedFormatting(*aligned).get(), aligned.get());

    auto spaced = twoRuns(styled(2, 0), styled(1, 6));
    // The second run has no paragraph style at all; next to a styled run that counts as
    // unsupported too.
    auto unstyled = twoRuns(styled(2, 0), {});
    for (auto* text : { spaced.get(), unstyled.get() }) {
        EXPECT_TRUE(quorHasUnsupportedFormatting(*text));
        Ref<plat::AttributedString> cleaned = quorAttributedStringByRemovingUnsupportedFormatting(*text);
        ASSERT_NE(cleaned.get(), text);
        EXPECT_FALSE(quorHasUnsupportedFormatting(*cleaned));
        // Neither run has an alignment of 9, so the value shows whether the getter wrote anything.
        uint64_t alignment = 9;
        getQuorTextAlignmentInRangeMultipleValues(*cleaned, alignment, { 0, 4 }, nullptr);
        EXPECT_EQ(alignment, 2u);
        getQuorTextAlignmentInRangeMultipleValues(*cleaned, alignment, { 4, 4 }, nullptr);
        // Cleaning drops the line spacing but keeps the alignment of 1; the run that had no style
        // ends up with the default, 0.
        EXPECT_EQ(alignment, text == spaced.get() ? 1u : 0u);
    }
    EXPECT_FALSE(quorHasUnsupportedFormatting(*MutableAttributedString::create()));
}

TEST_F(AttributeRangeTest, ColourFillInAndGradientsMadeSolid)
{
    Ref<Color> red = rgb(1, 0, 0), green = rgb(0, 1, 0);
    auto text = twoRuns({ { plat::ForegroundColorAttributeName, red } }, {});
    // Fills in the colour only where a run has none: the red run stays, and the second run becomes
    // green.
    Ref<plat::AttributedString> filled = quorAttributedStringByApplyingColor(*text, green.get());
    ASSERT_NE(filled.get(), text.get());
    EXPECT_EQ(filled->attributeAtIndex(plat::ForegroundColorAttributeName, 0).asObject(), red.get());
    EXPECT_EQ(filled->attributeAtIndex(plat::ForegroundColorAttributeName, 4).asObject(), green.get());
    // Every run now has a colour, so a second pass finds nothing to fill and returns its input.
    EXPECT_EQ(quorAttributedStringByApplyingColor(*filled, green.get()).get(), filled.get());
    // A null colour means there is nothing to apply, even though the second run still lacks one.
    EXPECT_EQ(quorAttributedStringByApplyingColor(*text, nullptr).get(), text.get());

    Ref<KXGradientColor> gradient = redToBlue();
    auto graded = twoRuns({ { plat::ForegroundColorAttributeName, gradient->clonedTransparentColor() } },
        { { plat::ForegroundColorAttributeName, green } });
    Ref<plat::AttributedString> solid = quorAttributedStringByConvertingGradientColorsToSolidColors(*graded);
    ASSERT_NE(solid.get(), graded.get());
    Color* start = solid->attributeAtIndex(plat::ForegroundColorAttributeName, 0).asObject<Color>();
    ASSERT_TRUE(start);
    // A gradient is a colour too and would pass the check above, so its class has to be ruled out
    // separately.
    EXPECT_FALSE(start->isKindOf<KXGradientColor>());
    // The solid colour is the start of the gradient, red. It is compared by value because it need
    // not be the object the gradient was made from.
    EXPECT_TRUE(start->isEqual(rgb(1, 0, 0).get()));
    EXPECT_EQ(solid->attributeAtIndex(plat::ForegroundColorAttributeName, 4).asObject(), green.get());
    // Without gradients left, converting again gives back the same object.
    EXPECT_EQ(quorAttributedStringByConvertingGradientColorsToSolidColors(*solid).get(), solid.get());
}

} // namespace
