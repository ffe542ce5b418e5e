// Per-thread stacks of objects to release later. A run loop drains its pool once per pass;
// code that makes many temporaries opens a pool of its own:
//   { plat::AutoreleasePool pool; ... }   // everything autoreleased inside is released here
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>

namespace plat {

class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Releases what was added since the pool opened, keeping the pool open.
    void drain();

    // Adds one release to the innermost pool of this thread. Without an open pool the
    // object goes to the thread's base pool, drained when the thread ends.
    static void add(const Object* object);
    // Objects waiting in the innermost pool (for tests and diagnostics).
    static size_t pendingCount();

private:
    size_t mark_;
};

// Hands the reference over to the current pool and answers the object, valid until the pool
// drains (what the original's autoreleased results are).
template <class T> T* autoreleased(Ref<T> ref)
{
    T* p = ref.leak();
    if (p) AutoreleasePool::add(p);
    return p;
}

} // namespace plat
