/*
 * Defines the three text protocols, each naming its parent, so the mutable one extends both
 * others.
 */
#include "deckcore/text/KXCoreTextInterface.h"

QUOR_DEFINE_PROTOCOL(KXCoreTextAttributes, "KXCoreTextAttributes", &QuorInterface::protocol())
QUOR_DEFINE_PROTOCOL(KXCoreTextInterface, "KXCoreTextInterface", &KXCoreTextAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXCoreMutableTextInterface, "KXCoreMutableTextInterface", &KXCoreTextInterface::protocol())
