/*
 * Keeps a mode and value for each configurable pin in fixed arrays and announces changes. A setter
 * checks the request, compares it with the stored pair, hands what differs to the virtual send
 * hooks, which store it here, and then posts one notification. The getters read the same arrays
 * and answer false until a mode has been stored. Digital pins 2 to 13 sit at index pin - 2, analog
 * pins 0 to 5 at their own number.
 */
#include "deckcore/util/board/KXArduinoCacheDevice.h"

#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXArduinoCacheDevice, "KXArduinoCacheDevice")

namespace {
constexpr const char* incorrectModeAndValue = "Incorrect mode and value for pin.";
constexpr const char* notConfigurable = "Pin is not configurable.";
}

KXArduinoCacheDevice::KXArduinoCacheDevice()
{
    // The arrays start zeroed, and 0 is the input mode, so without this fill an unset pin would
    // read as a known input.
    digitalPinModes_.fill(int8_t(KXArduinoPinModeUnknown));
    analogPinModes_.fill(int8_t(KXArduinoPinModeUnknown));
}

void KXArduinoCacheDevice::setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin)
{
    // With checks on, the whole request is tested: PWM 255 on pin 3 passes, while PWM on pin 4 or
    // output with value 2 raises. With checks off, just the pin number is tested, because the
    // array index depends on it.
    if (KXArduinoDeviceChecksEnabled()) {
        if (!KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value))
            KXArduinoRaise("-[KXArduinoCacheDevice setMode:value:forDigitalPin:]", incorrectModeAndValue);
    } else if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice setMode:value:forDigitalPin:]", notConfigurable);
        return;
    }
    // Pin 2 maps to index 0 and pin 13 to 11, the last of the twelve.
    const unsigned index = pin - 2;
    // A new mode goes on to the value step even when the value is equal: pin 3 going from PWM 1 to
    // output 1 sends both. The early return needs both to match.
    if (digitalPinModes_[index] != mode) {
        sendModeForDigitalPin(mode, pin);
    } else if (digitalPinValues_[index] == value) {
        return;
    }
    // An input pin keeps its stored value; the one passed in is not sent.
    if (mode != KXArduinoPinModeInput) sendValueForDigitalPin(value, pin);
    // Posted after the hooks, so an observer that reads the pin back finds what they stored.
    postPinStateDidChange(KXArduinoPinSet(1) << pin, 0);
}

void KXArduinoCacheDevice::setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin)
{
    if (KXArduinoDeviceChecksEnabled()) {
        if (!KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value))
            KXArduinoRaise("-[KXArduinoCacheDevice setMode:value:forAnalogPin:]", incorrectModeAndValue);
    } else if (!KXArduinoAnalogPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice setMode:value:forAnalogPin:]", notConfigurable);
        return;
    }
    // Analog pins start at 0, so the pin number is the index without an offset.
    if (analogPinModes_[pin] != mode) {
        sendModeForAnalogPin(mode, pin);
    } else if (analogPinValues_[pin] == value) {
        return;
    }
    if (mode != KXArduinoPinModeInput && mode != KXArduinoPinModeAnalog) sendValueForAnalogPin(value, pin);
    postPinStateDidChange(0, KXArduinoPinSet(1) << pin);
}

bool KXArduinoCacheDevice::getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) const
{
    // This must come before the subtraction: pin 0 or 1 would wrap to a huge unsigned index. With
    // checks on, the report raises instead of returning.
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice getMode:value:forDigitalPin:]", notConfigurable);
        return false;
    }
    const unsigned index = pin - 2;
    if (digitalPinModes_[index] == KXArduinoPinModeUnknown) return false;
    if (mode) *mode = digitalPinModes_[index];
    if (value) *value = digitalPinValues_[index];
    return true;
}

bool KXArduinoCacheDevice::getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) const
{
    if (!KXArduinoAnalogPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice getMode:value:forAnalogPin:]", notConfigurable);
        return false;
    }
    if (analogPinModes_[pin] == KXArduinoPinModeUnknown) return false;
    if (mode) *mode = analogPinModes_[pin];
    if (value) *value = analogPinValues_[pin];
    return true;
}

void KXArduinoCacheDevice::setPinStatesFromDevice(KXArduinoDevice& device)
{
    // Each setter below can run observers, which may drop the last outside reference to either
    // device; these two hold both until the loops end.
    plat::Ref<KXArduinoCacheDevice> keep(this);
    plat::Ref<KXArduinoDevice> keepOther(&device);
    for (uint8_t pin : allDigitalPins()) {
        int mode = KXArduinoPinModeUnknown;
        uint16_t value = 0;
        // A pin unknown to the source is skipped and keeps the state it has here.
        if (device.getModeValueForDigitalPin(&mode, &value, pin)) setModeValueForDigitalPin(mode, value, pin);
    }
    for (uint8_t pin : allAnalogPins()) {
        int mode = KXArduinoPinModeUnknown;
        uint16_t value = 0;
        if (device.getModeValueForAnalogPin(&mode, &value, pin)) setModeValueForAnalogPin(mode, value, pin);
    }
}

void KXArduinoCacheDevice::sendModeForDigitalPin(int mode, uint8_t pin)
{
    // The hooks are public and can be called without a setter, so each repeats the range test
    // before indexing.
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice sendMode:forDigitalPin:]",
            "Invalid parameter not satisfying: KXArduinoDigitalPinIsConfigurable(pin)");
        return;
    }
    // Stores without posting; the notice comes from the setter once mode and value are both done.
    digitalPinModes_[pin - 2] = int8_t(mode);
}

void KXArduinoCacheDevice::sendValueForDigitalPin(uint16_t value, uint8_t pin)
{
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice sendValue:forDigitalPin:]",
            "Invalid parameter not satisfying: KXArduinoDigitalPinIsConfigurable(pin)");
        return;
    }
    digitalPinValues_[pin - 2] = value;
}

void KXArduinoCacheDevice::sendModeForAnalogPin(int mode, uint8_t pin)
{
    if (!KXArduinoAnalogPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice sendMode:forAnalogPin:]",
            "Invalid parameter not satisfying: KXArduinoAnalogPinIsConfigurable(pin)");
        return;
    }
    analogPinModes_[pin] = int8_t(mode);
}

void KXArduinoCacheDevice::sendValueForAnalogPin(uint16_t value, uint8_t pin)
{
    if (!KXArduinoAnalogPinIsConfigurable(pin)) {
        KXArduinoReportRefused("-[KXArduinoCacheDevice sendValue:forAnalogPin:]",
            "Invalid parameter not satisfying: KXArduinoAnalogPinIsConfigurable(pin)");
        return;
    }
    analogPinValues_[pin] = value;
}

void KXArduinoCacheDevice::postPinStateDidChange(KXArduinoPinSet digitalPins, KXArduinoPinSet analogPins)
{
    plat::Dictionary info;
    // Digital pin 5 arrives as bit 5 and leaves as the list [5].
    if (digitalPins) info.set(KXArduinoDeviceNotificationInfoDigitalPins, KXArduinoPinSetValue(digitalPins));
    if (analogPins) info.set(KXArduinoDeviceNotificationInfoAnalogPins, KXArduinoPinSetValue(analogPins));
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXArduinoDevicePinStateDidChangeNotification, this, plat::Value(std::move(info)));
}
