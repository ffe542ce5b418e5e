// The text interfaces: what any carrier of styled text answers about its attributes, and what the
// styled-text store changes. A store, an attribute dictionary and an attributed string all answer
// KXCoreTextAttributes (see NSDictionary+KXCoreTextAttributes.h and
// NSAttributedString+KXCoreTextInterface.h), so each can be the attribute source of the store's
// operations.
//
// Each getter answers for the whole text: the value at its start. The getters with a
// `multipleValues` pointer (which may be null) also tell whether the text mixes values, with the
// comparisons of NSAttributedString+KXExtensions.h (a bold font counts as as bold as another).
//
// Every change of KXCoreMutableTextInterface is one undo step on the store's parent's undo
// manager, named by `undoActionName` (empty: no name).
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {
class Color;
class Font;
class FontConverter;
class Shadow;
} // namespace plat
class KXAttributesConverter;

class KXCoreTextAttributes : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Font> quorFont() = 0;
    virtual std::string quorFontFamily() = 0;
    virtual float quorFontSize() = 0;
    virtual bool isQuorBold() = 0;
    virtual bool isQuorItalic() = 0;
    virtual bool isQuorUnderlined() = 0;
    virtual bool isQuorCondensed() = 0;
    virtual bool isQuorExpanded() = 0;
    virtual bool isQuorOutlineEnabled() = 0;
    virtual float quorOutlineWidth() = 0;
    virtual plat::Ref<plat::Color> quorOutlineColor() = 0;
    virtual bool isQuorShadowEnabled() = 0;
    // Radians.
    virtual float quorShadowAngle() = 0;
    virtual plat::Size quorShadowOffset() = 0;
    virtual float quorShadowBlurRadius() = 0;
    virtual float quorShadowDistance() = 0;
    // A gradient colour answers as the gradient the user chose (not its transparent clone).
    virtual plat::Ref<plat::Color> quorTextColor() = 0;
    // The paragraph style's alignment (0 left, 1 right, 2 centre, 3 justified, 4 natural).
    virtual uint64_t quorTextAlignment() = 0;
    virtual float quorSpaceBetweenLines() = 0;
    virtual float quorSpaceBetweenCharacters() = 0;
    // The attributes of the text's first character (the typing attributes of an empty text).
    virtual plat::Dictionary quorTextAttributesDictionary() = 0;
};

class KXCoreTextInterface : public virtual KXCoreTextAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual void getQuorFontMultipleValues(plat::Ref<plat::Font>& font, bool* multipleValues) = 0;
    virtual void getQuorFontFamilyMultipleValues(std::string& family, bool* multipleValues) = 0;
    virtual void getQuorFontSizeMultipleValues(float& size, bool* multipleValues) = 0;
    virtual void getQuorBoldMultipleValues(bool& bold, bool* multipleValues) = 0;
    virtual void getQuorItalicMultipleValues(bool& italic, bool* multipleValues) = 0;
    virtual void getQuorUnderlinedMultipleValues(bool& underlined, bool* multipleValues) = 0;
    virtual void getQuorCondensedMultipleValues(bool& condensed, bool* multipleValues) = 0;
    virtual void getQuorExpandedMultipleValues(bool& expanded, bool* multipleValues) = 0;
    virtual void getQuorShadowEnabledMultipleValues(bool& enabled, bool* multipleValues) = 0;
    virtual void getQuorShadowAngleMultipleValues(float& angle, bool* multipleValues) = 0;
    virtual void getQuorShadowBlurRadiusMultipleValues(float& radius, bool* multipleValues) = 0;
    virtual void getQuorShadowOffsetMultipleValues(plat::Size& offset, bool* multipleValues) = 0;
    virtual void getQuorShadowDistanceMultipleValues(float& distance, bool* multipleValues) = 0;
    virtual void getQuorShadowMultipleValues(plat::Ref<plat::Shadow>& shadow, bool* multipleValues) = 0;
    virtual void getQuorTextColorMultipleValues(plat::Ref<plat::Color>& color, bool* multipleValues) = 0;
    virtual void getQuorTextAlignmentMultipleValues(uint64_t& alignment, bool* multipleValues) = 0;
    virtual void getQuorSpaceBetweenLinesMultipleValues(float& spacing, bool* multipleValues) = 0;
    virtual void getQuorSpaceBetweenCharactersMultipleValues(float& spacing, bool* multipleValues) = 0;
    virtual void getQuorOutlineEnabledMultipleValues(bool& enabled, bool* multipleValues) = 0;
    virtual void getQuorOutlineWidthMultipleValues(float& width, bool* multipleValues) = 0;
    virtual void getQuorOutlineColorMultipleValues(plat::Ref<plat::Color>& color, bool* multipleValues) = 0;
    virtual void getQuorTextAttributesMultipleValues(plat::Dictionary& attributes, bool* multipleValues) = 0;

    // The background colour of the text block (kept while the background is off); null for none.
    virtual plat::Ref<plat::Color> quorTextBackgroundColor() = 0;
    virtual bool hasBackground() = 0;
    // The characters as UTF-8 (empty for an empty text).
    virtual std::string quorString() = 0;
    virtual bool isQuorEmpty() = 0;
    // The room the text needs laid out at `width`: the width itself when `fixedWidth`, else that of
    // its widest line. An empty text measures one blank in its attributes.
    virtual plat::Size quorRequiredSizeToFitWidthFixedWidth(float width, bool fixedWidth) = 0;
    // The size of the text laid out as a block of `height` at most `maximumWidth` wide.
    virtual plat::Size quorRequiredSizeForTextBlockOfHeightMaximumWidth(float height, float maximumWidth) = 0;
};

class KXCoreMutableTextInterface : public virtual KXCoreTextInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setQuorFontUndoActionName(plat::Font* font, const std::string& undoActionName) = 0;
    virtual void setQuorFontFamilyUndoActionName(const std::string& family, const std::string& undoActionName) = 0;
    // The family of `font` (its size and traits are not taken).
    virtual void setQuorFontFamilyWithFontUndoActionName(plat::Font* font, const std::string& undoActionName) = 0;
    virtual void setQuorFontSizeUndoActionName(float size, const std::string& undoActionName) = 0;
    virtual void setQuorBoldUndoActionName(bool bold, const std::string& undoActionName) = 0;
    virtual void setQuorItalicUndoActionName(bool italic, const std::string& undoActionName) = 0;
    virtual void setQuorUnderlinedUndoActionName(bool underlined, const std::string& undoActionName) = 0;
    virtual void setQuorExpandedUndoActionName(bool expanded, const std::string& undoActionName) = 0;
    virtual void setQuorCondensedUndoActionName(bool condensed, const std::string& undoActionName) = 0;
    virtual void setQuorOutlineEnabledUndoActionName(bool enabled, const std::string& undoActionName) = 0;
    virtual void setQuorOutlineWidthUndoActionName(float width, const std::string& undoActionName) = 0;
    virtual void setQuorOutlineColorUndoActionName(plat::Color* color, const std::string& undoActionName) = 0;
    // A live outline edit: the changes between the two calls become one undo step when kept, and
    // are taken back when not.
    virtual void startOutlineMutating() = 0;
    virtual void finishOutlineMutatingUndoActionName(bool keep, const std::string& undoActionName) = 0;
    virtual void setQuorShadowEnabledUndoActionName(bool enabled, const std::string& undoActionName) = 0;
    virtual void setQuorShadowAngleUndoActionName(float angle, const std::string& undoActionName) = 0;
    virtual void setQuorShadowOffsetUndoActionName(plat::Size offset, const std::string& undoActionName) = 0;
    virtual void setQuorShadowBlurRadiusUndoActionName(float radius, const std::string& undoActionName) = 0;
    virtual void setQuorShadowDistanceUndoActionName(float distance, const std::string& undoActionName) = 0;
    virtual void setQuorTextColorUndoActionName(plat::Color* color, const std::string& undoActionName) = 0;
    virtual void setQuorTextAlignmentUndoActionName(uint64_t alignment, const std::string& undoActionName) = 0;
    virtual void setQuorSpaceBetweenLinesUndoActionName(float spacing, const std::string& undoActionName) = 0;
    virtual void setQuorSpaceBetweenCharactersUndoActionName(float spacing, const std::string& undoActionName) = 0;
    // An attribute source: a dictionary, an attributed string, a store, or an object answering
    // `textStorage` (see KXTextAttributesDictionaryOfSource).
    virtual void applyQuorTextAttributesUndoActionName(const plat::Value& source, const std::string& undoActionName)
        = 0;
    virtual void setQuorTextBackgroundColorUndoActionName(plat::Color* color, const std::string& undoActionName) = 0;
    virtual void setHasBackgroundUndoActionName(bool flag, const std::string& undoActionName) = 0;
    // Any text: an attributed string, a store, a plain string, or an object answering
    // `textStorage`.
    virtual void quorReplaceTextUndoActionName(const plat::Value& text, const std::string& undoActionName) = 0;
    virtual void quorReplaceTextWithStringUndoActionName(std::string_view string, const std::string& undoActionName)
        = 0;
    virtual void quorReplaceTextWithStringInRangeUndoActionName(
        std::string_view string, plat::Range range, const std::string& undoActionName)
        = 0;
    virtual void quorReplaceTextWithStringAttributesUndoActionName(
        std::string_view string, const plat::Value& attributes, const std::string& undoActionName)
        = 0;
    // The font panel's converters, over the whole text.
    virtual void applyFontWithFontConverterUndoActionName(
        const plat::FontConverter& converter, const std::string& undoActionName)
        = 0;
    virtual void applyCharacterAttributesWithAttributesConverterUndoActionName(
        const KXAttributesConverter& converter, const std::string& undoActionName)
        = 0;
    virtual void setQuorCursorPositionAccordingToCurrentEvent() = 0;
};
