#include "platform/ui/Animation.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Assert.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(Animation, "NSAnimation")

namespace {

// The limit of one run of the loop in a blocking run (it runs again while the animation goes on).
constexpr double kBlockingRunSeconds = 3600;

} // namespace

Animation::Animation(double duration)
    : duration_(duration)
{
}

Animation::~Animation()
{
    if (timer_) timer_->invalidate();
}

void Animation::setFrameRate(double framesPerSecond)
{
    frameRate_ = std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : DefaultFrameRate;
}

std::vector<std::string> Animation::runLoopModesForAnimating() const
{
    return { DefaultRunLoopMode, EventTrackingRunLoopMode, ModalPanelRunLoopMode };
}

void Animation::setCurrentProgress(double progress)
{
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
}

double Animation::currentValue() const
{
    switch (curve_) {
    case AnimationCurve::EaseIn:
        return progress_ * progress_;
    case AnimationCurve::EaseInOut:
        return progress_ * progress_ * (3 - 2 * progress_);
    case AnimationCurve::Linear:
        break;
    }
    return progress_;
}

void Animation::startAnimation()
{
    QUOR_ASSERT_MAIN_THREAD("Animation::startAnimation");
    if (animating_) return;
    Ref<Animation> keep(this);
    animationWillStart();
    if (animating_) return;
    animating_ = true;
    ++runNumber_;
    running_ = this;
    progress_ = 0;
    startDate_ = Clock::now();
    timer_ = Timer::make(
        Date { startDate_.sinceReferenceDate + 1 / frameRate_ }, 1 / frameRate_, [this](Timer*) { frame(); });
    RunLoop* loop = RunLoop::current();
    if (blockingMode_ == AnimationBlockingMode::NonBlocking) {
        for (const std::string& mode : runLoopModesForAnimating()) loop->addTimer(timer_.get(), mode);
        return;
    }
    // The run's timer leaves the mode when the run ends or is stopped, which ends the loop's run;
    // a stop of the loop itself (someone else's) only makes it look again.
    const uint64_t run = runNumber_;
    loop->addTimer(timer_.get(), BlockingRunLoopMode);
    while (animating_ && runNumber_ == run) loop->runInMode(BlockingRunLoopMode, kBlockingRunSeconds, false);
}

void Animation::stopAnimation()
{
    if (!animating_) return;
    Ref<Animation> keep(this);
    finishRun();
    if (delegate_) delegate_->animationDidStop(this);
}

void Animation::finishRun()
{
    animating_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    running_.reset();
}

void Animation::frame()
{
    if (!animating_) return;
    // The frame's own reference: a stop from inside it lets go of the run's.
    Ref<Animation> keep(this);
    uint64_t run = runNumber_;
    double elapsed = Clock::now().sinceReferenceDate - startDate_.sinceReferenceDate;
    double progress = 1;
    if (std::isfinite(duration_) && duration_ > 0) progress = std::clamp(elapsed / duration_, 0.0, 1.0);
    if (std::isnan(progress)) progress = 1;
    setCurrentProgress(progress);
    // Stopped, or stopped and started again, from inside the step: this run is over.
    if (!animating_ || run != runNumber_ || progress < 1) return;
    finishRun();
    if (delegate_) delegate_->animationDidEnd(this);
}

} // namespace plat
