// The undo manager: a stack of undo groups and a stack of redo groups, filled by registrations
// of the inverse of each change.
//
// Registrations go into the innermost open group. With grouping by event (the default) the first
// registration while no group is open opens one, and a run-loop observer of the current thread's
// run loop closes it at the end of that pass (before timers fire again, before the loop waits,
// or when the run exits), in the manager's run-loop modes; without it, callers open and close
// groups themselves. A closed top-level group goes onto the undo stack (onto the redo stack while
// undoing); a nested one into its parent; an empty one is dropped. A registration outside undo
// and redo clears the redo stack. Undoing performs a group's actions newest first, inside a group
// of its own that collects what they register, which becomes the redo group (and the other way
// round for redo).
//
// Targets are not retained (an action whose target has gone is skipped); arguments are. Three
// forms of action:
//
//   undo->registerUndo(shape, [shape, old = shape->frame()] { shape->setFrame(old); });
//   undo->registerUndoWithTargetSelectorObject(shape, plat::Sel("setColor:"), oldColor);
//   undo->prepareWithInvocationTarget(shape)->perform(plat::Sel("setFrame:display:"), old, true);
//
// Notifications (object: the manager) go to NotificationCenter::defaultCenter().
//
// Replaceable operations. Six operations (setActionName:, setGroupsByEvent:, setRunLoopModes:,
// beginUndoGrouping, registerUndoWithTarget:selector:object:, prepareWithInvocationTarget:) are
// entries of the class's method table, and their C++ methods below call through that table, so
// that an implementation installed with plat::Class::replaceMethod runs for every caller, C++
// and by-name alike (Basekit's automatic group naming and breaking replace them). The other
// operations are plain C++; of those, endUndoGrouping, registerUndo (closures), removeAllActions
// and removeAllActionsWithTarget are virtual, for subclasses. See docs/undo.md.
//
// An undo manager belongs to one thread (normally the main thread) at a time.
#pragma once

#include "platform/foundation/RunLoopObserver.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class RunLoop;

inline constexpr const char* UndoManagerCheckpointNotification = "NSUndoManagerCheckpointNotification";
inline constexpr const char* UndoManagerDidOpenUndoGroupNotification = "NSUndoManagerDidOpenUndoGroupNotification";
inline constexpr const char* UndoManagerWillCloseUndoGroupNotification = "NSUndoManagerWillCloseUndoGroupNotification";
inline constexpr const char* UndoManagerDidCloseUndoGroupNotification = "NSUndoManagerDidCloseUndoGroupNotification";
inline constexpr const char* UndoManagerWillUndoChangeNotification = "NSUndoManagerWillUndoChangeNotification";
inline constexpr const char* UndoManagerDidUndoChangeNotification = "NSUndoManagerDidUndoChangeNotification";
inline constexpr const char* UndoManagerWillRedoChangeNotification = "NSUndoManagerWillRedoChangeNotification";
inline constexpr const char* UndoManagerDidRedoChangeNotification = "NSUndoManagerDidRedoChangeNotification";

// The order of the observer that closes the group of an event: after the work of a pass that
// observers of lower order do, before those of higher order.
inline constexpr int64_t UndoCloseGroupingRunLoopOrdering = 350000;

class UndoManager : public Object {
    QUOR_OBJECT(UndoManager, Object)
public:
    UndoManager();

    // MARK: Groups
    // Opens a group inside the innermost open one (replaceable).
    void beginUndoGrouping();
    // Closes the innermost group. Raises NSInternalInconsistencyException when none is open.
    // Virtual, like the three other operations below that a subclass may extend (the document's
    // undo manager names groups and announces registrations and removals): the manager's own
    // calls (closing the event's group, ending an undo) reach the subclass too.
    virtual void endUndoGrouping();
    int64_t groupingLevel() const;

    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool flag); // replaceable
    // The modes in which the event's group is closed (default: the default mode).
    const std::vector<std::string>& runLoopModes() const { return runLoopModes_; }
    void setRunLoopModes(const std::vector<std::string>& modes); // replaceable

    // The most top-level groups each stack keeps (0: no limit); the oldest go first.
    uint64_t levelsOfUndo() const { return levelsOfUndo_; }
    void setLevelsOfUndo(uint64_t levels);

    // MARK: Registration
    // Nested: registration is on again after as many enables as disables. An enable without a
    // disable raises NSInternalInconsistencyException.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disableCount_ == 0; }

    // Registers `action`; `target` (not retained, may be null) is what removeAllActionsWithTarget
    // matches, and the action is skipped on undo once the target has gone.
    virtual void registerUndo(Object* target, std::function<void()> action);
    // Registers `selector` sent to `target` with `object` as its one argument (replaceable).
    // Raises NSInvalidArgumentException for a null target or selector; without an open group
    // and without grouping by event, NSInternalInconsistencyException.
    void registerUndoWithTargetSelectorObject(Object* target, Sel selector, const Value& object);
    // Answers a recorder (owned by the manager): the next by-name message sent to it is
    // registered as an action of `target` (replaceable).
    Object* prepareWithInvocationTarget(Object* target);
    // Registers a captured call; its target (not retained) is `target`, the invocation's own
    // target is ignored.
    void registerUndoWithInvocation(Object* target, const Invocation& invocation);

    // MARK: Undo and redo
    // Whether there is something to undo: a group on the undo stack, or registered actions in
    // the open group (which `undo` closes first).
    bool canUndo() const;
    // Whether the redo stack holds a group. Posts the checkpoint notification first, so that
    // observers can apply pending changes (which would clear the redo stack) before the answer.
    bool canRedo();
    // Closes the event's group when it is the only one open (grouping by event), then undoes the
    // top group. Raises NSInternalInconsistencyException while other groups are open or while
    // undoing or redoing.
    void undo();
    // Undoes the top group of the undo stack; no group may be open.
    void undoNestedGroup();
    // Redoes the top group of the redo stack, under the same rules as `undo`.
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // MARK: Removal
    // Empties both stacks and the open groups (which stay open) and turns registration back on.
    virtual void removeAllActions();
    // Removes every action whose target is `target`, from both stacks and the open groups;
    // groups left empty on a stack are dropped.
    virtual void removeAllActionsWithTarget(const Object* target);

    // MARK: Action names
    // Names the group that is open (the outermost one; while undoing or redoing, the group
    // that becomes the redo or undo group). Nothing when no group is open (replaceable).
    void setActionName(const std::string& name);
    std::string undoActionName() const;
    std::string redoActionName() const;
    std::string undoMenuItemTitle() const { return undoMenuTitleForUndoActionName(undoActionName()); }
    std::string redoMenuItemTitle() const { return redoMenuTitleForUndoActionName(redoActionName()); }
    // "Undo" / "Redo" for an empty name, else "Undo <name>" / "Redo <name>".
    virtual std::string undoMenuTitleForUndoActionName(const std::string& name) const;
    virtual std::string redoMenuTitleForUndoActionName(const std::string& name) const;

    // MARK: Inspection (tests and diagnostics)
    size_t undoGroupCount() const;
    size_t redoGroupCount() const;

    struct Group;

protected:
    ~UndoManager() override;

    // The platform implementations of the replaceable operations: what the method table holds
    // until something replaces them.
    void UndoManager_beginUndoGrouping();
    void UndoManager_setGroupsByEvent(bool flag);
    void UndoManager_setRunLoopModes(const std::vector<std::string>& modes);
    void UndoManager_registerUndoWithTargetSelectorObject(Object* target, Sel selector, const Value& object);
    Object* UndoManager_prepareWithInvocationTarget(Object* target);
    void UndoManager_setActionName(const std::string& name);

private:
    friend struct UndoManagerMethods;
    struct Action;

    Value send(const Sel& sel, std::span<const Value> arguments);
    void openGroup(bool forUndoOrRedo);
    void record(Action action);
    void openGroupOfEvent();
    void closeGroupOfEvent();
    void armCloser();
    void disarmCloser();
    // Takes the groups beyond levelsOfUndo off the bottom of `stack`, for the caller to release.
    std::vector<Group> trim(std::vector<Group>& stack);
    void performActions(Group& group, bool undoing);
    // Takes the top group of the undo (or redo) stack and performs it inside a new group, which
    // lands on the other stack; posts the will/did notifications around it.
    void replayTopGroup(bool undoing);
    void postNotification(const char* name);

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    std::vector<Group> open_; // the open groups, outermost first
    bool groupsByEvent_ = true;
    bool undoing_ = false;
    bool redoing_ = false;
    bool postingCheckpoint_ = false;
    int64_t disableCount_ = 0;
    uint64_t levelsOfUndo_ = 0;
    std::vector<std::string> runLoopModes_;
    // The observer that closes the event's group, and the loop it was added to.
    Ref<RunLoopObserver> closer_;
    Ref<RunLoop> closerLoop_;
    Ref<Object> recorder_;
};

// Undo registration off for a scope, back on at its end; nothing without a manager.
class UndoRegistrationDisabled {
public:
    explicit UndoRegistrationDisabled(UndoManager* manager)
        : manager_(manager)
    {
        if (manager_) manager_->disableUndoRegistration();
    }
    ~UndoRegistrationDisabled()
    {
        if (manager_) manager_->enableUndoRegistration();
    }
    UndoRegistrationDisabled(const UndoRegistrationDisabled&) = delete;
    UndoRegistrationDisabled& operator=(const UndoRegistrationDisabled&) = delete;

private:
    Ref<UndoManager> manager_;
};

} // namespace plat
