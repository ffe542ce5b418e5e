/*
 * Checks how animation options turn playback time into path time, and how a playback clock runs,
 * pauses and ends, with time moved by hand through ManualTicks. One fake owner feeds both sides:
 * it answers the times object from its structure and options, and hands the resulting playback
 * duration to the clock. The clock calls back into the same owner, which stores starts, ticks and
 * ends for the tests to compare. Options are set before the clock starts; then the ticks advance
 * and the records are read.
 */
#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXAnimationPlaybackState.h"
#include "deckcore/animation/KXAnimationPlaybackTimer.h"
#include "deckcore/animation/KXAnimationStructure.h"
#include "deckcore/animation/KXAnimationTimes.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// What an animation answers its times and clock: a straight path whose last key frame is the
// path duration d, options, and a record of the clock's reports.
class FakeOwner : public KXAnimationTimesDataSource, public KXAnimationPlaybackStateOwner {
public:
    explicit FakeOwner(double pathDuration, size_t keyFrames = 2)
    {
        auto path = plat::make<plat::BezierPath>();
        path->moveToPoint({ 0, 0 });
        for (size_t i = 1; i < keyFrames; ++i) path->lineToPoint({ double(i) * 10, 0 });
        std::vector<double> times;
        // Spreads the times evenly and ends on the duration itself: 4 s with two key frames gives
        // 2 and 4, so the first key frame is not at 0.
        for (size_t i = 0; i < keyFrames; ++i) times.push_back(pathDuration * double(i + 1) / double(keyFrames));
        structure->setPathKeyFrames(path.get(), times);
        times_->setDataSource(this);
        clock->setOwner(this);
    }
    virtual ~FakeOwner()
    {
        // The clock is stopped while it still has its owner, since an end reported here writes
        // into members that are alive until this body is done.
        clock->stop();
        clock->setOwner(nullptr);
    }

    KXAnimationTimes* times() { return times_.get(); }

    KXAnimationStructure* structureForAnimationTimes(KXAnimationTimes*) override { return structure.get(); }
    KXAnimationOptions* optionsForAnimationTimes(KXAnimationTimes*) override { return options.get(); }
    int32_t timesPerSecondForAnimationTimes(KXAnimationTimes*) override { return options->timesPerSecond(); }
    int32_t normalTimesPerSecondForAnimationTimes(KXAnimationTimes*) override
    {
        // Key frames per second of path: 12 over 2 s give 6. The cast drops any fraction.
        return int32_t(double(structure->pathKeyFrames().size()) / structure->duration());
    }
    double playbackDurationForAnimationPlaybackState(KXAnimationPlaybackState*) override
    {
        return times_->playbackDuration();
    }
    bool usesNormalTimesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*) override
    {
        return options->speedMode() != 2;
    }
    int32_t timesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*) override
    {
        return options->timesPerSecond();
    }
    void playbackWillStartForAnimationPlaybackState(KXAnimationPlaybackState*) override { ++starts; }
    void playbackTimeDidChangeForAnimationPlaybackState(KXAnimationPlaybackState* state) override
    {
        ticks.push_back(state->playbackTime());
        if (onTick) onTick();
    }
    void playbackDidEndForAnimationPlaybackState(KXAnimationPlaybackState* state) override
    {
        // The time has to be taken here: after a finished run the clock reads 0 again.
        ends.push_back(state->playbackTime());
        if (onEnd) onEnd();
    }

    plat::Ref<KXAnimationStructure> structure = plat::make<KXAnimationStructure>();
    plat::Ref<KXAnimationOptions> options = plat::make<KXAnimationOptions>();
    plat::Ref<KXAnimationPlaybackState> clock = plat::make<KXAnimationPlaybackState>();
    int starts = 0;
    std::vector<double> ticks;
    std::vector<double> ends;
    std::function<void()> onTick, onEnd;

private:
    plat::Ref<KXAnimationTimes> times_ = plat::make<KXAnimationTimes>();
};

} // namespace

TEST(AnimationTiming, PlaybackTimesMapToPathTimesAndLegs)
{
    struct Case {
        const char* name;
        std::function<void(KXAnimationOptions&)> set;
        double d, time;
        // One pass of the path lasts e, one loop L and the whole run D. Back and forth makes L
        // twice e, and D is -1 for a run without end.
        double e, L, D, loopTime, pathTime;
        bool returning;
    };
    const std::vector<Case> cases {
        { "multiplier 2", [](KXAnimationOptions& o) { o.setSpeedMultiplier(2); }, 4, 1, 2, 2, 2, 1, 2, false },
        { "back and forth, returning", [](KXAnimationOptions& o) { o.setPlayBackAndForth(true); }, 3, 4, 3, 6, 6, 4, 2,
            true },
        { "back and forth backward, going",
            [](KXAnimationOptions& o) {
                // Backward play starts at the path's end, so 1 s into the going leg is 3 - 1 = 2
                // on the path.
                o.setPlayBackAndForth(true);
                o.setPlaybackDirection(1);
            },
            3, 1, 3, 6, 6, 1, 2, false },
        { "backward", [](KXAnimationOptions& o) { o.setPlaybackDirection(1); }, 3, 1, 3, 3, 3, 1, 2, false },
        { "3 path repeats",
            [](KXAnimationOptions& o) {
                o.setLoopMode(2);
                o.setLoopPathRepeats(3);
            },
            2, 5, 2, 2, 6, 1, 1, false },
        { "3 path repeats, resting at the end",
            [](KXAnimationOptions& o) {
                // At 6 s the remainder of 6 by 2 would be 0, the path's start, but a finished run
                // has to stay at the end, 2.
                o.setLoopMode(2);
                o.setLoopPathRepeats(3);
            },
            2, 6, 2, 2, 6, 2, 2, false },
        { "forever", [](KXAnimationOptions& o) { o.setLoopMode(1); }, 2, 7.5, 2, 2, -1, 1.5, 1.5, false },
        { "2.5 seconds",
            [](KXAnimationOptions& o) {
                // The run may end inside a loop: 2.5 s over loops of 1 s stops at 0.5, with no
                // move to the path's end.
                o.setLoopMode(3);
                o.setLoopSeconds(2.5);
            },
            1, 2.5, 1, 1, 2.5, 0.5, 0.5, false },
        { "clamped duration",
            [](KXAnimationOptions& o) {
                // The 2 s path is stretched to 8 s, so 4 s of playback is half way, 1 s on the
                // path.
                o.setSpeedMode(1);
                o.setClampedDuration(8);
            },
            2, 4, 8, 8, 8, 4, 1, false },
        { "frame repeats", [](KXAnimationOptions& o) { o.setLoopMode(4); }, 2, 3, 2, 2, -1, 1, 1, false },
        { "unknown loop mode", [](KXAnimationOptions& o) { o.setLoopMode(9); }, 2, 1, 2, 2, 0, 0, 0, false },
        { "unknown speed mode", [](KXAnimationOptions& o) { o.setSpeedMode(5); }, 2, 1, 0, 0, 0, 0, 2, false },
    };
    for (const Case& c : cases) {
        FakeOwner owner(c.d);
        c.set(*owner.options);
        KXAnimationTimes* t = owner.times();
        EXPECT_DOUBLE_EQ(t->pathPlaybackDuration(), c.e) << c.name;
        EXPECT_DOUBLE_EQ(t->loopPlaybackDuration(), c.L) << c.name;
        EXPECT_DOUBLE_EQ(t->playbackDuration(), c.D) << c.name;
        EXPECT_NEAR(t->loopPlaybackTimeForPlaybackTime(c.time), c.loopTime, 1e-9) << c.name;
        EXPECT_NEAR(t->pathTimeForPlaybackTime(c.time), c.pathTime, 1e-9) << c.name;
        EXPECT_EQ(t->isReturningAtPlaybackTime(c.time), c.returning) << c.name;
    }

    // 12 key frames over 2 s of path (6 a second) played at 3 a second.
    FakeOwner perSecond(2, 12);
    perSecond.options->setSpeedMode(2);
    perSecond.options->setTimesPerSecond(3);
    // Half the normal 6 a second doubles the 2 s of path to 4 s, the time twelve key frames take
    // at 3 a second.
    EXPECT_DOUBLE_EQ(perSecond.times()->pathPlaybackDuration(), 4);
}

TEST(AnimationTiming, TheClockEndsARunAtItsDurationAndReportsItOnce)
{
    // Declared before the owner and so destroyed after it, because the owner's destructor still
    // stops its clock.
    KXPlaybackClock::ManualTicks ticks(1000);
    FakeOwner owner(4);
    owner.options->setSpeedMultiplier(2);
    owner.clock->start();
    EXPECT_EQ(owner.starts, 1);
    EXPECT_TRUE(owner.clock->isPlaying());
    ticks.advance(1);
    owner.clock->updatePlaybackTime();
    EXPECT_NEAR(owner.clock->playbackTime(), 1, 1e-9);
    EXPECT_NEAR(owner.times()->pathTimeForPlaybackTime(owner.clock->playbackTime()), 2, 1e-9);
    // The total of 2.5 s passes the end of the run at 4 / 2 = 2 s. Both the last tick and the
    // reported end are held at 2, whatever the moment of the tick that noticed it.
    ticks.advance(1.5);
    ASSERT_EQ(owner.ends.size(), 1u);
    EXPECT_DOUBLE_EQ(owner.ends[0], 2);
    EXPECT_DOUBLE_EQ(owner.clock->playbackTime(), 0);
    EXPECT_FALSE(owner.clock->isPlaying());
    EXPECT_DOUBLE_EQ(owner.ticks.back(), 2);
    // The shared timer stops once no clock is left.
    ticks.advance(1);
    EXPECT_FALSE(KXAnimationPlaybackTimer::sharedPlaybackTimer()->isTimerRunning());
    EXPECT_TRUE(ticks.scheduled().empty());
}

TEST(AnimationTiming, PausingKeepsTheTimeAndAStopWhilePausedReportsIt)
{
    KXPlaybackClock::ManualTicks ticks;
    FakeOwner owner(10);
    owner.clock->start();
    ticks.advance(1.2);
    owner.clock->pause();
    EXPECT_TRUE(owner.clock->isPaused());
    EXPECT_FALSE(owner.clock->isPlaying());
    const size_t ticksBefore = owner.ticks.size();
    ticks.advance(10);
    EXPECT_EQ(owner.ticks.size(), ticksBefore);
    owner.clock->resume();
    // The 10 s spent on pause leave no trace: the time goes on from 1.2, not from 11.2.
    EXPECT_NEAR(owner.ticks.back(), 1.2, 1e-9);
    ticks.advance(1);
    owner.clock->updatePlaybackTime();
    EXPECT_NEAR(owner.clock->playbackTime(), 2.2, 1e-9);

    ticks.advance(1);
    owner.clock->pause();
    ticks.advance(10);
    // The run was paused at 2.2 + 1 = 3.2, and stopping reports that time even though 10 s more
    // have gone by.
    owner.clock->stop();
    ASSERT_EQ(owner.ends.size(), 1u);
    EXPECT_NEAR(owner.ends[0], 3.2, 1e-9);
}

TEST(AnimationTiming, AClockStoppedInsideATickIsNotMovedAgain)
{
    KXPlaybackClock::ManualTicks ticks;
    FakeOwner first(1), second(10);
    // Start order matters here: the first clock has to come before the second in the shared list,
    // or the second would already have moved when it is stopped.
    first.clock->start();
    second.clock->start();
    // The first clock's end, inside the shared tick, stops the second, which comes later in that
    // tick's list of clocks.
    size_t secondTicksAtStop = 0;
    first.onEnd = [&] {
        second.clock->stop();
        // Counted after the stop, so a tick sent by the stop itself is allowed and only a later
        // one fails the test.
        secondTicksAtStop = second.ticks.size();
    };
    ticks.advance(1.1);
    ASSERT_EQ(first.ends.size(), 1u);
    ASSERT_EQ(second.ends.size(), 1u);
    EXPECT_EQ(second.ticks.size(), secondTicksAtStop);
    EXPECT_FALSE(second.clock->isPlaying());
}

TEST(AnimationTiming, RunsThatCannotLastEndAtOnceWithoutTimer)
{
    struct Case {
        const char* name;
        std::function<void(KXAnimationOptions&)> set;
        double d;
    };
    const std::vector<Case> cases {
        { "multiplier 0", [](KXAnimationOptions& o) { o.setSpeedMultiplier(0); }, 2 },
        { "clamped duration 0",
            [](KXAnimationOptions& o) {
                o.setSpeedMode(1);
                o.setClampedDuration(0);
            },
            2 },
        { "times per second 0",
            [](KXAnimationOptions& o) {
                o.setSpeedMode(2);
                o.setTimesPerSecond(0);
            },
            2 },
        { "times per second -3",
            [](KXAnimationOptions& o) {
                o.setSpeedMode(2);
                o.setTimesPerSecond(-3);
            },
            2 },
        { "path of no duration", [](KXAnimationOptions&) {}, 0 },
        { "negative loop seconds",
            [](KXAnimationOptions& o) {
                // A duration of -1 also stands for an endless run, as the forever row of the first
                // test expects, so this checks that negative seconds are not taken for one.
                o.setLoopMode(3);
                o.setLoopSeconds(-1);
            },
            2 },
    };
    KXPlaybackClock::ManualTicks ticks;
    for (const Case& c : cases) {
        FakeOwner owner(c.d);
        c.set(*owner.options);
        owner.clock->start();
        // Checked before the ticks advance: the end has to arrive within start itself.
        EXPECT_EQ(owner.ends.size(), 1u) << c.name;
        EXPECT_TRUE(owner.ticks.empty()) << c.name;
        EXPECT_FALSE(owner.clock->isPlaying()) << c.name;
        EXPECT_TRUE(ticks.scheduled().empty()) << c.name;
        ticks.advance(1);
        EXPECT_EQ(owner.ends.size(), 1u) << c.name;
    }
}

TEST(AnimationTiming, TheTimesPerSecondModeTicksOnAPrivateTimer)
{
    KXPlaybackClock::ManualTicks ticks;
    FakeOwner owner(2, 12);
    owner.options->setSpeedMode(2);
    owner.options->setTimesPerSecond(3);
    owner.clock->start();
    auto scheduled = ticks.scheduled();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_NEAR(scheduled[0].interval, 1.0 / 3, 1e-12);
    // The owner answered no to the normal rate, so the clock got a timer of its own and the shared
    // one stays idle.
    EXPECT_FALSE(KXAnimationPlaybackTimer::sharedPlaybackTimer()->isTimerRunning());
    ticks.advance(1);
    // Ticks fall at 1/3, 2/3 and 1 s. Twelve key frames at 3 a second last 4 s, so the run is
    // still going.
    EXPECT_EQ(owner.ticks.size(), 3u);
    owner.clock->stop();
}
