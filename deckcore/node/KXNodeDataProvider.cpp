/*
 * Defines the runtime protocol objects for looking up and owning node data.
 */
#include "deckcore/node/KXNodeDataProvider.h"

QUOR_DEFINE_PROTOCOL(KXNodeDataProvider, "KXNodeDataProvider")
QUOR_DEFINE_PROTOCOL(KXNodeDataOwner, "KXNodeDataOwner")
