// A kept state of an animation: copies of its structure, options and fixation, and its path
// time (KXAnimation::makeSnapshot, replaceWithSnapshot).
#pragma once

#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/animation/KXAnimationStructure.h"
#include "platform/runtime/Class.h"

class KXAnimationSnapshot : public plat::Object {
    QUOR_OBJECT(KXAnimationSnapshot, plat::Object)
public:
    // Keeps copies of the three objects.
    KXAnimationSnapshot(
        KXAnimationStructure* structure, KXAnimationOptions* options, double pathTime, KXAnimationFixation* fixation);

    KXAnimationStructure* structure() const { return structure_.get(); }
    KXAnimationOptions* options() const { return options_.get(); }
    double pathTime() const { return pathTime_; }
    KXAnimationFixation* fixation() const { return fixation_.get(); }

protected:
    ~KXAnimationSnapshot() override = default;

private:
    plat::Ref<KXAnimationStructure> structure_;
    plat::Ref<KXAnimationOptions> options_;
    double pathTime_ = 0;
    plat::Ref<KXAnimationFixation> fixation_;
};
