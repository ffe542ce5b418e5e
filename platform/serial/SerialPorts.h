// USB serial ports: which ones are present, their arrivals and removals, and the wait until the
// system has finished registering a new one. For the board server only (library platform_serial).
//
// A port is a tty device on the USB bus: ttyACM devices (CDC modems, macOS's "usbmodem" ports)
// and ttyUSB devices (USB-to-serial bridges, "usbserial"), found through udev.
// Each port seen gets a process-wide handle (a small number, never 0, kept for the path) that
// stands for the port's service.
//
// Test seam: when the environment names paths in QUOR_SERIAL_TEST_PORTS (separated by ':'),
// those paths (links to pseudo-terminals) are the only ports; a path is present while it resolves
// to a file, and its links appearing and going away are arrivals and removals.
#pragma once

#include "platform/runtime/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

inline constexpr const char* SerialTestPortsVariable = "QUOR_SERIAL_TEST_PORTS";

struct SerialPortInfo {
    uint32_t service = 0;
    std::string path; // the device node the port is opened by
};

class SerialPorts {
public:
    // The ports present now.
    static std::vector<SerialPortInfo> presentPorts();
    // Whether `path` names a USB serial port (present or not); the seam's paths count.
    static bool isUSBSerialPort(const std::string& path);
    // The handle of a path (made on first use); 0 for a path that is no USB serial port.
    static uint32_t serviceForPath(const std::string& path);
    // The path of a handle; none for a handle never given out.
    static std::optional<std::string> pathForService(uint32_t service);
    // Whether the port of `path` is present now.
    static bool isPresent(const std::string& path);

    enum class WaitResult { Settled, TimedOut, Failed };
    // Blocks until the device manager's event queue is empty, at most `seconds` (any thread).
    static WaitResult waitUntilSettled(double seconds);
};

// Reports ports arriving and going away, on the main thread's run loop, until released.
class SerialPortMonitor : public Object {
public:
    using Arrived = std::function<void(const SerialPortInfo&)>;
    using Removed = std::function<void(const std::string& path)>;

    // Null when the system's monitor cannot be set up.
    static Ref<SerialPortMonitor> make(Arrived arrived, Removed removed);

    struct State;
    State* stateForDelivery() const { return state_.get(); }

protected:
    SerialPortMonitor() = default;
    ~SerialPortMonitor() override;

private:
    std::unique_ptr<State> state_;
};

} // namespace plat
