/*
 * Keeps one process-wide map from type ID to the finalizer captured for that type, and lets
 * callers list those finalizers or swap one for another. The two free functions look the table up
 * without creating it, then take its lock before walking the entries. The table's own accessors
 * take no lock, so their caller must already hold it. Listing gives up when locking fails, while
 * retargeting retries until it succeeds.
 */
#include "basekit/foundation/CFECapturedFunctions.h"

#include "basekit/foundation/CFECollectionCallBacks.h"
#include "basekit/foundation/NSELazyValue.h"
#include "platform/runtime/Format.h"

#include <system_error>
#include <vector>

namespace {

NSELazyPointer<CFECapturedFinalizerTable> gFinalizerTable;

std::string describeTypeID(const void* e) { return plat::format("%u", { uint64_t(reinterpret_cast<uintptr_t>(e)) }); }

// Type IDs are numbers held in the pointer bits, so there is nothing to retain or release; ID 7 is
// described as 7.
const plat::DictionaryKeyCallBacks kTypeIDKeyCallBacks { 0, nullptr, nullptr, describeTypeID, nullptr, nullptr };

} // namespace

CFECapturedFinalizerTable::CFECapturedFinalizerTable()
    : entries_(plat::make<plat::CallbackDictionary>(&kTypeIDKeyCallBacks, nullptr))
{
}

CFECapturedFinalizerTable* CFECapturedFinalizerTable::shared() { return gFinalizerTable.peek(); }

CFECapturedFinalizerTable* CFECapturedFinalizerTable::sharedCreatingIfNeeded()
{
    // Lives until the process ends: finalizers it captured may run until then.
    return gFinalizerTable.get(
        []() -> CFECapturedFinalizerTable* { return new (std::nothrow) CFECapturedFinalizerTable; });
}

CFEFinalizer CFECapturedFinalizerTable::captured(CFETypeID type) const
{
    // The table stores function pointers as untyped pointers; they were never const objects.
    return reinterpret_cast<CFEFinalizer>(const_cast<void*>(entries_->get(reinterpret_cast<const void*>(type))));
}

void CFECapturedFinalizerTable::setCaptured(CFETypeID type, CFEFinalizer finalizer)
{
    entries_->set(reinterpret_cast<const void*>(type), reinterpret_cast<const void*>(finalizer));
}

void CFECapturedFinalizerTable::removeCaptured(CFETypeID type)
{
    entries_->remove(reinterpret_cast<const void*>(type));
}

plat::Ref<plat::CallbackDictionary> CFECopyCapturedFunctions()
{
    auto pairs = plat::make<plat::CallbackDictionary>(&kCFEAlignedPointerDictionaryKeyCallBacks, nullptr);
    CFECapturedFinalizerTable* table = CFECapturedFinalizerTable::shared();
    if (!table) return pairs;
    // Deferred so that the locking itself happens inside the try: a failure returns null, distinct
    // from the empty dictionary returned when there is no table.
    std::unique_lock<std::mutex> guard(table->lock(), std::defer_lock);
    try {
        guard.lock();
    } catch (const std::system_error&) {
        return {};
    }
    for (auto [type, finalizer] : table->entries()) {
        // The in-progress marker is an all-ones value, not a callable function, so it must not
        // reach callers as a finalizer.
        if (!finalizer || finalizer == reinterpret_cast<const void*>(CFECapturedFinalizerTable::captureInProgress()))
            continue;
        // Keyed by finalizer, so two types that share one finalizer yield a single pair.
        pairs->set(finalizer, reinterpret_cast<const void*>(table->substitute()));
    }
    return pairs;
}

void CFERecaptureFunction(CFEFinalizer oldFunction, CFEFinalizer newFunction)
{
    CFECapturedFinalizerTable* table = CFECapturedFinalizerTable::shared();
    if (!table) return;
    // A capture in progress is not a finalizer: it can be neither re-targeted nor made one.
    if (oldFunction == CFECapturedFinalizerTable::captureInProgress()
        || newFunction == CFECapturedFinalizerTable::captureInProgress())
        return;
    for (;;) {
        try {
            std::lock_guard<std::mutex> guard(table->lock());
            // Matches are collected first because setCaptured changes the dictionary that the loop
            // above is walking.
            std::vector<CFETypeID> matching;
            for (auto [type, finalizer] : table->entries())
                if (finalizer == reinterpret_cast<const void*>(oldFunction))
                    matching.push_back(reinterpret_cast<CFETypeID>(type));
            for (CFETypeID type : matching) table->setCaptured(type, newFunction);
            return;
        } catch (const std::system_error&) {
            // The guard lives inside the try, so no lock is held during the sleep.
            NSESleepOneMicrosecond();
        }
    }
}
