// An animation that moves and resizes windows and views: each entry names a target (a window or
// a view), the frame it starts from and the frame it ends at, and every frame of the animation
// sets each target to the frame between the two at the curve's current value (linear in the
// progress by default; windows through setFrameDisplay, so the screen constraint does not bend
// the path).
// At progress 1 each target has its end frame exactly. Stopping leaves the targets where they
// are. The delegate hears animationDidEnd or animationDidStop as with any Animation.
//
//   auto grow = plat::make<plat::ViewAnimation>(
//       std::vector { plat::ViewAnimationEntry::forWindow(window, window->frame(), target) });
//   grow->setDuration(window->animationResizeTime(target));
//   grow->setDelegate(this);
//   grow->startAnimation();
//
// The default duration is 0.5 s. Targets are retained by the entries. Main thread only.
#pragma once

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <optional>
#include <vector>

namespace plat {

struct ViewAnimationEntry {
    Ref<Window> window; // one of the two targets
    Ref<View> view;
    // Absent: the target's frame when the animation starts.
    std::optional<Rect> startFrame;
    // Absent: the target keeps its frame.
    std::optional<Rect> endFrame;

    static ViewAnimationEntry forWindow(Window* window, std::optional<Rect> start, std::optional<Rect> end)
    {
        return { Ref<Window>(window), nullptr, start, end };
    }
    static ViewAnimationEntry forView(View* view, std::optional<Rect> start, std::optional<Rect> end)
    {
        return { nullptr, Ref<View>(view), start, end };
    }
};

class ViewAnimation : public Animation {
    QUOR_OBJECT(ViewAnimation, Animation)
public:
    static constexpr double DefaultDuration = 0.5;

    explicit ViewAnimation(std::vector<ViewAnimationEntry> entries = {});

    const std::vector<ViewAnimationEntry>& viewAnimations() const { return entries_; }
    // Takes effect at the next start.
    void setViewAnimations(std::vector<ViewAnimationEntry> entries);

    // Sets every target's frame for `progress` (through the curve). Entries without a start frame start from the
    // target's frame when the animation starts (or, for steps set without starting, at the first
    // step).
    void setCurrentProgress(double progress) override;

protected:
    ~ViewAnimation() override = default;
    void animationWillStart() override;

private:
    std::vector<ViewAnimationEntry> entries_;
    void fixStarts();
    // The start frames of the run under way (one per entry).
    std::vector<Rect> starts_;
};

} // namespace plat
