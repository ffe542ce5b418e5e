// The test sound server itself: the devices it is asked for exist, and what is played into a
// sink comes out of its monitor, so the device tests can trust what they record.
#include "tests/support/PulseServer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using quortest::PulseServer;

TEST(PulseServer, StartsWithItsDevicesAndNamesItselfToThisProcess)
{
    PulseServer server(
        { { "quor_a", "Quor A", 2, 44100 }, { "quor_b", "Quor B", 2, 48000 } }, { { "mic", "Mic", 1, 16000 } });
    ASSERT_TRUE(server.running()) << server.log();
    // The server puts its address into this process's environment, which is where PulseAudio
    // clients look for it, so constructing it redirects later connections.
    EXPECT_EQ(std::getenv("PULSE_SERVER"), server.address());
    const auto sinks = server.sinkNames();
    EXPECT_EQ(sinks, (std::vector<std::string> { "quor_a", "quor_b" }));
    EXPECT_EQ(server.defaultSink(), "quor_a");
    EXPECT_EQ(server.defaultSource(), "mic");

    ASSERT_TRUE(server.addSource({ "mic2", "Second Mic", 2, 44100 }));
    ASSERT_TRUE(server.setDefaultSource("mic2"));
    EXPECT_EQ(server.defaultSource(), "mic2");
    ASSERT_TRUE(server.removeSource("mic2"));
    // Removing the default source must move the default elsewhere, but which source takes over is
    // left open.
    EXPECT_NE(server.defaultSource(), "mic2");
    EXPECT_FALSE(server.removeSink("no_such_sink"));

    ASSERT_TRUE(server.setSinkVolumes("quor_b", { 0.5, 0.25 }));
    const auto volumes = server.sinkVolumes("quor_b");
    ASSERT_EQ(volumes.size(), 2u);
    // PulseAudio keeps volumes as integer steps, so a fraction comes back only to within a small
    // rounding error.
    EXPECT_NEAR(volumes[0], 0.5, 0.001);
    EXPECT_NEAR(volumes[1], 0.25, 0.001);
}

TEST(PulseServer, LeavesNoServerNamedBehind)
{
    const char* before = std::getenv("PULSE_SERVER");
    // Copied at once, because the pointer from getenv may go stale when the server changes the
    // variable. Unset and empty count as the same.
    const std::string old = before ? before : "";
    std::string folder;
    {
        PulseServer server;
        ASSERT_TRUE(server.running()) << server.log();
        folder = server.folder();
    }
    const char* after = std::getenv("PULSE_SERVER");
    // Compared with the earlier value, not with nothing, since the environment may already have
    // named a server.
    EXPECT_EQ(after ? after : "", old);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PulseServer, ATonePlayedIntoASinkComesOutOfItsMonitor)
{
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.log();
    // This recording opens before the tone and stops after it, so it spans the whole inner
    // half-second recording; 0.4 seconds is only a lower bound.
    auto recording = server.startRecording("quor_null.monitor");
    ASSERT_TRUE(recording->recording());
    {
        auto tone = server.playTone("quor_null", 440, 0.5);
        ASSERT_TRUE(tone->playing());
        auto samples = server.record("quor_null.monitor", 0.5);
        ASSERT_NEAR(samples.seconds(), 0.5, 0.01);
        const auto left = samples.channel(0, 4410);
        EXPECT_NEAR(quortest::toneFrequency(left, 44100), 440, 2);
        EXPECT_NEAR(quortest::peakAmplitude(left), 0.5, 0.02);
    }
    const auto all = recording->stop();
    EXPECT_GT(all.seconds(), 0.4);

    ASSERT_TRUE(server.addSineSource("tone", 1000));
    // One channel, so the samples can be measured directly without picking a channel out.
    const auto sine = server.record("tone", 0.5, 48000, 1);
    EXPECT_NEAR(quortest::toneFrequency(sine.samples, 48000), 1000, 2);
}
