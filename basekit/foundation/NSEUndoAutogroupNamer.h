// The pending action name of an undo manager that groups by event ("__NSEUndoAutogroupNamer"):
// a name given before the event's group is open waits here and goes to the group when it
// opens. The namer is attached to its manager as an associated object (key: this class's
// record, policy retain) and ends when a group opens, when its close-grouping observer fires
// (the run loop's next before-timers phase: a name that no group took is dropped), when an
// explicit setActionName: arrives, when grouping by event is switched off, or with the manager.
// Made only by NSESetActionNameIfNeeded (NSUndoManager+NSEUndoManager.h).
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Class.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class NSEUndoAutogroupNamer : public plat::Object {
    QUOR_OBJECT(NSEUndoAutogroupNamer, plat::Object)
public:
    // initWithUndoManger: (observes the manager's group openings; with run-loop modes, adds its
    // close-grouping observer to the current thread's run loop in each of them).
    explicit NSEUndoAutogroupNamer(plat::UndoManager* undoManager);

    void setActionName(const std::string& name) { actionName_ = name; }
    const std::optional<std::string>& actionName() const { return actionName_; }
    // Moves the close-grouping observer from `oldModes` to the manager's modes.
    void updateRunLoopModesFrom(const std::vector<std::string>& oldModes);

    // Namers alive in the process (the replaced operations skip their lookups at zero).
    static int64_t liveCount() { return liveCount_.load(std::memory_order_acquire); }
    // The namer attached to `undoManager`, or null; attaching replaces, detaching ends it.
    static NSEUndoAutogroupNamer* attachedTo(const plat::UndoManager* undoManager);
    static void attach(plat::UndoManager* undoManager, NSEUndoAutogroupNamer* namer);
    static void detachFrom(const plat::UndoManager* undoManager);

    // The close-grouping observer's place among the run loop's before-timers observers.
    static constexpr int64_t kCloseGroupingOrder = 350000;

protected:
    ~NSEUndoAutogroupNamer() override;

private:
    plat::Ref<plat::RunLoopObserver> NSEUndoAutogroupNamer_newCloseGroupingObserver() const;
    void NSEUndoAutogroupNamer_undoMangerDidOpenUndoGroupNotification();
    void addObserverInModes(const std::vector<std::string>& modes);

    static std::atomic<int64_t> liveCount_;

    plat::WeakRef<plat::UndoManager> undoManager_; // the manager holds the namer
    std::optional<std::string> actionName_;
    plat::Ref<plat::RunLoopObserver> closeGroupingObserver_;
    plat::Ref<plat::RunLoop> observerLoop_;
    std::vector<std::string> observerModes_;
};
