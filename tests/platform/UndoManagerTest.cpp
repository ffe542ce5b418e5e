/*
 * Runs an undo manager over a small counter and checks groups, names, notifications, limits,
 * misuse and grouping by run loop pass. The counter registers the inverse of a change just before
 * making it; undoing calls the same setter, which registers again and so provides the redo. The
 * base fixture turns grouping by event off, so a test must open a group before it changes the
 * counter. The fixture for event grouping leaves it on and drives the main run loop with a virtual
 * clock. Targets are not retained by the manager, while object arguments are, and several tests
 * rest on that difference.
 */
#include "platform/foundation/UndoManager.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace plat;

namespace {

// A model value that registers the inverse of each change, in one of the three forms.
class Counter : public Object {
    QUOR_OBJECT(Counter, Object)
public:
    enum class Form { Selector, Closure, Invocation };

    // Not retained. While it is null, changes are made without being registered.
    UndoManager* undo = nullptr;
    Form form = Form::Selector;
    int64_t value = 0;

    void setValue(int64_t v)
    {
        if (undo) {
            // Read before the assignment at the end. During an undo the same line picks up the
            // value being undone, which becomes the redo.
            int64_t old = value;
            switch (form) {
            case Form::Selector:
                // Sent by name later, so the selector must be in the class's method table, which
                // is filled further down.
                undo->registerUndoWithTargetSelectorObject(this, Sel("setValue:"), Value(old));
                break;
            case Form::Closure:
                // Holds a bare `this`. That works because the manager skips the action once its
                // target is gone.
                undo->registerUndo(this, [this, old] { setValue(old); });
                break;
            case Form::Invocation:
                // The message goes to a recorder, which stores it for the undo instead of carrying
                // it out now.
                undo->prepareWithInvocationTarget(this)->perform(Sel("setValue:"), Value(old));
                break;
            }
        }
        // Comes after the registration, so when registering raises, as it does with no group open,
        // the value stays as it was.
        value = v;
    }
    // Does nothing; a target for actions that matter only for the argument they hold.
    void keep(Object*) { }
};

// An object that takes its actions off the undo manager when it ends, as model objects do.
class SelfRemover : public Object {
    QUOR_OBJECT(SelfRemover, Object)
public:
    explicit SelfRemover(UndoManager* undo = nullptr)
        : undo_(undo)
    {
    }
    ~SelfRemover() override
    {
        // May run while the manager itself is dropping the action that held this object, so the
        // manager has to bear being called back at that point.
        if (undo_) undo_->removeAllActionsWithTarget(this);
    }

private:
    // Not retained, so the manager must outlive the object.
    UndoManager* undo_;
};

// Records the undo notifications of one manager, by short name.
class NotificationLog {
public:
    explicit NotificationLog(UndoManager* manager)
    {
        for (const char* name : { UndoManagerCheckpointNotification, UndoManagerDidOpenUndoGroupNotification,
                 UndoManagerWillCloseUndoGroupNotification, UndoManagerDidCloseUndoGroupNotification,
                 UndoManagerWillUndoChangeNotification, UndoManagerDidUndoChangeNotification,
                 UndoManagerWillRedoChangeNotification, UndoManagerDidRedoChangeNotification }) {
            // The prefix has 13 letters and the suffix 12:
            // "NSUndoManagerDidOpenUndoGroupNotification" becomes "DidOpenUndoGroup".
            std::string shortName = std::string(name).substr(13); // drop "NSUndoManager"
            shortName = shortName.substr(0, shortName.size() - 12); // drop "Notification"
            // The manager is passed as the sender to listen to, which keeps other managers'
            // notifications out of the log.
            NotificationCenter::defaultCenter().addObserver(
                this, [this, shortName](const Notification&) { names.push_back(shortName); }, name, manager);
        }
    }
    // The observers hold a pointer to this log, so they must be gone before it is.
    ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> names;
};

} // namespace

QUOR_DEFINE_CLASS(Counter, "UndoTestCounter", [](Class& c) {
    // These names are what the selector and invocation forms look up; without them an undo by name
    // finds no method.
    c.method("setValue:", &Counter::setValue);
    c.method("keep:", &Counter::keep);
})
QUOR_DEFINE_CLASS(SelfRemover, "UndoTestSelfRemover")

namespace {

class UndoManagerTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the counter and the manager have been let go.
    AutoreleasePool pool;
    Ref<UndoManager> undo = make<UndoManager>();
    Ref<Counter> counter = make<Counter>();

    void SetUp() override
    {
        counter->undo = undo.get();
        // With grouping by event on, a registration would open a group by itself, and the explicit
        // groups of the tests would not be the outermost ones.
        undo->setGroupsByEvent(false);
    }
    // One explicit group around `change`.
    void group(const std::function<void()>& change, const std::string& name = {})
    {
        undo->beginUndoGrouping();
        change();
        // Set while the group is open, since a name given with no group open is lost.
        if (!name.empty()) undo->setActionName(name);
        undo->endUndoGrouping();
    }
};

// MARK: Groups, undo and redo

TEST_F(UndoManagerTest, EachFormUndoesAndRedoesWholeGroups)
{
    for (Counter::Form form : { Counter::Form::Selector, Counter::Form::Closure, Counter::Form::Invocation }) {
        SCOPED_TRACE(int(form));
        // The manager is shared by the three turns; groups left from one form would spoil the
        // counts of the next.
        undo->removeAllActions();
        counter->form = form;
        counter->value = 0;
        // Leaves two inverses in one group, "back to 0" and "back to 1". They run newest first, so
        // the counter passes through 1 and ends at 0.
        group([&] {
            counter->setValue(1);
            counter->setValue(2);
        });
        group([&] { counter->setValue(3); });
        EXPECT_EQ(undo->undoGroupCount(), 2u);

        undo->undo();
        EXPECT_EQ(counter->value, 2);
        EXPECT_TRUE(undo->canRedo());
        undo->undo();
        EXPECT_EQ(counter->value, 0); // both changes of the first group, newest first
        EXPECT_FALSE(undo->canUndo());
        EXPECT_EQ(undo->redoGroupCount(), 2u);

        undo->redo();
        EXPECT_EQ(counter->value, 2);
        undo->redo();
        EXPECT_EQ(counter->value, 3);
        EXPECT_FALSE(undo->canRedo());
        undo->undo();
        EXPECT_EQ(counter->value, 2); // what redo registered undoes again
    }
}

TEST_F(UndoManagerTest, NestedGroupsUndoWithTheirParentAndEmptyGroupsAreDropped)
{
    // The inner group closes into its parent, so the stack gains one group holding three inverses:
    // 0, 1 and 2, undone as 2, 1, 0.
    group([&] {
        counter->setValue(1);
        undo->beginUndoGrouping();
        EXPECT_EQ(undo->groupingLevel(), 2);
        counter->setValue(2);
        undo->endUndoGrouping();
        undo->beginUndoGrouping(); // empty: dropped
        undo->endUndoGrouping();
        counter->setValue(3);
    });
    group([] {});
    // Counts outermost groups only; the empty group on the line above left nothing behind.
    EXPECT_EQ(undo->undoGroupCount(), 1u);
    undo->undo();
    EXPECT_EQ(counter->value, 0);
    EXPECT_EQ(undo->redoGroupCount(), 1u);
}

TEST_F(UndoManagerTest, NewRegistrationClearsRedoButRedoingDoesNot)
{
    group([&] { counter->setValue(1); });
    group([&] { counter->setValue(2); });
    undo->undo();
    undo->undo();
    undo->redo(); // registers on the undo stack; the other redo group stays
    EXPECT_EQ(undo->redoGroupCount(), 1u);
    // A fresh change makes the remaining redo group meaningless, so it is cleared. The undo stack
    // then holds the redone group and this one.
    group([&] { counter->setValue(7); });
    EXPECT_EQ(undo->redoGroupCount(), 0u);
    EXPECT_EQ(undo->undoGroupCount(), 2u);
}

TEST_F(UndoManagerTest, TargetsAreNotRetainedArgumentsAreAndAGoneTargetIsSkipped)
{
    auto argument = make<Counter>();
    auto target = make<Counter>();
    // The count before registering, to show that three actions on the target add nothing to it.
    uint32_t targetCount = target->retainCount();
    group([&] {
        undo->registerUndoWithTargetSelectorObject(target.get(), Sel("keep:"), Value(argument));
        undo->prepareWithInvocationTarget(target.get())->perform(Sel("keep:"), Value(argument));
        undo->registerUndo(target.get(), [] { FAIL() << "the closure of a gone target ran"; });
        counter->setValue(5);
    });
    EXPECT_EQ(target->retainCount(), targetCount);
    // The test's own reference and one for each of the two actions that carry the argument.
    EXPECT_EQ(argument->retainCount(), 3u);

    target = nullptr; // gone: its three actions are skipped, the counter's runs
    undo->undo();
    EXPECT_EQ(counter->value, 0);
    // Empties the redo stack too, so only the test's reference to the argument is left.
    undo->removeAllActions();
    EXPECT_EQ(argument->retainCount(), 1u);
}

TEST_F(UndoManagerTest, RemoveAllActionsWithTargetRemovesOnlyThoseAndDropsEmptiedGroups)
{
    auto other = make<Counter>();
    other->undo = undo.get();
    // Holds nothing but the other counter's action, so removing that action must drop the whole
    // group.
    group([&] { other->setValue(1); });
    group([&] {
        counter->setValue(1);
        undo->beginUndoGrouping();
        other->setValue(2);
        undo->endUndoGrouping();
    });
    group([&] { counter->setValue(2); });
    undo->undo(); // the counter's last group moves to the redo stack

    undo->removeAllActionsWithTarget(other.get());
    // The second group survives because the counter's own action is in it; only its nested part is
    // taken out.
    EXPECT_EQ(undo->undoGroupCount(), 1u);
    EXPECT_EQ(undo->redoGroupCount(), 1u);
    // The counter stood at 1 after its last group was undone, and the remaining group takes it to
    // 0.
    undo->undo();
    EXPECT_EQ(counter->value, 0);
    EXPECT_EQ(other->value, 2); // untouched
}

TEST_F(UndoManagerTest, DroppedArgumentsMayCallBackIntoTheManager)
{
    // Objects that take their actions off the manager when they end, held only as arguments of
    // redo actions: clearing the redo stack ends them while the manager is busy with it.
    for (int i = 0; i < 3; ++i)
        group([&] {
            // Undoing this closure registers a redo action whose argument is the sole holder of a
            // new SelfRemover.
            undo->registerUndo(counter.get(), [this] {
                undo->registerUndoWithTargetSelectorObject(
                    counter.get(), Sel("keep:"), Value(make<SelfRemover>(undo.get())));
            });
        });
    for (int i = 0; i < 3; ++i) undo->undo();
    EXPECT_EQ(undo->redoGroupCount(), 3u);
    // Clears the three redo groups. Each ends its SelfRemover, whose destructor calls
    // removeAllActionsWithTarget in the middle of the clearing.
    group([&] { counter->setValue(1); });
    EXPECT_EQ(undo->redoGroupCount(), 0u);
    // The group being recorded at that moment must come through the calls back intact.
    EXPECT_EQ(undo->undoGroupCount(), 1u);
}

TEST_F(UndoManagerTest, LevelsOfUndoKeepTheNewestGroups)
{
    for (int i = 1; i <= 4; ++i) group([&] { counter->setValue(i); });
    // Applies at once to the four groups already there: those leading back to 2 and 3 stay, the
    // older two go.
    undo->setLevelsOfUndo(2);
    EXPECT_EQ(undo->undoGroupCount(), 2u);
    group([&] { counter->setValue(5); });
    EXPECT_EQ(undo->undoGroupCount(), 2u);
    // The fifth change pushed out the group leading to 2, so the two undos go from 5 to 4 and then
    // to 3.
    undo->undo();
    undo->undo();
    EXPECT_EQ(counter->value, 3);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(UndoManagerTest, DisabledRegistrationRecordsNothingAndNests)
{
    undo->disableUndoRegistration();
    undo->disableUndoRegistration();
    undo->enableUndoRegistration();
    // Disabling is counted: after two calls to disable and one to enable, registration is still
    // off.
    EXPECT_FALSE(undo->isUndoRegistrationEnabled());
    group([&] { counter->setValue(1); });
    // The group around the change recorded nothing, so it was dropped as empty.
    EXPECT_FALSE(undo->canUndo());
    undo->enableUndoRegistration();
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
    // One call to enable too many raises instead of letting the count go below zero.
    EXPECT_THROW(undo->enableUndoRegistration(), Exception);
    undo->disableUndoRegistration();
    undo->removeAllActions(); // turns registration back on
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
}

TEST_F(UndoManagerTest, ActionNamesFollowTheGroupsAndGiveMenuTitles)
{
    EXPECT_EQ(undo->undoMenuItemTitle(), "Undo");
    undo->setActionName("Lost"); // no group open: nothing to name
    group([&] { counter->setValue(1); }, "Move");
    group([&] { counter->setValue(2); }, "Resize");
    EXPECT_EQ(undo->undoActionName(), "Resize");
    EXPECT_EQ(undo->undoMenuItemTitle(), "Undo Resize");
    undo->undo();
    // The name moves with its group: undoing takes "Resize" over to the redo side and uncovers
    // "Move".
    EXPECT_EQ(undo->undoActionName(), "Move");
    EXPECT_EQ(undo->redoActionName(), "Resize");
    EXPECT_EQ(undo->redoMenuItemTitle(), "Redo Resize");
    undo->redo();
    EXPECT_EQ(undo->undoActionName(), "Resize");
    // With the redo stack empty the title is the bare word, without a name or trailing space.
    EXPECT_EQ(undo->redoMenuItemTitle(), "Redo");

    undo->beginUndoGrouping();
    counter->setValue(3);
    undo->beginUndoGrouping();
    undo->setActionName("Nested"); // names the outermost group, the one the menu shows
    undo->endUndoGrouping();
    // The outermost group is still open here, yet its name can already be read.
    EXPECT_EQ(undo->undoActionName(), "Nested");
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Nested");
}

TEST_F(UndoManagerTest, NotificationsArePostedAroundGroupsAndChanges)
{
    NotificationLog log(undo.get());
    group([&] { counter->setValue(1); });
    EXPECT_EQ(log.names,
        (std::vector<std::string> {
            "Checkpoint", "DidOpenUndoGroup", "Checkpoint", "WillCloseUndoGroup", "DidCloseUndoGroup" }));
    log.names.clear();
    // The undo opens a group of its own for the redo actions, so the group notifications appear
    // between the two that mark the change.
    undo->undo();
    EXPECT_EQ(log.names,
        (std::vector<std::string> { "Checkpoint", "WillUndoChange", "DidOpenUndoGroup", "Checkpoint",
            "WillCloseUndoGroup", "DidCloseUndoGroup", "DidUndoChange" }));
    log.names.clear();
    undo->redo();
    EXPECT_EQ(log.names.front(), "Checkpoint");
    EXPECT_EQ(log.names[1], "WillRedoChange");
    EXPECT_EQ(log.names.back(), "DidRedoChange");
    log.names.clear();
    // Called for its side effect: merely asking posts a checkpoint.
    undo->canRedo();
    EXPECT_EQ(log.names, std::vector<std::string> { "Checkpoint" });
}

TEST_F(UndoManagerTest, MisuseRaisesAndLeavesTheManagerUsable)
{
    // `reason` is a part of the message that must occur in it, not the whole text.
    struct Case {
        const char* what;
        std::function<void()> misuse;
        const char* reason;
    };
    std::vector<Case> cases = {
        { "end without begin", [&] { undo->endUndoGrouping(); }, "endUndoGrouping was called without" },
        { "register without a group", [&] { counter->setValue(9); }, "must begin a group before registering undo." },
        { "undo inside nested groups",
            [&] {
                undo->beginUndoGrouping();
                undo->beginUndoGrouping();
                undo->undo();
            },
            "undo was called with too many nested undo groups." },
        { "undoNestedGroup with a group open",
            [&] {
                undo->beginUndoGrouping();
                undo->undoNestedGroup();
            },
            "undoNestedGroup was called with an open undo group." },
    };
    // Some cases raise with groups still open; the loop at the end of each turn closes them, so
    // the next case starts at level 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.misuse();
            // Reached only when nothing was thrown; it notes the failure without throwing, so the
            // later cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InternalInconsistencyException);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
            // Position 0 means the reason starts with the manager's class name and address.
            EXPECT_EQ(e.reason().find("NSUndoManager 0x"), 0u) << e.reason();
        }
        while (undo->groupingLevel() > 0) undo->endUndoGrouping();
    }
    EXPECT_THROW(undo->registerUndoWithTargetSelectorObject(nullptr, Sel("keep:"), Value()), Exception);
    // The recorder takes one message per preparation.
    Object* recorder = undo->prepareWithInvocationTarget(counter.get());
    group([&] { recorder->perform(Sel("setValue:"), Value(4)); });
    EXPECT_THROW(recorder->perform(Sel("setValue:"), Value(5)), Exception);
    // The groups that the cases left open were empty and so were dropped, leaving only the group
    // of the recorded message.
    EXPECT_EQ(undo->undoGroupCount(), 1u);
}

TEST_F(UndoManagerTest, AFailingActionEndsTheUndoCleanly)
{
    group([&] {
        counter->setValue(1);
        // Registered last, so it runs first: the undo breaks off before the inverse of setValue(1)
        // and the counter stays at 1.
        undo->registerUndo(counter.get(), [] { throw std::runtime_error("broken action"); });
    });
    EXPECT_THROW(undo->undo(), std::runtime_error);
    // The undoing flag and the group opened for the redo must both be put back although the action
    // threw; otherwise later changes would be registered as redo.
    EXPECT_FALSE(undo->isUndoing());
    EXPECT_EQ(undo->groupingLevel(), 0);
    group([&] { counter->setValue(2); }); // still usable
    // Takes back only the new change, from 2 to 1, the value the broken undo left.
    undo->undo();
    EXPECT_EQ(counter->value, 1);
}

// MARK: Grouping by event

class UndoByEventTest : public UndoManagerTest {
protected:
    // Starts at 1000, the base for the timer dates in these tests. Declared before `useClock`,
    // which is built from it.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date { 1000 });
    ScopedClock useClock { clock };
    RunLoop* loop = RunLoop::main();

    // Does not call the base SetUp, which would turn grouping by event off.
    void SetUp() override
    {
        counter->undo = undo.get();
        ASSERT_TRUE(undo->groupsByEvent()); // the default
    }
};

TEST_F(UndoByEventTest, TheFirstRegistrationOfAPassOpensAGroupThatThePassCloses)
{
    // Both changes run in one pass of the loop and so share a group; the level of 1 shows that the
    // second opened none.
    loop->performBlock([&] {
        counter->setValue(1);
        counter->setValue(2);
        EXPECT_EQ(undo->groupingLevel(), 1);
    });
    // Due one second after the clock's start, within the 5 the loop is given, and so in a later
    // pass than the block.
    auto timer = Timer::make(Date { 1001 }, 0, [&](Timer*) { counter->setValue(3); });
    loop->addTimer(timer.get(), DefaultRunLoopMode);
    loop->runInMode(DefaultRunLoopMode, 5, false);

    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->undoGroupCount(), 2u); // the block's pass and the timer's pass
    // The timer's group holds the step from 3 back to 2; the block's holds 1 and 0, undone
    // together.
    undo->undo();
    EXPECT_EQ(counter->value, 2);
    undo->undo();
    EXPECT_EQ(counter->value, 0);
}

TEST_F(UndoByEventTest, OnlyTheManagersModesCloseTheGroup)
{
    undo->setRunLoopModes({ EventTrackingRunLoopMode });
    // Queued for the common modes, so that it runs in the default mode although the manager does
    // not watch that mode.
    loop->performBlock([&] { counter->setValue(1); }, { CommonRunLoopModes });
    loop->runInMode(DefaultRunLoopMode, 0, true);
    EXPECT_EQ(undo->groupingLevel(), 1); // the default mode is not one of the manager's
    // An empty block gives the tracking mode a pass to make. It registers nothing, so the group it
    // closes is the one left open above.
    loop->performBlock([] {}, { CommonRunLoopModes });
    loop->runInMode(EventTrackingRunLoopMode, 0, true);
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->undoGroupCount(), 1u);
}

TEST_F(UndoByEventTest, UndoClosesTheOpenGroupOfTheEventFirst)
{
    // Called outside the run loop, so the change opens a group that nothing has closed yet.
    counter->setValue(4); // no run loop pass ends here
    EXPECT_EQ(undo->groupingLevel(), 1);
    // An open group with something in it already counts as undoable.
    EXPECT_TRUE(undo->canUndo());
    // Closes the open group itself before undoing it; an undo that looked only at closed groups
    // would find nothing.
    undo->undo();
    EXPECT_EQ(counter->value, 0);
    EXPECT_EQ(undo->groupingLevel(), 0);
}

// MARK: Replaceable operations

TEST_F(UndoManagerTest, AReplacementInTheMethodTableRunsForCppCallers)
{
    // The class object is shared by the whole process, so the replacement reaches each undo
    // manager until it is put back below.
    auto& cls = const_cast<Class&>(UndoManager::classObject());
    // A shared slot, made first because the replacement needs the old implementation, which is
    // known only when replaceMethod returns. The closure and the test hold the same slot, so
    // filling it afterwards serves both.
    auto captured = std::make_shared<Class::Imp>();
    *captured = cls.replaceMethod(
        Sel("setActionName:"), MethodSignature {}, [captured](Object& self, std::span<const Value> args) {
            // Wraps the name in brackets and passes it to the old implementation, so "Move" is
            // stored as "[Move]".
            Value renamed("[" + args[0].asString() + "]");
            return (*captured)(self, { &renamed, 1 });
        });
    ASSERT_TRUE(*captured);
    // The fixture calls setActionName as an ordinary method, and even that call must go through
    // the method table.
    group([&] { counter->setValue(1); }, "Move"); // from C++
    EXPECT_EQ(undo->undoActionName(), "[Move]");
    group([&] {
        undo->perform(Sel("setActionName:"), Value("Paint"));
        counter->setValue(2);
    }); // by name
    EXPECT_EQ(undo->undoActionName(), "[Paint]");
    // Puts the old implementation back; otherwise later tests in this process would see names in
    // brackets.
    cls.replaceMethod(Sel("setActionName:"), MethodSignature {}, *captured);
    group([&] { counter->setValue(3); }, "Plain");
    EXPECT_EQ(undo->undoActionName(), "Plain");
}

} // namespace
