// What an effect object (and a card object with an effect of its own) offers the rendering: the
// area its effect takes its source from, and its effect when that is of the filter-chain or the
// QuickTime kind.
#pragma once

#include "deckcore/effects/KXCIEffect.h"
#include "deckcore/effects/KXQTEffect.h"
#include "deckcore/model/KXEffectSourceAttributes.h"
#include "platform/graphics/Path.h"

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
