/*
 * Registers the button's class with a factory and its title, font and highlight protocols, and
 * names KXSystemButtonData as its node data class, which is the class buttonData casts to.
 */
#include "deckcore/model/KXSystemButton.h"

#include "deckcore/model/KXSystemObjectData.h"

QUOR_DEFINE_CLASS(KXSystemButton, "KXSystemButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemButton(); });
    c.adopt(KXSystemButtonAttributes::protocol());
    c.adopt(KXSystemObjectTitleAttributes::protocol());
    c.adopt(KXSystemButtonInteractiveModeAttributes::protocol());
    c.adopt(KXSystemButtonSpecialAccessHighlightAttributes::protocol());
    c.adopt(KXGenericFontAttributes::protocol());
})

const plat::Class& KXSystemButton::nodeDataClass() const { return KXSystemButtonData::classObject(); }

// Null when the node data is of another class, so callers check before use.
KXSystemButtonData* KXSystemButton::buttonData() { return plat::objectCast<KXSystemButtonData>(nodeData()); }
