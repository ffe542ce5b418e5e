// The transition player: its tick interval, the time it reads from the playback clock over a
// range, the changes of timing while it plays, and the durations and rates it refuses to hang on.
// The clock is the test's: each step sets the time and waits on the main loop for a tick to read
// it.
#include "deckcore/effects/KXTransitionPlayer.h"
#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Every change of time is a new picture.
class EveryTimeEffect : public KXTransitionEffect {
    QUOR_OBJECT(EveryTimeEffect, KXTransitionEffect)
public:
    // Makes each tick that moves the time show up in the delegate's frames, while a tick that
    // reads an unchanged clock adds nothing.
    bool isNewFrameAtTime(double time, double previousTime) const override { return time != previousTime; }
};

class RecordingDelegate final : public KXTransitionPlayerDelegate {
public:
    RecordingDelegate() = default;
    RecordingDelegate(const RecordingDelegate&) = default;
    // Tests clear the recordings with "delegate = {}". The object stays where it is, so the
    // player's pointer to it remains good.
    RecordingDelegate& operator=(const RecordingDelegate&) = default;
    virtual ~RecordingDelegate() = default;

    std::vector<double> frames;
    int finishes = 0;
    // NaN equals nothing, itself included, so a check on this value fails unless a finish has
    // really been reported.
    double finishedAt = kNaN;
    void transitionPlayerDidPlayNewFrame(KXTransitionPlayer* player) override
    {
        // Read from the player during the call, so the player must have moved its time on before
        // it tells the delegate.
        frames.push_back(player->transitionTime());
    }
    void transitionPlayerDidFinish(KXTransitionPlayer* player) override
    {
        ++finishes;
        finishedAt = player->transitionTime();
    }
};

class TransitionPlayerTest : public ::testing::Test {
protected:
    // The offsets added to this are fractions such as 0.25 and 0.375, which binary numbers hold
    // exactly. 4096.375 less 4096 is exactly 0.375, so times can be compared with ==.
    static constexpr double kStart = 4096;

    plat::AutoreleasePool pool;
    double now = kStart;
    // Reads the member above on each call, so assigning to now moves the player's clock. It is
    // declared before the player and therefore stays in force until the player is gone.
    KXPlaybackClock::Override clock { [this] { return now; } };
    // Declared before the player and so destroyed after it; the player is given only its address.
    RecordingDelegate delegate;
    plat::Ref<KXTransitionPlayer> player = plat::make<KXTransitionPlayer>();

    void SetUp() override
    {
        player->setDelegate(&delegate);
        player->setTransitionEffect(plat::make<EveryTimeEffect>().get());
    }
    // A test may end in the middle of playing. Stopping here keeps the timer from ticking later,
    // when the delegate and the clock no longer exist.
    void TearDown() override { player->stop(); }

    // Moves the clock to `seconds` after the start and waits for a tick that shows `time`.
    ::testing::AssertionResult tickAt(double seconds, double time)
    {
        // Setting the time does nothing by itself: the player's timer has to fire on the main loop
        // to read it, which is what the wait below lets happen.
        now = kStart + seconds;
        if (quortest::runMainUntil([&] { return player->transitionTime() == time; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "time " << player->transitionTime() << ", expected " << time;
    }
    bool waitForFinish()
    {
        // The count is not reset here. A test that waits for a second finish has to clear the
        // delegate first, or this returns at once.
        return quortest::runMainUntil([&] { return delegate.finishes > 0; });
    }
};

} // namespace

QUOR_DEFINE_CLASS(EveryTimeEffect, "TestEveryTimeTransitionEffect")

TEST_F(TransitionPlayerTest, IntervalIsTheRateCeilingOrTheWholeShortTransition)
{
    const struct {
        double fps;
        double duration;
        double interval;
    } cases[] = {
        { 0, 2, 1.0 / 60 },
        { 120, 2, 1.0 / 60 },
        { 24, 2, 1.0 / 24 },
        { 60, 0.01, 0.01 },
        // Rates that would make a negative or NaN interval count as the ceiling.
        { -5, 2, 1.0 / 60 },
        { kNaN, 2, 1.0 / 60 },
        { kInfinity, 2, 1.0 / 60 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.duration << " s");
        player->setMaxFPS(c.fps);
        player->setDuration(c.duration);
        EXPECT_DOUBLE_EQ(player->timeInterval(), c.interval);
    }
}

TEST_F(TransitionPlayerTest, RateAndDurationComeFromTheDefaults)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // The standard defaults are shared by the process, so the values found are put back once the
    // player has been made.
    plat::Value oldFPS = defaults->objectForKey(KXDefaultTransitionFPSDefaultsKey);
    plat::Value oldDuration = defaults->objectForKey(KXDefaultTransitionDurationDefaultsKey);
    defaults->setDoubleForKey(24, KXDefaultTransitionFPSDefaultsKey);
    defaults->setDoubleForKey(1.5, KXDefaultTransitionDurationDefaultsKey);
    // Made while the test's values are in place and checked after they are gone, which shows that
    // a player reads the defaults when it is made and not later.
    auto configured = plat::make<KXTransitionPlayer>();
    defaults->setObjectForKey(oldFPS, KXDefaultTransitionFPSDefaultsKey);
    defaults->setObjectForKey(oldDuration, KXDefaultTransitionDurationDefaultsKey);

    EXPECT_EQ(configured->maxFPS(), 24);
    EXPECT_EQ(configured->duration(), 1.5);
    EXPECT_DOUBLE_EQ(configured->timeInterval(), 1.0 / 24);
    EXPECT_EQ(configured->transitionPlayRangeStartTime(), 0);
    EXPECT_EQ(configured->transitionPlayRangeDuration(), 1);
    EXPECT_FALSE(configured->isPlaying());
}

TEST_F(TransitionPlayerTest, PlaysTheClockIntoTimeAndFinishesOnceAtTheEnd)
{
    // Two seconds for the whole interval, so half a second on the clock is 0.25 in transition
    // time.
    player->setDuration(2);
    ASSERT_TRUE(player->start());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->transitionTime(), 0);
    ASSERT_TRUE(tickAt(0.5, 0.25));
    ASSERT_TRUE(tickAt(1, 0.5));
    EXPECT_EQ(delegate.finishes, 0);
    // Late ticks never pass the end.
    now = kStart + 7;
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(player->transitionTime(), 1);
    EXPECT_EQ(delegate.finishedAt, 1);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_GE(delegate.frames.size(), 3u);
    // Starting reports no picture for time 0; the first one comes with the first tick that moves
    // the time.
    EXPECT_EQ(delegate.frames[0], 0.25);
    EXPECT_EQ(delegate.frames.back(), 1);
    // Gives a timer that was left running one more chance to fire and report a second end.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(delegate.finishes, 1);
}

TEST_F(TransitionPlayerTest, RangesPlayPartsOfTheIntervalInEitherDirection)
{
    // A range plays at the pace of the whole transition, so with 2 s it lasts twice its length and
    // is half-way after as many seconds as it is long. For (0.25, 0.5) that is 0.5 after 0.5 s and
    // 0.75 after 1 s. A negative length plays downwards from the start.
    const struct {
        double start, length;
        double halfway; // the time half-way through the range
        double end;
    } cases[] = {
        { 1, -1, 0.5, 0 },
        { 0, 0.5, 0.25, 0.5 },
        { 0.25, 0.5, 0.5, 0.75 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.start << ", " << c.length);
        delegate = {};
        // Set back before start(), as playing is timed from the clock's reading at that call.
        now = kStart;
        player->setDuration(2);
        player->setTransitionPlayRangeStartTimeDuration(c.start, c.length);
        ASSERT_TRUE(player->start());
        // The time is at the start of the range as soon as start() returns, before any tick.
        EXPECT_EQ(player->transitionTime(), c.start);
        ASSERT_TRUE(tickAt(std::fabs(c.length), c.halfway));
        // (0, 0.5) of 2 s ends after 1 s: half the duration.
        now = kStart + (std::fabs(c.length) * 2);
        ASSERT_TRUE(waitForFinish());
        EXPECT_EQ(delegate.finishedAt, c.end);
        EXPECT_EQ(delegate.finishes, 1);
    }
}

TEST_F(TransitionPlayerTest, TimeSetWhilePlayingJumpsAndPlayingGoesOnFromIt)
{
    // While the player is stopped this only sets the time. The start() below begins at the range's
    // start again, as the first tick at 0.25 shows.
    player->setTransitionTime(0.75);
    EXPECT_EQ(player->transitionTime(), 0.75);
    EXPECT_FALSE(player->isPlaying());

    player->setDuration(1);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(0.25, 0.25));
    player->setTransitionTime(0.75);
    EXPECT_EQ(player->transitionTime(), 0.75);
    // The new picture is reported from within the setter, without waiting for a tick.
    EXPECT_EQ(delegate.frames.back(), 0.75);
    // An eighth of a second after the jump at 0.25 s, so 0.75 + 0.125. The end now comes at 0.5 s
    // instead of 1 s.
    ASSERT_TRUE(tickAt(0.375, 0.875));
    now = kStart + 0.5;
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(delegate.finishedAt, 1);
}

TEST_F(TransitionPlayerTest, TimeSetWhilePlayingBackwardsGoesOnDownwards)
{
    // The jump keeps the direction: from 0.75 a backward range goes on down, not back up to its
    // start first.
    player->setDuration(1);
    player->setTransitionPlayRangeStartTimeDuration(1, -1);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(0.125, 0.875));
    player->setTransitionTime(0.75);
    EXPECT_EQ(player->transitionTime(), 0.75);
    // An eighth of a second after the jump, so 0.75 - 0.125. The end is then due at 0.875 s,
    // before the clock's next stop at 1 s.
    ASSERT_TRUE(tickAt(0.25, 0.625));
    now = kStart + 1;
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(delegate.finishedAt, 0);
}

TEST_F(TransitionPlayerTest, ChangingTheDurationWhilePlayingKeepsTheTime)
{
    player->setDuration(2);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(1, 0.5));
    // The clock stands at 1 s with half the interval left. At the new pace one more second adds a
    // quarter, giving 0.75 at 2 s and the end at 3 s.
    player->setDuration(4);
    EXPECT_EQ(player->transitionTime(), 0.5);
    // The remaining half now takes two seconds.
    ASSERT_TRUE(tickAt(2, 0.75));
    now = kStart + 3;
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(delegate.finishedAt, 1);

    // A duration of no length while playing finishes at once.
    delegate = {};
    now = kStart;
    player->setDuration(2);
    ASSERT_TRUE(player->start());
    player->setDuration(0);
    // The finish is reported from within setDuration(); the main loop has not run since.
    EXPECT_EQ(delegate.finishes, 1);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(TransitionPlayerTest, RangeChangedWhilePlayingGoesOnFromTheCurrentTime)
{
    player->setDuration(2);
    // Half the interval at the pace of 2 s: after 0.25 s the time is 0.5 + 0.125 = 0.625.
    player->setTransitionPlayRangeStartTimeDuration(0.5, 0.5);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(0.25, 0.625));
    // The start moved back: the time stays and goes on.
    player->setTransitionPlayRangeStartTimeDuration(0, 1);
    EXPECT_EQ(player->transitionTime(), 0.625);
    // Turned round: from there back down towards 0.
    player->setTransitionPlayRangeStartTimeDuration(1, -1);
    EXPECT_EQ(player->transitionTime(), 0.625);
    // A quarter of a second after the range was turned round, at half a unit per second, so 0.625
    // - 0.125.
    ASSERT_TRUE(tickAt(0.5, 0.5));
    // A range that is not finite is refused.
    player->setTransitionPlayRangeStartTimeDuration(kNaN, 1);
    player->setTransitionPlayRangeStartTimeDuration(0, kInfinity);
    // Start and length are refused together. Had the start of the second call been taken without
    // its infinite length, it would be 0 here.
    EXPECT_EQ(player->transitionPlayRangeStartTime(), 1);
    EXPECT_EQ(player->transitionPlayRangeDuration(), -1);
}

TEST_F(TransitionPlayerTest, DurationsThatCannotPlayEndAtOnce)
{
    // A stored duration of −1 or NaN would tick at a negative or NaN interval, NaN for good.
    for (double duration : { 0.0, -1.0, kNaN, kInfinity }) {
        SCOPED_TRACE(duration);
        player->setDuration(duration);
        // Playing does not begin, so no finish is reported either; callers learn of it from the
        // result.
        EXPECT_FALSE(player->start());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(delegate.finishes, 0);
    }
    player->setDuration(1);
    ASSERT_TRUE(player->start());
    player->setDuration(kNaN);
    EXPECT_FALSE(player->isPlaying());
    // Here playing had begun, so the same kind of duration ends it with a finish, as setting 0
    // does.
    EXPECT_EQ(delegate.finishes, 1);
}

TEST_F(TransitionPlayerTest, StartWhilePlayingReplacesTheTimer)
{
    player->setDuration(1);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(0.5, 0.5));
    // The first play would end at this clock time. It is replaced before the main loop runs again,
    // so its end must not be reported.
    now = kStart + 1;
    ASSERT_TRUE(player->start());
    EXPECT_EQ(player->transitionTime(), 0);
    // Timed from the second start at 1 s, so half a second has passed.
    ASSERT_TRUE(tickAt(1.5, 0.5));
    now = kStart + 2;
    ASSERT_TRUE(waitForFinish());
    // One more pass, in which a timer surviving from the first start could still report an end of
    // its own.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(delegate.finishes, 1);
}

TEST_F(TransitionPlayerTest, WithoutAnEffectNoFramesButTheEndComesOnTime)
{
    // The effect only decides which ticks count as new pictures; the time and the finish do not
    // depend on it.
    player->setTransitionEffect(nullptr);
    player->setDuration(1);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(0.5, 0.5));
    now = kStart + 1;
    ASSERT_TRUE(waitForFinish());
    EXPECT_TRUE(delegate.frames.empty());
    // The plain effect shows a new picture only on reaching the end.
    delegate = {};
    now = kStart;
    player->setTransitionEffect(plat::make<KXTransitionEffect>().get());
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(tickAt(0.5, 0.5));
    EXPECT_TRUE(delegate.frames.empty());
    now = kStart + 1;
    ASSERT_TRUE(waitForFinish());
    // Exactly one picture, at time 1: the tick at 0.5 moved the time but brought none.
    EXPECT_EQ(delegate.frames, std::vector<double> { 1 });
}

// A plain test without the fixture, whose own override of the clock would hide the process clock
// read here.
TEST(PlaybackClock, ReadsTheProcessClockUnlessOverriddenAndOverridesNest)
{
    auto virtualTime = std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false);
    plat::ScopedClock useClock(virtualTime);
    EXPECT_EQ(KXPlaybackClock::now(), 1000);
    {
        KXPlaybackClock::Override outer([] { return 5.0; });
        EXPECT_EQ(KXPlaybackClock::now(), 5);
        {
            KXPlaybackClock::Override inner([] { return 7.0; });
            EXPECT_EQ(KXPlaybackClock::now(), 7);
        }
        // Ending the inner override brings back the outer one, not the process clock.
        EXPECT_EQ(KXPlaybackClock::now(), 5);
    }
    virtualTime->advanceTo(plat::Date { 1002.5 });
    EXPECT_EQ(KXPlaybackClock::now(), 1002.5);
}
