// Sounds open and play as movies: ends after their length of clock time, stops at once and with a
// fade-out, and files that hold no sound.

#include "deckcore/media/KXMovie.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::TemporaryFolder;

namespace {

// What a movie tells its delegate and posts, in order.
struct Listener : KXMovieDelegate {
    // The handlers append in call order, so comparing the whole list catches a wrong order or a
    // repeated call as well as a missing one.
    std::vector<std::string> reports;
    void movieDidEnd(KXMovie*) override { reports.push_back("end"); }
    void movieDidStop(KXMovie*) override { reports.push_back("stop"); }
    void movieDidPlayOnce(KXMovie*) override { reports.push_back("once"); }
    // Searches the whole list because "stop" may stand before "end". The tests hand this to
    // runMainUntil as the condition to wait for.
    bool ended() const { return std::find(reports.begin(), reports.end(), "end") != reports.end(); }
};

class MovieSound : public testing::Test {
protected:
    // The sink is set through a static method and so outlasts the test. The call returns the sink
    // it replaces, which TearDown puts back so that later tests find it unchanged.
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { KXMovie::setDefaultAudioSink(previousSink_); }

    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is handed on. Binary mode keeps sample bytes from being translated as
    // line ends.
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (folder_.path / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TemporaryFolder folder_ { "quor-sounds" };
    std::string previousSink_;
};

TEST_F(MovieSound, SoundsOpenAsMoviesAndEndAfterTheirLengthOfClockTime)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = { { "tone.wav", testsupport::wavTone(0.5) }, { "tone.aiff", testsupport::aiffTone(0.5) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Error error;
        plat::Ref<KXMovie> sound = KXMovie::movieWithURL(write(c.name, c.bytes), &error);
        ASSERT_TRUE(sound) << error.description();
        EXPECT_TRUE(sound->isSound());
        EXPECT_FALSE(sound->hasAnythingVisible());
        EXPECT_NEAR(sound->duration(), 0.5, 0.01);
        EXPECT_TRUE(KXMovie::canPlayMovieAsSoundOnly(*sound));

        Listener listener;
        sound->setDelegate(&listener);
        const auto started = std::chrono::steady_clock::now();
        sound->play();
        EXPECT_TRUE(sound->isPlaying());
        ASSERT_TRUE(quortest::runMainUntil([&] { return listener.ended(); }));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        // The fake sink renders against the clock: the sound takes its own length.
        EXPECT_GE(elapsed.count(), 0.45);
        // The position stays at the end after the sound stops, rather than going back to 0.
        EXPECT_NEAR(sound->currentTime(), 0.5, 0.05);
        EXPECT_FALSE(sound->isPlaying());
        // Reaching the end without looping stops the movie, then tells of the end.
        EXPECT_EQ(listener.reports, (std::vector<std::string> { "stop", "end" }));
        // One more pass gives a late or repeated report the chance to arrive before the count is
        // checked again.
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_EQ(listener.reports.size(), 2u);
        // The listener was declared after the sound and dies before it at the end of each turn, so
        // the delegate is cleared while the pointer is still good.
        sound->setDelegate(nullptr);
    }
}

TEST_F(MovieSound, APlayingSoundLivesUntilItsEndWithoutTheCallersReference)
{
    // Declared outside the inner block because the movie goes on reporting to it after the block
    // has dropped its reference.
    Listener listener;
    plat::WeakRef<KXMovie> weak;
    {
        plat::Ref<KXMovie> sound = KXMovie::soundWithURL(write("tone.wav", testsupport::wavTone(0.3)));
        // The weak reference does not keep the movie alive, so it can show later whether playing
        // alone did so and whether that hold was given up.
        weak = sound;
        sound->setDelegate(&listener);
        sound->play();
    }
    ASSERT_TRUE(quortest::runMainUntil([&] { return listener.ended(); }));
    // The "end" report comes from the movie while it still exists. The extra pass leaves room for
    // the last reference to go before the weak one is checked.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(weak.lock()) << "freed once it ended";
}

TEST_F(MovieSound, StopEndsAtOnceAndReportsOnce)
{
    // Five seconds is far more than the test plays, so the sound cannot reach its own end and add
    // an "end" report.
    plat::Ref<KXMovie> sound = KXMovie::movieWithURL(write("long.wav", testsupport::wavTone(5)));
    ASSERT_TRUE(sound);
    Listener listener;
    sound->setDelegate(&listener);
    int stops = 0;
    // Counts the posted notification apart from the delegate's report, for this movie alone. The
    // handler refers to the local counter, so it has to be removed before the test returns.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++stops; }, KXMovieDidStopNotification, sound.get());
    sound->play();
    ASSERT_TRUE(quortest::waitUntil([&] { return sound->currentTime() > 0.1; }));
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(listener.reports, (std::vector<std::string> { "stop" }));
    // Stopping a movie that already stands must add neither a report nor a notification; both
    // counts below stay at 1.
    sound->stop();
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_LT(sound->currentTime(), 4.0);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(MovieSound, AStopFadeOutLowersTheVolumeOverItsLengthThenStops)
{
    plat::Ref<KXMovie> sound = KXMovie::movieWithURL(write("long.wav", testsupport::wavTone(5)));
    ASSERT_TRUE(sound);
    Listener listener;
    sound->setDelegate(&listener);
    // A volume other than full shows that the fade starts from the current setting and that the
    // same setting comes back afterwards.
    sound->setVolume(0.8f);
    sound->play();
    ASSERT_TRUE(quortest::waitUntil([&] { return sound->currentTime() > 0.2; }));
    EXPECT_NEAR(sound->appliedVolume(), 0.8, 1.0 / 256);

    // The fade is measured on the movie's own time, so a slow start of playback does not shift the
    // checks.
    const double fadeStart = sound->currentTime();
    // With a fade time set, stop() begins the fade instead of halting: the movie still counts as
    // playing until the two seconds are over.
    sound->setSoundFadeOutStopTime(2);
    sound->stop();
    EXPECT_TRUE(sound->isFadingOut());
    EXPECT_TRUE(sound->isPlaying());
    sound->stop(); // ignored while the fade runs
    EXPECT_TRUE(sound->isFadingOut());
    // One second into a two-second fade from 0.8, the volume should be 0.8 * (1 - 1/2) = 0.4. The
    // tolerance is 0.02 for one timer tick plus about 0.008 for rounding.
    ASSERT_TRUE(quortest::runMainWatching([&] { return sound->currentTime() >= fadeStart + 1; }));
    // Half-way, half the volume, give or take one 0.05-second tick of the fade timer.
    EXPECT_NEAR(sound->volume(), 0.4, 0.8 * 0.05 / 2 + 2.0 / 256);

    ASSERT_TRUE(quortest::runMainUntil([&] { return !listener.reports.empty(); }));
    EXPECT_EQ(listener.reports, (std::vector<std::string> { "stop" }));
    // Two seconds less one 0.05-second tick. Together with the upper bound below, it shows that
    // the fade made the stop and not the end of the five-second sound.
    EXPECT_GE(sound->currentTime() - fadeStart, 1.95);
    EXPECT_LT(sound->currentTime(), 4.9);
    EXPECT_FALSE(sound->isFadingOut());
    // The stop puts back the volume the fade started from.
    EXPECT_NEAR(sound->volume(), 0.8, 1.0 / 256);
}

TEST_F(MovieSound, FilesThatHoldNoSoundOpenNoMovieAndEndAtOnceWhenPlayedAsSounds)
{
    const struct {
        const char* name;
        std::string location;
    } cases[] = {
        { "missing file", (folder_.path / "nothing-here.wav").string() },
        { "text", write("notes.wav", std::string(4000, 'x')) },
        { "truncated WAV header", write("cut.wav", testsupport::wavTone(0.5).substr(0, 20)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Error error;
        EXPECT_FALSE(KXMovie::movieWithURL(c.location, &error));
        EXPECT_FALSE(error.domain.empty());
        // Unlike movieWithURL, this gives an object even for a file it cannot open, so a caller
        // can play it and still be told of the end.
        plat::Ref<KXMovie> sound = KXMovie::soundWithURL(c.location);
        ASSERT_TRUE(sound);
        Listener listener;
        sound->setDelegate(&listener);
        sound->play();
        // Nothing started, so there is nothing to stop: the list below holds "end" without the
        // "stop" that comes before it for a real sound.
        EXPECT_FALSE(sound->isPlaying());
        ASSERT_TRUE(quortest::runMainUntil([&] { return listener.ended(); }));
        EXPECT_EQ(listener.reports, (std::vector<std::string> { "end" }));
    }
}

} // namespace
