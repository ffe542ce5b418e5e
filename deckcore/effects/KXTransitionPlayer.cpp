#include "deckcore/effects/KXTransitionPlayer.h"

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "deckcore/util/threads/KXThreadTimers.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXTransitionPlayer, "KXTransitionPlayer",
    [](plat::Class& c) { c.method("KXTransitionPlayer_tick:", &KXTransitionPlayer::KXTransitionPlayer_tick); })

namespace {

// A new rate moves the timer only when the interval changes by more than this.
constexpr double kIntervalTolerance = 5e-7;

// The defaults are read as single-precision numbers, as the settings were written.
double floatDefault(const char* key)
{
    return double(float(plat::UserDefaults::standardUserDefaults()->doubleForKey(key)));
}

} // namespace

KXTransitionPlayer::KXTransitionPlayer()
    : duration_(floatDefault(KXDefaultTransitionDurationDefaultsKey))
    , maxFPS_(floatDefault(KXDefaultTransitionFPSDefaultsKey))
{
}

KXTransitionPlayer::~KXTransitionPlayer() { stop(); }

void KXTransitionPlayer::setTransitionEffect(KXTransitionEffect* effect)
{
    if (effect == effect_.get()) return;
    effect_ = effect;
}

double KXTransitionPlayer::playingDuration() const
{
    // A stored duration of −1 or NaN would make a negative or NaN interval, and NaN never ends:
    // such a transition plays as one of no length.
    return std::isfinite(duration_) && duration_ > 0 ? duration_ : 0;
}

double KXTransitionPlayer::timeInterval() const
{
    // A rate of 0, above 60, negative or not a number: the ceiling of 60 frames a second.
    double fps = std::isfinite(maxFPS_) && maxFPS_ > 0 && maxFPS_ <= 60 ? maxFPS_ : 60;
    return std::min(playingDuration(), 1 / fps);
}

bool KXTransitionPlayer::scheduleTimer()
{
    plat::Ref<plat::Timer> timer(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        timeInterval(), this, plat::Sel("KXTransitionPlayer_tick:"), true));
    timer_ = std::move(timer);
    return timer_ != nullptr;
}

bool KXTransitionPlayer::start()
{
    // A second start would leave the first timer ticking beside the new one.
    stop();
    if (playingDuration() == 0) return false;
    if (!scheduleTimer()) return false;
    startTime_ = KXPlaybackClock::now();
    time_ = rangeStart_;
    return true;
}

void KXTransitionPlayer::stop()
{
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void KXTransitionPlayer::finish()
{
    stop();
    if (delegate_) delegate_->transitionPlayerDidFinish(this);
}

void KXTransitionPlayer::playNewFrame()
{
    if (delegate_) delegate_->transitionPlayerDidPlayNewFrame(this);
}

void KXTransitionPlayer::KXTransitionPlayer_tick(plat::Timer* timer)
{
    // A firing already handed to the main thread when its timer was stopped or replaced.
    if (!timer_ || (timer && timer != timer_.get())) return;
    KXTransitionPlayer_play();
}

void KXTransitionPlayer::KXTransitionPlayer_play()
{
    plat::Ref<KXTransitionPlayer> keep(this); // the delegate may let the player go
    double duration = playingDuration();
    double elapsed = duration > 0 ? (KXPlaybackClock::now() - startTime_) / duration : INFINITY;
    double offset
        = elapsed > std::fabs(rangeDuration_) ? rangeDuration_ : std::copysign(std::fabs(elapsed), rangeDuration_);
    double newTime = rangeStart_ + offset;
    bool isNewFrame = effect_ && effect_->isNewFrameAtTime(newTime, time_);
    time_ = newTime;
    if (isNewFrame) playNewFrame();
    if (offset == rangeDuration_) finish();
}

void KXTransitionPlayer::setDuration(double seconds)
{
    if (seconds == duration_) return;
    double old = duration_;
    duration_ = seconds;
    if (!isPlaying()) return;
    if (playingDuration() == 0) {
        finish();
        return;
    }
    double now = KXPlaybackClock::now();
    // The same fraction of the range stays behind.
    if (std::isfinite(old) && old > 0) startTime_ = now - (now - startTime_) * seconds / old;
    KXTransitionPlayer_play();
}

void KXTransitionPlayer::setMaxFPS(double fps)
{
    if (fps == maxFPS_) return;
    maxFPS_ = fps;
    if (!isPlaying()) return;
    if (std::fabs(timeInterval() - timer_->timeInterval()) <= kIntervalTolerance) return;
    stop();
    if (!scheduleTimer()) finish();
}

void KXTransitionPlayer::setTransitionPlayRangeStartTimeDuration(double start, double duration)
{
    if (start == rangeStart_ && duration == rangeDuration_) return;
    if (!std::isfinite(start) || !std::isfinite(duration)) return;
    double oldStart = rangeStart_;
    double oldDuration = rangeDuration_;
    rangeStart_ = start;
    rangeDuration_ = duration;
    if (!isPlaying()) return;
    double now = KXPlaybackClock::now();
    // The time goes on from where it is: the elapsed part moves with the start, in the old
    // range's direction, and turns round when the new range runs the other way.
    startTime_ += std::copysign(1.0, oldDuration) * (start - oldStart) * playingDuration();
    if (oldDuration * duration < 0) startTime_ = 2 * now - startTime_;
    if (startTime_ > now) startTime_ = now;
    KXTransitionPlayer_play();
}

void KXTransitionPlayer::setTransitionTime(double time)
{
    if (time == time_) return;
    if (!isPlaying()) {
        time_ = time;
        return;
    }
    // Playing on from `time`: the part of the range already behind, in either direction.
    startTime_ = KXPlaybackClock::now() - std::fabs((time - rangeStart_) * playingDuration());
    KXTransitionPlayer_play();
}
