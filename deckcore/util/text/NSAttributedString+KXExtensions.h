// The attribute layer of styled text: reading one attribute over a range (with whether the range
// mixes values), the value text without an attribute shows, converting a value towards a target,
// and the changes that drag other attributes along (a gradient text colour also colours the
// outline, underline and strikethrough; switching the outline off keeps its width aside).
//
//   bool mixed = false;
//   float size = 0;
//   getQuorFontSizeInRangeMultipleValues(*text, size, { 0, text->length() }, &mixed);
//   quorConvertAttribute(*text, plat::FontAttributeName, range, plat::Value(14.0),
//       quorConvertFontToSizeValue);
//
// Every float is compared approximately: a and b are equal when |a − b| ≤ 0.0005 × max(m(a), m(b))
// with m(x) = |x|, or 1 for x = 0. Ranges count UTF-16 units and are clipped to the string.
//
// Values are answered as they are found: a converter that has nothing to change answers the very
// value it was given (the same object), so callers skip the application, the undo record and the
// notifications by comparing identities (quorIsSameValue).
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Color;
class Font;
class ParagraphStyle;
class Shadow;
} // namespace plat
class KXAttributeDictionaryReplacements;
class KXAttributedStringReplacements;

// The outline width of characters whose outline is switched off, kept so that switching it on
// again restores the width.
inline constexpr const char* KXStoredStrokeWidthAttributeName = "KXStoredStrokeWidth";

// MARK: Approximate comparison

bool quorIsApproximatelyEqual(double a, double b);
bool quorIsApproximatelyZero(double x);
// The same object for object values, equal for plain ones (numbers, strings, geometry).
bool quorIsSameValue(const plat::Value& a, const plat::Value& b);

// MARK: Comparators, converters, attributes converters

// Answers whether two values of an attribute count as the same (the first is the value that
// will be answered).
using KXAttributeComparator = bool (*)(const plat::Value& a, const plat::Value& b);
// Converts the current value of an attribute towards a target; answers the current value itself
// (quorIsSameValue) when it already matches.
using KXAttributeConverter = plat::Value (*)(const plat::Value& current, const plat::Value& target);

// Something that turns one run's attribute dictionary into another when text is reformatted
// (the font panel's character attributes); the default changes nothing.
class KXAttributesConverter {
public:
    virtual ~KXAttributesConverter() = default;
    virtual plat::Dictionary convertAttributes(const plat::Dictionary& attributes) const { return attributes; }
};

// MARK: Null values and constants

// What text without the attribute shows: the user font at 13, the default paragraph style,
// black, superscript 0, underline 0, ligature 1, baseline offset 0.0, kern 0.0 and the default
// shadow of text objects. Null for any other attribute. The same objects for the whole process.
plat::Value quorNullValueForAttribute(std::string_view name);
// Only the font entry of the table above.
plat::Dictionary quorNullAttributes();
// Stroke colour, underline colour, strikethrough colour: the attributes that mirror a gradient
// text colour.
const std::vector<std::string>& quorAttributesDependentOnForegroundColor();

// The value that switches the outline on with its remembered width: one object for the whole
// process, told apart by identity (its text, "0.0", is never read as a number).
const plat::Value& quorDefaultOutlineValueForEnablingOutline();
bool quorIsDefaultOutlineValueForEnablingOutline(const plat::Value& value);
// −3.0: outline and fill at 3 % of the point size.
plat::Value quorDefaultOutlineWidthForEnablingOutline();
// Calibrated RGB (0.11, 0.15, 0.31), alpha 1, made anew on each call.
plat::Ref<plat::Color> quorDefaultOutlineColorValue();

// MARK: Reading one attribute over a range

// The value at the range's start (the null value when absent and `substitute`; a gradient text
// colour as the colour it was made from). `multipleValues`, when given, becomes true when a later
// run of the range holds a value that `comparator` (default: isQuorAttributeEqualToAttribute)
// does not count as the same. An empty range answers the null value (or null) and false.
plat::Value quorAttribute(const plat::AttributedString& string, std::string_view name, plat::Range range,
    bool* multipleValues = nullptr, KXAttributeComparator comparator = nullptr, bool substitute = true);
plat::Value quorActualAttribute(const plat::AttributedString& string, std::string_view name, plat::Range range,
    bool* multipleValues = nullptr, KXAttributeComparator comparator = nullptr);
// One dictionary's value; the null value when absent and `substitute`.
plat::Value quorAttributeFromDictionary(
    std::string_view name, const plat::Dictionary& attributes, bool substitute = true);
plat::Value quorActualAttributeFromDictionary(std::string_view name, const plat::Dictionary& attributes);

// MARK: Getters
// Each reads one attribute over the range (null values substituted, except for the shadow-enabled
// flag) and answers what it derives from the value at the range's start.

void getQuorFontInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Font>& font, plat::Range range, bool* multipleValues);
void getQuorFontFamilyInRangeMultipleValues(
    const plat::AttributedString& string, std::string& family, plat::Range range, bool* multipleValues);
void getQuorFontSizeInRangeMultipleValues(
    const plat::AttributedString& string, float& size, plat::Range range, bool* multipleValues);
void getQuorBoldInRangeMultipleValues(
    const plat::AttributedString& string, bool& bold, plat::Range range, bool* multipleValues);
void getQuorItalicInRangeMultipleValues(
    const plat::AttributedString& string, bool& italic, plat::Range range, bool* multipleValues);
void getQuorCondensedInRangeMultipleValues(
    const plat::AttributedString& string, bool& condensed, plat::Range range, bool* multipleValues);
void getQuorExpandedInRangeMultipleValues(
    const plat::AttributedString& string, bool& expanded, plat::Range range, bool* multipleValues);
// True when an underline style is present and its integer value is not 0.
void getQuorUnderlinedInRangeMultipleValues(
    const plat::AttributedString& string, bool& underlined, plat::Range range, bool* multipleValues);
// True when a stroke width is present and its truncated integer value is not 0 (a width between
// −1 and 1 reads as off).
void getQuorOutlineEnabledInRangeMultipleValues(
    const plat::AttributedString& string, bool& enabled, plat::Range range, bool* multipleValues);
// The stroke width, 0 when absent.
void getQuorOutlineWidthInRangeMultipleValues(
    const plat::AttributedString& string, float& width, plat::Range range, bool* multipleValues);
// The stroke colour, the default outline colour when absent.
void getQuorOutlineColorInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Color>& color, plat::Range range, bool* multipleValues);
// The shadow (the default text shadow when absent).
void getQuorShadowInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Shadow>& shadow, plat::Range range, bool* multipleValues);
// Whether a shadow is present (no substitution).
void getQuorShadowEnabledInRangeMultipleValues(
    const plat::AttributedString& string, bool& enabled, plat::Range range, bool* multipleValues);
void getQuorShadowOffsetInRangeMultipleValues(
    const plat::AttributedString& string, plat::Size& offset, plat::Range range, bool* multipleValues);
void getQuorShadowAngleInRangeMultipleValues(
    const plat::AttributedString& string, float& angle, plat::Range range, bool* multipleValues);
void getQuorShadowDistanceInRangeMultipleValues(
    const plat::AttributedString& string, float& distance, plat::Range range, bool* multipleValues);
void getQuorShadowBlurRadiusInRangeMultipleValues(
    const plat::AttributedString& string, float& radius, plat::Range range, bool* multipleValues);
// A gradient's transparent clone reads as the gradient colour it was made from.
void getQuorTextColorInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Color>& color, plat::Range range, bool* multipleValues);
void getQuorTextAlignmentInRangeMultipleValues(
    const plat::AttributedString& string, uint64_t& alignment, plat::Range range, bool* multipleValues);
void getQuorSpaceBetweenLinesInRangeMultipleValues(
    const plat::AttributedString& string, float& spacing, plat::Range range, bool* multipleValues);
// The kern value, 0 when absent.
void getQuorSpaceBetweenCharactersInRangeMultipleValues(
    const plat::AttributedString& string, float& spacing, plat::Range range, bool* multipleValues);
// The attributes at the range's start; mixed when their run ends before the range does. An empty
// range: the attributes at its location, or the null attributes at or past the end.
void getQuorAttributesDictionaryInRangeMultipleValues(
    const plat::AttributedString& string, plat::Dictionary& attributes, plat::Range range, bool* multipleValues);

// MARK: Comparators

bool isQuorAttributeEqualToAttribute(const plat::Value& a, const plat::Value& b);
bool isQuorFamilyOfFontEqualToFamilyOfFont(const plat::Value& a, const plat::Value& b);
bool isQuorSizeOfFontEqualToSizeOfFont(const plat::Value& a, const plat::Value& b);
bool isQuorBoldInFontEqualToBoldInFont(const plat::Value& a, const plat::Value& b);
bool isQuorItalicInFontEqualToItalicInFont(const plat::Value& a, const plat::Value& b);
bool isQuorCondensedInFontEqualToCondensedInFont(const plat::Value& a, const plat::Value& b);
bool isQuorExpandedInFontEqualToExpandedInFont(const plat::Value& a, const plat::Value& b);
bool isQuorTextAlignmentInParagraphStyleEqualToParagraphStyle(const plat::Value& a, const plat::Value& b);
bool isQuorLineSpacingInParagraphStyleEqualToParagraphStyle(const plat::Value& a, const plat::Value& b);
// Line spacing against line spacing, paragraph spacing against paragraph spacing, and the first's
// line spacing against the second's paragraph spacing.
bool isQuorCombinedLineSpacingInParagraphStyleEqualToParagraphStyle(const plat::Value& a, const plat::Value& b);

// MARK: Converters
// All of the KXAttributeConverter kind: the current value and a target, answering the current
// value itself when it already matches the target. Targets are the value forms (a string, a
// number, a size, a font, a shadow).

// Target: a family name. Through the shared FontManager.
plat::Value quorConvertFontToFamily(const plat::Value& font, const plat::Value& family);
// Target: a font whose family is taken.
plat::Value quorConvertFontToFamilyInFont(const plat::Value& font, const plat::Value& otherFont);
// Target: a number.
plat::Value quorConvertFontToSizeValue(const plat::Value& font, const plat::Value& size);
plat::Ref<plat::Font> quorConvertFontToSize(plat::Font* font, double size);
// Target: a number holding a trait mask (italic 1, bold 2, expanded 32, condensed 64). The font of
// the family with those traits set (or cleared), the font's weight breaking ties and its size; the
// font itself when the family has no such face.
plat::Value quorConvertFontToHaveTrait(const plat::Value& font, const plat::Value& traitMask);
plat::Value quorConvertFontToNotHaveTrait(const plat::Value& font, const plat::Value& traitMask);
// Shadows: a copy with the new offset (a size), angle, distance or blur radius (numbers), the
// shadow itself when approximately equal, null for no shadow.
plat::Value quorConvertShadowToHaveOffsetValue(const plat::Value& shadow, const plat::Value& offset);
plat::Ref<plat::Shadow> quorConvertShadowToHaveOffset(plat::Shadow* shadow, plat::Size offset);
plat::Value quorConvertShadowToHaveAngleValue(const plat::Value& shadow, const plat::Value& angle);
plat::Ref<plat::Shadow> quorConvertShadowToHaveAngle(plat::Shadow* shadow, float angle);
plat::Value quorConvertShadowToHaveDistanceValue(const plat::Value& shadow, const plat::Value& distance);
plat::Ref<plat::Shadow> quorConvertShadowToHaveDistance(plat::Shadow* shadow, float distance);
plat::Value quorConvertShadowToHaveBlurRadiusValue(const plat::Value& shadow, const plat::Value& radius);
plat::Ref<plat::Shadow> quorConvertShadowToHaveBlurRadius(plat::Shadow* shadow, float radius);
// The current shadow when there is one, else the default shadow given as target.
plat::Value quorConvertShadowForEnablingShadowWithDefaultValue(
    const plat::Value& shadow, const plat::Value& defaultShadow);
// Paragraph styles: a mutable copy with the new alignment (an integer), line spacing, or line and
// paragraph spacing (numbers).
plat::Value quorConvertAlignmentInParagraphStyleToValue(const plat::Value& style, const plat::Value& alignment);
plat::Ref<plat::ParagraphStyle> quorConvertAlignmentInParagraphStyleToAlignment(
    plat::ParagraphStyle* style, uint64_t alignment);
plat::Value quorConvertLineSpacingInParagraphStyleToValue(const plat::Value& style, const plat::Value& spacing);
plat::Ref<plat::ParagraphStyle> quorConvertLineSpacingInParagraphStyleToLineSpacing(
    plat::ParagraphStyle* style, float spacing);
plat::Value quorConvertCombinedLineSpacingInParagraphStyleToValue(const plat::Value& style, const plat::Value& spacing);
plat::Ref<plat::ParagraphStyle> quorConvertCombinedLineSpacingInParagraphStyleToLineSpacing(
    plat::ParagraphStyle* style, float spacing);

// MARK: Writing

// Sets the attribute over a non-empty range, or removes it for a null value.
void quorApplyAttribute(
    plat::MutableAttributedString& string, std::string_view name, const plat::Value& value, plat::Range range);
// Converts each run of one attribute in the range (its null value when absent and `substitute`)
// and applies what the converter answers where it is another value; one editing batch.
void quorConvertAttribute(plat::MutableAttributedString& string, std::string_view name, plat::Range range,
    const plat::Value& target, KXAttributeConverter converter, bool substitute = true);
void quorConvertActualAttribute(plat::MutableAttributedString& string, std::string_view name, plat::Range range,
    const plat::Value& target, KXAttributeConverter converter);
// Removes `target` over the range, then copies each run of `source` into it.
void quorReplaceAttributeValuesWithAttributeValues(
    plat::MutableAttributedString& string, std::string_view target, std::string_view source, plat::Range range);
// Applies every recorded replacement over the run it was computed for (the range is not used).
void quorApplyAttributeReplacements(
    plat::MutableAttributedString& string, const KXAttributedStringReplacements* replacements, plat::Range range);
// Paragraph formatting other than alignment: the default paragraph style with each run's
// alignment, on the unsupported runs or on every run.
void quorRemoveUnsupportedFormatting(plat::MutableAttributedString& string);
void quorRemoveUnsupportedFormattingWithoutCheck(plat::MutableAttributedString& string);

// MARK: Replacement sets
// Each answers the replacements per run of the range, or null when none is needed (the caller
// then applies the one attribute in the ordinary way).

// The general builder: once a run needs dependent changes, every run of the range is covered;
// runs without dependent changes get `withValue` for the attribute when `replaceIfAny`, else
// `value` where nothing is registered for it yet.
plat::Ref<KXAttributedStringReplacements>
quorReplacementsAttributesInRangeForApplyingAttributeValueReplaceIfAnyWithValue(const plat::AttributedString& string,
    plat::Range range, std::string_view name, const plat::Value& value, bool replaceIfAny,
    const plat::Value& withValue);
// A new text colour (a gradient colour goes in as its transparent clone).
plat::Ref<KXAttributedStringReplacements>
quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
    const plat::AttributedString& string, plat::Range range, const plat::Value& color);
// A new outline value: a number, null (off) or the enabling marker.
plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForApplyingOutlineValue(
    const plat::AttributedString& string, plat::Range range, const plat::Value& outline);
// Every run's font through the converter, where it answers another font.
plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForFontWithFontConverter(
    const plat::AttributedString& string, plat::Range range, const plat::FontConverter& converter);
// Every run's attributes through the converter, with the colour and outline rules on what changed.
plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForAttributesWithAttributesConverter(
    const plat::AttributedString& string, plat::Range range, const KXAttributesConverter& converter);

// MARK: Per-dictionary rules
// Each answers the changes one run's attributes need, or null when none.

// A gradient colour: its clone as text colour and the gradient in the dependents that are unset
// or mirror the old gradient. Leaving a gradient: the plain colour and the mirrors removed.
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByChangingForegroundColorToInDictionary(
    const plat::Value& color, const plat::Dictionary& attributes);
// Switching the outline off keeps the width in KXStoredStrokeWidth; the enabling marker brings it
// back (else −3.0) and supplies the default outline colour where there is none.
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(
    const plat::Value& outline, const plat::Dictionary& attributes);
// The colour rule for the text colour, the outline rule for the stroke width, null otherwise.
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByApplyingAttributeValueInDictionary(
    std::string_view name, const plat::Value& value, const plat::Dictionary& attributes);
// One entry per key whose value differs (objects by identity): the new value, or a removal.
// Either dictionary may be null (empty).
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesForChangingAttributesIntoAttributes(
    const plat::Dictionary* oldAttributes, const plat::Dictionary* newAttributes);
// The stored outline width, else −3.0.
plat::Value quorOutlineValueForEnablingOutlineInAttributeDictionary(const plat::Dictionary& attributes);

// MARK: Whole strings
// Each answers the string itself when nothing changes, else a changed mutable copy.

// The colour on every run without a text colour.
plat::Ref<plat::AttributedString> quorAttributedStringByApplyingColor(
    const plat::AttributedString& string, plat::Color* color);
// Gradient text colours replaced by their gradient's start colour.
plat::Ref<plat::AttributedString> quorAttributedStringByConvertingGradientColorsToSolidColors(
    const plat::AttributedString& string);
// A run is supported when its paragraph style is the default one with the run's alignment; a run
// without a paragraph style is not.
bool quorHasUnsupportedFormatting(const plat::AttributedString& string);
plat::Ref<plat::AttributedString> quorAttributedStringByRemovingUnsupportedFormatting(
    const plat::AttributedString& string);
