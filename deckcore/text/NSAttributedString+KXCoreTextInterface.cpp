/*
 * Lets one attributed string answer the questions a text store answers, over its whole length. The
 * multiple-value getters do the work by handing the string and its full range to the range
 * operations; the plain getters call those same getters through answer() and drop the mixed flag,
 * so both families agree. The two size methods swap an empty string for a blank, then measure a
 * text storage and a plain string by different functions. KXCoreTextAttributesOfSource at the end
 * picks the adapter for a source of unknown kind. The only state is string_, which create() sets
 * non-null.
 */
#include "deckcore/text/NSAttributedString+KXCoreTextInterface.h"
#include "deckcore/text/NSDictionary+KXCoreTextAttributes.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/Sel.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"

// Both protocols are adopted because the class overrides both groups of methods: the plain getters
// of one and the multiple-value getters and measurements of the other.
QUOR_DEFINE_CLASS(KXAttributedStringTextInterface, "KXAttributedStringTextInterface", [](plat::Class& c) {
    c.adopt(KXCoreTextAttributes::protocol());
    c.adopt(KXCoreTextInterface::protocol());
})

plat::Ref<KXAttributedStringTextInterface> KXAttributedStringTextInterface::create(
    plat::Ref<plat::AttributedString> string)
{
    auto adapter = plat::adopt(new KXAttributedStringTextInterface());
    // The getters dereference string_ without a check, so a null argument is replaced by an empty
    // string here. The adapter holds a reference, not a copy: a text storage edited later is read
    // with its new contents, since wholeRange() asks for the length on each call.
    adapter->string_ = string ? std::move(string) : plat::AttributedString::create();
    return adapter;
}

// MARK: Multiple-value getters: the range operations over the whole string

void KXAttributedStringTextInterface::getQuorFontMultipleValues(plat::Ref<plat::Font>& font, bool* multipleValues)
{
    // The flag pointer is passed on as it came. The plain getters send null through here, so the
    // range operations must accept a null flag; that holds for each getter in this group.
    getQuorFontInRangeMultipleValues(*string_, font, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorFontFamilyMultipleValues(std::string& family, bool* multipleValues)
{
    getQuorFontFamilyInRangeMultipleValues(*string_, family, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorFontSizeMultipleValues(float& size, bool* multipleValues)
{
    getQuorFontSizeInRangeMultipleValues(*string_, size, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorBoldMultipleValues(bool& bold, bool* multipleValues)
{
    getQuorBoldInRangeMultipleValues(*string_, bold, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorItalicMultipleValues(bool& italic, bool* multipleValues)
{
    getQuorItalicInRangeMultipleValues(*string_, italic, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorUnderlinedMultipleValues(bool& underlined, bool* multipleValues)
{
    getQuorUnderlinedInRangeMultipleValues(*string_, underlined, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorCondensedMultipleValues(bool& condensed, bool* multipleValues)
{
    getQuorCondensedInRangeMultipleValues(*string_, condensed, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorExpandedMultipleValues(bool& expanded, bool* multipleValues)
{
    getQuorExpandedInRangeMultipleValues(*string_, expanded, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorShadowEnabledMultipleValues(bool& enabled, bool* multipleValues)
{
    getQuorShadowEnabledInRangeMultipleValues(*string_, enabled, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorShadowAngleMultipleValues(float& angle, bool* multipleValues)
{
    getQuorShadowAngleInRangeMultipleValues(*string_, angle, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorShadowBlurRadiusMultipleValues(float& radius, bool* multipleValues)
{
    getQuorShadowBlurRadiusInRangeMultipleValues(*string_, radius, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorShadowOffsetMultipleValues(plat::Size& offset, bool* multipleValues)
{
    getQuorShadowOffsetInRangeMultipleValues(*string_, offset, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorShadowDistanceMultipleValues(float& distance, bool* multipleValues)
{
    getQuorShadowDistanceInRangeMultipleValues(*string_, distance, wholeRange(), multipleValues);
}
// The whole shadow object is available only here: this getter has no plain counterpart below,
// unlike the angle, blur radius, offset and distance.
void KXAttributedStringTextInterface::getQuorShadowMultipleValues(plat::Ref<plat::Shadow>& shadow, bool* multipleValues)
{
    getQuorShadowInRangeMultipleValues(*string_, shadow, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorTextColorMultipleValues(
    plat::Ref<plat::Color>& color, bool* multipleValues)
{
    getQuorTextColorInRangeMultipleValues(*string_, color, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorTextAlignmentMultipleValues(uint64_t& alignment, bool* multipleValues)
{
    getQuorTextAlignmentInRangeMultipleValues(*string_, alignment, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorSpaceBetweenLinesMultipleValues(float& spacing, bool* multipleValues)
{
    getQuorSpaceBetweenLinesInRangeMultipleValues(*string_, spacing, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorSpaceBetweenCharactersMultipleValues(float& spacing, bool* multipleValues)
{
    getQuorSpaceBetweenCharactersInRangeMultipleValues(*string_, spacing, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorOutlineEnabledMultipleValues(bool& enabled, bool* multipleValues)
{
    getQuorOutlineEnabledInRangeMultipleValues(*string_, enabled, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorOutlineWidthMultipleValues(float& width, bool* multipleValues)
{
    getQuorOutlineWidthInRangeMultipleValues(*string_, width, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorOutlineColorMultipleValues(
    plat::Ref<plat::Color>& color, bool* multipleValues)
{
    getQuorOutlineColorInRangeMultipleValues(*string_, color, wholeRange(), multipleValues);
}
void KXAttributedStringTextInterface::getQuorTextAttributesMultipleValues(
    plat::Dictionary& attributes, bool* multipleValues)
{
    // KXTextAttributesDictionaryOfSource calls this same range operation directly for an
    // attributed string, so a change of operation here would make the two routes to the dictionary
    // differ.
    getQuorAttributesDictionaryInRangeMultipleValues(*string_, attributes, wholeRange(), multipleValues);
}

// MARK: Plain getters: the multiple-value getters without the flag

namespace {

// Runs one multiple-value getter with a null flag and returns what it wrote. T has to be spelled
// out by the caller because only Getter can be deduced, and it must be exactly the type the getter
// takes by reference: answer<double> with a getter taking float& would not compile.
template <class T, class Getter> T answer(KXAttributedStringTextInterface& text, Getter getter)
{
    // Value-initialised, so a getter that writes nothing still yields a defined result: null for a
    // reference, 0 for a number, false for a flag, an empty string or dictionary.
    T value {};
    (text.*getter)(value, nullptr);
    return value;
}

} // namespace

plat::Ref<plat::Font> KXAttributedStringTextInterface::quorFont()
{
    return answer<plat::Ref<plat::Font>>(*this, &KXAttributedStringTextInterface::getQuorFontMultipleValues);
}
std::string KXAttributedStringTextInterface::quorFontFamily()
{
    return answer<std::string>(*this, &KXAttributedStringTextInterface::getQuorFontFamilyMultipleValues);
}
float KXAttributedStringTextInterface::quorFontSize()
{
    // A string with mixed sizes still gives one number here, and nothing tells the caller that it
    // was mixed. Code that must show a mixed state has to call the multiple-value getter with a
    // flag.
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorFontSizeMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorBold()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorBoldMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorItalic()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorItalicMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorUnderlined()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorUnderlinedMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorCondensed()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorCondensedMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorExpanded()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorExpandedMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorOutlineEnabled()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorOutlineEnabledMultipleValues);
}
float KXAttributedStringTextInterface::quorOutlineWidth()
{
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorOutlineWidthMultipleValues);
}
plat::Ref<plat::Color> KXAttributedStringTextInterface::quorOutlineColor()
{
    return answer<plat::Ref<plat::Color>>(*this, &KXAttributedStringTextInterface::getQuorOutlineColorMultipleValues);
}
bool KXAttributedStringTextInterface::isQuorShadowEnabled()
{
    return answer<bool>(*this, &KXAttributedStringTextInterface::getQuorShadowEnabledMultipleValues);
}
float KXAttributedStringTextInterface::quorShadowAngle()
{
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorShadowAngleMultipleValues);
}
plat::Size KXAttributedStringTextInterface::quorShadowOffset()
{
    return answer<plat::Size>(*this, &KXAttributedStringTextInterface::getQuorShadowOffsetMultipleValues);
}
float KXAttributedStringTextInterface::quorShadowBlurRadius()
{
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorShadowBlurRadiusMultipleValues);
}
float KXAttributedStringTextInterface::quorShadowDistance()
{
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorShadowDistanceMultipleValues);
}
plat::Ref<plat::Color> KXAttributedStringTextInterface::quorTextColor()
{
    return answer<plat::Ref<plat::Color>>(*this, &KXAttributedStringTextInterface::getQuorTextColorMultipleValues);
}
uint64_t KXAttributedStringTextInterface::quorTextAlignment()
{
    return answer<uint64_t>(*this, &KXAttributedStringTextInterface::getQuorTextAlignmentMultipleValues);
}
float KXAttributedStringTextInterface::quorSpaceBetweenLines()
{
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorSpaceBetweenLinesMultipleValues);
}
float KXAttributedStringTextInterface::quorSpaceBetweenCharacters()
{
    return answer<float>(*this, &KXAttributedStringTextInterface::getQuorSpaceBetweenCharactersMultipleValues);
}
plat::Dictionary KXAttributedStringTextInterface::quorTextAttributesDictionary()
{
    // Also supplies the attributes of the blank that stands in for an empty string when measuring,
    // where the range asked for is { 0, 0 }.
    return answer<plat::Dictionary>(*this, &KXAttributedStringTextInterface::getQuorTextAttributesMultipleValues);
}

// MARK: The rest

plat::Ref<plat::Color> KXAttributedStringTextInterface::quorTextBackgroundColor() { return nullptr; }
bool KXAttributedStringTextInterface::hasBackground() { return false; }
std::string KXAttributedStringTextInterface::quorString() { return string_->string(); }
// Judged by length alone, so a string holding a single space is not empty, and it is measured as
// itself.
bool KXAttributedStringTextInterface::isQuorEmpty() { return string_->length() == 0; }

namespace {

// An empty string measures as one blank carrying its attributes, so that it takes one line's
// height as an empty store does.
plat::Ref<plat::AttributedString> measurableString(KXAttributedStringTextInterface& text)
{
    // A string with text is returned as the same object, which lets the callers below still
    // recognise a text storage by its class. An empty text storage is replaced by the plain blank,
    // so it is no longer measured as a storage.
    if (text.attributedString()->length() > 0) return text.attributedString();
    return plat::AttributedString::create(u" ", text.quorTextAttributesDictionary());
}

} // namespace

plat::Size KXAttributedStringTextInterface::quorRequiredSizeToFitWidthFixedWidth(float width, bool fixedWidth)
{
    plat::Ref<plat::AttributedString> string = measurableString(*this);
    // The cast is made on the result of measurableString(), not on string_, so that the blank is
    // what gets measured when the text is empty.
    if (auto* storage = plat::objectCast<plat::TextStorage>(string.get()))
        return quorSizeForTextStorage(*storage, width, fixedWidth);
    return quorSizeForAttributedString(*string, width, fixedWidth);
}

// Takes the height first and the width limit second, the reverse of the width-first method above;
// both are floats, so swapped arguments compile without complaint.
plat::Size KXAttributedStringTextInterface::quorRequiredSizeForTextBlockOfHeightMaximumWidth(
    float height, float maximumWidth)
{
    plat::Ref<plat::AttributedString> string = measurableString(*this);
    if (auto* storage = plat::objectCast<plat::TextStorage>(string.get()))
        return quorTextBlockSizeForTextStorage(*storage, height, maximumWidth);
    return quorTextBlockSizeForAttributedString(*string, height, maximumWidth);
}

// Tries the kinds of source in a fixed order and returns at the first match.
// KXTextAttributesDictionaryOfSource follows the same order, so the two should be changed
// together, or one source could be read in two different ways.
plat::Ref<plat::Object> KXCoreTextAttributesOfSource(const plat::Value& source)
{
    if (source.isDictionary()) return KXDictionaryTextAttributes::create(source.asDictionary());
    plat::Object* object = source.asObject();
    if (!object) return nullptr;
    // Tested before the interface and selector checks, so a text storage, being an attributed
    // string itself, is wrapped directly.
    if (auto* string = plat::objectCast<plat::AttributedString>(object))
        return KXAttributedStringTextInterface::create(string);
    // No adapter is made here: the result refers to the object that answered the interface, so
    // what it reports later follows its own state.
    if (plat::Object* answer = object->queryQuorInterface(KXCoreTextAttributes::protocol())) return answer;
    static const plat::Sel textStorage("textStorage");
    // perform() is reached only by objects that answer the selector. An answer that is null or not
    // an attributed string falls through to the null result.
    if (object->respondsToSelector(textStorage)) {
        plat::Value storage = object->perform(textStorage);
        if (auto* string = plat::objectCast<plat::AttributedString>(storage.asObject()))
            return KXAttributedStringTextInterface::create(string);
    }
    return nullptr;
}
