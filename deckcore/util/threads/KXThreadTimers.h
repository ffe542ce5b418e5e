// Thread timers and main-thread invocations: the operations the system adds to threads.
//
// One shared timer thread serves every timed piece of work of the process (animation ticks,
// transitions, movie progress...). A thread timer fires there and hands its work to the main
// thread, where all model and view code runs; while a run is still queued, further firings are
// dropped, so a slow main thread sheds ticks instead of building a backlog. The thread starts
// with the first timer, runs its run loop in 30-second slices and ends by itself when no timer is
// left; the next timer starts a new one.
//
// Each operation answers the timer (autoreleased), or null when it could not be made. Callers
// stop a timer with Timer::invalidate, from any thread. A timer does not keep its target alive;
// work whose target has gone is skipped. The target's method takes no argument, the timer, or
// the timer and `object`:
//
//   timer_ = KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
//       1.0 / 30, controller, plat::Sel("tick:"), true);
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"

#include <cstdint>

class KXThreadInvocationWrapper;

class KXThreadTimers {
public:
    KXThreadTimers() = delete;

    // First firing after `interval` seconds, then every `interval`.
    static plat::Timer* quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        double interval, plat::Object* target, plat::Sel selector, bool repeats);
    static plat::Timer* quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorObjectRepeats(
        double interval, plat::Object* target, plat::Sel selector, plat::Object* object, bool repeats);
    // First firing after `fireIntervalSinceNow` seconds, then every `interval`.
    static plat::Timer* quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorRepeats(
        double fireIntervalSinceNow, double interval, plat::Object* target, plat::Sel selector, bool repeats);
    static plat::Timer* quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorObjectRepeats(
        double fireIntervalSinceNow, double interval, plat::Object* target, plat::Sel selector, plat::Object* object,
        bool repeats);
    // First firing at `fireDate`, then every `interval`.
    static plat::Timer* quorScheduledThreadTimerWithFireDateIntervalMainThreadTargetSelectorRepeats(
        plat::Date fireDate, double interval, plat::Object* target, plat::Sel selector, bool repeats);
    static plat::Timer* quorScheduledThreadTimerWithFireDateIntervalMainThreadTargetSelectorObjectRepeats(
        plat::Date fireDate, double interval, plat::Object* target, plat::Sel selector, plat::Object* object,
        bool repeats);
    // The given invocation runs unchanged (its target held weakly like the others').
    static plat::Timer* quorScheduledThreadTimerWithIntervalMainThreadInvocationRepeats(
        double interval, const plat::Invocation& invocation, bool repeats);
    static plat::Timer* quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadInvocationRepeats(
        double fireIntervalSinceNow, double interval, const plat::Invocation& invocation, bool repeats);
    static plat::Timer* quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeats(
        plat::Date fireDate, double interval, const plat::Invocation& invocation, bool repeats);

    // Queues `invocation` for the main thread. Without accumulating, it takes the place of a
    // waiting one with the same target and selector, so only the latest arguments run.
    static void quorInvokeOnMainThreadAccumulateIdentical(const plat::Invocation& invocation, bool accumulateIdentical);

    // MARK: State of the timer thread (diagnostics and tests)
    static bool isTimerThreadRunning();
    // How many timer threads were started so far.
    static uint64_t timerThreadStartCount();
    // The running timer thread's run loop, or null.
    static plat::Ref<plat::RunLoop> timerThreadRunLoop();

private:
    static plat::Timer* scheduleWithTarget(
        double fireTime, double interval, plat::Object* target, plat::Sel selector, plat::Object* object, bool repeats);
    static plat::Timer* scheduleWithInvocation(
        double fireTime, double interval, const plat::Invocation& invocation, bool repeats);
    // The core of every variant: absolute fire time, repeat interval, the work, and whether the
    // timer goes into the work's first argument.
    static plat::Timer*
    NSThreadKXExtensions_quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeatsSetFirstArgument(
        double fireTime, double interval, KXThreadInvocationWrapper* wrapper, bool repeats, bool setFirstArgument);
    // The body of the timer thread.
    static void NSThread_KXExtensions_timerThreadRoutine();
};
