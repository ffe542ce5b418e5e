/*
 * Builds the kept state by passing each part through its own copyObject; a null part stays null,
 * so the getters may answer null.
 */
#include "deckcore/animation/KXAnimationSnapshot.h"

QUOR_DEFINE_CLASS(KXAnimationSnapshot, "KXAnimationSnapshot")

namespace {

template <class T> plat::Ref<T> copyOf(T* object)
{
    return object ? plat::objectCast<T>(object->copyObject()) : nullptr;
}

} // namespace

KXAnimationSnapshot::KXAnimationSnapshot(
    KXAnimationStructure* structure, KXAnimationOptions* options, double pathTime, KXAnimationFixation* fixation)
    : structure_(copyOf(structure))
    , options_(copyOf(options))
    , pathTime_(pathTime)
    , fixation_(copyOf(fixation))
{
}
