// The time source of run loops and timers: absolute seconds since 2001-01-01 (plat::Date).
//
// One clock serves the whole process. It is the system clock unless a test installs another,
// usually a VirtualClock, so that timers run in virtual time instead of real seconds:
//
//   auto clock = std::make_shared<plat::VirtualClock>();
//   plat::ScopedClock use(clock);            // restores the previous clock at scope end
//   ... schedule timers, run the run loop: waiting for a timer advances the clock to it ...
//   clock->advanceBy(30);                    // wakes every run loop that waits for time to pass
#pragma once

#include "platform/runtime/Value.h"

#include <atomic>
#include <memory>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;

    // The present moment on this clock.
    virtual Date date() const = 0;

    // A virtual clock only moves when told to; run loops never sleep on it in real time for a
    // timer (see VirtualClock).
    virtual bool isVirtual() const { return false; }
    // Whether a run loop that would wait for its next timer moves the clock to it instead.
    virtual bool advancesToTimers() const { return false; }
    // Moves a virtual clock forward to `date` (never backwards); nothing on a real clock.
    virtual void advanceTo(Date date) { }

    // MARK: The process-wide clock
    // The clock in use (the system clock unless one was installed). Safe from any thread.
    static std::shared_ptr<Clock> shared();
    // Installs `clock` (null: the system clock) and answers the one it replaces.
    static std::shared_ptr<Clock> setShared(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> system();
    // The present moment on the clock in use.
    static Date now();
};

// Real time (the wall clock).
class SystemClock : public Clock {
public:
    Date date() const override { return Date::now(); }
};

// Time that moves only when a test or a waiting run loop moves it.
//
// A run loop whose next timer lies ahead, and that has nothing else to do, moves the clock to
// that timer (or to the run's limit date, when that comes first) instead of sleeping, unless
// `advancesToTimers` is off. A loop without a timer ahead waits in real time for a source, or
// for someone to move the clock: moving it wakes every run loop of the process.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(Date start = Date { 0 }, bool advancesToTimers = true)
        : seconds_(start.sinceReferenceDate)
        , advancesToTimers_(advancesToTimers)
    {
    }

    Date date() const override { return Date { seconds_.load(std::memory_order_acquire) }; }
    bool isVirtual() const override { return true; }
    bool advancesToTimers() const override { return advancesToTimers_.load(std::memory_order_relaxed); }
    void setAdvancesToTimers(bool flag) { advancesToTimers_.store(flag, std::memory_order_relaxed); }

    void advanceTo(Date date) override;
    void advanceBy(double seconds) { advanceTo(Date { this->date().sinceReferenceDate + seconds }); }

private:
    std::atomic<double> seconds_;
    std::atomic<bool> advancesToTimers_;
};

// Installs a clock for the lifetime of the object and puts the previous one back after.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock)
        : previous_(Clock::setShared(std::move(clock)))
    {
    }
    ~ScopedClock() { Clock::setShared(std::move(previous_)); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

} // namespace plat
