/*
 * Defines the protocol object of the observing interface, with no adopted protocol.
 */
#include "deckcore/node/KXAttributeObserving.h"

QUOR_DEFINE_PROTOCOL(KXAttributeObserving, "KXAttributeObserving")
