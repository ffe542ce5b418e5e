// Process-wide functions told when an object that announces its end is about to go.
//
// The runtime keeps no per-object side tables, so state that other code keeps about an object
// (Basekit's associated objects, for one) cannot see the object end by itself. The keeper of
// the state marks each object it keeps state about, and the runtime's last release then calls
// objectWillEnd for it:
//
//   owner->setAnnouncesEnd();
//
// and registers a hook once:
//
//   plat::ObjectEndHooks::add(&endAssociationsOfObject);
//
// Hooks run on the thread of the last release, while the object is still whole (its count reads
// 1). A hook must not keep a reference to the object. Adding, removing and calling are safe from
// any thread and cost one atomic read per slot when no hook is registered.
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>

namespace plat {

class ObjectEndHooks {
public:
    using Hook = void (*)(const Object* object);
    static constexpr size_t kMaximumHooks = 8;

    // Registers `hook` (once; adding it again changes nothing). Answers false when every slot
    // is taken.
    static bool add(Hook hook);
    static void remove(Hook hook);
    // Tells every registered hook, in the order they were added, that `object` is going.
    static void objectWillEnd(const Object* object);
};

} // namespace plat
