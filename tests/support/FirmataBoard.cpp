/*
 * Plays the board's end of a serial link: a pseudo-terminal whose device side is published under a
 * symlink, with a thread reading the master side. Bytes read there go one at a time to handle,
 * which gathers them into message_; a complete message goes to execute, which changes pin state
 * and sends any answer through writeLocked. Test calls change the same state, so mutex_ guards it,
 * and the parsing, reporting and writing helpers expect their caller to hold it. A byte in the
 * wake_ pipe makes the thread look again at stopping_ and master_.
 */
#include "tests/support/FirmataBoard.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace quortest {

namespace {
// Both markers have the top bit set, which 7-bit sysex data never has, so handle finds the end
// without a length field.
constexpr uint8_t kSysexStart = 0xF0, kSysexEnd = 0xF7;
}

FirmataBoard::FirmataBoard(std::string linkPath, Behaviour behaviour)
    : linkPath_(std::move(linkPath))
    , behaviour_(behaviour)
{
    // -1 stands for unset and has to be filled in here, because modes_ has no initialiser and 0
    // would already mean digital input.
    for (int& mode : modes_) mode = -1;
    for (unsigned pin = 0; pin < 14; ++pin) mapping_.push_back(0x7F);
    for (uint8_t channel = 0; channel < 6; ++channel) mapping_.push_back(channel);
    // Non-blocking on both ends: run drains the pipe until a read finds nothing, and a writer
    // holding mutex_ cannot stall on a full pipe. A byte dropped because the pipe is full costs
    // nothing, since the unread ones wake the poll anyway.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) std::perror("pipe2");
    openTerminal();
    // Started last, so the thread finds pins, mapping and terminal complete; until here no lock is
    // needed.
    thread_ = std::thread([this] { run(); });
}

FirmataBoard::~FirmataBoard()
{
    {
        // The lock ends with this block: run needs mutex_ to see stopping_, so joining while
        // holding it would deadlock.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    (void)!write(wake_[1], "x", 1);
    // The join comes before the descriptors are closed, because the thread polls them until it
    // returns.
    thread_.join();
    std::lock_guard lock(mutex_);
    closeTerminal();
    close(wake_[0]);
    close(wake_[1]);
}

void FirmataBoard::openTerminal()
{
    char name[128] = {};
    // On failure master_ stays -1 and no link is made, so plugged() reports false.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios attributes {};
    tcgetattr(slave_, &attributes);
    // Raw mode stops the terminal from echoing the board's bytes back, holding input until a
    // newline, or translating carriage returns and control characters, which would corrupt binary
    // messages.
    cfmakeraw(&attributes);
    tcsetattr(slave_, TCSANOW, &attributes);
    // symlink fails if the name exists, so a link left by an earlier run has to go first.
    unlink(linkPath_.c_str());
    if (symlink(name, linkPath_.c_str()) != 0) std::perror("symlink");
}

void FirmataBoard::closeTerminal()
{
    // The link goes first, so the path no longer leads to a terminal that is being closed.
    unlink(linkPath_.c_str());
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    // -1 marks the board as unplugged: a second unplug closes nothing, plug knows it must open,
    // and writeLocked drops its bytes.
    master_ = slave_ = -1;
    // A half-received message must not continue on the next terminal. The analog inputs, sampling
    // interval, mapping, received bytes and query count are kept across an unplug.
    message_.clear();
    inSysex_ = false;
    versionAnswered_ = false;
    // Unplugged, the board loses power: it comes back reset.
    for (int& mode : modes_) mode = -1;
    for (unsigned& value : values_) value = 0;
    for (bool& on : portReporting_) on = false;
    for (bool& on : analogReporting_) on = false;
}

void FirmataBoard::setVersion(uint8_t major, uint8_t minor)
{
    std::lock_guard lock(mutex_);
    major_ = major;
    minor_ = minor;
}

void FirmataBoard::setAnalogMapping(std::vector<uint8_t> entries)
{
    std::lock_guard lock(mutex_);
    mapping_ = std::move(entries);
}

void FirmataBoard::presetPin(unsigned pin, int mode, unsigned value)
{
    std::lock_guard lock(mutex_);
    if (pin >= 20) return;
    modes_[pin] = mode;
    values_[pin] = value;
}

void FirmataBoard::setBehaviour(Behaviour behaviour)
{
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

void FirmataBoard::unplug()
{
    std::lock_guard lock(mutex_);
    // The wake-up that follows makes run drop its copy of the old descriptor without waiting for
    // the poll to time out.
    closeTerminal();
    (void)!write(wake_[1], "x", 1);
}

void FirmataBoard::plug()
{
    std::lock_guard lock(mutex_);
    // Plugging in a board that is already plugged keeps its terminal, link and pin state.
    if (master_ < 0) openTerminal();
    (void)!write(wake_[1], "x", 1);
}

bool FirmataBoard::plugged() const
{
    std::lock_guard lock(mutex_);
    return master_ >= 0;
}

void FirmataBoard::setDigitalInput(unsigned pin, bool high)
{
    std::lock_guard lock(mutex_);
    if (pin >= 20) return;
    // The level is stored whatever the pin's mode, but only a pin in mode 0 triggers a report; an
    // unset pin stays quiet. Pin 13, for example, belongs to port 1 as bit 5.
    values_[pin] = high ? 1 : 0;
    if (modes_[pin] == 0 && portReporting_[pin / 8]) reportPortLocked(pin / 8);
}

void FirmataBoard::setAnalogInput(unsigned channel, uint16_t value)
{
    std::lock_guard lock(mutex_);
    if (channel >= 6) return;
    analogInputs_[channel] = value;
    // The value travels as two 7-bit halves, low half first: 1023 goes out as 0x7F, 0x07. A quiet
    // channel still keeps the value for when its reporting is turned on.
    if (analogReporting_[channel])
        writeLocked({ uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F) });
}

void FirmataBoard::sendRaw(const std::vector<uint8_t>& bytes, bool closeAfter)
{
    // Writing and hanging up happen under one lock, so the thread cannot slip an answer in
    // between.
    std::lock_guard lock(mutex_);
    writeLocked(bytes);
    if (closeAfter) {
        closeTerminal();
        (void)!write(wake_[1], "x", 1);
    }
}

int FirmataBoard::pinMode(unsigned pin) const
{
    std::lock_guard lock(mutex_);
    return pin < 20 ? modes_[pin] : -1;
}

unsigned FirmataBoard::pinValue(unsigned pin) const
{
    std::lock_guard lock(mutex_);
    return pin < 20 ? values_[pin] : 0;
}

bool FirmataBoard::portReporting(unsigned port) const
{
    std::lock_guard lock(mutex_);
    return port < 3 && portReporting_[port];
}

bool FirmataBoard::analogReporting(unsigned channel) const
{
    std::lock_guard lock(mutex_);
    return channel < 6 && analogReporting_[channel];
}

unsigned FirmataBoard::samplingInterval() const
{
    std::lock_guard lock(mutex_);
    return sampling_;
}

std::vector<uint8_t> FirmataBoard::takeReceived()
{
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> taken;
    taken.swap(received_);
    return taken;
}

std::vector<uint8_t> FirmataBoard::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

unsigned FirmataBoard::versionQueries() const
{
    std::lock_guard lock(mutex_);
    return versionQueries_;
}

void FirmataBoard::run()
{
    while (true) {
        int master;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Copied because poll runs without the lock; holding it there would block every test
            // call for up to 20 ms.
            master = master_;
        }
        pollfd watched[2] = { { wake_[0], POLLIN, 0 }, { master, POLLIN, 0 } };
        // Without a terminal, or while the server's side is closed (the master then reports a
        // hang-up), wait for a wake-up, looking again every 20 ms.
        const int count = poll(watched, master >= 0 ? 2 : 1, 20);
        // After an interrupted poll both revents are still 0, so the loop simply starts again.
        if (count < 0 && errno != EINTR) return;
        if (watched[0].revents & POLLIN) {
            char drain[16];
            // The pipe has to be emptied, or poll would return at once on each later pass.
            while (read(wake_[0], drain, sizeof drain) > 0) { }
        }
        if (master < 0 || !(watched[1].revents & POLLIN)) continue;
        uint8_t buffer[256];
        std::lock_guard lock(mutex_);
        // The terminal may have been closed or replaced while poll waited, so its result counts
        // only if the descriptor is still the current one.
        if (master_ != master) continue;
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) continue;
        for (ssize_t i = 0; i < got; ++i) {
            // Logged before it is interpreted, so received() also shows bytes that a Silent board
            // ignores or that form no valid message.
            received_.push_back(buffer[i]);
            handle(buffer[i]);
        }
    }
}

void FirmataBoard::handle(uint8_t byte)
{
    if (inSysex_) {
        // The end marker is not stored: execute sees 0xF0, the sysex command, then its data.
        if (byte == kSysexEnd) {
            inSysex_ = false;
            execute();
            message_.clear();
        } else {
            message_.push_back(byte);
        }
        return;
    }
    if (byte & 0x80) {
        // Outside a sysex, a byte with the top bit set starts a new message, and an unfinished one
        // is dropped.
        message_.clear();
        if (byte == kSysexStart) {
            inSysex_ = true;
            message_.push_back(byte);
            return;
        }
        message_.push_back(byte);
        if (byte == 0xF9) { // version query
            execute();
            message_.clear();
        } else if (byte == 0xFF) { // reset
            message_.clear();
        }
        return;
    }
    if (message_.empty()) return; // a stray data byte
    message_.push_back(byte);
    // Below 0xF0 the low four bits carry a channel or port, so they are masked off to find the
    // length. 0xE3 gives 0xE0 and waits for three bytes in total; 0xC3 gives 0xC0 and needs two.
    // 0xF4 is kept whole and takes three.
    const uint8_t command = message_[0] < 0xF0 ? (message_[0] & 0xF0) : message_[0];
    const size_t length = (command == 0xC0 || command == 0xD0) ? 2 : 3;
    if (message_.size() == length) {
        execute();
        message_.clear();
    }
}

void FirmataBoard::execute()
{
    const uint8_t first = message_[0];
    if (behaviour_ == Behaviour::Silent) return;
    if (first == 0xF9) {
        ++versionQueries_;
        // The query is counted even when it goes unanswered here. closeTerminal clears
        // versionAnswered_, so a replugged board answers once more.
        if (behaviour_ == Behaviour::VersionOnly && versionAnswered_) return;
        versionAnswered_ = true;
        writeLocked({ 0xF9, major_, minor_ });
        return;
    }
    if (behaviour_ == Behaviour::VersionOnly) return;
    if (first == kSysexStart) {
        // An empty sysex, 0xF0 directly followed by 0xF7, has no command byte to read.
        if (message_.size() < 2) return;
        const uint8_t command = message_[1];
        if (command == 0x69) { // analog mapping query
            std::vector<uint8_t> reply { kSysexStart, 0x6A };
            reply.insert(reply.end(), mapping_.begin(), mapping_.end());
            reply.push_back(kSysexEnd);
            writeLocked(reply);
        } else if (command == 0x6B) { // capability query: every pin digital in and out
            std::vector<uint8_t> reply { kSysexStart, 0x6C };
            // Each pin lists pairs of mode and resolution, here modes 0 and 1 with one bit each,
            // and 0x7F closes the pin's list.
            for (unsigned pin = 0; pin < 20; ++pin) reply.insert(reply.end(), { 0x00, 0x01, 0x01, 0x01, 0x7F });
            reply.push_back(kSysexEnd);
            writeLocked(reply);
        } else if (command == 0x6D && message_.size() >= 3) { // pin-state query
            const uint8_t pin = message_[2];
            if (pin >= 20) return;
            const unsigned value = modes_[pin] == 2 ? analogInputs_[pin - 14] : values_[pin];
            // An unset pin is reported as mode 0, since -1 does not fit a 7-bit data byte.
            const uint8_t mode = modes_[pin] < 0 ? 0 : uint8_t(modes_[pin]);
            std::vector<uint8_t> reply { kSysexStart, 0x6E, pin, mode, uint8_t(value & 0x7F) };
            // A second byte is sent only when needed: 100 fits in one, while 300 goes out as 0x2C,
            // 0x02.
            if (value > 0x7F) reply.push_back(uint8_t((value >> 7) & 0x7F));
            reply.push_back(kSysexEnd);
            writeLocked(reply);
        } else if (command == 0x7A && message_.size() >= 4) {
            // Only stored for samplingInterval(); analog reports are sent on a change or when
            // reporting is enabled, not on a timer.
            sampling_ = message_[2] | (message_[3] << 7);
        } else if (command == 0x79) { // firmware query
            writeLocked({ kSysexStart, 0x79, major_, minor_, 'Q', 0, kSysexEnd });
        }
        return;
    }
    const uint8_t command = first & 0xF0, channel = first & 0x0F;
    if (first == 0xF4 && message_.size() == 3) { // set pin mode
        const uint8_t pin = message_[1];
        if (pin < 20) modes_[pin] = message_[2];
    } else if (command == 0x90) { // digital port write: the output pins take their bits
        if (channel > 2) return;
        // The port's eighth bit arrives as bit 0 of the second data byte. For example 0x91, 0x20,
        // 0x00 sets pin 13 high and the other output pins of port 1 low.
        const unsigned bits = message_[1] | (message_[2] << 7);
        for (unsigned bit = 0; bit < 8; ++bit) {
            const unsigned pin = channel * 8 + bit;
            if (pin < 20 && modes_[pin] == 1) values_[pin] = (bits >> bit) & 1;
        }
    } else if (command == 0xE0) { // analog write (PWM, servo)
        // The pin number is the low four bits of the command, so this message reaches pins 0 to
        // 15.
        if (channel < 20) values_[channel] = message_[1] | (message_[2] << 7);
    } else if (command == 0xC0) {
        if (channel < 6) {
            analogReporting_[channel] = message_[1] != 0;
            if (analogReporting_[channel])
                writeLocked({ uint8_t(0xE0 | channel), uint8_t(analogInputs_[channel] & 0x7F),
                    uint8_t((analogInputs_[channel] >> 7) & 0x7F) });
        }
    } else if (command == 0xD0) {
        if (channel < 3) {
            portReporting_[channel] = message_[1] != 0;
            // Enabling a port sends its present state at once, so the server need not wait for an
            // input to change.
            if (portReporting_[channel]) reportPortLocked(channel);
        }
    }
}

void FirmataBoard::reportPortLocked(unsigned port)
{
    unsigned bits = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        const unsigned pin = port * 8 + bit;
        // Only input pins contribute; outputs, unset pins and the missing pins 20 to 23 of port 2
        // read as 0.
        if (pin < 20 && modes_[pin] == 0 && values_[pin]) bits |= 1u << bit;
    }
    writeLocked({ uint8_t(0x90 | port), uint8_t(bits & 0x7F), uint8_t((bits >> 7) & 0x7F) });
}

void FirmataBoard::writeLocked(const std::vector<uint8_t>& bytes)
{
    // Without a terminal the bytes are dropped, not queued for the next plug.
    if (master_ < 0 || bytes.empty()) return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(master_, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            // A partial write continues from where it stopped and an interrupted one is retried;
            // other failures abandon the rest silently.
            if (wrote < 0 && errno == EINTR) continue;
            return;
        }
        done += size_t(wrote);
    }
}

} // namespace quortest
