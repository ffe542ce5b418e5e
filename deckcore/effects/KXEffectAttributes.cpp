/*
 * Defines the protocol objects that the two accessing interfaces are queried by.
 */
#include "deckcore/effects/KXEffectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXCoreImageEffectAccessing, "KXCoreImageEffectAccessing")
QUOR_DEFINE_PROTOCOL(KXQuickTimeEffectAccessing, "KXQuickTimeEffectAccessing")
