// A board device that keeps every pin's mode and value. New, every mode is unknown and every
// value 0; a pin whose mode is unknown has no state. Subclasses pass changes on through the send
// hooks: Pinhost's serial-port device writes them to the board, Deckcore's client keeps them.
#pragma once

#include "deckcore/util/board/KXArduinoDevice.h"

#include <array>

class KXArduinoCacheDevice : public KXArduinoDevice {
    QUOR_OBJECT(KXArduinoCacheDevice, KXArduinoDevice)
public:
    KXArduinoCacheDevice();

    // Sets a pin: the mode when it differs, then the value unless the pin reports it (input, and
    // analog for analog pins), then one notice naming the pin. The same mode and value again
    // changes and posts nothing.
    void setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin) override;
    void setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin) override;
    bool getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) const override;
    bool getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) const override;

    // Sets, in pin order, every pin whose state `device` knows.
    void setPinStatesFromDevice(KXArduinoDevice& device);

    // The hooks; these bodies only store.
    virtual void sendModeForDigitalPin(int mode, uint8_t pin);
    virtual void sendValueForDigitalPin(uint16_t value, uint8_t pin);
    virtual void sendModeForAnalogPin(int mode, uint8_t pin);
    virtual void sendValueForAnalogPin(uint16_t value, uint8_t pin);

protected:
    ~KXArduinoCacheDevice() override = default;

    // Posts the pin-state notification with the device as object; empty sets are left out.
    void postPinStateDidChange(KXArduinoPinSet digitalPins, KXArduinoPinSet analogPins);

    std::array<uint16_t, KXArduinoDigitalPinCount> digitalPinValues_ {};
    std::array<int8_t, KXArduinoDigitalPinCount> digitalPinModes_ {};
    std::array<int8_t, KXArduinoAnalogPinCount> analogPinModes_ {};
    std::array<uint16_t, KXArduinoAnalogPinCount> analogPinValues_ {};
};
