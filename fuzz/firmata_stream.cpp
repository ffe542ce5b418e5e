// Bytes from a board into the serial-port device's Firmata parser, on a recording port. The first
// byte chooses whether the device is still connecting (bit 0 clear) or already connected through
// a standard handshake (bit 0 set), and whether the rest is followed by a round of pin settings
// (bit 1). Whatever arrives, every message the device writes is well-formed Firmata and every pin
// state it caches is one the board model accepts.
#include "fuzz/FuzzSupport.h"
#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// The length of the message starting at `bytes[at]`, or 0 when it is no well-formed message.
size_t messageLength(const Bytes& bytes, size_t at)
{
    const uint8_t first = bytes[at];
    size_t length = 0;
    if (first == 0xF0) {
        size_t end = at + 1;
        while (end < bytes.size() && bytes[end] < 0x80) ++end;
        if (end >= bytes.size() || bytes[end] != 0xF7 || end == at + 1) return 0;
        return end - at + 1;
    }
    const uint8_t command = first < 0xF0 ? (first & 0xF0) : first;
    switch (command) {
    case 0x90:
    case 0xE0:
    case 0xF4:
        length = 3;
        break;
    case 0xC0:
    case 0xD0:
        length = 2;
        break;
    case 0xF9:
        length = 1;
        break;
    default:
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (size_t i = at + 1; i < at + length; ++i) {
        if (bytes[i] >= 0x80) return 0;
    }
    return length;
}

void checkWellFormed(const Bytes& write)
{
    if (write.empty()) fuzz::fail("an empty write");
    for (size_t at = 0; at < write.size();) {
        const size_t length = messageLength(write, at);
        if (!length) fuzz::fail("a write that is no Firmata at offset " + std::to_string(at));
        at += length;
    }
}

void checkCaches(KXArduinoConcreteDevice& device)
{
    for (uint8_t pin : KXArduinoDevice::allDigitalPins()) {
        int mode = 0;
        uint16_t value = 0;
        if (device.getModeValueForDigitalPin(&mode, &value, pin)
            && !KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, mode == KXArduinoPinModeInput ? 0 : value))
            fuzz::fail("a digital pin holds a state it cannot take");
    }
    for (uint8_t pin : KXArduinoDevice::allAnalogPins()) {
        int mode = 0;
        uint16_t value = 0;
        if (device.getModeValueForAnalogPin(&mode, &value, pin)
            && !KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value))
            fuzz::fail("an analog pin holds a state it cannot take");
    }
}

// Feeds bytes as the serial-port device's reader does: a refusal ends the attempt (connected, the
// device reconnects; a detached device then starts over).
void feed(KXArduinoConcreteDevice& device, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) device.processData(data[i]);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    if (size == 0) return 0;
    KXArduinoConcreteDevice::setReportLimit(0);
    const uint8_t choice = data[0];
    auto device = KXArduinoConcreteDevice::makeDetached(KXArduinoStatusSearching);
    std::vector<Bytes> writes;
    device->setWriteObserver(
        [&writes](const uint8_t* bytes, size_t length) { writes.emplace_back(bytes, bytes + length); });
    if (choice & 1) {
        Bytes handshake { 0xF9, 0x02, 0x05, 0xF0, 0x6A };
        handshake.insert(handshake.end(), 14, 0x7F);
        for (uint8_t channel = 0; channel < 6; ++channel) handshake.push_back(channel);
        handshake.push_back(0xF7);
        for (uint8_t pin = 2; pin <= 19; ++pin) {
            const uint8_t mode = pin >= 14 ? (pin % 2 ? 2 : 0) : (pin % 3 == 0 ? 0 : 1);
            handshake.insert(handshake.end(), { 0xF0, 0x6E, pin, mode, 0x00, 0xF7 });
        }
        feed(*device, handshake.data(), handshake.size());
        if (device->connectionStatus() != KXArduinoStatusConnected)
            fuzz::fail("the standard handshake did not connect");
    }
    feed(*device, data + 1, size - 1);
    if (choice & 2) {
        device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
        device->setModeValueForDigitalPin(KXArduinoPinModePWM, 200, 9);
        device->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2);
        device->setModeValueForDigitalPin(KXArduinoPinModeServo, 90, 10);
        device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 0, 10);
        device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
        device->setModeValueForAnalogPin(KXArduinoPinModeOutput, 1, 5);
    }
    for (const Bytes& write : writes) checkWellFormed(write);
    checkCaches(*device);
    return 0;
}
