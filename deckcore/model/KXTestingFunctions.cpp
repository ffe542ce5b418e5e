/*
 * Defines the runtime protocol of the answer recorder, without parent protocols.
 */
#include "deckcore/model/KXTestingFunctions.h"

QUOR_DEFINE_PROTOCOL(KXTestingFunctions, "KXTestingFunctions")
