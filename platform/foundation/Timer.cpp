/*
 * Runs a piece of work, either a callback or a selector sent to a target, at a date that the timer
 * keeps. The scheduling calls make a timer and add it to the current run loop; callOut sends the
 * work, and didFireAt then picks the next date or invalidates a one-shot timer. The date and the
 * validity flag are atomics, while the links to the target and the run loop change under the
 * mutex, which is released before the work or the run loop is called.
 */
#include "platform/foundation/Timer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"

#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(Timer, "NSTimer")

namespace {
// A repeating timer asked for no interval repeats this often.
constexpr double kShortestRepeat = 0.0001;
} // namespace

Timer::Timer(Date fireDate, double interval, Callback callback)
    : fireDate_(fireDate.sinceReferenceDate)
    , interval_(interval > 0 ? interval : 0)
    , callback_(std::move(callback))
{
}

// The stored interval alone carries the choice: without repeats it is 0 whatever was asked, and
// repeats with 0 stores 0.0001, so repeats() still answers true.
Timer::Timer(Date fireDate, double interval, Object* target, Sel selector, Value userInfo, bool repeats)
    : fireDate_(fireDate.sinceReferenceDate)
    , interval_(repeats ? (interval > 0 ? interval : kShortestRepeat) : 0)
    , selector_(selector)
    , userInfo_(std::move(userInfo))
    , target_(target)
{
}

Timer::~Timer() = default;

Timer* Timer::scheduledTimer(double interval, bool repeats, Callback callback)
{
    double every = repeats ? (interval > 0 ? interval : kShortestRepeat) : 0;
    Ref<Timer> t = make(Date { Clock::now().sinceReferenceDate + std::max(0.0, interval) }, every, std::move(callback));
    RunLoop::current()->addTimer(t.get(), DefaultRunLoopMode);
    return autoreleased(std::move(t));
}

Timer* Timer::scheduledTimer(double interval, Object* target, Sel selector, Value userInfo, bool repeats)
{
    Ref<Timer> t = plat::make<Timer>(Date { Clock::now().sinceReferenceDate + std::max(0.0, interval) }, interval,
        target, selector, std::move(userInfo), repeats);
    RunLoop::current()->addTimer(t.get(), DefaultRunLoopMode);
    return autoreleased(std::move(t));
}

void Timer::setFireDate(Date date)
{
    // Stored before the loop is told, so that timerMoved finds the new date.
    fireDate_.store(date.sinceReferenceDate, std::memory_order_release);
    // The run loop keeps its timers in date order, and may be waiting for an earlier date.
    if (Ref<RunLoop> loop = runLoop()) loop->timerMoved(this);
}

Ref<RunLoop> Timer::runLoop() const
{
    std::lock_guard lock(mutex_);
    return runLoop_.lock();
}

void Timer::invalidate()
{
    // The exchange lets one caller through; a second or concurrent call finds false and leaves.
    if (!valid_.exchange(false, std::memory_order_acq_rel)) return;
    Ref<Timer> keep(this); // the run loop may hold the last reference
    Ref<RunLoop> loop;
    // Released after the lock is gone, since the end of the target may call back into this timer.
    Ref<Object> target;
    {
        std::lock_guard lock(mutex_);
        loop = runLoop_.lock();
        runLoop_ = nullptr;
        target = std::move(target_);
    }
    if (loop) loop->forgetTimer(this);
}

void Timer::fire()
{
    Ref<Timer> keep(this);
    if (!isValid()) return;
    callOut();
    if (!repeats()) invalidate();
}

bool Timer::callOut()
{
    if (!isValid()) return false;
    if (callback_) {
        callback_(this);
        return true;
    }
    Ref<Object> target;
    {
        std::lock_guard lock(mutex_);
        // This copy keeps the target alive through the call even when the work invalidates the
        // timer, which empties target_.
        target = target_;
    }
    if (!target || !selector_) return false;
    Invocation invocation(target.get(), selector_);
    const MethodSignature* signature = target->methodSignatureForSelector(selector_);
    if (signature && signature->argumentCount >= 1) invocation.setArgument(0, Value(static_cast<const Object*>(this)));
    target->invoke(invocation);
    return true;
}

void Timer::didFireAt(Date now)
{
    if (!isValid()) return;
    if (!repeats()) {
        invalidate();
        return;
    }
    // The next multiple of the interval after now: firings missed meanwhile are skipped.
    double scheduled = fireDate_.load(std::memory_order_acquire);
    // With a date of 10, an interval of 2 and now at 15, floor(2.5) is 2 and the next date is 10 +
    // 3 * 2 = 16.
    double missed = std::floor((now.sinceReferenceDate - scheduled) / interval_);
    double next = scheduled + (std::max(0.0, missed) + 1) * interval_;
    if (!(next > now.sinceReferenceDate)) next = now.sinceReferenceDate + interval_;
    fireDate_.store(next, std::memory_order_release);
}

bool Timer::attachTo(RunLoop* loop)
{
    // Validity is tested under the lock that invalidate takes to clear the link: an invalidate
    // that comes later waits, finds this loop and tells it.
    std::lock_guard lock(mutex_);
    if (!isValid()) return false;
    if (RunLoop* current = runLoop_.get()) return current == loop;
    runLoop_ = loop;
    return true;
}

void Timer::detachFrom(RunLoop* loop)
{
    std::lock_guard lock(mutex_);
    if (runLoop_.get() == loop) runLoop_ = nullptr;
}

std::string Timer::description() const
{
    return format("<%@: %p> fire date %@, interval %@%@",
        { className(), this, fireDate().sinceReferenceDate, interval_, isValid() ? "" : ", invalid" });
}

} // namespace plat
