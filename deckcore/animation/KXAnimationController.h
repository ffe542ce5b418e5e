// The path animations of one card during a presentation. An animation never moves a card object
// in place: the controller plays a copy of the animation on a temporary copy of the animated
// object that it inserts among the card's children, so the stacking order decides what the moving
// object passes over or under. It shows first frames when the card is presented, starts and stops
// animations for the play-animation action, moves the object between layers when its leg
// changes, keeps or removes the object when its animation ends, and starts the animations of one
// automatic-timer run together.
//
// Playing animations are compared by animation UID (a bare KXUID looks one up too), so two copies
// of one animation count as the same playing animation. An animation with no insertion index
// (a layer outside 0 to 2, an acting object that is not a child) inserts nothing and does not
// start. A bottom count at 0 stays 0 when lowered; an end for an animation no longer playing
// does nothing. Stacking is in KXAnimationController+Stacking.cpp. Main thread only.
#pragma once

#include "deckcore/model/KXAnimationControllerInterface.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

class KXAnimation;
class KXAnimationController;
class KXConcreteCardObject;
class KXNode;
class KXPlayAnimationAction;
class KXUID;
namespace plat {
class Notification;
class UndoManager;
}

class KXAnimationController : public plat::Object, public KXAnimationControllerInterface {
    QUOR_OBJECT(KXAnimationController, plat::Object)
public:
    KXAnimationController();

    KXAnimationControllerOwner* owner() const { return owner_; }
    void setOwner(KXAnimationControllerOwner* owner) override { owner_ = owner; }

    // MARK: Starting and stopping
    // The playing copy, or null (already playing without clones, no insertion index).
    plat::Ref<KXAnimation> startAnimationForActingObject(KXAnimation* animation, plat::Object* actingObject);
    plat::Ref<KXAnimation> prepareToStartAnimationForActingObject(KXAnimation* animation, plat::Object* actingObject);
    // A playing copy that moves the animation's own object; nothing is inserted.
    plat::Ref<KXAnimation> startAnimationWithoutCopyingAnimatedObject(KXAnimation* animation);
    void stopAnimation(KXAnimation* animation);
    void stopAllPlayingAnimations() override;
    void pauseAllPlayingAnimations() override;
    void resumeAllPlayingAnimations() override;

    bool isPlayingAnimationWithUID(const KXUID* uid) const;
    std::vector<plat::Ref<KXAnimation>> playingAnimations() const;
    // The playing animation whose object is `object`, or null.
    KXAnimation* playingAnimationAnimatingObject(const plat::Object* object) const override;
    std::vector<plat::Ref<KXConcreteCardObject>> animatedObjectsOfPlayingAnimations() const override;

    // MARK: Runs of automatic starts
    void beginContiniousPlayAnimationActionsStarting() override;
    // The last end resumes together every animation started in the run.
    void endContiniousPlayAnimationActionsStarting() override;
    bool isInContiniousPlayAnimationActionsStarting() const { return continiousActionsStartingCount_ > 0; }

    // MARK: Presentation and first frames
    void presentationIsStarting() override;
    void prepareForTryItAnimation(KXAnimation* animation);
    void cleanUpAfterTryIt();
    void addAllShowFirstFrameAnimatedObjectsToCard(bool toCard, bool toPreparedObjects, bool playLiveVideo);

    // MARK: Temporary objects
    // Every object the controller inserted into the card.
    const std::vector<plat::Ref<KXNode>>& temporaryAnimationsObjects() override;
    void removeAllTemporaryObjects();
    void removeAllTemporaryButAnimationsObjects();
    void removeTemporaryObjects(const std::vector<plat::Ref<KXNode>>& objects);

    // MARK: Stacking (KXAnimationController+Stacking.cpp)
    size_t indexForObjectInsertionForAnimation(
        KXAnimation* animation, int32_t absoluteLayer, plat::Object* actingObject);
    size_t indexForObjectReplacementForAnimation(
        KXAnimation* animation, int32_t absoluteLayer, plat::Object* actingObject);
    void changeObjectIndexOnStartingAnimation(
        KXAnimation* animation, int32_t absoluteLayer, plat::Object* actingObject);
    // False when no index could be found (nothing inserted).
    bool addAnimatedObjectToCardForAnimationForActingObject(
        KXConcreteCardObject* object, KXAnimation* animation, plat::Object* actingObject);
    void addAnimatedObjectToCardForAnimationAtIndex(KXConcreteCardObject* object, KXAnimation* animation, size_t index);
    unsigned bottomAnimationsCountOnAbsoluteLayerTop() const { return bottomAnimationsCountOnAbsoluteLayerTop_; }
    unsigned bottomAnimationsCountOnAbsoluteLayerBottom() const { return bottomAnimationsCountOnAbsoluteLayerBottom_; }

    // MARK: Notification handlers
    void animationPlaybackDidEnd(const plat::Notification& notification);
    void animationDirectionDidChange(const plat::Notification& notification);

protected:
    ~KXAnimationController() override;

private:
    // Objects no longer among the card's children leave the temporary set.
    void forgetObjectsOffTheCard();
    // Bottom (0) or top (1) of the card; a count at 0 stays 0.
    void lowerBottomCountOnAbsoluteLayer(int32_t absoluteLayer);

    struct Playing {
        plat::Ref<KXAnimation> animation;
        plat::Ref<plat::Object> actingObject;
    };

    KXAnimationControllerOwner* owner_ = nullptr;
    std::vector<Playing> playingAnimations_;
    std::map<std::string, plat::Ref<KXConcreteCardObject>> preparedObjects_; // by animation UID string
    std::map<std::string, plat::Ref<KXConcreteCardObject>> finishedObjects_; // by animation UID string
    int continiousActionsStartingCount_ = 0;
    std::vector<plat::Ref<KXAnimation>> pausedAnimations_;
    std::vector<plat::Ref<KXNode>> temporaryAnimationsObjects_;
    unsigned bottomAnimationsCountOnAbsoluteLayerTop_ = 0;
    unsigned bottomAnimationsCountOnAbsoluteLayerBottom_ = 0;
};
