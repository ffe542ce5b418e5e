/*
 * Records actions in nested groups and replays them in reverse order to undo or redo a change. A
 * registration lands in the innermost open group; closing the outermost one pushes it onto the
 * undo stack, or onto the redo stack while an undo runs. Undo and redo pop one group and run its
 * actions inside a fresh group, so what they register becomes the opposite step. Replaceable
 * operations go by selector through the class's method table to their UndoManager_ forms. With
 * grouping by event, a run loop observer closes the group that the first registration opened.
 */
#include "platform/foundation/UndoManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <utility>

namespace plat {

// One registered action: a closure, a call by name, or a closed nested group.
struct UndoManager::Action {
    const Object* target = nullptr; // what removal by target matches; not retained
    WeakRef<Object> liveTarget; // tells whether the target is still there
    Sel selector;
    std::vector<Value> arguments; // retained
    std::function<void()> closure;
    // Set only for a closed nested group. performActions and stripTarget test it first, because
    // such an action has no target, selector or closure of its own.
    std::unique_ptr<Group> nested;
};

struct UndoManager::Group {
    std::vector<Action> actions; // oldest first
    // Given to the outermost open group, so a nested group's name stays empty.
    std::string actionName;

    bool hasActions() const { return !actions.empty(); }
};

namespace {

// A message may carry fewer values than the method takes; a missing one reads as null instead of
// running past the span.
const Value& argumentAt(std::span<const Value> arguments, size_t index)
{
    return index < arguments.size() ? arguments[index] : Value::null();
}

std::vector<std::string> stringsOf(const Value& value)
{
    std::vector<std::string> strings;
    for (const Value& item : value.asArray())
        if (item.isString()) strings.push_back(item.asString());
    return strings;
}

// Callers rely on this not returning: enableUndoRegistration lowers its count right after the
// test, which must not happen at zero.
[[noreturn]] void raiseInvalidState(const UndoManager* manager, const char* what)
{
    Exception::raise(
        InternalInconsistencyException, format("NSUndoManager %p is in invalid state: %s", { manager, what }));
}

// What prepareWithInvocationTarget answers: an object that implements nothing itself, so that
// the next message sent to it by name arrives at forwardInvocation, where it is registered.
class UndoInvocationRecorder : public Object {
    QUOR_OBJECT(UndoInvocationRecorder, Object)
public:
    explicit UndoInvocationRecorder(UndoManager* manager)
        : manager_(manager)
    {
    }

    // Arms the recorder for one message; a second prepare before that message replaces the first
    // target.
    void prepare(Object* target)
    {
        target_ = target;
        prepared_ = true;
    }

    // Answers for the prepared target, so a caller that asks first sees that target's methods;
    // with no live target the answer is false.
    bool respondsToSelector(const Sel& sel) const override
    {
        Ref<Object> target = target_.lock();
        return target && target->respondsToSelector(sel);
    }
    const MethodSignature* methodSignatureForSelector(const Sel& sel) const override
    {
        Ref<Object> target = target_.lock();
        return target ? target->methodSignatureForSelector(sel) : nullptr;
    }
    void forwardInvocation(Invocation& invocation) override
    {
        // The flag, not the target, tells whether a preparation came first, because the weak
        // target may rightly be gone by now.
        if (!prepared_)
            Exception::raise(InternalInconsistencyException,
                format("the undo recorder was sent %@ without prepareWithInvocationTarget: before it",
                    { invocation.selector().name() }));
        prepared_ = false;
        Ref<Object> target = target_.lock();
        target_ = nullptr;
        Ref<UndoManager> manager = manager_.lock();
        // A target that went away between the preparation and the message has nothing to undo.
        if (!target || !manager) return;
        // The message is stored, not carried out: the target receives it when the group is
        // replayed.
        manager->registerUndoWithInvocation(target.get(), invocation);
    }
    std::string description() const override { return format("<%@: %p>", { className(), this }); }

protected:
    ~UndoInvocationRecorder() override = default;

private:
    WeakRef<UndoManager> manager_;
    WeakRef<Object> target_;
    bool prepared_ = false;
};

} // namespace

QUOR_DEFINE_CLASS(UndoInvocationRecorder, "_UndoInvocationRecorder")

// The method-table entries of the replaceable operations.
struct UndoManagerMethods {
    static UndoManager& self(Object& object) { return static_cast<UndoManager&>(object); }

    // Each entry unpacks its values and calls the UndoManager_ form directly. Calling the public
    // form instead would go through send, find the same entry and recurse without end.
    static void configure(Class& c)
    {
        c.addMethod(
            Sel("beginUndoGrouping"), MethodSignature { "v16@0:8", 0, true }, [](Object& o, std::span<const Value>) {
                self(o).UndoManager_beginUndoGrouping();
                return Value();
            });
        c.addMethod(Sel("setGroupsByEvent:"), MethodSignature { "v20@0:8c16", 1, true },
            [](Object& o, std::span<const Value> a) {
                self(o).UndoManager_setGroupsByEvent(argumentAt(a, 0).asBool());
                return Value();
            });
        c.addMethod(Sel("setRunLoopModes:"), MethodSignature { "v24@0:8@16", 1, true },
            [](Object& o, std::span<const Value> a) {
                self(o).UndoManager_setRunLoopModes(stringsOf(argumentAt(a, 0)));
                return Value();
            });
        c.addMethod(Sel("registerUndoWithTarget:selector:object:"), MethodSignature { "v40@0:8@16:24@32", 3, true },
            [](Object& o, std::span<const Value> a) {
                self(o).UndoManager_registerUndoWithTargetSelectorObject(
                    argumentAt(a, 0).asObject(), fromValue<Sel>(argumentAt(a, 1)), argumentAt(a, 2));
                return Value();
            });
        c.addMethod(Sel("prepareWithInvocationTarget:"), MethodSignature { "@24@0:8@16", 1, false },
            [](Object& o, std::span<const Value> a) {
                return Value(self(o).UndoManager_prepareWithInvocationTarget(argumentAt(a, 0).asObject()));
            });
        c.addMethod(
            Sel("setActionName:"), MethodSignature { "v24@0:8@16", 1, true }, [](Object& o, std::span<const Value> a) {
                self(o).UndoManager_setActionName(argumentAt(a, 0).asString());
                return Value();
            });
    }
};

QUOR_DEFINE_CLASS(UndoManager, "NSUndoManager", [](Class& c) { UndoManagerMethods::configure(c); })

UndoManager::UndoManager()
    : runLoopModes_ { DefaultRunLoopMode }
{
}

// The observer holds the manager weakly and would otherwise stay on the run loop after the manager
// has gone.
UndoManager::~UndoManager() { disarmCloser(); }

int64_t UndoManager::groupingLevel() const { return int64_t(open_.size()); }
size_t UndoManager::undoGroupCount() const { return undoStack_.size(); }
size_t UndoManager::redoGroupCount() const { return redoStack_.size(); }

// MARK: Dispatch of the replaceable operations

Value UndoManager::send(const Sel& sel, std::span<const Value> arguments)
{
    // An implementation put in the class's table is used for C++ callers too. A selector that the
    // table lacks goes to forwardInvocation, and whatever result that sets is the answer.
    if (const Class::Method* method = isa().method(sel)) {
        // A copy: the implementation may be replaced while it runs (a group installed on first use).
        Class::Imp imp = method->imp;
        return imp(*this, arguments);
    }
    Invocation invocation(this, sel, std::vector<Value>(arguments.begin(), arguments.end()));
    forwardInvocation(invocation);
    return invocation.result();
}

void UndoManager::beginUndoGrouping()
{
    static const Sel sel("beginUndoGrouping");
    send(sel, {});
}

void UndoManager::setGroupsByEvent(bool flag)
{
    static const Sel sel("setGroupsByEvent:");
    Value argument(flag);
    send(sel, { &argument, 1 });
}

void UndoManager::setRunLoopModes(const std::vector<std::string>& modes)
{
    static const Sel sel("setRunLoopModes:");
    Array names(modes.begin(), modes.end());
    Value argument(std::move(names));
    send(sel, { &argument, 1 });
}

void UndoManager::registerUndoWithTargetSelectorObject(Object* target, Sel selector, const Value& object)
{
    static const Sel sel("registerUndoWithTarget:selector:object:");
    Value arguments[] = { Value(target), toValue(selector), object };
    send(sel, arguments);
}

Object* UndoManager::prepareWithInvocationTarget(Object* target)
{
    static const Sel sel("prepareWithInvocationTarget:");
    Value argument(target);
    // The recorder is owned by the manager; the answer outlives the value that carried it.
    return send(sel, { &argument, 1 }).asObject();
}

void UndoManager::setActionName(const std::string& name)
{
    static const Sel sel("setActionName:");
    Value argument(name);
    send(sel, { &argument, 1 });
}

// MARK: Groups

void UndoManager::postNotification(const char* name)
{
    bool checkpoint = name == UndoManagerCheckpointNotification;
    // A checkpoint observer that asks canRedo would otherwise post checkpoints without end.
    if (checkpoint && postingCheckpoint_) return;
    // Puts the earlier value back, also when an observer throws. Plain false would be wrong:
    // another notification posted from inside a checkpoint would end the guard while the
    // checkpoint is still going out.
    struct Flag {
        bool& flag;
        bool was;
        ~Flag() { flag = was; }
    } restore { postingCheckpoint_, postingCheckpoint_ };
    if (checkpoint) postingCheckpoint_ = true;
    NotificationCenter::defaultCenter().postNotificationName(name, this);
}

void UndoManager::openGroup(bool forUndoOrRedo)
{
    // The group that an undo or redo opens for itself is not a point where pending changes
    // are applied: no checkpoint for it.
    if (!forUndoOrRedo) postNotification(UndoManagerCheckpointNotification);
    // The checkpoint goes out before the push, so pending changes that its observers register
    // belong to the enclosing group and not to the new one.
    open_.emplace_back();
    postNotification(UndoManagerDidOpenUndoGroupNotification);
}

void UndoManager::UndoManager_beginUndoGrouping() { openGroup(false); }

void UndoManager::endUndoGrouping()
{
    if (open_.empty()) raiseInvalidState(this, "endUndoGrouping was called without a matching beginUndoGrouping.");
    // Both notifications go out while the group is still open, so that changes registered in reply
    // to them still land in it.
    postNotification(UndoManagerCheckpointNotification);
    postNotification(UndoManagerWillCloseUndoGroupNotification);
    if (open_.empty()) return; // an observer emptied the manager meanwhile
    Group group = std::move(open_.back());
    open_.pop_back();
    std::vector<Group> dropped; // released once the stacks are consistent again
    // A group without actions is dropped together with its name, so that no step that does nothing
    // reaches a stack.
    if (group.hasActions()) {
        if (open_.empty()) {
            std::vector<Group>& stack = undoing_ ? redoStack_ : undoStack_;
            stack.push_back(std::move(group));
            dropped = trim(stack);
        } else {
            // The closed group becomes one action of its parent. If the parent holds a, then this
            // group, then b, an undo runs b, the whole of this group, and a.
            Action nested;
            nested.nested = std::make_unique<Group>(std::move(group));
            open_.back().actions.push_back(std::move(nested));
        }
    }
    postNotification(UndoManagerDidCloseUndoGroupNotification);
}

void UndoManager::UndoManager_setGroupsByEvent(bool flag) { groupsByEvent_ = flag; }

void UndoManager::UndoManager_setRunLoopModes(const std::vector<std::string>& modes)
{
    // An armed closer moves from the old modes to the new ones. The member is replaced last,
    // because the removal needs the old list, and disarmCloser later needs the list the observer
    // was really added with.
    if (closer_ && closerLoop_) {
        for (const std::string& mode : runLoopModes_) closerLoop_->removeObserver(closer_.get(), mode);
        for (const std::string& mode : modes) closerLoop_->addObserver(closer_.get(), mode);
    }
    runLoopModes_ = modes;
}

void UndoManager::setLevelsOfUndo(uint64_t levels)
{
    levelsOfUndo_ = levels;
    // The locals hold the cut groups until both stacks are trimmed, so code run by the end of an
    // argument finds them within the new limit.
    std::vector<Group> droppedUndo = trim(undoStack_);
    std::vector<Group> droppedRedo = trim(redoStack_);
}

std::vector<UndoManager::Group> UndoManager::trim(std::vector<Group>& stack)
{
    std::vector<Group> dropped;
    // A limit of 0 means no limit. With a limit of 3 and 5 groups, excess is 2 and the two oldest,
    // at the front, are handed to the caller, who decides when they are released.
    if (levelsOfUndo_ == 0 || stack.size() <= levelsOfUndo_) return dropped;
    size_t excess = stack.size() - size_t(levelsOfUndo_);
    dropped.assign(std::make_move_iterator(stack.begin()), std::make_move_iterator(stack.begin() + long(excess)));
    stack.erase(stack.begin(), stack.begin() + long(excess));
    return dropped;
}

// MARK: The group of an event

void UndoManager::openGroupOfEvent()
{
    // This goes through the replaceable operation, so another implementation may run. The test
    // after it catches one that opened no group; record would otherwise take the back of an empty
    // vector.
    beginUndoGrouping();
    if (open_.empty()) raiseInvalidState(this, "must begin a group before registering undo.");
    armCloser();
}

void UndoManager::armCloser()
{
    // A valid closer already watches the loop, and a second one would only repeat its work.
    if (closer_ && closer_->isValid()) return;
    RunLoop* loop = RunLoop::current();
    if (!loop) return;
    // A strong reference in the closure would form a cycle through closer_ and keep both objects
    // alive.
    WeakRef<UndoManager> weak(this);
    closer_
        = make<RunLoopObserver>(RunLoopActivity::BeforeTimers | RunLoopActivity::BeforeWaiting | RunLoopActivity::Exit,
            true, UndoCloseGroupingRunLoopOrdering, [weak](RunLoopObserver*, uint32_t) {
                if (Ref<UndoManager> manager = weak.lock()) manager->closeGroupOfEvent();
            });
    // Remembered so that the observer is later taken off the loop it was added to, whichever loop
    // is current then.
    closerLoop_ = loop;
    for (const std::string& mode : runLoopModes_) loop->addObserver(closer_.get(), mode);
}

void UndoManager::disarmCloser()
{
    // Both members are emptied before the calls below, so a disarm reached again from inside them
    // finds no closer and returns.
    Ref<RunLoopObserver> closer = std::move(closer_);
    Ref<RunLoop> loop = std::move(closerLoop_);
    if (!closer) return;
    closer->invalidate();
    if (loop)
        for (const std::string& mode : runLoopModes_) loop->removeObserver(closer.get(), mode);
}

void UndoManager::closeGroupOfEvent()
{
    // An undo or redo in progress (an action running a nested loop) owns the open group.
    if (undoing_ || redoing_) return;
    // There is nothing for the observer to close, so it leaves the loop; the next group of an
    // event arms a new one.
    if (!groupsByEvent_ || open_.empty()) {
        disarmCloser();
        return;
    }
    // Groups that the event's code opened and has not closed yet keep the event's group open
    // until a later pass finds them closed.
    if (open_.size() > 1) return;
    // The order matters. Closing posts notifications, and an observer of them may register a
    // change that opens a new event group. Were the old closer still armed, armCloser would keep
    // it, and disarming afterwards would leave the new group without one.
    disarmCloser();
    endUndoGrouping();
}

// MARK: Registration

void UndoManager::disableUndoRegistration() { ++disableCount_; }

void UndoManager::enableUndoRegistration()
{
    // The count nests: after two disables, one enable still leaves registration off.
    if (disableCount_ == 0)
        raiseInvalidState(this, "enableUndoRegistration was called without a matching disableUndoRegistration.");
    --disableCount_;
}

void UndoManager::record(Action action)
{
    // While registration is disabled the action is dropped without an error, and no group is
    // opened for it.
    if (disableCount_ > 0) return;
    if (open_.empty()) {
        if (!groupsByEvent_) raiseInvalidState(this, "must begin a group before registering undo.");
        openGroupOfEvent();
    }
    open_.back().actions.push_back(std::move(action));
    // A fresh change makes the redo steps stale: after two undos, one new edit discards both.
    // Actions registered by a running undo or redo are part of the replay and leave the stack
    // alone.
    if (!undoing_ && !redoing_ && !redoStack_.empty()) {
        // Released after the stack is empty: an argument's end may call back into the manager.
        std::vector<Group> dropped = std::move(redoStack_);
        // A moved-from vector is only promised to be in some valid state, so it is emptied
        // explicitly.
        redoStack_.clear();
    }
}

void UndoManager::registerUndo(Object* target, std::function<void()> action)
{
    // An action with an empty closure would look to performActions like a call by name, with a
    // null selector.
    if (!action) Exception::raise(InvalidArgumentException, "registerUndo needs an action");
    Action a;
    // A null target is accepted here: the closure then runs without a liveness test, and removal
    // by target does not match it.
    a.target = target;
    a.liveTarget = target;
    a.closure = std::move(action);
    record(std::move(a));
}

void UndoManager::UndoManager_registerUndoWithTargetSelectorObject(Object* target, Sel selector, const Value& object)
{
    if (!target || selector.isNull())
        Exception::raise(InvalidArgumentException,
            format("-[NSUndoManager registerUndoWithTarget:selector:object:]: target %@ and selector %@ "
                   "must both be given",
                { target, selector.isNull() ? Value() : Value(selector.name()) }));
    Action a;
    a.target = target;
    a.liveTarget = target;
    a.selector = selector;
    a.arguments = { object };
    record(std::move(a));
}

// Selector and arguments come from the invocation, the target from the parameter. The invocation's
// own target is not read, since a message caught by the recorder was addressed to the recorder.
void UndoManager::registerUndoWithInvocation(Object* target, const Invocation& invocation)
{
    if (!target || invocation.selector().isNull())
        Exception::raise(InvalidArgumentException, "registerUndoWithInvocation needs a target and a selector");
    Action a;
    a.target = target;
    a.liveTarget = target;
    a.selector = invocation.selector();
    a.arguments = invocation.arguments();
    record(std::move(a));
}

Object* UndoManager::UndoManager_prepareWithInvocationTarget(Object* target)
{
    if (!target) Exception::raise(InvalidArgumentException, "-[NSUndoManager prepareWithInvocationTarget:]: no target");
    // One recorder is made on first use and shared by later calls, so the answer must be sent its
    // message before the next preparation.
    if (!recorder_) recorder_ = adopt<Object>(new UndoInvocationRecorder(this));
    static_cast<UndoInvocationRecorder*>(recorder_.get())->prepare(target);
    return recorder_.get();
}

// MARK: Undo and redo

bool UndoManager::canUndo() const
{
    if (!undoStack_.empty()) return true;
    // During a replay the open group collects the opposite step, so only the stack counts. At
    // other times an open group with actions counts too, even before it is closed.
    if (undoing_ || redoing_) return false;
    for (const Group& group : open_)
        if (group.hasActions()) return true;
    return false;
}

bool UndoManager::canRedo()
{
    // The stack is read after the checkpoint, because an observer may register pending changes in
    // reply, and that empties the redo stack.
    postNotification(UndoManagerCheckpointNotification);
    return !redoStack_.empty();
}

void UndoManager::performActions(Group& group, bool undoing)
{
    // The last action registered runs first, so each one meets the state it was registered in.
    // Nested groups are replayed in place, by the same rule.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) {
        Action& action = *it;
        if (action.nested) {
            performActions(*action.nested, undoing);
            continue;
        }
        // Holds the target through the call, since the action may release the other references. If
        // the target has gone, only this action is skipped, even when it is a closure, and the
        // rest of the group still runs.
        Ref<Object> target;
        if (action.target) {
            target = action.liveTarget.lock();
            if (!target) {
                log(format("%s: the target of %@ has gone; the action is skipped",
                    { undoing ? "undo" : "redo",
                        action.closure ? Value("an action") : Value(action.selector.name()) }));
                continue;
            }
        }
        if (action.closure) {
            action.closure();
        } else if (target) {
            Invocation invocation(target.get(), action.selector, action.arguments);
            target->invoke(invocation);
        }
    }
}

void UndoManager::undoNestedGroup()
{
    if (undoing_ || redoing_) raiseInvalidState(this, "undo was called while undoing or redoing.");
    // An open group is an error at this entry; undo() closes a lone event group before it calls
    // here.
    if (!open_.empty()) raiseInvalidState(this, "undoNestedGroup was called with an open undo group.");
    postNotification(UndoManagerCheckpointNotification);
    replayTopGroup(true);
}

void UndoManager::undo()
{
    if (undoing_ || redoing_) raiseInvalidState(this, "undo was called while undoing or redoing.");
    // A single open group is taken to be the event's and is closed now, so the changes of the
    // current event can be undone without waiting for the run loop. With two levels open, nothing
    // is closed and the next test raises.
    if (groupsByEvent_ && open_.size() == 1) endUndoGrouping();
    if (!open_.empty()) raiseInvalidState(this, "undo was called with too many nested undo groups.");
    undoNestedGroup();
}

void UndoManager::redo()
{
    if (undoing_ || redoing_) raiseInvalidState(this, "redo was called while undoing or redoing.");
    // Registering a change in that group has already emptied the redo stack, so a redo right after
    // a fresh edit finds no group and returns.
    if (groupsByEvent_ && open_.size() == 1) endUndoGrouping();
    if (!open_.empty()) raiseInvalidState(this, "redo was called with too many nested undo groups.");
    postNotification(UndoManagerCheckpointNotification);
    replayTopGroup(false);
}

void UndoManager::replayTopGroup(bool undoing)
{
    std::vector<Group>& stack = undoing ? undoStack_ : redoStack_;
    if (stack.empty()) return;
    // An action may release the last outside reference to the manager, whose flags and groups are
    // still used afterwards.
    Ref<UndoManager> keep(this);
    // Taken off the stack before anything runs, so that a registration, trim or removal made
    // during the replay cannot free the actions being walked.
    Group group = std::move(stack.back());
    stack.pop_back();
    postNotification(undoing ? UndoManagerWillUndoChangeNotification : UndoManagerWillRedoChangeNotification);
    bool& flag = undoing ? undoing_ : redoing_;
    flag = true;
    // Whatever the actions register goes into a new group: the redo group when undoing; when
    // redoing it goes back onto the undo stack without clearing the redo stack.
    auto finish = [this, &flag] {
        while (!open_.empty()) endUndoGrouping();
        // Lowered only after the groups are closed, because endUndoGrouping reads undoing_ to pick
        // the stack. Lowered earlier, the redo step would land on the undo stack.
        flag = false;
    };
    try {
        openGroup(true);
        // The opposite step inherits the name, so undoing Paste offers Redo Paste, unless an
        // action sets another name during the replay.
        if (!open_.empty()) open_.front().actionName = group.actionName;
        performActions(group, undoing);
    } catch (...) {
        // Closing the groups here keeps what was registered before the failure as a step. An
        // exception from the closing is swallowed, so that the caller receives the action's own.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
    postNotification(undoing ? UndoManagerDidUndoChangeNotification : UndoManagerDidRedoChangeNotification);
}

// MARK: Removal

void UndoManager::removeAllActions()
{
    std::vector<Group> dropped = std::move(undoStack_);
    undoStack_.clear();
    for (Group& group : redoStack_) dropped.push_back(std::move(group));
    redoStack_.clear();
    // Open groups lose their actions but stay open, so the endUndoGrouping calls still to come
    // find their match.
    for (Group& group : open_) {
        dropped.emplace_back();
        dropped.back().actions = std::move(group.actions);
        group.actions.clear();
    }
    // Registration is on again however many disables were pending.
    disableCount_ = 0;
}

namespace {
// Moves the actions of `target` out of `group` (and out of its nested groups, dropping those
// left empty) into `removed`.
template <class Group, class Action> void stripTarget(Group& group, const Object* target, std::vector<Action>& removed)
{
    auto& actions = group.actions;
    for (auto it = actions.begin(); it != actions.end();) {
        bool remove = false;
        if (it->nested) {
            // Stripping the inner group first lets emptiness rise: a group whose last inner group
            // goes is itself dropped by the level above.
            stripTarget(*it->nested, target, removed);
            remove = !it->nested->hasActions();
        } else {
            remove = it->target == target;
        }
        if (remove) {
            removed.push_back(std::move(*it));
            it = actions.erase(it);
        } else {
            ++it;
        }
    }
}
} // namespace

void UndoManager::removeAllActionsWithTarget(const Object* target)
{
    if (!target) return;
    std::vector<Action> removed; // released once every stack is consistent
    for (std::vector<Group>* stack : { &undoStack_, &redoStack_ }) {
        for (Group& group : *stack) stripTarget(group, target, removed);
        // A group left without actions would be an undo step that does nothing.
        std::erase_if(*stack, [](const Group& group) { return !group.hasActions(); });
    }
    for (Group& group : open_) stripTarget(group, target, removed);
}

// MARK: Action names

void UndoManager::UndoManager_setActionName(const std::string& name)
{
    // The outermost group is the one that reaches a stack, so it takes the name. With no group
    // open the name is ignored, and the last closed step keeps its own.
    if (open_.empty()) return;
    open_.front().actionName = name;
}

std::string UndoManager::undoActionName() const
{
    // An open group supplies the name only once some level holds an action, the same test as in
    // canUndo. Until then, and during a replay, the name is that of the last closed step.
    if (!undoing_ && !redoing_ && !open_.empty())
        for (const Group& group : open_)
            if (group.hasActions()) return open_.front().actionName;
    return undoStack_.empty() ? std::string() : undoStack_.back().actionName;
}

std::string UndoManager::redoActionName() const
{
    return redoStack_.empty() ? std::string() : redoStack_.back().actionName;
}

std::string UndoManager::undoMenuTitleForUndoActionName(const std::string& name) const
{
    // An empty name gives the bare word, without a trailing space.
    return name.empty() ? std::string("Undo") : "Undo " + name;
}

std::string UndoManager::redoMenuTitleForUndoActionName(const std::string& name) const
{
    return name.empty() ? std::string("Redo") : "Redo " + name;
}

} // namespace plat
