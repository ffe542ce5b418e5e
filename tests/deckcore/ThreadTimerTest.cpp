#include "deckcore/util/threads/KXThreadInvocationWrapper.h"
#include "deckcore/util/threads/KXThreadInvocationsContainer.h"
#include "deckcore/util/threads/KXThreadTimers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "tests/support/MainLoopWaiting.h"

#include <atomic>
#include <cfloat>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace plat;
using quortest::runMainUntil;
using quortest::waitUntil;

namespace {

// The work of the timers: records what it received and on which thread.
class TickTarget : public Object {
    QUOR_OBJECT(TickTarget, Object)
public:
    struct Call {
        std::string method;
        Timer* timer = nullptr;
        Object* object = nullptr;
        Value value;
        bool onMain = false;
    };
    std::vector<Call> calls;
    size_t count() const { return calls.size(); }

    void tick() { calls.push_back({ "tick", nullptr, nullptr, {}, Thread::isMainThread() }); }
    void tickTimer(Timer* t) { calls.push_back({ "tickTimer", t, nullptr, {}, Thread::isMainThread() }); }
    void tickTimerObject(Timer* t, Object* o)
    {
        calls.push_back({ "tickTimerObject", t, o, {}, Thread::isMainThread() });
    }
    void show(const Value& v) { calls.push_back({ "show", nullptr, nullptr, v, Thread::isMainThread() }); }
};

// An object that notes the thread it was freed on.
std::atomic<bool> gHeldFreed { false };
std::atomic<bool> gHeldFreedOnMain { false };
class Held : public Object {
    QUOR_OBJECT(Held, Object)
public:
    ~Held() override
    {
        gHeldFreedOnMain = Thread::isMainThread();
        gHeldFreed = true;
    }
};

// Thread timers in virtual time that moves only when the test moves it: each step of the clock
// gives the timer thread one chance to fire.
class ThreadTimerTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date { 5000 }, false);
    ScopedClock useClock { clock };
    AutoreleasePool pool;
    Ref<TickTarget> target = make<TickTarget>();
    std::vector<Ref<Timer>> made;

    Timer* keep(Timer* t)
    {
        if (t) made.push_back(t);
        return t;
    }
    // Waits until the timer thread (if any) is idle, done with its last firing and rescheduling:
    // time that moves while it is still busy counts as missed.
    static bool timerThreadIsIdle()
    {
        return waitUntil([] {
            Ref<RunLoop> loop = KXThreadTimers::timerThreadRunLoop();
            return !loop || loop->isWaiting();
        });
    }
    // Moves the clock and runs the main loop until the work has run `count` times in all.
    bool stepUntil(double seconds, size_t count)
    {
        EXPECT_TRUE(timerThreadIsIdle());
        clock->advanceBy(seconds);
        return runMainUntil([&] { return target->count() >= count; });
    }
    // Lets the timer thread end: with no timer left, it ends when its current slice does.
    bool letTimerThreadEnd()
    {
        for (auto& t : made) t->invalidate();
        clock->advanceBy(31);
        return waitUntil([] { return !KXThreadTimers::isTimerThreadRunning(); });
    }
    void TearDown() override
    {
        EXPECT_TRUE(letTimerThreadEnd());
        // Work handed to the main thread by the last firings must not outlive the test.
        runMainUntil([] { return true; });
        RunLoop::main()->runInMode(DefaultRunLoopMode, 0, false);
    }
};

} // namespace

QUOR_DEFINE_CLASS(TickTarget, "TestThreadTickTarget", [](Class& c) {
    c.method("tick", &TickTarget::tick);
    c.method("tickTimer:", &TickTarget::tickTimer);
    c.method("tickTimer:object:", &TickTarget::tickTimerObject);
    c.method("show:", &TickTarget::show);
})
QUOR_DEFINE_CLASS(Held, "TestThreadTimerHeld")

// MARK: The timer thread

TEST_F(ThreadTimerTest, ThreadStartsOnFirstUseAndHandsFiringsToTheMainThread)
{
    ASSERT_TRUE(letTimerThreadEnd());
    uint64_t starts = KXThreadTimers::timerThreadStartCount();
    double now = clock->date().sinceReferenceDate;

    Timer* t = keep(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        2, target.get(), Sel("tickTimer:"), false));
    ASSERT_TRUE(t);
    EXPECT_TRUE(KXThreadTimers::isTimerThreadRunning());
    EXPECT_EQ(KXThreadTimers::timerThreadStartCount(), starts + 1);
    EXPECT_EQ(t->fireDate(), Date { now + 2 });
    // A one-shot thread timer stays valid until its work has run.
    EXPECT_EQ(t->timeInterval(), DBL_MAX);

    ASSERT_TRUE(stepUntil(2, 1));
    EXPECT_TRUE(target->calls[0].onMain);
    EXPECT_EQ(target->calls[0].timer, t);
    EXPECT_FALSE(t->isValid()); // invalidated once the work ran
}

TEST_F(ThreadTimerTest, RepeatingTimerKeepsTheThreadAcrossSlicesThenItEndsAndANewOneStarts)
{
    Timer* t = keep(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        1, target.get(), Sel("tick"), true));
    ASSERT_TRUE(t);
    uint64_t starts = KXThreadTimers::timerThreadStartCount();
    ASSERT_TRUE(stepUntil(1, 1));
    ASSERT_TRUE(stepUntil(1, 2));
    // Several 30-second slices later the thread still serves the timer.
    ASSERT_TRUE(stepUntil(95, 3));
    EXPECT_TRUE(KXThreadTimers::isTimerThreadRunning());
    EXPECT_EQ(KXThreadTimers::timerThreadStartCount(), starts);

    // No timer left: the thread ends within its slice.
    t->invalidate();
    clock->advanceBy(30);
    ASSERT_TRUE(waitUntil([] { return !KXThreadTimers::isTimerThreadRunning(); }));
    EXPECT_FALSE(KXThreadTimers::timerThreadRunLoop());

    // The next timer starts a new thread.
    keep(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        1, target.get(), Sel("tick"), false));
    EXPECT_EQ(KXThreadTimers::timerThreadStartCount(), starts + 1);
    ASSERT_TRUE(stepUntil(1, 4));
}

TEST_F(ThreadTimerTest, TimersMadeFromManyThreadsAllRun)
{
    constexpr int kThreads = 4;
    std::vector<Ref<Timer>> fromThreads(kThreads);
    std::vector<std::thread> makers;
    for (int i = 0; i < kThreads; ++i)
        makers.emplace_back([&, i] {
            AutoreleasePool threadPool;
            fromThreads[size_t(i)] = KXThreadTimers::
                quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorRepeats(
                    1, 0, target.get(), Sel("tick"), false);
        });
    for (auto& m : makers) m.join();
    for (auto& t : fromThreads) keep(t.get());
    EXPECT_TRUE(KXThreadTimers::isTimerThreadRunning());
    EXPECT_TRUE(stepUntil(1, kThreads));
    for (auto& t : fromThreads) EXPECT_FALSE(t->isValid());
}

// MARK: The work

TEST_F(ThreadTimerTest, MethodReceivesNothingTheTimerOrTheTimerAndObject)
{
    auto object = make<Object>();
    Timer* none
        = keep(KXThreadTimers::quorScheduledThreadTimerWithFireDateIntervalMainThreadTargetSelectorObjectRepeats(
            Date { 5001 }, 0, target.get(), Sel("tick"), object.get(), false));
    Timer* one = keep(
        KXThreadTimers::quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorObjectRepeats(
            2, 0, target.get(), Sel("tickTimer:"), object.get(), false));
    Timer* two = keep(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorObjectRepeats(
        3, target.get(), Sel("tickTimer:object:"), object.get(), false));
    ASSERT_TRUE(none && one && two);
    ASSERT_TRUE(stepUntil(1, 1));
    ASSERT_TRUE(stepUntil(1, 2));
    ASSERT_TRUE(stepUntil(1, 3));

    EXPECT_EQ(target->calls[0].method, "tick");
    EXPECT_EQ(target->calls[1].method, "tickTimer");
    EXPECT_EQ(target->calls[1].timer, one);
    EXPECT_EQ(target->calls[2].method, "tickTimerObject");
    EXPECT_EQ(target->calls[2].timer, two);
    EXPECT_EQ(target->calls[2].object, object.get());
    // A selector the target lacks makes no timer.
    EXPECT_FALSE(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        1, target.get(), Sel("noSuchMethod:"), false));
}

TEST_F(ThreadTimerTest, InvocationRunsUnchanged)
{
    Invocation show(target.get(), Sel("show:"), { Value("as given") });
    Timer* t = keep(KXThreadTimers::quorScheduledThreadTimerWithFireDateIntervalMainThreadInvocationRepeats(
        Date { 5001 }, 1, show, true));
    ASSERT_TRUE(t);
    ASSERT_TRUE(stepUntil(1, 1));
    ASSERT_TRUE(stepUntil(1, 2));
    EXPECT_EQ(target->calls[1].value, Value("as given"));
    EXPECT_TRUE(t->isValid());
    EXPECT_FALSE(
        KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadInvocationRepeats(1, Invocation(), true));
}

TEST_F(ThreadTimerTest, RepeatingIntervalOfZeroIsOneMicrosecond)
{
    Timer* t
        = keep(KXThreadTimers::quorScheduledThreadTimerWithFireIntervalSinceNowIntervalMainThreadTargetSelectorRepeats(
            1, 0, target.get(), Sel("tick"), true));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->timeInterval(), 0.000001);
    ASSERT_TRUE(stepUntil(1, 1));
    ASSERT_TRUE(stepUntil(0.000001, 2));
    EXPECT_TRUE(t->isValid());
}

TEST_F(ThreadTimerTest, TimerDoesNotKeepItsTargetAndSkipsWorkWhenItHasGone)
{
    WeakRef<TickTarget> weak = target;
    Timer* t = keep(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
        1, target.get(), Sel("tick"), true));
    ASSERT_TRUE(t);
    target = nullptr;
    EXPECT_FALSE(weak.lock());
    target = make<TickTarget>(); // for the fixture's bookkeeping only
    clock->advanceBy(1);
    // The firing reaches the main thread, finds no target, and lets the timer go.
    EXPECT_TRUE(runMainUntil([&] { return !t->isValid(); }));
}

TEST_F(ThreadTimerTest, FreedTimerHandsTheLastReleaseToTheTimerThread)
{
    gHeldFreed = false;
    Ref<Timer> first;
    {
        AutoreleasePool inner;
        auto held = make<Held>();
        first = KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorObjectRepeats(
            10, target.get(), Sel("tickTimer:object:"), held.get(), true);
        // A second timer keeps the thread going.
        keep(KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
            1, target.get(), Sel("tick"), true));
    }
    ASSERT_TRUE(first);
    first->invalidate();
    first = nullptr; // freed here, on the main thread; the timer thread's next pass carries the release
    ASSERT_TRUE(waitUntil([] { return gHeldFreed.load(); }));
    EXPECT_FALSE(gHeldFreedOnMain);
}

// MARK: The hand-over

TEST_F(ThreadTimerTest, FiringWhileARunIsPendingIsDropped)
{
    Invocation tick(target.get(), Sel("tick"));
    auto wrapper = make<KXThreadInvocationWrapper>(tick, nullptr, false);
    auto timer = Timer::make(Date { 0 }, 1, [](Timer*) {});
    std::thread([&] {
        for (int i = 0; i < 3; ++i) wrapper->invokeOnMainThread(timer.get());
    }).join();
    EXPECT_TRUE(wrapper->isPending());
    ASSERT_TRUE(runMainUntil([&] { return !wrapper->isPending(); }));
    EXPECT_EQ(target->count(), 1u);

    // Once the run is over the next firing queues again.
    wrapper->invokeOnMainThread(timer.get());
    ASSERT_TRUE(runMainUntil([&] { return !wrapper->isPending(); }));
    EXPECT_EQ(target->count(), 2u);
    timer->invalidate();
}

TEST_F(ThreadTimerTest, InvalidatingCancelsAQueuedRunOneShotOrNot)
{
    Invocation tick(target.get(), Sel("tick"));
    for (bool oneShot : { true, false }) {
        auto wrapper = make<KXThreadInvocationWrapper>(tick, nullptr, oneShot);
        auto timer = Timer::make(Date { 0 }, DBL_MAX, [](Timer*) {});
        wrapper->invokeOnMainThread(timer.get());
        ASSERT_TRUE(wrapper->isPending());
        timer->invalidate();
        ASSERT_TRUE(runMainUntil([&] { return !wrapper->isPending(); }));
        EXPECT_EQ(target->count(), 0u) << "one-shot " << oneShot;
    }
}

// MARK: Main-thread invocations

TEST_F(ThreadTimerTest, IdenticalInvocationsAreMergedUnlessAccumulating)
{
    auto other = make<TickTarget>();
    auto show = [&](TickTarget* t, const char* text) { return Invocation(t, Sel("show:"), { Value(text) }); };
    std::thread([&] {
        KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(show(target.get(), "one"), false);
        KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(show(other.get(), "elsewhere"), false);
        KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(show(target.get(), "two"), false);
        KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(Invocation(target.get(), Sel("tick")), false);
        KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(show(target.get(), "three"), false);
    }).join();
    EXPECT_EQ(KXThreadInvocationsContainer::sharedContainer()->waitingCount(), 3u);
    ASSERT_TRUE(runMainUntil(
        [&] { return KXThreadInvocationsContainer::sharedContainer()->waitingCount() == 0 && target->count() == 2; }));
    ASSERT_EQ(target->count(), 2u);
    EXPECT_EQ(target->calls[0].value, Value("three")); // in the place of the first, with the last arguments
    EXPECT_EQ(target->calls[1].method, "tick");
    EXPECT_TRUE(target->calls[0].onMain);
    ASSERT_EQ(other->count(), 1u);

    target->calls.clear();
    for (const char* text : { "a", "b", "c" })
        KXThreadTimers::quorInvokeOnMainThreadAccumulateIdentical(show(target.get(), text), true);
    ASSERT_TRUE(runMainUntil([&] { return target->count() == 3; }));
    EXPECT_EQ(target->calls[0].value, Value("a"));
    EXPECT_EQ(target->calls[1].value, Value("b"));
    EXPECT_EQ(target->calls[2].value, Value("c"));
}

TEST_F(ThreadTimerTest, ContainerAnswersWhetherARunMustBeQueued)
{
    auto container = KXThreadInvocationsContainer::sharedContainer();
    EXPECT_TRUE(container->addInvocationAccumulatively(Invocation(target.get(), Sel("tick"))));
    EXPECT_FALSE(container->addInvocationNotAccumulatively(Invocation(target.get(), Sel("show:"), { Value(1) })));
    container->invoke();
    EXPECT_EQ(target->count(), 2u);
    EXPECT_EQ(container->waitingCount(), 0u);
}
