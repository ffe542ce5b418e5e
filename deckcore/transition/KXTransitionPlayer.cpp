/*
 * Holds the timing of a transition (duration, frame rate limit, play range and current time)
 * together with its effect, and passes new frames on to a delegate. Starting answers false, which
 * callers have to handle.
 */
#include "deckcore/transition/KXTransitionPlayer.h"

#include "deckcore/transition/KXTransitionEffect.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXTransitionPlayer, "KXTransitionPlayer")

// The clock, the defaults and the ticks come with the player's own package; until then the player
// keeps its values and never starts.
KXTransitionPlayer::KXTransitionPlayer() = default;

// Stopping invalidates the timer, so it cannot fire for a player that is gone.
KXTransitionPlayer::~KXTransitionPlayer() { stop(); }

void KXTransitionPlayer::setTransitionEffect(KXTransitionEffect* effect) { effect_ = effect; }

void KXTransitionPlayer::setDuration(double seconds) { duration_ = seconds; }

void KXTransitionPlayer::setMaxFPS(double fps) { maxFPS_ = fps; }

void KXTransitionPlayer::setTransitionPlayRangeStartTimeDuration(double start, double duration)
{
    rangeStart_ = start;
    rangeDuration_ = duration;
}

void KXTransitionPlayer::setTransitionTime(double time) { time_ = time; }

bool KXTransitionPlayer::start() { return false; }

void KXTransitionPlayer::stop()
{
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void KXTransitionPlayer::playNewFrame()
{
    if (delegate_) delegate_->transitionPlayerDidPlayNewFrame(this);
}

double KXTransitionPlayer::timeInterval() const
{
    // A limit of 0, below 0, above 60 or NaN counts as 60. So 30 gives 1/30 s and 120 gives 1/60
    // s; a transition of 0.01 s gives 0.01, as the interval is never longer than the duration.
    double fps = maxFPS_ > 0 && maxFPS_ <= 60 ? maxFPS_ : 60;
    return std::min(duration_, 1 / fps);
}

void KXTransitionPlayer::KXTransitionPlayer_play() { }
