/*
 * Keeps one process-wide set of makers; installing replaces all of it, so a maker left null clears
 * the earlier one.
 */
#include "deckcore/render/KXPictureLayerMakers.h"

namespace {

KXPictureLayerMakers& installedMakers()
{
    // Made on first use, so an install during static initialization finds it ready.
    static KXPictureLayerMakers makers;
    return makers;
}

} // namespace

void KXSetPictureLayerMakers(const KXPictureLayerMakers& makers) { installedMakers() = makers; }

const KXPictureLayerMakers& KXInstalledPictureLayerMakers() { return installedMakers(); }
