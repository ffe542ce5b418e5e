#include "deckcore/effects/KXGraphicCompositionPlayer.h"

#include "deckcore/util/threads/KXPlaybackClock.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXGraphicCompositionPlayer, "KXGraphicCompositionPlayer")

namespace {

// A new rate moves the timer only when the interval changes by more than this.
constexpr double kIntervalTolerance = 5e-7;
// A play time this close to the duration has reached it.
constexpr double kEndTolerance = 1e-9;

} // namespace

KXGraphicCompositionPlayer::~KXGraphicCompositionPlayer() { stop(); }

double KXGraphicCompositionPlayer::playingDuration() const
{
    // NaN would never be reached and a negative length would tick backwards: both play as a
    // composition of no length. An infinite one plays until stopped.
    return duration_ > 0 ? duration_ : 0;
}

double KXGraphicCompositionPlayer::KXGraphicComposition_timeInterval() const
{
    double fps = maxFPS_ > 0 && maxFPS_ <= 60 ? maxFPS_ : 60;
    return std::min(playingDuration(), 1 / fps);
}

bool KXGraphicCompositionPlayer::KXGraphicComposition_createAndScheduleTimerWithTimeInterval(double interval)
{
    plat::WeakRef<KXGraphicCompositionPlayer> weak(this);
    tick_ = KXPlaybackTicker::repeating(interval, [weak] {
        if (plat::Ref<KXGraphicCompositionPlayer> player = weak.lock()) player->KXGraphicComposition_play();
    });
    return tick_ != nullptr;
}

bool KXGraphicCompositionPlayer::start()
{
    // A second start would leave the first timer ticking beside the new one.
    stop();
    if (playingDuration() == 0) return false;
    if (!KXGraphicComposition_createAndScheduleTimerWithTimeInterval(KXGraphicComposition_timeInterval())) return false;
    startTime_ = KXPlaybackClock::now();
    playTime_ = 0;
    return true;
}

void KXGraphicCompositionPlayer::stop()
{
    if (tick_) tick_->invalidate();
    tick_ = nullptr;
}

void KXGraphicCompositionPlayer::KXGraphicComposition_finish()
{
    stop();
    if (delegate_) delegate_->graphicCompositionPlayerDidFinish(this);
}

void KXGraphicCompositionPlayer::playNewFrame()
{
    if (delegate_) delegate_->graphicCompositionPlayerDidPlayNewFrame(this);
}

void KXGraphicCompositionPlayer::KXGraphicComposition_play()
{
    if (!isPlaying()) return;
    plat::Ref<KXGraphicCompositionPlayer> keep(this); // the delegate may let the player go
    const double duration = playingDuration();
    // A clock that went back reads as the start. A tick due exactly at the end may read a hair
    // before it (the start and the interval are rounded): within a nanosecond is the end, so the
    // last frame does not wait a whole interval more.
    double time = std::clamp(KXPlaybackClock::now() - startTime_, 0.0, duration);
    if (duration - time <= kEndTolerance) time = duration;
    const bool isNewFrame = composition_ && composition_->isNewFrameAtTimeRelativeToTime(time, playTime_);
    playTime_ = time;
    if (isNewFrame) playNewFrame();
    // The delegate may have stopped or restarted the player meanwhile: only this run finishes.
    if (time == duration && isPlaying() && playTime_ == duration) KXGraphicComposition_finish();
}

void KXGraphicCompositionPlayer::setDuration(double seconds)
{
    if (seconds == duration_) return;
    duration_ = seconds;
    if (isPlaying() && !(playingDuration() > playTime_)) KXGraphicComposition_finish();
}

void KXGraphicCompositionPlayer::setMaxFPS(double fps)
{
    if (fps == maxFPS_) return;
    maxFPS_ = fps;
    if (!isPlaying()) return;
    const double interval = KXGraphicComposition_timeInterval();
    if (std::fabs(interval - tick_->interval()) <= kIntervalTolerance) return;
    stop();
    if (!KXGraphicComposition_createAndScheduleTimerWithTimeInterval(interval)) KXGraphicComposition_finish();
}

void KXGraphicCompositionPlayer::setPlayTime(double seconds)
{
    if (seconds == playTime_ || std::isnan(seconds)) return;
    if (!isPlaying()) {
        playTime_ = seconds;
        return;
    }
    startTime_ = KXPlaybackClock::now() - seconds;
    KXGraphicComposition_play();
}
