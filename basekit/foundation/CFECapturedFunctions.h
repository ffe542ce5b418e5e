// The captured-finalizer table: for each platform type whose finalizer Basekit swapped (to end
// the associations of its objects with them), the finalizer the type had before. The
// associated-objects code fills it under the table's lock; other components list the pairs and
// re-target them:
//
//   auto pairs = CFECopyCapturedFunctions();   // captured finalizer -> Basekit's substitute
//   CFERecaptureFunction(captured, myFinalizer);
#pragma once

#include "platform/foundation/CallbackCollections.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

using CFEFinalizer = void (*)(const void* object);
using CFETypeID = uintptr_t;

class CFECapturedFinalizerTable {
public:
    // Marks a type whose finalizer is being captured right now.
    static CFEFinalizer captureInProgress() { return reinterpret_cast<CFEFinalizer>(~uintptr_t(0)); }

    // The process-wide table: null until something was captured (`shared`), or made on first
    // use (`sharedCreatingIfNeeded`, null only when it cannot be made).
    static CFECapturedFinalizerTable* shared();
    static CFECapturedFinalizerTable* sharedCreatingIfNeeded();

    // Everything below is used with the lock held; the condition wakes threads that wait for a
    // capture in progress.
    std::mutex& lock() { return lock_; }
    std::condition_variable& condition() { return condition_; }

    // The finalizer captured for `type`: null when none, captureInProgress() while capturing.
    CFEFinalizer captured(CFETypeID type) const;
    void setCaptured(CFETypeID type, CFEFinalizer finalizer);
    void removeCaptured(CFETypeID type);
    // type ID (described with "%u") -> finalizer (not retained).
    const plat::CallbackDictionary& entries() const { return *entries_; }

    // The finalizer Basekit installs in place of every captured one.
    CFEFinalizer substitute() const { return substitute_; }
    void setSubstitute(CFEFinalizer substitute) { substitute_ = substitute; }

private:
    CFECapturedFinalizerTable();

    std::mutex lock_;
    std::condition_variable condition_;
    plat::Ref<plat::CallbackDictionary> entries_;
    CFEFinalizer substitute_ = nullptr;
};

// captured finalizer -> the substitute that replaced it (keys with
// kCFEAlignedPointerDictionaryKeyCallBacks, values without callbacks); empty when nothing was
// captured, null when the table's lock cannot be taken. Read under the lock.
plat::Ref<plat::CallbackDictionary> CFECopyCapturedFunctions();
// Every type whose captured finalizer is oldFunction gets newFunction, which the substitute calls
// for those types from then on. Waits for the lock.
void CFERecaptureFunction(CFEFinalizer oldFunction, CFEFinalizer newFunction);
