#include "deckcore/util/text/KXAttributedStringReplacements.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTableBlock.h"

bool quorIsApproximatelyEqual(double, double) { return false; }
bool quorIsApproximatelyZero(double) { return false; }
bool quorIsSameValue(const plat::Value&, const plat::Value&) { return false; }

plat::Value quorNullValueForAttribute(std::string_view) { return {}; }
plat::Dictionary quorNullAttributes() { return {}; }
const std::vector<std::string>& quorAttributesDependentOnForegroundColor()
{
    static const std::vector<std::string> names;
    return names;
}
const plat::Value& quorDefaultOutlineValueForEnablingOutline() { return plat::Value::null(); }
bool quorIsDefaultOutlineValueForEnablingOutline(const plat::Value&) { return false; }
plat::Value quorDefaultOutlineWidthForEnablingOutline() { return {}; }
plat::Ref<plat::Color> quorDefaultOutlineColorValue() { return nullptr; }

plat::Value quorAttribute(
    const plat::AttributedString&, std::string_view, plat::Range, bool*, KXAttributeComparator, bool)
{
    return {};
}
plat::Value quorActualAttribute(
    const plat::AttributedString&, std::string_view, plat::Range, bool*, KXAttributeComparator)
{
    return {};
}
plat::Value quorAttributeFromDictionary(std::string_view, const plat::Dictionary&, bool) { return {}; }
plat::Value quorActualAttributeFromDictionary(std::string_view, const plat::Dictionary&) { return {}; }

void getQuorFontInRangeMultipleValues(const plat::AttributedString&, plat::Ref<plat::Font>&, plat::Range, bool*) { }
void getQuorFontFamilyInRangeMultipleValues(const plat::AttributedString&, std::string&, plat::Range, bool*) { }
void getQuorFontSizeInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorBoldInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorItalicInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorCondensedInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorExpandedInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorUnderlinedInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorOutlineEnabledInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorOutlineWidthInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorOutlineColorInRangeMultipleValues(
    const plat::AttributedString&, plat::Ref<plat::Color>&, plat::Range, bool*)
{
}
void getQuorShadowInRangeMultipleValues(const plat::AttributedString&, plat::Ref<plat::Shadow>&, plat::Range, bool*) { }
void getQuorShadowEnabledInRangeMultipleValues(const plat::AttributedString&, bool&, plat::Range, bool*) { }
void getQuorShadowOffsetInRangeMultipleValues(const plat::AttributedString&, plat::Size&, plat::Range, bool*) { }
void getQuorShadowAngleInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorShadowDistanceInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorShadowBlurRadiusInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorTextColorInRangeMultipleValues(const plat::AttributedString&, plat::Ref<plat::Color>&, plat::Range, bool*)
{
}
void getQuorTextAlignmentInRangeMultipleValues(const plat::AttributedString&, uint64_t&, plat::Range, bool*) { }
void getQuorSpaceBetweenLinesInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorSpaceBetweenCharactersInRangeMultipleValues(const plat::AttributedString&, float&, plat::Range, bool*) { }
void getQuorAttributesDictionaryInRangeMultipleValues(
    const plat::AttributedString&, plat::Dictionary&, plat::Range, bool*)
{
}

bool isQuorAttributeEqualToAttribute(const plat::Value&, const plat::Value&) { return false; }
bool isQuorFamilyOfFontEqualToFamilyOfFont(const plat::Value&, const plat::Value&) { return false; }
bool isQuorSizeOfFontEqualToSizeOfFont(const plat::Value&, const plat::Value&) { return false; }
bool isQuorBoldInFontEqualToBoldInFont(const plat::Value&, const plat::Value&) { return false; }
bool isQuorItalicInFontEqualToItalicInFont(const plat::Value&, const plat::Value&) { return false; }
bool isQuorCondensedInFontEqualToCondensedInFont(const plat::Value&, const plat::Value&) { return false; }
bool isQuorExpandedInFontEqualToExpandedInFont(const plat::Value&, const plat::Value&) { return false; }
bool isQuorTextAlignmentInParagraphStyleEqualToParagraphStyle(const plat::Value&, const plat::Value&) { return false; }
bool isQuorLineSpacingInParagraphStyleEqualToParagraphStyle(const plat::Value&, const plat::Value&) { return false; }
bool isQuorCombinedLineSpacingInParagraphStyleEqualToParagraphStyle(const plat::Value&, const plat::Value&)
{
    return false;
}

plat::Value quorConvertFontToFamily(const plat::Value& font, const plat::Value&) { return font; }
plat::Value quorConvertFontToFamilyInFont(const plat::Value& font, const plat::Value&) { return font; }
plat::Value quorConvertFontToSizeValue(const plat::Value& font, const plat::Value&) { return font; }
plat::Ref<plat::Font> quorConvertFontToSize(plat::Font* font, double) { return font; }
plat::Value quorConvertFontToHaveTrait(const plat::Value& font, const plat::Value&) { return font; }
plat::Value quorConvertFontToNotHaveTrait(const plat::Value& font, const plat::Value&) { return font; }
plat::Value quorConvertShadowToHaveOffsetValue(const plat::Value& shadow, const plat::Value&) { return shadow; }
plat::Ref<plat::Shadow> quorConvertShadowToHaveOffset(plat::Shadow* shadow, plat::Size) { return shadow; }
plat::Value quorConvertShadowToHaveAngleValue(const plat::Value& shadow, const plat::Value&) { return shadow; }
plat::Ref<plat::Shadow> quorConvertShadowToHaveAngle(plat::Shadow* shadow, float) { return shadow; }
plat::Value quorConvertShadowToHaveDistanceValue(const plat::Value& shadow, const plat::Value&) { return shadow; }
plat::Ref<plat::Shadow> quorConvertShadowToHaveDistance(plat::Shadow* shadow, float) { return shadow; }
plat::Value quorConvertShadowToHaveBlurRadiusValue(const plat::Value& shadow, const plat::Value&) { return shadow; }
plat::Ref<plat::Shadow> quorConvertShadowToHaveBlurRadius(plat::Shadow* shadow, float) { return shadow; }
plat::Value quorConvertShadowForEnablingShadowWithDefaultValue(const plat::Value& shadow, const plat::Value&)
{
    return shadow;
}
plat::Value quorConvertAlignmentInParagraphStyleToValue(const plat::Value& style, const plat::Value&) { return style; }
plat::Ref<plat::ParagraphStyle> quorConvertAlignmentInParagraphStyleToAlignment(plat::ParagraphStyle* style, uint64_t)
{
    return style;
}
plat::Value quorConvertLineSpacingInParagraphStyleToValue(const plat::Value& style, const plat::Value&)
{
    return style;
}
plat::Ref<plat::ParagraphStyle> quorConvertLineSpacingInParagraphStyleToLineSpacing(plat::ParagraphStyle* style, float)
{
    return style;
}
plat::Value quorConvertCombinedLineSpacingInParagraphStyleToValue(const plat::Value& style, const plat::Value&)
{
    return style;
}
plat::Ref<plat::ParagraphStyle> quorConvertCombinedLineSpacingInParagraphStyleToLineSpacing(
    plat::ParagraphStyle* style, float)
{
    return style;
}

void quorApplyAttribute(plat::MutableAttributedString&, std::string_view, const plat::Value&, plat::Range) { }
void quorConvertAttribute(
    plat::MutableAttributedString&, std::string_view, plat::Range, const plat::Value&, KXAttributeConverter, bool)
{
}
void quorConvertActualAttribute(
    plat::MutableAttributedString&, std::string_view, plat::Range, const plat::Value&, KXAttributeConverter)
{
}
void quorReplaceAttributeValuesWithAttributeValues(
    plat::MutableAttributedString&, std::string_view, std::string_view, plat::Range)
{
}
void quorApplyAttributeReplacements(plat::MutableAttributedString&, const KXAttributedStringReplacements*, plat::Range)
{
}
void quorRemoveUnsupportedFormatting(plat::MutableAttributedString&) { }
void quorRemoveUnsupportedFormattingWithoutCheck(plat::MutableAttributedString&) { }

plat::Ref<KXAttributedStringReplacements>
quorReplacementsAttributesInRangeForApplyingAttributeValueReplaceIfAnyWithValue(
    const plat::AttributedString&, plat::Range, std::string_view, const plat::Value&, bool, const plat::Value&)
{
    return nullptr;
}
plat::Ref<KXAttributedStringReplacements>
quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
    const plat::AttributedString&, plat::Range, const plat::Value&)
{
    return nullptr;
}
plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForApplyingOutlineValue(
    const plat::AttributedString&, plat::Range, const plat::Value&)
{
    return nullptr;
}
plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForFontWithFontConverter(
    const plat::AttributedString&, plat::Range, const plat::FontConverter&)
{
    return nullptr;
}
plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForAttributesWithAttributesConverter(
    const plat::AttributedString&, plat::Range, const KXAttributesConverter&)
{
    return nullptr;
}

plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByChangingForegroundColorToInDictionary(
    const plat::Value&, const plat::Dictionary&)
{
    return nullptr;
}
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(
    const plat::Value&, const plat::Dictionary&)
{
    return nullptr;
}
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByApplyingAttributeValueInDictionary(
    std::string_view, const plat::Value&, const plat::Dictionary&)
{
    return nullptr;
}
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesForChangingAttributesIntoAttributes(
    const plat::Dictionary*, const plat::Dictionary*)
{
    return nullptr;
}
plat::Value quorOutlineValueForEnablingOutlineInAttributeDictionary(const plat::Dictionary&) { return {}; }

plat::Ref<plat::AttributedString> quorAttributedStringByApplyingColor(
    const plat::AttributedString& string, plat::Color*)
{
    return const_cast<plat::AttributedString*>(&string);
}
plat::Ref<plat::AttributedString> quorAttributedStringByConvertingGradientColorsToSolidColors(
    const plat::AttributedString& string)
{
    return const_cast<plat::AttributedString*>(&string);
}
bool quorHasUnsupportedFormatting(const plat::AttributedString&) { return false; }
plat::Ref<plat::AttributedString> quorAttributedStringByRemovingUnsupportedFormatting(
    const plat::AttributedString& string)
{
    return const_cast<plat::AttributedString*>(&string);
}
