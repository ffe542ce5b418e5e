// Interactive animations: short glides of a card object that run while the user works with it
// (a dragged object snapping onto a drop-off target, or pulled off one). KXInteractiveAnimation
// is what such an animation answers; KXInteractiveAnimationManager, one per process, runs at most
// one per card object, filed under the object's UID string, and lets go of it when it reports
// its end.
//
//   auto* manager = KXInteractiveAnimationManager::sharedAnimationManager();
//   manager->stopAnimationForAnimatedObject(node);   // callers stop a running glide first
//   manager->startAnimationForAnimatedObject(
//       plat::make<KXMovingCardObjectAnimation>(from, to, 0.1).get(), node);
//
// Main thread only.
#pragma once

#include "deckcore/node/KXNode.h"
#include "platform/runtime/Object.h"

#include <map>
#include <string>

class KXInteractiveAnimationOwner;

class KXInteractiveAnimation : public plat::Object {
    QUOR_OBJECT(KXInteractiveAnimation, plat::Object)
public:
    virtual void start() = 0;
    // Ends the animation where the object is; the owner hears of it last (it may let go of the
    // animation then).
    virtual void stop() = 0;
    virtual void setAnimatedObject(KXNode* object) = 0;
    // Not retained.
    virtual void setOwner(KXInteractiveAnimationOwner* owner) = 0;
    // 0: the animation moves the object's centre; any other value: its frame origin.
    virtual void setBasePointType(int type) = 0;

protected:
    ~KXInteractiveAnimation() override = default;
};

class KXInteractiveAnimationOwner {
public:
    virtual ~KXInteractiveAnimationOwner() = default;
    virtual void animationDidFinishForAnimatedObject(KXNode* object) = 0;
};

class KXInteractiveAnimationManager : public plat::Object, public KXInteractiveAnimationOwner {
    QUOR_OBJECT(KXInteractiveAnimationManager, plat::Object)
public:
    // The one manager; it lives as long as the process.
    static KXInteractiveAnimationManager* sharedAnimationManager();

    // Files `animation` under the object (replacing, without stopping it, one filed there), gives
    // it the object and this manager as its owner, and starts it.
    void startAnimationForAnimatedObject(KXInteractiveAnimation* animation, KXNode* object);
    // Stops the object's animation; nothing when it has none.
    void stopAnimationForAnimatedObject(KXNode* object);
    void stopAllRunningAnimations();

    bool hasCurrentlyPlayedAnimationForObject(KXNode* object) const;
    bool hasCurrentlyPlayedAnimations() const { return !animations_.empty(); }
    // The filed animation, or null.
    KXInteractiveAnimation* animationForAnimatedObject(KXNode* object) const;
    // Removes the object's entry (the animation goes with it unless someone else holds it).
    void animationDidFinishForAnimatedObject(KXNode* object) override;

    // By the objects' UID strings.
    const std::map<std::string, plat::Ref<KXInteractiveAnimation>>& currentlyPlayingAnimations() const
    {
        return animations_;
    }

    // The key an object is filed under: its UID string (an object without one by its address).
    static std::string keyForObject(KXNode* object);

    KXInteractiveAnimationManager() = default;

protected:
    ~KXInteractiveAnimationManager() override = default;

private:
    std::map<std::string, plat::Ref<KXInteractiveAnimation>> animations_;
};
