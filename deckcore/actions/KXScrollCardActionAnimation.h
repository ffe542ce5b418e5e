// The glide of the scroll-card action: over a quarter of a second it moves what a scroll view
// shows of a view so that a point of the view comes to the middle of the visible area, as far as
// the view's edges allow. Without an enclosing scroll view it moves the view inside its superview
// instead (the view's origin goes the other way).
//
//   auto glide = KXScrollCardActionAnimation::initWithViewScrollPoint(cardView, point);
//   glide->setDelegate(action);            // hears animationDidEnd / animationDidStop
//   glide->startAnimation();
//
// The target is fixed when the animation is made: the visible origin at the end, and the distance
// from the origin at that moment. Each frame at progress p shows newOrigin − d × (1 − p), each
// coordinate rounded to a whole point. Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/ui/Animation.h"

namespace plat {
class ScrollView;
class View;
} // namespace plat

class KXScrollCardActionAnimation : public plat::Animation {
    QUOR_OBJECT(KXScrollCardActionAnimation, plat::Animation)
public:
    // The duration shared with the other object-assistant animations.
    static constexpr double Duration = 0.25;

    // Null when the view has neither an enclosing scroll view nor a superview.
    static plat::Ref<KXScrollCardActionAnimation> initWithViewScrollPoint(plat::View* view, plat::Point point);

    plat::Point newOrigin() const { return newOrigin_; }
    float dx() const { return dx_; }
    float dy() const { return dy_; }

    void setCurrentProgress(double progress) override;

    KXScrollCardActionAnimation() = default;

protected:
    ~KXScrollCardActionAnimation() override;

private:
    plat::Ref<plat::View> documentView_;
    plat::Ref<plat::ScrollView> scrollView_;
    plat::Point newOrigin_;
    float dx_ = 0;
    float dy_ = 0;
};
