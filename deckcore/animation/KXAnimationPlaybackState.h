// The clock of one animation: playback time since start (from KXPlaybackClock), pause, resume
// and stop, with every tick reported to its owner. A clock ticks on the shared 30-a-second timer,
// or on a private timer at the owner's times per second in that speed mode. A finite run stops by
// itself when the time reaches its duration (reported to the end handler with that time, then
// reset to 0).
//
// Only a clock that holds a timer reacts to ticks, so a clock stopped earlier in the same tick is
// not moved again. While paused the time stays where it paused: a stop while paused reports the
// pause time. A duration of 0 (or one that is not a number) ends the run at once: one end report,
// no tick, no timer. Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

class KXAnimationPlaybackState;
class KXAnimationPlaybackTimer;

class KXAnimationPlaybackStateDataSource {
public:
    virtual double playbackDurationForAnimationPlaybackState(KXAnimationPlaybackState* state) = 0;
    virtual bool usesNormalTimesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState* state) = 0;
    virtual int32_t timesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState* state) = 0;

protected:
    ~KXAnimationPlaybackStateDataSource() = default;
};

class KXAnimationPlaybackStateDelegate {
public:
    virtual void playbackWillStartForAnimationPlaybackState(KXAnimationPlaybackState* state) = 0;
    virtual void playbackTimeDidChangeForAnimationPlaybackState(KXAnimationPlaybackState* state) = 0;
    virtual void playbackDidEndForAnimationPlaybackState(KXAnimationPlaybackState* state) = 0;

protected:
    ~KXAnimationPlaybackStateDelegate() = default;
};

// The owner is both (the animation; not retained).
class KXAnimationPlaybackStateOwner : public KXAnimationPlaybackStateDataSource,
                                      public KXAnimationPlaybackStateDelegate {
protected:
    ~KXAnimationPlaybackStateOwner() = default;
};

class KXAnimationPlaybackState : public plat::Object {
    QUOR_OBJECT(KXAnimationPlaybackState, plat::Object)
public:
    KXAnimationPlaybackState();

    KXAnimationPlaybackStateOwner* owner() const { return owner_; }
    void setOwner(KXAnimationPlaybackStateOwner* owner) { owner_ = owner; }

    // A running clock is stopped first (its end reported).
    void start();
    void stop();
    void pause();
    void resume();
    // A timer is held and the clock is not paused.
    bool isPlaying() const;
    bool isPaused() const { return paused_; }
    double playbackTime() const { return playbackTime_; }
    void updatePlaybackTime();
    // One tick of the timer.
    void playbackTimerDidFired(KXAnimationPlaybackTimer* timer);

protected:
    ~KXAnimationPlaybackState() override;

private:
    KXAnimationPlaybackStateOwner* owner_ = nullptr;
    plat::Ref<KXAnimationPlaybackTimer> playbackTimer_;
    double startTime_ = 0;
    double playbackTime_ = 0;
    bool paused_ = false;
};
