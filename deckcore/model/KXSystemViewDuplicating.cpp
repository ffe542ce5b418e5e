/*
 * Defines the runtime protocol for view duplicating, with QuorInterface's protocol as its parent.
 */
#include "deckcore/model/KXSystemViewDuplicating.h"

QUOR_DEFINE_PROTOCOL(KXSystemViewDuplicatingInterface, "KXSystemViewDuplicatingInterface", &QuorInterface::protocol())
