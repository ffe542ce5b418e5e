/*
 * Defines the runtime protocol that script-visible objects adopt, without parent protocols.
 */
#include "deckcore/model/KXScriptObject.h"

QUOR_DEFINE_PROTOCOL(KXScriptObject, "KXScriptObject")
