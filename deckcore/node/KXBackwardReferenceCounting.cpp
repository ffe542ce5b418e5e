/*
 * Defines the protocol object for counting links from behind, without parents.
 */
#include "deckcore/node/KXBackwardReferenceCounting.h"

QUOR_DEFINE_PROTOCOL(KXBackwardReferenceCounting, "KXBackwardReferenceCounting")
