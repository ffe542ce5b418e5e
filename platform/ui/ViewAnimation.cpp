/*
 * Moves windows and views from a start frame to an end frame as an animation progresses. The start
 * frames are taken when the animation starts, or at the next step after the entries were replaced,
 * and starts_ matches entries_ index by index.
 */
#include "platform/ui/ViewAnimation.h"

#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(ViewAnimation, "NSViewAnimation")

ViewAnimation::ViewAnimation(std::vector<ViewAnimationEntry> entries)
    : Animation(DefaultDuration)
    , entries_(std::move(entries))
{
}

void ViewAnimation::setViewAnimations(std::vector<ViewAnimationEntry> entries)
{
    entries_ = std::move(entries);
    starts_.clear(); // taken again at the next step
}

void ViewAnimation::animationWillStart() { fixStarts(); }

void ViewAnimation::fixStarts()
{
    starts_.clear();
    for (const ViewAnimationEntry& entry : entries_) {
        // A window takes precedence over a view, and its current frame serves only when the entry
        // gives no startFrame.
        Rect current = entry.window ? entry.window->frame() : entry.view ? entry.view->frame() : Rect();
        starts_.push_back(entry.startFrame.value_or(current));
    }
}

void ViewAnimation::setCurrentProgress(double progress)
{
    Animation::setCurrentProgress(progress);
    if (starts_.size() != entries_.size()) fixStarts();
    const double p = currentValue();
    // From 100 to 200 at 0.25 gives 125. At 1 or more the end value itself is returned, so
    // rounding cannot leave the target slightly off.
    auto between = [p](double a, double b) { return p >= 1 ? b : a + (b - a) * p; };
    // A copy: a target's frame change may run code that replaces the entries.
    std::vector<ViewAnimationEntry> entries = entries_;
    std::vector<Rect> starts = starts_;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ViewAnimationEntry& entry = entries[i];
        // Without an end frame the target is left alone, though it still has its place in starts.
        if (!entry.endFrame) continue;
        const Rect& a = starts[i];
        const Rect& b = *entry.endFrame;
        Rect frame(between(a.origin.x, b.origin.x), between(a.origin.y, b.origin.y),
            between(a.size.width, b.size.width), between(a.size.height, b.size.height));
        if (entry.window)
            entry.window->setFrameDisplay(frame, true);
        else if (entry.view)
            entry.view->setFrame(frame);
    }
}

} // namespace plat
