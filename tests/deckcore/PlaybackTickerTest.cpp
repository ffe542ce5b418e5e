/*
 * Checks repeating and one-shot playback ticks under two kinds of time: a manual clock that a test
 * advances by hand, and real time served by the main run loop. While a ManualTicks object is
 * current, KXPlaybackClock::now() answers its time and advance() fires the ticks that fall due
 * before it returns. Such objects nest, the innermost being current. A tick lives only as long as
 * someone holds the reference it was made with, so tests keep it in a local even where they never
 * read it. The last test makes no manual clock and must run the main loop for its callbacks to
 * arrive.
 */
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/Thread.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Firing {
    std::string name;
    double time;
};

} // namespace

TEST(PlaybackTicker, ManualTicksFireEveryDueTickInTimeOrderAtItsOwnTime)
{
    KXPlaybackClock::ManualTicks ticks(100);
    std::vector<Firing> firings;
    // The callback copies the name, because the parameter is gone when the tick fires, but shares
    // the one list of firings. Times are stored relative to the start at 100.
    auto record = [&](std::string name) {
        return [&, name] { firings.push_back({ name, KXPlaybackClock::now() - 100 }); };
    };
    auto a = KXPlaybackTicker::repeating(0.1, record("a"));
    auto b = KXPlaybackTicker::repeating(0.25, record("b"));
    auto once = KXPlaybackTicker::oneShot(0.3, record("once"));

    EXPECT_EQ(KXPlaybackClock::now(), 100);
    ticks.advance(0.5);
    // Equal due times fire in creation order; the one-shot fires once.
    std::vector<Firing> expected { { "a", 0.1 }, { "a", 0.2 }, { "b", 0.25 }, { "a", 0.3 }, { "once", 0.3 },
        { "a", 0.4 }, { "a", 0.5 }, { "b", 0.5 } };
    ASSERT_EQ(firings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(firings[i].name, expected[i].name) << i;
        EXPECT_NEAR(firings[i].time, expected[i].time, 1e-9) << i;
    }
    EXPECT_FALSE(once->isValid());
    EXPECT_NEAR(KXPlaybackClock::now(), 100.5, 1e-12);

    auto listed = ticks.scheduled();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].tick, a.get());
    EXPECT_DOUBLE_EQ(listed[0].interval, 0.1);
    EXPECT_EQ(listed[1].tick, b.get());
}

TEST(PlaybackTicker, RepeatingTicksCountWholeIntervalsWithoutDrift)
{
    // Due times are start + k × interval however the clock is advanced: many small steps give the
    // same count as one large one.
    KXPlaybackClock::ManualTicks ticks;
    int count = 0;
    auto tick = KXPlaybackTicker::repeating(1.0 / 32, [&] { ++count; });
    ticks.advance(1.0);
    EXPECT_EQ(count, 32);
    // 60 steps of 1/64 make 0.9375 s, which is 30 intervals: 32 + 30 = 62. The 10 s below add 320.
    // Powers of two keep these sums exact.
    for (int i = 0; i < 60; ++i) ticks.advance(1.0 / 64);
    EXPECT_EQ(count, 62);
    ticks.advance(10);
    EXPECT_EQ(count, 382);
}

TEST(PlaybackTicker, StoppedFreedAndRefusedTicksDoNotFire)
{
    KXPlaybackClock::ManualTicks ticks;
    int self = 0, other = 0, freed = 0;
    plat::Ref<KXPlaybackTick> otherTick;
    plat::Ref<KXPlaybackTick> selfTick = KXPlaybackTicker::repeating(0.1, [&] {
        ++self;
        selfTick->invalidate();
        otherTick->invalidate(); // due at the same time, later in order
    });
    otherTick = KXPlaybackTicker::repeating(0.1, [&] { ++other; });
    KXPlaybackTicker::repeating(0.1, [&] { ++freed; }); // nobody keeps it
    ticks.advance(1);
    EXPECT_EQ(self, 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(freed, 0);
    EXPECT_TRUE(ticks.scheduled().empty());

    for (double interval : { 0.0, -1.0, double(NAN), double(INFINITY) })
        EXPECT_FALSE(KXPlaybackTicker::repeating(interval, [] {})) << interval;
    // A step that is negative or not a number leaves the clock at the 1 s reached above.
    ticks.advance(-1);
    ticks.advance(NAN);
    EXPECT_DOUBLE_EQ(KXPlaybackClock::now(), 1);
}

TEST(PlaybackTicker, ManualClocksNestAndStopTheirTicksWhenTheyGo)
{
    double outerNow;
    plat::Ref<KXPlaybackTick> innerTick;
    {
        KXPlaybackClock::ManualTicks outer(5);
        {
            KXPlaybackClock::ManualTicks inner(50);
            innerTick = KXPlaybackTicker::repeating(1, [] {});
            EXPECT_EQ(KXPlaybackClock::ManualTicks::current(), &inner);
            EXPECT_EQ(KXPlaybackClock::now(), 50);
        }
        EXPECT_FALSE(innerTick->isValid());
        outerNow = KXPlaybackClock::now();
        EXPECT_EQ(KXPlaybackClock::ManualTicks::current(), &outer);
    }
    EXPECT_EQ(outerNow, 5);
    EXPECT_EQ(KXPlaybackClock::ManualTicks::current(), nullptr);
}

TEST(PlaybackTicker, RealTicksRunTheirWorkOnTheMainThread)
{
    int repeated = 0, once = 0, stopped = 0;
    bool onMain = true;
    auto repeating = KXPlaybackTicker::repeating(0.005, [&] {
        ++repeated;
        onMain = onMain && plat::Thread::isMainThread();
    });
    // An interval of 0 is accepted for a one-shot, though a repeating tick refuses it.
    auto oneShot = KXPlaybackTicker::oneShot(0, [&] { ++once; });
    auto cancelled = KXPlaybackTicker::oneShot(0, [&] { ++stopped; });
    cancelled->invalidate();
    ASSERT_TRUE(quortest::runMainUntil([&] { return repeated >= 3 && once == 1; }));
    repeating->invalidate();
    // One more pass gives a stray callback the chance to run before the counts are read.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_TRUE(onMain);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(stopped, 0);
}
