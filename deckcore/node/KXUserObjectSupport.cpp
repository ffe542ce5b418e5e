/*
 * Defines the protocol object behind the interface's `protocol()`.
 */
#include "deckcore/node/KXUserObjectSupport.h"

QUOR_DEFINE_PROTOCOL(KXUserObjectSupport, "KXUserObjectSupport")
