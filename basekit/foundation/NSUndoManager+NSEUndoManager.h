// Basekit's extension of the undo manager, NSUndoManager(NSEUndoManager), for managers that
// group by event: naming the event's undo step before its group is open, and breaking the
// event's group in two.
//
//   NSESetActionNameIfNeeded(undo, "Create Shape Selection");  // the step this event makes
//   ...
//   NSEEndUndoAutogroup(undo);     // what the event registers next is a second undo step
//
// Both reach the manager through associated objects (a private namer and breaker) and through
// six of its operations, which Basekit replaces in the manager's method table the first time it
// needs them (NSECapturedFunctions.h, slots 3 to 8): setActionName:, setGroupsByEvent:,
// setRunLoopModes: when the first namer is made, beginUndoGrouping,
// registerUndoWithTarget:selector:object: and prepareWithInvocationTarget: when the first
// breaker is made. Closures registered with UndoManager::registerUndo are not replaceable
// operations: the breaker does not see them (register through a selector, an invocation or an
// NSEUndoProxy to have an event's group broken).
//
// An undo manager with its namer and breaker is used from one thread at a time.
#pragma once

#include "basekit/foundation/NSECapturedFunctions.h"
#include "platform/foundation/UndoManager.h"

#include <optional>
#include <string>

// NSE_setActionNameIfNeeded: names the undo step of the current event. With the event's group
// open (and not about to be broken) the name goes to it at once; with no group open yet, it
// waits for the next group of the event; a manager that does not group by event drops it.
void NSESetActionNameIfNeeded(plat::UndoManager* undoManager, const std::string& name);
// NSE_pendingActionName: the name waiting for the event's group, if any.
std::optional<std::string> NSEPendingActionName(const plat::UndoManager* undoManager);
// NSE_endUndoAutogroup: the next registration (or beginUndoGrouping) of this event starts a new
// group. Raises NSInternalInconsistencyException, changing nothing, unless the manager groups by
// event and exactly the event's group is open.
void NSEEndUndoAutogroup(plat::UndoManager* undoManager);

// The two replacement groups (installed on first use; exposed for tests and diagnostics).
const NSEReplacementGroup& NSEUndoManagerNamerGroup();
const NSEReplacementGroup& NSEUndoManagerBreakerGroup();
