#include "deckcore/effects/KXEffectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXEffectSourceAreaAttribute, "KXEffectSourceAreaAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectAttributes, "KXEffectAttributes", &KXAttributes::protocol(),
    &KXEffectNameAttribute::protocol(), &KXEffectSourceAreaAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCoreImageEffectAccessing, "KXCoreImageEffectAccessing")
QUOR_DEFINE_PROTOCOL(KXQuickTimeEffectAccessing, "KXQuickTimeEffectAccessing")
