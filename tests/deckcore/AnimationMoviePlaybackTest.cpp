// The movie of an animated object while it moves: how it is started (rate, start-up mode,
// starter), following the movement, frame repeats, stopping, and the movie's duration, with a
// fake playable object that records what it is told.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using plat::Ref;

namespace {

// A movie of `duration` seconds at `fps` frames a second, playing over `range`.
class FakeMovie : public plat::Object, public KXExtendedPlayableObjectAttributes, public KXFramesPerSecondAttributes {
    // Records calls and does nothing by itself: time does not run, and no starter is told of a
    // pass or a stop. A test that needs those messages sends them to the starter itself.
    QUOR_OBJECT(FakeMovie, plat::Object)
public:
    struct Start {
        plat::Object* starter;
        float rate; // NaN: started without a rate
        int32_t mode;
    };

    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    bool isQuorPlaying() override { return playing; }
    // Drops the given starter and records mode 0 without a rate. The tests expect mode 1 for a
    // start without a rate, so a plain start would not pass for one.
    void quorStart(plat::Object*) override { quorStartStartupMode(nullptr, 0); }
    void quorStop() override
    {
        ++stops;
        playing = false;
    }
    // NaN marks a start without a rate. It never equals anything, itself included, so the tests
    // must use isnan to recognise it.
    void quorStartStartupMode(plat::Object* starter, int32_t mode) override
    {
        starts.push_back({ starter, std::numeric_limits<float>::quiet_NaN(), mode });
        playing = true;
    }
    void quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t mode) override
    {
        starts.push_back({ starter, rate, mode });
        playing = true;
    }
    // The starter of the latest start, or null before the first one. Clearing the list of starts
    // therefore also forgets the starter.
    plat::Object* quorStarter() override { return starts.empty() ? nullptr : starts.back().starter; }
    // The last position that was set. As the fake never advances, each entry in the list was put
    // there by a call from outside.
    double quorCurrentTime() override { return times.empty() ? 0 : times.back(); }
    void setQuorCurrentTime(double seconds) override { times.push_back(seconds); }
    void quorStepForward() override { }
    void quorStepBack() override { }
    // The second number is a length, not an end: { 5, 2 } covers 5 to 7.
    KXTimeRange quorPlayRange() override { return range; }
    void setQuorPlayRange(KXTimeRange r) override { range = r; }
    double quorStartTime() override { return 0; }
    void setQuorStartTime(double) override { }
    double quorDuration() override { return duration; }
    uint32_t quorPlayCount() override { return playCount; }
    // Counts the calls as well as keeping the value, so that writing the same number again can be
    // told from not writing at all.
    void setQuorPlayCount(uint32_t count) override
    {
        playCount = count;
        ++playCountSets;
    }
    KXUID* quorPlayableObjectUID() override { return nullptr; }
    std::string quorPlayableObjectName() override { return {}; }
    double quorFramesPerSecond() override { return fps; }

    // What the movie tells its starter.
    KXPlayableObjectStarter* starter() { return dynamic_cast<KXPlayableObjectStarter*>(quorStarter()); }

    double fps = 12;
    double duration = 1;
    KXTimeRange range { 0, 1 };
    bool playing = false;
    std::vector<Start> starts;
    std::vector<double> times;
    int stops = 0;
    // Not 0, so the 0 expected after the first start must have been written by that start.
    uint32_t playCount = 7;
    int playCountSets = 0;
};

// A card object whose movie is the fake.
class PlayableShape : public KXVectorGraphicsObject {
    QUOR_OBJECT(PlayableShape, KXVectorGraphicsObject)
public:
    // Protocols are recognised by address, and one fake answers for both. The shape keeps the
    // movie in its Ref and returns a bare pointer, so the movie lives at least as long as the
    // shape.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (&interface == &KXExtendedPlayableObjectAttributes::protocol()
            || &interface == &KXFramesPerSecondAttributes::protocol())
            return movie.get();
        return KXVectorGraphicsObject::queryNewQuorInterface(interface);
    }
    Ref<FakeMovie> movie = plat::make<FakeMovie>();
};

} // namespace

// The fake is handed out as a plain plat::Object, so its class also adopts the two protocols at
// run time besides inheriting them in C++.
QUOR_DEFINE_CLASS(FakeMovie, "AnimationFakeMovie", [](plat::Class& c) {
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
    c.adopt(KXFramesPerSecondAttributes::protocol());
})
QUOR_DEFINE_CLASS(PlayableShape, "AnimationPlayableShape")

namespace {

// One animation moves one object with a movie along a straight line. Each test sets the options
// and the fake, starts the animation and advances the ticks by hand. The path lasts 10 seconds,
// longer than the other limits tried here.
class AnimationMoviePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = KXUserObject::defaultObject<KXCard>();
        document->stack()->addChild(card.get());
        object = KXUserObject::defaultObject<PlayableShape>();
        card->addChild(object.get());
        // 60 points a second of path time: the distance travelled is 60 × the playback time.
        auto path = plat::make<plat::BezierPath>();
        path->moveToPoint({ 0, 0 });
        path->lineToPoint({ 600, 0 });
        animation->setPathKeyFrames(path.get(), { 0, 10 });
        animation->setAnimatedObject(object.get());
        animation->options()->setPlayMovie(true);
        // Bound to this animation, so ends of others are not counted.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++ends; }, KXAnimationPlaybackDidEndNotification,
            animation.get());
    }
    // Some tests finish while the animation still plays, so it is stopped here. The observer
    // captures this fixture and must be removed before the fixture is destroyed.
    void TearDown() override
    {
        animation->stop();
        plat::NotificationCenter::defaultCenter().removeObserver(this);
    }
    FakeMovie& movie() { return *object->movie; }

    plat::AutoreleasePool pool;
    // Declared before the document and the animation, so the hand-driven clock outlives both.
    KXPlaybackClock::ManualTicks ticks { 100.0 };
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<KXCard> card;
    Ref<PlayableShape> object;
    Ref<KXAnimation> animation = plat::make<KXAnimation>();
    int ends = 0;
};

// The relative speed is the wanted speed divided by the movie's frame rate: 24 / 12 = 2 and 6 / 12
// = 0.5. An unset speed or following the movement gives 1.0 and a start without a rate. A frame
// rate of 0 also gives 1.0, which avoids the division, but the movie is then started with that
// rate.
TEST_F(AnimationMoviePlaybackTest, TheMovieStartsAtTheRateOfItsSpeedOrStandsForTheMovement)
{
    struct Case {
        const char* name;
        double speed; // −1: not set
        bool match;
        int32_t loopMode;
        double fps;
        float rate; // NaN: started without a rate (start-up mode 1)
        double relativeSpeed;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "speed 24 on 12 a second", 24, false, 0, 12, 2.0f, 2.0 },
        { "speed not set", -1, false, 0, 12, none, 1.0 },
        { "following the movement", 24, true, 0, 12, none, 1.0 },
        { "a movie without rate", 24, false, 0, 0, 1.0f, 1.0 },
        { "frame repeats", 6, false, 4, 12, 0.5f, 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one animation and one fake, so the records are cleared before each of
        // them.
        movie().starts.clear();
        movie().stops = 0;
        movie().fps = c.fps;
        animation->options()->setMovieSpeed(c.speed);
        animation->options()->setMatchToMovement(c.match);
        animation->options()->setLoopMode(c.loopMode);
        // Asked before the start: the value follows from the options and the movie, not from a
        // running playback.
        EXPECT_DOUBLE_EQ(animation->movieRelativeSpeed(), c.relativeSpeed);
        animation->start();
        ASSERT_EQ(movie().starts.size(), 1u);
        const FakeMovie::Start& start = movie().starts.front();
        if (std::isnan(c.rate)) {
            EXPECT_TRUE(std::isnan(start.rate));
            EXPECT_EQ(start.mode, 1);
        } else {
            EXPECT_FLOAT_EQ(start.rate, c.rate);
            EXPECT_EQ(start.mode, 0);
        }
        // Only frame repeats make the playback the movie's starter.
        EXPECT_EQ(start.starter, c.loopMode == 4 ? animation->moviePlayback() : nullptr);
        EXPECT_EQ(movie().playCount, 0u);
        animation->stop();
        EXPECT_EQ(movie().stops, 1);
    }
    EXPECT_FALSE(movie().playing);

    // Play movie off: the movie is never touched.
    movie().starts.clear();
    movie().stops = 0;
    // This counter is not reset like the others; its value is kept and compared after the run.
    const int playCountSets = movie().playCountSets;
    animation->options()->setPlayMovie(false);
    animation->start();
    ticks.advance(0.5);
    animation->stop();
    EXPECT_TRUE(movie().starts.empty());
    EXPECT_EQ(movie().stops, 0);
    EXPECT_EQ(movie().playCountSets, playCountSets);
    // The list was not cleared in this test, so it also shows that the earlier runs, stopped
    // before a tick, never set the movie's time.
    EXPECT_TRUE(movie().times.empty());
}

// Movie time is the distance divided by 60, plus one frame, wrapped into the play range. At 10
// frames a second, 90 points give 1.5 + 0.1 = 1.6; 150 points give 2.6, which a range of length 2
// wraps to 0.6.
TEST_F(AnimationMoviePlaybackTest, FollowingTheMovementSixtyPointsMakeASecondStartingOneFrameIn)
{
    movie().fps = 10;
    movie().range = { 0, 2 };
    animation->options()->setMatchToMovement(true);
    animation->start();
    ticks.advance(1.5); // 90 points
    ASSERT_FALSE(movie().times.empty());
    EXPECT_NEAR(movie().times.back(), 1.6, 1e-9);
    ticks.advance(1.0); // 150 points: wrapped in the range
    EXPECT_NEAR(movie().times.back(), 0.6, 1e-9);

    // Within a range that starts later.
    movie().range = { 5, 2 };
    ticks.advance(1.0); // 210 points: 3.6
    EXPECT_NEAR(movie().times.back(), 6.6, 1e-9);
    EXPECT_TRUE(animation->isPlaying());
}

// Checks both ways of counting repeats: by the movie time worked out from the movement, and by the
// messages that the movie sends to its starter.
TEST_F(AnimationMoviePlaybackTest, FrameRepeatsEndTheAnimation)
{
    // Following the movement: two repeats of a range ending at 2 stop at movie time 4.
    movie().fps = 10;
    movie().range = { 0, 2 };
    animation->options()->setMatchToMovement(true);
    animation->options()->setLoopMode(4);
    animation->options()->setLoopFrameRepeats(2);
    animation->start();
    EXPECT_EQ(animation->playbackDuration(), -1) << "no end of its own";
    // The movie time is now 3.8 + 0.1 = 3.9, still below the limit of 4. The next 0.2 seconds
    // cross it, long before the path itself ends.
    ticks.advance(3.8);
    EXPECT_TRUE(animation->isPlaying());
    ticks.advance(0.2);
    EXPECT_FALSE(animation->isPlaying());
    // The final frame is set outright. Wrapping the time 4 would show the start of the range
    // instead.
    EXPECT_EQ(movie().times.back(), 2.0) << "the end of the range";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(movie().stops, 1);
    // The first tick at or past 4 (3.9 s: 234 points, 3.9 + 0.1).
    EXPECT_NEAR(animation->movieDuration(), 3.9, 1.0 / 30 + 1e-9);

    // By the movie's own timer: the third pass ends it; one pass also ends on the movie's stop.
    struct Case {
        // Says how many finished passes end the run, and whether a stop reported by the movie ends
        // it before the last pass is reported.
        int32_t repeats;
        int passesBeforeEnd;
        bool endsOnStop;
    };
    for (const Case& c : { Case { 3, 3, false }, Case { 1, 1, true } }) {
        SCOPED_TRACE(c.repeats);
        ends = 0;
        animation->options()->setMatchToMovement(false);
        animation->options()->setMovieSpeed(12);
        animation->options()->setLoopFrameRepeats(c.repeats);
        animation->start();
        // Not null because the loop mode is still frame repeats, the mode in which the playback
        // makes itself the starter.
        KXPlayableObjectStarter* starter = movie().starter();
        ASSERT_TRUE(starter);
        for (int pass = 1; pass < c.passesBeforeEnd; ++pass) {
            starter->quorPlayableObjectDidPlayOnce(object->movie.get(), uint32_t(pass));
            EXPECT_TRUE(animation->isPlaying());
        }
        // Sent before the last pass is reported. With three repeats the animation must play on;
        // with one repeat this alone ends it.
        starter->quorPlayableObjectDidStop(object->movie.get());
        EXPECT_EQ(animation->isPlaying(), !c.endsOnStop);
        if (animation->isPlaying())
            starter->quorPlayableObjectDidPlayOnce(object->movie.get(), uint32_t(c.passesBeforeEnd));
        // With three repeats the third pass has just ended the run; with one repeat no further
        // message was sent. Either way there must be exactly one end notification.
        EXPECT_FALSE(animation->isPlaying());
        EXPECT_EQ(ends, 1);
    }
}

// The expected duration is the movie's length divided by its relative speed: 1 / (24 / 12) = 0.5.
// With 12.7 frames a second the rate is cut to 12, so 1 / (6 / 12) = 2. A frame rate of 0 gives 0
// here, although the relative speed is then 1.0.
TEST_F(AnimationMoviePlaybackTest, TheMovieDurationOfAnEndlessRunUsesTheMoviesOwnRateWhenNoSpeedIsSet)
{
    struct Case {
        double speed;
        double fps;
        double duration;
        double expected;
    };
    const Case cases[] = {
        { -1, 12, 1, 1.0 }, // not −1 (a stopped endless run would count as ended)
        { 24, 12, 1, 0.5 },
        { 6, 12.7, 1, 2.0 }, // the frame rate truncated
        { -1, 0, 1, 0 },
        { 24, 12, 0, 0 },
    };
    animation->options()->setLoopMode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        movie().fps = c.fps;
        movie().duration = c.duration;
        animation->options()->setMovieSpeed(c.speed);
        // The duration is read after the stop. In the first case it must be the movie's 1.0, not
        // the 0.5 seconds played.
        animation->start();
        ticks.advance(0.5);
        animation->stop();
        EXPECT_DOUBLE_EQ(animation->movieDuration(), c.expected);
    }
    // Without a movie: 0.
    animation->setAnimatedObject(KXUserObject::defaultObject<KXVectorGraphicsObject>().get());
    // An object that offers no movie interface gives neutral answers, so callers can ask without
    // checking for a movie first.
    EXPECT_EQ(animation->movieDuration(), 0);
    EXPECT_EQ(animation->movieRelativeSpeed(), 1.0);
}

} // namespace
