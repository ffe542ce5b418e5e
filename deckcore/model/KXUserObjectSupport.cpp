/*
 * Defines the protocol object behind KXUserObjectSupport, with no parent protocols.
 */
#include "deckcore/model/KXUserObjectSupport.h"

QUOR_DEFINE_PROTOCOL(KXUserObjectSupport, "KXUserObjectSupport")
