// The board model as Pinhost compiles it: the cache device's rules for sending and posting, and
// the checks that refuse pins, modes and values a board cannot take.
#include "deckcore/util/board/KXArduinoCacheDevice.h"
#include "deckcore/util/board/KXArduinoPinStateChange.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// A cache device that records its hooks ("mode 13 1", "value 13 1", "amode 2 2", "avalue 2 1").
class RecordingDevice : public KXArduinoCacheDevice {
    QUOR_OBJECT(RecordingDevice, KXArduinoCacheDevice)
public:
    void sendModeForDigitalPin(int mode, uint8_t pin) override
    {
        // Written before the base class runs, so the log keeps the order in which the hooks were
        // entered. The text puts the pin first although the parameter comes second: mode 1 for pin
        // 13 reads "mode 13 1".
        sent.push_back("mode " + std::to_string(pin) + " " + std::to_string(mode));
        super::sendModeForDigitalPin(mode, pin);
    }
    void sendValueForDigitalPin(uint16_t value, uint8_t pin) override
    {
        sent.push_back("value " + std::to_string(pin) + " " + std::to_string(value));
        super::sendValueForDigitalPin(value, pin);
    }
    void sendModeForAnalogPin(int mode, uint8_t pin) override
    {
        sent.push_back("amode " + std::to_string(pin) + " " + std::to_string(mode));
        super::sendModeForAnalogPin(mode, pin);
    }
    void sendValueForAnalogPin(uint16_t value, uint8_t pin) override
    {
        sent.push_back("avalue " + std::to_string(pin) + " " + std::to_string(value));
        super::sendValueForAnalogPin(value, pin);
    }
    // Shared by the four hooks, so one comparison checks both the entries and the order between
    // modes and values, digital and analog. Tests clear it to begin a new stretch.
    std::vector<std::string> sent;
};

// The pin-state notices of one device, as "d:2,3 a:1".
struct BoardModelNotices {
    // Registers with the device as the sender, so changes made on another device, such as the
    // source of a copy, do not land in this log. The block captures this object's address, so the
    // object has to stay in place while registered.
    explicit BoardModelNotices(KXArduinoDevice* device)
    {
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& notice) {
                auto pins = [](const plat::Value& list) {
                    std::string text;
                    if (!list.isArray()) return text;
                    for (const plat::Value& pin : list.asArray())
                        text += (text.empty() ? "" : ",") + std::to_string(pin.asInt());
                    return text;
                };
                std::string line;
                const plat::Value& info = notice.userInfo();
                // A part appears when its key holds an array: digital pins 2 and 3 with analog pin
                // 1 give "d:2,3 a:1", and digital pins alone give no trailing space.
                if (info[KXArduinoDeviceNotificationInfoDigitalPins].isArray())
                    line += "d:" + pins(info[KXArduinoDeviceNotificationInfoDigitalPins]);
                if (info[KXArduinoDeviceNotificationInfoAnalogPins].isArray())
                    line += std::string(line.empty() ? "" : " ")
                        + "a:" + pins(info[KXArduinoDeviceNotificationInfoAnalogPins]);
                // Added for every notice, even if the line stayed empty, so the size of the list
                // is the number of notices.
                seen.push_back(line);
            },
            KXArduinoDevicePinStateDidChangeNotification, device);
    }
    // The block writes into this object, so it must be unregistered before the object's memory
    // goes.
    ~BoardModelNotices() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> seen;
};

using Strings = std::vector<std::string>;
}
QUOR_DEFINE_CLASS(RecordingDevice, "RecordingDevice")

TEST(BoardModel, SettingSendsModeThenValueThenPostsOnlyWhatChanged)
{
    auto device = plat::make<RecordingDevice>();
    BoardModelNotices notices(device.get());
    // Input to output with 1: mode, value, one notice.
    device->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2);
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 2);
    // The first call adds a mode and no value, since the pin becomes an input; the second adds
    // both, mode first.
    EXPECT_EQ(device->sent, (Strings { "mode 2 0", "mode 2 1", "value 2 1" }));
    // The same again: nothing sent, nothing posted.
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 2);
    // Same mode, another value: the value alone.
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 0, 2);
    EXPECT_EQ(device->sent.back(), "value 2 0");
    // Four calls, three notices: the repeated output with 1 posted none.
    EXPECT_EQ(notices.seen, (Strings { "d:2", "d:2", "d:2" }));
    // An input pin set to input with another value: nothing sent or stored, still a notice.
    device->sent.clear();
    device->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 4);
    device->setModeValueForDigitalPin(KXArduinoPinModeInput, 1, 4);
    EXPECT_EQ(device->sent, (Strings { "mode 4 0" }));
    // Starts at a number the pin never held, so reading 0 below proves that the getter wrote it.
    uint16_t value = 9;
    ASSERT_TRUE(device->getModeValueForDigitalPin(nullptr, &value, 4));
    EXPECT_EQ(value, 0);
    // The three notices for pin 2 and two for pin 4, the second of them although nothing was sent.
    EXPECT_EQ(notices.seen.size(), 5u);
    // An analog pin in analog mode keeps the value the board reports; output sends it.
    device->sent.clear();
    device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 700, 3);
    device->setModeValueForAnalogPin(KXArduinoPinModeOutput, 1, 1);
    EXPECT_EQ(device->sent, (Strings { "amode 3 2", "amode 1 1", "avalue 1 1" }));
    // The number after the colon is the pin, not its value.
    EXPECT_EQ(notices.seen.back(), "a:1");
    int mode = 0;
    ASSERT_TRUE(device->getModeValueForAnalogPin(&mode, &value, 3));
    EXPECT_EQ(mode, KXArduinoPinModeAnalog);
    // The 700 passed in with the analog mode was not stored.
    EXPECT_EQ(value, 0);
}

TEST(BoardModel, UnknownPinsHaveNoStateAndCopyNothing)
{
    auto blank = plat::make<KXArduinoCacheDevice>();
    auto device = plat::make<RecordingDevice>();
    BoardModelNotices notices(device.get());
    // Both 7s are markers: a getter that returns false must leave them as they are, through both
    // loops.
    int mode = 7;
    uint16_t value = 7;
    for (uint8_t pin : KXArduinoDevice::allDigitalPins())
        EXPECT_FALSE(blank->getModeValueForDigitalPin(&mode, &value, pin));
    for (uint8_t pin : KXArduinoDevice::allAnalogPins())
        EXPECT_FALSE(blank->getModeValueForAnalogPin(&mode, &value, pin));
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(value, 7);
    device->setPinStatesFromDevice(*blank);
    EXPECT_TRUE(device->sent.empty());
    EXPECT_TRUE(notices.seen.empty());
    // A device that knows pins 13 and analog 0 hands over exactly those, digital first.
    blank->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
    blank->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    device->setPinStatesFromDevice(*blank);
    // Analog 0 was set first on the source, yet digital 13 comes first here, so the order comes
    // from the copying and not from the history of the source. Analog mode again sends no value.
    EXPECT_EQ(device->sent, (Strings { "mode 13 1", "value 13 1", "amode 0 2" }));
    // One notice per pin, not a combined "d:13 a:0".
    EXPECT_EQ(notices.seen, (Strings { "d:13", "a:0" }));
}

TEST(BoardModel, PinhostRefusesWhatNoPinCanTake)
{
    auto device = plat::make<RecordingDevice>();
    // Runs the call and turns its outcome into text, so refusals and successes compare the same
    // way. Another type of exception is not caught here and fails the test.
    auto reason = [](auto call) -> std::string {
        try {
            call();
        } catch (const plat::Exception& e) {
            EXPECT_EQ(e.name(), plat::InternalInconsistencyException);
            return e.reason();
        }
        return "passed";
    };
    const std::string refused = "Incorrect mode and value for pin.";
    struct Case {
        bool analog;
        int mode;
        uint16_t value;
        uint8_t pin;
        std::string expected;
    };
    // Several rows sit at a limit: servo 181 is refused and 180 passes, analog pin 6 is refused
    // and 5 passes, digital output takes 1 elsewhere but not 2.
    const Case cases[] = {
        { false, KXArduinoPinModePWM, 10, 4, refused },
        { false, KXArduinoPinModeServo, 181, 9, refused },
        { false, KXArduinoPinModeOutput, 2, 7, refused },
        { false, KXArduinoPinModeAnalog, 0, 7, refused },
        { false, KXArduinoPinModeUnknown, 0, 7, refused },
        { false, KXArduinoPinModeInput, 0, 14, refused },
        { true, KXArduinoPinModeInput, 0, 6, refused },
        { true, KXArduinoPinModeAnalog, 0, 6, refused },
        { true, KXArduinoPinModePWM, 1, 2, refused },
        { false, KXArduinoPinModeServo, 180, 9, "passed" },
        { false, KXArduinoPinModePWM, 255, 11, "passed" },
        { true, KXArduinoPinModeOutput, 1, 5, "passed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pin) + " mode " + std::to_string(c.mode) + " value " + std::to_string(c.value));
        // The cases share one device, so the log is measured afresh for each row.
        size_t before = device->sent.size();
        EXPECT_EQ(reason([&] {
            if (c.analog)
                device->setModeValueForAnalogPin(c.mode, c.value, c.pin);
            else
                device->setModeValueForDigitalPin(c.mode, c.value, c.pin);
        }),
            c.expected);
        // A refusal must come before any hook runs; otherwise the board would have received a mode
        // whose value was then rejected.
        if (c.expected != "passed") {
            EXPECT_EQ(device->sent.size(), before);
        }
    }
    // Pins 2 and 13 are accepted in the tests above, so 1 and 14 lie just outside them; 0 and 255
    // are the ends of the pin's type. Such a pin throws, whereas a configurable pin without state
    // makes the getter return false.
    for (uint8_t pin : { 1, 14, 0, 255 }) {
        EXPECT_EQ(
            reason([&] { device->getModeValueForDigitalPin(nullptr, nullptr, pin); }), "Pin is not configurable.");
    }
    EXPECT_EQ(reason([&] { device->getModeValueForAnalogPin(nullptr, nullptr, 6); }), "Pin is not configurable.");
    // The message quotes the failed condition word for word, so rewording that condition changes
    // this string.
    EXPECT_EQ(reason([&] { KXArduinoDigitalPinGetIndex(14); }),
        "Invalid parameter not satisfying: KXArduinoDigitalPinIsConfigurable(pin)");
    EXPECT_EQ(reason([&] { KXArduinoAnalogPinForIndex(6); }),
        "Invalid parameter not satisfying: index < KXArduinoAnalogPinCount");
}

TEST(BoardModel, PinStateChangesKeepTheirSignAndFullTime)
{
    int mode = 0;
    uint16_t value = 0;
    uint64_t time = 0;
    // Extremes for the three fields: a mode that lost its sign would come back as a large positive
    // number, and a time cut to fewer bits would no longer equal UINT64_MAX.
    KXArduinoPinStateChangeGet(KXArduinoPinStateChangeMake(-1, 65535, UINT64_MAX), &mode, &value, &time);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(value, 65535);
    EXPECT_EQ(time, UINT64_MAX);
    // Null skips a field the caller does not want. The time still holds UINT64_MAX from before, so
    // 2 shows a fresh write.
    KXArduinoPinStateChangeGet(KXArduinoPinStateChangeMake(4, 1, 2), nullptr, nullptr, &time);
    EXPECT_EQ(time, 2u);
}
