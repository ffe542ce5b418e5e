/*
 * Keeps one process-wide set of maker functions, created with null makers on first use and
 * replaced whole by the setter.
 */
#include "deckcore/render/KXEffectLayerMakers.h"

namespace {

KXEffectLayerMakers& installedMakers()
{
    static KXEffectLayerMakers makers;
    return makers;
}

} // namespace

void KXSetEffectLayerMakers(const KXEffectLayerMakers& makers) { installedMakers() = makers; }

const KXEffectLayerMakers& KXInstalledEffectLayerMakers() { return installedMakers(); }
