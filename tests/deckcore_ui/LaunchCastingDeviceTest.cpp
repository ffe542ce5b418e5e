// The launch's last step: a program that ended while casting left the casting sound device the
// default output and input; finishing the next launch puts the remembered output back and moves
// the input to another source. Without a sound server the step does nothing and waits for none.
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/audio/KXAudioDeviceSwapper.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/SpellChecker.h"
#include "platform/ui/DocumentController.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace {

class LaunchCastingDevice : public testing::Test {
protected:
    void SetUp() override
    {
        plat::UserDefaults::setPreferencesFolder(preferences.path.string());
        plat::UserDefaults::resetStandardUserDefaults();
        controller = plat::make<KXApplicationController>();
        plat::DocumentController::setSharedDocumentController(controller.get());
    }
    void TearDown() override
    {
        plat::DocumentController::setSharedDocumentController(nullptr);
        plat::UserDefaults::setPreferencesFolder({});
        plat::UserDefaults::resetStandardUserDefaults();
    }

    testsupport::TemporaryFolder preferences { "quor-launch-preferences" };
    plat::Ref<KXApplicationController> controller;
};

} // namespace

TEST_F(LaunchCastingDevice, FinishingTheLaunchMovesTheDefaultsOffTheCastingDevice)
{
    quortest::PulseServer server({ { "quor_actual", "Quor Actual", 2, 48000 },
                                     { "quor_cast", KXAudioDeviceSwapper::quorCastingDeviceName(), 2, 48000 } },
        { { "mic", "Mic", 2, 48000 } });
    ASSERT_TRUE(server.running()) << server.log();
    plat::UserDefaults::standardUserDefaults()->setStringForKey("quor_actual", kKXLastDefaultDeviceUIDKey);
    ASSERT_TRUE(server.setDefaultSink("quor_cast"));
    ASSERT_TRUE(server.setDefaultSource("quor_cast.monitor"));
    ASSERT_TRUE(quortest::runMainWatching([] {
        plat::AudioDeviceID output = 0;
        plat::AudioDeviceID input = 0;
        plat::AudioDeviceID casting = 0;
        plat::AudioHardware::defaultOutputDevice(output);
        plat::AudioHardware::defaultInputDevice(input);
        plat::AudioHardware::deviceForUID("quor_cast", casting);
        return casting && output == casting && input == casting;
    }));

    controller->applicationDidFinishLaunching();
    EXPECT_EQ(server.defaultSink(), "quor_actual");
    EXPECT_EQ(server.defaultSource(), "mic");
}

TEST_F(LaunchCastingDevice, WithoutASoundServerTheLaunchGoesOnAtOnce)
{
    // A server named but not there: the connection is refused.
    const std::string nowhere = "unix:" + (preferences.path / "no-server").string();
    testsupport::ScopedEnv server("PULSE_SERVER", nowhere.c_str());
    plat::AudioHardware::disconnect();
    const double start = plat::Clock::now().sinceReferenceDate;
    controller->applicationDidFinishLaunching();
    EXPECT_LT(plat::Clock::now().sinceReferenceDate - start, 5.0);
    EXPECT_FALSE(plat::AudioHardware::isConnected());
    plat::AudioHardware::disconnect();
    // The rest of the launch went on: the spell checker knows the program's name.
    EXPECT_TRUE(plat::SpellChecker::shared().hasLearnedWord("Quorvane"));
    plat::SpellChecker::shared().unlearnWord("Quorvane");
}
