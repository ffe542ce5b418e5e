/*
 * Exercises extensions of the undo manager: proxies that file registrations under a category of
 * their own, action names that wait for a group, and a breaker that splits one event's group in
 * two. With grouping by event on, a registration opens the event's group, a pass of the main run
 * loop closes it, and undo then sends setX: to a Shape, which logs the values in order. The tests
 * read that log along with grouping levels, action names and counts of live helpers. The main run
 * loop and those counts are shared, so a test must leave no namer or breaker behind.
 */
#include "basekit/foundation/NSECapturedFunctions.h"
#include "basekit/foundation/NSEUndoAutogroupBreaker.h"
#include "basekit/foundation/NSEUndoAutogroupNamer.h"
#include "basekit/foundation/NSEUndoProxy.h"
#include "basekit/foundation/NSUndoManager+NSEUndoManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Undo target that logs its calls. setX registers no undo of its own, so the log holds just what
// the manager sends, in the order in which the actions ran.
class Shape : public Object {
    QUOR_OBJECT(Shape, Object)
public:
    int64_t x = 0;
    std::vector<int64_t> moves;
    void setX(int64_t v)
    {
        moves.push_back(v);
        x = v;
    }
};

// Members are destroyed in reverse order: the shape first, then the manager and the pool last, so
// the pool is still there while the other two are released.
struct UndoExtensions : ::testing::Test {
    AutoreleasePool pool;
    Ref<UndoManager> undo = make<UndoManager>();
    Ref<Shape> shape = make<Shape>();

    // A registration as the selection tool makes one: through the selector form.
    void registerMove(int64_t old)
    {
        // The old value is the argument that undo passes back: registerMove(4) followed by undo
        // calls setX with 4.
        undo->registerUndoWithTargetSelectorObject(shape.get(), Sel("setX:"), Value(old));
    }
    // Runs one pass of the main run loop (which closes the event's group).
    void endEvent()
    {
        // The empty block gives the pass something to do in the default mode, and the zero time
        // limit keeps it from waiting.
        RunLoop::main()->performBlock([] {}, { DefaultRunLoopMode });
        RunLoop::main()->runInMode(DefaultRunLoopMode, 0, true);
    }
    // A test may finish with a group open, as the one that switches grouping off under a waiting
    // breaker does at level 1. The manager still exists here, since googletest destroys the
    // fixture only after TearDown.
    void TearDown() override
    {
        while (undo->groupingLevel() > 0) undo->endUndoGrouping();
    }
};

} // namespace

// Binds the selector name to the method. Registrations carry Sel("setX:") and not a function, so
// undo could not reach Shape::setX without this entry.
QUOR_DEFINE_CLASS(Shape, "UndoExtensionsTestShape", [](Class& c) { c.method("setX:", &Shape::setX); })

// MARK: The undo proxy

TEST_F(UndoExtensions, AProxyRemovesExactlyItsOwnCategoryAndUndoReachesTheRealTarget)
{
    // With grouping by event off, no group opens by itself, so the explicit begin and end put all
    // five registrations into one undo step.
    undo->setGroupsByEvent(false);
    auto pixels = make<NSEUndoProxy>();
    auto selection = make<NSEUndoProxy>();
    undo->beginUndoGrouping();
    // perform records the call instead of making it. The manager files it under the proxy, while
    // undo delivers it to the shape.
    pixels->prepareUndoInManagerWithInvocationTarget(undo.get(), shape.get())->perform(Sel("setX:"), Value(1));
    selection->registerUndoInManagerWithTargetSelectorObject(undo.get(), shape.get(), Sel("setX:"), Value(2));
    pixels->registerUndoInManagerWithTargetSelectorObject(undo.get(), shape.get(), Sel("setX:"), Value(3));
    registerMove(4); // the same real target, registered directly
    // Shape has no such operation. As the newest entry it is reached first in undo, and it must
    // not stop the 4 and 2 behind it.
    selection->registerUndoInManagerWithTargetSelectorObject(undo.get(), shape.get(), Sel("noSuchOperation:"), Value());
    undo->endUndoGrouping();
    EXPECT_EQ(shape->retainCount(), 1u); // neither the manager nor a proxy keeps the target

    // Removal goes by the target on record: 1 and 3 were filed under this proxy, while 2 and 4
    // lead to the same shape under other targets and stay.
    undo->removeAllActionsWithTarget(pixels.get());
    undo->undo();
    EXPECT_EQ(shape->moves, (std::vector<int64_t> { 4, 2 })); // newest first; pixels' 1 and 3 are gone
}

TEST_F(UndoExtensions, AProxyWithoutPreparationRaisesAndOneWithAGoneTargetDoesNothing)
{
    undo->setGroupsByEvent(false);
    auto proxy = make<NSEUndoProxy>();
    // A fresh proxy has no manager or target to record the call with, so perform raises.
    EXPECT_THROW(proxy->perform(Sel("setX:"), Value(1)), Exception);

    undo->beginUndoGrouping();
    {
        // The only reference goes at the end of this block, while the registration remains until
        // undo runs and has to pass over it.
        auto passing = make<Shape>();
        proxy->prepareUndoInManagerWithInvocationTarget(undo.get(), passing.get())->perform(Sel("setX:"), Value(1));
    }
    // A live target in the same group shows that undo still completes.
    registerMove(5);
    undo->endUndoGrouping();
    undo->undo();
    EXPECT_EQ(shape->moves, (std::vector<int64_t> { 5 }));
}

// MARK: Pending action names

TEST_F(UndoExtensions, APendingNameGoesToTheEventsGroupWhenItOpens)
{
    // No group is open yet, so the name is held as pending and not set.
    NSESetActionNameIfNeeded(undo.get(), "Paint");
    EXPECT_EQ(NSEPendingActionName(undo.get()), "Paint");
    EXPECT_EQ(undo->groupingLevel(), 0);
    registerMove(1); // opens the event's group
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);
    EXPECT_EQ(undo->undoActionName(), "Paint");

    // With the group open and no breaker, the name goes to it at once.
    NSESetActionNameIfNeeded(undo.get(), "Erase");
    EXPECT_EQ(undo->undoActionName(), "Erase");
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);
    endEvent();
    EXPECT_EQ(undo->undoMenuItemTitle(), "Undo Erase");
}

TEST_F(UndoExtensions, APendingNameThatNoGroupTakesIsDroppedAtTheNextPass)
{
    NSESetActionNameIfNeeded(undo.get(), "Lost");
    // No registration came before this pass, so no group opened to take the name, and the namer
    // ends together with it.
    endEvent();
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);
    EXPECT_EQ(NSEUndoAutogroupNamer::liveCount(), 0);
    registerMove(1);
    EXPECT_EQ(undo->undoActionName(), "");
}

TEST_F(UndoExtensions, AnExplicitNameOrGroupingSwitchedOffEndsThePendingName)
{
    NSESetActionNameIfNeeded(undo.get(), "Pending");
    undo->setActionName("Explicit"); // no group open: names nothing, and ends the pending name
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);

    NSESetActionNameIfNeeded(undo.get(), "Pending");
    undo->setGroupsByEvent(false);
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);
    NSESetActionNameIfNeeded(undo.get(), "Dropped"); // no grouping by event, no group: dropped
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);

    undo->setGroupsByEvent(true);
    NSESetActionNameIfNeeded(undo.get(), "Tracking");
    undo->setRunLoopModes({ EventTrackingRunLoopMode }); // the namer's observer moves along
    endEvent(); // a default-mode pass: still pending
    EXPECT_EQ(NSEPendingActionName(undo.get()), "Tracking");
    // The observer now follows the tracking mode, so a pass there drops the name, which the
    // default-mode pass above left alone.
    RunLoop::main()->performBlock([] {}, { EventTrackingRunLoopMode });
    RunLoop::main()->runInMode(EventTrackingRunLoopMode, 0, true);
    EXPECT_EQ(NSEPendingActionName(undo.get()), std::nullopt);
}

// MARK: Breaking the event's group

TEST_F(UndoExtensions, BreakingTheEventsGroupMakesTwoUndoSteps)
{
    registerMove(1);
    // Does not close the group at once: it stays open until the next registration, which closes it
    // and starts another.
    NSEEndUndoAutogroup(undo.get());
    NSESetActionNameIfNeeded(undo.get(), "Second"); // the group is about to break: waits for the next
    registerMove(2);
    // Joins the group that 2 opened, since the break happens only once. The first undo therefore
    // logs 3 and 2, and the second logs 1.
    undo->prepareWithInvocationTarget(shape.get())->perform(Sel("setX:"), Value(3));
    EXPECT_EQ(undo->groupingLevel(), 1);
    endEvent();

    EXPECT_EQ(undo->undoGroupCount(), 2u);
    EXPECT_EQ(undo->undoActionName(), "Second");
    undo->undo();
    EXPECT_EQ(shape->moves, (std::vector<int64_t> { 3, 2 }));
    undo->undo();
    EXPECT_EQ(shape->moves, (std::vector<int64_t> { 3, 2, 1 }));
    EXPECT_EQ(NSEUndoAutogroupBreaker::liveCount(), 0);
}

TEST_F(UndoExtensions, EndingTheAutogroupAtTheWrongLevelRaisesAndChangesNothing)
{
    // Expects the raise for one state and compares the whole reason, including the manager's
    // address. The last check shows that a refused call leaves no breaker attached.
    auto expectRaise = [&](const char* tail) {
        std::string expected = format("NSUndoManager 0x%lx is in invalid state: NSE_endUndoAutogroup is sent with %s",
            { static_cast<unsigned long>(reinterpret_cast<uintptr_t>(undo.get())), tail });
        try {
            NSEEndUndoAutogroup(undo.get());
            ADD_FAILURE() << "no exception for: " << tail;
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InternalInconsistencyException);
            EXPECT_EQ(e.reason(), expected);
        }
        EXPECT_EQ(NSEUndoAutogroupBreaker::attachedTo(undo.get()), nullptr);
    };
    expectRaise("no auto-group open.");
    registerMove(1);
    // The registration opened the event's group at level 1, and this nests a second one inside it.
    undo->beginUndoGrouping();
    expectRaise("nested groups open.");
    undo->endUndoGrouping();
    undo->endUndoGrouping();
    undo->setGroupsByEvent(false);
    // No group is open here either, yet the reason names grouping by event: that condition takes
    // precedence over the level.
    expectRaise("grouping by event disabled.");
}

TEST_F(UndoExtensions, ABreakerWithGroupingSwitchedOffRefusesTheRegistration)
{
    registerMove(1);
    NSEEndUndoAutogroup(undo.get());
    undo->setGroupsByEvent(false);
    try {
        // The waiting breaker means that this registration needs a new group, but with grouping by
        // event off none opens by itself. The refusal must come before the old group is closed, or
        // the level below would not still be 1.
        registerMove(2);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.reason(),
            format("NSUndoManager 0x%lx is in invalid state: must begin a group before registering undo.",
                { static_cast<unsigned long>(reinterpret_cast<uintptr_t>(undo.get())) }));
    }
    EXPECT_EQ(undo->groupingLevel(), 1); // unchanged
}

TEST_F(UndoExtensions, TheReplacementsAreListedOnceInstalled)
{
    // A breaker and a waiting name are set up first, so that both groups of replacements are
    // installed by the time they are looked up.
    registerMove(1);
    NSEEndUndoAutogroup(undo.get());
    NSESetActionNameIfNeeded(undo.get(), "Named");
    auto pairs = NSECopyCapturedFunctions();
    const NSECapturedSlots& slots = NSECapturedSlots::shared();
    for (const NSEReplacementGroup* group : { &NSEUndoManagerNamerGroup(), &NSEUndoManagerBreakerGroup() }) {
        ASSERT_TRUE(slots.isInstalled(*group));
        for (size_t i = 0; i < group->entries.size(); ++i) {
            // Entries and slots run in parallel: the original for entry i is in slot firstSlot +
            // i. The list maps that original to its replacement, so reordering one side alone
            // would pair the wrong functions.
            const void* captured = reinterpret_cast<const void*>(slots.rawValue(group->firstSlot + unsigned(i)));
            const void* replacement = nullptr;
            ASSERT_TRUE(pairs->getValueIfPresent(captured, replacement)) << group->entries[i].selectorName;
            EXPECT_EQ(replacement, reinterpret_cast<const void*>(group->entries[i].replacement));
        }
    }
    // The manager's own operations are what the replacements call.
    const void* begin = reinterpret_cast<const void*>(slots.rawValue(NSECapturedBeginUndoGroupingSlot));
    // The slot holds the address of an NSEImplementation object, so it is cast and dereferenced
    // before the object itself is tested.
    EXPECT_TRUE((*static_cast<NSEImplementation>(begin)));
}

TEST_F(UndoExtensions, TheNamerAndBreakerEndWithTheirManager)
{
    registerMove(1);
    NSEEndUndoAutogroup(undo.get());
    auto other = make<UndoManager>();
    NSESetActionNameIfNeeded(other.get(), "Pending");
    // liveCount takes no manager and so is not limited to this one; a count of 1 also relies on
    // earlier tests having left none.
    EXPECT_EQ(NSEUndoAutogroupNamer::liveCount(), 1);
    EXPECT_EQ(NSEUndoAutogroupBreaker::liveCount(), 1);
    // Drops the last reference while the name is still pending. The namer must go with its
    // manager, without waiting for a run loop pass.
    other = nullptr;
    EXPECT_EQ(NSEUndoAutogroupNamer::liveCount(), 0);
    undo->endUndoGrouping(); // closing any group ends the breaker too
    EXPECT_EQ(NSEUndoAutogroupBreaker::liveCount(), 0);
}
