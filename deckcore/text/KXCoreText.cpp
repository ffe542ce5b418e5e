#include "deckcore/text/KXCoreText.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"

QUOR_DEFINE_CLASS(KXCoreText, "KXCoreText", [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

KXCoreText::KXCoreText()
    : textStorage_(plat::TextStorage::create(u" "))
{
}

KXCoreText::~KXCoreText() = default;

plat::Ref<KXCoreText> KXCoreText::createWithAttributes(const plat::Value&) { return plat::make<KXCoreText>(); }
plat::Ref<KXCoreText> KXCoreText::createWithAttributedString(const plat::AttributedString&)
{
    return plat::make<KXCoreText>();
}
plat::Ref<KXCoreText> KXCoreText::createWithStringAttributes(const std::string&, const plat::Value&)
{
    return plat::make<KXCoreText>();
}
plat::Ref<KXCoreText> KXCoreText::createWithText(const plat::Value&) { return plat::make<KXCoreText>(); }
plat::Ref<KXCoreText> KXCoreText::createWithAttributedStringDummyString(const plat::AttributedString&, bool)
{
    return plat::make<KXCoreText>();
}

void KXCoreText::setParent(KXCoreTextParent* parent) { parent_ = parent; }
plat::UndoManager* KXCoreText::undoManager() const { return parent_ ? parent_->undoManager() : nullptr; }

std::string KXCoreText::quorString() const { return {}; }
plat::Ref<plat::AttributedString> KXCoreText::quorText() const { return plat::AttributedString::create(); }
plat::Range KXCoreText::wholeRange() const { return { 0, textStorage_->length() }; }
plat::Ref<plat::AttributedString> KXCoreText::copiedRealAttributedString() const
{
    return plat::AttributedString::createWithAttributedString(*textStorage_);
}
plat::Ref<plat::AttributedString> KXCoreText::copiedRealAttributedStringFromRange(plat::Range range) const
{
    return textStorage_->attributedSubstringFromRange(range);
}
void KXCoreText::setSerializedText(const plat::AttributedString*) { }

bool KXCoreText::getQuorFontMultipleValues(plat::Ref<plat::Font>*, bool*) const { return false; }
bool KXCoreText::getQuorFontFamilyMultipleValues(std::string*, bool*) const { return false; }
bool KXCoreText::getQuorFontSizeMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorBoldMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorItalicMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorUnderlinedMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorCondensedMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorExpandedMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorShadowEnabledMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorShadowAngleMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorShadowBlurRadiusMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorShadowOffsetMultipleValues(plat::Size*, bool*) const { return false; }
bool KXCoreText::getQuorShadowDistanceMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorShadowMultipleValues(plat::Ref<plat::Shadow>*, bool*) const { return false; }
bool KXCoreText::getQuorTextColorMultipleValues(plat::Ref<plat::Color>*, bool*) const { return false; }
bool KXCoreText::getQuorTextAlignmentMultipleValues(uint64_t*, bool*) const { return false; }
bool KXCoreText::getQuorSpaceBetweenLinesMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorSpaceBetweenCharactersMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorOutlineEnabledMultipleValues(bool*, bool*) const { return false; }
bool KXCoreText::getQuorOutlineWidthMultipleValues(float*, bool*) const { return false; }
bool KXCoreText::getQuorOutlineColorMultipleValues(plat::Ref<plat::Color>*, bool*) const { return false; }
bool KXCoreText::getQuorTextAttributesMultipleValues(plat::Dictionary*, bool*) const { return false; }

plat::Ref<plat::Font> KXCoreText::quorFont() const { return nullptr; }
std::string KXCoreText::quorFontFamily() const { return {}; }
float KXCoreText::quorFontSize() const { return 0; }
bool KXCoreText::isQuorBold() const { return false; }
bool KXCoreText::isQuorItalic() const { return false; }
bool KXCoreText::isQuorUnderlined() const { return false; }
bool KXCoreText::isQuorCondensed() const { return false; }
bool KXCoreText::isQuorExpanded() const { return false; }
bool KXCoreText::isQuorOutlineEnabled() const { return false; }
float KXCoreText::quorOutlineWidth() const { return 0; }
plat::Ref<plat::Color> KXCoreText::quorOutlineColor() const { return nullptr; }
bool KXCoreText::isQuorShadowEnabled() const { return false; }
float KXCoreText::quorShadowAngle() const { return 0; }
plat::Size KXCoreText::quorShadowOffset() const { return {}; }
float KXCoreText::quorShadowBlurRadius() const { return 0; }
float KXCoreText::quorShadowDistance() const { return 0; }
plat::Ref<plat::Color> KXCoreText::quorTextColor() const { return nullptr; }
uint64_t KXCoreText::quorTextAlignment() const { return 0; }
float KXCoreText::quorSpaceBetweenLines() const { return 0; }
float KXCoreText::quorSpaceBetweenCharacters() const { return 0; }
plat::Dictionary KXCoreText::quorTextAttributesDictionary() const { return {}; }

plat::Size KXCoreText::quorRequiredSizeToFitWidthFixedWidth(float, bool) const { return {}; }
plat::Size KXCoreText::quorRequiredSizeForTextBlockOfHeightMaximumWidth(float, float) const { return {}; }
plat::Size KXCoreText::quorSizeForTextWithWidthFixedWidth(const KXCoreText*, float, bool) { return {}; }
plat::Size KXCoreText::quorSizeForTextBlockOfHeightMaxWidth(const KXCoreText*, float, float) { return {}; }
plat::Size KXCoreText::quorSizeForTextWithOptions(const KXCoreText*, const KXTextObjectAutoresizingOptions&)
{
    return {};
}

plat::Color* KXCoreText::quorTextBackgroundColor() const
{
    return hasBackgroundColor_ ? backgroundColor_.get() : nullptr;
}
void KXCoreText::setBackgroundColorUndoActionName(plat::Color* color, const std::string&) { backgroundColor_ = color; }
void KXCoreText::setQuorTextBackgroundColorUndoActionName(plat::Color*, const std::string&) { }
void KXCoreText::setHasBackgroundUndoActionName(bool, const std::string&) { }

void KXCoreText::setQuorFontUndoActionName(plat::Font*, const std::string&) { }
void KXCoreText::setQuorFontFamilyUndoActionName(const std::string&, const std::string&) { }
void KXCoreText::setQuorFontFamilyWithFontUndoActionName(plat::Font*, const std::string&) { }
void KXCoreText::setQuorFontSizeUndoActionName(float, const std::string&) { }
void KXCoreText::setQuorBoldUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorItalicUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorUnderlinedUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorExpandedUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorCondensedUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorOutlineEnabledUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorOutlineWidthUndoActionName(float, const std::string&) { }
void KXCoreText::setQuorOutlineColorUndoActionName(plat::Color*, const std::string&) { }
void KXCoreText::startOutlineMutating() { }
void KXCoreText::finishOutlineMutatingUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorShadowEnabledUndoActionName(bool, const std::string&) { }
void KXCoreText::setQuorShadowAngleUndoActionName(float, const std::string&) { }
void KXCoreText::setQuorShadowOffsetUndoActionName(plat::Size, const std::string&) { }
void KXCoreText::setQuorShadowBlurRadiusUndoActionName(float, const std::string&) { }
void KXCoreText::setQuorShadowDistanceUndoActionName(float, const std::string&) { }
void KXCoreText::setQuorTextColorUndoActionName(plat::Color*, const std::string&) { }
void KXCoreText::setQuorTextAlignmentUndoActionName(uint64_t, const std::string&) { }
void KXCoreText::setQuorSpaceBetweenLinesUndoActionName(float, const std::string&) { }
void KXCoreText::setQuorSpaceBetweenCharactersUndoActionName(float, const std::string&) { }
void KXCoreText::applyQuorTextAttributesUndoActionName(const plat::Value&, const std::string&) { }
void KXCoreText::applyFontWithFontConverterUndoActionName(const plat::FontConverter&, const std::string&) { }
void KXCoreText::applyCharacterAttributesWithAttributesConverterUndoActionName(
    const plat::AttributesConverter&, const std::string&)
{
}

void KXCoreText::quorReplaceTextUndoActionName(const plat::Value&, const std::string&) { }
void KXCoreText::quorReplaceTextWithStringUndoActionName(const std::string&, const std::string&) { }
void KXCoreText::quorReplaceTextWithStringInRangeUndoActionName(const std::string&, plat::Range, const std::string&) { }
void KXCoreText::quorReplaceTextWithStringAttributesUndoActionName(
    const std::string&, const plat::Value&, const std::string&)
{
}
void KXCoreText::quorReplaceTextToSetDummyStringUndoActionName(const plat::AttributedString&, bool, const std::string&)
{
}

plat::Shadow* KXCoreText::defaultShadow()
{
    if (!defaultShadow_) defaultShadow_ = plat::Shadow::create();
    return defaultShadow_.get();
}
void KXCoreText::setDefaultShadowAngle(float) { }
void KXCoreText::setDefaultShadowDistance(float) { }
void KXCoreText::setDefaultShadowOffset(plat::Size) { }
void KXCoreText::setDefaultShadowBlurRadius(float) { }

plat::Ref<plat::AttributedString> KXCoreText::getAttributedStringDummyStringShouldCopyFromText(
    bool* dummy, bool, const plat::Value&)
{
    if (dummy) *dummy = false;
    return nullptr;
}
plat::Ref<plat::AttributedString> KXCoreText::getAttributedStringNoCopyDummyStringFromText(
    bool* dummy, const plat::Value& text)
{
    return getAttributedStringDummyStringShouldCopyFromText(dummy, false, text);
}
plat::Ref<plat::AttributedString> KXCoreText::getAttributedStringDummyStringFromText(
    bool* dummy, const plat::Value& text)
{
    return getAttributedStringDummyStringShouldCopyFromText(dummy, true, text);
}
plat::Ref<plat::AttributedString> KXCoreText::dummyAttributedStringWithAttributes(const plat::Value&)
{
    return plat::AttributedString::create(u" ");
}
plat::Dictionary KXCoreText::textAttributesOfSource(const plat::Value&, bool* found)
{
    if (found) *found = false;
    return {};
}

std::vector<std::string> KXCoreText::keysForExtraStoringWithCodingContext(const EXCodingContext*) const { return {}; }

void KXCoreText::quorUndoableReplaceTextInRangeWithStringToSetDummyStringUndoActionName(
    plat::Range, const plat::AttributedString&, bool, const std::string&)
{
}
void KXCoreText::quorUndoableReplaceTextToSetDummyStringUndoActionName(
    const plat::AttributedString&, bool, const std::string&)
{
}
void KXCoreText::quorUndoableReplaceAttributesUndoActionName(const plat::AttributedString&, const std::string&) { }
void KXCoreText::quorUndoableApplyAttributeValueUndoActionName(
    const std::string&, const plat::Value&, const std::string&)
{
}
void KXCoreText::quorUndoableApplyActualAttributeValueUndoActionName(
    const std::string&, const plat::Value&, const std::string&)
{
}
