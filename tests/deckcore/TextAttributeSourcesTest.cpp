// Attribute dictionaries and attributed strings answering the text interfaces, as the store's
// attribute sources.
#include "deckcore/text/NSAttributedString+KXCoreTextInterface.h"
#include "deckcore/text/NSDictionary+KXCoreTextAttributes.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

using plat::Color;
using plat::Dictionary;
using plat::Ref;
using plat::Value;

namespace {

// Wraps attribute dictionaries and attributed strings in objects that answer questions about font,
// colour, outline, shadow and size, and checks the answers. An attribute that is present is
// answered from what the wrapper holds, while most absent ones fall back on shared null values.
// The last test goes the other way, from a loosely typed value to its dictionary or to an object
// that answers the attributes interface. The fixture's pool stays open for the whole test body, so
// autoreleased objects live until the test ends.
class TextAttributeSourcesTest : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
};

TEST_F(TextAttributeSourcesTest, AnEmptyDictionaryAnswersTheNullValues)
{
    auto empty = KXDictionaryTextAttributes::create({});
    ASSERT_TRUE(empty->quorFont());
    // Compares pointers, not contents: the fallback has to be the shared null object itself, not
    // an equal copy.
    EXPECT_EQ(empty->quorFont().get(), quorNullValueForAttribute(plat::FontAttributeName).asObject());
    EXPECT_FLOAT_EQ(empty->quorFontSize(), 13);
    EXPECT_EQ(empty->quorTextColor().get(), quorNullValueForAttribute(plat::ForegroundColorAttributeName).asObject());
    EXPECT_EQ(empty->quorTextAlignment(), 0u);
    EXPECT_FALSE(empty->isQuorUnderlined());
    EXPECT_FALSE(empty->isQuorOutlineEnabled());
    // No stroke colour: the outline takes the text colour.
    EXPECT_EQ(empty->quorOutlineColor().get(), empty->quorTextColor().get());
    // No shadow, yet the null shadow's geometry.
    Ref<KXShadow> textShadow = KXShadow::quorShadowWithDefaultSettingsForTextObject();
    // Enabled and geometry are separate answers. Code that reads the angle or distance must not
    // take a value there as a sign that a shadow is drawn.
    EXPECT_FALSE(empty->isQuorShadowEnabled());
    EXPECT_FLOAT_EQ(empty->quorShadowAngle(), textShadow->quorShadowAngle());
    EXPECT_FLOAT_EQ(empty->quorShadowDistance(), textShadow->quorShadowDistance());
    EXPECT_FLOAT_EQ(empty->quorShadowBlurRadius(), 3);
}

TEST_F(TextAttributeSourcesTest, ADictionaryAnswersFromWhatItHolds)
{
    Ref<KXGradientColor> gradient
        = KXGradientColor::gradientColorWithStartColorEndColor(Color::createSRGB(1, 0, 0), Color::createSRGB(0, 0, 1));
    auto held = KXDictionaryTextAttributes::create({
        { plat::StrokeWidthAttributeName, Value(0.0) },
        { plat::ForegroundColorAttributeName, gradient->clonedTransparentColor() },
        { plat::KernAttributeName, Value(1.5) },
        { plat::UnderlineStyleAttributeName, Value(1) },
    });
    // Presence of a stroke width counts, whatever its value.
    EXPECT_TRUE(held->isQuorOutlineEnabled());
    // The stored 0 is returned as it is. A width of zero does not fall back on a default and does
    // not switch the outline off.
    EXPECT_FLOAT_EQ(held->quorOutlineWidth(), 0);
    // The dictionary holds the gradient's transparent clone, but the answer is the very gradient
    // it was cloned from, so a gradient survives the trip through a plain colour attribute.
    EXPECT_EQ(held->quorTextColor().get(), gradient.get());
    EXPECT_FLOAT_EQ(held->quorSpaceBetweenCharacters(), 1.5);
    EXPECT_TRUE(held->isQuorUnderlined());
}

TEST_F(TextAttributeSourcesTest, AnAttributedStringAnswersOverItsWholeLength)
{
    Ref<plat::Font> sans = plat::FontManager::shared().fontWithFamily("DejaVu Sans", 0, 5, 12);
    Ref<plat::Font> serif = plat::FontManager::shared().fontWithFamily("DejaVu Serif", 0, 5, 18);
    // Both families must be installed. A null font here would make the mixed-size checks below
    // meaningless.
    ASSERT_TRUE(sans && serif);
    auto string = plat::MutableAttributedString::create(u"ab", { { plat::FontAttributeName, sans } });
    // Covers only the second character, so "a" stays at 12 points in the sans font and "b" becomes
    // 18 in the serif one.
    string->addAttribute(plat::FontAttributeName, serif, { 1, 1 });
    auto text = KXAttributedStringTextInterface::create(string);

    float size = 0;
    bool mixed = false;
    // The value comes from the start of the string and the flag reports that later text differs:
    // sizes 12 and 18 give 12 with mixed set to true. Both outputs start at values that would fail
    // the checks if they were left unwritten.
    text->getQuorFontSizeMultipleValues(size, &mixed);
    EXPECT_FLOAT_EQ(size, 12);
    EXPECT_TRUE(mixed);
    EXPECT_EQ(text->quorFontFamily(), "DejaVu Sans");
    EXPECT_EQ(text->quorString(), "ab");
    EXPECT_FALSE(text->isQuorEmpty());
    EXPECT_FALSE(text->hasBackground());
    // Unlike the text colour, a missing background has no null value to stand in for it, so
    // callers must expect null here.
    EXPECT_FALSE(text->quorTextBackgroundColor());
    // It answers the interfaces when asked for them.
    EXPECT_EQ(plat::query<KXCoreTextInterface>(text.get()), text.get());
    EXPECT_EQ(plat::query<KXCoreTextAttributes>(text.get()), text.get());
}

TEST_F(TextAttributeSourcesTest, AnEmptyStringMeasuresOneBlankInItsAttributes)
{
    auto text = KXAttributedStringTextInterface::create(plat::AttributedString::create());
    EXPECT_TRUE(text->isQuorEmpty());
    EXPECT_EQ(text->quorString(), "");
    // Even with no characters to carry attributes, the dictionary is not empty: it still offers a
    // font, and nothing else.
    EXPECT_EQ(text->quorTextAttributesDictionary().keys(), std::vector<std::string> { plat::FontAttributeName });

    // The empty string has no attributes of its own, so the blank it is measured as takes the null
    // attributes.
    auto blank = plat::AttributedString::create(u" ", quorNullAttributes());
    plat::Size expected = quorSizeForAttributedString(*blank, 200, false);
    plat::Size measured = text->quorRequiredSizeToFitWidthFixedWidth(200, false);
    EXPECT_DOUBLE_EQ(measured.width, expected.width);
    EXPECT_DOUBLE_EQ(measured.height, expected.height);

    // A text storage and an equal plain string measure alike.
    auto plain = plat::AttributedString::create(u"Measured alike", quorNullAttributes());
    auto storage = plat::TextStorage::create();
    // Gives the storage the same characters and attributes as the plain string, so only the class
    // of the two differs.
    storage->setAttributedString(*plain);
    plat::Size a = KXAttributedStringTextInterface::create(plain)->quorRequiredSizeToFitWidthFixedWidth(150, true);
    plat::Size b = KXAttributedStringTextInterface::create(storage)->quorRequiredSizeToFitWidthFixedWidth(150, true);
    EXPECT_DOUBLE_EQ(a.width, b.width);
    EXPECT_DOUBLE_EQ(a.height, b.height);
}

TEST_F(TextAttributeSourcesTest, SourcesResolveToTheirAttributes)
{
    Dictionary kerned { { plat::KernAttributeName, Value(2.0) } };
    auto string = plat::AttributedString::create(u"k", kerned);

    // Three forms of one source: the dictionary itself, a string carrying it, and a wrapper around
    // that string. Each leads back to the same attributes.
    EXPECT_EQ(KXTextAttributesDictionaryOfSource(Value(kerned)), kerned);
    EXPECT_EQ(KXTextAttributesDictionaryOfSource(Value(string)), kerned);
    EXPECT_EQ(KXTextAttributesDictionaryOfSource(Value(KXAttributedStringTextInterface::create(string))), kerned);
    EXPECT_FALSE(KXTextAttributesDictionaryOfSource(Value()));
    // A colour is an object but no attribute source, so it is turned down just like the null value
    // above.
    EXPECT_FALSE(KXTextAttributesDictionaryOfSource(Value(Color::black())));

    for (const Value& source : { Value(kerned), Value(string) }) {
        // The reference must stay in scope for the rest of the pass, because the query below hands
        // back a raw pointer to the interface of this object.
        Ref<plat::Object> attributes = KXCoreTextAttributesOfSource(source);
        ASSERT_TRUE(attributes);
        auto* answer = plat::query<KXCoreTextAttributes>(attributes.get());
        ASSERT_TRUE(answer);
        EXPECT_FLOAT_EQ(answer->quorSpaceBetweenCharacters(), 2);
    }
    // A number gives no object at all, so callers have to check the result before they query it.
    EXPECT_FALSE(KXCoreTextAttributesOfSource(Value(42)));
}

} // namespace
