// What an effect object (and a card object with an effect of its own) offers the rendering: the
// area its effect takes its source from, and its effect when that is of the filter-chain or the
// QuickTime kind.
#pragma once

#include "deckcore/effects/KXCIEffect.h"
#include "deckcore/effects/KXQTEffect.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "platform/graphics/Path.h"

// The area the effect takes its source from.
class KXEffectSourceAreaAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXEffectAttributes : public virtual KXAttributes,
                           public virtual KXEffectNameAttribute,
                           public virtual KXEffectSourceAreaAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // In the object's coordinates: for an effect object the rectangle of its bounds (the empty
    // rectangle without geometry); null for objects that are not effect objects.
    virtual plat::Ref<plat::Path> effectSourceAreaBoundingPath() = 0;
};

class KXCoreImageEffectAccessing {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXCoreImageEffectAccessing() = default;
    virtual KXCIEffect* coreImageEffect() = 0;
    // The effect with its settings adjusted to an image of the size; null when the effect is
    // not of the filter-chain kind.
    virtual plat::Ref<KXCIEffect> coreImageEffectAdjustedToSize(plat::Size size) = 0;
};

class KXQuickTimeEffectAccessing {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXQuickTimeEffectAccessing() = default;
    virtual KXQTEffect* quickTimeEffect() = 0;
    virtual plat::Ref<KXQTEffect> quickTimeEffectAdjustedToSize(plat::Size size) = 0;
};
