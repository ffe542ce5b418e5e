// Snapshots of an animation: its structure, options, path time and fixation kept aside and put
// back.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationSnapshot.h"

plat::Ref<KXAnimationSnapshot> KXAnimation::makeSnapshot() const { return {}; }

void KXAnimation::replaceWithSnapshot(KXAnimationSnapshot*) { }
