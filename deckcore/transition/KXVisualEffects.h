// Stand-in test effects of the two families the rendering draws (KXCIEffect.h, KXQTEffect.h),
// registered until the families register their own names.
//
// Registered here (KXEffect::effectWithName): "Identity", "Invert" and "Blur" (4 pixels; the
// output grows by 4 on every side) of the filter-chain kind, "QuickTime Identity" and
// "QuickTime Invert" of the QuickTime kind.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "deckcore/transition/KXCIEffect.h"
#include "deckcore/transition/KXQTEffect.h"

// Registers the stand-in effects under the names not registered yet, the first time it is called
// (the effect object calls it before it looks up its effect; calling it again changes nothing).
void KXRegisterStandInVisualEffects();
