/*
 * Registers the box's class with a factory and the protocols it answers, and names KXSystemBoxData
 * as its node data class, so that boxData can return the node data already cast.
 */
#include "deckcore/model/KXSystemBox.h"

#include "deckcore/model/KXSystemObjectData.h"

QUOR_DEFINE_CLASS(KXSystemBox, "KXSystemBox", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemBox(); });
    c.adopt(KXSystemBoxAttributes::protocol());
    c.adopt(KXSystemObjectTitleAttributes::protocol());
    c.adopt(KXGenericObjectStringAttribute::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
})

const plat::Class& KXSystemBox::nodeDataClass() const { return KXSystemBoxData::classObject(); }

// Null when the node data is of another class.
KXSystemBoxData* KXSystemBox::boxData() { return plat::objectCast<KXSystemBoxData>(nodeData()); }
