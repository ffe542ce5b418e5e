// The default device over several test ports: the placeholder cache before any board, adopting
// the first board through its handshake, ranking boards that fail.
#include "pinhost/core/KXArduinoMetaDevice.h"
#include "platform/foundation/Clock.h"
#include "tests/pinhost/BoardTesting.h"
#include "tests/support/FirmataBoard.h"

#include <gtest/gtest.h>

using namespace boardtest;
using quortest::FirmataBoard;

namespace {
// Runs the default device on a virtual clock of its own for each test. TearDown comes after the
// test's locals are gone but before the clock members are, so the wait for the ports still runs
// under virtual time.
class DefaultDevice : public ::testing::Test {
protected:
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 0 }, false);
    plat::ScopedClock useClock { clock };

    void TearDown() override
    {
        // Nothing outlives the test: the default device and every serial-port device are gone.
        EXPECT_TRUE(waitFor([] {
            // Three is the number of names portPath() makes; a port added there has to be counted
            // here too.
            for (int port = 0; port < 3; ++port) {
                if (KXArduinoConcreteDevice::liveDeviceForPortName(portPath(port))) return false;
            }
            return true;
        }));
    }
};
}

TEST_F(DefaultDevice, SettingsMadeBeforeAnyBoardReachTheBoardBeforeItIsAnnounced)
{
    auto meta = KXArduinoMetaDevice::defaultDevice();
    ASSERT_TRUE(meta);
    EXPECT_EQ(KXArduinoMetaDevice::defaultDevice().get(), meta.get());
    EXPECT_EQ(meta->connectionStatus(), KXArduinoStatusNoDevice);
    // With no board, a pin that was never set has no known mode, so the call returns false until
    // the setting below is made.
    EXPECT_FALSE(meta->getModeValueForDigitalPin(nullptr, nullptr, 13));
    meta->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    int mode = 0;
    ASSERT_TRUE(meta->getModeValueForDigitalPin(&mode, nullptr, 13));
    EXPECT_EQ(mode, KXArduinoPinModeOutput);
    {
        Notices notices(meta.get());
        // When the board is announced, the board's device has written pin 13 already.
        bool writtenWhenAnnounced = false;
        // The flag's address serves as the observer's identity, so it must be removed before the
        // flag goes out of scope.
        plat::NotificationCenter::defaultCenter().addObserver(
            &writtenWhenAnnounced,
            [&](const plat::Notification&) {
                // Notices of other statuses are passed over, so the flag is judged only at a
                // moment when the default device says it is connected.
                if (meta->connectionStatus() != KXArduinoStatusConnected) return;
                auto* device = dynamic_cast<KXArduinoConcreteDevice*>(meta->currentDevice());
                int current = KXArduinoPinModeUnknown;
                uint16_t value = 0;
                // This reads the serial-port device's own record of pin 13 during the notice
                // itself; whether the bytes arrived at the board is awaited separately below.
                writtenWhenAnnounced = device && device->getModeValueForDigitalPin(&current, &value, 13)
                    && current == KXArduinoPinModeOutput && value == 1;
            },
            KXArduinoDeviceConnectionStatusDidChangeNotification, meta.get());
        FirmataBoard board(portPath(1));
        ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusConnected; }));
        EXPECT_TRUE(writtenWhenAnnounced);
        // Only the last status is compared, which leaves room for others announced on the way to
        // the connection.
        EXPECT_EQ(notices.statuses.back(), KXArduinoStatusConnected);
        EXPECT_TRUE(waitFor([&] { return board.pinMode(13) == KXArduinoPinModeOutput && board.pinValue(13) == 1; }));
        // Pin changes of the board are the default device's.
        meta->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 2);
        ASSERT_TRUE(waitFor([&] { return board.analogReporting(2); }));
        notices.pins.clear();
        // The observer is registered for the default device, so this change must be announced in
        // its name and not just in that of the port's device.
        board.setAnalogInput(2, 512);
        EXPECT_TRUE(waitFor([&] { return !notices.pins.empty(); }));
        EXPECT_EQ(notices.pins.front(), "a:2");

        // Unplugged: no device, and the board is watched for again; back, the same device is
        // current and announced connected.
        KXArduinoDevice* adopted = meta->currentDevice();
        board.unplug();
        ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusNoDevice; }));
        board.plug();
        ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusConnected; }));
        EXPECT_TRUE(waitFor([&] { return board.pinMode(13) == KXArduinoPinModeOutput && board.pinValue(13) == 1; }));
        // The saved pointer is only compared: the same object is current again after the board's
        // return.
        EXPECT_EQ(meta->currentDevice(), adopted);
        EXPECT_EQ(notices.statuses.back(), KXArduinoStatusConnected);
        // Taken out by hand because, unlike Notices, this observer has no destructor to do it.
        plat::NotificationCenter::defaultCenter().removeObserver(&writtenWhenAnnounced);
    }
    meta = nullptr;
}

TEST_F(DefaultDevice, OfTwoBoardsTheFirstThroughTheHandshakeIsAdoptedAndTheOtherLetGo)
{
    // Both boards are present before the default device is made, so they compete from the start.
    FirmataBoard first(portPath(0)), second(portPath(2));
    auto meta = KXArduinoMetaDevice::defaultDevice();
    ASSERT_TRUE(meta);
    ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusConnected; }));
    auto* adopted = dynamic_cast<KXArduinoConcreteDevice*>(meta->currentDevice());
    ASSERT_TRUE(adopted);
    // Which board finishes first is not fixed, so the loser's port is worked out from the
    // winner's.
    const std::string other = adopted->serialPortName() == portPath(0) ? portPath(2) : portPath(0);
    // The other board's device is released, which closes its port.
    EXPECT_TRUE(waitFor([&] { return !KXArduinoConcreteDevice::liveDeviceForPortName(other); }));
    meta = nullptr;
}

TEST_F(DefaultDevice, WithoutAConnectedBoardTheMostAdvancedFailureIsReported)
{
    FirmataBoard outdated(portPath(0));
    // Major version 1 ends this board's handshake without a deadline, and the board stays plugged
    // in as the fallback failure for the rest of the test.
    outdated.setVersion(1, 5);
    auto meta = KXArduinoMetaDevice::defaultDevice();
    ASSERT_TRUE(meta);
    ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusOutdatedProtocolVersion; }));
    {
        // Observing starts after the first failure is settled, so the list compared below begins
        // with the second board's search.
        Notices notices(meta.get());
        FirmataBoard stalling(portPath(1), FirmataBoard::Behaviour::VersionOnly);
        // A board still in its handshake ranks above one that has failed.
        ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusSearching; }));
        ASSERT_TRUE(waitFor([&] { return stalling.received().size() >= 4; })); // F9, then F0 69 F7
        // By now the stalling board has given its version and been asked for its firmware, so the
        // 30 seconds end in unsupported firmware and not in no response. That ranks above the
        // outdated version on port 0.
        clock->advanceBy(30);
        ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusUnsupportedFirmware; }));
        stalling.unplug();
        // With the stalling board gone, its failure no longer counts and that of port 0 shows
        // again.
        ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusOutdatedProtocolVersion; }));
        EXPECT_EQ(notices.statuses,
            (std::vector<int> { KXArduinoStatusSearching, KXArduinoStatusUnsupportedFirmware,
                KXArduinoStatusOutdatedProtocolVersion }));
    }
    meta = nullptr;
}

TEST_F(DefaultDevice, APortThatNeverAnswersEndsAsNoDevice)
{
    FirmataBoard silent(portPath(0), FirmataBoard::Behaviour::Silent);
    auto meta = KXArduinoMetaDevice::defaultDevice();
    ASSERT_TRUE(meta);
    // The status is already searching before the run loop has turned, so the port was found while
    // the default device was being made.
    EXPECT_EQ(meta->connectionStatus(), KXArduinoStatusSearching);
    ASSERT_TRUE(waitFor([&] { return !silent.received().empty(); }));
    clock->advanceBy(30);
    // The port's own device ends a silent handshake with KXArduinoStatusNoResponse; the default
    // device reports that as having no device.
    ASSERT_TRUE(waitFor([&] { return meta->connectionStatus() == KXArduinoStatusNoDevice; }));
    meta = nullptr;
}
