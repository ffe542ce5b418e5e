// Ticks a set of animation clocks through KXPlaybackTicker. One shared timer at 30 ticks a second
// serves every animation but those in the times-per-second speed mode, which get a private timer
// at their own rate. The tick runs only while it has clocks: adding the first clock starts it, and
// the first tick that finds the set empty stops it. A tick goes to a copy of the set, so clocks
// may come and go inside it. Main thread only.
#pragma once

#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <vector>

class KXAnimationPlaybackState;

class KXAnimationPlaybackTimer : public plat::Object {
    QUOR_OBJECT(KXAnimationPlaybackTimer, plat::Object)
public:
    // Interval 1 / `fireTimesPerSecond`.
    explicit KXAnimationPlaybackTimer(int32_t fireTimesPerSecond);

    // The process-wide timer at 30 ticks a second.
    static KXAnimationPlaybackTimer* sharedPlaybackTimer();

    double timeInterval() const { return timeInterval_; }
    // Starts the tick when needed; the set retains the clock.
    void addDelegate(KXAnimationPlaybackState* state);
    // The tick stops at the next firing that finds the set empty.
    void removeDelegate(KXAnimationPlaybackState* state);
    // One tick for that clock now.
    void touchDelegate(KXAnimationPlaybackState* state);
    bool hasDelegate(const KXAnimationPlaybackState* state) const;
    size_t delegateCount() const { return delegates_.size(); }

    void startTimerIfNeeded();
    void stopTimerIfNeeded();
    void stopTimer();
    bool isTimerRunning() const;

protected:
    ~KXAnimationPlaybackTimer() override;

private:
    void KXAnimationPlaybackTimer_timerFired();

    double timeInterval_ = 0;
    std::vector<plat::Ref<KXAnimationPlaybackState>> delegates_;
    plat::Ref<KXPlaybackTick> playbackTimer_;
};
