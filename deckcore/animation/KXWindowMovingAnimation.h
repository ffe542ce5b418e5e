// Glides a window into a rectangle of the screen in half a second, easing in, and returns only
// when it is there: `startAnimation` runs the main run loop in the animation's private mode
// (no input, no other timer) until the end, after the delegate heard `animationDidEnd`.
// The window ignores mouse events from the start of the glide; the animation never sets that
// back (its user does, when the window should take clicks again).
//
//   auto glide = plat::make<KXWindowMovingAnimation>(window, destination);
//   glide->setDelegate(this);   // optional
//   glide->startAnimation();    // the window is on `destination` here
//
// Main thread only.
#pragma once

#include "platform/ui/ViewAnimation.h"

class KXWindowMovingAnimation : public plat::ViewAnimation {
    QUOR_OBJECT(KXWindowMovingAnimation, plat::ViewAnimation)
public:
    static constexpr double GlideDuration = 0.5;

    // Screen coordinates.
    KXWindowMovingAnimation(plat::Window* window, plat::Rect destinationRect);

    plat::Window* sourceWindow() const { return window_.get(); }
    plat::Rect destinationRect() const { return destination_; }

    // Moves the window from its present frame to the destination; returns when it is there
    // (nothing happens without a window).
    void startAnimation();

protected:
    ~KXWindowMovingAnimation() override = default;

private:
    plat::Ref<plat::Window> window_;
    plat::Rect destination_;
};
