/*
 * Defines the KXCardObject class with a factory that returns a new, default-constructed card
 * object.
 */
#include "deckcore/model/KXCardObject.h"

QUOR_DEFINE_CLASS(KXCardObject, "KXCardObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXCardObject(); }); })
