// A movie object playing through GStreamer: who started it, the range while playing and once
// stopped, the bar's step buttons, the end told to the starter, a file deleted while the movie
// plays, and the stack's first times put back.
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using plat::Ref;

namespace {

// A starter that counts what it hears.
class Starter : public plat::Object, public KXPlayableObjectStarter {
    QUOR_OBJECT(Starter, plat::Object)
public:
    void quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t) override { ++passes; }
    void quorPlayableObjectDidStop(plat::Object*) override { ++stops; }
    int passes = 0;
    int stops = 0;
};

class MovieObjectPlayback : public testing::Test {
protected:
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override
    {
        // The pool is drained while the fake sink is still the default, so whatever the test
        // autoreleased goes before the earlier sink comes back.
        pool_.drain();
        KXMovie::setDefaultAudioSink(previousSink_);
    }
    // A 2-s movie copied into the test's folder (so that it can be deleted), as a movie object.
    Ref<KXMovieObject> movieObject(const std::string& name)
    {
        const std::string source = testsupport::movie({ .seconds = 2 });
        EXPECT_FALSE(source.empty());
        const std::filesystem::path path = folder_.path / name;
        // Without an overwrite option copy_file throws when the target exists, so a test must give
        // each of its movies a name of its own.
        std::filesystem::copy_file(source, path);
        Ref<KXMovieObject> object = KXMovieObject::initWithMedia(KXNewMedia::initWithPath(path.string()).get());
        EXPECT_TRUE(object);
        return object;
    }

    plat::AutoreleasePool pool_;
    testsupport::TemporaryFolder folder_ { "quor-movie-object-playback" };
    std::string previousSink_;
};

} // namespace

// The C++ base gives Starter the two methods; adopting the protocol here makes the conformance
// known to the runtime class as well.
QUOR_DEFINE_CLASS(
    Starter, "MovieObjectPlaybackStarter", [](plat::Class& c) { c.adopt(KXPlayableObjectStarter::protocol()); })

TEST_F(MovieObjectPlayback, TheStarterHearsTheEndAndAZeroRateKeepsIt)
{
    Ref<KXMovieObject> object = movieObject("Clip.mov");
    ASSERT_TRUE(object);
    auto first = plat::make<Starter>();
    auto second = plat::make<Starter>();
    // Start and length: the movie plays from 0.5 s to 1.5 s of its 2 s.
    object->setPlayRange(KXMakeTimeRange(0.5, 1));

    object->quorStart(first.get());
    EXPECT_TRUE(object->isQuorPlaying());
    EXPECT_EQ(object->quorStarter(), first.get());
    EXPECT_TRUE(KXEqualTimeRanges(object->quorMovie()->playRange(), KXMakeTimeRange(0.5, 1)));
    // A start at rate 0 leaves the first starter in place, so the second must hear nothing of the
    // stop further down.
    object->quorStartAtRateStartupMode(second.get(), 0, 0);
    EXPECT_EQ(object->quorStarter(), first.get());

    // Started again after the call at rate 0, so that the wait below watches a playing movie run
    // to the end of its range.
    object->quorStart(first.get());
    ASSERT_TRUE(quortest::runMainUntil([&] { return !object->isQuorPlaying(); }));
    // At least one stop, since the object was started more than once and the test does not fix how
    // often the starter is told.
    EXPECT_GE(first->stops, 1);
    EXPECT_EQ(second->stops, 0);
}

TEST_F(MovieObjectPlayback, AStoppedMovieShowsItsWholeLengthAndTheStepButtonsStopFirst)
{
    Ref<KXMovieObject> object = movieObject("Clip.mov");
    ASSERT_TRUE(object);
    object->setPlayRange(KXMakeTimeRange(0.5, 1));
    auto starter = plat::make<Starter>();
    object->quorStart(starter.get());
    ASSERT_TRUE(object->isQuorPlaying());

    // No main loop runs between this step and the checks, so the stop, the message to the starter
    // and the letting go of the starter must all happen within the call.
    object->stepForwardWithController(object->movieWithController());
    EXPECT_FALSE(object->isQuorPlaying());
    EXPECT_EQ(starter->stops, 1);
    EXPECT_EQ(object->quorStarter(), nullptr);
    // The range of 1 s applied to the movie while it played; once stopped, the movie's range is as
    // long as the object's whole duration.
    EXPECT_NEAR(object->quorMovie()->playRange().length, object->quorDuration(), 1e-3);
    // The object's own range stays.
    EXPECT_TRUE(KXEqualTimeRanges(object->quorPlayRange(), KXMakeTimeRange(0.5, 1)));
}

TEST_F(MovieObjectPlayback, AFileDeletedWhilePlayingLeavesNoCrashAndNoHang)
{
    Ref<KXMovieObject> object = movieObject("Gone.mov");
    ASSERT_TRUE(object);
    object->quorStart(nullptr);
    std::filesystem::remove(folder_.path / "Gone.mov");
    // The movie already open plays on or ends; either way it stops and the object stays whole.
    EXPECT_TRUE(quortest::runMainUntil([&] { return !object->isQuorPlaying(); }));
    // Stopping what has already stopped, then starting and stopping with the file gone, must leave
    // the object with its movie data.
    object->quorStop();
    object->quorStart(nullptr);
    object->quorStop();
    EXPECT_FALSE(object->isQuorEmpty());
}

TEST_F(MovieObjectPlayback, TheStackPutsBackFirstTimesAndKeepsThoseOfMoviesStillPlaying)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    Ref<KXMovieObject> playing = movieObject("Playing.mov");
    Ref<KXMovieObject> stopped = movieObject("Stopped.mov");
    ASSERT_TRUE(playing && stopped);
    card->addChild(playing.get());
    card->addChild(stopped.get());

    // The time before the first start is the one to come back: 1.5 is set, the start follows, and
    // the later move to 0.25 must not replace it.
    stopped->setQuorCurrentTime(1.5);
    stopped->quorStartAtRateStartupMode(nullptr, 1, 1);
    stopped->setQuorCurrentTime(0.25);
    playing->quorStart(nullptr);
    // A second start of the same object adds no second entry, so the count below is 2 and not 3.
    playing->quorStart(nullptr);
    EXPECT_EQ(stack->movieObjectsCurrentTimeCount(), 2u);

    // The first call puts the stopped movie back and drops its entry, keeping the one of the
    // playing movie. Once that has stopped too, the second call empties the list.
    stack->restoreMovieObjectsCurrentTime();
    EXPECT_NEAR(stopped->quorCurrentTime(), 1.5, 0.05);
    EXPECT_EQ(stack->movieObjectsCurrentTimeCount(), 1u);
    playing->quorStop();
    stopped->quorStop();
    stack->restoreMovieObjectsCurrentTime();
    EXPECT_EQ(stack->movieObjectsCurrentTimeCount(), 0u);
}

TEST_F(MovieObjectPlayback, WithoutAnArrivePlayMovieActionTheCardPutsTheMovieAtItsRangesStart)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    Ref<KXMovieObject> object = movieObject("Clip.mov");
    ASSERT_TRUE(object);
    card->addChild(object.get());
    object->setPlayRange(KXMakeTimeRange(1.25, 0.5));
    // The object is not started here and the card was given no actions; the setup alone is
    // expected to bring the time to the range's start, 1.25 s.
    object->performPrimarySetupOnCard(card.get());
    EXPECT_NEAR(object->quorCurrentTime(), 1.25, 0.05);
}
