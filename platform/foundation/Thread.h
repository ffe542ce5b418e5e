// Threads and the hand-over of work between them.
//
// Everything that touches the model and the views runs on the main thread (the thread the
// process started on); other threads hand work over with performOnMainThread. Delayed performs
// are timers on the calling thread's run loop.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Assert.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

class Thread {
public:
    Thread() = delete;

    // Whether the caller runs on the process's initial thread. Cheap (one thread-local read), so
    // main-thread-only code can check it on every entry.
    static bool isMainThread();

    // Starts a detached thread that runs `body` inside an autorelease pool (its run loop is made
    // when it first asks for it). Answers false when the thread could not be made.
    static bool detachNewThread(std::function<void()> body, std::string name = {});

    // Runs `work` on the main thread during a pass of its run loop in one of `modes`. Waiting
    // from the main thread runs the work at once; waiting from another thread blocks until the
    // main thread has run it.
    static void performOnMainThread(
        std::function<void()> work, bool waitUntilDone, std::vector<std::string> modes = { CommonRunLoopModes });
    // Sends `selector` to `target` on the main thread (target and argument are kept until then),
    // with the argument when the method takes one.
    static void performOnMainThread(Object* target, Sel selector, Value argument, bool waitUntilDone,
        std::vector<std::string> modes = { CommonRunLoopModes });
    // Invokes a copy of `invocation` on the main thread.
    static void performOnMainThread(
        const Invocation& invocation, bool waitUntilDone, std::vector<std::string> modes = { CommonRunLoopModes });

    // Sends `selector` (with `argument` when the method takes one) to `target` on the current
    // thread's run loop after `delay` seconds, in one of `modes`. Target and argument are kept
    // until the perform runs or is cancelled.
    static void performAfterDelay(Object* target, Sel selector, Value argument, double delay,
        std::vector<std::string> modes = { DefaultRunLoopMode });
    // Cancels the delayed performs of the current thread aimed at `target`: all of them, or
    // those with `selector` and an argument equal to `argument`.
    static void cancelPreviousPerformRequests(Object* target);
    static void cancelPreviousPerformRequests(Object* target, Sel selector, const Value& argument);
};

} // namespace plat

// States that the calling code is main-thread only; `what` names it ("KXNode"). Structures
// behind such code take no locks, so a call from another thread would race without a trace.
#define QUOR_ASSERT_MAIN_THREAD(what) QUOR_ASSERT(::plat::Thread::isMainThread(), what " is main thread only")
