/*
 * Plays a ten-frame movie on a hand-driven clock and checks which frame shows after each advance.
 * Control enters either at the node unit or at the playable implementation obtained by querying
 * the movie; both act on the same current frame. Startup mode 0 sets up a repeating tick that
 * steps the frames, while mode 1 sets up none and leaves the time to the caller. The recording
 * starter counts stops and lists completed passes, and the change recorder keeps the order of the
 * announced image changes.
 */
#include "CelMovieTestSupport.h"
#include "deckcore/celmovie/KXCelMovieAttributesImplementation.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>

QUOR_DEFINE_CLASS(celtest::RecordingStarter, "CelMovieTestRecordingStarter",
    [](plat::Class& c) { c.adopt(KXPlayableObjectStarter::protocol()); })

namespace {

using celtest::Frames;
using celtest::RecordingStarter;

// Records the image change kinds a movie object announces.
class ChangeRecorder : public plat::Object {
    QUOR_OBJECT(ChangeRecorder, plat::Object)
public:
    // Keeps just the kind of change, in order of arrival, so that a test can compare the whole
    // sequence at once.
    void changed(KXAttributeNotification* notification) { kinds.push_back(notification->attributeChange()); }
    std::vector<uint32_t> kinds;
};

// Gives each test ten frames, a manual clock and a starter. Members are destroyed in reverse order
// of declaration, so the pool goes last, after the frames and the starter.
class CelMoviePlayback : public ::testing::Test {
protected:
    void SetUp() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    void TearDown() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    plat::AutoreleasePool pool;

    // Ten frames at 12 a second.
    plat::Ref<KXCelMovieObject> makeMovie()
    {
        // A time length of 50 yields 12 frames a second, so the ten frames last 10/12, about 0.83
        // seconds.
        return KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 50, plat::Size(20, 20));
    }
    // The returned pointer owns nothing. An implementation that is not playing lives only as long
    // as the autorelease pool around the query, so callers keep a pool open while they use it.
    static KXCelMovieAttributesImplementation* playableOf(KXCelMovieObject* movie)
    {
        return plat::objectCast<KXCelMovieAttributesImplementation>(
            movie->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol()));
    }
    // The frames shown after each of `count` ticks.
    std::vector<uint32_t> framesOverTicks(KXCelMovieNodeUnit* unit, int count, double interval = 1.0 / 12)
    {
        std::vector<uint32_t> shown;
        // The frame is read after the advance, so the frame shown at the start is not in the list:
        // a movie starting at 0 gives 1 as its first entry.
        for (int i = 0; i < count; ++i) {
            ticks.advance(interval);
            shown.push_back(unit->currentFrameIndex());
        }
        return shown;
    }

    KXPlaybackClock::ManualTicks ticks { 10 };
    Frames frames { 10 };
    plat::Ref<RecordingStarter> starter = plat::make<RecordingStarter>();
};

} // namespace

// Binds the selector name "changed:" to the method; the observer below is registered by that name.
QUOR_DEFINE_CLASS(ChangeRecorder, "CelMovieTestChangeRecorder",
    [](plat::Class& c) { c.method("changed:", &ChangeRecorder::changed); })

TEST_F(CelMoviePlayback, EveryFrameShowsForOneTickThenLoopsOrStops)
{
    plat::Ref<KXCelMovieObject> movie = makeMovie();
    ASSERT_NE(movie, nullptr);
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();

    // Looping: frame 0 follows frame 9 and each completed pass is told.
    unit->startCelMovieAtRateStarterStartupMode(1, starter.get(), 0);
    ASSERT_TRUE(unit->isCelMoviePlaying());
    EXPECT_EQ(celtest::repeatingIntervals(), std::vector<double> { 1.0 / 12 });
    // The start shows frame 0, the ninth tick shows frame 9 and the tenth wraps to 0. Twelve ticks
    // therefore complete one pass, which is the single entry the starter receives. No loop mode
    // was set, so looping is the default.
    EXPECT_EQ(framesOverTicks(unit, 12), (std::vector<uint32_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2 }));
    EXPECT_EQ(starter->passes, (std::vector<uint32_t> { 1 }));
    unit->stopCelMovie();
    EXPECT_EQ(starter->stops, 1);
    EXPECT_TRUE(celtest::repeatingIntervals().empty());

    // Once: the movie stops while the last frame shows.
    unit->setPlayLoopMode(0);
    unit->startCelMovieAtRateStarterStartupMode(1, starter.get(), 0);
    // Frame 9 appears on the ninth tick and stays for the two that follow.
    EXPECT_EQ(framesOverTicks(unit, 11), (std::vector<uint32_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9 }));
    EXPECT_FALSE(unit->isCelMoviePlaying());
    // The second stop came from the movie reaching its end, without a call to stopCelMovie, so the
    // starter hears of both kinds of stop.
    EXPECT_EQ(starter->stops, 2);

    // The tick's interval follows |rate|.
    for (const auto& [rate, interval] : { std::pair { 2.0f, 1.0 / 24 }, std::pair { -1.0f, 1.0 / 12 } }) {
        // Rate 2 halves the interval of 1/12 to 1/24, and rate -1 counts by its size alone.
        // Nothing is stopped between the rounds, so finding exactly one interval also shows that a
        // new start replaces the running tick.
        unit->startCelMovieAtRateStarterStartupMode(rate, nullptr, 0);
        EXPECT_EQ(celtest::repeatingIntervals(), std::vector<double> { interval }) << rate;
    }
    // Rate 0 (and no number) stops what plays and starts nothing.
    for (float rate : { 0.0f, NAN }) {
        // The loop above leaves the movie playing, so rate 0 has something to stop; the round with
        // NAN then begins from a stopped movie.
        unit->startCelMovieAtRateStarterStartupMode(rate, nullptr, 0);
        EXPECT_FALSE(unit->isCelMoviePlaying());
        EXPECT_TRUE(celtest::repeatingIntervals().empty());
    }
}

TEST_F(CelMoviePlayback, PlayRangesPickTheFramesAndShortRangesDoNotStart)
{
    plat::Ref<KXCelMovieObject> movie = makeMovie();
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();
    // At 12 frames a second the location 0.5 is frame 6 and the length 0.25 covers three frames:
    // 6, 7 and 8.
    unit->setPlayTimeRange(KXMakeTimeRange(0.5, 0.25));
    unit->setPlayLoopMode(0);
    unit->startCelMovieAtRateStarterStartupMode(1, nullptr, 0);
    // The first frame of the range shows at once, before any tick.
    EXPECT_EQ(unit->currentFrameIndex(), 6u);
    EXPECT_EQ(framesOverTicks(unit, 3), (std::vector<uint32_t> { 7, 8, 8 }));
    EXPECT_FALSE(unit->isCelMoviePlaying());

    unit->setPlayLoopMode(1);
    unit->startCelMovieAtRateStarterStartupMode(1, nullptr, 0);
    // After the range's last frame, 8, the looping movie goes on with frame 0 of the movie, not
    // with frame 6 where the range starts.
    EXPECT_EQ(framesOverTicks(unit, 3), (std::vector<uint32_t> { 7, 8, 0 }));
    unit->stopCelMovie();

    // A length of 0.1 seconds is 1.2 frames at this rate, against the three frames of the range
    // that did start above.
    unit->setPlayTimeRange(KXMakeTimeRange(0, 0.1));
    unit->startCelMovieAtRateStarterStartupMode(1, nullptr, 0);
    EXPECT_FALSE(unit->isCelMoviePlaying());
    EXPECT_TRUE(celtest::repeatingIntervals().empty());
}

TEST_F(CelMoviePlayback, TimesAndStepsWrapWhenLoopingAndClampOtherwise)
{
    plat::Ref<KXCelMovieObject> movie = makeMovie();
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();
    const double d = 10.0 / 12;
    // The extra 0.01 keeps a time inside a frame, away from its edge. In the first row, wrapping
    // takes off d and leaves about 0.093 seconds, times 12 is 1.12, so frame 1. In the second,
    // -0.01 becomes about 0.823, times 12 is 9.88, so frame 9.
    const struct {
        int32_t loopMode;
        double time;
        uint32_t frame;
    } times[] = {
        { 1, d + 1.0 / 12 + 0.01, 1 }, // past the end wraps
        { 1, -0.01, 9 }, // before the start wraps from the end
        { 0, d + 5, 9 }, // past the end shows the last frame
        { 0, -3, 0 },
        { 0, NAN, 0 }, // frame numbers stay within the frames whatever the time
        { 1, NAN, 0 },
        { 0, 1e300, 9 },
        { 1, 1e300, 0 },
    };
    for (const auto& entry : times) {
        // The mode goes first because it decides whether the time set next wraps or clamps.
        unit->setPlayLoopMode(entry.loopMode);
        unit->setCurrentTime(entry.time);
        // C++ leaves the conversion of NAN or of a value as large as 1e300 to an integer
        // undefined, so the index is checked against the ten frames in every row, even where the
        // exact frame is left open.
        EXPECT_LT(unit->currentFrameIndex(), 10u) << entry.time;
        // A huge looping time wraps to some frame: only its range matters.
        if (entry.time != 1e300 || entry.loopMode == 0) {
            EXPECT_EQ(unit->currentFrameIndex(), entry.frame) << entry.loopMode << " " << entry.time;
        }
    }

    plat::AutoreleasePool pool;
    KXCelMovieAttributesImplementation* playable = playableOf(movie.get());
    // Modes 1 and 2 wrap past the last frame, and mode 0 stays at either end. Steps that begin
    // inside the movie move by one in both modes tried.
    const struct {
        int32_t loopMode;
        uint32_t from;
        bool forward;
        uint32_t to;
    } steps[] = {
        { 1, 9, true, 0 },
        { 0, 9, true, 9 },
        { 2, 9, true, 0 },
        { 1, 0, false, 9 },
        { 0, 0, false, 0 },
        { 1, 4, true, 5 },
        { 0, 4, false, 3 },
    };
    for (const auto& entry : steps) {
        unit->setPlayLoopMode(entry.loopMode);
        // Half a frame is added to land in the middle of the wanted frame, where rounding cannot
        // tip it into the one before: frame 9 is set as 9.5/12 seconds.
        unit->setCurrentTime((entry.from + 0.5) / 12);
        if (entry.forward)
            playable->quorStepForward();
        else
            playable->quorStepBack();
        // The step went through the playable but the result is read from the unit, which holds the
        // current frame for both.
        EXPECT_EQ(unit->currentFrameIndex(), entry.to) << entry.loopMode << " " << entry.from << " " << entry.forward;
    }
}

TEST_F(CelMoviePlayback, AStarterDrivenStartAnnouncesTheChangeAndLeavesTheFrame)
{
    plat::Ref<KXCelMovieObject> movie = makeMovie();
    auto recorder = plat::make<ChangeRecorder>();
    // The recorder hears only the three kinds in this mask, and only for the image attribute.
    movie->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), plat::Sel("changed:"),
        KXAttributeDidChange | KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously,
        &KXImageAttribute::protocol(), 0);
    plat::AutoreleasePool pool;
    KXCelMovieAttributesImplementation* playable = playableOf(movie.get());
    // Startup mode 1 leaves the timing to the starter: the movie counts as playing, yet no
    // repeating tick exists.
    playable->quorStartStartupMode(starter.get(), 1);
    EXPECT_TRUE(playable->isQuorPlaying());
    EXPECT_EQ(playable->quorStarter(), starter.get());
    EXPECT_TRUE(celtest::repeatingIntervals().empty());
    // A full second is longer than the whole movie, so any tick still running would have moved the
    // frame.
    ticks.advance(1);
    EXPECT_EQ(movie->celMovieUnit()->currentFrameIndex(), 0u);
    // The caller sets the time itself in this mode. This is the one change of image between start
    // and stop, and so the single "did change" in the expected sequence.
    playable->setQuorCurrentTime(0.3);
    playable->quorStop();
    EXPECT_EQ(recorder->kinds,
        (std::vector<uint32_t> {
            KXAttributeWillBeginChangeContinuously, KXAttributeDidChange, KXAttributeDidEndChangeContinuously }));
    EXPECT_EQ(starter->stops, 1);

    // A new start tells the first starter and begins again at the range's location.
    auto second = plat::make<RecordingStarter>();
    playable->quorStart(starter.get());
    // Moves the movie on by three frames, so that frame 0 after the second start shows a real
    // return to the beginning.
    ticks.advance(3.0 / 12);
    playable->quorStart(second.get());
    // One stop came from the quorStop above and the other from being replaced, with no explicit
    // stop in between.
    EXPECT_EQ(starter->stops, 2);
    EXPECT_EQ(movie->celMovieUnit()->currentFrameIndex(), 0u);
    EXPECT_EQ(playable->quorStarter(), second.get());
    playable->quorStop();
    // The recorder is declared after the movie and so goes out of scope first. It is taken off
    // with the same selector, kinds and protocol it was added with.
    movie->removeObserverSelectorOfChangesOfAttribute(recorder.get(), plat::Sel("changed:"),
        KXAttributeDidChange | KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously,
        &KXImageAttribute::protocol());
}

TEST_F(CelMoviePlayback, AMovieStartedThroughAQueryResultPlaysOnAfterThePoolDrains)
{
    plat::Ref<KXCelMovieObject> movie = makeMovie();
    {
        plat::AutoreleasePool pool;
        // The implementation found by the query would go when this inner pool drains; playing is
        // what keeps it alive beyond the block.
        playableOf(movie.get())->quorStart(starter.get());
    }
    // A single advance of 3/12 seconds covers three frame steps, which gives frame 3.
    ticks.advance(3.0 / 12);
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();
    EXPECT_TRUE(unit->isCelMoviePlaying());
    EXPECT_EQ(unit->currentFrameIndex(), 3u);
    // Stopping lets the implementation go; the next query makes a new one, which still shows.
    {
        plat::AutoreleasePool pool;
        // A second query still reaches the implementation that is playing, as the stop below on
        // both unit and starter shows.
        playableOf(movie.get())->quorStop();
    }
    EXPECT_FALSE(unit->isCelMoviePlaying());
    EXPECT_EQ(starter->stops, 1);
    plat::AutoreleasePool pool;
    // The frame is remembered by the unit, so a new implementation shows frame 3 again. Pixels are
    // compared because the image object need not be the same one.
    EXPECT_EQ(celtest::pixelsOf(playableOf(movie.get())->image()), celtest::pixelsOf(frames.pictures[3].get()));
}

TEST_F(CelMoviePlayback, ACopyMadeWhilePlayingStartsStoppedAtTheSameFrame)
{
    plat::Ref<KXCelMovieObject> movie = makeMovie();
    KXCelMovieNodeUnit* unit = movie->celMovieUnit();
    unit->startCelMovieAtRateStarterStartupMode(1, starter.get(), 0);
    ticks.advance(4.0 / 12);
    // The copy takes over the frame, the frame size and the media list, but neither the starter
    // nor the playing state.
    plat::Ref<KXCelMovieNodeUnit> copy = plat::objectCast<KXCelMovieNodeUnit>(unit->copyObject());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isCelMoviePlaying());
    EXPECT_EQ(copy->celMovieStarter(), nullptr);
    EXPECT_EQ(copy->currentFrameIndex(), 4u);
    EXPECT_EQ(copy->defaultFrameSize(), unit->defaultFrameSize());
    EXPECT_EQ(copy->framesMedia(), unit->framesMedia());
    // Stopping and then releasing the copy must not reach the original: its tick goes on from
    // frame 4 to 5 and its starter hears no stop.
    copy->stopCelMovie();
    copy = nullptr;
    ticks.advance(1.0 / 12);
    EXPECT_TRUE(unit->isCelMoviePlaying());
    EXPECT_EQ(unit->currentFrameIndex(), 5u);
    EXPECT_EQ(starter->stops, 0);
    unit->stopCelMovie();
}

TEST_F(CelMoviePlayback, FramesWithoutMediaShowNothingButStillStep)
{
    // These UIDs are newly made and do not come from the fixture's frames, so there is no picture
    // to find for them.
    std::vector<plat::Ref<KXUID>> uids = { KXUID::UID(), KXUID::UID(), KXUID::UID() };
    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(uids, 50, plat::Size(20, 20));
    ASSERT_NE(movie, nullptr);
    plat::AutoreleasePool pool;
    KXCelMovieAttributesImplementation* playable = playableOf(movie.get());
    playable->quorStart(nullptr);
    EXPECT_EQ(playable->image(), nullptr);
    ticks.advance(1.0 / 12);
    // Stepping goes by the number of frames and not by their pictures, so the index moves on while
    // the image stays null.
    EXPECT_EQ(movie->celMovieUnit()->currentFrameIndex(), 1u);
    EXPECT_EQ(playable->image(), nullptr);
    playable->quorStop();
}
