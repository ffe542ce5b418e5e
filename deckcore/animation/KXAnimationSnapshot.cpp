#include "deckcore/animation/KXAnimationSnapshot.h"

QUOR_DEFINE_CLASS(KXAnimationSnapshot, "KXAnimationSnapshot")

KXAnimationSnapshot::KXAnimationSnapshot(
    KXAnimationStructure*, KXAnimationOptions*, double pathTime, KXAnimationFixation*)
    : pathTime_(pathTime)
{
}
