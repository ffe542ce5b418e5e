// A source of work for a run loop: something another thread (or the loop's own thread) signals,
// and that the run loop then performs on its thread in one of the source's modes. While added
// to a mode, a source keeps that mode from being empty, so a run in it waits for work instead
// of returning at once.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace plat {

class RunLoopSource : public Object {
    QUOR_OBJECT(RunLoopSource, Object)
public:
    using Callback = std::function<void(RunLoopSource*)>;

    // Sources signalled together perform in order of `order` (lower first).
    RunLoopSource(int64_t order, Callback perform)
        : order_(order)
        , perform_(std::move(perform))
    {
    }

    int64_t order() const { return order_; }
    // Marks the source as having work. Safe from any thread; a signaller on another thread then
    // wakes the run loop (`RunLoop::wakeUp`) so that a waiting loop notices.
    void signal() { signalled_.store(true, std::memory_order_release); }
    bool isSignalled() const { return signalled_.load(std::memory_order_acquire); }
    bool isValid() const { return valid_.load(std::memory_order_acquire); }
    // Never performed again; the run loops drop it. Safe from any thread.
    void invalidate() { valid_.store(false, std::memory_order_release); }

private:
    friend class RunLoop;
    // Clears the signal and performs; answers whether it did.
    bool performIfSignalled();

    const int64_t order_;
    std::atomic<bool> signalled_ { false };
    std::atomic<bool> valid_ { true };
    Callback perform_;
};

} // namespace plat
