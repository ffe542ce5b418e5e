// What the card, the action engine and the player's items ask of a card's animation controller
// (deckcore/animation/KXAnimationController.h) without knowing the animation kind: the start of a
// presentation, pausing, resuming and stopping what plays, runs of automatic starts, and which
// objects the controller moves. The card makes its controller by class name when first asked
// (`KXCard::animationControllerInterface`).
#pragma once

#include "deckcore/model/KXAnimationControllerOwner.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <vector>

class KXAnimation;
class KXConcreteCardObject;
class KXNode;

class KXAnimationControllerInterface {
public:
    QUOR_PROTOCOL_DECL()

    virtual void setOwner(KXAnimationControllerOwner* owner) = 0;

    virtual void presentationIsStarting() = 0;
    virtual void stopAllPlayingAnimations() = 0;
    virtual void pauseAllPlayingAnimations() = 0;
    virtual void resumeAllPlayingAnimations() = 0;
    virtual void beginContiniousPlayAnimationActionsStarting() = 0;
    // The last end resumes together every animation started in the run.
    virtual void endContiniousPlayAnimationActionsStarting() = 0;

    // Every object the controller inserted into the card.
    virtual const std::vector<plat::Ref<KXNode>>& temporaryAnimationsObjects() = 0;
    // The playing animation whose object is `object`, or null.
    virtual KXAnimation* playingAnimationAnimatingObject(const plat::Object* object) const = 0;
    // The objects the playing animations move (none for an animation without one).
    virtual std::vector<plat::Ref<KXConcreteCardObject>> animatedObjectsOfPlayingAnimations() const = 0;

protected:
    virtual ~KXAnimationControllerInterface() = default;
};
