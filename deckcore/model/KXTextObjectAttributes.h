// The attribute interfaces of text objects (text objects, headlines, previews): the styled text
// and its character attributes, the layout of the text block, the sizing flags, the string
// content, and the colour a dropped or chosen solid colour gives the text.
//
//   KXVisualAttribute <- KXTextAttribute (the characters and their attributes)
//   KXVisualAttribute <- KXTextLayoutAttribute <- KXTextMaximumVisibleBoundsAttribute,
//                                                 KXTextObjectVerticalAlignmentAttribute
//   KXAttributes <- KXTextLayoutAttributes, KXTextObjectSizingAttributes, KXStringContentAttributes,
//                   KXGenericSolidColorAttributes
//   KXGenericFontAttributes, KXTextAttribute <- KXTextObjectAttributes
//
// A text object answers KXTextObjectAttributes, KXGenericFontAttributes and
// KXGenericSolidColorAttributes through KXTextObjectAttributesImplementation; the rest itself.
#pragma once

#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"

#include <cstdint>
#include <string>
#include <string_view>

class KXCoreText;
namespace plat {
class TextStorage;
} // namespace plat

// The characters of the text and their attributes; announced (did-change) after every change of
// the store, whoever made it.
class KXTextAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Where the text is laid out and placed; the text render layer relays out on its changes.
class KXTextLayoutAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTextMaximumVisibleBoundsAttribute : public virtual KXTextLayoutAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // At the origin: the text container's width by the object's height.
    virtual plat::Rect maximumVisibleBoundsForText() = 0;
};

class KXTextObjectVerticalAlignmentAttribute : public virtual KXTextLayoutAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 top, 1 centre, 2 bottom.
    virtual int32_t textBlockVerticalAlignment() = 0;
};

class KXTextLayoutAttributes : public virtual KXAttributes,
                               public virtual KXTextMaximumVisibleBoundsAttribute,
                               public virtual KXTextObjectVerticalAlignmentAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The styled string an object shows (a text object: its live text storage).
class KXAttributedStringValueAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::AttributedString> quorAttributedStringValue() = 0;
};

class KXStringContentAttributes : public virtual KXAttributes,
                                  public virtual KXStringValueAttribute,
                                  public virtual KXAttributedStringValueAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The string of an object as actions and scripts read and set it.
class KXGenericObjectStringAttribute : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string objectString() = 0;
    virtual void setObjectString(const std::string& string) = 0;
    // Each UTF-16 range of `ranges`, in order, replaced by `string` (see KXTextObject).
    virtual void replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges) = 0;
};

// The live text storage that drawing and printing read.
class KXCocoaTextStorageAccessing : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::TextStorage* cocoaTextStorage() = 0;
};

// How a text object's size follows its text.
class KXTextObjectSizingAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool quorWidthSetByUser() = 0;
    virtual void setQuorWidthSetByUser(bool flag) = 0;
    virtual bool quorHeightSetByUser() = 0;
    // A fixed height fixes the width too.
    virtual void setQuorHeightSetByUser(bool flag) = 0;
    // 3 both fixed, 1 the width only, 2 the height only, 0 neither.
    virtual int32_t quorAutoresizingMode() = 0;
    virtual void quorAutoSizeToFitText() = 0;
};

// The colour a colour well or a dropped colour gives the object.
class KXGenericSolidColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXGenericSolidColorAttributes : public virtual KXAttributes, public virtual KXGenericSolidColorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Color> quorSolidColor() = 0;
    virtual void setQuorSolidColor(plat::Color* color) = 0;
    virtual void setQuorDroppedSolidColor(plat::Color* color) = 0;
};

// The character attributes of a text object's text, each for the whole text. Getters answer the
// first run's value; `lastQuorAccessDidReturnMultipleValues` then says whether the text mixes
// values (any other operation clears it). Setters are one undoable step each, named after the
// change.
class KXTextObjectAttributes : public virtual KXGenericFontAttributes, public virtual KXTextAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool lastQuorAccessDidReturnMultipleValues() const = 0;

    // The store itself.
    virtual KXCoreText* quorText() = 0;
    virtual bool isQuorEmpty() = 0;

    virtual bool isQuorUnderlined() = 0;
    virtual void setQuorUnderlined(bool flag) = 0;
    virtual bool isQuorOutlineEnabled() = 0;
    virtual void setQuorOutlineEnabled(bool flag) = 0;
    virtual float quorOutlineWidth() = 0;
    virtual void setQuorOutlineWidth(float width) = 0;
    virtual plat::Ref<plat::Color> quorOutlineColor() = 0;
    virtual void setQuorOutlineColor(plat::Color* color) = 0;
    // A live outline edit, kept as one step ("Outline Change") or cancelled. Neither touches the
    // mixed-value report.
    virtual void startOutlineMutating() = 0;
    virtual void finishOutlineMutating(bool keep) = 0;
    virtual plat::Ref<plat::Color> quorTextColor() = 0;
    virtual void setQuorTextColor(plat::Color* color) = 0;
    virtual uint64_t quorTextAlignment() = 0;
    virtual void setQuorTextAlignment(uint64_t alignment) = 0;
    virtual float quorSpaceBetweenLines() = 0;
    virtual void setQuorSpaceBetweenLines(float spacing) = 0;
    virtual float quorSpaceBetweenCharacters() = 0;
    virtual void setQuorSpaceBetweenCharacters(float spacing) = 0;
    virtual void setQuorFontFamilyWithFont(plat::Font* font) = 0;

    // Any text (a store, an attributed string); "Change Text".
    virtual void quorReplaceText(const plat::Value& text) = 0;
    virtual void quorReplaceTextWithString(std::string_view string) = 0;
    virtual void quorReplaceTextWithStringInRange(std::string_view string, plat::Range range) = 0;
};

// What a text object offers its attribute implementations.
class KXTextObjectAttributesImplementationParent : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    // The store (made on first use); null when there is none.
    virtual KXCoreText* coreTextInterface() = 0;
};
