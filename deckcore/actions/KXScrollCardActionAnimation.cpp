/*
 * Brings a given point of a view to the middle of what is shown, in small steps driven by the base
 * animation's progress. The factory measures the view once, in the clip view's coordinates or in
 * the superview's, and keeps the end origin with the distance to it. Each progress step then works
 * from those stored numbers and never measures again.
 */
#include "deckcore/actions/KXScrollCardActionAnimation.h"

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXScrollCardActionAnimation, "KXScrollCardActionAnimation")

KXScrollCardActionAnimation::~KXScrollCardActionAnimation() = default;

plat::Ref<KXScrollCardActionAnimation> KXScrollCardActionAnimation::initWithViewScrollPoint(
    plat::View* view, plat::Point point)
{
    if (!view) return nullptr;
    plat::ScrollView* scroll = plat::ScrollView::enclosingScrollView(view);
    plat::ClipView* clip = scroll ? scroll->contentView() : nullptr;
    plat::View* superview = view->superview();
    // A scroll view without a content view counts as none, so the superview is the fallback.
    if (!clip && !superview) return nullptr;

    auto animation = plat::make<KXScrollCardActionAnimation>();
    animation->setDuration(Duration);
    animation->documentView_ = view;
    const plat::Rect frame = view->frame();
    plat::Rect visible;
    plat::Point inVisible;
    if (clip) {
        // Set only here; setCurrentProgress chooses between scrolling and moving the frame by it.
        animation->scrollView_ = scroll;
        visible = clip->bounds();
        inVisible = view->convertPointToView(point, clip);
    } else {
        visible = superview->bounds();
        // Subtracting the frame origin gives an origin that grows as in the scrolling case: a
        // frame at x = -100 in bounds starting at 0 means 100 is the visible origin.
        visible.origin.x -= frame.origin.x;
        visible.origin.y -= frame.origin.y;
        inVisible = view->convertPointToView(point, superview);
        inVisible.x -= frame.origin.x;
        inVisible.y -= frame.origin.y;
    }
    auto target = [](double at, double shown, double whole) {
        // Never below 0, since std::clamp needs its upper bound to be no less than its lower. With
        // 400 of 1000 points shown, a point at 900 asks for 700 and gets 600.
        const double far = std::max(whole - shown, 0.0);
        return std::clamp(at - std::floor(shown * 0.5), 0.0, far);
    };
    animation->newOrigin_ = plat::Point(target(inVisible.x, visible.size.width, frame.size.width),
        target(inVisible.y, visible.size.height, frame.size.height));
    animation->dx_ = float(animation->newOrigin_.x - visible.origin.x);
    animation->dy_ = float(animation->newOrigin_.y - visible.origin.y);
    return animation;
}

void KXScrollCardActionAnimation::setCurrentProgress(double progress)
{
    plat::Animation::setCurrentProgress(progress);
    // Read back after the base call, so the position follows the progress the base holds. With an
    // end of 600 and a distance of 500, progress 0.25 gives 600 - 500 * 0.75 = 225.
    const double p = currentProgress();
    const plat::Point at(std::round(float(newOrigin_.x - double(dx_) * (1 - p))),
        std::round(float(newOrigin_.y - double(dy_) * (1 - p))));
    if (scrollView_) {
        plat::ClipView* clip = scrollView_->contentView();
        clip->scrollToPoint(at);
        scrollView_->reflectScrolledClipView(clip);
        scrollView_->displayIfNeeded();
    } else {
        documentView_->setFrameOrigin(plat::Point(-at.x, -at.y));
        documentView_->displayIfNeeded();
    }
}
