// Automatic timers: the stored settings and the "repeating" rule, and the running entries in
// virtual time (start, repeats, busy runs skipped, pause and resume, hidden objects, stops).
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Actions that take one or four seconds of virtual time, noting when each copy started.
std::vector<std::pair<std::string, double>> gTimedStarts;
// The finish comes from a timer on the main run loop, so a run lasts as long as the virtual clock
// takes to reach it. A start at 1001 with Seconds = 4 finishes at 1005.
template <int Seconds> class TimedTestAction : public KXToDoAction {
public:
    void startInContext(KXActionExecutionContext*) override
    {
        // className() gives the name of the derived class, which lets the last test sort the
        // starts by kind.
        gTimedStarts.emplace_back(className(), plat::Clock::now().sinceReferenceDate);
        // The block owns a reference to the action, so the action is still there when the finish
        // is due, even if its queue has let go of it.
        auto done = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + Seconds }, 0,
            [self = plat::Ref<KXAction>(this)](plat::Timer*) { self->notifyDidFinish(); });
        plat::RunLoop::main()->addTimer(done.get(), plat::DefaultRunLoopMode);
        done_ = done.get();
    }
    // A run cut short ends now, so that no finish is left for a later test.
    bool canBeStopped() const override { return true; }
    void stop(plat::Object* sender) override
    {
        // The weak reference is null once the timer is gone, so a stop is also fine after the
        // finish. The timer is cancelled before the base class handles the stop, so that it can't
        // report a second end later.
        if (plat::Timer* done = done_.get()) done->invalidate();
        KXToDoAction::stop(sender);
    }

private:
    // Weak: the timer's block holds the action until it fires.
    plat::WeakRef<plat::Timer> done_;
};
// Each length needs a named class of its own, because the last test creates its actions by class
// name through KXAction::actionOfType.
class TimerTestOneSecondAction : public TimedTestAction<1> {
    QUOR_OBJECT(TimerTestOneSecondAction, KXToDoAction)
};
// Four seconds is longer than the three-second repeat used in the last test, so a run is still
// under way at the firing after it.
class TimerTestFourSecondAction : public TimedTestAction<4> {
    QUOR_OBJECT(TimerTestFourSecondAction, KXToDoAction)
};

plat::Ref<KXAutomaticTimer> timerWith(double start, double repeat)
{
    // The active flag set here has to survive storing and loading: the first test expects
    // runActionsAutomatically() to be true on the timer it reads back.
    plat::Ref<KXAutomaticTimer> timer = KXAutomaticTimer::initActive(true);
    timer->setDelayBeforeRunActionsAutomatically(start);
    timer->setDelayBetweenRepeatingActions(repeat);
    return timer;
}

// Writes the same timer in both stored forms, nested as its own dictionary and flat into a
// dictionary of the caller, then reads the nested one back. The delays must return unchanged
// whether or not the mark was written.
TEST(AutomaticTimerSettings, RepeatingIsStoredOnlyForEqualDelaysAboveZero)
{
    // Equal delays alone are not enough: 0 / 0 gets no mark because it doesn't repeat. 2 / 3
    // repeats but has two different delays, and 3 / 0 runs once.
    const struct {
        double start, repeat;
        bool stored;
    } cases[] = { { 2, 2, true }, { 2, 3, false }, { 0, 0, false }, { 3, 0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " / " << c.repeat);
        plat::Ref<KXAutomaticTimer> timer = timerWith(c.start, c.repeat);
        plat::Value nested = extraDictionaryRepresentation(timer.get());
        // An assertion, because the next line reads the value as a dictionary.
        ASSERT_TRUE(nested.isDictionary());
        EXPECT_EQ(nested.asDictionary().contains("repeating"), c.stored);
        plat::Dictionary flat;
        timer->storeInto(flat);
        EXPECT_EQ(flat.contains("repeating"), c.stored);
        // The repeat delay is expected under its key in the cases where it is 0 as well.
        EXPECT_EQ(flat.find("delayBetweenRepeatingActions")->asDouble(), c.repeat);

        plat::Ref<KXAutomaticTimer> nestedBack = objectWithExtraDictionary<KXAutomaticTimer>(nested);
        ASSERT_TRUE(nestedBack);
        EXPECT_EQ(nestedBack->delayBeforeRunActionsAutomatically(), c.start);
        EXPECT_EQ(nestedBack->delayBetweenRepeatingActions(), c.repeat);
        EXPECT_TRUE(nestedBack->runActionsAutomatically());
    }
}

// Covers how loading settles missing, contradictory and impossible values. A repeat without a
// usable delay falls back to 0.05 s, that is twenty firings a second.
TEST(AutomaticTimerSettings, LoadedRepeatingRepeatsWithTheStartDelayOrEveryFiftiethOfASecond)
{
    // start and repeat are the delays expected after loading, not the stored ones. A repeat of -7
    // becomes 0.05, while an infinite one becomes 0 and so means no repeat; a start of -1 or NaN
    // becomes 0.
    const struct {
        const char* name;
        plat::Dictionary stored;
        double start, repeat;
    } cases[] = {
        { "repeating, no delays", { { "repeating", plat::Value(true) } }, 0, 0.05 },
        { "repeating, start 4",
            { { "repeating", plat::Value(true) }, { "delayBeforeRunActionsAutomatically", plat::Value(4.0) } }, 4, 4 },
        // The mark wins over a stored delay, whatever order the keys are applied in.
        { "repeating, start 2, repeats 3",
            { { "repeating", plat::Value(true) }, { "delayBeforeRunActionsAutomatically", plat::Value(2.0) },
                { "delayBetweenRepeatingActions", plat::Value(3.0) } },
            2, 2 },
        { "negative repeats", { { "delayBetweenRepeatingActions", plat::Value(-7.0) } }, 0, 0.05 },
        { "not a time",
            { { "delayBeforeRunActionsAutomatically", plat::Value(std::nan("")) },
                { "delayBetweenRepeatingActions", plat::Value(INFINITY) } },
            0, 0 },
        { "negative start", { { "delayBeforeRunActionsAutomatically", plat::Value(-1.0) } }, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Flat in an actor's dictionary, and nested as a timer's own.
        auto flat = plat::make<KXAutomaticTimer>();
        flat->loadFrom(plat::Value(c.stored));
        // The nested form carries its class name beside the settings, and the flat form does
        // without it. The name goes into a copy, so the table row stays as it was loaded above.
        plat::Dictionary named = c.stored;
        named.set("EXClassName", plat::Value("KXAutomaticTimer"));
        plat::Ref<KXAutomaticTimer> nested = objectWithExtraDictionary<KXAutomaticTimer>(plat::Value(named));
        ASSERT_TRUE(nested);
        for (KXAutomaticTimer* timer : { flat.get(), nested.get() }) {
            EXPECT_EQ(timer->delayBeforeRunActionsAutomatically(), c.start);
            EXPECT_EQ(timer->delayBetweenRepeatingActions(), c.repeat);
        }
    }
}

// Puts each change in an undo group of its own and takes it back with one undo. The stack must
// then be empty, which also gives the next case a clean start.
TEST(AutomaticTimerSettings, ChangesAreUndoableThroughTheObjectsDocument)
{
    auto document = documenttest::makeDocument();
    plat::UndoManager* undo = document->undoManager();
    // With grouping by event off, a group opens and closes just where the test says, without
    // depending on turns of the run loop.
    undo->setGroupsByEvent(false);
    auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    ASSERT_TRUE(card);
    // The timer is reached through an actor on a card inside the document. That chain is what
    // connects its setters to the document's undo manager.
    card->setActor(plat::make<KXActor>().get());
    KXAutomaticTimer* timer = card->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    // The name serves twice: as the trace label and as the undo action name that the setter must
    // register.
    const struct {
        const char* name;
        std::function<void()> change;
        std::function<bool()> changed;
    } cases[] = {
        { "Set Automatic Timer Action", [&] { timer->setRunActionsAutomatically(true); },
            [&] { return timer->runActionsAutomatically(); } },
        { "Set Automatic Timer Actions Delay", [&] { timer->setDelayBeforeRunActionsAutomatically(2); },
            [&] { return timer->delayBeforeRunActionsAutomatically() == 2; } },
        { "Set Delay Between Repeating Actions", [&] { timer->setDelayBetweenRepeatingActions(3); },
            [&] { return timer->delayBetweenRepeatingActions() == 3; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        undo->beginUndoGrouping();
        c.change();
        c.change(); // unchanged: no second step
        undo->endUndoGrouping();
        EXPECT_TRUE(c.changed());
        // Read before the undo, since afterwards the name belongs to the redo side.
        EXPECT_EQ(undo->undoActionName(), c.name);
        undo->undo();
        // The new values differ from those of a fresh timer, so a false result here shows that the
        // old value is back.
        EXPECT_FALSE(c.changed());
        EXPECT_FALSE(undo->canUndo());
    }
}

} // namespace

// Registers the class by name with a factory, which is what lets the last test build the action
// from the string "TimerTestOneSecondAction".
QUOR_DEFINE_CLASS(TimerTestOneSecondAction, "TimerTestOneSecondAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new TimerTestOneSecondAction(); });
    c.adopt(EXKeyValueCoding::protocol());
})
QUOR_DEFINE_CLASS(TimerTestFourSecondAction, "TimerTestFourSecondAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new TimerTestFourSecondAction(); });
    c.adopt(EXKeyValueCoding::protocol());
})

namespace {

// Timers in virtual time. The entries' runs go to a stand-in for the run context: it notes when
// each object's actions started and posts their finish after the time they take, as the
// execution manager does when a queue ends.
class AutomaticTimers : public testing::Test {
protected:
    // The clock reading at which a test begins. Expected times count from it, so a run at 1004 is
    // listed as 4.
    static constexpr double kArrival = 1000;

    void SetUp() override
    {
        stack->addChild(card.get());
        // The runner takes the place of the real execution of actions. Of the arguments it passes
        // on just the object and the event, which is what run() needs to log the start and
        // announce the finish.
        manager->setActionsRunner([this](plat::Object* object, KXActionEvent* event, KXActionExecutionContext*,
                                      plat::Object*) { run(object, event); });
    }
    void TearDown() override
    {
        // The main run loop is shared by the tests, so entries left running here could still fire
        // in a later one.
        manager->stopAllAutomaticActionTimers();
        // Runs still under way would finish in a later test.
        for (const auto& finish : pendingFinishes) finish->invalidate();
    }

    // A card object whose default-event timer runs its actions automatically.
    plat::Ref<KXVectorGraphicsObject> timedObject(double start, double repeat, double takes = 0)
    {
        auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 10, 10 } }).get(), { 0, 0 });
        object->setActor(plat::make<KXActor>().get());
        KXAutomaticTimer* timer = object->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
        timer->setRunActionsAutomatically(true);
        timer->setDelayBeforeRunActionsAutomatically(start);
        timer->setDelayBetweenRepeatingActions(repeat);
        card->addChild(object.get());
        // run() looks up this length by object; 0 makes the run finish at once.
        durations[object.get()] = takes;
        return object;
    }
    // Starts the card's timers from the current virtual time. A test may call it again after a
    // stop, and the delays then count from the new arrival.
    void arrive()
    {
        manager->runAutomaticActionTimersForCardWithContextActionEvent(
            card.get(), context.get(), KXActionEvent::arrive());
    }

    void run(plat::Object* object, KXActionEvent* event)
    {
        runs[object].push_back(now());
        plat::Dictionary info;
        info.set(KXActionsForObjectDidFinishEventKey, plat::Value(plat::Ref<plat::Object>(event)));
        // The block holds the object and its own copy of the info, because it may run long after
        // run() has returned.
        auto finish = [object = plat::Ref<plat::Object>(object), info] {
            plat::NotificationCenter::defaultCenter().postNotificationName(
                KXActionsForObjectDidFinishNotification, object.get(), plat::Value(info));
        };
        // An object without an entry gets 0 from the map. The stack in the test about leaving the
        // card relies on this.
        const double takes = durations[object];
        // With no length the finish is posted before control returns to the manager, so the object
        // is free again by its next firing.
        if (takes == 0) return finish();
        // A run of 4 s started at 1001 finishes at 1005, so a firing at 1004 finds the object
        // busy.
        auto done = plat::Timer::make(
            plat::Date { plat::Clock::now().sinceReferenceDate + takes }, 0, [finish](plat::Timer*) { finish(); });
        plat::RunLoop::main()->addTimer(done.get(), plat::DefaultRunLoopMode);
    }
    // Seconds since arrival.
    double now() const { return plat::Clock::now().sinceReferenceDate - kArrival; }
    // Runs the main loop until `seconds` after arrival, moving the clock from one timer to the
    // next (parked entries wait in the far future, where no loop moves the clock by itself).
    void runUntil(double seconds)
    {
        const double target = kArrival + seconds;
        plat::RunLoop* loop = plat::RunLoop::main();
        for (;;) {
            const double next = loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate;
            // Capping the step at the target keeps the clock from passing it when the next timer
            // is later, or parked in the far future.
            const double step = std::min(next, target);
            // The clock moves forward only. A timer that is already due gives a step at or before
            // the present and simply runs in the next pass of the loop.
            if (plat::Clock::now().sinceReferenceDate < step) clock->advanceTo(plat::Date { step });
            loop->runInMode(plat::DefaultRunLoopMode, 0, false);
            // Reaching the target is not enough: timers due exactly then must have run too. In
            // runUntil(14), a one-second run that began at 13 still finishes before the return.
            if (step >= target && loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate > target) return;
        }
    }

    // What the objects autorelease goes with the test.
    plat::AutoreleasePool pool;
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { kArrival });
    // Declared ahead of the stack, card and manager, so that these are created and destroyed while
    // virtual time is in force.
    plat::ScopedClock useClock { clock };
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXActionExecutionContext> context = plat::make<KXActionExecutionContext>();
    plat::Ref<KXAutomaticTimerActionsExecutionManager> manager = plat::make<KXAutomaticTimerActionsExecutionManager>();
    std::map<plat::Object*, double> durations;
    std::vector<plat::Ref<plat::Timer>> pendingFinishes;
    // Start times in seconds since kArrival, in the order of the runs. Tests that arrive twice
    // clear the map in between.
    std::map<plat::Object*, std::vector<double>> runs;
};

TEST_F(AutomaticTimers, ARepeatingObjectRunsAgainAtTheFirstFiringAfterItsRunEnded)
{
    // Start 1 s, repeats every 3 s: runs of 1 s at every firing, runs of 4 s at every other one.
    auto quick = timedObject(1, 3, 1);
    auto slow = timedObject(1, 3, 4);
    arrive();
    // True from the arrival on, before the first firing.
    EXPECT_TRUE(manager->isAutomaticTimerActionsForCardRunning());
    runUntil(14);
    EXPECT_EQ(runs[quick.get()], (std::vector<double> { 1, 4, 7, 10, 13 }));
    // Both objects fire at 1, 4, 7, 10 and 13. The slow one is busy from 1 to 5 and from 7 to 11,
    // so the firings at 4 and 10 are dropped; they are not made up for at 5 or 11.
    EXPECT_EQ(runs[slow.get()], (std::vector<double> { 1, 7, 13 }));
}

TEST_F(AutomaticTimers, AOneShotEntryRunsOnceAndTinyRepeatsTakeTheShortestInterval)
{
    auto once = timedObject(2, 0);
    auto tiny = timedObject(1, 0.00001);
    arrive();
    runUntil(1.00025);
    EXPECT_EQ(runs[once.get()], std::vector<double> {});
    // Three runs by 1.00025 mean a step of roughly 0.0001 s. The requested 0.00001 s would have
    // given about 26.
    ASSERT_EQ(runs[tiny.get()].size(), 3u);
    // The tolerance absorbs the rounding of clock readings near 1000.
    EXPECT_NEAR(
        runs[tiny.get()][1] - runs[tiny.get()][0], KXAutomaticTimerActionsExecutionManager::kMinimumInterval, 1e-7);
    manager->stopAllAutomaticActionTimersForCard(card.get());
    runUntil(30);
    EXPECT_EQ(runs[once.get()], std::vector<double> {}) << "stopped before its firing";

    runs.clear();
    // Without this the way from 30 to 60 would go through hundreds of thousands of tiny repeats.
    tiny->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent())->setRunActionsAutomatically(false);
    arrive();
    runUntil(60);
    // The second arrival is at 30, and the delay of 2 s puts the run at 32.
    EXPECT_EQ(runs[once.get()], std::vector<double> { 32 }) << "parked after its one run";
    // A one-shot entry still counts as running after its run, because it is parked and not
    // removed.
    EXPECT_TRUE(manager->isRunningAutomaticTimer());
}

TEST_F(AutomaticTimers, ResumingRunsWhatWasLeftOfTheDelayAndASecondPauseChangesNothing)
{
    for (int pauses : { 1, 2 }) {
        SCOPED_TRACE(pauses);
        runs.clear();
        // The clock goes on from one pass to the next: the second pass arrives at 20, so its times
        // are measured from there.
        const double arrival = now();
        // The object of the first pass stays on the card and is started again in the second. The
        // checks look at the new object alone.
        auto object = timedObject(2, 0);
        arrive();
        runUntil(arrival + 0.5);
        // Half a second of the 2 s delay is used up, so 1.5 s are left.
        manager->pauseAutomaticTimer();
        if (pauses == 2) {
            runUntil(arrival + 5);
            // Had this pause measured the rest again at 5, after the original firing time of 2,
            // the 1.5 s would be lost.
            manager->pauseAutomaticTimer();
        }
        runUntil(arrival + 10.5);
        EXPECT_TRUE(runs[object.get()].empty());
        manager->resumeAutomaticTimer();
        runUntil(arrival + 20);
        ASSERT_EQ(runs[object.get()].size(), 1u);
        // Resumed at 10.5 with 1.5 s left gives 12.
        EXPECT_DOUBLE_EQ(runs[object.get()][0] - arrival, 12);
        manager->stopAllAutomaticActionTimersForCard(card.get());
    }
}

TEST_F(AutomaticTimers, HiddenObjectsWaitAndShowingThemStartsTheirDelayAgain)
{
    auto object = timedObject(2, 0);
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(object.get());
    ASSERT_TRUE(attributes);
    attributes->setHiddenInPlayer(true);
    arrive();
    runUntil(5);
    EXPECT_TRUE(runs[object.get()].empty());
    // Shown at 5, the object would run at 7, but it is hidden again at 6.
    attributes->setHiddenInPlayer(false);
    runUntil(6);
    attributes->setHiddenInPlayer(true);
    runUntil(10);
    EXPECT_TRUE(runs[object.get()].empty()) << "hidden again before its delay ran out";
    attributes->setHiddenInPlayer(false);
    runUntil(20);
    // Shown again at 10, it waits the full 2 s. Unlike a pause, hiding doesn't keep the rest of
    // the delay, which would have given 11.
    EXPECT_EQ(runs[object.get()], std::vector<double> { 12 });
}

TEST_F(AutomaticTimers, LeavingTheCardStopsItsEntriesAndKeepsTheStacks)
{
    stack->setActor(plat::make<KXActor>().get());
    KXAutomaticTimer* stackTimer = stack->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    stackTimer->setRunActionsAutomatically(true);
    stackTimer->setDelayBeforeRunActionsAutomatically(1);
    stackTimer->setDelayBetweenRepeatingActions(2);
    auto object = timedObject(1, 2);
    // The stack's timers are started by a call of their own; arriving at the card starts those of
    // the card.
    manager->runAutomaticTimerActionsForStackWithContextActionEvent(stack.get(), context.get(), KXActionEvent::click());
    arrive();
    // A second entry for the object joins the first: the stop below reaches both.
    manager->startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
        object.get(), context.get(), 1.5, KXActionEvent::defaultEvent(), nullptr);
    runUntil(2);
    // The run at 1 comes from the arrival, the one at 1.5 from the entry added by hand.
    EXPECT_EQ(runs[object.get()], (std::vector<double> { 1, 1.5 }));

    manager->stopAllAutomaticActionTimersForCard(card.get());
    EXPECT_FALSE(manager->isAutomaticTimerActionsForCardRunning());
    EXPECT_TRUE(manager->isAutomaticTimerActionsForStackRunning());
    runUntil(8);
    // The object's first entry would have fired again at 3 had the stop missed it.
    EXPECT_EQ(runs[object.get()], (std::vector<double> { 1, 1.5 }));
    EXPECT_EQ(runs[stack.get()], (std::vector<double> { 1, 3, 5, 7 }));

    manager->stopAllAutomaticActionTimers();
    EXPECT_FALSE(manager->isRunningAutomaticTimer());
    runUntil(12);
    // The stack's next firings would have come at 9 and 11.
    EXPECT_EQ(runs[stack.get()].size(), 4u);
}

TEST_F(AutomaticTimers, ADelayThatIsNotATimeCountsAsNone)
{
    auto object = timedObject(0, 0);
    // Both entries are started directly with their own delay, without an arrival. NaN and infinity
    // are taken as 0, so both fire at the moment of the start.
    for (double delay : { std::nan(""), double(INFINITY) })
        manager->startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
            object.get(), context.get(), delay, KXActionEvent::defaultEvent(), nullptr);
    runUntil(1);
    // Two runs at the same time are possible because the first finishes at once and leaves the
    // object free for the second.
    EXPECT_EQ(runs[object.get()], (std::vector<double> { 0, 0 }));
}

// The same runs through the document's run context and execution manager, with actions that
// take their time: a firing while the object's previous run goes on is skipped.
TEST_F(AutomaticTimers, ThroughTheRunContextActionsOfOneAndFourSecondsRunAtTheirFirings)
{
    auto document = documenttest::makeDocument();
    plat::Ref<KXActionExecutionContext> running = KXActionExecutionContext::initWithDocument(document.get());
    running->activate();
    auto* page = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    ASSERT_TRUE(page);
    for (const char* type : { "TimerTestOneSecondAction", "TimerTestFourSecondAction" }) {
        auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 10, 10 } }).get(), { 0, 0 });
        auto actor = plat::make<KXActor>();
        plat::Ref<KXAction> action = KXAction::actionOfType(type);
        // The action listens for a click, while the timer belongs to the default event. The
        // expected starts show that a firing of that timer reaches it.
        action->addActionEvent(KXActionEvent::click());
        actor->setActions({ action });
        object->setActor(actor.get());
        KXAutomaticTimer* timer = actor->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
        timer->setRunActionsAutomatically(true);
        timer->setDelayBeforeRunActionsAutomatically(1);
        timer->setDelayBetweenRepeatingActions(3);
        page->addChild(object.get());
    }
    // The list is global, so starts noted earlier must go first.
    gTimedStarts.clear();
    KXAutomaticTimerActionsExecutionManager* timers = running->automaticTimerManager();
    ASSERT_TRUE(timers);
    timers->runAutomaticActionTimersForCardWithContextActionEvent(page, running.get(), KXActionEvent::arrive());
    runUntil(14);
    // Timers stop before the queues, so that no firing can start a new run in between. Stopping
    // the queues then cuts short the four-second run that began at 13 and would last until 17.
    timers->stopAllAutomaticActionTimers();
    document->actionExecutionManager()->stopAllActionQueues();
    EXPECT_FALSE(document->actionExecutionManager()->areAnyActionsRunning());
    std::map<std::string, std::vector<double>> starts;
    for (const auto& [type, at] : gTimedStarts) starts[type].push_back(at - kArrival);
    EXPECT_EQ(starts["TimerTestOneSecondAction"], (std::vector<double> { 1, 4, 7, 10, 13 }));
    EXPECT_EQ(starts["TimerTestFourSecondAction"], (std::vector<double> { 1, 7, 13 }));
}

} // namespace
