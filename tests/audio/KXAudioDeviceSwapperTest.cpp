// The casting swapper on a sound server of the test's own, whose null sink described by the
// "KXDeviceName" text stands for the casting device: refusals without it or with it already the
// default; while running, sound played to the default comes out of the previous default sink,
// volume and mute changes on the casting sink reach it, and the previous devices' UIDs are
// remembered; a stop puts the default back; and the launch-time check moves the defaults off the
// casting device.
#include "deckcore/audio/KXAudioDeviceSwapper.h"

#include "platform/foundation/UserDefaults.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <gtest/gtest.h>

using quortest::PulseDeviceSpec;
using quortest::PulseServer;

namespace {

// User defaults of the test's own, in a folder that goes with the test.
class ScopedPreferences {
public:
    ScopedPreferences()
    {
        plat::UserDefaults::setPreferencesFolder(folder_.path.string());
        plat::UserDefaults::resetStandardUserDefaults();
    }
    ~ScopedPreferences()
    {
        plat::UserDefaults::setPreferencesFolder({});
        plat::UserDefaults::resetStandardUserDefaults();
    }

private:
    testsupport::TemporaryFolder folder_ { "quor-swapper-preferences" };
};

std::string stored(const char* key) { return plat::UserDefaults::standardUserDefaults()->stringForKey(key); }

PulseDeviceSpec castingSink() { return { "quor_cast", KXAudioDeviceSwapper::quorCastingDeviceName(), 2, 48000 }; }

plat::AudioDeviceID deviceOf(const std::string& uid)
{
    plat::AudioDeviceID device = 0;
    EXPECT_EQ(plat::AudioHardware::deviceForUID(uid, device), plat::AudioHardwareNoError);
    return device;
}

std::string uidOf(plat::AudioDeviceID device)
{
    std::string uid;
    if (plat::AudioHardware::deviceUID(device, uid) != plat::AudioHardwareNoError) return {};
    return uid;
}

// Waits until this process's picture of the server has the defaults the server was given.
bool defaultsSeenAs(const std::string& sink, const std::string& source)
{
    return quortest::runMainWatching([&] {
        plat::AudioDeviceID output = 0;
        plat::AudioDeviceID input = 0;
        plat::AudioHardware::defaultOutputDevice(output);
        plat::AudioHardware::defaultInputDevice(input);
        return uidOf(output) == sink && (source.empty() || uidOf(input) == source);
    });
}

bool near(const std::vector<double>& volumes, double value)
{
    if (volumes.empty()) return false;
    for (double volume : volumes)
        if (std::fabs(volume - value) > 0.01) return false;
    return true;
}

class KXAudioDeviceSwapperTest : public ::testing::Test {
protected:
    ScopedPreferences preferences;
};

} // namespace

TEST_F(KXAudioDeviceSwapperTest, WithoutTheCastingDeviceRunFailsAndRecoveryMakesItIdle)
{
    PulseServer server({ { "quor_actual", "Quor Actual", 2, 48000 } });
    ASSERT_TRUE(server.running()) << server.log();
    auto swapper = plat::make<KXAudioDeviceSwapper>();
    swapper->stop(); // not running: nothing
    EXPECT_EQ(swapper->status(), KXAudioDeviceSwapper::Idle);
    EXPECT_EQ(swapper->errorDescription(), "");

    EXPECT_EQ(swapper->run(), 0u);
    EXPECT_EQ(swapper->status(), KXAudioDeviceSwapper::Failed);
    EXPECT_EQ(swapper->errorDescription(), "KXCantFindKXDeviceErrorString");
    // A failed swapper does not start again until it recovers.
    EXPECT_EQ(swapper->run(), 0u);
    EXPECT_TRUE(swapper->recoverFromError());
    EXPECT_EQ(swapper->status(), KXAudioDeviceSwapper::Idle);
    EXPECT_EQ(swapper->errorDescription(), "");
    EXPECT_EQ(server.defaultSink(), "quor_actual");
    EXPECT_EQ(stored(kKXLastDefaultDeviceUIDKey), "");
}

TEST_F(KXAudioDeviceSwapperTest, TheCastingDeviceAlreadyDefaultIsError2AndChangesNothing)
{
    PulseServer server({ { "quor_actual", "Quor Actual", 2, 48000 }, castingSink() });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.setDefaultSink("quor_cast"));
    ASSERT_TRUE(defaultsSeenAs("quor_cast", ""));
    auto swapper = plat::make<KXAudioDeviceSwapper>();
    EXPECT_EQ(swapper->run(), 0u);
    EXPECT_EQ(swapper->errorCode(), KXAudioDeviceSwapper::DefaultDeviceIsKXDevice);
    EXPECT_EQ(swapper->errorDescription(), "KXDefaultDeviceIsKXDeviceErrorString");
    EXPECT_EQ(server.defaultSink(), "quor_cast");
    EXPECT_EQ(stored(kKXQuorCastingDeviceUIDKey), "");
    EXPECT_TRUE(swapper->recoverFromError());
}

TEST_F(KXAudioDeviceSwapperTest, WhileRunningTheDefaultIsHeardOnTheActualSinkAndItsVolumeFollows)
{
    PulseServer server({ { "quor_actual", "Quor Actual", 2, 48000 }, castingSink() }, { { "mic", "Mic", 2, 48000 } });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.setSinkVolumes("quor_actual", { 0.8, 0.6 }));
    ASSERT_TRUE(server.setSinkMute("quor_cast", true));
    ASSERT_TRUE(defaultsSeenAs("quor_actual", "mic"));
    ASSERT_TRUE(quortest::runMainWatching([&] {
        float volume = 0;
        plat::AudioHardware::volumeDecibels(deviceOf("quor_actual"), false, 1, volume);
        return volume < -1;
    }));

    auto swapper = plat::make<KXAudioDeviceSwapper>();
    const plat::AudioDeviceID casting = swapper->run();
    ASSERT_NE(casting, 0u) << swapper->errorDescription();
    EXPECT_EQ(casting, deviceOf("quor_cast"));
    EXPECT_EQ(swapper->status(), KXAudioDeviceSwapper::Running);
    EXPECT_EQ(swapper->run(), casting); // running: the same device, nothing done
    EXPECT_EQ(server.defaultSink(), "quor_cast");
    EXPECT_EQ(stored(kKXLastDefaultDeviceUIDKey), "quor_actual");
    EXPECT_EQ(stored(kKXLastDefaultInputDeviceUIDKey), "mic");
    EXPECT_EQ(stored(kKXQuorCastingDeviceUIDKey), "quor_cast");
    // The actual device's loudest channel and its mute went to the casting device.
    EXPECT_TRUE(near(server.sinkVolumes("quor_cast"), 0.8)) << server.sinkVolumes("quor_cast")[0];
    EXPECT_EQ(server.sinkMute("quor_cast"), false);

    // A tone played to the default comes out of the actual sink.
    auto tone = server.playTone("", 440, 0.5);
    ASSERT_TRUE(tone->playing());
    const quortest::PulseSamples samples = server.record("quor_actual.monitor", 2.0, 48000, 2);
    tone.reset();
    const std::vector<float> left = samples.channel(0, 48000);
    EXPECT_NEAR(quortest::toneFrequency(left, 48000), 440, 5);
    EXPECT_GT(quortest::rootMeanSquare(left), 0.05);

    // Volume and mute set on the casting device reach channels 1 and 2 of the actual device.
    ASSERT_TRUE(server.setSinkVolumes("quor_cast", { 0.5, 0.5 }));
    EXPECT_TRUE(quortest::runMainWatching([&] { return near(server.sinkVolumes("quor_actual"), 0.5); }))
        << server.sinkVolumes("quor_actual")[0];
    ASSERT_TRUE(server.setSinkMute("quor_cast", true));
    EXPECT_TRUE(quortest::runMainWatching([&] { return server.sinkMute("quor_actual") == true; }));

    swapper->stop();
    EXPECT_EQ(swapper->status(), KXAudioDeviceSwapper::Idle);
    EXPECT_EQ(swapper->dataExchangeSetupStage(), 0);
    EXPECT_EQ(server.defaultSink(), "quor_actual");
    // No longer mirrored after the stop.
    ASSERT_TRUE(server.setSinkMute("quor_cast", false));
    ASSERT_TRUE(quortest::runMainWatching([&] {
        bool muted = true;
        plat::AudioHardware::mute(deviceOf("quor_cast"), false, 0, muted);
        return !muted;
    }));
    plat::AudioHardware::waitForNotifications();
    EXPECT_EQ(server.sinkMute("quor_actual"), true);

    // It runs again, on the casting device it found the first time.
    EXPECT_EQ(swapper->run(), casting);
    swapper->stop();
    EXPECT_EQ(server.defaultSink(), "quor_actual");
}

TEST_F(KXAudioDeviceSwapperTest, TheLaunchCheckMovesTheDefaultsOffTheCastingDevice)
{
    PulseServer server({ { "quor_actual", "Quor Actual", 2, 48000 }, castingSink() },
        { { "mic_a", "Mic A", 2, 48000 }, { "mic_b", "Mic B", 2, 48000 } });
    ASSERT_TRUE(server.running()) << server.log();

    // Nothing to do while the casting device is no default.
    KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefault();
    EXPECT_EQ(server.defaultSink(), "quor_actual");
    EXPECT_EQ(server.defaultSource(), "mic_a");

    // Key unset: the first other device that can be the default of the side.
    ASSERT_TRUE(server.setDefaultSink("quor_cast"));
    ASSERT_TRUE(server.setDefaultSource("quor_cast.monitor"));
    ASSERT_TRUE(defaultsSeenAs("quor_cast", "quor_cast"));
    KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefault();
    EXPECT_EQ(server.defaultSink(), "quor_actual");
    std::vector<plat::AudioDeviceID> devices;
    KXAudioDeviceSwapper::createDeviceList(devices);
    std::string firstSource;
    for (plat::AudioDeviceID device : devices) {
        bool sink = true;
        plat::AudioHardware::isSink(device, sink);
        if (!sink && plat::AudioHardware::serverName(device, firstSource) == plat::AudioHardwareNoError) break;
    }
    EXPECT_EQ(server.defaultSource(), firstSource);
    EXPECT_NE(firstSource, "");

    // The remembered devices when they are present; a remembered device that is gone counts as unset.
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setStringForKey("mic_b", kKXLastDefaultInputDeviceUIDKey);
    defaults->setStringForKey("gone_sink", kKXLastDefaultDeviceUIDKey);
    ASSERT_TRUE(server.setDefaultSink("quor_cast"));
    ASSERT_TRUE(server.setDefaultSource("quor_cast.monitor"));
    ASSERT_TRUE(defaultsSeenAs("quor_cast", "quor_cast"));
    KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefault();
    EXPECT_EQ(server.defaultSink(), "quor_actual");
    EXPECT_EQ(server.defaultSource(), "mic_b");
}

TEST_F(KXAudioDeviceSwapperTest, TheLaunchCheckChangesNothingWithoutAnotherSource)
{
    PulseServer server({ castingSink() });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.setDefaultSource("quor_cast.monitor"));
    ASSERT_TRUE(defaultsSeenAs("quor_cast", "quor_cast"));
    KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefault();
    EXPECT_EQ(server.defaultSink(), "quor_cast");
    EXPECT_EQ(server.defaultSource(), "quor_cast.monitor");
}

TEST_F(KXAudioDeviceSwapperTest, ASinkThatGoesWhileSwappingEndsInAStatusNotACrash)
{
    for (const char* going : { "quor_actual", "quor_cast" }) {
        SCOPED_TRACE(going);
        PulseServer server({ { "quor_actual", "Quor Actual", 2, 48000 }, castingSink() });
        ASSERT_TRUE(server.running()) << server.log();
        auto swapper = plat::make<KXAudioDeviceSwapper>();
        ASSERT_NE(swapper->run(), 0u) << swapper->errorDescription();
        const plat::AudioDeviceID device = deviceOf(going);
        ASSERT_TRUE(server.removeSink(going));
        ASSERT_TRUE(quortest::runMainWatching([&] {
            bool alive = true;
            plat::AudioHardware::isAlive(device, alive);
            return !alive;
        }));
        swapper->stop();
        // The exchange could not be ended or the actual device not set back: a failed state that
        // names why, and the swapper goes with its procedures.
        if (swapper->status() == KXAudioDeviceSwapper::Failed)
            EXPECT_TRUE(swapper->errorCode() == KXAudioDeviceSwapper::FailedToStopDataExchange
                || swapper->errorCode() == KXAudioDeviceSwapper::FailedToRestoreActualDevice)
                << swapper->errorCode();
        else
            EXPECT_EQ(swapper->status(), KXAudioDeviceSwapper::Idle);
        swapper = nullptr;
    }
}
