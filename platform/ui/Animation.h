// A timed animation that runs alongside everything else (the original's non-blocking animation):
// for `duration` seconds it hands a progress from 0 to 1 to `setCurrentProgress`, `frameRate`
// times a second, from run-loop timers in each mode of `runLoopModesForAnimating`, so it goes on
// while the mouse is tracked or a modal panel runs. Subclasses move things in
// `setCurrentProgress` (calling the base, which keeps the value).
//
//   class Fade : public plat::Animation { void setCurrentProgress(double p) override { ... } };
//   auto fade = plat::make<Fade>(0.25);
//   fade->setDelegate(this);
//   fade->startAnimation();    // the animation keeps itself alive until it ends or is stopped
//
// Progress is linear in time: min(1, elapsed / duration). A duration that is zero, negative or
// not finite gives one frame at progress 1. Reaching 1 ends the animation (`animationDidEnd`,
// once); `stopAnimation` before that ends it without reaching 1 (`animationDidStop`, once, and
// no end report). Either may be called from inside a frame or a delegate call. Main thread only.
//
// The curve turns the progress into the value that subclasses show (`currentValue`): linear by
// default, easing in (p², slow at first; exactly 1 at the end), or easing in and out (the
// S-curve p²(3 − 2p): slow at both ends, 0.5 halfway, exactly 0 and 1 at the ends). Time is plat::Clock's, so a
// test that installs a virtual clock runs an animation in virtual time.
//
// In the blocking mode `startAnimation` runs the animation to its end before it returns: it runs
// the current thread's run loop in BlockingRunLoopMode, where the animation's timer is the only
// thing (no input events, no other timers or handed-over blocks), until the animation ends or is
// stopped, and returns after the delegate was told.
#pragma once

#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Animation;

// How the progress turns into the value shown (the original's numbering).
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, Linear = 3 };
// Whether startAnimation returns at once (the original's numbering).
enum class AnimationBlockingMode { Blocking = 0, NonBlocking = 1 };

// Told when an animation ends or is stopped. Not retained by the animation.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    // The animation reached progress 1.
    virtual void animationDidEnd(Animation*) { }
    // The animation was stopped before it reached 1.
    virtual void animationDidStop(Animation*) { }
};

class Animation : public Object {
    QUOR_OBJECT(Animation, Object)
public:
    static constexpr double DefaultFrameRate = 60;
    // The private run-loop mode of blocking runs.
    static constexpr const char* BlockingRunLoopMode = "plat.AnimationBlockingMode";

    explicit Animation(double duration = 0);

    double duration() const { return duration_; }
    // Takes effect for the frames after the call (the elapsed time is kept).
    void setDuration(double seconds) { duration_ = seconds; }
    // Frames a second; a rate that is not finite and positive is the default, 60.
    double frameRate() const { return frameRate_; }
    void setFrameRate(double framesPerSecond);

    AnimationCurve animationCurve() const { return curve_; }
    void setAnimationCurve(AnimationCurve curve) { curve_ = curve; }
    // Takes effect at the next start.
    AnimationBlockingMode animationBlockingMode() const { return blockingMode_; }
    void setAnimationBlockingMode(AnimationBlockingMode mode) { blockingMode_ = mode; }

    AnimationDelegate* delegate() const { return delegate_; }
    void setDelegate(AnimationDelegate* delegate) { delegate_ = delegate; }

    // The run-loop modes the frames come in: by default the default, event-tracking and
    // modal-panel modes. Asked once at each start.
    virtual std::vector<std::string> runLoopModesForAnimating() const;

    // Starts from progress 0 on the current thread's run loop; the first frame comes after one
    // frame interval. Nothing while it runs. In the blocking mode, returns when the run is over.
    void startAnimation();
    // Ends a running animation where it is (`animationDidStop`). Nothing when not running.
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    double currentProgress() const { return progress_; }
    // The curve's value at the current progress (0 ... 1).
    double currentValue() const;
    // One frame's step; the base keeps the progress (clamped to 0 ... 1; NaN is 0).
    virtual void setCurrentProgress(double progress);

protected:
    ~Animation() override;
    // Called by startAnimation before the first frame is planned (subclasses read where their
    // targets start from).
    virtual void animationWillStart() { }

private:
    void frame();
    // Takes the timer off its run loop and lets go of the reference the run held.
    void finishRun();

    double duration_ = 0;
    double frameRate_ = DefaultFrameRate;
    double progress_ = 0;
    AnimationCurve curve_ = AnimationCurve::Linear;
    AnimationBlockingMode blockingMode_ = AnimationBlockingMode::NonBlocking;
    bool animating_ = false;
    uint64_t runNumber_ = 0; // tells a frame whether its run was stopped and another started
    Date startDate_;
    AnimationDelegate* delegate_ = nullptr;
    Ref<Timer> timer_;
    // Held while the animation runs, so that its maker may let it go after starting it.
    Ref<Animation> running_;
};

} // namespace plat
