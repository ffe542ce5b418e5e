// Graphic compositions and their player: the player's tick rate and play time on a hand-driven
// clock, its one finish and silent stop, timing changes while it plays and the durations it must
// not hang on; equality and finding compositions by name; and the "Stars" field as drawn.
#include "deckcore/effects/KXGraphicCompositionPlayer.h"
#include "deckcore/effects/KXStarsGraphicComposition.h"
#include "deckcore/model/KXGraphicComposition.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Every change of time is a new picture; every question is counted.
class CountingComposition : public KXGraphicComposition {
    QUOR_OBJECT(CountingComposition, KXGraphicComposition)
public:
    // Mutable because the question arrives through a const method. The tick-rate test sets it to 0
    // before each row and reads it afterwards as the number of ticks.
    mutable int asked = 0;
    bool isNewFrameAtTimeRelativeToTime(double time, double previous) const override
    {
        ++asked;
        // The comparison is exact, so a tick counts as a new picture as soon as the play time has
        // moved at all, and a repeated time does not.
        return time != previous;
    }
};

// A sibling of CountingComposition with nothing of its own. The two share a base but neither
// derives from the other, which is the case the equality test needs.
class OtherComposition : public KXGraphicComposition {
    QUOR_OBJECT(OtherComposition, KXGraphicComposition)
};

class RecordingDelegate final : public KXGraphicCompositionPlayerDelegate {
public:
    RecordingDelegate() = default;
    RecordingDelegate(const RecordingDelegate&) = default;
    RecordingDelegate& operator=(const RecordingDelegate&) = default;
    virtual ~RecordingDelegate() = default;

    std::vector<double> frames;
    int finishes = 0;
    // NaN equals nothing, itself included, so a comparison with this field fails as long as no
    // finish has been recorded.
    double finishedAt = kNaN;
    void graphicCompositionPlayerDidPlayNewFrame(KXGraphicCompositionPlayer* player) override
    {
        // The time is read inside the callback, so the list holds what the player reported at each
        // frame and its last entry is the last picture played.
        frames.push_back(player->playTime());
    }
    void graphicCompositionPlayerDidFinish(KXGraphicCompositionPlayer* player) override
    {
        ++finishes;
        finishedAt = player->playTime();
    }
};

class GraphicCompositionPlayerTest : public ::testing::Test {
protected:
    // Declared first, so it is made before the objects below and destroyed after them.
    plat::AutoreleasePool pool;
    // Declared ahead of the player, so the hand-driven clock exists before the player is made and
    // outlives it. Time moves only when a test calls advance.
    KXPlaybackClock::ManualTicks ticks { 500 };
    RecordingDelegate delegate;
    plat::Ref<CountingComposition> composition = plat::make<CountingComposition>();
    plat::Ref<KXGraphicCompositionPlayer> player = plat::make<KXGraphicCompositionPlayer>();

    void SetUp() override
    {
        player->setDelegate(&delegate);
        player->setGraphicComposition(composition.get());
    }
    // Some tests end while the player is still running. GoogleTest calls this before the fixture's
    // members are destroyed, so the timer stops while clock and delegate still exist.
    void TearDown() override { player->stop(); }
};

} // namespace

QUOR_DEFINE_CLASS(CountingComposition, "GraphicCompositionTest_CountingComposition")
QUOR_DEFINE_CLASS(OtherComposition, "GraphicCompositionTest_OtherComposition")

TEST_F(GraphicCompositionPlayerTest, TicksAtMostSixtyTimesASecondAndWithinAShortDuration)
{
    // Rates of 0, below 0, NaN and above 60 are all expected to give 60 ticks a second, while 24
    // is kept. In the last row a frame of 1/60 s, about 0.0167 s, is longer than the 0.01 s to
    // play, so the interval shrinks to the duration.
    const struct {
        double fps;
        double duration;
        double interval;
        int ticksInOneSecond; // (and half a tick more), or until the end
    } cases[] = {
        { 0, 10, 1.0 / 60, 60 },
        { 100, 10, 1.0 / 60, 60 },
        { 24, 10, 1.0 / 24, 24 },
        { kNaN, 10, 1.0 / 60, 60 },
        { -5, 10, 1.0 / 60, 60 },
        // Shorter than a frame: the one tick lands on the end.
        { 60, 0.01, 0.01, 1 },
    };
    // One player and one delegate serve all rows, so the finishes add up over the loop and are
    // checked after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.duration << " s");
        player->setMaxFPS(c.fps);
        player->setDuration(c.duration);
        EXPECT_DOUBLE_EQ(player->KXGraphicComposition_timeInterval(), c.interval);
        composition->asked = 0;
        ASSERT_TRUE(player->start());
        // Half an interval puts the reading between two ticks, out of reach of rounding. At 24 a
        // second the count is taken at about 1.021 s, after the 24th tick at 1 s and before the
        // 25th at about 1.042 s.
        ticks.advance(c.interval * 0.5);
        EXPECT_EQ(composition->asked, 0) << "the first tick comes one interval after the start";
        ticks.advance(1);
        EXPECT_EQ(composition->asked, c.ticksInOneSecond);
        // The rows of 10 s are still playing here and have to be stopped before the next row sets
        // its timing. Those stops must not count as finishes.
        player->stop();
    }
    EXPECT_EQ(delegate.finishes, 1) << "only the short one ended";
    // Compared exactly, because the finish has to report the duration itself and not a sum of tick
    // intervals.
    EXPECT_EQ(delegate.finishedAt, 0.01);
}

TEST_F(GraphicCompositionPlayerTest, PlayTimeFollowsTheClockAndTheEndComesOnceOnTheTickThatReachesIt)
{
    player->setDuration(0.5);
    ASSERT_TRUE(player->start());
    EXPECT_EQ(player->playTime(), 0);
    ticks.advance(0.26);
    // The play time is that of the last tick, not of the clock: 0.26 s at 60 ticks a second holds
    // 15 whole ticks, and 15/60 is 0.25.
    EXPECT_NEAR(player->playTime(), 0.25, 1e-9);
    EXPECT_EQ(delegate.finishes, 0);
    // One frame for each of the 15 ticks, so the start itself reports none.
    EXPECT_EQ(delegate.frames.size(), 15u);
    ticks.advance(5);
    EXPECT_EQ(delegate.finishes, 1);
    EXPECT_EQ(delegate.finishedAt, 0.5) << "never past the duration";
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(ticks.scheduled().empty()) << "the timer went with the end";
    EXPECT_EQ(delegate.frames.back(), 0.5);

    // A stop is silent.
    ASSERT_TRUE(player->start());
    ticks.advance(0.1);
    player->stop();
    // Long enough to pass the end at 0.5 s had the timer survived the stop. The count of 1 below
    // is still the finish of the first play.
    ticks.advance(1);
    EXPECT_EQ(delegate.finishes, 1);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(GraphicCompositionPlayerTest, DurationsThatCannotPlayDoNotStartAndAnEndlessOneNeverEnds)
{
    // NaN needs its own row because it compares false with everything: a test for a duration of 0
    // or less would let it through.
    for (double duration : { 0.0, -1.0, kNaN }) {
        player->setDuration(duration);
        EXPECT_FALSE(player->start()) << duration;
        EXPECT_FALSE(player->isPlaying());
    }
    for (double duration : { kInfinity, std::numeric_limits<double>::max() }) {
        player->setDuration(duration);
        ASSERT_TRUE(player->start());
        // An hour at 60 ticks a second is 216000 ticks. The tolerance of 1e-6 leaves room for
        // rounding but not for one lost tick of about 0.0167 s.
        ticks.advance(3600);
        EXPECT_NEAR(player->playTime(), 3600, 1e-6);
        EXPECT_TRUE(player->isPlaying());
        player->stop();
    }
    EXPECT_EQ(delegate.finishes, 0);
}

TEST_F(GraphicCompositionPlayerTest, TimingChangesWhilePlaying)
{
    player->setDuration(10);
    ASSERT_TRUE(player->start());
    ticks.advance(2);

    // A new rate makes a new timer; one within 5e-7 s of the old interval does not.
    player->setMaxFPS(30);
    ASSERT_EQ(ticks.scheduled().size(), 1u);
    EXPECT_DOUBLE_EQ(ticks.scheduled()[0].interval, 1.0 / 30);
    // The identity of the tick object is kept, since an equal interval alone would not show
    // whether the timer had been replaced.
    KXPlaybackTick* timer = ticks.scheduled()[0].tick;
    player->setMaxFPS(1 / (1.0 / 30 + 1e-7));
    EXPECT_EQ(ticks.scheduled()[0].tick, timer);

    // A new play time is taken up at once and the clock runs on from it.
    player->setPlayTime(7);
    EXPECT_EQ(player->playTime(), 7);
    // Half an interval more than a second at 30 ticks a second keeps the reading away from a tick,
    // and the check allows one frame either way.
    ticks.advance(1 + 1.0 / 60);
    EXPECT_NEAR(player->playTime(), 8, 1.0 / 30);

    // A duration not above the play time ends at once, once.
    player->setDuration(player->playTime());
    // No time has been advanced since the duration was set, so the finish comes from inside
    // setDuration and not from a tick.
    EXPECT_EQ(delegate.finishes, 1);
    EXPECT_FALSE(player->isPlaying());
    // 4 is again below the play time of about 8, but the player has already stopped, so there is
    // nothing left to finish.
    player->setDuration(4);
    EXPECT_EQ(delegate.finishes, 1);

    // Stopped, the play time is only stored; a second start runs one timer from 0.
    player->setPlayTime(3);
    EXPECT_EQ(player->playTime(), 3);
    player->setDuration(10);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(player->start());
    EXPECT_EQ(ticks.scheduled().size(), 1u);
    // The stored 3 is not a starting point: start goes back to 0.
    EXPECT_EQ(player->playTime(), 0);
}

TEST_F(GraphicCompositionPlayerTest, ADelegateThatRestartsOnTheLastFrameGetsNoFinishForIt)
{
    class Restarting final : public KXGraphicCompositionPlayerDelegate {
    public:
        Restarting() = default;
        Restarting(const Restarting&) = default;
        Restarting& operator=(const Restarting&) = default;
        virtual ~Restarting() = default;
        int finishes = 0, restarts = 0;
        void graphicCompositionPlayerDidPlayNewFrame(KXGraphicCompositionPlayer* p) override
        {
            // The left side is tested first, so restarts counts end frames only. The first one
            // restarts the player; at the second the count is already 1 and the play is left to
            // finish. The exact comparison works because the end frame carries the duration
            // itself.
            if (p->playTime() == p->duration() && restarts++ == 0) p->start();
        }
        void graphicCompositionPlayerDidFinish(KXGraphicCompositionPlayer*) override { ++finishes; }
    } restarting;
    player->setDelegate(&restarting);
    player->setDuration(0.1);
    ASSERT_TRUE(player->start());
    ticks.advance(0.1);
    EXPECT_EQ(restarting.restarts, 1);
    // The frame callback comes before the finish. Once the delegate has started a new play from
    // it, the finish belonging to the old play has to be dropped.
    EXPECT_EQ(restarting.finishes, 0);
    EXPECT_TRUE(player->isPlaying());
    ticks.advance(0.1);
    EXPECT_EQ(restarting.finishes, 1);
}

TEST(GraphicComposition, EqualityTheBaseAnswersAndCompositionsByName)
{
    auto base = plat::make<KXGraphicComposition>();
    auto counting = plat::make<CountingComposition>();
    auto stars = KXGraphicComposition::compositionNamed("Stars");
    ASSERT_TRUE(stars);
    EXPECT_TRUE(stars->isKindOf<KXStarsGraphicComposition>());
    EXPECT_TRUE(stars->isEqual(KXGraphicComposition::compositionNamed("Stars").get()));
    // Equal objects must have equal hashes, or hashed collections would treat them as different.
    EXPECT_EQ(stars->hash(), KXGraphicComposition::compositionNamed("Stars")->hash());
    // Two compositions of unrelated classes are different pictures.
    EXPECT_FALSE(stars->isEqual(counting.get()));
    EXPECT_FALSE(counting->isEqual(plat::make<OtherComposition>().get()));
    EXPECT_FALSE(base->isEqual(plat::make<plat::Object>().get()));
    EXPECT_FALSE(base->isEqual(nullptr));
    EXPECT_TRUE(base->isEqual(plat::make<KXGraphicComposition>().get()));

    EXPECT_FALSE(base->isSlow());
    // The base says no even for two different times, so a composition that moves has to override
    // this, as CountingComposition does.
    EXPECT_FALSE(base->isNewFrameAtTimeRelativeToTime(1, 0));
    EXPECT_FALSE(base->hasQuartzRenderer());
    EXPECT_FALSE(base->hasOpenGLRenderer());
    EXPECT_FALSE(base->createQuartzRendererForSize(plat::Size(10, 10)));
    EXPECT_FALSE(base->createOpenGLRendererForContextPixelFormat(nullptr, nullptr));

    EXPECT_FALSE(KXGraphicComposition::compositionNamed("stars")) << "names compare exactly";
    // The names are reached through static functions and shared by the whole test program, so the
    // entry made here is taken out again below.
    KXGraphicComposition::registerCompositionNamed("Test Counting", [] { return plat::make<CountingComposition>(); });
    EXPECT_TRUE(KXGraphicComposition::compositionNamed("Test Counting")->isKindOf<CountingComposition>());
    // An empty maker removes the name, and the look-up gives null as for a name never registered.
    KXGraphicComposition::registerCompositionNamed("Test Counting", {});
    EXPECT_FALSE(KXGraphicComposition::compositionNamed("Test Counting"));
}

TEST(GraphicComposition, StarsMoveOverBlackAndDrawTheSameFrameForTheSameTime)
{
    plat::AutoreleasePool pool;
    constexpr int W = 160, H = 120;
    auto stars = KXGraphicComposition::compositionNamed("Stars");
    ASSERT_TRUE(stars);
    EXPECT_TRUE(stars->hasQuartzRenderer());
    EXPECT_FALSE(stars->hasOpenGLRenderer());
    EXPECT_TRUE(stars->isNewFrameAtTimeRelativeToTime(0.5, 0.25));
    EXPECT_FALSE(stars->isNewFrameAtTimeRelativeToTime(0.5, 0.5));
    plat::Ref<KXQuartzGraphicCompositionRenderer> renderer = stars->createQuartzRendererForSize(plat::Size(W, H));
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->rendererSize(), plat::Size(W, H));
    EXPECT_TRUE(renderer->inputKeys().empty());
    EXPECT_FALSE(renderer->setValueForInputKey(1.0, "speed"));

    auto frameAt = [&](double time) {
        // The fill marks pixels nobody has drawn: the size checks at the end look for this value
        // to tell untouched from painted.
        std::vector<uint32_t> pixels(W * H, 0x12345678);
        auto context = plat::BitmapContext::create(
            pixels.data(), W, H, 8, W * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        renderer->renderFrameAtTimeInCoreGraphicsContext(time, context.get());
        // The context draws into the memory of pixels, so pending drawing has to be flushed before
        // the vector is returned.
        context->flush();
        return pixels;
    };
    auto lit = [](const std::vector<uint32_t>& pixels) {
        int count = 0;
        // The low byte is a colour component, as opaque black is 0xFF000000. Each comparison adds
        // 0 or 1.
        for (uint32_t p : pixels) count += (p & 0xFF) > 60;
        return count;
    };
    const std::vector<uint32_t> first = frameAt(1.0);
    // Setting the top byte to FF changes nothing only if it was FF already.
    EXPECT_EQ(first[0] | 0xFF000000u, first[0]) << "opaque";
    int black = 0;
    for (uint32_t p : first) black += p == 0xFF000000u;
    EXPECT_GT(black, W * H / 2) << "mostly the black of space";
    EXPECT_GT(lit(first), 20) << "stars";
    EXPECT_EQ(frameAt(1.0), first);
    EXPECT_NE(frameAt(1.1), first) << "the field moves";
    EXPECT_EQ(frameAt(1.0 + KXStarsGraphicComposition::kPeriod * 3), frameAt(1.0)) << "and repeats";
    // Times that are no numbers draw the field at its start rather than nothing.
    EXPECT_EQ(frameAt(kNaN), frameAt(0));
    // Neighbouring doubles near 1e300 lie far more than a second apart, so no particular picture
    // can be expected, only that stars are still drawn.
    EXPECT_GT(lit(frameAt(1e300)), 20);

    // A size of nothing draws nothing; a new size draws the field across it.
    renderer->setRendererSize(plat::Size(0, 0));
    EXPECT_EQ(frameAt(1)[0], 0x12345678u);
    renderer->setRendererSize(plat::Size(W / 2, H));
    const std::vector<uint32_t> half = frameAt(1);
    // The field is now 80 pixels wide: in the first row pixel 159 keeps the fill value, while
    // pixel 79, the last one inside, is opaque.
    EXPECT_EQ(half[W - 1], 0x12345678u);
    EXPECT_EQ(half[W / 2 - 1] | 0xFF000000u, half[W / 2 - 1]);
}
