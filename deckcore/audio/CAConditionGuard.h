// A lock with a condition value, in the manner of a condition lock: threads wait until the value
// becomes the one they need, and whoever changes it wakes them. The recorder hands audio between
// the sound I/O thread, the file writer thread and its owner with it.
//
// Every operation that takes the lock answers whether this call took it (false when the calling
// thread held it already, or when the condition did not come): a caller unlocks only what it took.
#pragma once

#include "deckcore/audio/CAGuard.h"

#include <atomic>
#include <cstdint>

class CAConditionGuard : public CAGuard {
public:
    CAConditionGuard(const char* name, uint32_t condition);
    ~CAConditionGuard() override;

    // Locks, then waits until the condition is `condition`. A thread that holds the lock already
    // gets false at once, without waiting.
    bool LockWhenCondition(uint32_t condition);
    // Sets the condition, unlocks and wakes every waiter.
    void UnlockWithCondition(uint32_t condition);
    // As LockWhenCondition, giving up at the host-time deadline (nanoseconds): when the condition
    // has not come by then, the lock this call took is let go and `locked` is false.
    bool LockWhenConditionBefore(uint32_t condition, uint64_t deadlineNanos, bool& locked);
    bool LockWhenConditionFor(uint32_t condition, uint64_t nanoseconds, bool& locked);
    // Takes the lock only when free, and keeps it only when the condition is `condition`.
    bool TryLockWhenCondition(uint32_t condition, bool& locked);
    // From a thread without the lock: lock, set, unlock and wake every waiter. From the holder:
    // set it and wake one waiter when it changes; the lock stays held.
    void SetCondition(uint32_t condition);

    // The value as last set (read without the lock).
    uint32_t GetCondition() const { return mCondition.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> mCondition;
};
