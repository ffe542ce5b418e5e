// Firmata 2: the messages the device writes and the byte-at-a-time parser of the board's
// messages. Multi-byte values travel as 7-bit groups, least significant first.
#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "platform/runtime/Format.h"

#include <atomic>

namespace {
// These first four leave the low nibble free: a port, pin or channel number is added to them, so
// 0x90 + 1 addresses port 1. The parser masks that nibble off again.
constexpr uint8_t kDigitalMessage = 0x90, kAnalogMessage = 0xE0, kReportAnalog = 0xC0, kReportDigital = 0xD0;
constexpr uint8_t kSetPinMode = 0xF4, kReportVersion = 0xF9, kStartSysex = 0xF0, kEndSysex = 0xF7;
constexpr uint8_t kServoDetach = 0x01, kAnalogMappingQuery = 0x69, kAnalogMappingResponse = 0x6A;
constexpr uint8_t kCapabilityResponse = 0x6C, kPinStateQuery = 0x6D, kPinStateResponse = 0x6E, kStringData = 0x71;
constexpr uint8_t kI2CReply = 0x77, kReportFirmware = 0x79, kSamplingInterval = 0x7A;
constexpr unsigned kSamplingMilliseconds = 200;
// Pins numbered from here on do not fit a data byte.
constexpr unsigned kHighestFirstAnalogPin = 122;
// Digital reporting is remembered for positions 0 to 17, counted as port * 8 + bit. A request for
// a higher position is written out but leaves no trace.
constexpr unsigned kReportingPositions = 18;

// One limit for all devices, read afresh on each report, so a change also affects connections
// already running.
std::atomic<unsigned> reportLimit { 50 };
}

void KXArduinoConcreteDevice::setReportLimit(unsigned limit) { reportLimit = limit; }

// The counter stops one past the limit. With a limit of 2, two lines are logged, the third call
// logs the notice that further ones are dropped, and later calls are silent until resetParser()
// clears the count. A limit of 0 logs nothing, not even the notice.
void KXArduinoConcreteDevice::report(const char* line)
{
    // A board sending garbage must not flood the log.
    const unsigned limit = reportLimit.load();
    if (reportsThisConnection_ < limit) plat::log(std::string("Pinhost: ") + serialPortName_ + ": " + line);
    if (reportsThisConnection_ == limit && limit)
        plat::log("Pinhost: " + serialPortName_ + ": further reports dropped until the next connection");
    if (reportsThisConnection_ <= limit) ++reportsThisConnection_;
}

// A short write counts as a failure, because the board would be left in the middle of a message.
// The reconnect runs before this returns, so after false the parser state is already reset and
// didFoundDevice_ is false; a caller with more to send has to check that or the status first.
bool KXArduinoConcreteDevice::writeMessage(const uint8_t* bytes, size_t length)
{
    if (writeBytes(bytes, length) == ssize_t(length)) return true;
    reconnectDevice();
    return false;
}

// MARK: Pin settings

void KXArduinoConcreteDevice::sendModeForDigitalPin(int mode, uint8_t pin)
{
    // This check has to precede the pin - 2 index, which would be negative for pins 0 and 1.
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        report("Pin is not configurable.");
        return;
    }
    // Goes by the mode cached so far, so a servo pin is detached even when servo mode is sent
    // again, as analogMappingResponse() does.
    if (digitalPinModes_[pin - 2] == KXArduinoPinModeServo) detachServoFromPin(pin);
    super::sendModeForDigitalPin(mode, pin);
    const uint8_t message[] = { kSetPinMode, pin, uint8_t(mode) };
    if (!writeMessage(message, sizeof message)) return;
    // Only an input needs its level reported; another mode withdraws the pin's claim on its port.
    // Pin 13 becomes bit 5 of port 1.
    sendDigitalReportingForPinInPort(mode == KXArduinoPinModeInput, pin % 8, pin / 8);
}

// Channels are numbered from the first analog pin of the board's mapping. If that is pin 14,
// channel 2 is pin 16, which is bit 0 of port 2. Analog reporting is requested by channel, digital
// reporting by port and bit.
void KXArduinoConcreteDevice::sendModeForAnalogPin(int mode, uint8_t channel)
{
    if (!KXArduinoAnalogPinIsConfigurable(channel)) {
        report("Pin is not configurable.");
        return;
    }
    super::sendModeForAnalogPin(mode, channel);
    const unsigned pin = firstAnalogPin_ + channel;
    const uint8_t message[] = { kSetPinMode, uint8_t(pin & 0xFF), uint8_t(mode) };
    if (!writeMessage(message, sizeof message)) return;
    if (mode == KXArduinoPinModeInput)
        sendDigitalReportingForPinInPort(true, pin % 8, uint8_t(pin / 8));
    else if (mode == KXArduinoPinModeAnalog)
        sendAnalogReportingForPin(true, channel);
    else
        sendDigitalReportingForPinInPort(false, pin % 8, uint8_t(pin / 8));
}

void KXArduinoConcreteDevice::sendValueForDigitalPin(uint16_t value, uint8_t pin)
{
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        report("Pin is not configurable.");
        return;
    }
    super::sendValueForDigitalPin(value, pin);
    const int mode = digitalPinModes_[pin - 2];
    // The cached mode picks the message: an output changes one bit of its port, while PWM and
    // servo pins get a value of their own. Input and analog pins have nothing to send, so the call
    // is only logged.
    switch (mode) {
    case KXArduinoPinModeOutput:
        sendDigitalValueForDigitalPin(value, pin);
        break;
    case KXArduinoPinModePWM:
        sendPWMValueForDigitalPin(value, pin);
        break;
    case KXArduinoPinModeServo:
        sendServoForDigitalPin(value, pin);
        break;
    case KXArduinoPinModeInput:
    case KXArduinoPinModeAnalog:
        report(plat::format("Invalid pin mode %i.", { mode }));
        break;
    default:
        report(plat::format("Unknown pin mode %i.", { mode }));
    }
}

void KXArduinoConcreteDevice::sendValueForAnalogPin(uint16_t value, uint8_t channel)
{
    if (!KXArduinoAnalogPinIsConfigurable(channel)) {
        report("Pin is not configurable.");
        return;
    }
    super::sendValueForAnalogPin(value, channel);
    const int mode = analogPinModes_[channel];
    if (mode == KXArduinoPinModeOutput)
        sendDigitalValueForAnalogPin(value, channel);
    else if (mode >= KXArduinoPinModeInput && mode <= KXArduinoPinModeServo)
        report(plat::format("Invalid pin mode %i.", { mode }));
    else
        report(plat::format("Unknown pin mode %i.", { mode }));
}

void KXArduinoConcreteDevice::sendDigitalValueForDigitalPin(uint16_t value, uint8_t pin)
{
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        report("Pin is not configurable.");
        return;
    }
    // The value is cached even when no board has answered yet; analogMappingResponse() pushes it
    // once the handshake gets that far.
    digitalPinValues_[pin - 2] = value;
    if (didFoundDevice_) sendDigitalValueToPinInPort(value, pin % 8, pin / 8);
}

void KXArduinoConcreteDevice::sendDigitalValueForAnalogPin(uint16_t value, uint8_t channel)
{
    if (!KXArduinoAnalogPinIsConfigurable(channel)) {
        report("Pin is not configurable.");
        return;
    }
    analogPinValues_[channel] = value;
    const unsigned pin = firstAnalogPin_ + channel;
    if (didFoundDevice_) sendDigitalValueToPinInPort(value, pin % 8, uint8_t(pin / 8));
}

void KXArduinoConcreteDevice::sendDigitalValueToPinInPort(uint16_t value, uint8_t bit, uint8_t port)
{
    // Only ports 0 to 2 keep output state.
    if (port > 2) return;
    // A digital message always carries all eight pins of a port, so portValue_ supplies the levels
    // of the other seven. With port 1 at 0, setting pin 13 gives 0x20 and the message 91 20 00.
    // Pin 7 alone on port 0 gives 90 00 01, as bit 7 moves to the second data byte. A value above
    // 1 leaves the stored bits as they were.
    if (value == 0)
        portValue_[port] &= ~(1u << bit);
    else if (value == 1)
        portValue_[port] |= 1u << bit;
    const uint32_t bits = portValue_[port];
    const uint8_t message[] = { uint8_t(kDigitalMessage + port), uint8_t(bits & 0x7F), uint8_t((bits >> 7) & 0x7F) };
    writeMessage(message, sizeof message);
}

void KXArduinoConcreteDevice::sendPWMValueForDigitalPin(uint16_t value, uint8_t pin)
{
    if (!KXArduinoDigitalPinIsConfigurable(pin)) {
        report("Pin is not configurable.");
        return;
    }
    const int mode = digitalPinModes_[pin - 2];
    if (mode != KXArduinoPinModePWM && mode != KXArduinoPinModeServo) {
        report("Incorrect pin mode.");
        return;
    }
    digitalPinValues_[pin - 2] = value;
    if (!didFoundDevice_) return;
    // The pin takes the low nibble, which works because the pins used here end at 13. The value is
    // cut to 14 bits: 300 on pin 9 goes out as E9 2C 02, since 2 * 128 + 44 is 300.
    const uint8_t message[] = { uint8_t(kAnalogMessage + pin), uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F) };
    writeMessage(message, sizeof message);
}

void KXArduinoConcreteDevice::sendServoForDigitalPin(uint16_t value, uint8_t pin)
{
    // The message is the same as for PWM; the board tells the two apart by the mode set for the
    // pin.
    sendPWMValueForDigitalPin(value, pin);
}

void KXArduinoConcreteDevice::detachServoFromPin(uint8_t pin)
{
    const uint8_t message[] = { kStartSysex, kServoDetach, pin, kEndSysex };
    writeMessage(message, sizeof message);
}

// The board reports whole ports, so a message is needed only when no other pin of the port is in
// use. Switching on pin 2 sends D0 01, and pin 3 after it sends nothing. Switching pin 2 off again
// is silent because pin 3 still needs the port; switching off pin 3 then sends D0 00.
void KXArduinoConcreteDevice::sendDigitalReportingForPinInPort(bool on, uint8_t bit, uint8_t port)
{
    const unsigned position = unsigned(port) * 8 + bit;
    const bool exists = position < kReportingPositions;
    // An off request clears its bit before the scan and an on request sets it after, so a pin
    // being switched never counts itself unless it was already on. The range check also keeps the
    // shift within the word.
    if (!on && exists) digitalPinReporting_ &= ~(1u << position);
    bool wanted = false;
    for (unsigned k = unsigned(port) * 8; k < unsigned(port) * 8 + 8; ++k)
        wanted = wanted || (k < kReportingPositions && (digitalPinReporting_ >> k) & 1);
    if (on && exists) digitalPinReporting_ |= 1u << position;
    if (wanted) return;
    const uint8_t message[] = { uint8_t(kReportDigital + (port & 0x0F)), uint8_t(on ? 1 : 0) };
    writeMessage(message, sizeof message);
}

void KXArduinoConcreteDevice::sendAnalogReportingForPin(bool on, uint8_t channel)
{
    const uint8_t message[] = { uint8_t(kReportAnalog + (channel & 0x0F)), uint8_t(on ? 1 : 0) };
    writeMessage(message, sizeof message);
}

void KXArduinoConcreteDevice::sendSamplingInterval(unsigned milliseconds)
{
    // Two 7-bit groups hold up to 16383 ms. 200 becomes 48 01, since 128 + 72 is 200.
    const uint8_t message[] = { kStartSysex, kSamplingInterval, uint8_t(milliseconds & 0x7F),
        uint8_t((milliseconds >> 7) & 0x7F), kEndSysex };
    writeMessage(message, sizeof message);
}

// Runs when the last pin state has arrived, because pins that were unknown until then have had no
// reporting requested. Digital pins whose port is already reporting cause no further message. A
// failed write starts the connection over, so the caller checks didFoundDevice_ afterwards.
void KXArduinoConcreteDevice::requestPinUpdates()
{
    for (uint8_t pin = 2; pin <= 13; ++pin) {
        if (digitalPinModes_[pin - 2] == KXArduinoPinModeInput)
            sendDigitalReportingForPinInPort(true, pin % 8, pin / 8);
    }
    for (uint8_t channel = 0; channel < KXArduinoAnalogPinCount; ++channel) {
        const unsigned pin = firstAnalogPin_ + channel;
        if (analogPinModes_[channel] == KXArduinoPinModeAnalog)
            sendAnalogReportingForPin(true, channel);
        else if (analogPinModes_[channel] == KXArduinoPinModeInput)
            sendDigitalReportingForPinInPort(true, pin % 8, uint8_t(pin / 8));
    }
}

// MARK: Reports of the board

void KXArduinoConcreteDevice::processDigitalPort(uint8_t port, uint8_t value)
{
    // Changed pins are gathered into two sets so that observers get one notification for each
    // kind, however many pins of the port changed.
    KXArduinoPinSet digital = 0, analog = 0;
    for (unsigned pin = unsigned(port) * 8; pin < unsigned(port) * 8 + 8; ++pin) {
        const uint16_t level = (value >> (pin % 8)) & 1;
        if (pin < firstAnalogPin_) {
            if (!KXArduinoDigitalPinIsConfigurable(pin) || digitalPinModes_[pin - 2] != KXArduinoPinModeInput) continue;
            if (digitalPinValues_[pin - 2] == level) continue;
            digitalPinValues_[pin - 2] = level;
            digital |= KXArduinoPinSet(1) << pin;
        } else {
            // With the first analog pin at 14, port 1 covers digital pins 8 to 13 and channels 0
            // and 1. Pin numbers only rise, so the loop can stop at the first channel past 5.
            const unsigned channel = pin - firstAnalogPin_;
            if (channel > 5) break;
            if (analogPinModes_[channel] != KXArduinoPinModeInput) continue;
            if (analogPinValues_[channel] == level) continue;
            analogPinValues_[channel] = level;
            analog |= KXArduinoPinSet(1) << channel;
        }
    }
    // During the handshake caches change silently.
    if (digital && connectionStatus_ == KXArduinoStatusConnected) notifyDigitalPinsStateDidChange(digital);
    if (analog && connectionStatus_ == KXArduinoStatusConnected) notifyAnalogPinsStateDidChange(analog);
}

void KXArduinoConcreteDevice::notifyDigitalPinsStateDidChange(KXArduinoPinSet pins) { postPinStateDidChange(pins, 0); }

void KXArduinoConcreteDevice::notifyAnalogPinsStateDidChange(KXArduinoPinSet pins) { postPinStateDidChange(0, pins); }

// Takes one byte and keeps its place between calls in waitForData_: 0 is between messages, a
// positive number is the count of data bytes still due, and -1 is inside a sysex. False tells
// newDataAvailable() to give up on the line: it reconnects if connected and otherwise ends the
// handshake.
bool KXArduinoConcreteDevice::processData(uint8_t c)
{
    // Before a Firmata 2 board has answered, 00 bytes are line noise.
    if (!didFoundDevice_ && c == 0x00) return true;
    if (waitForData_ == 0) {
        // Below F0 the low nibble is a port or channel, so E3 is an analog message for channel 3.
        // Bytes from F0 up are commands as a whole.
        uint8_t command = c;
        if (c < 0xF0) {
            multiByteChannel_ = c & 0x0F;
            command = c & 0xF0;
        }
        if (command == kDigitalMessage || command == kAnalogMessage || command == kReportVersion) {
            waitForData_ = 2;
            executeMultiByteCommand_ = command;
        } else if (command == kStartSysex) {
            waitForData_ = -1;
        } else {
            report("Unrecognized command");
        }
        return true;
    }
    if (waitForData_ > 0) {
        // A command byte here is dropped; the message keeps waiting for its data.
        if (c >= 0x80) return true;
        // The countdown is also the index, so the first data byte lands in slot 1 and the second
        // in slot 0.
        --waitForData_;
        storedInputData_[waitForData_] = c;
        if (waitForData_ > 0) return true;
        const uint8_t command = executeMultiByteCommand_;
        // Cleared before the dispatch, since some branches return early and a following sysex
        // takes 0 to mean that its command byte has not come yet.
        executeMultiByteCommand_ = 0;
        const unsigned first = storedInputData_[1], second = storedInputData_[0];
        if (command == kDigitalMessage) {
            // Bit 7 of the port arrives as the lowest bit of the second byte: 00 01 means that
            // only the port's highest pin is on.
            processDigitalPort(multiByteChannel_, uint8_t(((second << 7) | first) & 0xFF));
        } else if (command == kAnalogMessage) {
            const unsigned channel = multiByteChannel_;
            const uint16_t value = uint16_t((second << 7) | first);
            // An output channel's value is its level, which no analog reading changes.
            if (channel > 5 || analogPinValues_[channel] == value || analogPinModes_[channel] == KXArduinoPinModeOutput)
                return true;
            analogPinValues_[channel] = value;
            if (connectionStatus_ == KXArduinoStatusConnected)
                notifyAnalogPinsStateDidChange(KXArduinoPinSet(1) << channel);
        } else if (command == kReportVersion) {
            // Major version 2 goes on to ask for the analog mapping, once per connection. The
            // other versions move the status away from searching, which newDataAvailable() sees
            // after the block and finishes the attempt. A failed query returns false and ends it
            // too.
            if (first <= 1) {
                connectionStatus_ = KXArduinoStatusOutdatedProtocolVersion;
            } else if (first >= 3) {
                connectionStatus_ = KXArduinoStatusUnsupportedProtocolVersion;
            } else if (!didFoundDevice_) {
                didFoundDevice_ = true;
                const uint8_t query[] = { kStartSysex, kAnalogMappingQuery, kEndSysex };
                return writeBytes(query, sizeof query) == ssize_t(sizeof query);
            }
        }
        return true;
    }
    // Inside a sysex.
    if (executeMultiByteCommand_ == 0) {
        // The first byte after F0 names the command. An F7 at this point closes the sysex with
        // nothing to execute.
        switch (c) {
        case kEndSysex:
            messageLength_ = 0;
            waitForData_ = 0;
            break;
        case kAnalogMappingResponse:
        case kCapabilityResponse:
        case kPinStateResponse:
        case kStringData:
        case kI2CReply:
        case kReportFirmware:
            executeMultiByteCommand_ = c;
            break;
        default:
            report("Unrecognized command");
        }
        return true;
    }
    if (c != kEndSysex) {
        if (executeMultiByteCommand_ == kAnalogMappingResponse) {
            // The mapping has one byte per pin, 7F for a pin without a channel, so counting those
            // gives the number of the first analog pin. Fourteen 7F bytes and then 00 make it 14.
            // Later channels are skipped once it is set. The upper bound of 122 puts channel 5 at
            // 127, the largest data byte.
            if (c == 0x7F) {
                ++messageLength_;
            } else if (firstAnalogPin_ == 0 && !analogMappingInvalid_) {
                // Channel 0 must come first and lie where pin numbers still fit a data byte,
                // above the configurable digital pins.
                if (c != 0 || messageLength_ < 14 || messageLength_ > kHighestFirstAnalogPin)
                    analogMappingInvalid_ = true;
                else
                    firstAnalogPin_ = messageLength_;
            }
        } else if (executeMultiByteCommand_ == kPinStateResponse) {
            // Only four bytes are kept, but counting goes on so that pinStateResponse() can reject
            // a longer message. The count stops at 0xFFFF so that it cannot wrap round to an
            // accepted length.
            if (messageLength_ < 4) storedInputData_[messageLength_] = c;
            if (messageLength_ < 0xFFFF) ++messageLength_;
        }
        return true;
    }
    // The handler needs the command and length, so they are cleared only afterwards, whatever the
    // result.
    const bool result = executeSysex();
    executeMultiByteCommand_ = 0;
    messageLength_ = 0;
    waitForData_ = 0;
    return result;
}

bool KXArduinoConcreteDevice::executeSysex()
{
    switch (executeMultiByteCommand_) {
    case kAnalogMappingResponse:
        return analogMappingResponse();
    case kPinStateResponse:
        pinStateResponse();
        return true;
    case kReportFirmware:
        firmwareReport();
        return true;
    default:
        return true; // capability, string and I2C replies are accepted and ignored
    }
}

bool KXArduinoConcreteDevice::analogMappingResponse()
{
    // A mapping without channel 0 where this device can use it ends the handshake; the finish
    // step then reports unsupported firmware.
    if (firstAnalogPin_ == 0 || analogMappingInvalid_) {
        // Cleared so that a later mapping is judged afresh.
        firstAnalogPin_ = 0;
        analogMappingInvalid_ = false;
        report("The board's analog mapping puts no usable pin at channel 0.");
        // Before a version 2 answer the bad mapping is only logged; after it, false gives up on
        // this connection.
        return didFoundDevice_ ? false : true;
    }
    pinUpdateCount_ = 0;
    // Room for 18 queries of four bytes: pins 2 to 13 take up to twelve, which leaves six for the
    // analog channels. Visiting more pins needs a larger buffer.
    uint8_t buffer[18 * 4];
    size_t length = 0;
    // Queries are collected here and written together after the known pins have been pushed.
    // pinUpdateCount_ is the number of answers the handshake then waits for.
    auto query = [&](unsigned pin) {
        const uint8_t message[] = { kStartSysex, kPinStateQuery, uint8_t(pin), kEndSysex };
        for (uint8_t byte : message) buffer[length++] = byte;
        ++pinUpdateCount_;
    };
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    for (uint8_t pin = 2; pin <= 13; ++pin) {
        const int mode = digitalPinModes_[pin - 2];
        if (mode == KXArduinoPinModeUnknown) {
            query(pin);
            continue;
        }
        // A mode already cached wins over the board's own state: it is pushed, not queried. Inputs
        // have no value to send.
        sendModeForDigitalPin(mode, pin);
        if (mode != KXArduinoPinModeInput) sendValueForDigitalPin(digitalPinValues_[pin - 2], pin);
    }
    for (uint8_t channel = 0; channel < KXArduinoAnalogPinCount; ++channel) {
        const int mode = analogPinModes_[channel];
        if (mode == KXArduinoPinModeUnknown) {
            query(firstAnalogPin_ + channel);
            continue;
        }
        sendModeForAnalogPin(mode, channel);
        if (mode != KXArduinoPinModeInput && mode != KXArduinoPinModeAnalog)
            sendValueForAnalogPin(analogPinValues_[channel], channel);
    }
    // Only a pin state answer can complete the handshake, so when every pin is known one query is
    // sent anyway.
    if (length == 0) query(2);
    // A push above may have failed and started the connection over.
    if (!didFoundDevice_) return true;
    return writeBytes(buffer, length) == ssize_t(length);
}

void KXArduinoConcreteDevice::pinStateResponse()
{
    if (!didFoundDevice_) {
        report("Pin state response have to arrive only if valid protocol version arrived before.");
        return;
    }
    if (connectionStatus_ != KXArduinoStatusSearching) {
        report("Pin state response have to arrive only during connection.");
        return;
    }
    // Three bytes are pin, mode and a 7-bit value; a fourth adds the upper bits, so 2C 02 reads as
    // 300. Any other length is not counted as an answer, and the handshake may then run until its
    // deadline.
    if (messageLength_ != 3 && messageLength_ != 4) return;
    const unsigned pin = storedInputData_[0];
    const int mode = storedInputData_[1];
    uint16_t value = storedInputData_[2];
    if (messageLength_ == 4) value |= uint16_t(storedInputData_[3] << 7);
    // A state the pin cannot take in this model (another Firmata mode such as a pull-up input,
    // an output level above 1) answers the query but leaves the pin unknown: cached, it would be
    // refused wherever it is copied on.
    if (pin < firstAnalogPin_) {
        if (!KXArduinoDigitalPinIsConfigurable(pin)) return;
        if (KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value)) {
            digitalPinModes_[pin - 2] = int8_t(mode);
            digitalPinValues_[pin - 2] = value;
        } else {
            report(plat::format(
                "Pin %u reported mode %i with value %u, which it cannot take here.", { pin, mode, unsigned(value) }));
        }
    } else {
        const unsigned channel = pin - firstAnalogPin_;
        if (channel > 5) return;
        if (KXArduinoAnalogPinIsConfigurableWithModeAndValue(channel, mode, value)) {
            analogPinModes_[channel] = int8_t(mode);
            analogPinValues_[channel] = value;
        } else {
            report(plat::format("Analog pin %u reported mode %i with value %u, which it cannot take here.",
                { channel, mode, unsigned(value) }));
        }
    }
    // A count of 0 means no answer is awaited, as before the mapping has arrived. With three
    // queries out, the first two answers return at the next line and the third completes the
    // handshake.
    if (pinUpdateCount_ == 0) return;
    if (--pinUpdateCount_ > 0) return;
    requestPinUpdates();
    // A write of the requests may have failed and started over.
    if (!didFoundDevice_) return;
    // Set only after the reporting requests have gone out. The notification is left to
    // finishConnect(), which newDataAvailable() calls when it sees that the status has left
    // searching.
    connectionStatus_ = KXArduinoStatusConnected;
    cancelFinishTimer();
}

// A board sends its firmware report at start-up, so one that comes while connected can mean it
// restarted and lost its settings. Known modes and output values are therefore pushed again.
// During the handshake it is ignored, as analogMappingResponse() does the pushing there.
void KXArduinoConcreteDevice::firmwareReport()
{
    if (connectionStatus_ != KXArduinoStatusConnected) return;
    plat::Ref<KXArduinoConcreteDevice> keep(this);
    // Pins the board answered with a state this model cannot hold stay unknown: nothing to push.
    for (uint8_t pin = 2; pin <= 13; ++pin) {
        const int mode = digitalPinModes_[pin - 2];
        if (mode == KXArduinoPinModeUnknown) continue;
        sendModeForDigitalPin(mode, pin);
        if (mode != KXArduinoPinModeInput) sendValueForDigitalPin(digitalPinValues_[pin - 2], pin);
        // A failed write has already started a new connection, whose handshake pushes the pins
        // itself, so the rest of this round is dropped.
        if (connectionStatus_ != KXArduinoStatusConnected) return;
    }
    for (uint8_t channel = 0; channel < KXArduinoAnalogPinCount; ++channel) {
        const int mode = analogPinModes_[channel];
        if (mode == KXArduinoPinModeUnknown) continue;
        sendModeForAnalogPin(mode, channel);
        if (mode != KXArduinoPinModeInput && mode != KXArduinoPinModeAnalog)
            sendValueForAnalogPin(analogPinValues_[channel], channel);
        if (connectionStatus_ != KXArduinoStatusConnected) return;
    }
    sendSamplingInterval(kSamplingMilliseconds);
}
