// What the animation controller of a card asks of the card it plays on: the card's children, the
// temporary objects the controller inserted among them, its play-animation actions and its undo
// manager. The card answers it (KXCard+AnimationControllerOwner.cpp); the controller is in
// deckcore/animation/KXAnimationController.h.
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>
#include <vector>

class KXAnimationController;
class KXNode;
class KXPlayAnimationAction;
namespace plat {
class UndoManager;
}

inline constexpr size_t KXAnimationNotFound = static_cast<size_t>(-1);

// A run of children: where it starts and how many (location KXAnimationNotFound for none).
struct KXAnimationChildRange {
    size_t location = 0;
    size_t length = 0;
};

// The card answers it (KXCard+AnimationControllerOwner.cpp); every change is made with undo
// registration off.
class KXAnimationControllerOwner {
public:
    virtual size_t objectCountForAnimationController(KXAnimationController* controller) = 0;
    // KXAnimationNotFound when the object is not a child.
    virtual size_t indexOfObjectForAnimationController(KXNode* object, KXAnimationController* controller) = 0;
    // The object is in the card's own controller's temporary set.
    virtual bool isAnimatedObject(KXNode* object) = 0;
    virtual KXAnimationChildRange rangeOfTemporaryObjectsBelowForAnimationController(KXAnimationController* c) = 0;
    virtual KXAnimationChildRange rangeOfTemporaryObjectsOverForAnimationController(KXAnimationController* c) = 0;
    virtual KXAnimationChildRange rangeOfTemporaryObjectsOverActingObjectForAnimationController(
        plat::Object* actingObject, KXAnimationController* controller)
        = 0;
    virtual void animationControllerAddTemporaryObjectAtIndex(
        KXAnimationController* controller, KXNode* object, size_t index)
        = 0;
    virtual void animationControllerRemoveObject(KXAnimationController* controller, KXNode* object) = 0;
    // An index at or past the child count is ignored.
    virtual void animationControllerMoveObjectToIndex(KXAnimationController* controller, KXNode* object, size_t index)
        = 0;
    virtual void removeAllTemporaryObjectsForAnimationControllerExceptObjects(
        KXAnimationController* controller, const std::vector<plat::Ref<KXNode>>& kept)
        = 0;
    virtual void removeTemporaryObjects(const std::vector<plat::Ref<KXNode>>& objects) = 0;
    virtual std::vector<plat::Ref<KXPlayAnimationAction>> allPlayAnimationActionsForAnimationController(
        KXAnimationController* controller)
        = 0;
    virtual plat::UndoManager* undoManagerForAnimationController(KXAnimationController* controller) = 0;

protected:
    ~KXAnimationControllerOwner() = default;
};
