/*
 * Swaps methods of platform classes for Basekit's functions and keeps the earlier implementations
 * in numbered atomic slots. installGroup claims a group through its first slot, captures, replaces
 * and then publishes; callCaptured reaches the old behaviour and reads the slot anew on each call.
 * On the shared record an install also registers a finaliser that runs restoreGroup.
 * copyCapturedFunctions lists the pairs for another component, and recaptureFunction points
 * matching slots at that component's implementation.
 */
#include "basekit/foundation/NSECapturedFunctions.h"

#include "basekit/foundation/CFECollectionCallBacks.h"
#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSEModuleFinalizers.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"

#include <vector>

NSECapturedSlots& NSECapturedSlots::shared()
{
    static NSECapturedSlots record; // constant-initialised, never destroyed (trivial)
    return record;
}

NSEImplementation NSECapturedSlots::implementation(unsigned n) const
{
    // installGroup puts kInstalling only in a group's first slot, so only a read of that slot
    // waits here; another slot that is not yet filled answers null at once.
    for (;;) {
        uintptr_t v = rawValue(n);
        if (v != kInstalling) return reinterpret_cast<NSEImplementation>(v);
        NSESleepOneMicrosecond();
    }
}

plat::Value NSECapturedSlots::callCaptured(unsigned n, plat::Object& self, std::span<const plat::Value> arguments) const
{
    NSEImplementation imp = implementation(n);
    if (!imp || !*imp) return {};
    return (*imp)(self, arguments);
}

namespace {

bool isOurs(const plat::Class::Imp& imp, NSEMethodFunction replacement)
{
    const NSEMethodFunction* f = imp.target<NSEMethodFunction>();
    return f && *f == replacement;
}

uintptr_t addressOf(const plat::Class::Imp& imp)
{
    // Plain functions have an address; other callables are shown as 0.
    const NSEMethodFunction* f = imp.target<NSEMethodFunction>();
    return f ? reinterpret_cast<uintptr_t>(*f) : 0;
}

// What a class that does not implement an operation does with it: forward the message.
plat::Class::Imp forwardingImplementation(plat::Sel sel)
{
    return [sel](plat::Object& self, std::span<const plat::Value> arguments) {
        plat::Invocation invocation(&self, sel, std::vector<plat::Value>(arguments.begin(), arguments.end()));
        self.forwardInvocation(invocation);
        return invocation.result();
    };
}

} // namespace

bool NSECapturedSlots::isInstalled(const NSEReplacementGroup& group) const
{
    uintptr_t v = rawValue(group.firstSlot);
    return v != 0 && v != kInstalling;
}

bool NSECapturedSlots::installGroup(const NSEReplacementGroup& group, double foundationVersion)
{
    std::atomic<uintptr_t>& first = slot(group.firstSlot);
    for (;;) {
        uintptr_t v = first.load(std::memory_order_acquire);
        if (v == 0) {
            // Of several threads that see 0, one wins the exchange and leaves the loop to install;
            // the others look again and then wait or find the result.
            if (first.compare_exchange_strong(v, kInstalling, std::memory_order_acq_rel)) break;
            continue;
        }
        if (v == kInstalling) {
            NSESleepOneMicrosecond();
            continue;
        }
        return true;
    }

    // This thread installs.
    if (foundationVersion >= group.replacedBelow || group.entries.empty()) {
        // Giving the claim back lets waiting threads go on, each to make this check itself. A
        // version equal to replacedBelow already lands here: 833 against 833 replaces nothing.
        // Empty groups must stop here too, since captured[0] is read below.
        first.store(0, std::memory_order_release);
        return false;
    }
    auto& cls = const_cast<plat::Class&>(group.targetClass()); // class records are made mutable
    std::vector<NSEImplementation> captured;
    captured.reserve(group.entries.size());
    for (const NSEReplacementEntry& entry : group.entries) {
        plat::Sel sel(entry.selectorName);
        const plat::Class::Method* current = cls.method(sel);
        // The heap copy is not deleted here, since its address is what the slots and the pair list
        // hold. A class without the method gets a forwarding callable, so the slot is filled
        // either way.
        captured.push_back(new plat::Class::Imp(current ? current->imp : forwardingImplementation(sel)));
    }
    // The other slots are filled before the replacements go in, so a replacement that runs on
    // another thread at once finds its captured implementation; the first slot, written last,
    // makes the group installed (its own replacement waits for it).
    for (size_t i = 0; i < group.entries.size(); ++i)
        replacements_[group.firstSlot - 1 + i].store(group.entries[i].replacement, std::memory_order_relaxed);
    for (size_t i = 1; i < group.entries.size(); ++i)
        slot(group.firstSlot + unsigned(i)).store(reinterpret_cast<uintptr_t>(captured[i]), std::memory_order_release);
    for (const NSEReplacementEntry& entry : group.entries)
        cls.replaceMethod(plat::Sel(entry.selectorName),
            NSEMethodSignatureForEntry(entry.selectorName, entry.typeEncoding), plat::Class::Imp(entry.replacement));
    first.store(reinterpret_cast<uintptr_t>(captured[0]), std::memory_order_release);

    if (this == &shared()) {
        // The finaliser keeps only the group's address, so a group installed on the shared record
        // must live until the finalisers run.
        const NSEReplacementGroup* g = &group;
        NSEAddModuleFinalizer([g] { shared().restoreGroup(*g); });
    }
    return true;
}

void NSECapturedSlots::restoreGroup(const NSEReplacementGroup& group)
{
    if (!isInstalled(group)) return;
    auto& cls = const_cast<plat::Class&>(group.targetClass());
    for (size_t i = 0; i < group.entries.size(); ++i) {
        const NSEReplacementEntry& entry = group.entries[i];
        // The slot's present value is used, so after a recapture it is the newer implementation
        // that goes into the class.
        NSEImplementation captured = reinterpret_cast<NSEImplementation>(rawValue(group.firstSlot + unsigned(i)));
        if (!captured || captured == reinterpret_cast<NSEImplementation>(kInstalling)) continue;
        plat::Sel sel(entry.selectorName);
        plat::MethodSignature signature = NSEMethodSignatureForEntry(entry.selectorName, entry.typeEncoding);
        plat::Class::Imp previous = cls.replaceMethod(sel, signature, *captured);
        if (!previous || isOurs(previous, entry.replacement)) continue;
        // Another component replaced the operation after us: its implementation stays.
        uintptr_t foreign = addressOf(previous);
        cls.replaceMethod(sel, signature, std::move(previous));
        plat::logFormat(
            "Failed to uninstall implementation for %s selector %s for class %@: it was substituted by 0x%x.",
            { "instance", sel.name(), cls.name(), foreign });
    }
}

plat::Ref<const plat::CallbackDictionary> NSECapturedSlots::copyCapturedFunctions() const
{
    auto pairs = plat::make<plat::CallbackDictionary>(&kCFEAlignedPointerDictionaryKeyCallBacks, nullptr, 8);
    auto addRun = [&](unsigned firstSlot, unsigned lastSlot) {
        uintptr_t head = rawValue(firstSlot);
        // One check covers the run because its first slot is written last: an implementation there
        // means the later slots were filled before it.
        if (head == 0 || head == kInstalling) return;
        for (unsigned n = firstSlot; n <= lastSlot; ++n) {
            uintptr_t captured = rawValue(n);
            NSEMethodFunction replacement = replacements_[n - 1].load(std::memory_order_relaxed);
            if (captured == 0 || captured == kInstalling) continue;
            pairs->set(reinterpret_cast<const void*>(captured), reinterpret_cast<const void*>(replacement));
        }
    };
    addRun(NSECapturedDeallocSlot, NSECapturedDeallocSlot);
    addRun(NSECapturedLinkItemSlot, NSECapturedLinkItemSlot);
    addRun(NSECapturedSetActionNameSlot, NSECapturedSetRunLoopModesSlot);
    addRun(NSECapturedBeginUndoGroupingSlot, NSECapturedPrepareWithInvocationTargetSlot);
    return pairs;
}

void NSECapturedSlots::recaptureFunction(NSEImplementation oldImplementation, NSEImplementation newImplementation)
{
    auto oldValue = reinterpret_cast<uintptr_t>(oldImplementation);
    auto newValue = reinterpret_cast<uintptr_t>(newImplementation);
    // kInstalling as the old value would end another thread's claim early, and as the new value
    // would make readers wait without end.
    if (oldValue == 0 || newValue == 0 || oldValue == kInstalling || newValue == kInstalling) return;
    static constexpr unsigned kOrder[] = { 2, 1, 3, 4, 5, 6, 7, 8 };
    for (unsigned n : kOrder) {
        // Set again for each slot, because a failed exchange overwrites expected with the slot's
        // content. The loop does not stop at a match, so every listed slot holding the old pointer
        // changes.
        uintptr_t expected = oldValue;
        slot(n).compare_exchange_strong(expected, newValue, std::memory_order_acq_rel);
    }
}

plat::Ref<const plat::CallbackDictionary> NSECopyCapturedFunctions()
{
    return NSECapturedSlots::shared().copyCapturedFunctions();
}

void NSERecaptureFunction(NSEImplementation oldImplementation, NSEImplementation newImplementation)
{
    NSECapturedSlots::shared().recaptureFunction(oldImplementation, newImplementation);
}
