/*
 * Marks an undo manager with a retained associated object and takes the mark off when that manager
 * announces that a group is closing. The constructor subscribes to this one manager and raises the
 * live count, and the destructor reverses both. attachedTo and detachFrom read that count first,
 * so while no breaker exists they return without an association lookup.
 */
#include "basekit/foundation/NSEUndoAutogroupBreaker.h"

#include "basekit/foundation/NSObject+NSEAssociatedObjects.h"
#include "platform/foundation/NotificationCenter.h"

std::atomic<int64_t> NSEUndoAutogroupBreaker::liveCount_ { 0 };

QUOR_DEFINE_CLASS(NSEUndoAutogroupBreaker, "__NSEUndoAutogroupBreaker")

NSEUndoAutogroupBreaker::NSEUndoAutogroupBreaker(plat::UndoManager* undoManager)
    : undoManager_(undoManager)
{
    // The callback captures a bare this and adds no reference, so the destructor must remove the
    // observer before the object's memory goes.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { NSEUndoAutogroupBreaker_undoMangerWillCloseUndoGroupNotification(); },
        plat::UndoManagerWillCloseUndoGroupNotification, undoManager);
    liveCount_.fetch_add(1, std::memory_order_acq_rel);
}

NSEUndoAutogroupBreaker::~NSEUndoAutogroupBreaker()
{
    liveCount_.fetch_sub(1, std::memory_order_acq_rel);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void NSEUndoAutogroupBreaker::NSEUndoAutogroupBreaker_undoMangerWillCloseUndoGroupNotification()
{
    // Detaching releases the association's reference, which may be the last one; keep holds the
    // object until this method has returned.
    plat::Ref<NSEUndoAutogroupBreaker> keep(this);
    plat::Ref<plat::UndoManager> manager = undoManager_.lock();
    // Only the attached breaker leaves; one that a newer one replaced is on its way out anyway.
    if (manager && attachedTo(manager.get()) == this) detachFrom(manager.get());
}

NSEUndoAutogroupBreaker* NSEUndoAutogroupBreaker::attachedTo(const plat::UndoManager* undoManager)
{
    if (!undoManager || liveCount() == 0) return nullptr;
    return plat::objectCast<NSEUndoAutogroupBreaker>(NSEAssociatedObjectForKey(undoManager, &classObject()));
}

void NSEUndoAutogroupBreaker::attach(plat::UndoManager* undoManager, NSEUndoAutogroupBreaker* breaker)
{
    NSESetAssociatedObjectForKeyWithPolicy(undoManager, breaker, &classObject(), CFEAssociationPolicyRetainNonatomic);
}

void NSEUndoAutogroupBreaker::detachFrom(const plat::UndoManager* undoManager)
{
    if (!undoManager || liveCount() == 0) return;
    NSERemoveAssociatedObjectForKey(undoManager, &classObject());
}
