/*
 * Gives undo steps of event-grouping managers a name ahead of time and splits an event's group in
 * two. Both requests are stored as objects attached to the manager: a namer holding the waiting
 * name, and a breaker marking the open group for splitting. The replaced manager operations look
 * for these attachments, act on them, and pass the call on to the captured implementation. Each
 * replacement group is installed just before the first attachment that depends on it, and the live
 * counts let calls skip the lookup when no such object exists.
 */
#include "basekit/foundation/NSEUndoAutogroupBreaker.h"
#include "basekit/foundation/NSEUndoAutogroupNamer.h"
#include "basekit/foundation/NSUndoManager+NSEUndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

namespace {

// Callers treat null as "not an undo manager" and still pass the call on.
plat::UndoManager* managerOf(plat::Object& self) { return plat::objectCast<plat::UndoManager>(&self); }

[[noreturn]] void raiseInvalidState(const plat::UndoManager* undoManager, const char* what)
{
    plat::Exception::raise(plat::InternalInconsistencyException,
        plat::format("NSUndoManager 0x%lx is in invalid state: %s",
            { static_cast<unsigned long>(reinterpret_cast<uintptr_t>(undoManager)), what }));
}

// MARK: The namer group (slots 3 to 5)

plat::Value replacedSetActionName(plat::Object& self, std::span<const plat::Value> arguments)
{
    // An explicit name wins over a pending one.
    if (NSEUndoAutogroupNamer::liveCount() > 0)
        if (plat::UndoManager* manager = managerOf(self)) NSEUndoAutogroupNamer::detachFrom(manager);
    return NSECapturedSlots::shared().callCaptured(NSECapturedSetActionNameSlot, self, arguments);
}

// The captured setter runs first, then a waiting name is dropped if grouping by event was turned
// off, since no event group will come to take it. A missing argument counts as off.
plat::Value replacedSetGroupsByEvent(plat::Object& self, std::span<const plat::Value> arguments)
{
    plat::Value result = NSECapturedSlots::shared().callCaptured(NSECapturedSetGroupsByEventSlot, self, arguments);
    bool flag = !arguments.empty() && arguments[0].asBool();
    if (!flag && NSEUndoAutogroupNamer::liveCount() > 0)
        if (plat::UndoManager* manager = managerOf(self)) NSEUndoAutogroupNamer::detachFrom(manager);
    return result;
}

plat::Value replacedSetRunLoopModes(plat::Object& self, std::span<const plat::Value> arguments)
{
    // The namer is held by a Ref across the captured call, so it stays alive until it is updated.
    plat::UndoManager* manager = NSEUndoAutogroupNamer::liveCount() > 0 ? managerOf(self) : nullptr;
    plat::Ref<NSEUndoAutogroupNamer> namer = manager ? NSEUndoAutogroupNamer::attachedTo(manager) : nullptr;
    if (!namer) return NSECapturedSlots::shared().callCaptured(NSECapturedSetRunLoopModesSlot, self, arguments);
    // The old modes must be read before the captured setter replaces them; the namer needs them to
    // move from the old modes to the new.
    std::vector<std::string> oldModes = manager->runLoopModes();
    plat::Value result = NSECapturedSlots::shared().callCaptured(NSECapturedSetRunLoopModesSlot, self, arguments);
    namer->updateRunLoopModesFrom(oldModes);
    return result;
}

// The group below names only its first slot; these entries stand in the order of the slots their
// functions call, and that order should be kept.
const NSEReplacementEntry kNamerEntries[] = {
    { "setActionName:", "v24@0:8@16", replacedSetActionName },
    { "setGroupsByEvent:", "v20@0:8c16", replacedSetGroupsByEvent },
    { "setRunLoopModes:", "v24@0:8@16", replacedSetRunLoopModes },
};
const NSEReplacementGroup kNamerGroup { &plat::UndoManager::classObject, NSECapturedSetActionNameSlot, kNamerEntries };

// MARK: The breaker group (slots 6 to 8)

// Closes the event's group and opens the next one, when a breaker is attached.
void breakerStep(plat::UndoManager* manager, bool checkRegistration)
{
    if (!manager || !NSEUndoAutogroupBreaker::attachedTo(manager)) return;
    // Raised before anything changes, so the breaker is still attached and the group still open
    // when the exception leaves.
    if (checkRegistration && !manager->groupsByEvent())
        raiseInvalidState(manager, "must begin a group before registering undo.");
    // Detached before the grouping calls below: beginUndoGrouping can come back through
    // replacedBeginUndoGrouping, and with the breaker gone that inner step returns at once instead
    // of splitting again. It also makes each request split only once.
    NSEUndoAutogroupBreaker::detachFrom(manager);
    if (manager->groupingLevel() == 0) return; // the group went meanwhile: nothing to break
    manager->endUndoGrouping();
    // The new group carries any pending name: the namer hears it open.
    manager->beginUndoGrouping();
}

// The split comes first, so the group the caller asks for opens after the old event group has been
// closed. Grouping by event is not required here, unlike for registrations.
plat::Value replacedBeginUndoGrouping(plat::Object& self, std::span<const plat::Value> arguments)
{
    if (NSEUndoAutogroupBreaker::liveCount() > 0) breakerStep(managerOf(self), false);
    return NSECapturedSlots::shared().callCaptured(NSECapturedBeginUndoGroupingSlot, self, arguments);
}

// The step runs before the captured call so that this registration lands in the new group, not the
// one being closed.
plat::Value replacedRegisterUndo(plat::Object& self, std::span<const plat::Value> arguments)
{
    if (NSEUndoAutogroupBreaker::liveCount() > 0) breakerStep(managerOf(self), true);
    return NSECapturedSlots::shared().callCaptured(NSECapturedRegisterUndoSlot, self, arguments);
}

// The group is split when the target is prepared, before the invocation itself is recorded.
plat::Value replacedPrepareWithInvocationTarget(plat::Object& self, std::span<const plat::Value> arguments)
{
    if (NSEUndoAutogroupBreaker::liveCount() > 0) breakerStep(managerOf(self), true);
    return NSECapturedSlots::shared().callCaptured(NSECapturedPrepareWithInvocationTargetSlot, self, arguments);
}

const NSEReplacementEntry kBreakerEntries[] = {
    { "beginUndoGrouping", "v16@0:8", replacedBeginUndoGrouping },
    { "registerUndoWithTarget:selector:object:", "v40@0:8@16:24@32", replacedRegisterUndo },
    { "prepareWithInvocationTarget:", "@24@0:8@16", replacedPrepareWithInvocationTarget },
};
const NSEReplacementGroup kBreakerGroup { &plat::UndoManager::classObject, NSECapturedBeginUndoGroupingSlot,
    kBreakerEntries };

} // namespace

const NSEReplacementGroup& NSEUndoManagerNamerGroup() { return kNamerGroup; }
const NSEReplacementGroup& NSEUndoManagerBreakerGroup() { return kBreakerGroup; }

void NSESetActionNameIfNeeded(plat::UndoManager* undoManager, const std::string& name)
{
    if (!undoManager) return;
    // At level 0 the name waits, at level 1 it is set at once unless a breaker is attached, and at
    // level 2 or deeper it is set at once even with a breaker.
    int64_t level = undoManager->groupingLevel();
    if (level >= 1) {
        // The event's group is about to be broken: the name belongs to the next one.
        bool breaking = level == 1 && NSEUndoAutogroupBreaker::attachedTo(undoManager);
        if (!breaking) {
            undoManager->setActionName(name);
            return;
        }
    }
    if (!undoManager->groupsByEvent()) return;
    // A later call before the group opens finds the same namer and gives it the new name, so names
    // do not queue up.
    plat::Ref<NSEUndoAutogroupNamer> namer = NSEUndoAutogroupNamer::attachedTo(undoManager);
    if (!namer) {
        // The replacements go in before the namer is attached, so that an explicit name or a mode
        // change already reaches it while it waits.
        NSECapturedSlots::shared().installGroup(kNamerGroup);
        namer = plat::make<NSEUndoAutogroupNamer>(undoManager);
        NSEUndoAutogroupNamer::attach(undoManager, namer.get());
    }
    namer->setActionName(name);
}

std::optional<std::string> NSEPendingActionName(const plat::UndoManager* undoManager)
{
    // Only looks: asking for the name creates no namer and installs nothing.
    NSEUndoAutogroupNamer* namer = NSEUndoAutogroupNamer::attachedTo(undoManager);
    if (!namer) return std::nullopt;
    return namer->actionName();
}

void NSEEndUndoAutogroup(plat::UndoManager* undoManager)
{
    if (!undoManager) return;
    if (!undoManager->groupsByEvent())
        raiseInvalidState(undoManager, "NSE_endUndoAutogroup is sent with grouping by event disabled.");
    // Only level 1 passes. The checks all come before the breaker is made, so a refused call
    // leaves the manager as it was.
    int64_t level = undoManager->groupingLevel();
    if (level == 0) raiseInvalidState(undoManager, "NSE_endUndoAutogroup is sent with no auto-group open.");
    if (level >= 2) raiseInvalidState(undoManager, "NSE_endUndoAutogroup is sent with nested groups open.");
    // The group stays open here; breakerStep closes it at the next registration or
    // beginUndoGrouping. An event that does neither afterwards keeps its single group and gets no
    // empty second one.
    auto breaker = plat::make<NSEUndoAutogroupBreaker>(undoManager);
    NSECapturedSlots::shared().installGroup(kBreakerGroup);
    NSEUndoAutogroupBreaker::attach(undoManager, breaker.get());
}
