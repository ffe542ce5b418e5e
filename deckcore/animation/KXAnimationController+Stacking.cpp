// Where the controller puts the moving objects among the card's children: insertion and
// replacement indexes by layer and absolute layer, and the moves at a start and a change of leg.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/model/KXConcreteCardObject.h"

size_t KXAnimationController::indexForObjectInsertionForAnimation(KXAnimation*, int32_t, plat::Object*)
{
    return KXAnimationNotFound;
}

size_t KXAnimationController::indexForObjectReplacementForAnimation(KXAnimation*, int32_t, plat::Object*)
{
    return KXAnimationNotFound;
}

void KXAnimationController::changeObjectIndexOnStartingAnimation(KXAnimation*, int32_t, plat::Object*) { }

bool KXAnimationController::addAnimatedObjectToCardForAnimationForActingObject(
    KXConcreteCardObject*, KXAnimation*, plat::Object*)
{
    return false;
}

void KXAnimationController::addAnimatedObjectToCardForAnimationAtIndex(KXConcreteCardObject*, KXAnimation*, size_t) { }
