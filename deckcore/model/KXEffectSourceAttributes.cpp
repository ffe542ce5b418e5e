/*
 * Defines the runtime protocols for an effect's source area and for the effect attributes that
 * include it.
 */
#include "deckcore/model/KXEffectSourceAttributes.h"

QUOR_DEFINE_PROTOCOL(KXEffectSourceAreaAttribute, "KXEffectSourceAreaAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectAttributes, "KXEffectAttributes", &KXAttributes::protocol(),
    &KXEffectNameAttribute::protocol(), &KXEffectSourceAreaAttribute::protocol())
