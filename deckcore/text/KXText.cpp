#include "deckcore/text/KXText.h"

#include "deckcore/node/KXNode.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

QUOR_DEFINE_CLASS(KXText, "KXText", [](plat::Class& c) {
    c.adopt(KXTextAttributes::protocol());
    c.adopt(KXSystemTextViewFontTraitsAttributes::protocol());
})

plat::Ref<KXText> KXText::create(KXNode* owner)
{
    auto text = plat::make<KXText>();
    text->owner_ = owner;
    text->text_ = plat::make<KXCoreText>();
    text->text_->setParent(text.get());
    return text;
}

KXText::~KXText()
{
    if (text_) text_->setParent(nullptr);
}

KXAttributeObserving* KXText::attributeObservingController() { return owner_; }
plat::UndoManager* KXText::undoManager() { return owner_ ? owner_->undoManager() : nullptr; }

plat::Ref<plat::AttributedString> KXText::quorText() { return text_->quorText(); }
std::string KXText::quorPlainText() { return text_->quorString(); }
void KXText::setQuorText(const plat::AttributedString&) { }
void KXText::setQuorPlainText(const std::string&) { }
void KXText::replaceTextInRangeWithAttributedString(plat::Range, const plat::AttributedString&) { }
void KXText::applyQuorTextAttributesDictionary(const plat::Dictionary&) { }
void KXText::setQuorTextAttributesRange(const plat::Dictionary&, plat::Range) { }
void KXText::setQuorTextAttributes(const plat::Dictionary&) { }
plat::Dictionary KXText::quorTextAttributes() { return text_->quorTextAttributesDictionary(); }

plat::Ref<plat::Font> KXText::quorFont() { return text_->quorFont(); }
std::string KXText::quorFontFamily() { return text_->quorFontFamily(); }
float KXText::quorFontSize() { return text_->quorFontSize(); }
bool KXText::isQuorBold() { return text_->isQuorBold(); }
bool KXText::isQuorItalic() { return text_->isQuorItalic(); }
bool KXText::isQuorCondensed() { return text_->isQuorCondensed(); }
bool KXText::isQuorExpanded() { return text_->isQuorExpanded(); }
void KXText::setQuorFont(plat::Font*) { }
void KXText::setQuorFontFamily(const std::string&) { }
void KXText::setQuorFontSize(float) { }
void KXText::setQuorBold(bool) { }
void KXText::setQuorItalic(bool) { }
void KXText::setQuorCondensed(bool) { }
void KXText::setQuorExpanded(bool) { }
plat::Ref<plat::Font> KXText::font() { return font_; }
void KXText::setFont(plat::Font* font) { font_ = font; }

plat::Ref<plat::Font> KXText::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    plat::Ref<plat::Font> font;
    text_->getQuorFontMultipleValues(&font, multiple);
    return font;
}
void KXText::applyFontWithFontConverter(const plat::FontConverter&) { }
void KXText::applyCharacterAttributesWithAttributesConverter(const plat::AttributesConverter&) { }

plat::Ref<plat::Color> KXText::textColor() { return text_->quorTextColor(); }
void KXText::setTextColor(plat::Color*) { }
plat::Color* KXText::backgroundColor() { return text_->quorTextBackgroundColor(); }
void KXText::setBackgroundColor(plat::Color*) { }

bool KXText::isQuorUnderlined() { return text_->isQuorUnderlined(); }
void KXText::setQuorUnderlined(bool) { }
bool KXText::isQuorOutlineEnabled() { return text_->isQuorOutlineEnabled(); }
void KXText::setQuorOutlineEnabled(bool) { }
float KXText::quorOutlineWidth() { return text_->quorOutlineWidth(); }
void KXText::setQuorOutlineWidth(float) { }
plat::Ref<plat::Color> KXText::quorOutlineColor() { return text_->quorOutlineColor(); }
void KXText::setQuorOutlineColor(plat::Color*) { }
void KXText::startOutlineMutating() { text_->startOutlineMutating(); }
void KXText::finishOutlineMutating(bool) { }
int64_t KXText::quorAlignment() { return int64_t(text_->quorTextAlignment()); }
void KXText::setQuorAlignment(int64_t) { }
bool KXText::hasMultipleShadowStyles() { return false; }
bool KXText::isQuorShadowEnabled() { return text_->isQuorShadowEnabled(); }
void KXText::setQuorShadowEnabled(bool) { }
float KXText::quorShadowAngle() { return text_->quorShadowAngle(); }
void KXText::setQuorShadowAngle(float) { }
float KXText::quorShadowDistance() { return text_->quorShadowDistance(); }
void KXText::setQuorShadowDistance(float) { }
plat::Size KXText::quorShadowOffset() { return text_->quorShadowOffset(); }
void KXText::setQuorShadowOffset(plat::Size) { }
float KXText::quorShadowBlurRadius() { return text_->quorShadowBlurRadius(); }
void KXText::setQuorShadowBlurRadius(float) { }
float KXText::quorSpaceBetweenCharacters() { return text_->quorSpaceBetweenCharacters(); }
void KXText::setQuorSpaceBetweenCharacters(float) { }
float KXText::quorSpaceBetweenLines() { return text_->quorSpaceBetweenLines(); }
void KXText::setQuorSpaceBetweenLines(float) { }

void KXText::backupTextAttributes() { }
void KXText::restoreTextAttributes() { }

void KXText::textDidChangeTextWithUndoActionName(KXCoreText*, const std::string&) { }
void KXText::textDidChangeAttributeAffectingSizeWithUndoActionName(
    KXCoreText*, const std::string&, bool, const std::string&)
{
}
void KXText::textDidChangeTextBlockAttributeWithUndoActionName(KXCoreText*, const std::string&, const std::string&) { }
uint32_t KXText::optionalTextReports() const { return 0; }
void KXText::textWillChangeText(KXCoreText*) { }
void KXText::textDidChangeText(KXCoreText*) { }
void KXText::textWillChangeAttributes(KXCoreText*) { }
void KXText::textDidChangeAttributes(KXCoreText*) { }

void KXText::announce(uint32_t) { }
void KXText::tellOwner() { }
