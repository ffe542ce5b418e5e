// A simulated Firmata 2 board on a pseudo-terminal pair, for the board server's tests. Written
// from the Firmata protocol, not from the server's code: it answers the version query, the
// analog mapping, capability and pin-state queries, applies pin modes, digital and analog (PWM)
// writes, reporting and sampling, and reports its input ports and analog channels as a board
// does. A link at `linkPath` names the terminal's device side; the server finds it there through
// the test-port seam (QUOR_SERIAL_TEST_PORTS).
//
// A thread of the board reads what the server writes and answers at once. Every accessor is safe
// from the test's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quortest {

class FirmataBoard {
public:
    enum class Behaviour {
        Firmata, // a full Firmata 2 board
        Silent, // answers nothing
        VersionOnly, // answers the version query, then nothing
    };

    explicit FirmataBoard(std::string linkPath, Behaviour behaviour = Behaviour::Firmata);
    ~FirmataBoard();
    FirmataBoard(const FirmataBoard&) = delete;
    FirmataBoard& operator=(const FirmataBoard&) = delete;

    // The version the board reports (default 2.5).
    void setVersion(uint8_t major, uint8_t minor);
    // The analog mapping's entries (default: 7F for pins 0-13, channels 0-5 at pins 14-19).
    void setAnalogMapping(std::vector<uint8_t> entries);
    void setBehaviour(Behaviour behaviour);
    // A pin's state as the board's own sketch left it (what a pin-state query answers).
    void presetPin(unsigned pin, int mode, unsigned value);

    // Plugging: `unplug` removes the link and closes the terminal (the server's side hangs up) and
    // resets the board (pins unset, reporting off); `plug` makes a fresh terminal and link.
    void unplug();
    void plug();
    bool plugged() const;

    // Sets an input pin's level (reported with its port when the port reports) and an analog
    // channel's value (reported when the channel reports).
    void setDigitalInput(unsigned pin, bool high);
    void setAnalogInput(unsigned channel, uint16_t value);
    // Writes bytes as they stand (garbage, partial messages); `closeAfter` hangs up after them.
    void sendRaw(const std::vector<uint8_t>& bytes, bool closeAfter = false);

    // What the board holds: a pin's mode (-1 unset) and value (output level or PWM/servo value).
    int pinMode(unsigned pin) const;
    unsigned pinValue(unsigned pin) const;
    bool portReporting(unsigned port) const;
    bool analogReporting(unsigned channel) const;
    unsigned samplingInterval() const;
    // Every byte the server wrote since the last `takeReceived`.
    std::vector<uint8_t> takeReceived();
    std::vector<uint8_t> received() const;
    // Messages handled (a query answered counts once).
    unsigned versionQueries() const;

private:
    void openTerminal();
    void closeTerminal();
    void run();
    void handle(uint8_t byte);
    void execute();
    void writeLocked(const std::vector<uint8_t>& bytes);
    void reportPortLocked(unsigned port);

    const std::string linkPath_;
    mutable std::mutex mutex_;
    Behaviour behaviour_;
    uint8_t major_ = 2, minor_ = 5;
    std::vector<uint8_t> mapping_;
    int master_ = -1;
    int slave_ = -1; // kept open so that the terminal stays while the server's side closes
    int wake_[2] = { -1, -1 };
    bool stopping_ = false;
    std::thread thread_;

    // Pins 0-19 (14-19 are analog channels 0-5).
    int modes_[20];
    unsigned values_[20] {};
    uint16_t analogInputs_[6] {};
    bool portReporting_[3] {};
    bool analogReporting_[6] {};
    unsigned sampling_ = 19;
    bool versionAnswered_ = false;
    unsigned versionQueries_ = 0;

    // The message being received.
    std::vector<uint8_t> message_;
    bool inSysex_ = false;
    std::vector<uint8_t> received_;
};

} // namespace quortest
