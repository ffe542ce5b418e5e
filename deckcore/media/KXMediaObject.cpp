/*
 * Defines the protocol that the KXMediaObject header only declares.
 */
#include "deckcore/media/KXMediaObject.h"

QUOR_DEFINE_PROTOCOL(KXMediaObject, "KXMediaObject")
