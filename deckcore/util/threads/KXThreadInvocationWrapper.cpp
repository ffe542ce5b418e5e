#include "deckcore/util/threads/KXThreadInvocationWrapper.h"

#include "platform/foundation/Thread.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXThreadInvocationWrapper, "KXThreadInvocationWrapper")

KXThreadInvocationWrapper* KXThreadInvocationWrapper::invocationWrapperWithInvocationObjectToHoldForOneShotTimer(
    const plat::Invocation& invocation, plat::Object* objectToHold, bool forOneShotTimer)
{
    return plat::autoreleased(plat::make<KXThreadInvocationWrapper>(invocation, objectToHold, forOneShotTimer));
}

KXThreadInvocationWrapper::KXThreadInvocationWrapper(
    const plat::Invocation& invocation, plat::Object* objectToHold, bool forOneShotTimer)
    : invocation_(invocation)
    , target_(invocation.target())
    , objectToHold_(objectToHold)
    , isOneShot_(forOneShotTimer)
{
    invocation_.setTarget(nullptr);
}

void KXThreadInvocationWrapper::invokeOnMainThread(plat::Timer* timer)
{
    if (!timer || !timer->isValid()) return;
    if (isPending_.exchange(true, std::memory_order_acq_rel)) return;
    plat::Thread::performOnMainThread(
        [self = plat::Ref<KXThreadInvocationWrapper>(this), timer = plat::Ref<plat::Timer>(timer)] {
            self->KXThreadInvocationWrapper_invoke(timer.get());
        },
        false);
}

void KXThreadInvocationWrapper::KXThreadInvocationWrapper_invoke(plat::Timer* timer)
{
    plat::Ref<KXThreadInvocationWrapper> keep(this);
    // Whatever happens in the work, the run is over when this frame goes.
    struct EndOfRun {
        KXThreadInvocationWrapper* wrapper;
        plat::Timer* timer;
        bool ran = false;
        ~EndOfRun()
        {
            wrapper->invocation_.setTarget(nullptr);
            // The timer is not kept by its own work between runs.
            if (wrapper->passesTimerAsFirstArgument() && !wrapper->invocation_.arguments().empty())
                wrapper->invocation_.setArgument(0, plat::Value());
            if (ran && wrapper->isOneShot_.exchange(false, std::memory_order_acq_rel)) timer->invalidate();
            wrapper->isPending_.store(false, std::memory_order_release);
        }
    } end { this, timer };

    // A timer invalidated after its firing was queued (one-shot or not) does not run.
    if (!timer || !timer->isValid()) return;
    plat::Ref<plat::Object> target = target_.lock();
    if (!target) {
        // Its target has gone: the timer can never run again.
        timer->invalidate();
        return;
    }
    end.ran = true;
    if (passesTimerAsFirstArgument()) invocation_.setArgument(0, plat::Value(static_cast<const plat::Object*>(timer)));
    invocation_.invokeWithTarget(target.get());
}
