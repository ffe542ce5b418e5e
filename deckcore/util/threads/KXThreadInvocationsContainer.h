// The process's queue of invocations waiting to run on the main thread, where identical ones
// (same target and same selector, whatever their arguments) can be merged: a burst of requests
// from other threads costs one run with the latest arguments.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Object.h"

#include <cstddef>
#include <mutex>
#include <vector>

class KXThreadInvocationsContainer : public plat::Object {
    QUOR_OBJECT(KXThreadInvocationsContainer, plat::Object)
public:
    // The one container (made on first use from any thread, never freed).
    static KXThreadInvocationsContainer* sharedContainer();

    // Appends. Answers whether the list was empty before (the caller then queues `invoke`).
    bool addInvocationAccumulatively(const plat::Invocation& invocation);
    // Puts the invocation in the place of the last waiting one with the same target and
    // selector, or appends it. Answers whether the list was empty before.
    bool addInvocationNotAccumulatively(const plat::Invocation& invocation);
    // On the main thread: runs the waiting invocations in order. Invocations queued meanwhile
    // wait for the next run.
    void invoke();

    size_t waitingCount() const;

private:
    mutable std::mutex invocationsHolderLock_; // held only to change the list, never while work runs
    std::vector<plat::Invocation> invocationsHolder_;
};
