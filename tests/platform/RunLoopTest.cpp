/*
 * Exercises the run loop through its public calls: timers, observers, blocks, delayed and ordered
 * performs are put on a loop, a run is made in a named mode, and the recorded calls, the run's
 * result and the clock are compared with what is expected. Most tests use the main thread's loop
 * under a virtual clock, so a run that would wait jumps to the next date instead; a few switch to
 * real time to check waiting and waking across threads. The main loop is shared by the tests, so
 * whatever a test leaves on it would take part in later ones. That is why timers are collected for
 * teardown and repeating observers are invalidated or removed by hand.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoopPerform.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "tests/support/MainLoopWaiting.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Runs every test in virtual time starting at 1000 s, on the main thread's run loop.
class RunLoopTest : public ::testing::Test {
protected:
    // Must stay declared before useClock, which is constructed from it; members are initialised in
    // declaration order and destroyed in reverse.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date { 1000 });
    ScopedClock useClock { clock };
    AutoreleasePool pool;
    RunLoop* loop = RunLoop::main();

    // Schedules work at the virtual now plus after, once per listed mode, and keeps a reference
    // for TearDown. With the clock at 1000, addTimer(2, 0, ...) is due at 1002. Called from inside
    // another timer's work, it counts from the date the clock has reached by then. An empty mode
    // list gives a valid timer that is on no loop.
    Ref<Timer> addTimer(double after, double interval, std::vector<std::string> modes, std::function<void()> work)
    {
        auto t = Timer::make(
            Date { clock->date().sinceReferenceDate + after }, interval, [work = std::move(work)](Timer*) { work(); });
        for (const auto& mode : modes) loop->addTimer(t.get(), mode);
        timers.push_back(t);
        return t;
    }
    // The loop outlives the fixture, and the timers' work captures locals of the test by
    // reference. Invalidating takes them off the loop, so none can fire into a later test; one
    // that has already fired or been invalidated is simply invalidated again.
    void TearDown() override
    {
        for (auto& t : timers) t->invalidate();
    }
    std::vector<Ref<Timer>> timers;
};

// Target for selector-based timers and performs. Each method appends a line to calls, so a test
// can check both which selectors arrived and in what order.
class Receiver : public Object {
    QUOR_OBJECT(Receiver, Object)
public:
    std::vector<std::string> calls;
    void ping() { calls.push_back("ping"); }
    void take(const Value& v) { calls.push_back("take " + v.description()); }
    // Tells a passed timer from a null one, so a test notices if the timer does not hand itself
    // over.
    void tick(Timer* t) { calls.push_back(t ? "tick timer" : "tick null"); }
};

} // namespace

// Binds the selector names to the C++ methods; Sel("ping"), Sel("take:") and Sel("tick:") in the
// tests rely on these exact spellings, colon included.
QUOR_DEFINE_CLASS(Receiver, "TestRunLoopReceiver", [](Class& c) {
    c.method("ping", &Receiver::ping);
    c.method("take:", &Receiver::take);
    c.method("tick:", &Receiver::tick);
})

// MARK: Modes

TEST_F(RunLoopTest, TimerFiresOnlyWhileTheLoopRunsInOneOfItsModes)
{
    std::vector<std::string> fired;
    addTimer(1, 0, { "Custom" }, [&] { fired.push_back("custom"); });
    addTimer(2, 0, { CommonRunLoopModes }, [&] { fired.push_back("common"); });
    addTimer(3, 0, { DefaultRunLoopMode }, [&] { fired.push_back("default"); });

    // Event tracking is a common mode: only the common timer takes part.
    EXPECT_EQ(loop->runInMode(EventTrackingRunLoopMode, 10, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(fired, (std::vector<std::string> { "common" }));
    EXPECT_EQ(clock->date(), Date { 1002 }); // the clock jumped to the timer instead of sleeping

    // The clock goes on from 1002 to 1003 for the default timer. After that the mode has nothing
    // left to wait for, so the run ends as Finished well before its ten seconds are up, not as
    // TimedOut.
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 10, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(fired, (std::vector<std::string> { "common", "default" }));
    // The custom timer is overdue, but only its own mode fires it.
    EXPECT_TRUE(timers[0]->isValid());
    EXPECT_EQ(loop->runInMode("Custom", 10, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(fired, (std::vector<std::string> { "common", "default", "custom" }));
}

TEST_F(RunLoopTest, ModeAddedToTheCommonSetGetsCommonItems)
{
    // The main loop outlives the test: a fresh name each time.
    static int uses = 0;
    std::string named = "Named" + std::to_string(++uses);
    int fired = 0;
    // Scheduled before the new mode joins the common set, so the mode has to pick up items that
    // are already there, not just those added later.
    addTimer(1, 0, { CommonRunLoopModes }, [&] { ++fired; });
    EXPECT_FALSE(loop->runModeBeforeDate(named, Date { 2000 })); // nothing in it yet
    loop->addCommonMode(named);
    EXPECT_TRUE(loop->modesInclude({ CommonRunLoopModes }, named));
    EXPECT_TRUE(loop->runModeBeforeDate(named, Date { 2000 }));
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, EmptyModeAnswersAtOnce)
{
    // With nothing in the mode there is nothing to wait for: the run reports false without moving
    // the clock towards 5000, and no mode stays current afterwards.
    EXPECT_FALSE(loop->runModeBeforeDate(DefaultRunLoopMode, Date { 5000 }));
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 100, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(clock->date(), Date { 1000 });
    EXPECT_EQ(loop->currentMode(), "");
}

// MARK: Timers

TEST_F(RunLoopTest, RepeatingTimerRunsInVirtualTimeAndStopsAtTheLimit)
{
    std::vector<double> at;
    addTimer(1, 1, { DefaultRunLoopMode }, [&] { at.push_back(clock->date().sinceReferenceDate - 1000); });
    // The limit lies between the tenth firing at 1010 and the eleventh at 1011, so the expected
    // list does not depend on how a firing exactly at the limit is treated.
    loop->runUntilDate(Date { 1010.5 });
    EXPECT_EQ(at, (std::vector<double> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(loop->currentMode(), "");
}

TEST_F(RunLoopTest, RepeatingTimerSkipsMissedFirings)
{
    int fired = 0;
    auto t = addTimer(1, 1, { DefaultRunLoopMode }, [&] { ++fired; });
    // Now is 1003.5, past the dates 1001, 1002 and 1003. They collapse into one firing, and the
    // next date stays on the original one-second grid: 1004, not 1004.5.
    clock->advanceBy(3.5); // three firings missed while the thread was busy elsewhere
    // A limit of zero seconds still makes one pass, which fires what is already due without
    // waiting.
    loop->runInMode(DefaultRunLoopMode, 0, false);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(t->fireDate(), Date { 1004 });
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndIsInvalidAfter)
{
    int fired = 0;
    auto once = addTimer(1, 0, { DefaultRunLoopMode }, [&] { ++fired; });
    // Holds the mode open until 1005, so the run carries on after the first timer fires at 1001
    // and a second firing would be counted.
    auto keeper = addTimer(5, 0, { DefaultRunLoopMode }, [] {});
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 100, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(once->isValid());
    EXPECT_FALSE(loop->containsTimer(once.get(), DefaultRunLoopMode));
    once->fire(); // an invalid timer does nothing
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, InvalidatedTimerNeverFiresAndLeavesItsLoop)
{
    int fired = 0;
    auto t = addTimer(1, 1, { DefaultRunLoopMode, "Other" }, [&] { ++fired; });
    // The join makes sure the invalidation is complete before the checks below. It has to take the
    // timer out of both modes, though it comes from a thread that does not own the loop.
    std::thread([&] { t->invalidate(); }).join();
    EXPECT_FALSE(loop->containsTimer(t.get(), "Other"));
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 10, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(fired, 0);
    // An invalid timer cannot be scheduled again.
    loop->addTimer(t.get(), DefaultRunLoopMode);
    EXPECT_FALSE(loop->containsTimer(t.get(), DefaultRunLoopMode));
}

TEST_F(RunLoopTest, TargetTimerPassesItselfAndFireKeepsTheSchedule)
{
    auto r = make<Receiver>();
    auto t = make<Timer>(Date { 1001 }, 2, r.get(), Sel("tick:"), Value(), true);
    timers.push_back(t);
    // Firing by hand at 1000 records one tick but neither ends the repeating timer nor moves its
    // date. The run to 1004 then adds the firings at 1001 and 1003, which makes three.
    t->fire();
    EXPECT_TRUE(t->isValid());
    EXPECT_EQ(t->fireDate(), Date { 1001 });
    loop->addTimer(t.get(), DefaultRunLoopMode);
    loop->runUntilDate(Date { 1004 });
    EXPECT_EQ(r->calls, (std::vector<std::string> { "tick timer", "tick timer", "tick timer" }));
    // A repeating timer asked for no interval still repeats.
    EXPECT_GT(make<Timer>(Date { 0 }, 0, r.get(), Sel("ping"), Value(), true)->timeInterval(), 0);
}

TEST_F(RunLoopTest, DueTimersFireByDateThenInSchedulingOrderAcrossModes)
{
    std::vector<std::string> fired;
    // Builds work that records a name. The name is copied as a pointer, which is fine for the
    // string literals passed here; fired is captured by reference and must outlive the timers'
    // firing.
    auto note = [&](const char* name) { return [&fired, name] { fired.push_back(name); }; };
    // Equal dates fire in the order the timers were scheduled, whichever of the run's modes
    // (its own or the common set) each was added to; one added to both fires once.
    addTimer(2, 0, { DefaultRunLoopMode }, note("default 2"));
    addTimer(1, 0, { CommonRunLoopModes }, note("common 1"));
    addTimer(1, 0, { DefaultRunLoopMode, CommonRunLoopModes }, note("both 1"));
    addTimer(1, 0, { DefaultRunLoopMode }, note("default 1"));
    addTimer(1, 0, { "Custom" }, note("custom 1"));
    auto moved = addTimer(5, 0, { CommonRunLoopModes }, note("moved to 1.5"));
    auto later = addTimer(1, 0, { DefaultRunLoopMode }, note("moved to 3"));
    // Changing the date of a scheduled timer has to reorder it: this one moves forward from 1005
    // to 1001.5 and fires between the timers of 1001 and 1002, while the next moves back from 1001
    // to 1003 and out of the pass.
    moved->setFireDate(Date { 1001.5 });
    later->setFireDate(Date { 1003 });
    clock->advanceBy(2);
    // One pass at 1002. The timer moved to 1003 is still in the mode, so the result is TimedOut
    // and not Finished.
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 0, false), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(fired, (std::vector<std::string> { "common 1", "both 1", "default 1", "moved to 1.5", "default 2" }));
    EXPECT_EQ(loop->nextTimerDate(DefaultRunLoopMode), Date { 1003 });
    // An overdue timer reports its own past date, here 1001 with the clock at 1002; a mode without
    // timers reports the distant future.
    EXPECT_EQ(loop->nextTimerDate("Custom"), Date { 1001 });
    EXPECT_EQ(loop->nextTimerDate("NeverUsedMode"), RunLoop::distantFuture());
}

TEST_F(RunLoopTest, WorkOfATimerChangesTheTimersOfThePass)
{
    std::vector<std::string> fired;
    // Declared ahead of the first timer because its work refers to both, and dropped is assigned
    // only after that work has been created.
    Ref<Timer> dropped, added;
    // The first timer's work invalidates one due after it and adds one due at once: the
    // invalidated one never fires, the added one waits for the next pass.
    addTimer(1, 0, { DefaultRunLoopMode }, [&] {
        fired.push_back("first");
        dropped->invalidate();
        // Due at 1001, which is already now, yet it must not join the pass in progress. Otherwise
        // work that keeps adding due timers could hold a single pass forever.
        added = addTimer(0, 0, { CommonRunLoopModes }, [&] { fired.push_back("added"); });
    });
    dropped = addTimer(1, 0, { DefaultRunLoopMode }, [&] { fired.push_back("dropped"); });
    auto repeating = addTimer(1, 1, { CommonRunLoopModes }, [&] { fired.push_back("repeating"); });
    clock->advanceBy(1);
    loop->runInMode(DefaultRunLoopMode, 0, false);
    EXPECT_EQ(fired, (std::vector<std::string> { "first", "repeating" }));
    EXPECT_EQ(repeating->fireDate(), Date { 1002 });
    // The clock still reads 1001 and the repeating timer has moved on to 1002, so this second pass
    // finds only the added timer due.
    loop->runInMode(DefaultRunLoopMode, 0, false);
    EXPECT_EQ(fired, (std::vector<std::string> { "first", "repeating", "added" }));
    // The repeating timer fires at 1002 and 1003; its next date, 1004, is beyond the limit.
    loop->runUntilDate(Date { 1003.5 });
    EXPECT_EQ(fired, (std::vector<std::string> { "first", "repeating", "added", "repeating", "repeating" }));
}

TEST_F(RunLoopTest, ModeNamesMadeAtRunTimeNameTheSameModes)
{
    int fired = 0;
    // The name is put together at run time, so it shares no storage with the constant; modes have
    // to match by their text, not by address.
    auto t = addTimer(1, 0, { std::string("kCFRunLoop") + "DefaultMode" }, [&] { ++fired; });
    EXPECT_TRUE(loop->containsTimer(t.get(), DefaultRunLoopMode));
    std::string modal = ModalPanelRunLoopMode;
    EXPECT_TRUE(loop->modesInclude({ CommonRunLoopModes }, modal));
    EXPECT_FALSE(loop->modesInclude({ CommonRunLoopModes }, "NeverUsedMode"));
    std::string seen;
    // Listens for Entry, which shows that currentMode is already set when the observers of a run's
    // start are called.
    auto o = make<RunLoopObserver>(
        RunLoopActivity::Entry, true, 0, [&](RunLoopObserver*, uint32_t) { seen = loop->currentMode(); });
    loop->addObserver(o.get(), std::string("kCFRunLoop") + "CommonModes");
    EXPECT_EQ(loop->runInMode(std::string(DefaultRunLoopMode), 10, false), RunLoop::RunResult::Finished);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(seen, DefaultRunLoopMode);
    // Observers are not covered by TearDown, and this repeating one writes to the local seen.
    o->invalidate();
}

TEST_F(RunLoopTest, TimerMovedFromAnotherThreadEndsTheWait)
{
    // A null clock takes the place of the fixture's virtual one for this scope, so Clock::now()
    // follows real time and the loop really waits.
    ScopedClock real(nullptr);
    // The loop waits for a timer a long way off; another thread moves it to now.
    std::atomic<bool> fired { false };
    // Made directly because addTimer counts from the virtual clock. The timer is three units away,
    // the run is limited to two, and the test demands an end within one, so only the move from the
    // other thread can satisfy it.
    auto t = Timer::make(
        Date { Clock::now().sinceReferenceDate + 3 * quortest::kGenerousSeconds }, 0, [&](Timer*) { fired = true; });
    timers.push_back(t);
    loop->addTimer(t.get(), DefaultRunLoopMode);
    std::thread mover([&] {
        // Moves the timer only once the loop is waiting, so the new date has to wake it and cannot
        // just be picked up on the way in.
        quortest::waitUntil([&] { return loop->isWaiting(); });
        t->setFireDate(Clock::now());
    });
    Date start = Clock::now();
    loop->runInMode(DefaultRunLoopMode, 2 * quortest::kGenerousSeconds, false);
    mover.join();
    EXPECT_TRUE(fired);
    EXPECT_LT(Clock::now().sinceReferenceDate - start.sinceReferenceDate, quortest::kGenerousSeconds);
}

TEST_F(RunLoopTest, WorkAskedForWhileTheLoopGoesToWaitEndsTheWait)
{
    ScopedClock real(nullptr);
    // A perform asked for by an observer of the wait runs after a wait that does not sleep,
    // though the only timer is far off.
    auto far = Timer::make(Date { Clock::now().sinceReferenceDate + 3 * quortest::kGenerousSeconds }, 0, [](Timer*) {});
    timers.push_back(far);
    loop->addTimer(far.get(), DefaultRunLoopMode);
    // Asks for work at the last moment before the wait, after the loop has looked for things to
    // do. If that request were not noticed, the run would sleep to its limit and return TimedOut
    // instead of Stopped.
    auto asker = make<RunLoopObserver>(RunLoopActivity::BeforeWaiting, false, 0, [&](RunLoopObserver*, uint32_t) {
        RunLoopPerform::performFunction(loop, [&] { loop->stop(); }, nullptr, 0, { DefaultRunLoopMode });
    });
    loop->addObserver(asker.get(), DefaultRunLoopMode);
    Date start = Clock::now();
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 2 * quortest::kGenerousSeconds, false), RunLoop::RunResult::Stopped);
    EXPECT_LT(Clock::now().sinceReferenceDate - start.sinceReferenceDate, quortest::kGenerousSeconds);
}

TEST_F(RunLoopTest, RealClockWaitsForTheTimer)
{
    ScopedClock real(nullptr);
    Date due { Clock::now().sinceReferenceDate + 0.02 };
    Date firedAt;
    auto t = Timer::make(due, 0, [&](Timer*) { firedAt = Clock::now(); });
    loop->addTimer(t.get(), DefaultRunLoopMode);
    // The five seconds are a generous upper bound for slow machines; only the lower bound, not
    // firing before the due date, is exact.
    loop->runUntilDate(Date { due.sinceReferenceDate + 5 });
    EXPECT_GE(firedAt, due); // never early
    EXPECT_LT(firedAt.sinceReferenceDate, due.sinceReferenceDate + 5);
}

TEST_F(RunLoopTest, FailingWorkIsLoggedAndTheLoopGoesOn)
{
    std::vector<std::string> ran;
    addTimer(1, 0, { DefaultRunLoopMode }, [&] {
        ran.push_back("throws");
        throw std::runtime_error("broken work");
    });
    // Due at the same date as the throwing timer and scheduled after it, so it runs only if the
    // exception is caught around each piece of work and does not end the pass.
    addTimer(1, 0, { DefaultRunLoopMode }, [&] { ran.push_back("after"); });
    loop->performBlock([&] { throw std::runtime_error("broken block"); });
    // Capture has to start before the run, as the messages are written while the failing block and
    // timer are called.
    testing::internal::CaptureStderr();
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 10, false), RunLoop::RunResult::Finished);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<std::string> { "throws", "after" }));
    EXPECT_NE(logged.find("broken work"), std::string::npos);
    EXPECT_NE(logged.find("broken block"), std::string::npos);
    // A one-shot timer is used up even when its work throws, so the failure is not repeated on the
    // next pass.
    EXPECT_FALSE(timers[0]->isValid());
}

// MARK: Observers

TEST_F(RunLoopTest, ObserversHearThePhasesInOrder)
{
    std::vector<std::string> heard;
    // Each call is expected to carry a single activity; a combined mask would match no case and
    // show up as "?".
    auto name = [](uint32_t a) -> std::string {
        switch (a) {
        case RunLoopActivity::Entry:
            return "entry";
        case RunLoopActivity::BeforeTimers:
            return "timers";
        case RunLoopActivity::BeforeSources:
            return "sources";
        case RunLoopActivity::BeforeWaiting:
            return "wait";
        case RunLoopActivity::AfterWaiting:
            return "woke";
        case RunLoopActivity::Exit:
            return "exit";
        }
        return "?";
    };
    auto all = make<RunLoopObserver>(
        RunLoopActivity::AllActivities, true, 0, [&](RunLoopObserver*, uint32_t a) { heard.push_back(name(a)); });
    auto late = make<RunLoopObserver>(
        RunLoopActivity::BeforeWaiting, true, 10, [&](RunLoopObserver*, uint32_t) { heard.push_back("late"); });
    // One observer can listen for several activities. Its order of -5 puts it ahead of the one
    // with order 0 both before waiting and at exit.
    auto early = make<RunLoopObserver>(RunLoopActivity::BeforeWaiting | RunLoopActivity::Exit, true, -5,
        [&](RunLoopObserver*, uint32_t) { heard.push_back("early"); });
    auto once = make<RunLoopObserver>(
        RunLoopActivity::BeforeTimers, false, 0, [&](RunLoopObserver*, uint32_t) { heard.push_back("once"); });
    // Added out of order on purpose: the order number decides (-5, 0, 10), and equal numbers keep
    // the order of adding, so "timers" comes before "once".
    for (auto* o : { late.get(), all.get(), early.get(), once.get() }) loop->addObserver(o, CommonRunLoopModes);
    addTimer(1, 0, { DefaultRunLoopMode }, [&] { heard.push_back("FIRE"); });

    loop->runInMode(DefaultRunLoopMode, 10, false);
    // The first pass finds nothing due and waits until 1001. The second fires the timer, and as
    // observers alone do not keep a mode running, it goes to exit without another wait. The
    // non-repeating observer is heard in the first pass only.
    EXPECT_EQ(heard,
        (std::vector<std::string> { "entry", "timers", "once", "sources", "early", "wait", "late", "woke", "timers",
            "FIRE", "sources", "early", "exit" }));
    EXPECT_FALSE(once->isValid());
    for (auto* o : { late.get(), all.get(), early.get() }) o->invalidate();
}

TEST_F(RunLoopTest, ObserversOfAnotherModeStayQuiet)
{
    int heard = 0;
    auto o
        = make<RunLoopObserver>(RunLoopActivity::AllActivities, true, 0, [&](RunLoopObserver*, uint32_t) { ++heard; });
    loop->addObserver(o.get(), ModalPanelRunLoopMode);
    // Gives the default mode something to run for; an empty mode would return at once and the
    // silence of the observer would prove nothing.
    addTimer(1, 0, { DefaultRunLoopMode }, [] {});
    loop->runInMode(DefaultRunLoopMode, 10, false);
    EXPECT_EQ(heard, 0);
    loop->removeObserver(o.get(), ModalPanelRunLoopMode);
    EXPECT_FALSE(loop->containsObserver(o.get(), ModalPanelRunLoopMode));
}

TEST_F(RunLoopTest, PassDrainsItsAutoreleasePool)
{
    WeakRef<Object> made;
    // The pass has to drain a pool of its own: the fixture's pool stays open for the whole test
    // and would keep the object alive beyond the check after the run.
    addTimer(1, 0, { DefaultRunLoopMode }, [&] { made = autoreleased(make<Object>()); });
    bool aliveDuringPass = false;
    // BeforeSources comes after the timers of the same pass, so the object should still be there.
    // The result is accumulated because this also runs in the first pass, before the timer has
    // made anything.
    auto o = make<RunLoopObserver>(RunLoopActivity::BeforeSources, true, 0,
        [&](RunLoopObserver*, uint32_t) { aliveDuringPass |= bool(made.lock()); });
    loop->addObserver(o.get(), DefaultRunLoopMode);
    loop->runInMode(DefaultRunLoopMode, 10, false);
    EXPECT_TRUE(aliveDuringPass);
    EXPECT_FALSE(made.lock());
    o->invalidate();
}

// MARK: Stopping

TEST_F(RunLoopTest, StopEndsTheInnermostRunAndIsKeptUntilTheNextRun)
{
    // In the common set, so neither the default nor the modal run can end as Finished for lack of
    // work; the results then tell Stopped from TimedOut.
    auto ticker = addTimer(1, 1, { CommonRunLoopModes }, [] {});
    int nestedRuns = 0;
    // Fires at 1002 and starts a modal run, whose timer stops it at 1003. The outer run goes on to
    // its limit at 1010, which shows that the stop was used up by the inner one.
    addTimer(2, 0, { DefaultRunLoopMode }, [&] {
        // A modal loop inside a timer's work; stopping it leaves the outer run going.
        addTimer(1, 0, { ModalPanelRunLoopMode }, [&] { loop->stop(); });
        EXPECT_EQ(loop->runInMode(ModalPanelRunLoopMode, 100, false), RunLoop::RunResult::Stopped);
        EXPECT_EQ(loop->currentMode(), DefaultRunLoopMode);
        ++nestedRuns;
    });
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 10, false), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(nestedRuns, 1);

    // Called with no run in progress, so the stop is remembered. The next run returns Stopped and
    // consumes it, and the one after that ends normally as TimedOut.
    loop->stop();
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 10, false), RunLoop::RunResult::Stopped);
    EXPECT_EQ(loop->runInMode(DefaultRunLoopMode, 0, false), RunLoop::RunResult::TimedOut);
}

// MARK: Work from other threads

TEST_F(RunLoopTest, WorkHandedOverWakesTheWaitingMainLoop)
{
    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> senderReturned { false };
    std::thread sender([&] {
        EXPECT_FALSE(Thread::isMainThread());
        // Waits until the main thread has run the work.
        Thread::performOnMainThread([&] { ranOnMain = Thread::isMainThread(); }, true);
        senderReturned = true;
    });
    // The main loop has to run before the join: the sender is blocked until its work is done here,
    // so joining first would deadlock.
    EXPECT_TRUE(quortest::runMainUntil([&] { return ranOnMain.load(); }));
    sender.join();
    EXPECT_TRUE(senderReturned);

    // From the main thread itself, waiting runs the work at once.
    bool direct = false;
    Thread::performOnMainThread([&] { direct = true; }, true);
    EXPECT_TRUE(direct);
}

TEST_F(RunLoopTest, HandedOverWorkRunsInItsModesOnly)
{
    std::vector<std::string> ran;
    loop->performBlock([&] { ran.push_back("modal"); }, { ModalPanelRunLoopMode });
    loop->performBlock([&] { ran.push_back("any common"); });
    // No timer or source is in the mode, but a waiting block counts as something to run, so this
    // returns true where an empty mode would return false.
    EXPECT_TRUE(loop->runModeBeforeDate(DefaultRunLoopMode, Date { 2000 }));
    EXPECT_EQ(ran, (std::vector<std::string> { "any common" }));
    // The modal mode is also a common mode, yet the block already run is not repeated here; a
    // block runs once, in whichever of its modes comes first.
    EXPECT_TRUE(loop->runModeBeforeDate(ModalPanelRunLoopMode, Date { 2000 }));
    EXPECT_EQ(ran, (std::vector<std::string> { "any common", "modal" }));
}

TEST_F(RunLoopTest, SecondaryThreadHasItsOwnLoop)
{
    std::atomic<RunLoop*> theirs { nullptr };
    std::atomic<bool> ranThere { false };
    std::thread worker([&] {
        RunLoop* own = RunLoop::current();
        EXPECT_NE(own, RunLoop::main());
        EXPECT_EQ(own, RunLoop::current());
        // A source that never fires keeps the loop waiting for work handed over.
        auto keep = make<RunLoopSource>(0, [](RunLoopSource*) {});
        own->addSource(keep.get(), DefaultRunLoopMode);
        // Published after the source is in place, so the main thread hands over work only once the
        // loop has something to wait on.
        theirs = own;
        while (!ranThere) own->runModeBeforeDate(DefaultRunLoopMode, RunLoop::distantFuture());
    });
    ASSERT_TRUE(quortest::waitUntil([&] { return theirs.load() != nullptr; }));
    // The raw pointer stays usable because the worker leaves its loop, and so its thread, only
    // after this block has set ranThere.
    theirs.load()->performBlock([&] { ranThere = !Thread::isMainThread(); });
    worker.join();
    EXPECT_TRUE(ranThere);
}

TEST_F(RunLoopTest, WorkForAnEndedThreadIsDropped)
{
    Ref<RunLoop> ended;
    // The reference keeps the loop object alive after its thread has ended, so the calls below
    // reach a valid loop that will never run again.
    std::thread([&] { ended = RunLoop::current(); }).join();
    WeakRef<Object> held;
    {
        auto object = make<Object>();
        held = object;
        // The block holds its own copy of the reference. Once the local one goes out of scope, the
        // object survives only if the ended loop kept the block.
        ended->performBlock([object] {});
    }
    EXPECT_FALSE(held.lock()); // released, not kept forever

    // A timer offered to the ended loop is not held there: it can still go on a live one.
    auto t = addTimer(1, 0, {}, [] {});
    // The timer was made with no modes, so it belongs to no loop yet, and the refusal has to leave
    // it that way for the main loop to accept it.
    ended->addTimer(t.get(), DefaultRunLoopMode);
    EXPECT_FALSE(t->runLoop());
    loop->addTimer(t.get(), DefaultRunLoopMode);
    EXPECT_TRUE(loop->containsTimer(t.get(), DefaultRunLoopMode));
}

// MARK: Delayed performs

TEST_F(RunLoopTest, DelayedPerformsRunInOrderAndCanBeCancelled)
{
    auto r = make<Receiver>();
    // Keeps a timer in the mode through both runs, even after all the performs have been
    // cancelled.
    auto keeper = addTimer(100, 0, { DefaultRunLoopMode }, [] {});
    Thread::performAfterDelay(r.get(), Sel("take:"), Value("b"), 2);
    // Asked for second but due at 1001, before "b" at 1002: the delay decides the order, not the
    // order of the requests.
    Thread::performAfterDelay(r.get(), Sel("take:"), Value("a"), 1);
    Thread::performAfterDelay(r.get(), Sel("ping"), Value("ignored"), 3);
    Thread::performAfterDelay(r.get(), Sel("take:"), Value("c"), 4);
    // Target, selector and argument must all match, so "a" and "b" survive although they use the
    // same selector. A request that matches nothing, as in the next line, has no effect.
    Thread::cancelPreviousPerformRequests(r.get(), Sel("take:"), Value("c"));
    Thread::cancelPreviousPerformRequests(r.get(), Sel("take:"), Value("no such"));
    loop->runUntilDate(Date { 1010 });
    EXPECT_EQ(r->calls, (std::vector<std::string> { "take a", "take b", "ping" }));

    r->calls.clear();
    Thread::performAfterDelay(r.get(), Sel("ping"), Value(), 1);
    Thread::performAfterDelay(r.get(), Sel("take:"), Value(1), 1);
    // Without a selector, this drops every pending perform of the target, whatever its selector or
    // argument.
    Thread::cancelPreviousPerformRequests(r.get());
    loop->runUntilDate(Date { 1020 });
    EXPECT_TRUE(r->calls.empty());
}

TEST_F(RunLoopTest, DelayedPerformKeepsTargetUntilItRuns)
{
    WeakRef<Receiver> weak;
    {
        auto r = make<Receiver>();
        weak = r;
        Thread::performAfterDelay(r.get(), Sel("ping"), Value(), 1);
    }
    // The local reference is gone by now, so the pending perform alone keeps the receiver alive;
    // it lets go once it has run at 1001.
    ASSERT_TRUE(weak.lock());
    loop->runUntilDate(Date { 1005 });
    EXPECT_FALSE(weak.lock());
}

// An object released while the thread's storage is taken down (its autorelease pool drains after
// the list of delayed performs is gone) may still cancel its performs.
TEST_F(RunLoopTest, CancellingAtThreadExitAfterTheListIsGoneIsHarmless)
{
    class Cancelling : public Object {
    public:
        ~Cancelling() override { Thread::cancelPreviousPerformRequests(this); }
    };
    std::atomic<bool> destroyed = false;
    // Its destructor sets the flag first and the base destructor then makes the cancel call, so
    // the flag shows that destruction was reached and the join that it was completed.
    class Watched : public Cancelling {
    public:
        explicit Watched(std::atomic<bool>* flag)
            : flag_(flag)
        {
        }
        ~Watched() override { *flag_ = true; }

    private:
        std::atomic<bool>* flag_;
    };
    std::thread([&] {
        // The pool first, so that it is taken down after the list made below.
        auto watched = make<Watched>(&destroyed);
        // The extra retain is given to the pool. When the local reference goes at the end of the
        // lambda, the pool holds the last one, so the object dies while the thread's storage is
        // being taken down.
        watched->retain();
        watched->autorelease();
        auto r = make<Receiver>();
        // Creates the thread's list of delayed performs; with a delay of 100 seconds and no run of
        // the loop, the entry is still pending when the thread ends.
        Thread::performAfterDelay(r.get(), Sel("ping"), Value(), 100);
    }).join();
    EXPECT_TRUE(destroyed);
}

// MARK: Ordered performs

TEST_F(RunLoopTest, OrderedPerformsRunInOrderInTheirModesAndCanBeCancelled)
{
    auto r = make<Receiver>();
    std::vector<std::string> seen;
    auto keeper = addTimer(100, 0, { DefaultRunLoopMode, "Custom" }, [] {});
    // The largest order comes after an observer of the same turn with any smaller one.
    auto observer = make<RunLoopObserver>(
        RunLoopActivity::BeforeTimers, false, 2000000, [&](RunLoopObserver*, uint32_t) { seen.push_back("observer"); });
    loop->addObserver(observer.get(), DefaultRunLoopMode);
    // The largest 32-bit unsigned order, asked for first and yet run last, even after the observer
    // of order 2000000.
    RunLoopPerform::performFunction(
        loop, [&] { seen.push_back("last"); }, nullptr, 4294967295u, { DefaultRunLoopMode });
    RunLoopPerform::performFunction(loop, [&] { seen.push_back("first"); }, nullptr, 0, { DefaultRunLoopMode });
    RunLoopPerform::performSelector(loop, Sel("take:"), r.get(), Value("x"), 5, { DefaultRunLoopMode });
    RunLoopPerform::performSelector(loop, Sel("take:"), r.get(), Value("y"), 5, { DefaultRunLoopMode });
    RunLoopPerform::performSelector(loop, Sel("ping"), r.get(), Value(), 5, { "Custom" });
    // Removes only the perform with the argument "y"; "x" has the same selector, target and order
    // and stays. Of the five requests, four are left.
    RunLoopPerform::cancelPerformSelector(loop, Sel("take:"), r.get(), Value("y"));
    EXPECT_EQ(RunLoopPerform::pendingCount(loop), 4u);
    loop->runModeBeforeDate(DefaultRunLoopMode, Date { 1001 });
    EXPECT_EQ(seen, (std::vector<std::string> { "first", "observer", "last" }));
    EXPECT_EQ(r->calls, (std::vector<std::string> { "take x" }));
    // The other mode's perform waits for a run in its mode.
    EXPECT_EQ(RunLoopPerform::pendingCount(loop), 1u);
    loop->runModeBeforeDate("Custom", Date { 1002 });
    EXPECT_EQ(r->calls, (std::vector<std::string> { "take x", "ping" }));

    // Cancelling by target drops selectors and the functions it owns, and releases the target.
    WeakRef<Receiver> weak;
    {
        auto gone = make<Receiver>();
        weak = gone;
        RunLoopPerform::performSelector(loop, Sel("ping"), gone.get(), Value(), 0, { DefaultRunLoopMode });
        // The third argument makes gone the owner of the function, which is what lets a cancel by
        // target find it although it has no selector.
        RunLoopPerform::performFunction(loop, [&] { seen.push_back("owned"); }, gone.get(), 0, { DefaultRunLoopMode });
        RunLoopPerform::cancelPerformsWithTarget(loop, gone.get());
    }
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(RunLoopPerform::pendingCount(loop), 0u);
    loop->runModeBeforeDate(DefaultRunLoopMode, Date { 1003 });
    // Still the three entries from before: the cancelled function never added "owned".
    EXPECT_EQ(seen.size(), 3u);
    observer->invalidate();
}
