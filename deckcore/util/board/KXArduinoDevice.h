// A microcontroller board that speaks Firmata over a USB serial port, as both programs that deal
// with boards see it: the pin numbering, the pin modes and which mode and value a pin can take,
// the connection statuses, the device base class and the two device notifications.
//
// The model is compiled twice: into Deckcore, whose board client trusts its callers, and into
// Pinhost, whose build defines KX_ARDUINO_DEVICE_CHECKS=1 so that a broken precondition raises
// (an internal-inconsistency exception with the description as reason) and a client's bad request
// ends with that exception. Deckcore's copy never reads or writes outside the pin fields either:
// reads outside the ranges answer false and settings do nothing, each with a log line.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Pin modes: Firmata's mode numbers, which go to the board unchanged, and "not known (yet)".
enum : int {
    KXArduinoPinModeUnknown = -1,
    KXArduinoPinModeInput = 0,
    KXArduinoPinModeOutput = 1,
    KXArduinoPinModeAnalog = 2,
    KXArduinoPinModePWM = 3,
    KXArduinoPinModeServo = 4,
};

// Connection statuses, ranked by value where the default device compares failed probes.
enum : int {
    KXArduinoStatusNoDevice = 0,
    KXArduinoStatusSearching = 1,
    KXArduinoStatusNoResponse = 2,
    KXArduinoStatusOutdatedProtocolVersion = 3,
    KXArduinoStatusUnsupportedProtocolVersion = 4,
    KXArduinoStatusUnsupportedFirmware = 5,
    KXArduinoStatusConnected = 6,
};

// Digital pins 2 to 13 (0 and 1 carry the serial line), analog pins 0 to 5; two name spaces.
inline constexpr unsigned KXArduinoDigitalPinCount = 12;
inline constexpr unsigned KXArduinoAnalogPinCount = 6;

constexpr bool KXArduinoDigitalPinIsConfigurable(unsigned pin) { return pin >= 2 && pin <= 13; }
constexpr bool KXArduinoAnalogPinIsConfigurable(unsigned pin) { return pin <= 5; }
// Pins that can drive pulse widths and servos.
constexpr bool KXArduinoDigitalPinIsPWMCapable(unsigned pin)
{
    return pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11;
}
constexpr bool KXArduinoDigitalPinIsConfigurableWithModeAndValue(unsigned pin, int mode, unsigned value)
{
    if (!KXArduinoDigitalPinIsConfigurable(pin)) return false;
    switch (mode) {
    case KXArduinoPinModeInput:
        return true;
    case KXArduinoPinModeOutput:
        return value < 2;
    case KXArduinoPinModePWM:
        return KXArduinoDigitalPinIsPWMCapable(pin) && value < 256;
    case KXArduinoPinModeServo:
        return KXArduinoDigitalPinIsPWMCapable(pin) && value < 181;
    default:
        return false;
    }
}
constexpr bool KXArduinoAnalogPinIsConfigurableWithModeAndValue(unsigned pin, int mode, unsigned value)
{
    if (!KXArduinoAnalogPinIsConfigurable(pin)) return false;
    switch (mode) {
    case KXArduinoPinModeInput:
    case KXArduinoPinModeAnalog:
        return true;
    case KXArduinoPinModeOutput:
        return value < 2;
    default:
        return false;
    }
}

// Index conversions; a pin or index outside the ranges is a broken precondition (checked in
// Pinhost; elsewhere clamped into the range after a log line, so no caller indexes past a field).
unsigned KXArduinoDigitalPinGetIndex(unsigned pin);
unsigned KXArduinoDigitalPinForIndex(unsigned index);
unsigned KXArduinoAnalogPinGetIndex(unsigned pin);
unsigned KXArduinoAnalogPinForIndex(unsigned index);

// The two notifications, posted on the default centre with the device as object.
inline constexpr const char* KXArduinoDevicePinStateDidChangeNotification
    = "KXArduinoDevicePinStateDidChangeNotification";
inline constexpr const char* KXArduinoDeviceConnectionStatusDidChangeNotification
    = "KXArduinoDeviceConnectionStatusDidChangeNotification";
// User-info keys of the pin-state notification: arrays of the pin numbers that changed, ascending.
// Either may be missing.
inline constexpr const char* KXArduinoDeviceNotificationInfoDigitalPins = "digitalPins";
inline constexpr const char* KXArduinoDeviceNotificationInfoAnalogPins = "analogPins";

// A set of pin numbers (bit n is pin n) and its form in notifications.
using KXArduinoPinSet = uint32_t;
plat::Value KXArduinoPinSetValue(KXArduinoPinSet pins);

class KXArduinoDevice;

// Where a program's devices come from: Pinhost answers its serial-port and default devices,
// Deckcore its client devices. Unset, every factory answers no device.
struct KXArduinoDeviceFactories {
    std::function<plat::Ref<KXArduinoDevice>()> defaultDevice;
    std::function<plat::Ref<KXArduinoDevice>(const std::string& portName)> deviceWithSerialPortName;
    std::function<plat::Ref<KXArduinoDevice>(uint32_t service)> deviceWithSerialPort;
};

// The type of every board device; as an instance, a device without a board.
class KXArduinoDevice : public plat::Object {
    QUOR_OBJECT(KXArduinoDevice, plat::Object)
public:
    static plat::Ref<KXArduinoDevice> defaultDevice();
    static plat::Ref<KXArduinoDevice> deviceWithSerialPortName(const std::string& portName);
    // `service`: a serial port's handle in the platform's port list (platform/serial).
    static plat::Ref<KXArduinoDevice> deviceWithSerialPort(uint32_t service);
    static void setFactories(KXArduinoDeviceFactories factories);

    virtual int connectionStatus() const { return KXArduinoStatusNoDevice; }

    // False with the outputs untouched while the pin's state is unknown; each output only when given.
    virtual bool getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) const { return false; }
    virtual void setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin) { }
    virtual bool getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) const { return false; }
    virtual void setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin) { }

    static std::vector<uint8_t> allDigitalPins();
    static std::vector<uint8_t> allAnalogPins();

    KXArduinoDevice() = default;

protected:
    ~KXArduinoDevice() override = default;
};

// A broken precondition of the board model: raises in Pinhost's copy; in Deckcore's, logs and
// answers, so that the caller skips the operation.
[[noreturn]] void KXArduinoRaise(const char* operation, const char* description);
void KXArduinoReportRefused(const char* operation, const char* description);
bool KXArduinoDeviceChecksEnabled();
