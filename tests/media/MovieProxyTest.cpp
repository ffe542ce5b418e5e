// Movie proxies (letting idle movies go and reopening them with their settings, reposting their
// movie's notifications) and the playback logger that hears every movie once.

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMoviePlaybackLogger.h"
#include "deckcore/media/KXMovieProxy.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using plat::Ref;
using testsupport::TemporaryFolder;

namespace {

// Exercises movie proxies, which drop their movies when idle and load them again on demand, and
// the logger that turns playback notifications into timed items. The fixture writes generated
// tones to a temporary folder and opens proxies on them; the logger's fixture builds on it and
// adds a virtual clock. The tests share process-wide state: the default audio sink, the proxy
// registry, the default notification center and the shared clock. Each fixture therefore puts back
// what it replaced, and proxies have to be gone by the end of a test, because the registry is
// counted as a whole.
struct Delegate : KXMovieDelegate { };

class MovieProxyTest : public testing::Test {
protected:
    // The setter hands back the sink it replaces, which TearDown needs. GStreamer's fakesink
    // discards what it receives, so playing needs no sound device.
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { KXMovie::setDefaultAudioSink(previousSink_); }

    std::string writeTone(const std::string& name, double seconds)
    {
        std::string path = (folder_.path / name).string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a movie opens it.
        std::ofstream(path, std::ios::binary) << testsupport::wavTone(seconds);
        return path;
    }
    static Ref<KXMovieProxy> open(const std::string& path)
    {
        plat::Error error;
        Ref<KXMovieProxy> proxy = KXMovieProxy::movieWithURL(path, &error);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; after a failure the caller gets a null proxy.
        EXPECT_TRUE(proxy) << error.description();
        return proxy;
    }
    static bool registered(KXMovieProxy* proxy) { return KXMovieProxy::isRegisteredMovieProxy(proxy); }

    TemporaryFolder folder_ { "quor-movie-proxies" };
    std::string previousSink_;
};

TEST_F(MovieProxyTest, ATwelfthProxyLetsTheIdleOnesGoAndTheyComeBackWithTheirSettings)
{
    const std::string video = testsupport::movie({ .codec = testsupport::MovieCodec::MotionJPEG });
    ASSERT_FALSE(video.empty());
    const std::string tone = writeTone("tone.wav", 3);
    const std::string doomed = writeTone("doomed.wav", 1);
    // The counts of 11 and 5 below cover the whole registry, so a proxy left over from elsewhere
    // would falsify them.
    ASSERT_TRUE(KXMovieProxy::movieProxies().empty());

    // Eleven proxies: four that must be kept, seven idle ones.
    Ref<KXMovieProxy> playing = open(tone);
    Ref<KXMovie> pathlessMovie = KXMovie::movieWithURL(tone);
    // Built around a movie that is already open, this proxy has no path and so nothing to reopen
    // from.
    Ref<KXMovieProxy> pathless = KXMovieProxy::movieWithMovie(pathlessMovie.get());
    Ref<KXMovieProxy> unreadable = open(doomed);
    Ref<KXMovieProxy> busy = open(tone);
    std::vector<Ref<KXMovieProxy>> idle;
    // Only the first idle proxy gets the video; it is the one whose settings are followed through
    // the reopening.
    for (int i = 0; i < 7; ++i) idle.push_back(open(i == 0 ? video : tone));
    ASSERT_EQ(KXMovieProxy::movieProxies().size(), 11u);
    EXPECT_TRUE(pathless->moviePath().empty());

    Delegate delegate;
    KXMovieProxy* watched = idle[0].get();
    {
        // The Use has to end with this block: while it lives the proxy is busy, and a busy proxy
        // is not let go when the twelfth opens.
        KXMovieProxy::Use movie(watched);
        ASSERT_TRUE(movie);
        EXPECT_TRUE(movie->isOpaque());
        movie->setDelegate(&delegate);
        // The range runs from 0.2 to 0.8, so the current time of 0.5 set next lies inside it.
        movie->setPlayRange(KXMakeTimeRange(0.2, 0.6));
        movie->setCurrentTime(0.5);
        movie->setVolume(0.25f);
        movie->setPlayCount(3);
        movie->setSoundFadeInTime(0.1);
    }
    // This Use is a temporary and ends with the statement, so what keeps the proxy later is that
    // its movie plays, not that it is busy.
    playing->use()->play();
    ASSERT_TRUE(playing->isPlaying());
    // The file goes after its movie was loaded and before the twelfth proxy opens: the movie is
    // still there but could not be opened again.
    std::filesystem::remove(doomed);

    // Declared outside the block so that the new proxy outlives the Use and can be checked
    // afterwards.
    Ref<KXMovieProxy> twelfth;
    {
        // A message by name (or a Use) in progress keeps its proxy busy.
        KXMovieProxy::Use inUse(busy.get());
        ASSERT_TRUE(busy->isBusy());
        // Opening this one makes the idle proxies let go, while inUse is still alive.
        twelfth = open(tone);
    }

    EXPECT_TRUE(registered(playing.get()) && playing->loadedMovie());
    EXPECT_TRUE(registered(pathless.get()) && pathless->loadedMovie() == pathlessMovie.get());
    EXPECT_TRUE(registered(unreadable.get()) && unreadable->loadedMovie());
    EXPECT_TRUE(registered(busy.get()) && busy->loadedMovie());
    EXPECT_TRUE(registered(twelfth.get()));
    // The vector still holds the proxies, so the objects live on; they have merely left the
    // registry and dropped their movies.
    for (const auto& proxy : idle) {
        EXPECT_FALSE(registered(proxy.get()));
        EXPECT_EQ(proxy->loadedMovie(), nullptr);
    }
    // Eleven plus the new one, less the seven idle ones, leaves 5.
    EXPECT_EQ(KXMovieProxy::movieProxies().size(), 5u);

    // Answered from memory, without reopening.
    EXPECT_TRUE(watched->isOpaque());
    EXPECT_FALSE(watched->isPlaying());
    Delegate other;
    // The second call puts back the delegate that the movie had, which is the one expected after
    // reopening.
    watched->setDelegate(&other);
    watched->setDelegate(&delegate);
    EXPECT_EQ(watched->loadedMovie(), nullptr);

    // Anything else reopens the movie as it was.
    KXMovie* reopened = watched->movie();
    ASSERT_TRUE(reopened);
    // Reopening also enters the proxy in the registry again.
    EXPECT_TRUE(registered(watched));
    EXPECT_EQ(reopened->delegate(), &delegate);
    EXPECT_NEAR(reopened->currentTime(), 0.5, 0.01);
    EXPECT_NEAR(reopened->playRange().location, 0.2, 0.01);
    EXPECT_NEAR(reopened->playRange().length, 0.6, 0.01);
    EXPECT_NEAR(reopened->volume(), 0.25, 0.01);
    EXPECT_EQ(reopened->playCount(), 3u);
    EXPECT_EQ(reopened->soundFadeInTime(), 0.1);

    playing->use()->stop();
    EXPECT_FALSE(playing->isPlaying());
}

TEST_F(MovieProxyTest, TenProxiesLetNothingGoAndAPathlessProxyNeverDoes)
{
    const std::string tone = writeTone("tone.wav", 1);
    std::vector<Ref<KXMovieProxy>> proxies;
    // The eleventh opens beside ten others and nothing is let go; in the test above, opening one
    // beside eleven did let movies go.
    for (int i = 0; i < 11; ++i) proxies.push_back(open(tone));
    for (const auto& proxy : proxies) EXPECT_TRUE(proxy->loadedMovie());

    Ref<KXMovie> movie = KXMovie::movieWithURL(tone);
    Ref<KXMovieProxy> pathless = KXMovieProxy::movieWithMovie(movie.get());
    // Asks for the release directly, without the pressure of further proxies; lacking a path, the
    // proxy keeps the very same movie.
    pathless->backupMovie();
    EXPECT_EQ(pathless->loadedMovie(), movie.get());

    // A proxy ends unregistered.
    proxies.clear();
    // The registry holds no reference of its own: dropping the last ones here is enough to empty
    // it.
    pathless = nullptr;
    EXPECT_TRUE(KXMovieProxy::movieProxies().empty());
}

TEST_F(MovieProxyTest, AFileGoneBeforeReopeningLeavesAProxyWhoseMessagesReachNothing)
{
    const std::string tone = writeTone("tone.wav", 1);
    Ref<KXMovieProxy> proxy = open(tone);
    // The movie has to be let go before the file is removed, since the first test shows a proxy
    // with a missing file keeping its movie.
    proxy->backupMovie();
    ASSERT_EQ(proxy->loadedMovie(), nullptr);
    std::filesystem::remove(tone);

    EXPECT_EQ(proxy->movie(), nullptr);
    EXPECT_FALSE(proxy->use());
    EXPECT_FALSE(proxy->isPlaying());
    EXPECT_FALSE(registered(proxy.get()));
    // The failed Use above must not leave the proxy counted as busy.
    EXPECT_FALSE(proxy->isBusy());
}

TEST_F(MovieProxyTest, TheMoviesNotificationsReachObserversOfTheProxyWithItsUserInfo)
{
    Ref<KXMovieProxy> proxy = open(writeTone("tone.wav", 2));
    struct Heard {
        std::string name;
        plat::Object* object;
        plat::Value userInfo;
    };
    std::vector<Heard> heard;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Only the address of this variable matters: it identifies the observer when it is removed.
    int observer = 0;
    // The filter is the proxy as the object, so posts made for the movie itself are not recorded,
    // only those repeated for the proxy.
    center.addObserver(
        &observer,
        [&](const plat::Notification& n) {
            heard.push_back({ n.name(), n.object(), n.userInfo() });
        },
        {}, proxy.get());

    // The movie is driven directly, past the proxy, so whatever is heard must have been passed on
    // from the movie's own notifications.
    KXMovie* movie = proxy->movie();
    movie->play();
    movie->setRate(2);
    movie->stop();
    // The block writes to the local vector by reference, so it must not outlast this function.
    center.removeObserver(&observer);

    const char* expected[]
        = { KXMovieDidStartNotification, KXMovieRateDidChangeNotification, KXMovieDidStopNotification };
    // Has to stop the test on a mismatch, because heard[1] is read below.
    ASSERT_EQ(heard.size(), std::size(expected));
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].name, expected[i]);
        EXPECT_EQ(heard[i].object, proxy.get());
    }
    const plat::Value* rate = heard[1].userInfo.asDictionary().find(KXMovieRateDidChangeNotificationParameter);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->asDouble(), 2.0);
}

// MARK: - The playback logger

class MoviePlaybackLoggerTest : public MovieProxyTest {
protected:
    // The clock is in place before the logger starts, so items are timed by it; TearDown undoes
    // the steps in reverse.
    void SetUp() override
    {
        MovieProxyTest::SetUp();
        previousClock_ = plat::Clock::setShared(clock_);
        logger_->startLogging();
    }
    void TearDown() override
    {
        logger_->stopLogging();
        plat::Clock::setShared(previousClock_);
        MovieProxyTest::TearDown();
    }
    // Posts in the movie's name without playing it, which lets a test choose the exact sequence
    // the logger hears.
    static void post(const char* name, KXMovie* movie, plat::Value userInfo = {})
    {
        plat::NotificationCenter::defaultCenter().postNotificationName(name, movie, std::move(userInfo));
    }
    static void postRate(KXMovie* movie, double rate)
    {
        post(KXMovieRateDidChangeNotification, movie,
            plat::Value(plat::Dictionary { { KXMovieRateDidChangeNotificationParameter, plat::Value(rate) } }));
    }

    std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false);
    std::shared_ptr<plat::Clock> previousClock_;
    Ref<KXMoviePlaybackLogger> logger_ = plat::make<KXMoviePlaybackLogger>();
};

TEST_F(MoviePlaybackLoggerTest, AMoviePlayedThroughAProxyIsLoggedOnceUnderTheMovie)
{
    Ref<KXMovieProxy> proxy = open(writeTone("tone.wav", 2));
    KXMovie* movie = proxy->movie();
    movie->setVolume(0.5f);
    movie->setCurrentTime(0.25);
    movie->play();
    // Only the virtual clock moves, so the duration is exactly 1.5 however long the test really
    // takes.
    clock_->advanceBy(1.5);
    movie->stop();

    auto log = logger_->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]->movie(), movie);
    EXPECT_EQ(log[0]->startTime(), 1000);
    EXPECT_EQ(log[0]->duration(), 1.5);
    EXPECT_NEAR(log[0]->volume(), 0.5, 0.01);
    // This is the movie's position when play began, whereas startTime is the clock's time.
    EXPECT_NEAR(log[0]->currentPlaybackTime(), 0.25, 0.01);
}

TEST_F(MoviePlaybackLoggerTest, ARiseOfTheRateOpensAnItemAndAStopClosesOnlyTheNewest)
{
    Ref<KXMovie> movie = KXMovie::movieWithURL(writeTone("tone.wav", 2));
    Ref<KXMovie> other = KXMovie::movieWithURL(writeTone("other.wav", 2));
    post(KXMovieDidStartNotification, movie.get());
    clock_->advanceBy(1);
    postRate(movie.get(), 2);
    post(KXMovieDidStartNotification, other.get());
    clock_->advanceBy(2);
    // The movie has items from 1000 and 1001, and it is now 1003. The stop closes the later one
    // with a duration of 2; the earlier keeps -1, the mark of an open item, and the other movie's
    // item is untouched.
    post(KXMovieDidStopNotification, movie.get());

    auto log = logger_->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]->duration(), -1);
    EXPECT_EQ(log[1]->startTime(), 1001);
    EXPECT_EQ(log[1]->duration(), 2);
    EXPECT_EQ(log[2]->movie(), other.get());
    EXPECT_EQ(log[2]->duration(), -1);

    // A second stop finds the newest item closed and leaves everything as it is.
    post(KXMovieDidStopNotification, movie.get());
    EXPECT_EQ(logger_->log()[0]->duration(), -1);
    EXPECT_EQ(logger_->log()[1]->duration(), 2);
}

TEST_F(MoviePlaybackLoggerTest, RatesNearZeroAreNoStartAndEachLoopIsAnItem)
{
    Ref<KXMovie> movie = KXMovie::movieWithURL(writeTone("tone.wav", 2));
    const struct {
        double rate;
        bool starts;
    } rates[] = { { 0.0004, false }, { 0.0006, true }, { 0, false }, { -1, false }, { 3000, true } };
    for (const auto& c : rates) {
        SCOPED_TRACE(c.rate);
        const size_t before = logger_->log().size();
        postRate(movie.get(), c.rate);
        // Two of the five rates add an item, so the log holds 2 after the loop.
        EXPECT_EQ(logger_->log().size(), before + (c.starts ? 1 : 0));
    }
    // Without the rate nothing is logged.
    const size_t before = logger_->log().size();
    post(KXMovieRateDidChangeNotification, movie.get());
    EXPECT_EQ(logger_->log().size(), before);

    // A loop ends the stretch and starts the next.
    clock_->advanceBy(4);
    post(KXMovieDidPlayOnceNotification, movie.get());
    auto log = logger_->log();
    ASSERT_EQ(log.size(), before + 1);
    // With before at 2, log[1] opened at 1000 and is closed by the loop at 1004, and log[2] opens
    // at that same moment.
    EXPECT_EQ(log[before - 1]->duration(), 4);
    EXPECT_EQ(log[before]->duration(), -1);
    EXPECT_EQ(log[before]->startTime(), 1004);

    // Stopped, the logger hears nothing more but keeps its log.
    logger_->stopLogging();
    post(KXMovieDidStartNotification, movie.get());
    EXPECT_EQ(logger_->log().size(), before + 1);
    // Started again so that TearDown's stopLogging meets a running logger.
    logger_->startLogging();
}

TEST(MoviePlaybackLogItem, CopiesKeepAllButTheStartAndDescribeThemselves)
{
    // An item may have no movie; its description then says (null). The fractions are exact in
    // binary, so they can be compared for equality.
    auto item = KXMoviePlaybackLogItem::itemWithMovie(nullptr, 10, 2.5, 0.5f, 1.25);
    auto copy = item->copyWithStartTime(20);
    EXPECT_EQ(copy->startTime(), 20);
    EXPECT_EQ(copy->duration(), 2.5);
    EXPECT_EQ(copy->volume(), 0.5f);
    EXPECT_EQ(copy->currentPlaybackTime(), 1.25);
    EXPECT_EQ(item->description(), "<(null) start:10.000000 duration:2.500000 volume:0.500000>");
}

} // namespace
