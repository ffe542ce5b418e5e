/*
 * Keeps the end hooks in a fixed table of atomic slots where null marks a free one, so
 * registering, removing and calling take no lock. Calls go out in slot order.
 */
#include "platform/runtime/ObjectEndHooks.h"

#include <atomic>

namespace plat {

namespace {
// Constant-initialised, so hooks may be added from static initialisers of any library.
std::atomic<ObjectEndHooks::Hook> gHooks[ObjectEndHooks::kMaximumHooks] = {};
} // namespace

bool ObjectEndHooks::add(Hook hook)
{
    if (!hook) return false;
    for (auto& slot : gHooks)
        if (slot.load(std::memory_order_acquire) == hook) return true;
    // The exchange fills a free slot; otherwise expected receives the hook found there, which
    // tells a racing add of the same one.
    for (auto& slot : gHooks) {
        Hook expected = nullptr;
        if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel)) return true;
        if (expected == hook) return true; // another thread added it meanwhile
    }
    return false;
}

void ObjectEndHooks::remove(Hook hook)
{
    if (!hook) return;
    for (auto& slot : gHooks) {
        Hook expected = hook;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

void ObjectEndHooks::objectWillEnd(const Object* object)
{
    if (!object) return;
    for (auto& slot : gHooks)
        if (Hook hook = slot.load(std::memory_order_acquire)) hook(object);
}

} // namespace plat
