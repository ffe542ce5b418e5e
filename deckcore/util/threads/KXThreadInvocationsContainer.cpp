/*
 * Gathers work in one mutex-guarded list and runs it in batches. An add that finds the list empty
 * answers true, telling its caller to queue `invoke`; later adds join that batch. `invoke` empties
 * the list before running anything, so the next add starts a new batch.
 */
#include "deckcore/util/threads/KXThreadInvocationsContainer.h"

#include "platform/runtime/Format.h"

#include <exception>

QUOR_DEFINE_CLASS(KXThreadInvocationsContainer, "KXThreadInvocationsContainer")

KXThreadInvocationsContainer* KXThreadInvocationsContainer::sharedContainer()
{
    static KXThreadInvocationsContainer* container = new KXThreadInvocationsContainer;
    return container;
}

bool KXThreadInvocationsContainer::addInvocationAccumulatively(const plat::Invocation& invocation)
{
    std::lock_guard lock(invocationsHolderLock_);
    // Read under the same lock as the append, so two threads adding at once cannot both find the
    // list empty.
    bool wasEmpty = invocationsHolder_.empty();
    invocationsHolder_.push_back(invocation);
    return wasEmpty;
}

bool KXThreadInvocationsContainer::addInvocationNotAccumulatively(const plat::Invocation& invocation)
{
    std::lock_guard lock(invocationsHolderLock_);
    bool wasEmpty = invocationsHolder_.empty();
    // With A(1), B waiting, adding A(2) leaves A(2), B: the newer arguments run in the older one's
    // place, ahead of B.
    for (auto it = invocationsHolder_.rbegin(); it != invocationsHolder_.rend(); ++it) {
        if (it->target() == invocation.target() && it->selector() == invocation.selector()) {
            *it = invocation;
            return wasEmpty;
        }
    }
    invocationsHolder_.push_back(invocation);
    return wasEmpty;
}

void KXThreadInvocationsContainer::invoke()
{
    std::vector<plat::Invocation> taken;
    {
        // Released before the work runs: an invocation that adds another would otherwise deadlock
        // on this non-recursive mutex.
        std::lock_guard lock(invocationsHolderLock_);
        taken.swap(invocationsHolder_);
    }
    for (plat::Invocation& invocation : taken) {
        // One failing piece of work does not cost the others their run.
        try {
            invocation.invoke();
        } catch (const std::exception& e) {
            plat::log(
                plat::format("*** main-thread invocation %@ raised: %@", { invocation.selector().name(), e.what() }));
        }
    }
}

size_t KXThreadInvocationsContainer::waitingCount() const
{
    std::lock_guard lock(invocationsHolderLock_);
    return invocationsHolder_.size();
}
