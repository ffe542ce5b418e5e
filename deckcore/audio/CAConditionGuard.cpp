/*
 * Adds an atomic condition value to the guard's lock. Waiting methods take the lock and then loop,
 * since a wake-up only says that something may have changed. Setters store the value before they
 * unlock and notify, so a woken waiter reads the new one.
 */
#include "deckcore/audio/CAConditionGuard.h"

CAConditionGuard::CAConditionGuard(const char* name, uint32_t condition)
    : CAGuard(name)
    , mCondition(condition)
{
}

CAConditionGuard::~CAConditionGuard() = default;

bool CAConditionGuard::LockWhenCondition(uint32_t condition)
{
    const bool locked = Lock();
    if (locked)
        while (GetCondition() != condition) Wait();
    return locked;
}

void CAConditionGuard::UnlockWithCondition(uint32_t condition)
{
    mCondition.store(condition, std::memory_order_release);
    Unlock();
    NotifyAll();
}

bool CAConditionGuard::LockWhenConditionBefore(uint32_t condition, uint64_t deadlineNanos, bool& locked)
{
    locked = Lock();
    // A thread that held the lock already waits too (it holds it either way), but keeps it.
    while (GetCondition() != condition)
        if (WaitUntil(deadlineNanos)) break;
    // The value decides, not the time-out: a condition that arrives just at the deadline still
    // leaves the caller with the lock.
    if (locked && GetCondition() != condition) {
        Unlock();
        locked = false;
    }
    return locked;
}

bool CAConditionGuard::LockWhenConditionFor(uint32_t condition, uint64_t nanoseconds, bool& locked)
{
    return LockWhenConditionBefore(condition, CAHostTimeBase::GetCurrentTimeInNanos() + nanoseconds, locked);
}

bool CAConditionGuard::TryLockWhenCondition(uint32_t condition, bool& locked)
{
    if (!Try(locked)) return false;
    // A thread that held the lock beforehand gets true here with `locked` false, so it knows not
    // to unlock.
    if (GetCondition() == condition) return true;
    if (locked) {
        Unlock();
        locked = false;
    }
    return false;
}

void CAConditionGuard::SetCondition(uint32_t condition)
{
    if (Lock()) {
        UnlockWithCondition(condition);
        return;
    }
    if (GetCondition() != condition) {
        mCondition.store(condition, std::memory_order_release);
        Notify();
    }
}
