// The clock of one running transition. It turns the playback clock (KXPlaybackClock.h) into a
// transition time from 0 (start image) to 1 (end image) over a duration, plays a range of that
// interval forwards or backwards, ticks at most `maxFPS` times a second (60 when 0 or above 60,
// and once for a duration shorter than a frame), asks the effect whether a tick's time gives a
// new picture, and tells its delegate of new frames and of the end.
//
// Ticks come from a repeating thread timer whose work runs on the main thread; the first comes
// one interval after `start`. Reaching the end of the range (or a duration set to 0 while playing)
// finishes: the timer goes, then the delegate hears `transitionPlayerDidFinish`. `stop` ends
// silently. Without an effect no tick is a new frame, but the player still finishes on time.
//
// Defaults read when made (a missing value reads 0): "KXDefaultTransitionFPS" gives `maxFPS`,
// "KXDefaultTransitionDuration" the duration. A duration that is not finite and positive counts
// as 0 (`start` answers false; set while playing, it finishes), a rate not finite or not
// positive as 60, a play range not finite is refused, and `start` on a playing player stops its
// timer first. Main thread only.
#pragma once

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/foundation/Timer.h"

class KXTransitionPlayer;

inline constexpr const char* KXDefaultTransitionFPSDefaultsKey = "KXDefaultTransitionFPS";
inline constexpr const char* KXDefaultTransitionDurationDefaultsKey = "KXDefaultTransitionDuration";
inline constexpr const char* KXDefaultTransitionIsSkippingObsoleteFramesDefaultsKey
    = "KXDefaultTransitionIsSkippingObsoleteFrames";

class KXTransitionPlayerDelegate {
public:
    virtual void transitionPlayerDidPlayNewFrame(KXTransitionPlayer*) { }
    virtual void transitionPlayerDidFinish(KXTransitionPlayer*) { }

protected:
    ~KXTransitionPlayerDelegate() = default;
};

class KXTransitionPlayer : public KXObject {
    QUOR_OBJECT(KXTransitionPlayer, KXObject)
public:
    // Range 0…1, time 0, stopped; rate and duration from the defaults.
    KXTransitionPlayer();

    KXTransitionEffect* transitionEffect() const { return effect_.get(); }
    // Used from the next tick.
    void setTransitionEffect(KXTransitionEffect* effect);
    // Not retained.
    KXTransitionPlayerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXTransitionPlayerDelegate* delegate) { delegate_ = delegate; }

    // Seconds for the whole interval 0…1. While playing the elapsed fraction is kept; 0 finishes.
    double duration() const { return duration_; }
    void setDuration(double seconds);
    // 0: the default ceiling of 60. While playing, a new interval (by more than 5e-7 s) makes a
    // new timer.
    double maxFPS() const { return maxFPS_; }
    void setMaxFPS(double fps);
    // Where playing starts and the signed length of the range (negative plays backwards). While
    // playing the time continues from where it is; a range not finite is refused.
    double transitionPlayRangeStartTime() const { return rangeStart_; }
    double transitionPlayRangeDuration() const { return rangeDuration_; }
    void setTransitionPlayRangeStartTimeDuration(double start, double duration);
    // Stopped: stores the time. Playing: jumps there and continues.
    double transitionTime() const { return time_; }
    void setTransitionTime(double time);

    bool isPlaying() const { return timer_ != nullptr; }
    // False for a duration of 0 or when no timer can be made; otherwise the time goes to the
    // range start and ticks begin.
    bool start();
    void stop();
    // Tells the delegate of a new frame.
    void playNewFrame();

    // The seconds between ticks: min(duration, 1 / fps).
    double timeInterval() const;
    // The tick (the timer's work, on the main thread).
    void KXTransitionPlayer_play();
    // A firing of the timer: a tick, unless the timer is no longer the running one.
    void KXTransitionPlayer_tick(plat::Timer* timer);

protected:
    ~KXTransitionPlayer() override;

private:
    bool scheduleTimer();
    void finish();
    // The duration as playing uses it: 0 unless finite and positive.
    double playingDuration() const;

    plat::Ref<KXTransitionEffect> effect_;
    double duration_ = 0;
    double rangeStart_ = 0;
    double rangeDuration_ = 1;
    double maxFPS_ = 0;
    KXTransitionPlayerDelegate* delegate_ = nullptr;
    double startTime_ = 0;
    double time_ = 0;
    plat::Ref<plat::Timer> timer_;
};
