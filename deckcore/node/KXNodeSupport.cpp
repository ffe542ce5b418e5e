/*
 * Defines the descriptors of both interfaces, neither naming a parent interface.
 */
#include "deckcore/node/KXNodeSupport.h"

QUOR_DEFINE_PROTOCOL(KXNodeSupport, "KXNodeSupport")
QUOR_DEFINE_PROTOCOL(KXNodeContainerDelegate, "KXNodeContainerDelegate")
