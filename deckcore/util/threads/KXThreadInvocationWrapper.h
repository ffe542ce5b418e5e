// The work of one thread timer: the invocation to run on the main thread when the timer fires
// on the timer thread, the object the timer keeps alive for it, and the two flags that hand a
// firing over between the threads.
//
// The invocation does not keep its target alive: the target is held weakly, and a run whose
// target has gone is skipped (the timer is then invalidated, as it can never run again). A run
// queued before its timer was invalidated does not happen either.
#pragma once

#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Object.h"

#include <atomic>

class KXThreadInvocationWrapper : public plat::Object {
    QUOR_OBJECT(KXThreadInvocationWrapper, plat::Object)
public:
    // Autoreleased.
    static KXThreadInvocationWrapper* invocationWrapperWithInvocationObjectToHoldForOneShotTimer(
        const plat::Invocation& invocation, plat::Object* objectToHold, bool forOneShotTimer);
    KXThreadInvocationWrapper(const plat::Invocation& invocation, plat::Object* objectToHold, bool forOneShotTimer);

    // The work, without its target (see target()).
    const plat::Invocation& invocation() const { return invocation_; }
    // The target while it lives, else null.
    plat::Ref<plat::Object> target() const { return target_.lock(); }
    plat::Object* objectToHold() const { return objectToHold_.get(); }

    // The timer goes into the invocation's first argument for each run.
    void setPassesTimerAsFirstArgument(bool flag) { passesTimer_.store(flag, std::memory_order_relaxed); }
    bool passesTimerAsFirstArgument() const { return passesTimer_.load(std::memory_order_relaxed); }

    // A main-thread run is queued and has not finished.
    bool isPending() const { return isPending_.load(std::memory_order_acquire); }
    // The timer is one-shot: the main thread invalidates it once the work has run.
    bool isOneShot() const { return isOneShot_.load(std::memory_order_acquire); }
    // Withdraws the one-shot duty (the timer is going away elsewhere).
    void invalidate() { isOneShot_.store(false, std::memory_order_release); }

    // On the timer thread, when `timer` fires: queues one run on the main thread, unless a run
    // is still pending (the firing is dropped, not stacked) or the timer is no longer valid.
    void invokeOnMainThread(plat::Timer* timer);
    // On the main thread: the queued run.
    void KXThreadInvocationWrapper_invoke(plat::Timer* timer);

private:
    plat::Invocation invocation_; // target kept apart, weakly
    plat::WeakRef<plat::Object> target_;
    plat::Ref<plat::Object> objectToHold_;
    // Each flag is its own atomic: one is set on the timer thread and cleared on the main
    // thread, the other cleared on whichever thread lets the timer go.
    std::atomic<bool> isPending_ { false };
    std::atomic<bool> isOneShot_ { false };
    std::atomic<bool> passesTimer_ { false };
};
