// The serial-port device on a pseudo-terminal with a simulated board, found through the test
// ports: the handshake, its failures and deadlines, a busy port, unplugging and plugging back.
// Time is virtual and moves only when a test moves it.
#include "platform/foundation/Clock.h"
#include "tests/pinhost/BoardTesting.h"
#include "tests/support/FirmataBoard.h"
#include "tests/support/MainLoopWaiting.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace boardtest;
using quortest::FirmataBoard;

namespace {
// An empty part is found in a list that has at least one byte but not in an empty list, where the
// search returns the end at once. The callers here pass parts of one byte or more.
bool contains(const Bytes& bytes, const Bytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Gives each test its own virtual clock, starting at Date 0. The clock is declared before the
// scope built from it, so the scope is also the first of the two to go. The tests share
// portPath(0), so each finishes with release(); otherwise the next could be handed a device that
// is still live.
class Connection : public ::testing::Test {
protected:
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 0 }, false);
    plat::ScopedClock useClock { clock };

    // Lets the device go and waits until nothing holds it (its port is then closed).
    static void release(plat::Ref<KXArduinoConcreteDevice>& device)
    {
        // The name is copied first because the next line clears the caller's reference, and the
        // lookup below still needs it.
        const std::string name = device->serialPortName();
        device = nullptr;
        EXPECT_TRUE(waitFor([&] { return !KXArduinoConcreteDevice::liveDeviceForPortName(name); }));
    }
};
}

TEST_F(Connection, ABoardConnectsOnceAndTakesSettings)
{
    FirmataBoard board(portPath(0));
    // Preset before the handshake and never set through the device, so the mode and value read
    // back below can only come from the board's answer.
    board.presetPin(7, KXArduinoPinModeOutput, 1);
    auto device = KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0));
    ASSERT_TRUE(device);
    // While a device for the port is live, asking again gives the same object and not a second one
    // on the same line.
    EXPECT_EQ(KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0)).get(), device.get());
    {
        // Notices keeps a plain pointer to the device, so this block has to end before release()
        // drops the device.
        Notices notices(device.get());
        ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
        ASSERT_TRUE(waitFor([&] { return board.samplingInterval() == 200; }));
        EXPECT_EQ(notices.statuses, (std::vector<int> { KXArduinoStatusConnected }));
        // The interval travels as two 7-bit halves, low one first: 0x48 is 72 and 0x01 counts 128,
        // which makes the 200 awaited above.
        EXPECT_TRUE(contains(board.received(), { 0xF0, 0x7A, 0x48, 0x01, 0xF7 }));
        // The board's own state was read.
        int mode = 0;
        uint16_t value = 0;
        ASSERT_TRUE(device->getModeValueForDigitalPin(&mode, &value, 7));
        EXPECT_EQ(mode, KXArduinoPinModeOutput);
        EXPECT_EQ(value, 1);
        device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
        device->setModeValueForDigitalPin(KXArduinoPinModePWM, 128, 9);
        device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
        EXPECT_TRUE(waitFor([&] {
            return board.pinMode(13) == 1 && board.pinValue(13) == 1 && board.pinValue(9) == 128
                && board.analogReporting(0);
        }));
        // A pin change on the board arrives as a notice.
        notices.pins.clear();
        board.setAnalogInput(0, 600);
        EXPECT_TRUE(waitFor([&] { return !notices.pins.empty(); }));
        // An analog notice names the channel, 0, and neither its pin number nor the reading of
        // 600.
        EXPECT_EQ(notices.pins.front(), "a:0");
    }
    release(device);
    // A port that is no USB serial port gives no device.
    EXPECT_FALSE(KXArduinoConcreteDevice::deviceWithSerialPortName("/dev/ttyS0"));
}

TEST_F(Connection, HandshakesThatFailEndWithOneNoticeAndTheirPortClosed)
{
    // seenBeforeDeadline is looked at only where deadline is true, and an empty mapping leaves the
    // board with the one it has.
    struct Case {
        const char* name;
        FirmataBoard::Behaviour behaviour;
        uint8_t major;
        Bytes seenBeforeDeadline; // what the board must have received before time moves
        bool deadline;
        int status;
        Bytes mapping = {};
    };
    const Case cases[] = {
        { "silent", FirmataBoard::Behaviour::Silent, 2, { 0xF9 }, true, KXArduinoStatusNoResponse },
        { "version 1", FirmataBoard::Behaviour::Firmata, 1, {}, false, KXArduinoStatusOutdatedProtocolVersion },
        { "version 3", FirmataBoard::Behaviour::Firmata, 3, {}, false, KXArduinoStatusUnsupportedProtocolVersion },
        { "stalls after its version", FirmataBoard::Behaviour::VersionOnly, 2, { 0xF0, 0x69, 0xF7 }, true,
            KXArduinoStatusUnsupportedFirmware },
        // Channel 0 at pin 123 would number the channels past what a data byte holds.
        { "maps channel 0 too high", FirmataBoard::Behaviour::Firmata, 2, {}, false, KXArduinoStatusUnsupportedFirmware,
            concat({ Bytes(123, 0x7F), { 0, 1, 2, 3, 4, 5 } }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmataBoard board(portPath(0), c.behaviour);
        board.setVersion(c.major, 5);
        // These 129 entries put channel 0 at index 123 and channel 5 at index 128, one more than
        // the 127 a data byte can hold.
        if (!c.mapping.empty()) board.setAnalogMapping(c.mapping);
        auto device = KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0));
        ASSERT_TRUE(device);
        {
            Notices notices(device.get());
            if (c.deadline) {
                // The clock stands still during this wait, so the request is known to be out at
                // virtual time 0 and the deadline can be measured from there.
                ASSERT_TRUE(waitFor([&] { return contains(board.received(), c.seenBeforeDeadline); }));
                EXPECT_EQ(device->connectionStatus(), KXArduinoStatusSearching);
                // At 29 seconds nothing may have been announced; the one second added below makes
                // 30, when the handshake is given up.
                clock->advanceBy(29);
                spin();
                EXPECT_TRUE(notices.statuses.empty());
                clock->advanceBy(1);
            }
            ASSERT_TRUE(waitFor([&] { return !notices.statuses.empty(); }));
            // Comparing the whole list, and not just its last entry, is what shows that the
            // failure was announced once.
            EXPECT_EQ(notices.statuses, (std::vector<int> { c.status }));
            EXPECT_FALSE(device->isPortOpen());
        }
        // The next case opens the same port, and a device still live there would be returned again
        // with this case's failed status.
        release(device);
    }
}

TEST_F(Connection, ABusyPortIsTriedEveryTenSecondsWithoutANotice)
{
    FirmataBoard board(portPath(0));
    const int holder = open(portPath(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An exclusive terminal refuses further opens, except from a process with CAP_SYS_ADMIN.
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    // Declared outside the block so that it outlives the observer and can be released after it.
    plat::Ref<KXArduinoConcreteDevice> device;
    {
        // Has to come before the device is asked for, since a test run as root would open the port
        // despite the hold. It lasts to the end of the block and so covers the later tries too.
        WithoutSystemAdministration notAdministrator;
        device = KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0));
        ASSERT_TRUE(device);
        Notices notices(device.get());
        EXPECT_EQ(device->connectionStatus(), KXArduinoStatusSearching);
        EXPECT_FALSE(device->isPortOpen());
        // The first retry falls due at 10 seconds and meets the hold again. The board has still
        // received nothing, which shows that no try got through.
        clock->advanceBy(10);
        spin();
        EXPECT_EQ(device->connectionStatus(), KXArduinoStatusSearching);
        EXPECT_TRUE(notices.statuses.empty());
        EXPECT_TRUE(board.received().empty());
        // Given up by the other process, the port opens at the next try.
        ioctl(holder, TIOCNXCL);
        close(holder);
        // The second retry, at 20 seconds, finds the port free. The handshake then runs without
        // the clock moving further.
        clock->advanceBy(10);
        ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
        EXPECT_EQ(notices.statuses, (std::vector<int> { KXArduinoStatusConnected }));
    }
    release(device);
}

TEST_F(Connection, UnpluggedAndPluggedBackTheBoardGetsItsPinsAndReportingAgain)
{
    FirmataBoard board(portPath(0));
    auto device = KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0));
    ASSERT_TRUE(device);
    {
        Notices notices(device.get());
        ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
        device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
        device->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2);
        device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
        // The settings must have reached the board before it is unplugged, so that their return
        // after plugging in is a real second delivery. Pin 2 belongs to port 0, which covers pins
        // 0 to 7.
        ASSERT_TRUE(
            waitFor([&] { return board.pinValue(13) == 1 && board.portReporting(0) && board.analogReporting(0); }));

        board.unplug();
        ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusNoDevice; }));
        EXPECT_FALSE(device->isPortOpen());
        board.plug();
        ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
        EXPECT_EQ(notices.statuses,
            (std::vector<int> { KXArduinoStatusConnected, KXArduinoStatusNoDevice, KXArduinoStatusConnected }));
        // The reset board is set up again, its input port and channel reporting once more.
        EXPECT_TRUE(waitFor([&] {
            // The test makes no setting after plugging back, so these values come from what the
            // device remembered.
            return board.pinMode(13) == 1 && board.pinValue(13) == 1 && board.portReporting(0)
                && board.analogReporting(0);
        }));
        // Drops notices from before the change, so that the first one left is that of pin 2.
        notices.pins.clear();
        board.setDigitalInput(2, true);
        EXPECT_TRUE(waitFor([&] { return !notices.pins.empty(); }));
        EXPECT_EQ(notices.pins.front(), "d:2");
    }
    release(device);
}

TEST_F(Connection, AFloodOfGarbageChangesNothingAndReportsStillArrive)
{
    FirmataBoard board(portPath(0));
    board.presetPin(2, KXArduinoPinModeInput, 0);
    auto device = KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0));
    ASSERT_TRUE(device);
    // Port 0 reports without any setting made here, because pin 2 answered the handshake as an
    // input.
    ASSERT_TRUE(
        waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected && board.portReporting(0); }));
    {
        // Observing starts only after the connection, so a status notice seen here would have been
        // caused by the flood.
        Notices notices(device.get());
        // Bytes of no message: data bytes, and command bytes Firmata does not define.
        const Bytes unknown { 0xA3, 0xB7, 0xF1, 0xF2, 0xF3, 0xF5, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,
            0xFF };
        Bytes garbage;
        // Each third byte is a command byte and the two after it are data bytes below 128, so the
        // stream starts A3 17 2E F2. F0 must stay out of the list: it would open a sysex that
        // could swallow the real report sent afterwards.
        for (unsigned i = 0; i < 3000; ++i)
            garbage.push_back(i % 3 ? uint8_t(i * 151 % 128) : unknown[i % unknown.size()]);
        board.sendRaw(garbage);
        board.setDigitalInput(2, true);
        EXPECT_TRUE(waitFor([&] { return !notices.pins.empty() && notices.pins.back() == "d:2"; }));
        EXPECT_EQ(device->connectionStatus(), KXArduinoStatusConnected);
        EXPECT_TRUE(notices.statuses.empty());
    }
    release(device);
}

TEST_F(Connection, ALineClosingMidMessageIsARemoval)
{
    FirmataBoard board(portPath(0));
    auto device = KXArduinoConcreteDevice::deviceWithSerialPortName(portPath(0));
    ASSERT_TRUE(device);
    ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
    // The bytes open a pin-state response and stop before its F7, so the parser is inside a
    // message when the line closes.
    board.sendRaw({ 0xF0, 0x6E, 0x02, 0x91 }, true);
    ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusNoDevice; }));
    board.plug();
    // Connecting again also shows that the half-read message was forgotten; an open sysex would
    // take in the new version report as its own content.
    ASSERT_TRUE(waitFor([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
    release(device);
}
