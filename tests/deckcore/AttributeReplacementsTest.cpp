// The changes that drag other attributes along: outlines switched off and on, gradient text
// colours mirrored into the outline, underline and strikethrough, and the font panel's converters.
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/text/KXAttributedStringReplacements.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"

#include <gtest/gtest.h>

using plat::Color;
using plat::Dictionary;
using plat::MutableAttributedString;
using plat::Range;
using plat::Ref;
using plat::Value;

namespace {

// Several tests compare colours by pointer, so they keep the returned Ref and reuse it wherever
// the same object is expected. A second call with equal components is relied on to give a
// different object.
Ref<Color> attributeReplacementsRgb(double r, double g, double b) { return Color::createSRGB(r, g, b); }

// The runs sit at fixed places: `first` covers characters 0 to 3 and `second` covers 4 to 7. Tests
// therefore sample indexes 0 and 4, one per run, and pass { 0, 8 } for the whole text.
Ref<MutableAttributedString> attributeReplacementsTwoRuns(const Dictionary& first, const Dictionary& second)
{
    auto text = MutableAttributedString::create(u"aaaa", first);
    text->appendAttributedString(*plat::AttributedString::create(u"bbbb", second));
    return text;
}

// What an outline value does to "outline" over its whole length, applied.
Ref<KXAttributedStringReplacements> applyOutline(MutableAttributedString& text, const Value& outline)
{
    Range all { 0, text.length() };
    auto replacements = quorReplacementsForAttributesInRangeForApplyingOutlineValue(text, all, outline);
    // A null set means that the outline value touches nothing beyond the stroke width, so the
    // value is applied directly. A set that is not null already carries the width, and applying
    // the value as well would write it twice.
    if (replacements)
        quorApplyAttributeReplacements(text, replacements.get(), all);
    else
        quorApplyAttribute(text, plat::StrokeWidthAttributeName, outline, all);
    // Callers use the result to see which branch ran: asserting it true demands that the change
    // went through a replacement set.
    return replacements;
}

class AttributeReplacementsTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so autoreleased objects live through the whole
    // test body and are let go when the fixture is destroyed.
    plat::AutoreleasePool pool;
};

// Follows one width through both switches: -4.0 moves from the stroke width to the stored stroke
// width, then back. The unusual -4.0 matters, because the default of -3.0 would hide a lost width.
TEST_F(AttributeReplacementsTest, SwitchingTheOutlineOffKeepsItsWidthForSwitchingOnAgain)
{
    Ref<Color> red = attributeReplacementsRgb(1, 0, 0);
    auto text = MutableAttributedString::create(
        u"outline", { { plat::StrokeWidthAttributeName, Value(-4.0) }, { plat::StrokeColorAttributeName, red } });

    // The integer 0 is enough to switch off. The stroke width must then be absent, not present
    // with the value 0.
    ASSERT_TRUE(applyOutline(*text, Value(0)));
    EXPECT_TRUE(text->attributeAtIndex(plat::StrokeWidthAttributeName, 0).isNull());
    EXPECT_EQ(text->attributeAtIndex(KXStoredStrokeWidthAttributeName, 0), Value(-4.0));

    // The marker brings no width of its own here, since a stored one exists. Restoring it also
    // removes the stored entry.
    ASSERT_TRUE(applyOutline(*text, quorDefaultOutlineValueForEnablingOutline()));
    EXPECT_EQ(text->attributeAtIndex(plat::StrokeWidthAttributeName, 0), Value(-4.0));
    EXPECT_TRUE(text->attributeAtIndex(KXStoredStrokeWidthAttributeName, 0).isNull());
    // Compared by pointer: the colour has to come through both switches as the same object, not
    // replaced by the default outline colour.
    EXPECT_EQ(text->attributeAtIndex(plat::StrokeColorAttributeName, 0).asObject(), red.get());

    // Switching off what is off changes nothing.
    auto plain = MutableAttributedString::create(u"plain");
    // A null value counts as off just as 0 does. With no stroke width to remove, the result is a
    // null set, not an empty one.
    EXPECT_FALSE(quorReplacementsForAttributesInRangeForApplyingOutlineValue(*plain, { 0, 5 }, Value()));
}

TEST_F(AttributeReplacementsTest, TheEnablingMarkerIsToldByIdentity)
{
    auto text = MutableAttributedString::create(u"new");
    // This text has neither a width nor a stored width, so enabling must supply both defaults: the
    // width -3.0 and a dark blue colour.
    ASSERT_TRUE(applyOutline(*text, quorDefaultOutlineValueForEnablingOutline()));
    EXPECT_EQ(text->attributeAtIndex(plat::StrokeWidthAttributeName, 0), Value(-3.0));
    Color* color = text->attributeAtIndex(plat::StrokeColorAttributeName, 0).asObject<Color>();
    ASSERT_TRUE(color);
    // The count is asserted before the components are indexed, so a colour in another model stops
    // the test here instead of being read past its end.
    ASSERT_EQ(color->numberOfComponents(), 4u);
    EXPECT_DOUBLE_EQ(color->components()[0], 0.11);
    EXPECT_DOUBLE_EQ(color->components()[1], 0.15);
    EXPECT_DOUBLE_EQ(color->components()[2], 0.31);

    // A string "0.0" (or the number) is not the marker: it switches the outline off.
    auto outlined = MutableAttributedString::create(u"x", { { plat::StrokeWidthAttributeName, Value(-2.0) } });
    for (const Value& lookalike : { Value("0.0"), Value(0.0) }) {
        // Each lookalike gets a fresh copy. On a shared text the first pass would already have
        // removed the -2.0, and the second would pass with nothing left to switch off.
        auto copy = MutableAttributedString::createWithAttributedString(*outlined);
        applyOutline(*copy, lookalike);
        EXPECT_TRUE(copy->attributeAtIndex(plat::StrokeWidthAttributeName, 0).isNull());
    }
    // The accessor is called a second time, so the marker must still be recognised in a newly
    // returned Value.
    EXPECT_TRUE(quorIsDefaultOutlineValueForEnablingOutline(quorDefaultOutlineValueForEnablingOutline()));
}

TEST_F(AttributeReplacementsTest, AnExplicitWidthBringsAColourOnlyWhereThereIsNone)
{
    Dictionary withColor { { plat::StrokeColorAttributeName, attributeReplacementsRgb(0, 0, 1) } };
    // With a stroke colour present, a width of 2.0 affects no other attribute, and the null result
    // leaves the caller to apply the width itself.
    EXPECT_FALSE(quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(Value(2.0), withColor));

    // Without a colour the set holds the width as well as a default colour, so applying the set
    // alone completes the change. `applyOutline` depends on this.
    auto affected = quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(Value(2.0), {});
    ASSERT_TRUE(affected);
    EXPECT_EQ(affected->replacementValueForAttributeName(plat::StrokeWidthAttributeName), Value(2.0));
    EXPECT_TRUE(affected->replacementValueForAttributeName(plat::StrokeColorAttributeName).asObject<Color>());
}

TEST_F(AttributeReplacementsTest, GradientTextColourIsMirroredIntoUnsetDependents)
{
    Ref<Color> red = attributeReplacementsRgb(1, 0, 0);
    Ref<KXGradientColor> gradient = KXGradientColor::gradientColorWithStartColorEndColor(
        attributeReplacementsRgb(1, 1, 0), attributeReplacementsRgb(0, 1, 1));
    // The first run has no dependent colours and so takes the mirrors. The second has its own red
    // for all three, which the change must leave alone.
    auto text = attributeReplacementsTwoRuns({},
        { { plat::StrokeColorAttributeName, red }, { plat::UnderlineColorAttributeName, red },
            { plat::StrikethroughColorAttributeName, red } });

    auto replacements = quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
        *text, { 0, 8 }, Value(gradient));
    ASSERT_TRUE(replacements);
    // One replacement for each run, since the attributes change at index 4.
    ASSERT_EQ(replacements->numberOfReplacements(), 2u);
    quorApplyAttributeReplacements(*text, replacements.get(), { 0, 8 });

    for (size_t index : { 0, 4 }) {
        auto* foreground
            = text->attributeAtIndex(plat::ForegroundColorAttributeName, index).asObject<KXGradientColor>();
        ASSERT_TRUE(foreground);
        // The foreground is not the gradient that was passed in but a second gradient colour, with
        // its alpha overridden to 0, that leads back to the first through `originalColor()`. The
        // dependents checked below hold the gradient itself.
        EXPECT_NE(foreground, gradient.get());
        EXPECT_EQ(foreground->originalColor(), gradient.get());
        EXPECT_DOUBLE_EQ(foreground->overriddenAlpha(), 0);
    }
    // The names come from the library, while the second run lists its reds by hand. A name added
    // to the library's list fails at index 4 until that run sets it too.
    for (const std::string& name : quorAttributesDependentOnForegroundColor()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(text->attributeAtIndex(name, 0).asObject(), gradient.get());
        EXPECT_EQ(text->attributeAtIndex(name, 4).asObject(), red.get());
    }

    // Back to a plain colour: the mirrors go, the run's own reds stay.
    Ref<Color> blue = attributeReplacementsRgb(0, 0, 1);
    // Since the old foreground is a gradient, this set carries the new foreground colour too, and
    // the blue checked below arrives without a separate call.
    auto toBlue = quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
        *text, { 0, 8 }, Value(blue));
    ASSERT_TRUE(toBlue);
    quorApplyAttributeReplacements(*text, toBlue.get(), { 0, 8 });
    EXPECT_EQ(text->attributeAtIndex(plat::ForegroundColorAttributeName, 0).asObject(), blue.get());
    EXPECT_EQ(text->attributeAtIndex(plat::ForegroundColorAttributeName, 4).asObject(), blue.get());
    for (const std::string& name : quorAttributesDependentOnForegroundColor()) {
        // The mirrors must be gone, not turned blue.
        EXPECT_TRUE(text->attributeAtIndex(name, 0).isNull());
        EXPECT_EQ(text->attributeAtIndex(name, 4).asObject(), red.get());
    }

    // Plain over plain: nothing but the colour itself, which the caller applies.
    EXPECT_FALSE(quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
        *text, { 0, 8 }, Value(attributeReplacementsRgb(0, 1, 0))));
}

// Checks the rules for a single set: a null Value registers a removal, and applying a set changes
// or removes existing keys but adds none.
TEST_F(AttributeReplacementsTest, ReplacementSetsApplyOnlyToKeysPresent)
{
    auto set = KXAttributeDictionaryReplacements::create();
    set->registerValueForAttributeName(Value(1.0), plat::KernAttributeName);
    set->registerValueForAttributeName(Value(), plat::StrokeWidthAttributeName);
    // Both checks are needed: the null value alone would not show that a removal has been
    // recorded.
    EXPECT_TRUE(set->containsValueForAttributeName(plat::StrokeWidthAttributeName));
    EXPECT_TRUE(set->replacementValueForAttributeName(plat::StrokeWidthAttributeName).isNull());

    Dictionary untouched { { plat::LigatureAttributeName, Value(0) } };
    // Starts as true, so the false expected below proves that the call writes the flag even when
    // nothing changes.
    bool changed = true;
    EXPECT_EQ(set->applyToDictionary(untouched, &changed), untouched);
    EXPECT_FALSE(changed);

    // Kern goes from 0.0 to 1.0 and the stroke width is removed, which leaves one entry. The flag
    // is false from the previous call, so it has to be set again.
    Dictionary touched { { plat::KernAttributeName, Value(0.0) }, { plat::StrokeWidthAttributeName, Value(-3.0) } };
    Dictionary applied = set->applyToDictionary(touched, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(applied, (Dictionary { { plat::KernAttributeName, Value(1.0) } }));

    // Removals stay removals when sets are added together; a later value replaces an earlier one.
    auto other = KXAttributeDictionaryReplacements::create();
    other->registerValueForAttributeName(Value(2.0), plat::KernAttributeName);
    set->addAttributeReplacements(other.get());
    // Adding a null set is allowed and leaves the registered values as they are.
    set->addAttributeReplacements(nullptr);
    EXPECT_EQ(set->replacementValueForAttributeName(plat::KernAttributeName), Value(2.0));
    EXPECT_TRUE(set->containsValueForAttributeName(plat::StrokeWidthAttributeName));
}

TEST_F(AttributeReplacementsTest, RunTableCoversTheClippedRange)
{
    auto text = attributeReplacementsTwoRuns(
        { { plat::KernAttributeName, Value(1.0) } }, { { plat::KernAttributeName, Value(2.0) } });
    // The range is a location and a length. { 2, 100 } is clipped to the 8 characters, leaving 2
    // to 7, and the run boundary at 4 splits that into { 2, 2 } and { 4, 4 }.
    auto replacements = KXAttributedStringReplacements::createWithRangeInAttributedString({ 2, 100 }, *text);
    ASSERT_EQ(replacements->numberOfReplacements(), 2u);
    EXPECT_EQ(replacements->affectedRangeAtReplacementIndex(0), (Range { 2, 2 }));
    EXPECT_EQ(replacements->affectedRangeAtReplacementIndex(1), (Range { 4, 4 }));
    EXPECT_EQ(replacements->actualAttributesAtReplacementIndex(1)[plat::KernAttributeName], Value(2.0));
    // Emptiness is about registered values, not runs: the table has two runs and is still empty.
    EXPECT_TRUE(replacements->isEmpty());

    // An index past the runs has no range: nothing is recorded there.
    replacements->registerValueForAttributeNameAtReplacementIndex(Value(3.0), plat::KernAttributeName, 7);
    EXPECT_TRUE(replacements->isEmpty());
    // The same value at a valid index is recorded, for that run only.
    replacements->registerValueForAttributeNameAtReplacementIndex(Value(3.0), plat::KernAttributeName, 1);
    EXPECT_FALSE(replacements->isEmpty());
    EXPECT_FALSE(replacements->containsValueForAttributeNameAtReplacementIndex(plat::KernAttributeName, 0));

    // The cleanup drops the copies of the runs' attributes, so code that needs them has to read
    // them before this call.
    replacements->cleanupAuxiliaryData();
    EXPECT_TRUE(replacements->actualAttributesAtReplacementIndex(1).empty());

    // A range past the end: no runs, no replacements.
    EXPECT_EQ(
        KXAttributedStringReplacements::createWithRangeInAttributedString({ 8, 5 }, *text)->numberOfReplacements(), 0u);
    // The marker would normally bring a default width and colour, but with no characters in range
    // the result is null.
    EXPECT_FALSE(quorReplacementsForAttributesInRangeForApplyingOutlineValue(
        *text, { 8, 5 }, quorDefaultOutlineValueForEnablingOutline()));
}

class MakeBold : public plat::FontConverter {
public:
    Ref<plat::Font> convertFont(const plat::Font& font) const override
    {
        return plat::FontManager::shared().convertFontToHaveTrait(font, plat::FontManager::BoldTrait);
    }
};

// Sets the foreground colour on a copy and nothing else, so a dependent colour found in a result
// was added by the function under test, not by the converter.
class ColorIn : public KXAttributesConverter {
public:
    explicit ColorIn(Ref<Color> color)
        : color_(std::move(color))
    {
    }
    Dictionary convertAttributes(const Dictionary& attributes) const override
    {
        Dictionary converted = attributes;
        converted.set(plat::ForegroundColorAttributeName, color_);
        return converted;
    }

private:
    Ref<Color> color_;
};

TEST_F(AttributeReplacementsTest, FontPanelConvertersGiveRunByRunChanges)
{
    Ref<plat::Font> sans = plat::FontManager::shared().fontWithFamily("DejaVu Sans", 0, 5, 12);
    // The test needs the DejaVu Sans family and stops here without it.
    ASSERT_TRUE(sans);
    auto text = attributeReplacementsTwoRuns({ { plat::FontAttributeName, sans } }, {});

    // The text's first run has the font and its second has none, so a single call covers a run
    // that changes and one that does not.
    auto bold = quorReplacementsForAttributesInRangeForFontWithFontConverter(*text, { 0, 8 }, MakeBold());
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->attributeNamesAtReplacementIndex(0), std::vector<std::string> { plat::FontAttributeName });
    EXPECT_TRUE(bold->attributeNamesAtReplacementIndex(1).empty()); // no font, left alone
    // The base converter alters no font, and the result is then null rather than a table without
    // entries.
    EXPECT_FALSE(quorReplacementsForAttributesInRangeForFontWithFontConverter(*text, { 0, 8 }, plat::FontConverter()));

    // A gradient through the attributes converter brings its mirrors along.
    Ref<KXGradientColor> gradient = KXGradientColor::gradientColorWithStartColorEndColor(
        attributeReplacementsRgb(1, 0, 0), attributeReplacementsRgb(0, 0, 1));
    auto colored
        = quorReplacementsForAttributesInRangeForAttributesWithAttributesConverter(*text, { 0, 8 }, ColorIn(gradient));
    ASSERT_TRUE(colored);
    // These are replacement indexes, one for each run, not character positions as in the tests
    // above.
    for (size_t index : { 0, 1 }) {
        auto* foreground
            = colored->replacementValueForAttributeNameAtReplacementIndex(plat::ForegroundColorAttributeName, index)
                  .asObject<KXGradientColor>();
        ASSERT_TRUE(foreground);
        EXPECT_EQ(foreground->originalColor(), gradient.get());
        // Neither run has an underline colour of its own, so both take the gradient itself.
        EXPECT_EQ(colored->replacementValueForAttributeNameAtReplacementIndex(plat::UnderlineColorAttributeName, index)
                      .asObject(),
            gradient.get());
    }
    EXPECT_FALSE(quorReplacementsForAttributesInRangeForAttributesWithAttributesConverter(
        *text, { 0, 8 }, KXAttributesConverter()));
}

TEST_F(AttributeReplacementsTest, ChangedAttributesAreToldByIdentity)
{
    Ref<Color> red = attributeReplacementsRgb(1, 0, 0);
    Dictionary before { { plat::ForegroundColorAttributeName, red }, { plat::KernAttributeName, Value(1.0) } };
    Dictionary after { { plat::ForegroundColorAttributeName, attributeReplacementsRgb(1, 0, 0) },
        { plat::LigatureAttributeName, Value(0) } };
    // Goes from `before` to `after` in one set: the colour is replaced, kern is removed and the
    // ligature is added, which covers the three ways a key can differ.
    auto changes = quorAttributeValuesForChangingAttributesIntoAttributes(&before, &after);
    ASSERT_TRUE(changes);
    // An equal colour that is another object counts as a change.
    EXPECT_TRUE(changes->containsValueForAttributeName(plat::ForegroundColorAttributeName));
    EXPECT_TRUE(changes->containsValueForAttributeName(plat::KernAttributeName));
    EXPECT_TRUE(changes->replacementValueForAttributeName(plat::KernAttributeName).isNull());
    EXPECT_EQ(changes->replacementValueForAttributeName(plat::LigatureAttributeName), Value(0));

    EXPECT_FALSE(quorAttributeValuesForChangingAttributesIntoAttributes(&before, &before));
    EXPECT_FALSE(quorAttributeValuesForChangingAttributesIntoAttributes(nullptr, nullptr));
    // A null dictionary stands for an empty one, so both entries of `before` are reported as
    // additions.
    auto fromNothing = quorAttributeValuesForChangingAttributesIntoAttributes(nullptr, &before);
    ASSERT_TRUE(fromNothing);
    EXPECT_EQ(fromNothing->attributeNames().size(), 2u);
}

} // namespace
