/*
 * Registers the execution manager's class with a factory, so it can be created by name.
 */
#include "deckcore/model/KXActionExecutionManager.h"

QUOR_DEFINE_CLASS(KXActionExecutionManager, "KXActionExecutionManager",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXActionExecutionManager(); }); })
