// Observers of the phases of a run loop: entering a run, about to fire timers, about to handle
// sources, about to wait, woken, leaving. Observers of the same phase are told in order of
// `order` (lower first; equal orders in the order they were added). A one-time observer is
// invalidated after its first call.
//
//   auto closeGroups = plat::make<plat::RunLoopObserver>(plat::RunLoopActivity::BeforeWaiting, true, 0,
//       [](plat::RunLoopObserver*, uint32_t) { endGroupOfEvent(); });
//   plat::RunLoop::main()->addObserver(closeGroups.get(), plat::CommonRunLoopModes);
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace plat {

// The phases, as bits (an observer watches any combination).
namespace RunLoopActivity {
inline constexpr uint32_t Entry = 1u << 0;
inline constexpr uint32_t BeforeTimers = 1u << 1;
inline constexpr uint32_t BeforeSources = 1u << 2;
inline constexpr uint32_t BeforeWaiting = 1u << 5;
inline constexpr uint32_t AfterWaiting = 1u << 6;
inline constexpr uint32_t Exit = 1u << 7;
inline constexpr uint32_t AllActivities = 0x0FFFFFFFu;
} // namespace RunLoopActivity

class RunLoopObserver : public Object {
    QUOR_OBJECT(RunLoopObserver, Object)
public:
    using Callback = std::function<void(RunLoopObserver* observer, uint32_t activity)>;

    RunLoopObserver(uint32_t activities, bool repeats, int64_t order, Callback callback)
        : activities_(activities)
        , repeats_(repeats)
        , order_(order)
        , callback_(std::move(callback))
    {
    }

    uint32_t activities() const { return activities_; }
    bool repeats() const { return repeats_; }
    int64_t order() const { return order_; }
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Never called again once this returns (the run loops drop it on their next pass). Safe from
    // any thread; a call in progress on the run loop's thread finishes.
    void invalidate() { valid_.store(false, std::memory_order_release); }

private:
    friend class RunLoop;
    void callOut(uint32_t activity);

    const uint32_t activities_;
    const bool repeats_;
    const int64_t order_;
    std::atomic<bool> valid_ { true };
    Callback callback_;
};

} // namespace plat
