// The audio library's locks. `CAMutex` is a mutex that knows which thread holds it: `Lock` on a
// thread that holds it already answers false at once instead of dead-locking, so a caller unlocks
// only what it took. `CAGuard` adds a condition variable: waits release the mutex while they wait
// and hold it again when they return. Times are nanoseconds of the monotonic clock, the host time
// of the sound layer's time stamps (`CAHostTimeBase`).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace CAHostTimeBase {
// Nanoseconds of the monotonic clock.
uint64_t GetCurrentTimeInNanos();
} // namespace CAHostTimeBase

class CAMutex {
public:
    explicit CAMutex(const char* name);
    virtual ~CAMutex();
    CAMutex(const CAMutex&) = delete;
    CAMutex& operator=(const CAMutex&) = delete;

    // True when this call took the lock, false when the calling thread held it already.
    virtual bool Lock();
    // Only by the holder; a thread that does not hold the lock changes nothing.
    virtual void Unlock();
    // Whether the calling thread holds the lock afterwards; `took` is set when this call took it.
    virtual bool Try(bool& took);

    bool IsOwnedByCurrentThread() const { return mOwner.load(std::memory_order_acquire) == std::this_thread::get_id(); }
    const std::string& GetName() const { return mName; }

protected:
    std::string mName;
    std::mutex mMutex;
    std::atomic<std::thread::id> mOwner {};
};

class CAGuard : public CAMutex {
public:
    explicit CAGuard(const char* name);
    ~CAGuard() override;

    // Each wait is made by the holder: it lets the lock go while it waits and holds it again when
    // it returns (a caller that does not hold the lock returns at once).
    virtual void Wait();
    // True when the time ran out before a notification came.
    virtual bool WaitFor(uint64_t nanoseconds);
    // True when the deadline (host time in nanoseconds) passed before a notification came.
    virtual bool WaitUntil(uint64_t deadlineNanos);
    virtual void Notify();
    virtual void NotifyAll();

    // Takes the lock for a scope when the calling thread does not hold it already.
    class Locker {
    public:
        explicit Locker(CAGuard& guard)
            : mGuard(guard)
            , mTook(guard.Lock())
        {
        }
        ~Locker()
        {
            if (mTook) mGuard.Unlock();
        }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        CAGuard& mGuard;
        bool mTook;
    };

private:
    std::condition_variable mCondition;
};
