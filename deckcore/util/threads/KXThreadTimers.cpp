#include "deckcore/util/threads/KXThreadTimers.h"

#include "deckcore/util/threads/KXThreadInvocationWrapper.h"
#include "deckcore/util/threads/KXThreadInvocationsContainer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <cfloat>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// How long the timer thread runs its loop before it looks whether it is still needed.
constexpr double kTimerThreadSlice = 30;
// A repeating timer asked for no interval fires this often.
constexpr double kShortestInterval = 0.000001;

// A lock with a condition number: a holder gives it back with a new condition, and a waiter can
// take it only once it has a given one.
class ConditionLock {
public:
    explicit ConditionLock(int condition)
        : condition_(condition)
    {
    }

    void lock()
    {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return !locked_; });
        locked_ = true;
    }
    void lockWhenCondition(int condition)
    {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return !locked_ && condition_ == condition; });
        locked_ = true;
    }
    void unlock()
    {
        {
            std::lock_guard guard(mutex_);
            locked_ = false;
        }
        changed_.notify_all();
    }
    void unlockWithCondition(int condition)
    {
        {
            std::lock_guard guard(mutex_);
            condition_ = condition;
            locked_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int condition_;
    bool locked_ = false;
};

// Conditions of the start lock.
enum : int { kIdle = 0, kThreadAskedToStart = 1, kThreadStarted = 2 };

// The process-wide state of the timer thread. The start lock serialises making timers with the
// start and the end of the thread; `mutex` guards the fields for readers outside that protocol
// (the release of a wrapper, diagnostics).
struct TimerThreadState {
    ConditionLock startLock { kIdle };
    std::mutex mutex;
    bool running = false; // a timer thread is recorded
    plat::Ref<plat::RunLoop> runLoop; // its run loop; also the way into the thread
    // The pending timer: one just handed over. A timer for a starting thread waits here until the
    // thread takes it; one added to a running thread's loop only leaves the mark (a run that just
    // found nothing to do then goes on instead of ending).
    plat::Ref<plat::Timer> timerForNewThread;
    bool timerHandedOver = false;
    uint64_t starts = 0;
};

TimerThreadState& timerThreadState()
{
    // Made once, on first use from any thread; never freed (the thread may outlive statics).
    static TimerThreadState* state = new TimerThreadState;
    return *state;
}

thread_local bool isTimerThread = false;

// The timer's hold on its wrapper. When the timer is freed on another thread while the timer
// thread runs, the last release of the wrapper is carried into the timer thread's loop, after
// any firing in progress there; the carrying does not keep the loop alive.
struct WrapperHold {
    plat::Ref<KXThreadInvocationWrapper> wrapper;

    ~WrapperHold()
    {
        if (!wrapper) return;
        plat::Ref<plat::RunLoop> loop;
        if (!isTimerThread) {
            TimerThreadState& s = timerThreadState();
            std::lock_guard guard(s.mutex);
            if (s.running) loop = s.runLoop;
        }
        if (!loop) return; // released here
        wrapper->invalidate();
        loop->performBlock([last = std::move(wrapper)] {}, { plat::DefaultRunLoopMode }, false);
    }
};

} // namespace

// MARK: Making timers

plat::Timer* KXThreadTimers::
    NSThreadKXExtensions_quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeatsSetFirstArgument(
        double fireTime, double interval, KXThreadInvocationWrapper* wrapper, bool repeats, bool setFirstArgument)
{
    if (!wrapper) return nullptr;
    // A one-shot timer stays valid after its firing, with a next firing that never comes: the
    // main thread invalidates it once the work has run.
    double every = !repeats ? DBL_MAX : (interval <= 0 ? kShortestInterval : interval);
    auto hold = std::make_shared<WrapperHold>();
    hold->wrapper = wrapper;
    plat::Ref<plat::Timer> timer = plat::Timer::make(
        plat::Date { fireTime }, every, [hold](plat::Timer* t) { hold->wrapper->invokeOnMainThread(t); });
    hold.reset();

    TimerThreadState& s = timerThreadState();
    // The timer goes into the work's first argument for each run (not now: the work would then
    // keep its own timer alive).
    if (setFirstArgument) wrapper->setPassesTimerAsFirstArgument(true);

    s.startLock.lockWhenCondition(kIdle);
    plat::Ref<plat::RunLoop> loop;
    {
        std::lock_guard guard(s.mutex);
        if (s.running) {
            loop = s.runLoop;
            s.timerHandedOver = true;
        } else {
            s.timerForNewThread = timer;
        }
    }
    if (loop) {
        // On the loop before the lock is given back, so that the thread cannot decide to end in
        // between; the pending mark keeps it from ending if its run just found nothing.
        loop->addTimer(timer.get(), plat::DefaultRunLoopMode);
        s.startLock.unlockWithCondition(kIdle);
        return plat::autoreleased(std::move(timer));
    }

    bool started = plat::Thread::detachNewThread([] { NSThread_KXExtensions_timerThreadRoutine(); }, "quor.timers");
    bool running = false;
    if (started) {
        s.startLock.unlockWithCondition(kThreadAskedToStart);
        s.startLock.lockWhenCondition(kThreadStarted);
        std::lock_guard guard(s.mutex);
        running = s.running;
    }
    plat::Ref<plat::Timer> notTaken; // released outside the state's mutex: freeing a timer takes it
    {
        std::lock_guard guard(s.mutex);
        notTaken = std::move(s.timerForNewThread);
    }
    s.startLock.unlockWithCondition(kIdle);
    if (!running) {
        plat::log("*** the timer thread could not start; no thread timer made");
        timer->invalidate();
        return nullptr;
    }
    return plat::autoreleased(std::move(timer));
}

void KXThreadTimers::NSThread_KXExtensions_timerThreadRoutine()
{
    TimerThreadState& s = timerThreadState();
    s.startLock.lockWhenCondition(kThreadAskedToStart);
    isTimerThread = true;
    plat::Ref<plat::RunLoop> loop(plat::RunLoop::current());
    plat::Ref<plat::Timer> first;
    {
        std::lock_guard guard(s.mutex);
        s.running = true;
        s.runLoop = loop;
        ++s.starts;
        first = std::move(s.timerForNewThread);
        s.timerHandedOver = false;
    }
    if (first) loop->addTimer(first.get(), plat::DefaultRunLoopMode);
    s.startLock.unlockWithCondition(kThreadStarted);
    first.reset();

    for (;;) {
        {
            std::lock_guard guard(s.mutex);
            if (!s.running) break;
        }
        plat::AutoreleasePool pool;
        plat::RunLoop::RunResult result = loop->runInMode(plat::DefaultRunLoopMode, kTimerThreadSlice, false);
        if (result != plat::RunLoop::RunResult::Finished) continue;
        // Nothing left to run: end, unless a timer was handed over meanwhile.
        s.startLock.lock();
        {
            std::lock_guard guard(s.mutex);
            if (s.timerHandedOver) {
                s.timerHandedOver = false;
            } else {
                s.running = false;
                s.runLoop = nullptr;
            }
        }
        s.startLock.unlock();
    }
}

// MARK: The variants

plat::Timer* KXThreadTimers::scheduleWithTarget(
    double fireTime, double interval, plat::Object* target, plat::Sel selector, plat::Object* object, bool repeats)
{
    if (!target || !selector) return nullptr;
    const plat::MethodSignature* signature = target->methodSignatureForSelector(selector);
    if (!signature) {
        plat::log(plat::format("*** thread timer: %@ does not respond to %@", { target, selector.name() }));
        return nullptr;
    }
    plat::Invocation invocation(target, selector);
    if (signature->argumentCount >= 2) invocation.setArgument(1, plat::Value(static_cast<const plat::Object*>(object)));
    KXThreadInvocationWrapper* wrapper
        = KXThreadInvocationWrapper::invocationWrapperWithInvocationObjectToHoldForOneShotTimer(
            invocation, object, !repeats);
    return NSThreadKXExtensions_quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeatsSetFirstArgument(
        fireTime, interval, wrapper, repeats, signature->argumentCount >= 1);
}

plat::Timer* KXThreadTimers::scheduleWithInvocation(
    double fireTime, double interval, const plat::Invocation& invocation, bool repeats)
{
    if (!invocation.selector()) return nullptr;
    KXThreadInvocationWrapper* wrapper
        = KXThreadInvocationWrapper::invocationWrapperWithInvocationObjectToHoldForOneShotTimer(
            invocation, nullptr, !repeats);
    return NSThreadKXExtensions_quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeatsSetFirstArgument(
        fireTime, interval, wrapper, repeats, false);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
    double interval, plat::Object* target, plat::Sel selector, bool repeats)
{
    return scheduleWithTarget(
        plat::Clock::now().sinceReferenceDate + interval, interval, target, selector, nullptr, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorObjectRepeats(
    double interval, plat::Object* target, plat::Sel selector, plat::Object* object, bool repeats)
{
    return scheduleWithTarget(
        plat::Clock::now().sinceReferenceDate + interval, interval, target, selector, object, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorRepeats(
    double fireIntervalSinceNow, double interval, plat::Object* target, plat::Sel selector, bool repeats)
{
    return scheduleWithTarget(
        plat::Clock::now().sinceReferenceDate + fireIntervalSinceNow, interval, target, selector, nullptr, repeats);
}

plat::Timer*
KXThreadTimers::quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorObjectRepeats(
    double fireIntervalSinceNow, double interval, plat::Object* target, plat::Sel selector, plat::Object* object,
    bool repeats)
{
    return scheduleWithTarget(
        plat::Clock::now().sinceReferenceDate + fireIntervalSinceNow, interval, target, selector, object, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithFireDateIntervalMainThreadTargetSelectorRepeats(
    plat::Date fireDate, double interval, plat::Object* target, plat::Sel selector, bool repeats)
{
    return scheduleWithTarget(fireDate.sinceReferenceDate, interval, target, selector, nullptr, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithFireDateIntervalMainThreadTargetSelectorObjectRepeats(
    plat::Date fireDate, double interval, plat::Object* target, plat::Sel selector, plat::Object* object, bool repeats)
{
    return scheduleWithTarget(fireDate.sinceReferenceDate, interval, target, selector, object, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadInvocationRepeats(
    double interval, const plat::Invocation& invocation, bool repeats)
{
    return scheduleWithInvocation(plat::Clock::now().sinceReferenceDate + interval, interval, invocation, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadInvocationRepeats(
    double fireIntervalSinceNow, double interval, const plat::Invocation& invocation, bool repeats)
{
    return scheduleWithInvocation(
        plat::Clock::now().sinceReferenceDate + fireIntervalSinceNow, interval, invocation, repeats);
}

plat::Timer* KXThreadTimers::quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeats(
    plat::Date fireDate, double interval, const plat::Invocation& invocation, bool repeats)
{
    return scheduleWithInvocation(fireDate.sinceReferenceDate, interval, invocation, repeats);
}

// MARK: Main-thread invocations

void KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(
    const plat::Invocation& invocation, bool accumulateIdentical)
{
    if (!invocation.selector()) return;
    KXThreadInvocationsContainer* container = KXThreadInvocationsContainer::sharedContainer();
    bool wasEmpty = accumulateIdentical ? container->addInvocationAccumulatively(invocation)
                                        : container->addInvocationNotAccumulatively(invocation);
    // Otherwise the run already queued takes this one too.
    if (wasEmpty) plat::Thread::performOnMainThread([container] { container->invoke(); }, false);
}

// MARK: Diagnostics

bool KXThreadTimers::isTimerThreadRunning()
{
    TimerThreadState& s = timerThreadState();
    std::lock_guard guard(s.mutex);
    return s.running;
}

uint64_t KXThreadTimers::timerThreadStartCount()
{
    TimerThreadState& s = timerThreadState();
    std::lock_guard guard(s.mutex);
    return s.starts;
}

plat::Ref<plat::RunLoop> KXThreadTimers::timerThreadRunLoop()
{
    TimerThreadState& s = timerThreadState();
    std::lock_guard guard(s.mutex);
    return s.runLoop;
}
