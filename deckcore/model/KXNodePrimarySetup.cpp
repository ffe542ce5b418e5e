/*
 * Defines the protocol record under which objects offer setup on a card.
 */
#include "deckcore/model/KXNodePrimarySetup.h"

QUOR_DEFINE_PROTOCOL(KXNodePrimarySetup, "KXNodePrimarySetup")
