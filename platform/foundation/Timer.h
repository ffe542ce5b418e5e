// Run-loop timers: work that fires at a date, once or repeatedly.
//
// A timer belongs to at most one run loop, in one or more of its modes, and fires on that run
// loop's thread while the loop runs in one of them. An interval above zero makes it repeat: after
// each firing its next date is the first multiple of the interval after the present moment, so
// firings missed while the thread was busy are skipped, not stacked. A one-shot timer
// (interval zero or less) is invalidated right after it fires. `invalidate` is safe from any
// thread: the timer does not start another firing once the call returns (a firing already under
// way on the run loop's thread finishes).
//
//   plat::Ref<plat::Timer> t = plat::Timer::make(plat::Clock::now(), 0.5, [](plat::Timer*) { tick(); });
//   plat::RunLoop::current()->addTimer(t.get(), plat::DefaultRunLoopMode);
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace plat {

class RunLoop;

class Timer : public Object {
    QUOR_OBJECT(Timer, Object)
public:
    using Callback = std::function<void(Timer*)>;

    // A timer that calls `callback` (kept until the timer is freed). Not scheduled yet.
    Timer(Date fireDate, double interval, Callback callback);
    // A timer that sends `selector` to `target` (retained until the timer is invalidated), with
    // the timer as argument when the method takes one. `repeats` with an interval of zero or
    // less repeats every 0.1 ms, as the original's timers did.
    Timer(Date fireDate, double interval, Object* target, Sel selector, Value userInfo, bool repeats);

    static Ref<Timer> make(Date fireDate, double interval, Callback callback)
    {
        return plat::make<Timer>(fireDate, interval, std::move(callback));
    }
    // Made and added to the current run loop in the default mode; autoreleased.
    static Timer* scheduledTimer(double interval, bool repeats, Callback callback);
    static Timer* scheduledTimer(double interval, Object* target, Sel selector, Value userInfo, bool repeats);

    Date fireDate() const { return Date { fireDate_.load(std::memory_order_acquire) }; }
    // Moves the next firing (from any thread; the run loop notices).
    void setFireDate(Date date);
    // The repeat interval; zero or less for a one-shot timer.
    double timeInterval() const { return interval_; }
    bool repeats() const { return interval_ > 0; }
    // How late the timer may fire (a hint: the run loop fires on time).
    double tolerance() const { return tolerance_.load(std::memory_order_relaxed); }
    void setTolerance(double seconds) { tolerance_.store(seconds < 0 ? 0 : seconds, std::memory_order_relaxed); }
    const Value& userInfo() const { return userInfo_; }

    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Stops the timer for good and takes it off its run loop. Safe from any thread.
    void invalidate();
    // Runs the work now. A one-shot timer is invalidated after; a repeating one keeps its
    // schedule. Nothing for an invalid timer.
    void fire();

    // The run loop the timer is on, or null.
    Ref<RunLoop> runLoop() const;

    std::string description() const override;

protected:
    ~Timer() override;

private:
    friend class RunLoop;
    // Sends the work; answers false when the timer could not fire (invalid).
    bool callOut();
    // After a firing by the run loop at `now`: reschedules a repeating timer, invalidates a
    // one-shot one.
    void didFireAt(Date now);
    // The run loop takes the timer (answers false when it is on another run loop or invalid).
    bool attachTo(RunLoop* loop);
    void detachFrom(RunLoop* loop);

    std::atomic<double> fireDate_;
    const double interval_;
    std::atomic<double> tolerance_ { 0 };
    std::atomic<bool> valid_ { true };
    std::atomic<bool> firing_ { false };
    Callback callback_;
    Sel selector_;
    Value userInfo_;

    mutable std::mutex mutex_; // guards target_ and runLoop_
    Ref<Object> target_;
    WeakRef<RunLoop> runLoop_;
};

} // namespace plat
