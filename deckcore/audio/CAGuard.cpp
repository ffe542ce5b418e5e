/*
 * Keeps the holder's thread id beside a standard mutex, so that a repeated lock by the same thread
 * answers false instead of blocking. The id is written only while the mutex is held; each wait
 * clears it before letting the mutex go and sets it again on waking. Locks are not counted: one
 * unlock releases, however often Lock was called.
 */
#include "deckcore/audio/CAGuard.h"

#include <chrono>
#include <time.h>

uint64_t CAHostTimeBase::GetCurrentTimeInNanos()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

CAMutex::CAMutex(const char* name)
    : mName(name ? name : "")
{
}

CAMutex::~CAMutex() = default;

bool CAMutex::Lock()
{
    if (IsOwnedByCurrentThread()) return false;
    mMutex.lock();
    mOwner.store(std::this_thread::get_id(), std::memory_order_release);
    return true;
}

void CAMutex::Unlock()
{
    if (!IsOwnedByCurrentThread()) return;
    // Cleared while the mutex is still held; after the unlock it could wipe out the id of the next
    // holder.
    mOwner.store(std::thread::id(), std::memory_order_release);
    mMutex.unlock();
}

bool CAMutex::Try(bool& took)
{
    took = false;
    if (IsOwnedByCurrentThread()) return true;
    if (!mMutex.try_lock()) return false;
    mOwner.store(std::this_thread::get_id(), std::memory_order_release);
    took = true;
    return true;
}

CAGuard::CAGuard(const char* name)
    : CAMutex(name)
{
}

CAGuard::~CAGuard() = default;

void CAGuard::Wait()
{
    if (!IsOwnedByCurrentThread()) return;
    // The mutex is locked already, so the wait adopts it, and release() below leaves it locked for
    // the caller. A wait can also end without a notification, so callers test their condition in a
    // loop.
    std::unique_lock<std::mutex> lock(mMutex, std::adopt_lock);
    mOwner.store(std::thread::id(), std::memory_order_release);
    mCondition.wait(lock);
    mOwner.store(std::this_thread::get_id(), std::memory_order_release);
    lock.release();
}

bool CAGuard::WaitFor(uint64_t nanoseconds) { return WaitUntil(CAHostTimeBase::GetCurrentTimeInNanos() + nanoseconds); }

bool CAGuard::WaitUntil(uint64_t deadlineNanos)
{
    if (!IsOwnedByCurrentThread()) return true;
    const uint64_t now = CAHostTimeBase::GetCurrentTimeInNanos();
    // A passed deadline answers at once without letting the lock go; the subtraction below would
    // otherwise wrap round to a huge wait.
    if (deadlineNanos <= now) return true;
    std::unique_lock<std::mutex> lock(mMutex, std::adopt_lock);
    mOwner.store(std::thread::id(), std::memory_order_release);
    // The monotonic clock of the host time base is steady_clock's on Linux.
    const auto status = mCondition.wait_for(lock, std::chrono::nanoseconds(deadlineNanos - now));
    mOwner.store(std::this_thread::get_id(), std::memory_order_release);
    lock.release();
    return status == std::cv_status::timeout;
}

void CAGuard::Notify() { mCondition.notify_one(); }

void CAGuard::NotifyAll() { mCondition.notify_all(); }
