// The three interfaces that Pinhost and its clients speak across the process boundary, declared
// once for both programs. Objects passed by reference travel as proxies to the sender's object
// (observers, device proxies); dictionaries of pin states travel by value. Pins are 8-bit, modes
// and statuses 32-bit signed, values 16-bit, change times 64-bit unsigned.
//
// The descriptors carry the interface names "Pinhost", "KXDistantArduinoDevice" and
// "KXDistantArduinoDeviceObserver"; the C++ classes of the first two end in "Interface" because
// Pinhost's root object and Deckcore's client device carry those names as classes.
#pragma once

#include "deckcore/util/board/KXArduinoPinStateChange.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <optional>
#include <string>

// Implemented by a client's device; every operation is one-way.
class KXDistantArduinoDeviceObserver {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXDistantArduinoDeviceObserver() = default;
    // The states of the changed pins the device knows; none when no listed pin is known.
    virtual void digitalPinStateDidChange(const std::optional<KXArduinoPinStates>& states) = 0;
    virtual void analogPinStateDidChange(const std::optional<KXArduinoPinStates>& states) = 0;
    virtual void deviceDidChangeConnectionStatus(int status) = 0;
};

// The device proxy that Pinhost shares among all clients of one board.
class KXDistantArduinoDeviceInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXDistantArduinoDeviceInterface() = default;
    virtual int connectionStatus() = 0;
    // Every known pin's state with its change time; none when no pin is known.
    virtual std::optional<KXArduinoPinStates> digitalPinState() = 0;
    virtual std::optional<KXArduinoPinStates> analogPinState() = 0;
    // The mode and value go both ways.
    virtual bool getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) = 0;
    // Two-way: the caller waits until the server has handled it.
    virtual void setModeValueForDigitalPinWithChangeTime(int mode, uint16_t value, uint8_t pin, uint64_t time) = 0;
    virtual bool getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) = 0;
    virtual void setModeValueForAnalogPinWithChangeTime(int mode, uint16_t value, uint8_t pin, uint64_t time) = 0;
    // One-way; `observer` must be the one the device was retained with.
    virtual void releaseWithObserver(plat::Object* observer) = 0;
};

// Pinhost's root object. Each answered proxy obliges the client to one releaseWithObserver with the
// same observer; null when the observer could not be registered (or no device answers the name).
class PinhostInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~PinhostInterface() = default;
    virtual plat::Ref<plat::Object> retainDefaultDeviceWithObserver(plat::Object* observer) = 0;
    virtual plat::Ref<plat::Object> retainDeviceWithSerialPortNameObserver(
        const std::string& portName, plat::Object* observer)
        = 0;
};
