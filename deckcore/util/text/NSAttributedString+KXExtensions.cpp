/*
 * Reads, compares, converts and writes text attributes over ranges of attributed strings. Readers
 * go through quorAttribute, which answers the first run's value and uses a comparator to find out
 * whether later runs differ. Direct edits go through quorConvertAttribute, which passes each run's
 * value to a converter and writes back what changed. A second path leaves the string alone and
 * collects changes per run in a KXAttributedStringReplacements, which
 * quorApplyAttributeReplacements writes later; there a new text colour or outline brings its
 * dependent attributes along. Converters return the object they were given to say "no change", so
 * object identity matters throughout.
 */
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/graphics/NSColor+KXGradientColorSupport.h"
#include "deckcore/util/text/KXAttributedStringReplacements.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>
#include <cmath>

// The value that switches the outline on with its remembered width. Its own class, so that no
// number or string a caller passes can be taken for it.
class KXOutlineEnablingMarker : public plat::Object {
    QUOR_OBJECT(KXOutlineEnablingMarker, plat::Object)
public:
    std::string description() const override { return "0.0"; }
};

QUOR_DEFINE_CLASS(KXOutlineEnablingMarker, "KXOutlineEnablingMarker")

namespace {

using plat::Range;
using plat::Value;

// Cuts a range to the string. The length is compared with what remains after the location instead
// of adding the two, so a huge length cannot overflow. In a string of 10 units, {8, 5} becomes {8,
// 2} and {12, 3} becomes the empty {10, 0}.
Range clippedRange(const plat::AttributedString& string, Range range)
{
    uint64_t length = string.length();
    uint64_t location = std::min<uint64_t>(range.location, length);
    return { location, std::min<uint64_t>(range.length, length - location) };
}

// Ranges that do not meet give length 0; the lengths are unsigned, so a plain subtraction would
// wrap to a huge number.
Range intersection(Range a, Range b)
{
    uint64_t start = std::max(a.location, b.location);
    uint64_t end = std::min(a.end(), b.end());
    return { start, end > start ? end - start : 0 };
}

// The end of a run found at `position`, always past it, so that no walk can stand still.
uint64_t nextPosition(Range effective, uint64_t position) { return std::max<uint64_t>(effective.end(), position + 1); }

plat::Font* fontOf(const Value& value) { return value.asObject<plat::Font>(); }
plat::Shadow* shadowOf(const Value& value) { return value.asObject<plat::Shadow>(); }
plat::Color* colorOf(const Value& value) { return value.asObject<plat::Color>(); }
KXGradientColor* gradientOf(const Value& value)
{
    return plat::objectCast<KXGradientColor>(quorGradientColor(colorOf(value)));
}
// A missing paragraph style counts as the default one.
const plat::ParagraphStyle& styleOf(const Value& value)
{
    if (auto* style = value.asObject<plat::ParagraphStyle>()) return *style;
    return *plat::ParagraphStyle::defaultParagraphStyle();
}

// A value that is no font has no traits, so it compares equal to a font that lacks the trait in
// question.
uint32_t traitsOf(const Value& font)
{
    plat::Font* f = fontOf(font);
    return f ? plat::FontManager::shared().traitsOfFont(*f) : 0;
}

// Masking both sides keeps other traits out of the comparison: bold and bold italic agree on bold
// and differ on italic.
bool sameTrait(const Value& a, const Value& b, uint32_t trait)
{
    return (traitsOf(a) & trait) == (traitsOf(b) & trait);
}

// A gradient text colour reads as the colour it was made from (a transparent clone as the
// gradient the user chose).
Value readableColor(const Value& value)
{
    if (KXGradientColor* gradient = gradientOf(value)) return Value(gradient->originalColor());
    return value;
}

} // namespace

// MARK: Approximate comparison

bool quorIsApproximatelyEqual(double a, double b) { return KXWithinRelativeTolerance(a, b, 0.0005); }

bool quorIsApproximatelyZero(double x) { return quorIsApproximatelyEqual(x, 0); }

// Objects are the same here when they are one object, not when isEqual says so; an equal copy
// counts as different. This cheap test decides whether a converted value needs writing, which is
// why converters hand back the original object when nothing changed.
bool quorIsSameValue(const Value& a, const Value& b)
{
    if (a.isObject() || b.isObject()) return a.isObject() && b.isObject() && a.asObject() == b.asObject();
    return a == b;
}

// MARK: Null values and constants

namespace {

// What a missing attribute means, for the attributes that have such a value. The table is
// allocated once and not freed, so it stays usable while other statics are destroyed at exit. Its
// font, style, colour and shadow are shared by all who read them, so a change has to be made on a
// copy, as the converters below do.
const plat::Dictionary& nullValueTable()
{
    static const plat::Dictionary* table = new plat::Dictionary {
        { plat::FontAttributeName, Value(plat::FontManager::shared().userFontOfSize(13)) },
        { plat::ParagraphStyleAttributeName, Value(plat::ParagraphStyle::defaultParagraphStyle()) },
        { plat::ForegroundColorAttributeName, Value(plat::Color::black()) },
        { plat::SuperscriptAttributeName, Value(0) },
        { plat::UnderlineStyleAttributeName, Value(0) },
        { plat::LigatureAttributeName, Value(1) },
        { plat::BaselineOffsetAttributeName, Value(0.0) },
        { plat::KernAttributeName, Value(0.0) },
        { plat::ShadowAttributeName, Value(KXShadow::quorShadowWithDefaultSettingsForTextObject()) },
    };
    return *table;
}

} // namespace

// Names outside the table answer null. Stroke width and stroke colour are among them, so their
// getters have to deal with null themselves.
Value quorNullValueForAttribute(std::string_view name)
{
    const Value* value = nullValueTable().find(name);
    return value ? *value : Value();
}

// Holds just the font, although other attributes have null values too. It answers for places that
// have no character to take attributes from.
plat::Dictionary quorNullAttributes()
{
    return plat::Dictionary { { plat::FontAttributeName, quorNullValueForAttribute(plat::FontAttributeName) } };
}

const std::vector<std::string>& quorAttributesDependentOnForegroundColor()
{
    static const std::vector<std::string>* names = new std::vector<std::string> {
        plat::StrokeColorAttributeName,
        plat::UnderlineColorAttributeName,
        plat::StrikethroughColorAttributeName,
    };
    return *names;
}

// The same object on each call, because it is recognised by identity. It is a request and not a
// width: quorAttributeValuesAffectedByApplyingOutlineValueInDictionary turns it into a number
// before anything is registered for the text.
const Value& quorDefaultOutlineValueForEnablingOutline()
{
    static const Value* marker = new Value(plat::adopt(new KXOutlineEnablingMarker()));
    return *marker;
}

bool quorIsDefaultOutlineValueForEnablingOutline(const Value& value)
{
    return value.isObject() && value.asObject() == quorDefaultOutlineValueForEnablingOutline().asObject();
}

Value quorDefaultOutlineWidthForEnablingOutline() { return Value(-3.0); }

plat::Ref<plat::Color> quorDefaultOutlineColorValue()
{
    // Red, green, blue and alpha: an opaque dark blue.
    const double components[] = { 0.11, 0.15, 0.31, 1.0 };
    return plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), components);
}

// MARK: Reading one attribute over a range

Value quorAttribute(const plat::AttributedString& string, std::string_view name, Range range, bool* multipleValues,
    KXAttributeComparator comparator, bool substitute)
{
    // A range without characters, such as an insertion point, has no run to read. It answers the
    // attribute's null value, or null when `substitute` is off, and cannot hold multiple values.
    Range clipped = clippedRange(string, range);
    if (clipped.length == 0) {
        if (multipleValues) *multipleValues = false;
        return substitute ? quorNullValueForAttribute(name) : Value();
    }
    // First and later runs are both read through this function, so that text colours are compared
    // as the colours the user chose and not as their transparent clones.
    bool isTextColor = name == plat::ForegroundColorAttributeName;
    auto read = [&](uint64_t position, Range* effective) {
        Value value = string.attributeAtIndex(name, position, effective);
        return isTextColor ? readableColor(value) : value;
    };

    Range effective;
    // `first` keeps the raw value for the quick identity check, while `answer` has the null value
    // filled in for real comparisons. If the first run has no ligature attribute and the second
    // holds 1, `first` is null but `answer` is 1, so the two runs agree.
    Value first = read(clipped.location, &effective);
    Value answer = first.isNull() && substitute ? quorNullValueForAttribute(name) : first;
    // A caller that does not ask about multiple values pays for one run, however long the range
    // is.
    if (!multipleValues) return answer;

    *multipleValues = false;
    // The run may begin before the range; its end alone matters for moving on.
    uint64_t position = nextPosition(effective, clipped.location);
    while (position < clipped.end()) {
        Value raw = read(position, &effective);
        position = nextPosition(effective, position);
        // The same object as the first run's: nothing to compare.
        if (quorIsSameValue(raw, first)) continue;
        Value value = raw.isNull() && substitute ? quorNullValueForAttribute(name) : raw;
        // The comparator sets what "different" means. With the bold comparator, two bold fonts of
        // different sizes agree; without a comparator the whole values must be equal.
        bool equal = comparator ? comparator(answer, value) : isQuorAttributeEqualToAttribute(answer, value);
        if (!equal) {
            *multipleValues = true;
            // One difference settles the flag. The answer remains the first run's value, which is
            // what callers show or use for mixed text.
            break;
        }
    }
    return answer;
}

// Reads without null values, so that a missing attribute can be told apart from one set to its
// default.
Value quorActualAttribute(const plat::AttributedString& string, std::string_view name, Range range,
    bool* multipleValues, KXAttributeComparator comparator)
{
    return quorAttribute(string, name, range, multipleValues, comparator, false);
}

Value quorAttributeFromDictionary(std::string_view name, const plat::Dictionary& attributes, bool substitute)
{
    const Value* value = attributes.find(name);
    // A null stored under the name counts the same as a missing entry.
    if (value && !value->isNull()) return *value;
    return substitute ? quorNullValueForAttribute(name) : Value();
}

Value quorActualAttributeFromDictionary(std::string_view name, const plat::Dictionary& attributes)
{
    return quorAttributeFromDictionary(name, attributes, false);
}

// MARK: Getters

void getQuorFontInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Font>& font, Range range, bool* multipleValues)
{
    font = fontOf(quorAttribute(string, plat::FontAttributeName, range, multipleValues));
}

void getQuorFontFamilyInRangeMultipleValues(
    const plat::AttributedString& string, std::string& family, Range range, bool* multipleValues)
{
    // The family comparator makes the flag speak of families alone: two sizes or weights from one
    // family are not multiple values. The family answered is that of the first run.
    plat::Font* font = fontOf(
        quorAttribute(string, plat::FontAttributeName, range, multipleValues, isQuorFamilyOfFontEqualToFamilyOfFont));
    family = font ? font->familyName() : std::string();
}

void getQuorFontSizeInRangeMultipleValues(
    const plat::AttributedString& string, float& size, Range range, bool* multipleValues)
{
    plat::Font* font = fontOf(
        quorAttribute(string, plat::FontAttributeName, range, multipleValues, isQuorSizeOfFontEqualToSizeOfFont));
    size = font ? float(font->size()) : 0;
}

namespace {

// The comparator and the trait have to match: the comparator decides the flag, the trait decides
// the answer. Text without a font is judged by the traits of the null font.
bool readTrait(const plat::AttributedString& string, Range range, bool* multipleValues,
    KXAttributeComparator comparator, uint32_t trait)
{
    return (traitsOf(quorAttribute(string, plat::FontAttributeName, range, multipleValues, comparator)) & trait) != 0;
}

// Text without a shadow reads as the default shadow, so the offset, angle, distance and blur
// getters answer its settings and not zero. The flag compares whole shadows, not the single
// property a getter then takes from the result.
plat::Shadow* readShadow(const plat::AttributedString& string, Range range, bool* multipleValues)
{
    return shadowOf(quorAttribute(string, plat::ShadowAttributeName, range, multipleValues));
}

} // namespace

void getQuorBoldInRangeMultipleValues(
    const plat::AttributedString& string, bool& bold, Range range, bool* multipleValues)
{
    bold = readTrait(string, range, multipleValues, isQuorBoldInFontEqualToBoldInFont, plat::FontManager::BoldTrait);
}

void getQuorItalicInRangeMultipleValues(
    const plat::AttributedString& string, bool& italic, Range range, bool* multipleValues)
{
    italic = readTrait(
        string, range, multipleValues, isQuorItalicInFontEqualToItalicInFont, plat::FontManager::ItalicTrait);
}

void getQuorCondensedInRangeMultipleValues(
    const plat::AttributedString& string, bool& condensed, Range range, bool* multipleValues)
{
    condensed = readTrait(
        string, range, multipleValues, isQuorCondensedInFontEqualToCondensedInFont, plat::FontManager::CondensedTrait);
}

void getQuorExpandedInRangeMultipleValues(
    const plat::AttributedString& string, bool& expanded, Range range, bool* multipleValues)
{
    expanded = readTrait(
        string, range, multipleValues, isQuorExpandedInFontEqualToExpandedInFont, plat::FontManager::ExpandedTrait);
}

void getQuorUnderlinedInRangeMultipleValues(
    const plat::AttributedString& string, bool& underlined, Range range, bool* multipleValues)
{
    // Different nonzero styles all read as underlined, yet a range that mixes them still reports
    // multiple values, since the styles themselves are compared.
    Value style = quorAttribute(string, plat::UnderlineStyleAttributeName, range, multipleValues);
    underlined = style.isNumber() && style.asInt() != 0;
}

void getQuorOutlineEnabledInRangeMultipleValues(
    const plat::AttributedString& string, bool& enabled, Range range, bool* multipleValues)
{
    // Stroke width has no null value, so text without one gives null here and reads as off. The
    // sign makes no difference: −3.0 is on, while −0.7 truncates to zero and is off.
    Value width = quorAttribute(string, plat::StrokeWidthAttributeName, range, multipleValues);
    // Whole percents only: a width between −1 and 1 draws as good as nothing.
    enabled = width.isNumber() && std::trunc(width.asDouble()) != 0;
}

void getQuorOutlineWidthInRangeMultipleValues(
    const plat::AttributedString& string, float& width, Range range, bool* multipleValues)
{
    Value value = quorAttribute(string, plat::StrokeWidthAttributeName, range, multipleValues);
    width = value.isNumber() ? value.asFloat() : 0;
}

void getQuorOutlineColorInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Color>& color, Range range, bool* multipleValues)
{
    color = colorOf(quorAttribute(string, plat::StrokeColorAttributeName, range, multipleValues));
    // Stroke colour has no null value either, so the default outline colour is filled in here and
    // callers get a colour even for text that has none.
    if (!color) color = quorDefaultOutlineColorValue();
}

void getQuorShadowInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Shadow>& shadow, Range range, bool* multipleValues)
{
    shadow = readShadow(string, range, multipleValues);
}

void getQuorShadowEnabledInRangeMultipleValues(
    const plat::AttributedString& string, bool& enabled, Range range, bool* multipleValues)
{
    // This must read the actual attribute. With null values filled in, text without a shadow would
    // answer the default shadow and appear to have one.
    enabled = shadowOf(quorActualAttribute(string, plat::ShadowAttributeName, range, multipleValues)) != nullptr;
}

void getQuorShadowOffsetInRangeMultipleValues(
    const plat::AttributedString& string, plat::Size& offset, Range range, bool* multipleValues)
{
    plat::Shadow* shadow = readShadow(string, range, multipleValues);
    offset = shadow ? shadow->shadowOffset() : plat::Size();
}

void getQuorShadowAngleInRangeMultipleValues(
    const plat::AttributedString& string, float& angle, Range range, bool* multipleValues)
{
    plat::Shadow* shadow = readShadow(string, range, multipleValues);
    angle = shadow ? KXShadow::quorShadowAngleWithShadowOffset(shadow->shadowOffset()) : 0;
}

void getQuorShadowDistanceInRangeMultipleValues(
    const plat::AttributedString& string, float& distance, Range range, bool* multipleValues)
{
    plat::Shadow* shadow = readShadow(string, range, multipleValues);
    distance = shadow ? KXShadow::quorShadowDistanceWithShadowOffset(shadow->shadowOffset()) : 0;
}

void getQuorShadowBlurRadiusInRangeMultipleValues(
    const plat::AttributedString& string, float& radius, Range range, bool* multipleValues)
{
    plat::Shadow* shadow = readShadow(string, range, multipleValues);
    radius = shadow ? float(shadow->shadowBlurRadius()) : 0;
}

void getQuorTextColorInRangeMultipleValues(
    const plat::AttributedString& string, plat::Ref<plat::Color>& color, Range range, bool* multipleValues)
{
    color = colorOf(quorAttribute(string, plat::ForegroundColorAttributeName, range, multipleValues));
}

void getQuorTextAlignmentInRangeMultipleValues(
    const plat::AttributedString& string, uint64_t& alignment, Range range, bool* multipleValues)
{
    // Comparing alignments alone lets paragraphs that differ in spacing or indents still report
    // one alignment. A missing style takes part as the default one, both in the comparator and in
    // the answer.
    Value style = quorAttribute(string, plat::ParagraphStyleAttributeName, range, multipleValues,
        isQuorTextAlignmentInParagraphStyleEqualToParagraphStyle);
    alignment = uint64_t(styleOf(style).alignment());
}

void getQuorSpaceBetweenLinesInRangeMultipleValues(
    const plat::AttributedString& string, float& spacing, Range range, bool* multipleValues)
{
    Value style = quorAttribute(string, plat::ParagraphStyleAttributeName, range, multipleValues,
        isQuorLineSpacingInParagraphStyleEqualToParagraphStyle);
    spacing = float(styleOf(style).lineSpacing());
}

void getQuorSpaceBetweenCharactersInRangeMultipleValues(
    const plat::AttributedString& string, float& spacing, Range range, bool* multipleValues)
{
    Value kern = quorAttribute(string, plat::KernAttributeName, range, multipleValues);
    spacing = kern.isNumber() ? kern.asFloat() : 0;
}

void getQuorAttributesDictionaryInRangeMultipleValues(
    const plat::AttributedString& string, plat::Dictionary& attributes, Range range, bool* multipleValues)
{
    Range clipped = clippedRange(string, range);
    if (clipped.length > 0) {
        Range effective;
        attributes = string.attributesAtIndex(clipped.location, &effective);
        // The effective range covers the whole attribute dictionary, so one look at its end is
        // enough: with range {0, 10} and a first run {0, 4}, 4 < 10 means that attributes change
        // inside the range.
        if (multipleValues) *multipleValues = effective.end() < clipped.end();
        return;
    }
    // An insertion point inside the text takes the attributes of the character that follows it. At
    // the end of the text, or past it, there is no such character and the null attributes answer.
    attributes = range.location < string.length() ? string.attributesAtIndex(range.location) : quorNullAttributes();
    if (multipleValues) *multipleValues = false;
}

// MARK: Comparators

bool isQuorAttributeEqualToAttribute(const Value& a, const Value& b)
{
    if (a.isObject() && b.isObject()) {
        plat::Object* x = a.asObject();
        plat::Object* y = b.asObject();
        // Both sides are asked, so it is enough that one of them knows how to compare itself with
        // the other's class.
        return x == y || y->isEqual(x) || x->isEqual(y);
    }
    return a == b;
}

bool isQuorFamilyOfFontEqualToFamilyOfFont(const Value& a, const Value& b)
{
    plat::Font* x = fontOf(a);
    plat::Font* y = fontOf(b);
    // Two missing fonts are equal; a missing font differs from any present one.
    if (!x || !y) return x == y;
    return x->familyName() == y->familyName();
}

bool isQuorSizeOfFontEqualToSizeOfFont(const Value& a, const Value& b)
{
    plat::Font* x = fontOf(a);
    plat::Font* y = fontOf(b);
    if (!x || !y) return x == y;
    return quorIsApproximatelyEqual(x->size(), y->size());
}

bool isQuorBoldInFontEqualToBoldInFont(const Value& a, const Value& b)
{
    return sameTrait(a, b, plat::FontManager::BoldTrait);
}

bool isQuorItalicInFontEqualToItalicInFont(const Value& a, const Value& b)
{
    return sameTrait(a, b, plat::FontManager::ItalicTrait);
}

bool isQuorCondensedInFontEqualToCondensedInFont(const Value& a, const Value& b)
{
    return sameTrait(a, b, plat::FontManager::CondensedTrait);
}

bool isQuorExpandedInFontEqualToExpandedInFont(const Value& a, const Value& b)
{
    return sameTrait(a, b, plat::FontManager::ExpandedTrait);
}

bool isQuorTextAlignmentInParagraphStyleEqualToParagraphStyle(const Value& a, const Value& b)
{
    return styleOf(a).alignment() == styleOf(b).alignment();
}

bool isQuorLineSpacingInParagraphStyleEqualToParagraphStyle(const Value& a, const Value& b)
{
    return quorIsApproximatelyEqual(styleOf(a).lineSpacing(), styleOf(b).lineSpacing());
}

bool isQuorCombinedLineSpacingInParagraphStyleEqualToParagraphStyle(const Value& a, const Value& b)
{
    const plat::ParagraphStyle& x = styleOf(a);
    const plat::ParagraphStyle& y = styleOf(b);
    // One combined value exists only if line and paragraph spacing agree with each other as well
    // as between the styles; the third test ties them together. A style with line spacing 4 and
    // paragraph spacing 8 therefore does not match even an equal style, because 4 is compared with
    // 8.
    return quorIsApproximatelyEqual(x.lineSpacing(), y.lineSpacing())
        && quorIsApproximatelyEqual(x.paragraphSpacing(), y.paragraphSpacing())
        && quorIsApproximatelyEqual(x.lineSpacing(), y.paragraphSpacing());
}

// MARK: Converters

namespace {

// The font manager's answer, or the font itself when it has none.
Value fontOrOriginal(const plat::Ref<plat::Font>& converted, const Value& original)
{
    // A conversion that yields nothing, the same font or an equal one gives back the original
    // value, so that quorIsSameValue sees no change and the run is not written again.
    if (!converted || converted.get() == fontOf(original) || converted->isEqual(fontOf(original))) return original;
    return Value(converted);
}

Value convertTraits(const Value& font, const Value& traitMask, bool set)
{
    // Adds or removes the traits of the mask and keeps the others: taking bold from bold italic
    // leaves italic. Family, weight and size of the current font are passed on, so that the font
    // manager looks for the nearest relative of the font in use.
    plat::Font* f = fontOf(font);
    if (!f || !traitMask.isNumber()) return font;
    auto mask = uint32_t(traitMask.asInt());
    plat::FontManager& manager = plat::FontManager::shared();
    uint32_t traits = manager.traitsOfFont(*f);
    uint32_t wanted = set ? (traits | mask) : (traits & ~mask);
    // The font already is as wanted, so the font manager is not asked; its answer could be another
    // face with the same traits.
    if (wanted == traits) return font;
    // A family without such a face keeps the font: losing it would take its family and size with
    // it.
    return fontOrOriginal(manager.fontWithFamily(f->familyName(), wanted, manager.weightOfFont(*f), f->size()), font);
}

// Gives the paragraph converters something they may change. The style passed in can be shared with
// other runs and is left untouched; without one the copy starts from the default style.
plat::Ref<plat::MutableParagraphStyle> mutableCopyOf(plat::ParagraphStyle* style)
{
    return plat::MutableParagraphStyle::createWithStyle(
        style ? *style : *plat::ParagraphStyle::defaultParagraphStyle());
}

} // namespace

// Like the other converters that take two Values, this fits quorConvertAttribute: the current
// value first, the target second. A value that is no font, or a target that is no string, gives
// the current value back unchanged.
Value quorConvertFontToFamily(const Value& font, const Value& family)
{
    plat::Font* f = fontOf(font);
    if (!f || !family.isString() || f->familyName() == family.asString()) return font;
    return fontOrOriginal(plat::FontManager::shared().convertFontToFamily(*f, family.asString()), font);
}

// Takes nothing but the family from the other font; its size and traits play no part.
Value quorConvertFontToFamilyInFont(const Value& font, const Value& otherFont)
{
    plat::Font* other = fontOf(otherFont);
    if (!other) return font;
    return quorConvertFontToFamily(font, Value(other->familyName()));
}

Value quorConvertFontToSizeValue(const Value& font, const Value& size)
{
    plat::Font* f = fontOf(font);
    if (!f || !size.isNumber()) return font;
    plat::Ref<plat::Font> converted = quorConvertFontToSize(f, size.asDouble());
    // The Value passed in is returned when the font object did not change, which spares the run a
    // write.
    return converted.get() == f ? font : Value(converted);
}

plat::Ref<plat::Font> quorConvertFontToSize(plat::Font* font, double size)
{
    // A size that is not a positive number leaves the font as it is.
    if (!font || !std::isfinite(size) || size <= 0 || quorIsApproximatelyEqual(font->size(), size)) return font;
    plat::Ref<plat::Font> converted = plat::FontManager::shared().convertFontToSize(*font, size);
    // A font that cannot be made at the new size is kept at its old one, so the text does not lose
    // its font.
    return converted ? converted : plat::Ref<plat::Font>(font);
}

Value quorConvertFontToHaveTrait(const Value& font, const Value& traitMask)
{
    return convertTraits(font, traitMask, true);
}

Value quorConvertFontToNotHaveTrait(const Value& font, const Value& traitMask)
{
    return convertTraits(font, traitMask, false);
}

Value quorConvertShadowToHaveOffsetValue(const Value& shadow, const Value& offset)
{
    plat::Shadow* s = shadowOf(shadow);
    // A missing shadow stays missing: converting an offset does not by itself switch a shadow on.
    // When quorConvertAttribute fills in null values, however, the default shadow arrives here as
    // the current value and the converted copy is written to the text.
    if (!s) return Value();
    if (offset.kind() != Value::Kind::Size) return shadow;
    plat::Ref<plat::Shadow> converted = quorConvertShadowToHaveOffset(s, offset.asSize());
    return converted.get() == s ? shadow : Value(converted);
}

plat::Ref<plat::Shadow> quorConvertShadowToHaveOffset(plat::Shadow* shadow, plat::Size offset)
{
    if (!shadow) return nullptr;
    // One infinite or NaN component rejects the whole offset.
    if (!std::isfinite(offset.width) || !std::isfinite(offset.height)) return shadow;
    plat::Size current = shadow->shadowOffset();
    if (quorIsApproximatelyEqual(current.width, offset.width)
        && quorIsApproximatelyEqual(current.height, offset.height))
        return shadow;
    // The shadow may be shared by other runs, or be the one in the null value table. Changing it
    // in place would alter all of them, so a copy is changed.
    plat::Ref<plat::Shadow> copy = plat::staticCast<plat::Shadow>(shadow->copyObject());
    copy->setShadowOffset(offset);
    return copy;
}

Value quorConvertShadowToHaveAngleValue(const Value& shadow, const Value& angle)
{
    plat::Shadow* s = shadowOf(shadow);
    if (!s) return Value();
    if (!angle.isNumber()) return shadow;
    plat::Ref<plat::Shadow> converted = quorConvertShadowToHaveAngle(s, angle.asFloat());
    return converted.get() == s ? shadow : Value(converted);
}

// Angle and distance are both derived from the offset and not set on their own. Either change is
// therefore worked out as a new offset, from the wanted value and the current offset, and then
// takes the common path with its tolerance check and copying.
plat::Ref<plat::Shadow> quorConvertShadowToHaveAngle(plat::Shadow* shadow, float angle)
{
    if (!shadow) return nullptr;
    if (!std::isfinite(angle)) return shadow;
    return quorConvertShadowToHaveOffset(
        shadow, KXShadow::quorShadowOffsetWithShadowAngleCurrentOffset(angle, shadow->shadowOffset()));
}

Value quorConvertShadowToHaveDistanceValue(const Value& shadow, const Value& distance)
{
    plat::Shadow* s = shadowOf(shadow);
    if (!s) return Value();
    if (!distance.isNumber()) return shadow;
    plat::Ref<plat::Shadow> converted = quorConvertShadowToHaveDistance(s, distance.asFloat());
    return converted.get() == s ? shadow : Value(converted);
}

plat::Ref<plat::Shadow> quorConvertShadowToHaveDistance(plat::Shadow* shadow, float distance)
{
    if (!shadow) return nullptr;
    if (!std::isfinite(distance)) return shadow;
    return quorConvertShadowToHaveOffset(
        shadow, KXShadow::quorShadowOffsetWithShadowDistanceCurrentOffset(distance, shadow->shadowOffset()));
}

Value quorConvertShadowToHaveBlurRadiusValue(const Value& shadow, const Value& radius)
{
    plat::Shadow* s = shadowOf(shadow);
    if (!s) return Value();
    if (!radius.isNumber()) return shadow;
    plat::Ref<plat::Shadow> converted = quorConvertShadowToHaveBlurRadius(s, radius.asFloat());
    return converted.get() == s ? shadow : Value(converted);
}

plat::Ref<plat::Shadow> quorConvertShadowToHaveBlurRadius(plat::Shadow* shadow, float radius)
{
    if (!shadow) return nullptr;
    // A radius within tolerance of the current one returns the same object, which the Value
    // converter above reads as no change.
    if (!std::isfinite(radius) || quorIsApproximatelyEqual(shadow->shadowBlurRadius(), radius)) return shadow;
    plat::Ref<plat::Shadow> copy = plat::staticCast<plat::Shadow>(shadow->copyObject());
    copy->setShadowBlurRadius(radius);
    return copy;
}

// An existing shadow keeps its settings; the default goes to text without one. For this the
// converter has to see actual values, as quorConvertActualAttribute passes them: with null values
// filled in, there would be a shadow already and `defaultShadow` would go unused.
Value quorConvertShadowForEnablingShadowWithDefaultValue(const Value& shadow, const Value& defaultShadow)
{
    return shadowOf(shadow) ? shadow : defaultShadow;
}

Value quorConvertAlignmentInParagraphStyleToValue(const Value& style, const Value& alignment)
{
    if (!alignment.isNumber()) return style;
    auto* current = style.asObject<plat::ParagraphStyle>();
    plat::Ref<plat::ParagraphStyle> converted
        = quorConvertAlignmentInParagraphStyleToAlignment(current, uint64_t(alignment.asInt()));
    // Both pointers are compared, so an unchanged style returns the Value that came in.
    return converted.get() == current ? style : Value(converted);
}

plat::Ref<plat::ParagraphStyle> quorConvertAlignmentInParagraphStyleToAlignment(
    plat::ParagraphStyle* style, uint64_t alignment)
{
    // A missing style does not take this shortcut, even when the default style has the wanted
    // alignment: the text then gets a paragraph style of its own.
    if (style && uint64_t(style->alignment()) == alignment) return style;
    plat::Ref<plat::MutableParagraphStyle> copy = mutableCopyOf(style);
    copy->setAlignment(int64_t(alignment));
    return copy;
}

Value quorConvertLineSpacingInParagraphStyleToValue(const Value& style, const Value& spacing)
{
    if (!spacing.isNumber()) return style;
    auto* current = style.asObject<plat::ParagraphStyle>();
    plat::Ref<plat::ParagraphStyle> converted
        = quorConvertLineSpacingInParagraphStyleToLineSpacing(current, spacing.asFloat());
    return converted.get() == current ? style : Value(converted);
}

plat::Ref<plat::ParagraphStyle> quorConvertLineSpacingInParagraphStyleToLineSpacing(
    plat::ParagraphStyle* style, float spacing)
{
    // With no style and an unusable spacing this returns null, which the caller sees as unchanged.
    if (!std::isfinite(spacing)) return style;
    if (style && quorIsApproximatelyEqual(style->lineSpacing(), spacing)) return style;
    plat::Ref<plat::MutableParagraphStyle> copy = mutableCopyOf(style);
    copy->setLineSpacing(spacing);
    return copy;
}

Value quorConvertCombinedLineSpacingInParagraphStyleToValue(const Value& style, const Value& spacing)
{
    if (!spacing.isNumber()) return style;
    auto* current = style.asObject<plat::ParagraphStyle>();
    plat::Ref<plat::ParagraphStyle> converted
        = quorConvertCombinedLineSpacingInParagraphStyleToLineSpacing(current, spacing.asFloat());
    return converted.get() == current ? style : Value(converted);
}

plat::Ref<plat::ParagraphStyle> quorConvertCombinedLineSpacingInParagraphStyleToLineSpacing(
    plat::ParagraphStyle* style, float spacing)
{
    if (!std::isfinite(spacing)) return style;
    // Both spacings have to match already. A style with 4 and 8 that is set to 4 goes on to the
    // copy and ends with 4 and 4.
    if (style && quorIsApproximatelyEqual(style->lineSpacing(), spacing)
        && quorIsApproximatelyEqual(style->paragraphSpacing(), spacing))
        return style;
    plat::Ref<plat::MutableParagraphStyle> copy = mutableCopyOf(style);
    copy->setLineSpacing(spacing);
    copy->setParagraphSpacing(spacing);
    return copy;
}

// MARK: Writing

void quorApplyAttribute(plat::MutableAttributedString& string, std::string_view name, const Value& value, Range range)
{
    Range clipped = clippedRange(string, range);
    if (clipped.length == 0) return;
    // Null is the request to remove the attribute. Converters and replacement sets rely on this to
    // take an attribute away.
    if (value.isNull())
        string.removeAttribute(name, clipped);
    else
        string.addAttribute(name, value, clipped);
}

// Reads, converts and writes run by run. For range {2, 6} over runs {0, 5} and {5, 5}, the
// converter is called twice and its results go to {2, 3} and {5, 3}; characters outside the range
// keep their values even when they share a run with it.
void quorConvertAttribute(plat::MutableAttributedString& string, std::string_view name, Range range,
    const Value& target, KXAttributeConverter converter, bool substitute)
{
    Range clipped = clippedRange(string, range);
    // These returns come before beginEditing, so that each beginEditing meets its endEditing.
    if (!converter || clipped.length == 0) return;
    string.beginEditing();
    uint64_t position = clipped.location;
    while (position < clipped.end()) {
        Range effective;
        Value raw = string.attributeAtIndex(name, position, &effective);
        Range run = intersection(effective, clipped);
        // The walk moves on by the run found before the write. The write stays inside that run, so
        // the runs still ahead are read as they were.
        position = nextPosition(effective, position);
        Value current = raw.isNull() && substitute ? quorNullValueForAttribute(name) : raw;
        Value converted = converter(current, target);
        // The result is compared with `current`, which has the null value filled in, and not with
        // `raw`. Text without a font whose converter returns the null font unchanged is left
        // without a font attribute instead of having the default written into it.
        if (!quorIsSameValue(converted, current)) quorApplyAttribute(string, name, converted, run);
    }
    string.endEditing();
}

// For converters that must see a missing attribute as null, such as the one that gives a default
// shadow to text without a shadow.
void quorConvertActualAttribute(plat::MutableAttributedString& string, std::string_view name, Range range,
    const Value& target, KXAttributeConverter converter)
{
    quorConvertAttribute(string, name, range, target, converter, false);
}

void quorReplaceAttributeValuesWithAttributeValues(
    plat::MutableAttributedString& string, std::string_view target, std::string_view source, Range range)
{
    Range clipped = clippedRange(string, range);
    // Removing the attribute first would lose the values it is to be given again.
    if (clipped.length == 0 || target == source) return;
    string.beginEditing();
    // Clearing the range first copies absence too: where the source has no value, the target ends
    // up without one instead of keeping its old value.
    string.removeAttribute(target, clipped);
    uint64_t position = clipped.location;
    while (position < clipped.end()) {
        Range effective;
        // The search for the run is limited to the clipped range, so that a long run outside it
        // need not be followed to its ends.
        Value value = string.attributeAtIndex(source, position, &effective, &clipped);
        Range run = intersection(effective, clipped);
        position = nextPosition(effective, position);
        if (!value.isNull() && run.length > 0) string.addAttribute(target, value, run);
    }
    string.endEditing();
}

// The runs come from the replacement set itself. They are positions in the string the set was made
// from, so it must be applied before the characters change.
void quorApplyAttributeReplacements(
    plat::MutableAttributedString& string, const KXAttributedStringReplacements* replacements, Range)
{
    if (!replacements) return;
    string.beginEditing();
    for (size_t index = 0; index < replacements->numberOfReplacements(); ++index) {
        const KXAttributeDictionaryReplacements* set = replacements->replacementsAtIndex(index);
        if (!set) continue;
        Range run = replacements->affectedRangeAtReplacementIndex(index);
        // A registered null removes the attribute, by the rule of quorApplyAttribute; this is how
        // a set switches off an outline width or a dependent colour.
        for (const auto& [name, value] : set->entries()) quorApplyAttribute(string, name, value, run);
    }
    string.endEditing();
}

namespace {

// The default paragraph style with the alignment of `style` (left without one).
plat::Ref<plat::ParagraphStyle> supportedStyleLike(const Value& style)
{
    // Alignment is the one setting carried over. Everything else a paragraph style holds, such as
    // spacing and indents, takes its default.
    plat::Ref<plat::MutableParagraphStyle> supported = mutableCopyOf(nullptr);
    if (auto* current = style.asObject<plat::ParagraphStyle>()) supported->setAlignment(current->alignment());
    return supported;
}

// A missing style counts as unsupported, so cleaning up also gives an explicit default style to
// text that had none.
bool isSupportedStyle(const Value& style)
{
    auto* current = style.asObject<plat::ParagraphStyle>();
    return current && current->isEqual(supportedStyleLike(style).get());
}

// Gives each run the supported form of its style. With `check`, runs already in that form are left
// alone; without it all runs are written, which leads to the same formatting and saves the
// comparison when the caller knows there is work to do.
void removeUnsupportedFormatting(plat::MutableAttributedString& string, bool check)
{
    string.beginEditing();
    uint64_t position = 0;
    while (position < string.length()) {
        Range effective;
        Value style = string.attributeAtIndex(plat::ParagraphStyleAttributeName, position, &effective);
        Range run = intersection(effective, { position, string.length() - position });
        position = nextPosition(effective, position);
        if (check && isSupportedStyle(style)) continue;
        string.addAttribute(plat::ParagraphStyleAttributeName, Value(supportedStyleLike(style)), run);
    }
    string.endEditing();
}

} // namespace

void quorRemoveUnsupportedFormatting(plat::MutableAttributedString& string)
{
    removeUnsupportedFormatting(string, true);
}

void quorRemoveUnsupportedFormattingWithoutCheck(plat::MutableAttributedString& string)
{
    removeUnsupportedFormatting(string, false);
}

// MARK: Replacement sets

namespace {

// Turns an empty set into null, so that callers of the functions below have one test for "nothing
// to replace".
plat::Ref<KXAttributedStringReplacements> nonEmpty(plat::Ref<KXAttributedStringReplacements> replacements)
{
    replacements->cleanupAuxiliaryData();
    return replacements->isEmpty() ? nullptr : std::move(replacements);
}

} // namespace

plat::Ref<KXAttributedStringReplacements>
quorReplacementsAttributesInRangeForApplyingAttributeValueReplaceIfAnyWithValue(const plat::AttributedString& string,
    Range range, std::string_view name, const Value& value, bool replaceIfAny, const Value& withValue)
{
    // Decides whether applying `value` to the range needs more than the value itself. Null means
    // that it does not. Otherwise the set covers all runs: if the second of three runs has
    // dependent changes, it gets those, and the first and third get the plain value.
    auto replacements = KXAttributedStringReplacements::createWithRangeInAttributedString(range, string);
    // With `replaceIfAny` the run gets `withValue`, whatever is registered for it. Without it the
    // run gets `value`, unless something is registered under that name already.
    auto givePlainValue = [&](size_t index) {
        if (replaceIfAny)
            replacements->registerValueForAttributeNameAtReplacementIndex(withValue, name, index);
        else if (!replacements->containsValueForAttributeNameAtReplacementIndex(name, index))
            replacements->registerValueForAttributeNameAtReplacementIndex(value, name, index);
    };
    bool dependentChangesMet = false;
    for (size_t index = 0; index < replacements->numberOfReplacements(); ++index) {
        auto affected = quorAttributeValuesAffectedByApplyingAttributeValueInDictionary(
            name, value, replacements->actualAttributesAtReplacementIndex(index));
        if (affected && !affected->isEmpty()) {
            // From the first run that needs more than the plain value on, every run is covered.
            if (!dependentChangesMet) {
                // These runs were passed before it was known that a set is needed; without this
                // step they would miss the new value.
                for (size_t earlier = 0; earlier < index; ++earlier) givePlainValue(earlier);
                dependentChangesMet = true;
            }
            replacements->addAttributeReplacementsAtReplacementIndex(affected.get(), index);
        } else if (dependentChangesMet) {
            givePlainValue(index);
        }
    }
    // If no run had dependent changes, nothing was registered and the answer is null.
    return nonEmpty(std::move(replacements));
}

plat::Ref<KXAttributedStringReplacements>
quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
    const plat::AttributedString& string, Range range, const Value& color)
{
    Value plain = color;
    // A gradient is not put into the text colour itself. Runs without dependent changes get its
    // transparent clone too, the same form that runs with dependent changes receive; a solid
    // colour is used as it is.
    if (KXGradientColor* gradient = gradientOf(color)) plain = Value(gradient->clonedTransparentColor());
    return quorReplacementsAttributesInRangeForApplyingAttributeValueReplaceIfAnyWithValue(
        string, range, plat::ForegroundColorAttributeName, color, true, plain);
}

plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForApplyingOutlineValue(
    const plat::AttributedString& string, Range range, const Value& outline)
{
    // Runs without dependent changes get the outline value itself, so the last argument is not
    // used here.
    return quorReplacementsAttributesInRangeForApplyingAttributeValueReplaceIfAnyWithValue(
        string, range, plat::StrokeWidthAttributeName, outline, false, Value());
}

plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForFontWithFontConverter(
    const plat::AttributedString& string, Range range, const plat::FontConverter& converter)
{
    auto replacements = KXAttributedStringReplacements::createWithRangeInAttributedString(range, string);
    for (size_t index = 0; index < replacements->numberOfReplacements(); ++index) {
        const plat::Dictionary& attributes = replacements->actualAttributesAtReplacementIndex(index);
        plat::Font* font = fontOf(attributes[plat::FontAttributeName]);
        // Runs without a font attribute are skipped and stay without one; the null font is not
        // converted in its place.
        if (!font) continue;
        plat::Ref<plat::Font> converted = converter.convertFont(*font);
        if (converted && converted.get() != font)
            replacements->registerValueForAttributeNameAtReplacementIndex(
                Value(converted), plat::FontAttributeName, index);
    }
    return nonEmpty(std::move(replacements));
}

plat::Ref<KXAttributedStringReplacements> quorReplacementsForAttributesInRangeForAttributesWithAttributesConverter(
    const plat::AttributedString& string, Range range, const KXAttributesConverter& converter)
{
    auto replacements = KXAttributedStringReplacements::createWithRangeInAttributedString(range, string);
    for (size_t index = 0; index < replacements->numberOfReplacements(); ++index) {
        const plat::Dictionary& attributes = replacements->actualAttributesAtReplacementIndex(index);
        // The converter sees the whole dictionary of a run and may change anything in it.
        // Comparing before with after finds what it did, and the colour and outline rules then add
        // the attributes that have to follow.
        plat::Dictionary converted = converter.convertAttributes(attributes);
        auto changes = quorAttributeValuesForChangingAttributesIntoAttributes(&attributes, &converted);
        if (!changes || changes->isEmpty()) continue;
        if (changes->containsValueForAttributeName(plat::ForegroundColorAttributeName)) {
            Value color = changes->replacementValueForAttributeName(plat::ForegroundColorAttributeName);
            // The rule is asked with the run's old attributes, since these show whether a gradient
            // was in place and which dependent colours mirrored it.
            changes->addAttributeReplacements(
                quorAttributeValuesAffectedByChangingForegroundColorToInDictionary(color, attributes).get());
        }
        if (changes->containsValueForAttributeName(plat::StrokeWidthAttributeName)) {
            Value width = changes->replacementValueForAttributeName(plat::StrokeWidthAttributeName);
            changes->addAttributeReplacements(
                quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(width, attributes).get());
        }
        replacements->addAttributeReplacementsAtReplacementIndex(changes.get(), index);
    }
    return nonEmpty(std::move(replacements));
}

// MARK: Per-dictionary rules

plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByChangingForegroundColorToInDictionary(
    const Value& color, const plat::Dictionary& attributes)
{
    // Three cases: a new gradient puts its clone in the text colour and itself in the dependent
    // colours; a solid colour that replaces a gradient takes the gradient out of them again; a
    // solid colour over a solid one has no dependent changes and answers null.
    KXGradientColor* newGradient = gradientOf(color);
    KXGradientColor* currentGradient = gradientOf(attributes[plat::ForegroundColorAttributeName]);
    Value foreground, dependent;
    if (newGradient) {
        // Plain drawing paints nothing through the clone; the glyph drawing paints the gradient.
        foreground = Value(newGradient->clonedTransparentColor());
        dependent = color;
    } else if (currentGradient) {
        // `dependent` stays null here, so the dependent colours that held the old gradient are
        // removed.
        foreground = color;
    } else {
        return nullptr;
    }

    plat::Ref<KXAttributeDictionaryReplacements> affected;
    for (const std::string& name : quorAttributesDependentOnForegroundColor()) {
        const Value& current = attributes[name];
        // A dependent colour equal to the current gradient was put there along with it and has to
        // change with it. One set separately, such as a red underline, is kept.
        bool mirrorsGradient = currentGradient && current.isObject() && currentGradient->isEqual(current.asObject());
        if (current.isNull() || mirrorsGradient) {
            if (!affected) affected = KXAttributeDictionaryReplacements::create(4);
            affected->registerValueForAttributeName(dependent, name);
        }
    }
    // The text colour joins the set only together with a dependent change. If all the dependent
    // colours are the user's own, the answer is null and the caller sets the text colour as a
    // plain value.
    if (affected) affected->registerValueForAttributeName(foreground, plat::ForegroundColorAttributeName);
    return affected;
}

plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(
    const Value& outline, const plat::Dictionary& attributes)
{
    bool enabling = quorIsDefaultOutlineValueForEnablingOutline(outline);
    // Stays null when the outline is to be switched off, which is what zero, null or any other
    // value that is no number means. The marker becomes the remembered or default width, and a
    // nonzero number is used as it is.
    Value width;
    if (enabling)
        width = quorOutlineValueForEnablingOutlineInAttributeDictionary(attributes);
    else if (outline.isNumber() && !quorIsApproximatelyZero(outline.asDouble()))
        width = outline;

    const Value& strokeWidth = attributes[plat::StrokeWidthAttributeName];
    // The width now in effect; a width of zero counts as no outline.
    Value active;
    if (strokeWidth.isNumber() && !quorIsApproximatelyZero(strokeWidth.asDouble())) active = strokeWidth;

    plat::Ref<KXAttributeDictionaryReplacements> affected;
    if (!width.isNull()) {
        bool hasStoredWidth = !attributes[KXStoredStrokeWidthAttributeName].isNull();
        bool hasStrokeColor = !attributes[plat::StrokeColorAttributeName].isNull();
        // A new width on text that already has its colour: the width alone is applied.
        if (!enabling && !hasStoredWidth && hasStrokeColor) return nullptr;
        affected = KXAttributeDictionaryReplacements::create(3);
        // The remembered width has served its purpose once a width is set. Removing it keeps an
        // old width from coming back later.
        if (hasStoredWidth) affected->registerValueForAttributeName(Value(), KXStoredStrokeWidthAttributeName);
        // An outline without a colour gets the default one, the same that the outline colour
        // getter answers for such text.
        if (!hasStrokeColor)
            affected->registerValueForAttributeName(
                Value(quorDefaultOutlineColorValue()), plat::StrokeColorAttributeName);
    } else {
        // There is no outline to switch off, and a width already set aside is left as it is.
        if (active.isNull()) return nullptr;
        // Switching off keeps the width aside, so that switching on again brings it back.
        affected = KXAttributeDictionaryReplacements::create(2);
        // With a width of −4, switching off stores −4 here and removes the stroke width. Switching
        // on with the marker then reads −4 back, sets it as the width and removes the stored copy.
        affected->registerValueForAttributeName(active, KXStoredStrokeWidthAttributeName);
        affected->registerValueForAttributeName(Value(), plat::StrokeWidthAttributeName);
    }
    // The width travels in the same set as the changes that go with it. When switching off it is
    // null, which repeats the removal registered above.
    if (!affected->isEmpty() || enabling)
        affected->registerValueForAttributeName(width, plat::StrokeWidthAttributeName);
    return affected;
}

// Text colour and stroke width are the two attributes that bring others along; for the rest null
// says that the plain value is enough.
plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesAffectedByApplyingAttributeValueInDictionary(
    std::string_view name, const Value& value, const plat::Dictionary& attributes)
{
    if (name == plat::ForegroundColorAttributeName)
        return quorAttributeValuesAffectedByChangingForegroundColorToInDictionary(value, attributes);
    if (name == plat::StrokeWidthAttributeName)
        return quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(value, attributes);
    return nullptr;
}

plat::Ref<KXAttributeDictionaryReplacements> quorAttributeValuesForChangingAttributesIntoAttributes(
    const plat::Dictionary* oldAttributes, const plat::Dictionary* newAttributes)
{
    // A null dictionary counts as empty, so null and a dictionary with entries make each entry an
    // addition or a removal.
    static const plat::Dictionary empty;
    const plat::Dictionary& before = oldAttributes ? *oldAttributes : empty;
    const plat::Dictionary& after = newAttributes ? *newAttributes : empty;
    plat::Ref<KXAttributeDictionaryReplacements> changes;
    // The set is made at the first difference, so null as the answer means that nothing changed.
    auto record = [&](const Value& value, const std::string& name) {
        if (!changes) changes = KXAttributeDictionaryReplacements::create(after.size());
        changes->registerValueForAttributeName(value, name);
    };
    // Names that are gone are recorded as null, to be removed. Going from kern 1 to ligature 1
    // with the same font object records kern as null and ligature as 1, and leaves the font out.
    // Objects are compared by identity, so an equal but separate font would be recorded.
    for (const auto& [name, value] : before) {
        const Value* now = after.find(name);
        if (!now)
            record(Value(), name);
        else if (!quorIsSameValue(value, *now))
            record(*now, name);
    }
    for (const auto& [name, value] : after)
        if (!before.contains(name)) record(value, name);
    return changes;
}

Value quorOutlineValueForEnablingOutlineInAttributeDictionary(const plat::Dictionary& attributes)
{
    const Value& stored = attributes[KXStoredStrokeWidthAttributeName];
    // A stored width that is no number is passed over for the default.
    return stored.isNumber() ? stored : quorDefaultOutlineWidthForEnablingOutline();
}

// MARK: Whole strings

namespace {

// Returns the string passed in and not a copy, so a caller of the functions below may get back the
// object it gave them, mutable or not. The cast is needed because a Ref holds a non-const object.
plat::Ref<plat::AttributedString> itself(const plat::AttributedString& string)
{
    return const_cast<plat::AttributedString*>(&string);
}

// Walks the text-colour runs of the whole string; `change` answers the colour to set on a run, or
// null to leave it. The copy is made at the first change.
template <class Change>
plat::Ref<plat::AttributedString> withTextColorsChanged(const plat::AttributedString& string, Change change)
{
    plat::Ref<plat::MutableAttributedString> copy;
    uint64_t position = 0;
    while (position < string.length()) {
        Range effective;
        // Runs are read from the original while changes go to the copy, so a write cannot shift
        // the runs still to be read. Both have the same characters, and a run found in one fits
        // the other.
        Value color = string.attributeAtIndex(plat::ForegroundColorAttributeName, position, &effective);
        Range run = intersection(effective, { position, string.length() - position });
        position = nextPosition(effective, position);
        Value replacement = change(color);
        if (replacement.isNull()) continue;
        if (!copy) copy = plat::MutableAttributedString::createWithAttributedString(string);
        copy->addAttribute(plat::ForegroundColorAttributeName, replacement, run);
    }
    // If no run changed, no copy was made and the original is returned.
    return copy ? plat::Ref<plat::AttributedString>(copy) : itself(string);
}

} // namespace

plat::Ref<plat::AttributedString> quorAttributedStringByApplyingColor(
    const plat::AttributedString& string, plat::Color* color)
{
    if (!color || string.length() == 0) return itself(string);
    // Runs that have a text colour keep it; the colour fills the gaps.
    return withTextColorsChanged(
        string, [&](const Value& current) { return current.isNull() ? Value(color) : Value(); });
}

plat::Ref<plat::AttributedString> quorAttributedStringByConvertingGradientColorsToSolidColors(
    const plat::AttributedString& string)
{
    return withTextColorsChanged(string, [](const Value& current) {
        KXGradientColor* gradient = gradientOf(current);
        if (!gradient) return Value();
        // The gradient's start colour is the first choice, then its embedded colour, and white
        // when it has neither, so that text drawn by a transparent clone does not stay invisible.
        if (KXColor* value = gradient->quorKXColor()) return Value(value->quorStartColor());
        return gradient->embeddedColor() ? Value(gradient->embeddedColor()) : Value(plat::Color::white());
    });
}

// Stops at the first run whose style would be changed. Since a missing style counts as
// unsupported, text without paragraph styles answers true; an empty string answers false.
bool quorHasUnsupportedFormatting(const plat::AttributedString& string)
{
    uint64_t position = 0;
    while (position < string.length()) {
        Range effective;
        Value style = string.attributeAtIndex(plat::ParagraphStyleAttributeName, position, &effective);
        if (!isSupportedStyle(style)) return true;
        position = nextPosition(effective, position);
    }
    return false;
}

plat::Ref<plat::AttributedString> quorAttributedStringByRemovingUnsupportedFormatting(
    const plat::AttributedString& string)
{
    // Text that needs no change is returned without copying.
    if (!quorHasUnsupportedFormatting(string)) return itself(string);
    auto copy = plat::MutableAttributedString::createWithAttributedString(string);
    // It is known by now that something must change, so the runs are written without being checked
    // a second time. The work is done on the copy, and the string passed in keeps its formatting.
    quorRemoveUnsupportedFormattingWithoutCheck(*copy);
    return copy;
}
