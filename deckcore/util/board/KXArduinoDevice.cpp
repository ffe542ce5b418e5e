/*
 * Implements the shared parts of the board model: precondition reports, conversions between pins
 * and indexes, the list form of pin sets, and device creation through installed factories.
 * Conversions send a bad argument to KXArduinoReportRefused, which throws when checks are compiled
 * in and otherwise logs and returns, after which the conversion answers a clamped result. The
 * static creators look up the one shared factory set, so setFactories has to run before they can
 * answer a device.
 */
#include "deckcore/util/board/KXArduinoDevice.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#ifndef KX_ARDUINO_DEVICE_CHECKS
#define KX_ARDUINO_DEVICE_CHECKS 0
#endif

QUOR_DEFINE_CLASS(KXArduinoDevice, "KXArduinoDevice")

namespace {
KXArduinoDeviceFactories& factories()
{
    // Built on first use, so installing factories during static initialisation does not depend on
    // the order of source files.
    static KXArduinoDeviceFactories installed;
    return installed;
}

std::string invalidParameter(const char* condition)
{
    return std::string("Invalid parameter not satisfying: ") + condition;
}

// Out of range: raises in Pinhost; elsewhere logs and answers the nearest index in the range.
unsigned checkedIndex(unsigned index, unsigned count, const char* operation, const char* condition)
{
    if (index < count) return index;
    KXArduinoReportRefused(operation, invalidParameter(condition).c_str());
    // Relies on count being above zero, as both callers' constants are.
    return count - 1;
}
}

bool KXArduinoDeviceChecksEnabled() { return KX_ARDUINO_DEVICE_CHECKS != 0; }

void KXArduinoRaise(const char* operation, const char* description)
{
    plat::Dictionary info;
    info.set("operation", operation);
    throw plat::Exception(plat::InternalInconsistencyException, description, std::move(info));
}

void KXArduinoReportRefused(const char* operation, const char* description)
{
    // KXArduinoRaise does not return, so the log line is reached with checks off.
    if (KXArduinoDeviceChecksEnabled()) KXArduinoRaise(operation, description);
    plat::log(std::string(operation) + ": " + description);
}

unsigned KXArduinoDigitalPinGetIndex(unsigned pin)
{
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        KXArduinoReportRefused(
            "KXArduinoDigitalPinGetIndex", invalidParameter("KXArduinoDigitalPinIsConfigurable(pin)").c_str());
        // Clamps to the nearer end: pins 0 and 1 give index 0, pin 14 gives 11.
        return pin < 2 ? 0 : KXArduinoDigitalPinCount - 1;
    }
    return pin - 2;
}

unsigned KXArduinoDigitalPinForIndex(unsigned index)
{
    // The offset is added after clamping, so index 20 becomes 11 and then pin 13.
    return checkedIndex(
               index, KXArduinoDigitalPinCount, "KXArduinoDigitalPinForIndex", "index < KXArduinoDigitalPinCount")
        + 2;
}

unsigned KXArduinoAnalogPinGetIndex(unsigned pin)
{
    if (!KXArduinoAnalogPinIsConfigurable(pin)) {
        KXArduinoReportRefused(
            "KXArduinoAnalogPinGetIndex", invalidParameter("KXArduinoAnalogPinIsConfigurable(pin)").c_str());
        return KXArduinoAnalogPinCount - 1;
    }
    return pin;
}

unsigned KXArduinoAnalogPinForIndex(unsigned index)
{
    return checkedIndex(
        index, KXArduinoAnalogPinCount, "KXArduinoAnalogPinForIndex", "index < KXArduinoAnalogPinCount");
}

plat::Value KXArduinoPinSetValue(KXArduinoPinSet pins)
{
    plat::Array list;
    // Walking up from bit 0 gives ascending order: the set 40 (8 + 32) becomes [3, 5].
    for (unsigned pin = 0; pin < 32; ++pin) {
        if (pins & (KXArduinoPinSet(1) << pin)) list.emplace_back(int(pin));
    }
    return plat::Value(std::move(list));
}

plat::Ref<KXArduinoDevice> KXArduinoDevice::defaultDevice()
{
    auto& made = factories().defaultDevice;
    // Calling an empty std::function throws, so an unset factory is tested for and answered with
    // null.
    return made ? made() : nullptr;
}

plat::Ref<KXArduinoDevice> KXArduinoDevice::deviceWithSerialPortName(const std::string& portName)
{
    auto& made = factories().deviceWithSerialPortName;
    return made ? made(portName) : nullptr;
}

plat::Ref<KXArduinoDevice> KXArduinoDevice::deviceWithSerialPort(uint32_t service)
{
    auto& made = factories().deviceWithSerialPort;
    return made ? made(service) : nullptr;
}

// Replaces all three factories together; one left empty in the argument is unset afterwards.
void KXArduinoDevice::setFactories(KXArduinoDeviceFactories installed) { factories() = std::move(installed); }

std::vector<uint8_t> KXArduinoDevice::allDigitalPins()
{
    std::vector<uint8_t> pins;
    for (uint8_t pin = 2; pin <= 13; ++pin) pins.push_back(pin);
    return pins;
}

std::vector<uint8_t> KXArduinoDevice::allAnalogPins() { return { 0, 1, 2, 3, 4, 5 }; }
