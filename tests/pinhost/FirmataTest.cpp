// The Firmata side of the serial-port device: what it writes, and how it parses what a board
// sends, byte by byte, on a recording port.
#include "tests/pinhost/BoardTesting.h"

#include <gtest/gtest.h>

using namespace boardtest;

namespace {
std::pair<int, uint16_t> allOutputAtZero(uint8_t) { return { KXArduinoPinModeOutput, 0 }; }
}

TEST(Firmata, TheVersionReportStartsTheHandshakeOnceAndZerosBeforeItAreNoise)
{
    RecordedDevice board;
    // 00 vanishes before the first version-2 report, even as a data byte.
    EXPECT_TRUE(board.feed({ 0xF9, 0x02, 0x00 }));
    EXPECT_TRUE(board.writes.empty());
    EXPECT_TRUE(board.feed({ 0x03 }));
    EXPECT_EQ(board.writes, (std::vector<Bytes> { { 0xF0, 0x69, 0xF7 } }));
    EXPECT_TRUE(board.feed({ 0xF9, 0x02, 0x03 }));
    EXPECT_EQ(board.writes.size(), 1u);

    struct Case {
        Bytes report;
        int status;
    };
    for (const Case& c : { Case { { 0xF9, 0x01, 0x05 }, KXArduinoStatusOutdatedProtocolVersion },
             Case { { 0xF9, 0x03, 0x01 }, KXArduinoStatusUnsupportedProtocolVersion } }) {
        RecordedDevice other;
        EXPECT_TRUE(other.feed(c.report));
        EXPECT_EQ(other.device->connectionStatus(), c.status);
        EXPECT_TRUE(other.writes.empty());
    }
}

TEST(Firmata, TheMappingPushesKnownPinsAndQueriesTheRestInOneWrite)
{
    RecordedDevice unknown;
    ASSERT_TRUE(unknown.feed({ 0xF9, 0x02, 0x05 }));
    ASSERT_TRUE(unknown.feed(standardMapping()));
    EXPECT_EQ(unknown.device->firstAnalogPin(), 14u);
    ASSERT_EQ(unknown.writes.size(), 2u);
    Bytes queries;
    for (uint8_t pin = 2; pin <= 19; ++pin) queries.insert(queries.end(), { 0xF0, 0x6D, pin, 0xF7 });
    EXPECT_EQ(unknown.writes[1], queries);
    EXPECT_EQ(queries.size(), 72u);

    // Every mode known (set before the board answered): the modes are pushed, one query remains.
    RecordedDevice known;
    for (uint8_t pin = 2; pin <= 13; ++pin) known.device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, pin);
    for (uint8_t channel = 0; channel < 6; ++channel)
        known.device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, channel);
    known.writes.clear();
    ASSERT_TRUE(known.feed({ 0xF9, 0x02, 0x05 }));
    ASSERT_TRUE(known.feed(standardMapping()));
    EXPECT_EQ(known.writes.back(), (Bytes { 0xF0, 0x6D, 0x02, 0xF7 }));
    // The pushed pin 13 is an output at 1 and channel 0 reports.
    const Bytes all = known.allWritten();
    auto has
        = [&](const Bytes& part) { return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end(); };
    EXPECT_TRUE(has({ 0xF4, 0x0D, 0x01 }));
    EXPECT_TRUE(has({ 0x91, 0x3F, 0x00 })); // port 1: pins 8-13 high
    EXPECT_TRUE(has({ 0xF4, 0x0E, 0x02, 0xC0, 0x01 }));
    ASSERT_TRUE(known.feed({ 0xF0, 0x6E, 0x02, 0x01, 0x01, 0xF7 }));
    EXPECT_EQ(known.device->connectionStatus(), KXArduinoStatusConnected);
}

TEST(Firmata, PinStateResponsesFillTheCaches)
{
    RecordedDevice board;
    ASSERT_TRUE(board.feed(concat({ { 0xF9, 0x02, 0x05 }, standardMapping() })));
    int mode = 0;
    uint16_t value = 0;
    ASSERT_TRUE(board.feed({ 0xF0, 0x6E, 0x05, 0x01, 0x01, 0xF7 }));
    ASSERT_TRUE(board.device->getModeValueForDigitalPin(&mode, &value, 5));
    EXPECT_EQ(mode, KXArduinoPinModeOutput);
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(board.feed({ 0xF0, 0x6E, 0x05, 0x03, 0x7F, 0x01, 0xF7 }));
    ASSERT_TRUE(board.device->getModeValueForDigitalPin(&mode, &value, 5));
    EXPECT_EQ(mode, KXArduinoPinModePWM);
    EXPECT_EQ(value, 255);
    // Responses of another length or for no configurable pin answer no query.
    ASSERT_TRUE(board.feed({ 0xF0, 0x6E, 0x06, 0x01, 0xF7 }));
    ASSERT_TRUE(board.feed({ 0xF0, 0x6E, 0x01, 0x01, 0x01, 0xF7 }));
    ASSERT_TRUE(board.feed({ 0xF0, 0x6E, 0x60, 0x01, 0x01, 0xF7 }));
    EXPECT_FALSE(board.device->getModeValueForDigitalPin(nullptr, nullptr, 6));
    EXPECT_EQ(board.device->connectionStatus(), KXArduinoStatusSearching);
}

TEST(Firmata, StatesAPinCannotTakeHereLeaveItUnknown)
{
    // Pull-up input (11) on pin 3, output level 5 on pin 4, PWM on channel 1: each answers its
    // query, none is cached (the model would refuse to copy it on), and the board still connects.
    RecordedDevice board;
    ASSERT_TRUE(board.connect([](uint8_t pin) -> std::pair<int, uint16_t> {
        if (pin == 3) return { 11, 1 };
        if (pin == 4) return { KXArduinoPinModeOutput, 5 };
        if (pin == 15) return { KXArduinoPinModePWM, 9 };
        return { pin >= 14 ? KXArduinoPinModeOutput : KXArduinoPinModeInput, 0 };
    }));
    EXPECT_FALSE(board.device->getModeValueForDigitalPin(nullptr, nullptr, 3));
    EXPECT_FALSE(board.device->getModeValueForDigitalPin(nullptr, nullptr, 4));
    EXPECT_FALSE(board.device->getModeValueForAnalogPin(nullptr, nullptr, 1));
    // An analog reading for an output channel leaves its level alone.
    ASSERT_TRUE(board.feed({ 0xE0, 0x58, 0x04 }));
    uint16_t value = 9;
    ASSERT_TRUE(board.device->getModeValueForAnalogPin(nullptr, &value, 0));
    EXPECT_EQ(value, 0);
    // A firmware report pushes the known pins only: every written mode is a data byte.
    board.writes.clear();
    ASSERT_TRUE(board.feed({ 0xF0, 0x79, 0x02, 0x05, 0x41, 0x00, 0xF7 }));
    const Bytes written = board.allWritten();
    for (size_t i = 0; i + 2 < written.size(); ++i) {
        if (written[i] == 0xF4) {
            EXPECT_LT(written[i + 2], 0x80);
        }
    }
    EXPECT_EQ(Bytes(written.end() - 5, written.end()), (Bytes { 0xF0, 0x7A, 0x48, 0x01, 0xF7 }));
}

TEST(Firmata, AConnectedBoardsPortReportNamesTheChangedInputPinsOnce)
{
    RecordedDevice board;
    ASSERT_TRUE(board.connect([](uint8_t pin) -> std::pair<int, uint16_t> {
        if (pin >= 14) return { KXArduinoPinModeAnalog, 0 };
        return { pin >= 8 ? KXArduinoPinModeInput : KXArduinoPinModeOutput, 0 };
    }));
    Notices notices(board.device.get());
    ASSERT_TRUE(board.feed({ 0x91, 0x7F, 0x01 }));
    EXPECT_EQ(notices.pins, (std::vector<std::string> { "d:8,9,10,11,12,13" }));
    // The same report again changes nothing; analog values notify their channel.
    ASSERT_TRUE(board.feed({ 0x91, 0x7F, 0x01, 0xE0, 0x58, 0x04, 0xE0, 0x58, 0x04, 0xE9, 0x01, 0x00 }));
    EXPECT_EQ(notices.pins, (std::vector<std::string> { "d:8,9,10,11,12,13", "a:0" }));
    uint16_t value = 0;
    ASSERT_TRUE(board.device->getModeValueForAnalogPin(nullptr, &value, 0));
    EXPECT_EQ(value, 600);
}

TEST(Firmata, SettingsWriteTheirMessagesAndReportingFollowsTheLastWantingPin)
{
    RecordedDevice board;
    ASSERT_TRUE(board.connect(allOutputAtZero));
    auto step = [&](auto change) {
        board.writes.clear();
        change();
        return board.allWritten();
    };
    KXArduinoConcreteDevice& device = *board.device;
    EXPECT_EQ(step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2); }),
        (Bytes { 0xF4, 0x02, 0x00, 0xD0, 0x01 }));
    EXPECT_EQ(
        step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 4); }), (Bytes { 0xF4, 0x04, 0x00 }));
    EXPECT_EQ(step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeOutput, 0, 2); }),
        (Bytes { 0xF4, 0x02, 0x01, 0x90, 0x00, 0x00 }));
    EXPECT_EQ(step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeOutput, 0, 4); }),
        (Bytes { 0xF4, 0x04, 0x01, 0xD0, 0x00, 0x90, 0x00, 0x00 }));
    EXPECT_EQ(
        step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 2); }), (Bytes { 0x90, 0x04, 0x00 }));
    EXPECT_EQ(
        step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 3); }), (Bytes { 0x90, 0x0C, 0x00 }));
    EXPECT_EQ(
        step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeOutput, 0, 2); }), (Bytes { 0x90, 0x08, 0x00 }));
    EXPECT_EQ(step([&] { device.setModeValueForDigitalPin(KXArduinoPinModePWM, 200, 9); }),
        (Bytes { 0xF4, 0x09, 0x03, 0xD1, 0x00, 0xE9, 0x48, 0x01 }));
    // Leaving servo mode detaches the servo first.
    device.setModeValueForDigitalPin(KXArduinoPinModeServo, 90, 10);
    EXPECT_EQ(step([&] { device.setModeValueForDigitalPin(KXArduinoPinModeOutput, 0, 10); }),
        (Bytes { 0xF0, 0x01, 0x0A, 0xF7, 0xF4, 0x0A, 0x01, 0xD1, 0x00, 0x91, 0x00, 0x00 }));
}

TEST(Firmata, MappingsWithoutAUsableChannelZeroEndTheHandshake)
{
    struct Case {
        const char* name;
        Bytes entries;
        bool usable;
    };
    Bytes channelZeroAt14(14, 0x7F), noChannelZero(14, 0x7F), below(6, 0x7F), high(123, 0x7F), highest(122, 0x7F);
    channelZeroAt14.push_back(0);
    noChannelZero.insert(noChannelZero.end(), { 1, 2 });
    below.push_back(0);
    high.push_back(0);
    highest.push_back(0);
    for (const Case& c :
        { Case { "channel 0 at 14", channelZeroAt14, true }, Case { "no channel 0", noChannelZero, false },
            Case { "channel 0 at 6", below, false }, Case { "channel 0 at 123", high, false },
            Case { "channel 0 at 122", highest, true }, Case { "no channel", Bytes(20, 0x7F), false } }) {
        SCOPED_TRACE(c.name);
        RecordedDevice board;
        ASSERT_TRUE(board.feed({ 0xF9, 0x02, 0x05 }));
        Bytes mapping { 0xF0, 0x6A };
        mapping.insert(mapping.end(), c.entries.begin(), c.entries.end());
        mapping.push_back(0xF7);
        EXPECT_EQ(board.feed(mapping), c.usable);
        // Every pin number written stays a data byte.
        for (const Bytes& write : board.writes) {
            for (size_t i = 0; i + 2 < write.size(); ++i) {
                if (write[i] == 0xF0 && write[i + 1] == 0x6D) {
                    EXPECT_LT(write[i + 2], 0x80);
                }
            }
        }
    }
}

TEST(Firmata, GarbageUnknownSysexAndCommandBytesInsideMessagesAreDropped)
{
    RecordedDevice board;
    ASSERT_TRUE(board.connect([](uint8_t pin) -> std::pair<int, uint16_t> {
        return { pin == 2 ? KXArduinoPinModeInput : KXArduinoPinModeOutput, 0 };
    }));
    Notices notices(board.device.get());
    board.writes.clear();
    // Stray data, unknown commands, an unknown sysex, an empty one, a command byte inside a
    // digital message (dropped, the message goes on), a reply being ignored.
    ASSERT_TRUE(board.feed({ 0x42, 0xFF, 0xA3, 0xF7, 0xF0, 0x10, 0x20, 0xF7, 0xF0, 0xF7, 0x90, 0xC5, 0x04, 0x00, 0xF0,
        0x71, 0x41, 0x00, 0xF7 }));
    EXPECT_EQ(notices.pins, (std::vector<std::string> { "d:2" }));
    EXPECT_TRUE(board.writes.empty());
    // An unended sysex swallows what follows until its end.
    ASSERT_TRUE(board.feed({ 0xF0, 0x6C, 0x90, 0x00, 0x00, 0xF7, 0x90, 0x00, 0x00 }));
    EXPECT_EQ(notices.pins, (std::vector<std::string> { "d:2", "d:2" }));
    // Late handshake replies on a connected board change nothing.
    ASSERT_TRUE(board.feed({ 0xF0, 0x6E, 0x02, 0x01, 0x01, 0xF7 }));
    int mode = 0;
    ASSERT_TRUE(board.device->getModeValueForDigitalPin(&mode, nullptr, 2));
    EXPECT_EQ(mode, KXArduinoPinModeInput);
}
