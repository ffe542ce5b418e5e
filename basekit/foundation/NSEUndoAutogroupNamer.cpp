/*
 * Hands a stored action name to an undo manager's next group, or drops it if the run loop reaches
 * its before-timers phase first. The manager's group-opened notification and the run-loop observer
 * are the two triggers, and both end in detachFrom, which releases the association that keeps the
 * namer alive. The constructor and updateRunLoopModesFrom register the observer on the calling
 * thread's run loop; the destructor takes it off the loop and modes remembered last.
 */
#include "basekit/foundation/NSEUndoAutogroupNamer.h"

#include "basekit/foundation/NSObject+NSEAssociatedObjects.h"
#include "platform/foundation/NotificationCenter.h"

std::atomic<int64_t> NSEUndoAutogroupNamer::liveCount_ { 0 };

QUOR_DEFINE_CLASS(NSEUndoAutogroupNamer, "__NSEUndoAutogroupNamer")

NSEUndoAutogroupNamer::NSEUndoAutogroupNamer(plat::UndoManager* undoManager)
    : undoManager_(undoManager)
{
    liveCount_.fetch_add(1, std::memory_order_acq_rel);
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { NSEUndoAutogroupNamer_undoMangerDidOpenUndoGroupNotification(); },
        plat::UndoManagerDidOpenUndoGroupNotification, undoManager);
    // The manager is dereferenced here, so the constructor needs a non-null one. With no modes the
    // namer has no run-loop observer until updateRunLoopModesFrom finds some.
    const std::vector<std::string>& modes = undoManager->runLoopModes();
    if (modes.empty()) return;
    // Must come before addObserverInModes, which registers whatever closeGroupingObserver_ holds.
    closeGroupingObserver_ = NSEUndoAutogroupNamer_newCloseGroupingObserver();
    addObserverInModes(modes);
}

NSEUndoAutogroupNamer::~NSEUndoAutogroupNamer()
{
    liveCount_.fetch_sub(1, std::memory_order_acq_rel);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (closeGroupingObserver_) {
        closeGroupingObserver_->invalidate();
        if (observerLoop_)
            for (const std::string& mode : observerModes_)
                observerLoop_->removeObserver(closeGroupingObserver_.get(), mode);
    }
}

plat::Ref<plat::RunLoopObserver> NSEUndoAutogroupNamer::NSEUndoAutogroupNamer_newCloseGroupingObserver() const
{
    // The context is the manager, not retained: the observer drops the name that no group took.
    plat::WeakRef<plat::UndoManager> weakManager = undoManager_;
    // The callback captures the weak manager and not the namer, because detachFrom may destroy the
    // namer while the callback is still running.
    return plat::make<plat::RunLoopObserver>(plat::RunLoopActivity::BeforeTimers, false, kCloseGroupingOrder,
        [weakManager](plat::RunLoopObserver*, uint32_t) {
            if (plat::Ref<plat::UndoManager> manager = weakManager.lock()) detachFrom(manager.get());
        });
}

void NSEUndoAutogroupNamer::addObserverInModes(const std::vector<std::string>& modes)
{
    // The loop and modes are remembered because the destructor may run on another thread, where
    // RunLoop::current() would be a different loop.
    observerLoop_ = plat::RunLoop::current();
    observerModes_ = modes;
    for (const std::string& mode : modes) observerLoop_->addObserver(closeGroupingObserver_.get(), mode);
}

void NSEUndoAutogroupNamer::updateRunLoopModesFrom(const std::vector<std::string>& oldModes)
{
    plat::RunLoop* loop = plat::RunLoop::current();
    if (closeGroupingObserver_)
        for (const std::string& mode : oldModes) loop->removeObserver(closeGroupingObserver_.get(), mode);
    plat::Ref<plat::UndoManager> manager = undoManager_.lock();
    if (!manager || manager->runLoopModes().empty()) {
        // The observer itself is kept for reuse if modes come back; the empty list leaves the
        // destructor nothing to remove from the loop.
        observerModes_.clear();
        return;
    }
    if (!closeGroupingObserver_) closeGroupingObserver_ = NSEUndoAutogroupNamer_newCloseGroupingObserver();
    addObserverInModes(manager->runLoopModes());
}

void NSEUndoAutogroupNamer::NSEUndoAutogroupNamer_undoMangerDidOpenUndoGroupNotification()
{
    // Both setActionName and detachFrom can release the last reference to this namer, and
    // actionName_ is read in between.
    plat::Ref<NSEUndoAutogroupNamer> keep(this);
    plat::Ref<plat::UndoManager> manager = undoManager_.lock();
    if (!manager) return;
    // setActionName: (replaced) detaches this namer: an explicit name wins, and this one is
    // explicit now.
    if (actionName_) manager->setActionName(*actionName_);
    // Needed when no name was ever set, since setActionName was then not called and the namer
    // would stay attached for later groups.
    detachFrom(manager.get());
}

NSEUndoAutogroupNamer* NSEUndoAutogroupNamer::attachedTo(const plat::UndoManager* undoManager)
{
    if (!undoManager || liveCount() == 0) return nullptr;
    return plat::objectCast<NSEUndoAutogroupNamer>(NSEAssociatedObjectForKey(undoManager, &classObject()));
}

void NSEUndoAutogroupNamer::attach(plat::UndoManager* undoManager, NSEUndoAutogroupNamer* namer)
{
    NSESetAssociatedObjectForKeyWithPolicy(undoManager, namer, &classObject(), CFEAssociationPolicyRetainNonatomic);
}

void NSEUndoAutogroupNamer::detachFrom(const plat::UndoManager* undoManager)
{
    if (!undoManager || liveCount() == 0) return;
    NSERemoveAssociatedObjectForKey(undoManager, &classObject());
}
