/*
 * Describes the glide as a single view-animation entry for the window and runs it in blocking
 * mode.
 */
#include "deckcore/animation/KXWindowMovingAnimation.h"

QUOR_DEFINE_CLASS(KXWindowMovingAnimation, "KXWindowMovingAnimation")

KXWindowMovingAnimation::KXWindowMovingAnimation(plat::Window* window, plat::Rect destinationRect)
    : window_(window)
    , destination_(destinationRect)
{
}

void KXWindowMovingAnimation::startAnimation()
{
    if (!window_) return;
    // The blocking run calls out to the delegate, which may drop the last other reference.
    plat::Ref<KXWindowMovingAnimation> keep(this);
    setViewAnimations({ plat::ViewAnimationEntry::forWindow(window_.get(), window_->frame(), destination_) });
    window_->setIgnoresMouseEvents(true);
    setDuration(GlideDuration);
    setAnimationCurve(plat::AnimationCurve::EaseIn);
    setAnimationBlockingMode(plat::AnimationBlockingMode::Blocking);
    plat::ViewAnimation::startAnimation();
}
