// The text interfaces of card objects: how the rest of the system reads and edits the styled
// text of a text view (and of any object that adopts them). Each change is undoable and
// announced by the object that implements them.
//
//   KXVisualAttribute <- KXBaseTextAttribute <- KXTextViewTextAttribute, KXTextColorAttribute,
//                                               KXBackgroundColorAttribute
//   KXVisualAttribute <- KXStringValueAttribute
//   KXGenericFontAttributes, KXTextColorAttribute, KXBackgroundColorAttribute,
//   KXTextViewTextAttribute <- KXTextAttributes
//   KXAttributes <- KXSystemTextViewFontTraitsAttributes
#pragma once

#include "deckcore/model/KXGenericFontAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"

#include <cstdint>
#include <string>

class KXBaseTextAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTextViewTextAttribute : public virtual KXBaseTextAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The styled text; empty while the object has no characters.
    virtual plat::Ref<plat::AttributedString> quorText() = 0;
    virtual std::string quorPlainText() = 0;
};

class KXTextColorAttribute : public virtual KXBaseTextAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Color> textColor() = 0;
};

class KXBackgroundColorAttribute : public virtual KXBaseTextAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Color* backgroundColor() = 0;
};

// The plain string an object shows; a text value links its text to it, so that observers of the
// string hear every change of the text.
class KXStringValueAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string quorStringValue() = 0;
};

class KXTextAttributes : public virtual KXGenericFontAttributes,
                         public virtual KXTextColorAttribute,
                         public virtual KXBackgroundColorAttribute,
                         public virtual KXTextViewTextAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The colour of all characters.
    virtual void setTextColor(plat::Color* color) = 0;
    // The background colour of the text block.
    virtual void setBackgroundColor(plat::Color* color) = 0;
    virtual void setQuorText(const plat::AttributedString& text) = 0;
    // The new characters take the attributes of the old text's first character.
    virtual void setQuorPlainText(const std::string& text) = 0;
    // The whole text, and its typing attributes, take this one set of attributes.
    virtual void applyQuorTextAttributesDictionary(const plat::Dictionary& attributes) = 0;
    virtual void replaceTextInRangeWithAttributedString(plat::Range range, const plat::AttributedString& text) = 0;
};

// Getters answer for the whole text (the first run's value where it mixes values); setters
// change the whole text.
class KXSystemTextViewFontTraitsAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isQuorUnderlined() = 0;
    virtual void setQuorUnderlined(bool flag) = 0;
    virtual bool isQuorBold() = 0;
    virtual void setQuorBold(bool flag) = 0;
    virtual bool isQuorCondensed() = 0;
    virtual void setQuorCondensed(bool flag) = 0;
    virtual bool isQuorExpanded() = 0;
    virtual void setQuorExpanded(bool flag) = 0;
    virtual bool isQuorItalic() = 0;
    virtual void setQuorItalic(bool flag) = 0;
    virtual bool isQuorOutlineEnabled() = 0;
    virtual void setQuorOutlineEnabled(bool flag) = 0;
    virtual float quorOutlineWidth() = 0;
    virtual void setQuorOutlineWidth(float width) = 0;
    virtual plat::Ref<plat::Color> quorOutlineColor() = 0;
    virtual void setQuorOutlineColor(plat::Color* color) = 0;
    // A live outline edit, kept (one undo step) or cancelled.
    virtual void startOutlineMutating() = 0;
    virtual void finishOutlineMutating(bool keep) = 0;
    // The platform text alignment.
    virtual int64_t quorAlignment() = 0;
    virtual void setQuorAlignment(int64_t alignment) = 0;
    // The text mixes shadows.
    virtual bool hasMultipleShadowStyles() = 0;
    virtual bool isQuorShadowEnabled() = 0;
    virtual void setQuorShadowEnabled(bool flag) = 0;
    // Radians.
    virtual float quorShadowAngle() = 0;
    virtual void setQuorShadowAngle(float angle) = 0;
    virtual float quorShadowDistance() = 0;
    virtual void setQuorShadowDistance(float distance) = 0;
    virtual plat::Size quorShadowOffset() = 0;
    virtual void setQuorShadowOffset(plat::Size offset) = 0;
    virtual float quorShadowBlurRadius() = 0;
    virtual void setQuorShadowBlurRadius(float radius) = 0;
    // The kern attribute's value.
    virtual float quorSpaceBetweenCharacters() = 0;
    virtual void setQuorSpaceBetweenCharacters(float spacing) = 0;
    // The paragraph style's line spacing.
    virtual float quorSpaceBetweenLines() = 0;
    virtual void setQuorSpaceBetweenLines(float spacing) = 0;
};
