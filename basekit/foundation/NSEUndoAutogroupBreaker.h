// The request to break an undo manager's automatic group ("__NSEUndoAutogroupBreaker"): while
// it is attached (an associated object, key: this class's record, policy retain), the next
// registration or beginUndoGrouping of the manager first closes the event's group and opens a
// new one, so that one event gives two undo steps. It ends then, when the manager closes any
// group, or with the manager. Made only by NSEEndUndoAutogroup (NSUndoManager+NSEUndoManager.h).
#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Class.h"

#include <atomic>

class NSEUndoAutogroupBreaker : public plat::Object {
    QUOR_OBJECT(NSEUndoAutogroupBreaker, plat::Object)
public:
    // initWithUndoManger: (observes the manager's group closings).
    explicit NSEUndoAutogroupBreaker(plat::UndoManager* undoManager);

    static int64_t liveCount() { return liveCount_.load(std::memory_order_acquire); }
    static NSEUndoAutogroupBreaker* attachedTo(const plat::UndoManager* undoManager);
    static void attach(plat::UndoManager* undoManager, NSEUndoAutogroupBreaker* breaker);
    static void detachFrom(const plat::UndoManager* undoManager);

protected:
    ~NSEUndoAutogroupBreaker() override;

private:
    void NSEUndoAutogroupBreaker_undoMangerWillCloseUndoGroupNotification();

    static std::atomic<int64_t> liveCount_;
    plat::WeakRef<plat::UndoManager> undoManager_;
};
