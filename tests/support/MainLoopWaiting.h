// Waiting helpers for tests that involve other threads: no fixed sleeps, only conditions with
// generous real-time limits (a limit that runs out means the test failed, not that it was slow).
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quortest {

inline constexpr double kGenerousSeconds = 30;

// Runs the main run loop (on the main thread) until `done` holds, handling whatever other
// threads hand over; answers whether `done` held. Gives up after `realSeconds` of real time.
inline bool runMainUntil(const std::function<bool()>& done, double realSeconds = kGenerousSeconds)
{
    plat::RunLoop* loop = plat::RunLoop::main();
    // Keeps the default mode from being empty, so that the loop waits for hand-overs.
    auto keepAlive = plat::make<plat::RunLoopSource>(0, [](plat::RunLoopSource*) {});
    loop->addSource(keepAlive.get(), plat::DefaultRunLoopMode);
    std::atomic<bool> expired { false };
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return over; })) {
            expired = true;
            keepAlive->signal();
            loop->wakeUp();
        }
    });
    // The answer is the look that ended the wait, not a second look that could catch a later state.
    bool reached = done();
    while (!reached && !expired) {
        loop->runInMode(plat::DefaultRunLoopMode, 1e9, true);
        reached = done();
    }
    {
        std::lock_guard lock(mutex);
        over = true;
    }
    finished.notify_all();
    watchdog.join();
    loop->removeSource(keepAlive.get(), plat::DefaultRunLoopMode);
    keepAlive->invalidate();
    return reached;
}

// Like runMainUntil, but looks every 10 ms (calling `each` first): timers (a fade, a tick) do not
// end a turn of the loop, so a watcher that only looks between turns would look late.
inline bool runMainWatching(
    const std::function<bool()>& done, const std::function<void()>& each = {}, double realSeconds = kGenerousSeconds)
{
    auto watch = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate }, 0.01, [each](plat::Timer*) {
        if (each) each();
        plat::RunLoop::main()->performBlock([] {});
    });
    plat::RunLoop::main()->addTimer(watch.get(), plat::DefaultRunLoopMode);
    const bool reached = runMainUntil(done, realSeconds);
    watch->invalidate();
    return reached;
}

// Like runMainWatching for a test whose clock is virtual and still, where no timer can fire:
// news that arrives through the toolkit's own sources (a web engine's) ends no turn of the loop,
// so a thread hands the loop an empty block every 10 ms of real time.
inline bool runMainPolling(const std::function<bool()>& done, double realSeconds = kGenerousSeconds)
{
    std::atomic<bool> over { false };
    std::thread waker([&] {
        while (!over) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            plat::RunLoop::main()->performBlock([] {}, { plat::DefaultRunLoopMode }, false);
        }
    });
    const bool reached = runMainUntil(done, realSeconds);
    over = true;
    waker.join();
    return reached;
}

// Runs the main run loop until everything handed to it before now has been performed (one
// pass); answers whether it got there in time.
inline bool runMainPass(double realSeconds = kGenerousSeconds)
{
    bool reached = false;
    plat::RunLoop::main()->performBlock([&] { reached = true; });
    return runMainUntil([&] { return reached; }, realSeconds);
}

// Waits (without running any loop) until `done` holds; answers whether it did.
inline bool waitUntil(const std::function<bool()>& done, double realSeconds = kGenerousSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace quortest
