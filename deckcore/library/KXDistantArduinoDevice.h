// The board client: Deckcore's view of a board that Pinhost holds. `KXArduinoDevice`'s factories
// answer client devices, connecting to Pinhost first and starting it from the core's resources
// when it does not run. A client device mirrors one device of the server: it registers itself as
// the server's observer, keeps every pin's mode, value and change time, applies the changes the
// server relays, pushes its own settings with a change time, and posts the device notifications
// here. Reads are answered from the cache, so nothing waits for the server to read a pin.
//
// Connection state of the process: not connected (the first factory call connects, launching
// Pinhost when no server holds the name, and starts a 30-second retry timer); waiting (devices
// are answered at once, status Searching, every pin unknown; "PinhostDidStartNotification" or the
// timer connects); connected (every device holds its proxy); and back to waiting when the server's
// connection dies, with the caches kept and pushed again once connected.
//
// Without a session bus there is no server: the factories answer no device.
#pragma once

#include "deckcore/util/board/KXArduinoCacheDevice.h"
#include "deckcore/util/board/KXDistantArduinoInterfaces.h"
#include "deckcore/util/board/wire/KXPinhostWire.h"

#include <array>
#include <optional>
#include <string>

namespace plat {
class Task;
}

class KXDistantArduinoDevice : public KXArduinoCacheDevice, public KXDistantArduinoDeviceObserver {
    QUOR_OBJECT(KXDistantArduinoDevice, KXArduinoCacheDevice)
public:
    // The shared client device of the default board: the one alive, else a new one.
    static plat::Ref<KXDistantArduinoDevice> defaultDevice();
    // The client device of a port (the callout path): the one alive, else a new one.
    static plat::Ref<KXDistantArduinoDevice> deviceWithSerialPortName(const std::string& portName);

    // Installs the factories of `KXArduinoDevice` (done when the core loads).
    static void installFactories();

    int connectionStatus() const override { return deviceConnectionStatus_; }
    const std::optional<std::string>& serialPortName() const { return serialPortName_; }
    bool isConnectedToPinhost() const { return deviceProxy_.has_value(); }
    // The server's proxy of this device, while connected.
    const std::optional<plat::ChannelObjectReference>& deviceProxyReference() const { return deviceProxy_; }
    const std::string& observerPath() const { return observerPath_; }
    uint8_t digitalPinBeingChanged() const { return digitalPinBeingChanged_; }
    uint8_t analogPinBeingChanged() const { return analogPinBeingChanged_; }

    // Sets the pin here and on the server with the host's time; a setting the server refuses
    // raises its exception here, with the cache and the pin's change time left as they were.
    // Pins outside the ranges are refused with a log line and change nothing.
    void setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin) override;
    void setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin) override;

    // The observer interface: the server's one-way relays.
    void digitalPinStateDidChange(const std::optional<KXArduinoPinStates>& states) override;
    void analogPinStateDidChange(const std::optional<KXArduinoPinStates>& states) override;
    void deviceDidChangeConnectionStatus(int status) override;

    void notePinhostDidConnect();
    void notePinhostDidDisconnect();
    void KXDistantArduinoDevice_updatePinCache();

    // The change time a pin was last set with (here or relayed); 0 when never.
    uint64_t digitalPinStateTime(uint8_t pin) const;
    uint64_t analogPinStateTime(uint8_t pin) const;

    // The host's absolute time: a monotonic tick count (nanoseconds), shared by every process.
    static uint64_t hostTime();

    // MARK: Process-wide connection state (for tests and the factories)
    static bool KXArduinoDevice_connectToPinhost();
    static bool KXArduinoDevice_launchPinhost();
    static void KXArduinoDevice_connectToPinhostIfNeeded();
    static bool isWaitingForPinhost();
    // The server this process started last, or null.
    static plat::Task* launchedPinhost();
    // Where the server is started from: "Pinhost" in the core's resources.
    static std::string pinhostExecutablePath();
    // Tests start a server of their own; empty goes back to the core's. Forgets the server launched
    // earlier, whose path a relaunch would take.
    static void setPinhostExecutablePathForTesting(std::string path);

    explicit KXDistantArduinoDevice(std::optional<std::string> serialPortName);

protected:
    ~KXDistantArduinoDevice() override;

private:
    void setPin(bool digital, int mode, uint16_t value, uint8_t pin);
    void applyStates(bool digital, const std::optional<KXArduinoPinStates>& states);
    bool retainProxy();
    void leaveServer();
    std::optional<KXArduinoPinStates> fetchStates(bool digital);
    int fetchStatus();
    void pushPin(bool digital, int mode, uint16_t value, uint8_t pin, uint64_t time);
    void storeState(bool digital, uint8_t pin, const KXArduinoPinStateChange& change);
    plat::ChannelArguments handleCall(
        const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments);

    std::optional<std::string> serialPortName_;
    std::string observerPath_;
    std::optional<plat::ChannelObjectReference> deviceProxy_;
    std::array<uint64_t, KXArduinoDigitalPinCount> digitalPinStateTimes_ {};
    std::array<uint64_t, KXArduinoAnalogPinCount> analogPinStateTimes_ {};
    uint8_t digitalPinBeingChanged_ = 14;
    uint8_t analogPinBeingChanged_ = 6;
    int16_t deviceConnectionStatus_ = KXArduinoStatusSearching;
};
