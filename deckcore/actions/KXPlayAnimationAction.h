// The play-animation action: hands its animation to the animation controller of its card, for the
// object that carries the action, and finishes when that playback ends (at once when nothing
// plays or the animation plays clones). It does not hold the action queue (asynchronous). In
// limited mode an endless loop plays once (a copy; the stored animation keeps its mode). One
// finish per run, however the run ends.
//
// Stored key "animation" (after the base's); exchange element "actPlayAnimation" with the
// animation's element and an "animatedObject" element holding the object's; web dictionary type
// "KXAnimationAction" with the timed points of the path (KXPlayAnimationAction+Export.cpp).
//
// Until the running of animations lands, the action keeps the stored values as read and runs as
// nothing (the placeholder's behaviour), so stacks holding it load and save unchanged.
#pragma once

#include "deckcore/actions/KXActionPlaceholders.h"

class KXAnimation;
namespace plat {
class Notification;
}

class KXPlayAnimationAction : public KXActionPlaceholderOf<KXToDoAction> {
    QUOR_OBJECT(KXPlayAnimationAction, KXToDoAction)
public:
    KXPlayAnimationAction();

    KXAnimation* animation() const { return animation_.get(); }
    // A plain set, without undo or change notice.
    void setAnimation(KXAnimation* animation);
    // The animation the controller plays for the current run, or null.
    KXAnimation* playingAnimation() const { return playingAnimation_.get(); }
    // The playing animation's end notice.
    void animationPlaybackDidEnd(const plat::Notification& notification);

protected:
    ~KXPlayAnimationAction() override;

private:
    plat::Ref<KXAnimation> animation_;
    plat::Ref<KXAnimation> playingAnimation_;
    plat::Ref<plat::Object> context_;
};
