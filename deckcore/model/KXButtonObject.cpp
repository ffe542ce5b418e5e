/*
 * Registers the button node's class with the attribute protocols it answers for, and names the
 * data class that goes with it. The typed accessor relies on that pairing.
 */
#include "deckcore/model/KXButtonObject.h"

#include "deckcore/model/KXButtonObjectData.h"

QUOR_DEFINE_CLASS(KXButtonObject, "KXButtonObject", [](plat::Class& c) {
    // The factory lets the runtime create a button from its class alone.
    c.setFactory([]() -> plat::Object* { return new KXButtonObject(); });
    c.adopt(KXButtonObjectAttributes::protocol());
    c.adopt(KXSystemTextViewFontTraitsAttributes::protocol());
    c.adopt(KXTextAttributes::protocol());
    c.adopt(KXSizeNodeStorage::protocol());
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

const plat::Class& KXButtonObject::nodeDataClass() const { return KXButtonObjectData::classObject(); }

// The cast gives null when the node data is of another class.
KXButtonObjectData* KXButtonObject::buttonObjectData() { return plat::objectCast<KXButtonObjectData>(nodeData()); }
