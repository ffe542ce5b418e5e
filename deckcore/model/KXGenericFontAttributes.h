// The font of an object that shows text: the font, family, size and traits of its text (for the
// whole text: the first character's where it mixes them), the attribute dictionary of its text,
// and what the system font panel asks of it. The stack scales the size with the card size.
//
//   KXVisualAttribute <- KXGenericFontAttribute, KXGenericFontAttributesAttribute
//   QuorInterface <- KXSystemFontPanelAdaptionInterface
//   KXAttributes, KXSystemFontPanelAdaptionInterface, KXGenericFontAttribute,
//   KXGenericFontAttributesAttribute <- KXGenericFontAttributes
//
// Only the size is required of an implementation; the rest answers nothing and changes nothing
// unless overridden, so an object that only scales its text's size answers the size alone.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"
#include "platform/text/Font.h"

#include <string>

namespace plat {
class Color;
class FontConverter;
} // namespace plat
class KXAttributesConverter;

class KXSystemFontPanelAdaptionInterface : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    // The font the font panel shows; `multiple` (may be null) says whether the text mixes fonts.
    virtual plat::Ref<plat::Font> fontForSystemFontPanelIsMultiple(bool* multiple);
    // The font panel's converter applied to every font of the text.
    virtual void applyFontWithFontConverter(const plat::FontConverter&) { }
    // The font panel's attribute converter applied to the character attributes of the text.
    virtual void applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter&) { }
    // The background colour chosen in the font panel.
    virtual void applySystemFontPanelDocumentBackgroundColor(plat::Color*) { }
};

class KXGenericFontAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Font> quorFont();
    virtual std::string quorFontFamily() { return {}; }
    virtual float quorFontSize() = 0;
    virtual bool isQuorBold() { return false; }
    virtual bool isQuorItalic() { return false; }
    virtual bool isQuorCondensed() { return false; }
    virtual bool isQuorExpanded() { return false; }
};

class KXGenericFontAttributesAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The attribute dictionary of the text (its first character's).
    virtual plat::Dictionary quorTextAttributes() { return {}; }
};

class KXGenericFontAttributes : public virtual KXAttributes,
                                public virtual KXSystemFontPanelAdaptionInterface,
                                public virtual KXGenericFontAttribute,
                                public virtual KXGenericFontAttributesAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Each for the whole text, undoable on the object's undo manager.
    virtual void setQuorFont(plat::Font*) { }
    virtual void setQuorFontFamily(const std::string&) { }
    virtual void setQuorFontSize(float size) = 0;
    virtual void setQuorBold(bool) { }
    virtual void setQuorItalic(bool) { }
    virtual void setQuorCondensed(bool) { }
    virtual void setQuorExpanded(bool) { }
};
