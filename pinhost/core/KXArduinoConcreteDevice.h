// Pinhost's board device on one USB serial port, named by its device path. It follows the port's
// presence, opens and configures the line, clears stale input, runs the Firmata 2 handshake,
// reads and parses the board's messages into the pin caches, writes every setting to the board,
// reconnects after a failed write and reports its connection status.
//
// KXArduinoConcreteDevice.cpp: making, sharing per port and releasing devices.
// KXArduinoConcreteDevice+Connection.cpp: the port, the line, the handshake's start and end.
// KXArduinoConcreteDevice+Firmata.cpp: the messages written and the parser.
#pragma once

#include "deckcore/util/board/KXArduinoCacheDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace plat {
class DescriptorWatch;
class SerialPortMonitor;
class Timer;
}

class KXArduinoConcreteDevice : public KXArduinoCacheDevice {
    QUOR_OBJECT(KXArduinoConcreteDevice, KXArduinoCacheDevice)
public:
    // The live device of the port, or a new one; null for a port that is no USB serial port or
    // when the device cannot be made.
    static plat::Ref<KXArduinoConcreteDevice> deviceWithSerialPortName(const std::string& portName);
    // By the port's handle in the platform's port list.
    static plat::Ref<KXArduinoConcreteDevice> deviceWithSerialPort(uint32_t service);

    // The live device of the port, made by nobody here (null when none lives).
    static KXArduinoConcreteDevice* liveDeviceForPortName(const std::string& portName);

    int connectionStatus() const override { return connectionStatus_; }
    const std::string& serialPortName() const { return serialPortName_; }
    // Whether the port is open (for tests: the line is given up when a probe ends).
    bool isPortOpen() const { return serialFileDescriptor_ >= 0; }

    // MARK: Writing to the board
    void sendModeForDigitalPin(int mode, uint8_t pin) override;
    void sendValueForDigitalPin(uint16_t value, uint8_t pin) override;
    void sendModeForAnalogPin(int mode, uint8_t pin) override;
    void sendValueForAnalogPin(uint16_t value, uint8_t pin) override;
    void sendDigitalValueForDigitalPin(uint16_t value, uint8_t pin);
    void sendDigitalValueForAnalogPin(uint16_t value, uint8_t channel);
    void sendPWMValueForDigitalPin(uint16_t value, uint8_t pin);
    void sendServoForDigitalPin(uint16_t value, uint8_t pin);
    void detachServoFromPin(uint8_t pin);

    // MARK: Reading from the board
    // Parses one byte; false only when a write the parser made failed.
    bool processData(uint8_t byte);
    void processDigitalPort(uint8_t port, uint8_t value);

    // The first analog pin the board reported (0 while unknown).
    unsigned firstAnalogPin() const { return firstAnalogPin_; }

    // Devices on no port, whose writes all succeed and go only to the write observer (a recording
    // port): for fuzzing and measuring the protocol alone. `status` is the status to start in.
    static plat::Ref<KXArduinoConcreteDevice> makeDetached(int status);
    // Sees every message written, whole, before it goes to the line (tests and fuzzing).
    using WriteObserver = std::function<void(const uint8_t* bytes, size_t length)>;
    void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }
    bool didFoundDevice() const { return didFoundDevice_; }
    void setConnectionStatusForTesting(int status) { connectionStatus_ = status; }
    // Reports of unexpected board input go to the log, at most this many per connection.
    static void setReportLimit(unsigned limit);

protected:
    KXArduinoConcreteDevice(uint32_t service, std::string name, uint32_t baudRate);
    ~KXArduinoConcreteDevice() override;

    // One write of a whole message on the line; answers the bytes written.
    virtual ssize_t writeBytes(const uint8_t* bytes, size_t length);

private:
    struct DetachedTag { };
    explicit KXArduinoConcreteDevice(DetachedTag);
    bool initialize();

    // Connection (+Connection.cpp)
    bool beginObserveClientStateChanges(bool matchPresentPort = true);
    void portNameMatchedOnSerialPort(uint32_t service);
    void openSerialPortOrCancel(bool cancel);
    void openSerialPort();
    void initPortHandleOrCancel(bool cancel);
    void initPortHandle();
    void newDataAvailable(bool hungUp);
    void finishConnect();
    void reconnectDevice();
    void becomeDisconnected();
    void notifyConnectionStatusDidChange();
    void portArrived(uint32_t service, const std::string& path);
    void portRemoved(const std::string& path);
    void closePort();
    void cancelFinishTimer();
    void cancelReopenTimer();
    void resetParser();

    // Firmata (+Firmata.cpp)
    bool writeMessage(const uint8_t* bytes, size_t length);
    void sendDigitalValueToPinInPort(uint16_t value, uint8_t bit, uint8_t port);
    void sendDigitalReportingForPinInPort(bool on, uint8_t bit, uint8_t port);
    void sendAnalogReportingForPin(bool on, uint8_t channel);
    void sendSamplingInterval(unsigned milliseconds);
    void requestPinUpdates();
    bool executeSysex();
    bool analogMappingResponse();
    void pinStateResponse();
    void firmwareReport();
    void notifyDigitalPinsStateDidChange(KXArduinoPinSet pins);
    void notifyAnalogPinsStateDidChange(KXArduinoPinSet pins);
    void report(const char* line);
    void report(const std::string& line) { report(line.c_str()); }

    // The port
    bool detached_ = false;
    WriteObserver writeObserver_;
    plat::Ref<plat::SerialPortMonitor> monitor_;
    bool awaitingArrival_ = false; // the port is absent and its arrival is awaited
    uint32_t baudRate_ = 57600;
    uint32_t serialBSDClient_ = 0; // the port's handle while it is present
    std::string serialPortName_;
    plat::Ref<plat::DescriptorWatch> portHandle_;
    plat::Ref<plat::Timer> finishTimer_;
    plat::Ref<plat::Timer> reopenTimer_;
    int connectionStatus_ = KXArduinoStatusSearching;
    int serialFileDescriptor_ = -1;

    // Firmata
    uint8_t storedInputData_[4] {};
    uint32_t portValue_[3] {};
    uint8_t multiByteChannel_ = 0;
    uint8_t executeMultiByteCommand_ = 0;
    int16_t waitForData_ = 0;
    uint32_t messageLength_ = 0;
    uint32_t firstAnalogPin_ = 0;
    uint32_t pinUpdateCount_ = 0;
    uint32_t digitalPinReporting_ = 0; // 18 flags, position port * 8 + bit
    bool didFoundDevice_ = false;
    bool analogMappingInvalid_ = false;
    unsigned reportsThisConnection_ = 0;
};

// Installs Pinhost's device factories: the default device and the serial-port devices.
void KXArduinoInstallPinhostDeviceFactories();
