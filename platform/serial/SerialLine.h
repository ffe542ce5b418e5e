// One serial line opened for a board: raw 8-bit data at a given speed, held exclusively.
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace plat {

struct SerialOpenResult {
    int descriptor = -1; // -1 when the line could not be opened or configured
    int error = 0; // errno of the failing step
    bool busy = false; // the open itself failed because another process holds the line
};

class SerialLine {
public:
    // Opens read-write, not as controlling terminal, then: exclusive access, blocking reads, raw
    // mode applied at once, DTR/RTS/CTS/DSR cleared where the driver has modem lines, the speed,
    // and low-latency delivery where the driver offers it. On any failure the descriptor is
    // closed and the result has none.
    static SerialOpenResult open(const std::string& path, uint32_t baudRate);
    // Sends a break of the default length and then discards queued input and output.
    static bool sendBreakAndFlush(int descriptor);
    // Gives up exclusive access (which would otherwise outlive the descriptor while another
    // holds the line open) and closes.
    static void close(int descriptor);
    // A zero-length read that tells whether the descriptor still reads.
    static bool canRead(int descriptor);
};

// Waits in the background for a descriptor to have data: once armed with `waitForData`, calls
// back once on the main thread's run loop when data can be read, or with `hungUp` when the
// descriptor hangs up or fails; then waits no more until armed again. Stops when invalidated or
// released.
class DescriptorWatch : public Object {
public:
    using Callback = std::function<void(bool hungUp)>;
    static Ref<DescriptorWatch> make(int descriptor, Callback callback);
    void waitForData();
    void invalidate();

    struct State;

protected:
    DescriptorWatch() = default;
    ~DescriptorWatch() override;

private:
    std::unique_ptr<State> state_;
};

} // namespace plat
