#include "basekit/foundation/NSEModuleFinalizers.h"

#include <mutex>
#include <vector>

namespace {

struct Finalizers {
    std::mutex lock;
    std::vector<std::function<void()>> list;
};

Finalizers& finalizers()
{
    // Never freed: finalisers may be added by static initialisers of any order and run from
    // the unloader below.
    static Finalizers* f = new Finalizers;
    return *f;
}

// Constructed when the library is loaded, so its destructor runs when the library is unloaded,
// after the static objects of the programs and libraries loaded after Basekit have gone and
// before those of the platform layer it stands on.
struct Unloader {
    ~Unloader() { NSERunModuleFinalizers(); }
} gUnloader;

} // namespace

void NSEAddModuleFinalizer(std::function<void()> finalizer)
{
    if (!finalizer) return;
    Finalizers& f = finalizers();
    std::lock_guard<std::mutex> guard(f.lock);
    f.list.push_back(std::move(finalizer));
}

void NSERunModuleFinalizers()
{
    Finalizers& f = finalizers();
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> guard(f.lock);
            batch.swap(f.list);
        }
        if (batch.empty()) return;
        for (auto& finalizer : batch) finalizer();
    }
}
