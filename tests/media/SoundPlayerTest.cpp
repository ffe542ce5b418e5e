/*
 * Plays short generated sounds through plat::SoundPlayer and checks how a playback ends: at the
 * sound's end, by stop, by a fade-out or by a failure. The fixture swaps the default audio sink
 * for a fake one and restores it afterwards, and ties a player's end handler to a Report on the
 * test's stack. The handler is called from the main run loop, so a test has to run that loop
 * before its Report changes. A further pass of the loop then shows that the ending was reported
 * once only.
 */
#include "platform/media/SoundPlayer.h"

#include "platform/foundation/RunLoop.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plat::SoundPlayer;
using testsupport::TemporaryFolder;

namespace {

// The count starts at zero and tells no report from one, and one from a repeated one; the other
// two fields hold what the latest report said.
struct Report {
    int count = 0;
    SoundPlayer::Ending ending {};
    std::string failure;
};

class SoundPlayerTest : public testing::Test {
protected:
    void SetUp() override { previousSink_ = SoundPlayer::setDefaultAudioSink("fakesink"); }
    void TearDown() override { SoundPlayer::setDefaultAudioSink(previousSink_); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (folder_.path / name).string();
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a caller can open the returned path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The handler keeps a reference to the report, so the Report must outlive the player's last
    // call; the tests declare it before the player for that reason.
    plat::Ref<SoundPlayer> playerReporting(const std::string& location, Report& report)
    {
        auto player = plat::make<SoundPlayer>(location);
        player->setEndHandler([&report](SoundPlayer&, SoundPlayer::Ending ending, const std::string& failure) {
            ++report.count;
            report.ending = ending;
            report.failure = failure;
        });
        return player;
    }
    // Runs the main loop until every block handed to it so far has run.
    TemporaryFolder folder_ { "quor-sounds" };
    std::string previousSink_;
};

TEST_F(SoundPlayerTest, GeneratedSoundsEndAfterTheirLengthOfPipelineTime)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = { { "tone.wav", testsupport::wavTone(0.5) }, { "tone.aiff", testsupport::aiffTone(0.5) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        auto player = playerReporting(write(c.name, c.bytes), report);
        // Taken before play, so start-up time is included; that can only lengthen the measure,
        // which is why it is checked against a lower bound alone.
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(report.ending, SoundPlayer::Ending::ReachedEnd) << report.failure;
        EXPECT_NEAR(player->currentTime(), 0.5, 0.05);
        // The fake sink renders against the clock: the sound takes its own length to play.
        EXPECT_GE(elapsed.count(), 0.45);
        EXPECT_FALSE(player->isPlaying());
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_EQ(report.count, 1);
    }
}

// The only strong reference held here goes at the inner brace while half a second of sound is
// still to play. The weak reference shows both halves of the rule: the report still arrives, and
// the player is gone after it.
TEST_F(SoundPlayerTest, APlayingSoundLivesUntilItsReportWithoutTheCallersReference)
{
    Report report;
    plat::WeakRef<SoundPlayer> weak;
    {
        auto player = playerReporting(write("tone.wav", testsupport::wavTone(0.5)), report);
        weak = player;
        ASSERT_TRUE(player->play());
    }
    ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
    EXPECT_EQ(report.ending, SoundPlayer::Ending::ReachedEnd);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(weak.lock()) << "freed once the report ran";
}

// The tone lasts 5 seconds so that a stop shortly after 0.1 cannot be mistaken for the natural
// end; the time below 4 confirms that the sound was cut short.
TEST_F(SoundPlayerTest, StopReportsOnceAndFreesThePipeline)
{
    Report report;
    auto player = playerReporting(write("long.wav", testsupport::wavTone(5)), report);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(quortest::waitUntil([&] { return player->currentTime() > 0.1; }));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(report.count, 0) << "the report comes on the run loop, not inside stop";
    // Both further calls come while the first stop's report is still waiting for the run loop, and
    // neither may add a report or turn the stop into a fade.
    player->stop();
    player->stopWithFadeOut(1);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.ending, SoundPlayer::Ending::Stopped);
    EXPECT_LT(player->currentTime(), 4.0);
    // A player plays once.
    EXPECT_FALSE(player->play());
}

// A fade is measured in the player's own time: from 0.8 over 2 seconds, the volume 1 second in is
// 0.8 × (1 − 1/2) = 0.4. The sound keeps playing until the ramp is done and then ends as Stopped,
// not as ReachedEnd.
TEST_F(SoundPlayerTest, FadeOutLowersTheVolumeOverItsLengthOfPipelineTimeThenStops)
{
    Report report;
    auto player = playerReporting(write("long.wav", testsupport::wavTone(5)), report);
    player->setVolume(0.8);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(quortest::waitUntil([&] { return player->currentTime() > 0.2; }));
    EXPECT_NEAR(player->appliedVolume(), 0.8, 1e-6);

    // Read just before the fade is asked for, so that both the half-way point and the end are
    // measured from the ramp's start.
    double fadeStart = player->currentTime();
    player->stopWithFadeOut(2);
    EXPECT_TRUE(player->isFadingOut());
    ASSERT_TRUE(quortest::waitUntil([&] { return player->currentTime() >= fadeStart + 1; }));
    // Half-way through, about half the starting volume (the filter runs a little ahead).
    EXPECT_NEAR(player->appliedVolume(), 0.4, 0.1);
    EXPECT_TRUE(player->isPlaying());

    ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
    EXPECT_EQ(report.ending, SoundPlayer::Ending::Stopped);
    // Never before the ramp's end; a busy main thread can only make the stop later, so the
    // upper bound is only that the stop came before the 5-second tone would have ended.
    EXPECT_GE(player->currentTime() - fadeStart, 1.95);
    EXPECT_LT(player->currentTime(), 4.9);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(report.count, 1);
}

// A file that cannot be played does not make play return false: the call succeeds and the failure
// comes later through the end handler, once and with a text. The cut file keeps only the first 20
// bytes of a WAV.
TEST_F(SoundPlayerTest, MissingOrNonAudioFilesReportAFailure)
{
    struct Case {
        const char* name;
        std::string location;
    };
    const Case cases[] = {
        { "missing file", (folder_.path / "nothing-here.wav").string() },
        { "text", write("notes.wav", std::string(4000, 'x')) },
        { "truncated WAV header", write("cut.wav", testsupport::wavTone(0.5).substr(0, 20)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        auto player = playerReporting(c.location, report);
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
        EXPECT_EQ(report.ending, SoundPlayer::Ending::Failed);
        EXPECT_FALSE(report.failure.empty());
        EXPECT_FALSE(player->isPlaying());
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_EQ(report.count, 1);
    }
}

} // namespace
