// The interactive animations of card objects, until the animation subsystem gives its own:
// KXMovingCardObjectAnimation glides one card object from a point to another (60 steps a
// second, undo registration off during each step, so a glide never records), and
// KXInteractiveAnimationManager runs at most one such animation per object.
//
//   auto glide = plat::make<KXMovingCardObjectAnimation>(from, to, 0.1);
//   KXInteractiveAnimationManager::sharedAnimationManager()->startAnimationForAnimatedObject(glide.get(), node);
//
// Main thread only.
#pragma once

#include "deckcore/node/KXNode.h"
#include "platform/ui/Animation.h"

#include <utility>
#include <vector>

class KXMovingCardObjectAnimation : public plat::Animation {
    QUOR_OBJECT(KXMovingCardObjectAnimation, plat::Animation)
public:
    // Card points; seconds.
    KXMovingCardObjectAnimation(plat::Point start, plat::Point destination, double duration);

    // 0 (the default): the points are the object's centre; any other value: its frame origin.
    int basePointType() const { return basePointType_; }
    void setBasePointType(int type) { basePointType_ = type; }
    plat::Point startPoint() const { return start_; }
    plat::Point destinationPoint() const { return destination_; }
    // A running glide goes on from where the object is now to the new destination, over what is
    // left of its time.
    void updateDestinationPoint(plat::Point destination);

    // The object moved; the manager sets it when it starts the animation.
    KXNode* animatedObject() const { return object_.get(); }
    void setAnimatedObject(KXNode* object) { object_ = object; }

    void setCurrentProgress(double progress) override;

protected:
    ~KXMovingCardObjectAnimation() override;

private:
    plat::Point basePointOfObject() const;

    plat::Point start_, destination_;
    double startProgress_ = 0; // the progress the current leg starts from
    int basePointType_ = 0;
    plat::Ref<KXNode> object_;
};

class KXInteractiveAnimationManager : public plat::Object, public plat::AnimationDelegate {
    QUOR_OBJECT(KXInteractiveAnimationManager, plat::Object)
public:
    static KXInteractiveAnimationManager* sharedAnimationManager();

    // Starts `animation` for `object`, stopping the object's running one first.
    void startAnimationForAnimatedObject(KXMovingCardObjectAnimation* animation, KXNode* object);
    void stopAnimationForAnimatedObject(KXNode* object);
    bool hasCurrentlyPlayedAnimationForObject(KXNode* object) const;
    KXMovingCardObjectAnimation* animationForAnimatedObject(KXNode* object) const;
    // Stops every running animation (tests leave nothing running).
    void stopAllAnimations();

    void animationDidEnd(plat::Animation* animation) override { forget(animation); }
    void animationDidStop(plat::Animation* animation) override { forget(animation); }

    KXInteractiveAnimationManager() = default;

protected:
    ~KXInteractiveAnimationManager() override = default;

private:
    void forget(plat::Animation* animation);

    std::vector<std::pair<KXNode*, plat::Ref<KXMovingCardObjectAnimation>>> running_;
};
