// An attributed string read in the program's own terms over its whole length, so that any
// attributed string (a text storage too) can stand wherever the store's text or attribute source
// is taken.
//
//   plat::Ref<KXAttributedStringTextInterface> text = KXAttributedStringTextInterface::create(string);
//   bool mixed = false;
//   float size = 0;
//   text->getQuorFontSizeMultipleValues(size, &mixed);
//
// A plain attributed string has no text-block background. Its sizes are measured as laid out (a
// text storage as itself); an empty string measures one blank carrying its attributes (the null
// attributes), as an empty store does.
#pragma once

#include "deckcore/text/KXCoreTextInterface.h"
#include "platform/runtime/Class.h"
#include "platform/text/AttributedString.h"

class KXAttributedStringTextInterface : public plat::Object, public virtual KXCoreTextInterface {
    QUOR_OBJECT(KXAttributedStringTextInterface, plat::Object)
public:
    KXAttributedStringTextInterface() = default;
    static plat::Ref<KXAttributedStringTextInterface> create(plat::Ref<plat::AttributedString> string);

    plat::AttributedString* attributedString() const { return string_.get(); }

    // KXCoreTextAttributes
    plat::Ref<plat::Font> quorFont() override;
    std::string quorFontFamily() override;
    float quorFontSize() override;
    bool isQuorBold() override;
    bool isQuorItalic() override;
    bool isQuorUnderlined() override;
    bool isQuorCondensed() override;
    bool isQuorExpanded() override;
    bool isQuorOutlineEnabled() override;
    float quorOutlineWidth() override;
    plat::Ref<plat::Color> quorOutlineColor() override;
    bool isQuorShadowEnabled() override;
    float quorShadowAngle() override;
    plat::Size quorShadowOffset() override;
    float quorShadowBlurRadius() override;
    float quorShadowDistance() override;
    plat::Ref<plat::Color> quorTextColor() override;
    uint64_t quorTextAlignment() override;
    float quorSpaceBetweenLines() override;
    float quorSpaceBetweenCharacters() override;
    plat::Dictionary quorTextAttributesDictionary() override;

    // KXCoreTextInterface
    void getQuorFontMultipleValues(plat::Ref<plat::Font>& font, bool* multipleValues) override;
    void getQuorFontFamilyMultipleValues(std::string& family, bool* multipleValues) override;
    void getQuorFontSizeMultipleValues(float& size, bool* multipleValues) override;
    void getQuorBoldMultipleValues(bool& bold, bool* multipleValues) override;
    void getQuorItalicMultipleValues(bool& italic, bool* multipleValues) override;
    void getQuorUnderlinedMultipleValues(bool& underlined, bool* multipleValues) override;
    void getQuorCondensedMultipleValues(bool& condensed, bool* multipleValues) override;
    void getQuorExpandedMultipleValues(bool& expanded, bool* multipleValues) override;
    void getQuorShadowEnabledMultipleValues(bool& enabled, bool* multipleValues) override;
    void getQuorShadowAngleMultipleValues(float& angle, bool* multipleValues) override;
    void getQuorShadowBlurRadiusMultipleValues(float& radius, bool* multipleValues) override;
    void getQuorShadowOffsetMultipleValues(plat::Size& offset, bool* multipleValues) override;
    void getQuorShadowDistanceMultipleValues(float& distance, bool* multipleValues) override;
    void getQuorShadowMultipleValues(plat::Ref<plat::Shadow>& shadow, bool* multipleValues) override;
    void getQuorTextColorMultipleValues(plat::Ref<plat::Color>& color, bool* multipleValues) override;
    void getQuorTextAlignmentMultipleValues(uint64_t& alignment, bool* multipleValues) override;
    void getQuorSpaceBetweenLinesMultipleValues(float& spacing, bool* multipleValues) override;
    void getQuorSpaceBetweenCharactersMultipleValues(float& spacing, bool* multipleValues) override;
    void getQuorOutlineEnabledMultipleValues(bool& enabled, bool* multipleValues) override;
    void getQuorOutlineWidthMultipleValues(float& width, bool* multipleValues) override;
    void getQuorOutlineColorMultipleValues(plat::Ref<plat::Color>& color, bool* multipleValues) override;
    void getQuorTextAttributesMultipleValues(plat::Dictionary& attributes, bool* multipleValues) override;
    // Null and false: a plain attributed string has no text-block background.
    plat::Ref<plat::Color> quorTextBackgroundColor() override;
    bool hasBackground() override;
    std::string quorString() override;
    bool isQuorEmpty() override;
    plat::Size quorRequiredSizeToFitWidthFixedWidth(float width, bool fixedWidth) override;
    plat::Size quorRequiredSizeForTextBlockOfHeightMaximumWidth(float height, float maximumWidth) override;

private:
    plat::Range wholeRange() const { return { 0, string_ ? string_->length() : 0 }; }

    plat::Ref<plat::AttributedString> string_;
};

// What answers KXCoreTextAttributes for an attribute source: an adapter for a dictionary or an
// attributed string, the object itself when it answers the interface (a store), an adapter of
// the text storage of an object answering `textStorage`; null otherwise.
plat::Ref<plat::Object> KXCoreTextAttributesOfSource(const plat::Value& source);
