/*
 * Registers the node class by name, with a factory that makes instances.
 */
#include "deckcore/model/KXConcreteVisualObjectProvider.h"

QUOR_DEFINE_CLASS(KXConcreteVisualObjectProvider, "KXConcreteVisualObjectProvider",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXConcreteVisualObjectProvider(); }); })
