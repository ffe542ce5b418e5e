// Ordered performs on a run loop: work sent at the start of the loop's next pass (or before it
// next waits, whichever comes first), in one of the given modes, ordered among itself and the
// loop's observers by an order number (lower first). Work that must come after everything else
// of its turn, such as laying out views once a burst of scroll changes is over, takes the
// largest order, 4294967295.
//
//   plat::RunLoopPerform::performSelector(plat::RunLoop::current(), sel, view, plat::Value(), 4294967295u,
//       { plat::DefaultRunLoopMode });
//
// A perform keeps its target and argument until it has run or is cancelled; it does not keep a
// mode from being empty. Everything here is for the loop's own thread.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

class RunLoopPerform {
public:
    // Sends `selector` to `target` (with `argument` when the method takes one). Nothing for a
    // null target or selector, or no modes.
    static void performSelector(
        RunLoop* loop, Sel selector, Object* target, Value argument, uint64_t order, std::vector<std::string> modes);
    // Runs `work`; `owner` (not retained, may be null) names it for cancelPerformsWithTarget.
    static void performFunction(
        RunLoop* loop, std::function<void()> work, const void* owner, uint64_t order, std::vector<std::string> modes);
    // Cancels the performs of `loop` with that target, selector and an equal argument.
    static void cancelPerformSelector(RunLoop* loop, Sel selector, Object* target, const Value& argument);
    // Cancels every perform of `loop` aimed at `target` (selectors and functions it owns).
    static void cancelPerformsWithTarget(RunLoop* loop, const void* target);
    // How many performs wait on `loop` (tests).
    static size_t pendingCount(RunLoop* loop);
};

} // namespace plat
