#include "platform/media/SoundPlayer.h"

#include "platform/foundation/RunLoop.h"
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

constexpr int kRate = 22050;

// A 440 Hz tone of `seconds`, 16-bit mono.
std::vector<int16_t> tone(double seconds)
{
    std::vector<int16_t> samples(size_t(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / kRate));
    return samples;
}

void putLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}
void putBE(std::string& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xff));
}

std::string wavFile(const std::vector<int16_t>& samples)
{
    std::string data;
    for (int16_t s : samples) putLE(data, uint16_t(s), 2);
    std::string out = "RIFF";
    putLE(out, uint32_t(36 + data.size()), 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, 1, 2); // mono
    putLE(out, kRate, 4);
    putLE(out, kRate * 2, 4);
    putLE(out, 2, 2);
    putLE(out, 16, 2);
    out += "data";
    putLE(out, uint32_t(data.size()), 4);
    return out + data;
}

std::string aiffFile(const std::vector<int16_t>& samples)
{
    std::string data;
    for (int16_t s : samples) putBE(data, uint16_t(s), 2);
    std::string common;
    putBE(common, 1, 2); // channels
    putBE(common, uint32_t(samples.size()), 4);
    putBE(common, 16, 2);
    // The sample rate as an 80-bit extended float.
    int exponent = int(std::floor(std::log2(kRate)));
    putBE(common, uint32_t(16383 + exponent), 2);
    uint64_t mantissa = uint64_t(kRate) << (63 - exponent);
    putBE(common, uint32_t(mantissa >> 32), 4);
    putBE(common, uint32_t(mantissa), 4);
    std::string out = "FORM";
    putBE(out, uint32_t(4 + 8 + common.size() + 8 + 8 + data.size()), 4);
    out += "AIFFCOMM";
    putBE(out, uint32_t(common.size()), 4);
    out += common + "SSND";
    putBE(out, uint32_t(8 + data.size()), 4);
    putBE(out, 0, 4); // offset
    putBE(out, 0, 4); // block size
    return out + data;
}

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
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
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
    static void drainMainLoop()
    {
        bool reached = false;
        plat::RunLoop::main()->performBlock([&] { reached = true; });
        ASSERT_TRUE(quortest::runMainUntil([&] { return reached; }));
    }

    TemporaryFolder folder_ { "quor-sounds" };
    std::string previousSink_;
};

TEST_F(SoundPlayerTest, GeneratedSoundsEndAfterTheirLengthOfPipelineTime)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = { { "tone.wav", wavFile(tone(0.5)) }, { "tone.aiff", aiffFile(tone(0.5)) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        auto player = playerReporting(write(c.name, c.bytes), report);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(report.ending, SoundPlayer::Ending::ReachedEnd) << report.failure;
        EXPECT_NEAR(player->currentTime(), 0.5, 0.05);
        // The fake sink renders against the clock: the sound takes its own length to play.
        EXPECT_GE(elapsed.count(), 0.45);
        EXPECT_FALSE(player->isPlaying());
        drainMainLoop();
        EXPECT_EQ(report.count, 1);
    }
}

TEST_F(SoundPlayerTest, APlayingSoundLivesUntilItsReportWithoutTheCallersReference)
{
    Report report;
    plat::WeakRef<SoundPlayer> weak;
    {
        auto player = playerReporting(write("tone.wav", wavFile(tone(0.5))), report);
        weak = player;
        ASSERT_TRUE(player->play());
    }
    ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
    EXPECT_EQ(report.ending, SoundPlayer::Ending::ReachedEnd);
    drainMainLoop();
    EXPECT_FALSE(weak.lock()) << "freed once the report ran";
}

TEST_F(SoundPlayerTest, StopReportsOnceAndFreesThePipeline)
{
    Report report;
    auto player = playerReporting(write("long.wav", wavFile(tone(5))), report);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(quortest::waitUntil([&] { return player->currentTime() > 0.1; }));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(report.count, 0) << "the report comes on the run loop, not inside stop";
    player->stop();
    player->stopWithFadeOut(1);
    drainMainLoop();
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.ending, SoundPlayer::Ending::Stopped);
    EXPECT_LT(player->currentTime(), 4.0);
    // A player plays once.
    EXPECT_FALSE(player->play());
}

TEST_F(SoundPlayerTest, FadeOutLowersTheVolumeOverItsLengthOfPipelineTimeThenStops)
{
    Report report;
    auto player = playerReporting(write("long.wav", wavFile(tone(5))), report);
    player->setVolume(0.8);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(quortest::waitUntil([&] { return player->currentTime() > 0.2; }));
    EXPECT_NEAR(player->appliedVolume(), 0.8, 1e-6);

    double fadeStart = player->currentTime();
    player->stopWithFadeOut(2);
    EXPECT_TRUE(player->isFadingOut());
    ASSERT_TRUE(quortest::waitUntil([&] { return player->currentTime() >= fadeStart + 1; }));
    // Half-way through, about half the starting volume (the filter runs a little ahead).
    EXPECT_NEAR(player->appliedVolume(), 0.4, 0.1);
    EXPECT_TRUE(player->isPlaying());

    ASSERT_TRUE(quortest::runMainUntil([&] { return report.count > 0; }));
    EXPECT_EQ(report.ending, SoundPlayer::Ending::Stopped);
    // Never before the ramp's end; a busy main thread can only make the stop later.
    EXPECT_GE(player->currentTime() - fadeStart, 1.95);
    EXPECT_LT(player->currentTime() - fadeStart, 2.5);
    drainMainLoop();
    EXPECT_EQ(report.count, 1);
}

TEST_F(SoundPlayerTest, MissingOrNonAudioFilesReportAFailure)
{
    struct Case {
        const char* name;
        std::string location;
    };
    const Case cases[] = {
        { "missing file", (folder_.path / "nothing-here.wav").string() },
        { "text", write("notes.wav", std::string(4000, 'x')) },
        { "truncated WAV header", write("cut.wav", wavFile(tone(0.5)).substr(0, 20)) },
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
        drainMainLoop();
        EXPECT_EQ(report.count, 1);
    }
}

} // namespace
