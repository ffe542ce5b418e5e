// The card as the owner of its animation controller: where the moving copies live among the
// children, the runs of them at the bottom and the top, and the play-animation actions of the
// card and its objects. Every change is made with undo registration off: playing adds and
// removes these objects, never the user.
#include "deckcore/actions/KXActor.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"

#include <algorithm>

namespace {

// Objects are compared by address, so an equal copy of a listed object does not count.
bool contains(const std::vector<plat::Ref<KXNode>>& objects, const KXNode* object)
{
    return std::any_of(
        objects.begin(), objects.end(), [object](const plat::Ref<KXNode>& each) { return each.get() == object; });
}

} // namespace

size_t KXCard::objectCountForAnimationController(KXAnimationController*) { return quorCount(); }

size_t KXCard::indexOfObjectForAnimationController(KXNode* object, KXAnimationController*)
{
    // A null object, such as the result of a failed cast in the acting-object range below, gets
    // the same answer as a node that is not a child.
    if (!object) return KXAnimationNotFound;
    const NodeArray& all = children();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].get() == object) return i;
    return KXAnimationNotFound;
}

// Membership in the controller's own list decides here, not the isTemporary flag that the two bulk
// removals below go by.
bool KXCard::isAnimatedObject(KXNode* object)
{
    // A card whose controller was never made has no moving copies.
    return object && animationControllerInterface_
        && contains(animationControllerInterface_->temporaryAnimationsObjects(), object);
}

KXAnimationChildRange KXCard::rangeOfTemporaryObjectsBelowForAnimationController(KXAnimationController*)
{
    const NodeArray all = quorChildren();
    // Counts up from the bottom and stops at the first child that is not a moving copy. For copy,
    // copy, A, copy the range is { 0, 2 }; the last copy is not part of it.
    size_t n = 0;
    while (n < all.size() && isAnimatedObject(all[n].get())) ++n;
    return { 0, n };
}

KXAnimationChildRange KXCard::rangeOfTemporaryObjectsOverForAnimationController(KXAnimationController*)
{
    const NodeArray all = quorChildren();
    // Counts down from the last child, then turns the count into a start index. For A, copy, copy
    // the range is { 1, 2 }. Without copies at the top it is empty and starts at the child count,
    // one past the last child.
    size_t n = 0;
    while (n < all.size() && isAnimatedObject(all[all.size() - 1 - n].get())) ++n;
    return { all.size() - n, n };
}

KXAnimationChildRange KXCard::rangeOfTemporaryObjectsOverActingObjectForAnimationController(
    plat::Object* actingObject, KXAnimationController* controller)
{
    const size_t index = indexOfObjectForAnimationController(plat::objectCast<KXNode>(actingObject), controller);
    if (index == KXAnimationNotFound) return { KXAnimationNotFound, 0 };
    const NodeArray all = quorChildren();
    // Here the run is of children that are not moving copies, starting directly above the acting
    // object. For A, B, C, copy with A acting the range is { 1, 2 }; an acting object at the very
    // top gives an empty range.
    size_t n = 0;
    while (index + 1 + n < all.size() && !isAnimatedObject(all[index + 1 + n].get())) ++n;
    return { index + 1, n };
}

void KXCard::animationControllerAddTemporaryObjectAtIndex(KXAnimationController*, KXNode* object, size_t index)
{
    KXUndoRegistrationPause pause(undoManager());
    insertTemporaryQuorChildAtIndex(object, index);
}

void KXCard::animationControllerRemoveObject(KXAnimationController*, KXNode* object)
{
    // An object that has already left the card, or that belongs to another parent, is left alone,
    // so removing the same copy twice does no harm.
    if (!object || object->quorParent() != this) return;
    KXUndoRegistrationPause pause(undoManager());
    removeQuorChild(object);
}

void KXCard::animationControllerMoveObjectToIndex(KXAnimationController*, KXNode* object, size_t index)
{
    // The index must be that of an existing child. Moving does not change the number of children,
    // so the count itself, which would be a valid place for an insertion, is refused here.
    if (!object || object->quorParent() != this || index >= quorCount()) return;
    KXUndoRegistrationPause pause(undoManager());
    setIndexOfQuorChild(index, object);
}

void KXCard::removeAllTemporaryObjectsForAnimationControllerExceptObjects(
    KXAnimationController*, const std::vector<plat::Ref<KXNode>>& kept)
{
    if (!areChildrenLoaded()) return;
    KXUndoRegistrationPause pause(undoManager());
    // Both conditions are needed: the user's own objects are not temporary and stay even when
    // `kept` does not name them.
    for (const auto& child : quorChildren())
        if (child->isTemporary() && !contains(kept, child.get())) removeQuorChild(child.get());
}

void KXCard::removeTemporaryObjects(const std::vector<plat::Ref<KXNode>>& objects)
{
    if (!areChildrenLoaded()) return;
    KXUndoRegistrationPause pause(undoManager());
    // The reverse of the method above: the list names what goes, and temporary children outside it
    // stay. An object in the list that is not temporary stays as well.
    for (const auto& child : quorChildren())
        if (child->isTemporary() && contains(objects, child.get())) removeQuorChild(child.get());
}

std::vector<plat::Ref<KXPlayAnimationAction>> KXCard::allPlayAnimationActionsForAnimationController(
    KXAnimationController*)
{
    std::vector<plat::Ref<KXPlayAnimationAction>> found;
    const auto collect = [&found](plat::Object* node) {
        // Children that do not answer KXActor add nothing to the result.
        auto* actor = plat::query<KXActor>(node);
        if (!actor) return;
        for (const auto& action : actor->quorActionsOfType(KXPlayAnimationAction::classObject().name()))
            if (auto* play = plat::objectCast<KXPlayAnimationAction>(action.get()))
                found.push_back(plat::Ref<KXPlayAnimationAction>(play));
    };
    // The order of the result is that of the children from bottom to top, with the card's own
    // actions last.
    for (const auto& child : quorChildren()) collect(child.get());
    collect(this);
    return found;
}

plat::UndoManager* KXCard::undoManagerForAnimationController(KXAnimationController*) { return undoManager(); }
