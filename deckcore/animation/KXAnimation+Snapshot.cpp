// Snapshots of an animation: its structure, options, path time and fixation kept aside and put
// back.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationSnapshot.h"

plat::Ref<KXAnimationSnapshot> KXAnimation::makeSnapshot() const
{
    return plat::make<KXAnimationSnapshot>(structure_.get(), options_.get(), pathTime_, positioning_->fixation());
}

void KXAnimation::replaceWithSnapshot(KXAnimationSnapshot* snapshot)
{
    if (!snapshot) return;
    plat::Ref<KXAnimation> keep(this);
    plat::Ref<KXAnimationSnapshot> kept(snapshot);
    stop();
    if (snapshot->structure()) setStructure(snapshot->structure());
    if (snapshot->options()) setOptions(snapshot->options());
    setPathTime(snapshot->pathTime());
    positioning_->replaceFixationWith(snapshot->fixation());
    positioning_->updateObject();
}
