// The one source of ticks for timed playback: path animations, cel and animated-picture movies,
// the frame caches' release and moving animations all tick through here and read the time from
// KXPlaybackClock, so that one test switch drives every one of them.
//
// In a normal run a repeating tick is a thread timer (KXThreadTimers) whose work runs on the main
// thread, and a one-shot is a main run-loop timer in the default, event-tracking and modal-panel
// modes (it fires during mouse tracking and under a modal panel). The handle stops the work when
// it is invalidated or freed; the work never runs after either.
//
//   plat::Ref<KXPlaybackTick> tick = KXPlaybackTicker::repeating(1.0 / 30, [this] { step(); });
//   ...
//   tick->invalidate();
//
// Under KXPlaybackClock::ManualTicks (tests) no timer is made: the test moves the clock with
// `advance`, which fires every tick that falls due on the way, in due-time order (creation order
// for equal times), each at its own due time: a repeating tick once per whole interval elapsed
// (due at start + k × interval, without drift), a one-shot once. Work run by a tick may start and
// stop other ticks; a tick made during `advance` starts counting from the time it was made.
//
//   KXPlaybackClock::ManualTicks ticks(100.0);  // now() answers 100
//   animation->start();
//   ticks.advance(0.5);                         // 15 ticks of a 30-a-second timer, in order
//
// Main thread only.
#pragma once

#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {
class Timer;
}

// A running tick (repeating or one-shot). Freeing the last reference stops it.
class KXPlaybackTick : public plat::Object {
    QUOR_OBJECT(KXPlaybackTick, plat::Object)
public:
    KXPlaybackTick(double interval, bool repeats, std::function<void()> work);

    // Stops the tick for good; the work is let go. Safe inside the tick's own work.
    void invalidate();
    bool isValid() const { return valid_; }
    // Seconds between firings of a repeating tick; the delay of a one-shot.
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    // The timer's action (normal runs).
    void KXPlaybackTick_fire(plat::Timer* timer);

protected:
    ~KXPlaybackTick() override;

private:
    friend class KXPlaybackTicker;
    friend class KXPlaybackClock::ManualTicks;

    // Runs the work once (a one-shot is invalidated first).
    void fire();

    std::function<void()> work_;
    double interval_ = 0;
    bool repeats_ = false;
    bool valid_ = true;
    plat::Ref<plat::Timer> timer_;
    // Under manual ticks: the clock that schedules it, the time counting starts from and how
    // many times it fired.
    KXPlaybackClock::ManualTicks* manual_ = nullptr;
    double start_ = 0;
    uint64_t fired_ = 0;
    uint64_t order_ = 0;
};

class KXPlaybackTicker {
public:
    KXPlaybackTicker() = delete;

    // Work every `interval` seconds, the first one interval from now. Null (nothing scheduled)
    // for an interval that is not a finite number above 0.
    static plat::Ref<KXPlaybackTick> repeating(double interval, std::function<void()> work);
    // Work once, `delay` seconds from now (a delay that is negative or not a number counts as 0).
    static plat::Ref<KXPlaybackTick> oneShot(double delay, std::function<void()> work);
};

// Hand-driven time and ticks for tests (implies a KXPlaybackClock override). Nests: the previous
// manual clock (or real time) comes back when it goes; ticks it scheduled are stopped then.
class KXPlaybackClock::ManualTicks {
public:
    explicit ManualTicks(double startTime = 0);
    ~ManualTicks();
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    double now() const { return now_; }
    // Moves the clock `seconds` ahead (nothing for a negative or NaN amount), firing every tick
    // that falls due on the way.
    void advance(double seconds);

    struct Scheduled {
        KXPlaybackTick* tick;
        double interval;
        bool repeats;
        double nextDue;
    };
    // The live ticks, in creation order.
    std::vector<Scheduled> scheduled() const;

    // The manual clock in effect, or null.
    static ManualTicks* current();

private:
    friend class KXPlaybackTick;
    friend class KXPlaybackTicker;

    void add(KXPlaybackTick* tick);
    void remove(KXPlaybackTick* tick);
    static double nextDue(const KXPlaybackTick* tick);

    KXPlaybackClock::Override override_;
    double now_ = 0;
    uint64_t nextOrder_ = 0;
    std::vector<KXPlaybackTick*> ticks_; // not retained: a freed tick leaves the list
    ManualTicks* previous_ = nullptr;
};
