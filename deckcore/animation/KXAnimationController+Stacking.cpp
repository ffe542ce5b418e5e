// Where the controller puts the moving objects among the card's children: insertion and
// replacement indexes by layer and absolute layer, and the moves at a start and a change of leg.
//
// Layers of an animation: 0 keeps below the others, 1 does not care, 2 keeps above. Absolute
// layers of a leg: 0 the bottom of the card, 1 its top, 2 next to the object that started it.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"

#include <algorithm>

// Gives the child index at which a new object would go in, and changes neither the card nor the
// counts. Without an animation or an owner, or with an unknown layer, the answer is
// `KXAnimationNotFound`, which callers must test before calculating with it.
size_t KXAnimationController::indexForObjectInsertionForAnimation(
    KXAnimation* animation, int32_t absoluteLayer, plat::Object* actingObject)
{
    if (!animation || !owner_) return KXAnimationNotFound;
    const int32_t layer = animation->options()->layer();
    if (layer < 0 || layer > 2) return KXAnimationNotFound;
    switch (absoluteLayer) {
    case 0: {
        if (layer == 0) return 0;
        // Goes just above the counted bottom animations: with two counted, index 2. The count is
        // kept apart from the card's children and may exceed them, hence the limit.
        if (layer == 1)
            return std::min<size_t>(
                bottomAnimationsCountOnAbsoluteLayerBottom_, owner_->objectCountForAnimationController(this));
        // Above all temporary objects at the bottom: a range at 0 of length 3 gives 3.
        const KXAnimationChildRange below = owner_->rangeOfTemporaryObjectsBelowForAnimationController(this);
        return below.location + below.length;
    }
    case 1: {
        const KXAnimationChildRange over = owner_->rangeOfTemporaryObjectsOverForAnimationController(this);
        if (layer == 0) return over.location;
        // If the upper range starts at 10 and two bottom animations are counted, the index is 12,
        // or 11 when the card has only 11 children.
        if (layer == 1)
            return std::min<size_t>(over.location + bottomAnimationsCountOnAbsoluteLayerTop_,
                owner_->objectCountForAnimationController(this));
        return owner_->objectCountForAnimationController(this);
    }
    case 2: {
        // Started by the card, the stack or nothing: the bottom of the card.
        if (!actingObject || plat::objectCast<KXCard>(actingObject) || plat::objectCast<KXStack>(actingObject)) {
            if (layer != 2) return 0;
            const KXAnimationChildRange below = owner_->rangeOfTemporaryObjectsBelowForAnimationController(this);
            return below.location + below.length;
        }
        // A link as the acting object sends layers 0 and 1 to the bottom of the card; layer 2 goes
        // on to the range above the link.
        if (layer != 2 && plat::objectCast<KXHypertextLink>(actingObject)) return 0;
        if (layer == 2) {
            const KXAnimationChildRange over
                = owner_->rangeOfTemporaryObjectsOverActingObjectForAnimationController(actingObject, this);
            // Tested before adding, because the marker plus a length would pass for an ordinary
            // index.
            return over.location == KXAnimationNotFound ? KXAnimationNotFound : over.location + over.length;
        }
        const size_t index = owner_->indexOfObjectForAnimationController(plat::objectCast<KXNode>(actingObject), this);
        // Directly above the acting object: if that is at 4, the new object goes to 5.
        return index == KXAnimationNotFound ? KXAnimationNotFound : index + 1;
    }
    default:
        return KXAnimationNotFound;
    }
}

size_t KXAnimationController::indexForObjectReplacementForAnimation(
    KXAnimation* animation, int32_t absoluteLayer, plat::Object* actingObject)
{
    const size_t index = indexForObjectInsertionForAnimation(animation, absoluteLayer, actingObject);
    // A null animation also ends here, as its insertion index is not found, so the line below can
    // use the animation unchecked.
    if (index == KXAnimationNotFound || !owner_) return index;
    // Moving the object takes it out first: an object below its new place moves one less.
    const size_t current = owner_->indexOfObjectForAnimationController(animation->animatedObject(), this);
    // With an insertion index of 5, an object now at 2 moves to 4, while one at 7, or not yet on
    // the card, gets 5.
    return current != KXAnimationNotFound && current < index ? index - 1 : index;
}

void KXAnimationController::changeObjectIndexOnStartingAnimation(
    KXAnimation* animation, int32_t absoluteLayer, plat::Object* actingObject)
{
    if (!animation || !owner_) return;
    // Only layer 0 is counted, and its own index does not depend on the count. The counts serve
    // layer 1 animations, which are placed above those already at the bottom of the same absolute
    // layer.
    if (animation->options()->layer() == 0) {
        if (absoluteLayer == 0) ++bottomAnimationsCountOnAbsoluteLayerBottom_;
        if (absoluteLayer == 1) ++bottomAnimationsCountOnAbsoluteLayerTop_;
    }
    const size_t index = indexForObjectReplacementForAnimation(animation, absoluteLayer, actingObject);
    // The card ignores an index past its children (none found included).
    owner_->animationControllerMoveObjectToIndex(this, animation->animatedObject(), index);
}

void KXAnimationController::lowerBottomCountOnAbsoluteLayer(int32_t absoluteLayer)
{
    unsigned* count = absoluteLayer == 0 ? &bottomAnimationsCountOnAbsoluteLayerBottom_
        : absoluteLayer == 1             ? &bottomAnimationsCountOnAbsoluteLayerTop_
                                         : nullptr;
    // Absolute layer 2 has no count. Stopping at zero matters because an unsigned count would wrap
    // to a huge number and push layer 1 objects to the top.
    if (count && *count > 0) --*count;
}

bool KXAnimationController::addAnimatedObjectToCardForAnimationForActingObject(
    KXConcreteCardObject* object, KXAnimation* animation, plat::Object* actingObject)
{
    if (!object || !animation) return false;
    int32_t absoluteLayer = animation->options()->goingAbsoluteLayer();
    // An object meant for the top goes next to the one that started it, if there is one; one meant
    // for the bottom stays there.
    if (absoluteLayer == 1 && actingObject) absoluteLayer = 2;
    const size_t index = indexForObjectInsertionForAnimation(animation, absoluteLayer, actingObject);
    // Nothing has been changed yet, so after false the object is neither shown nor held.
    if (index == KXAnimationNotFound) return false;
    addAnimatedObjectToCardForAnimationAtIndex(object, animation, index);
    return true;
}

void KXAnimationController::addAnimatedObjectToCardForAnimationAtIndex(
    KXConcreteCardObject* object, KXAnimation* animation, size_t index)
{
    if (!object || !animation || !owner_) return;
    plat::Ref<KXConcreteCardObject> keep(object);
    // Showing, inserting and placing the object belong to playback and must leave no undo steps.
    KXUndoRegistrationPause pause(owner_->undoManagerForAnimationController(this));
    object->setHidden(false);
    // An object added again is held only once in the list, though it is still passed to the owner
    // with the new index.
    if (std::none_of(temporaryAnimationsObjects_.begin(), temporaryAnimationsObjects_.end(),
            [object](const plat::Ref<KXNode>& held) { return held.get() == object; }))
        temporaryAnimationsObjects_.push_back(plat::Ref<KXNode>(object));
    owner_->animationControllerAddTemporaryObjectAtIndex(this, object, index);
    // Placed on the path's point for the start time, so that it does not wait at its old position
    // until the first tick.
    KXAnimationPositioning::setPositionOfObject(animation->pathPointAtTime(animation->startPathTime()), object);
}
