// Undo registration that keeps a long pixel history cheap: actions whose arguments hold purgeable
// objects (BTPurgableObject: the image undoer's snapshots) are tracked in one list per undo
// manager and stack, and as entries age their objects are written to disk and then freed.
//
//   plat::Object* recorder = BT_prepareWithInvocationTarget(undoManager, undoer);
//   recorder->perform(plat::Sel("BTMutableCGImageUndoer_replaceRect:withImage:"), rect, snapshot);
//
// Of the entries of a stack, the ten newest stay as they are, each older one has been prepared
// (its objects' prepareToPurge: written in the background), and the list tracks at most twenty:
// adding the 21st purges the oldest and lets it go from the list (it stays on the undo stack and
// reloads when used). An entry leaves its list when the undo manager performs or drops it.
// Actions without purgeable arguments are registered as the undo manager's own recorder would.
// A recorded call passed as an argument (BTRecordedCall) is searched too, and the calls inside it,
// so an action that will perform a call carrying a snapshot is tracked like the snapshot's own.
//
// The lists live in two process-wide tables (undo and redo stacks) keyed by the undo manager,
// guarded by one mutex; each list is used on its undo manager's thread.
#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Invocation.h"

// A call kept as an object, so that it can travel as an argument of another call (an action that
// performs it later). Its target and arguments are held.
class BTRecordedCall : public plat::Object {
    QUOR_OBJECT(BTRecordedCall, plat::Object)
public:
    BTRecordedCall() = default;
    explicit BTRecordedCall(plat::Invocation invocation)
        : invocation_(std::move(invocation))
    {
    }
    static plat::Ref<BTRecordedCall> callWithInvocation(plat::Invocation invocation)
    {
        return plat::make<BTRecordedCall>(std::move(invocation));
    }

    const plat::Invocation& invocation() const { return invocation_; }
    plat::Invocation& invocation() { return invocation_; }
    // Sends the call to its target; the call itself is kept as it was, so it can be sent again.
    void invoke() const;

private:
    plat::Invocation invocation_;
};

// A recorder (autoreleased) that registers the next by-name message sent to it as an undo action
// of `target` in `undoManager`.
plat::Object* BT_prepareWithInvocationTarget(plat::UndoManager* undoManager, plat::Object* target);
// `selector` sent to `target` with `object`, tracked when the object is purgeable.
void BT_registerUndoWithTargetSelectorObject(
    plat::UndoManager* undoManager, plat::Object* target, plat::Sel selector, const plat::Value& object);

// How many entries the list of an undo manager's undo (or redo) stack tracks now (tests and
// diagnostics).
size_t BTPurgeableUndoEntryCount(plat::UndoManager* undoManager, bool redoStack = false);
