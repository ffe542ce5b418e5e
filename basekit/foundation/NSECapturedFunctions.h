// Platform implementations that Basekit replaces with its own (captures): the replaced
// implementation is kept in a process-wide slot and the replacement calls it. Another component
// that patches the same operations can list the pairs and re-target the slots, so that
// Basekit's replacement calls that component's function from then on:
//
//   auto pairs = NSECopyCapturedFunctions();          // captured -> Basekit's replacement
//   for (auto [captured, replacement] : *pairs) ... ; // keep `captured`, call it yourself
//   NSERecaptureFunction(captured, &myImplementation);
//
// An implementation is a `const plat::Class::Imp*`: its identity is the pointer, calling it is
// `(*imp)(self, arguments)`. Captured implementations live for the whole process.
//
// Replacement groups. The operations of one platform class that Basekit replaces together are
// a group with consecutive slots; any thread may install a group (on first use), which happens
// once: the first slot goes 0 -> all bits set (being installed) -> the captured implementation,
// and is written last, so a value other than 0 and all bits set means the whole group is in
// place. A group on the shared record is put back when the library is unloaded.
//
// Method tables of the runtime are the replaced thing: installing replaces the class's
// implementation by name (Class::replaceMethod). Direct C++ calls are not seen by a replacement;
// an operation that must be intercepted from C++ as well needs a hook in its class.
#pragma once

#include "basekit/foundation/NSELoading.h"
#include "platform/foundation/CallbackCollections.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <span>

using NSEImplementation = const plat::Class::Imp*;

// The slots of the shared record.
enum NSECapturedSlot : unsigned {
    NSECapturedLinkItemSlot = 1, // NSFileManager linkItemAtURL:toURL:error:
    NSECapturedDeallocSlot = 2, // NSObject dealloc
    NSECapturedSetActionNameSlot = 3, // NSUndoManager setActionName:
    NSECapturedSetGroupsByEventSlot = 4, // NSUndoManager setGroupsByEvent:
    NSECapturedSetRunLoopModesSlot = 5, // NSUndoManager setRunLoopModes:
    NSECapturedBeginUndoGroupingSlot = 6, // NSUndoManager beginUndoGrouping
    NSECapturedRegisterUndoSlot = 7, // NSUndoManager registerUndoWithTarget:selector:object:
    NSECapturedPrepareWithInvocationTargetSlot = 8, // NSUndoManager prepareWithInvocationTarget:
    NSECapturedControlTintSlot = 9, // the control tinter's own dictionary
};

struct NSEReplacementEntry {
    const char* selectorName; // "setActionName:"
    const char* typeEncoding; // "v24@0:8@16"
    NSEMethodFunction replacement;
};

struct NSEReplacementGroup {
    // The class whose operations are replaced, looked up when the group is installed.
    const plat::Class& (*targetClass)();
    // The slot of the first entry; the others follow (2, 3 or 6 on the shared record; 1 for the
    // one-entry NSFileManager group).
    unsigned firstSlot;
    std::span<const NSEReplacementEntry> entries;
    // The group is installed only while the Foundation version is below this.
    double replacedBelow = std::numeric_limits<double>::infinity();
};

class NSECapturedSlots {
public:
    static constexpr unsigned kSlotCount = 9;
    static constexpr uintptr_t kInstalling = ~uintptr_t(0);

    constexpr NSECapturedSlots() = default;
    NSECapturedSlots(const NSECapturedSlots&) = delete;
    NSECapturedSlots& operator=(const NSECapturedSlots&) = delete;

    // The process-wide record.
    static NSECapturedSlots& shared();

    // Slot n (1 to 9) as stored: 0, kInstalling or a value.
    std::atomic<uintptr_t>& slot(unsigned n) { return slots_[n - 1]; }
    uintptr_t rawValue(unsigned n) const { return slots_[n - 1].load(std::memory_order_acquire); }

    // The implementation that a replacement calls: read without a lock each time, so a
    // recapture takes effect at the next call. Waits while the slot's group is being
    // installed; null when the slot holds nothing.
    NSEImplementation implementation(unsigned n) const;
    // Calls the implementation captured in slot n (nothing, answering null, when there is none).
    plat::Value callCaptured(unsigned n, plat::Object& self, std::span<const plat::Value> arguments) const;

    // Installs the group once (see the header comment) and answers whether it is in place.
    // At a Foundation version at or above the group's gate the first slot goes back to 0 and
    // nothing is replaced (a later call looks again).
    bool installGroup(const NSEReplacementGroup& group, double foundationVersion = NSEFoundationVersionNumber);
    bool isInstalled(const NSEReplacementGroup& group) const;
    // Puts the captured implementations back (what the unload finaliser does). An operation
    // that another component replaced after Basekit keeps that component's implementation and
    // the fact is logged.
    void restoreGroup(const NSEReplacementGroup& group);

    // captured implementation -> Basekit's replacement (an NSEMethodFunction) for slot 2, slot
    // 1, slots 3-5 and slots 6-8, each run only when its first slot is installed. Keys use
    // kCFEAlignedPointerDictionaryKeyCallBacks, values have no callbacks.
    plat::Ref<const plat::CallbackDictionary> copyCapturedFunctions() const;
    // Compare-and-swap from old to new on slots 2, 1, 3, 4, 5, 6, 7, 8 (not 9). Null
    // implementations are refused: they would turn an empty slot into an installed one, or an
    // installed one into an empty one.
    void recaptureFunction(NSEImplementation oldImplementation, NSEImplementation newImplementation);

private:
    std::atomic<uintptr_t> slots_[kSlotCount] = {};
    std::atomic<NSEMethodFunction> replacements_[kSlotCount] = {};
};

plat::Ref<const plat::CallbackDictionary> NSECopyCapturedFunctions();
void NSERecaptureFunction(NSEImplementation oldImplementation, NSEImplementation newImplementation);
