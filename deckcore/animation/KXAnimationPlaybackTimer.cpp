/*
 * Drives clocks from one repeating tick that lives only while it has clocks. addDelegate starts
 * the tick, each firing passes through playbackTimerDidFired on every clock in a copy of the set,
 * and the emptiness check comes after that. Removing the last clock therefore leaves the tick
 * running until the next firing, and a clock added before then reuses it.
 */
#include "deckcore/animation/KXAnimationPlaybackTimer.h"

#include "deckcore/animation/KXAnimationPlaybackState.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXAnimationPlaybackTimer, "KXAnimationPlaybackTimer")

KXAnimationPlaybackTimer::KXAnimationPlaybackTimer(int32_t fireTimesPerSecond)
    : timeInterval_(fireTimesPerSecond > 0 ? 1.0 / fireTimesPerSecond : 0)
{
}

KXAnimationPlaybackTimer::~KXAnimationPlaybackTimer() { stopTimer(); }

KXAnimationPlaybackTimer* KXAnimationPlaybackTimer::sharedPlaybackTimer()
{
    // Leaked on purpose of lifetime: the shared timer is never destroyed, so the raw pointer stays
    // valid for the whole process.
    static KXAnimationPlaybackTimer* shared = plat::make<KXAnimationPlaybackTimer>(30).leak();
    return shared;
}

void KXAnimationPlaybackTimer::addDelegate(KXAnimationPlaybackState* state)
{
    if (!state) return;
    startTimerIfNeeded();
    // A clock held twice would be ticked twice per firing.
    if (!hasDelegate(state)) delegates_.emplace_back(state);
}

void KXAnimationPlaybackTimer::removeDelegate(KXAnimationPlaybackState* state)
{
    delegates_.erase(std::remove_if(delegates_.begin(), delegates_.end(),
                         [state](const plat::Ref<KXAnimationPlaybackState>& s) { return s.get() == state; }),
        delegates_.end());
}

bool KXAnimationPlaybackTimer::hasDelegate(const KXAnimationPlaybackState* state) const
{
    return std::any_of(delegates_.begin(), delegates_.end(),
        [state](const plat::Ref<KXAnimationPlaybackState>& s) { return s.get() == state; });
}

void KXAnimationPlaybackTimer::touchDelegate(KXAnimationPlaybackState* state)
{
    // The clock's handler may drop the last outside reference to this timer, and stopTimerIfNeeded
    // still has to run on it afterwards.
    plat::Ref<KXAnimationPlaybackTimer> keep(this);
    if (state) state->playbackTimerDidFired(this);
    stopTimerIfNeeded();
}

bool KXAnimationPlaybackTimer::isTimerRunning() const { return playbackTimer_ && playbackTimer_->isValid(); }

void KXAnimationPlaybackTimer::startTimerIfNeeded()
{
    if (isTimerRunning()) return;
    // A strong capture would let the tick's closure keep this timer alive, and the destructor that
    // stops the tick might not run.
    plat::WeakRef<KXAnimationPlaybackTimer> weak(this);
    playbackTimer_ = KXPlaybackTicker::repeating(timeInterval_, [weak] {
        if (plat::Ref<KXAnimationPlaybackTimer> timer = weak.lock()) timer->KXAnimationPlaybackTimer_timerFired();
    });
}

void KXAnimationPlaybackTimer::stopTimerIfNeeded()
{
    if (delegates_.empty()) stopTimer();
}

void KXAnimationPlaybackTimer::stopTimer()
{
    if (playbackTimer_) playbackTimer_->invalidate();
    playbackTimer_ = nullptr;
}

void KXAnimationPlaybackTimer::KXAnimationPlaybackTimer_timerFired()
{
    plat::Ref<KXAnimationPlaybackTimer> keep(this);
    // Clocks may come and go during the tick: it goes to the ones there when it began.
    std::vector<plat::Ref<KXAnimationPlaybackState>> clocks = delegates_;
    // A clock removed by an earlier one is still called here, and the copy keeps it alive until
    // the loop ends.
    for (const auto& clock : clocks) clock->playbackTimerDidFired(this);
    stopTimerIfNeeded();
}
