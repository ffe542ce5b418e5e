// The board model as Deckcore compiles it: no checks, but pins outside the ranges never reach the
// pin fields (the board actions hand it pins read from files).
#include "deckcore/util/board/KXArduinoCacheDevice.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

TEST(ArduinoDevice, PinsOutsideTheRangesAreRefusedWithoutTouchingTheFields)
{
    auto device = plat::make<KXArduinoCacheDevice>();
    int posted = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        &posted, [&](const plat::Notification&) { ++posted; }, KXArduinoDevicePinStateDidChangeNotification,
        device.get());
    for (uint8_t pin : { 0, 1, 14, 200, 255 }) {
        device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, pin);
        EXPECT_FALSE(device->getModeValueForDigitalPin(nullptr, nullptr, pin)) << int(pin);
    }
    for (uint8_t pin : { 6, 200 }) {
        device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 1, pin);
        EXPECT_FALSE(device->getModeValueForAnalogPin(nullptr, nullptr, pin)) << int(pin);
    }
    EXPECT_EQ(posted, 0);
    for (uint8_t pin : KXArduinoDevice::allDigitalPins())
        EXPECT_FALSE(device->getModeValueForDigitalPin(nullptr, nullptr, pin));
    for (uint8_t pin : KXArduinoDevice::allAnalogPins())
        EXPECT_FALSE(device->getModeValueForAnalogPin(nullptr, nullptr, pin));
    // In range, the copy takes what its callers give without checking the pin's abilities.
    device->setModeValueForDigitalPin(KXArduinoPinModePWM, 128, 9);
    int mode = 0;
    uint16_t value = 0;
    EXPECT_TRUE(device->getModeValueForDigitalPin(&mode, &value, 9));
    EXPECT_EQ(mode, KXArduinoPinModePWM);
    EXPECT_EQ(value, 128);
    EXPECT_EQ(posted, 1);
    plat::NotificationCenter::defaultCenter().removeObserver(&posted);
}
