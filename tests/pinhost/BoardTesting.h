// What the board server's tests share: byte lists, a recording port, the pin-state and status
// notices of a device, and the test ports the server finds through its seam.
#pragma once

#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/serial/SerialPorts.h"
#include "tests/support/MainLoopWaiting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace boardtest {

using Bytes = std::vector<uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The analog mapping response of a board whose channel 0 is pin 14.
inline Bytes standardMapping()
{
    Bytes mapping { 0xF0, 0x6A };
    mapping.insert(mapping.end(), 14, 0x7F);
    for (uint8_t channel = 0; channel < 6; ++channel) mapping.push_back(channel);
    mapping.push_back(0xF7);
    return mapping;
}

// Runs the main run loop until `done` holds. The simulated board answers on a thread of its own
// and fired timers do not end a turn of the loop, so a ticker hands the loop an empty block every
// 5 ms to make it look again (virtual time does not move for it).
inline bool waitFor(const std::function<bool()>& done, double realSeconds = quortest::kGenerousSeconds)
{
    std::atomic<bool> over { false };
    std::thread ticker([&over] {
        while (!over) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            plat::RunLoop::main()->performBlock([] {});
        }
    });
    const bool met = quortest::runMainUntil(done, realSeconds);
    over = true;
    ticker.join();
    return met;
}

// One pass of the main run loop: due timers fire, ready work runs; nothing is waited for.
inline void spin()
{
    for (int pass = 0; pass < 3; ++pass) plat::RunLoop::main()->runInMode(plat::DefaultRunLoopMode, 0, false);
}

// A device on a recording port: every message it writes, whole.
struct RecordedDevice {
    explicit RecordedDevice(int status = KXArduinoStatusSearching)
        : device(KXArduinoConcreteDevice::makeDetached(status))
    {
        device->setWriteObserver(
            [this](const uint8_t* bytes, size_t length) { writes.emplace_back(bytes, bytes + length); });
    }
    // Feeds bytes to the parser; false when it refused one.
    bool feed(const Bytes& bytes)
    {
        for (uint8_t byte : bytes) {
            if (!device->processData(byte)) return false;
        }
        return true;
    }
    Bytes allWritten() const
    {
        Bytes all;
        for (const Bytes& write : writes) all.insert(all.end(), write.begin(), write.end());
        return all;
    }
    // Answers every pin-state query of the last write with `mode` and `value` for that pin.
    template <class ModeOf> bool answerQueries(ModeOf modeOf)
    {
        const Bytes queries = writes.back();
        for (size_t i = 0; i + 3 < queries.size(); i += 4) {
            const uint8_t pin = queries[i + 2];
            auto [mode, value] = modeOf(pin);
            if (!feed({ 0xF0, 0x6E, pin, uint8_t(mode), uint8_t(value & 0x7F), uint8_t(value >> 7), 0xF7 }))
                return false;
        }
        return true;
    }
    // Runs the handshake to the connected state, every pin answering as `modeOf` says.
    template <class ModeOf> bool connect(ModeOf modeOf)
    {
        if (!feed({ 0xF9, 0x02, 0x05 }) || !feed(standardMapping()) || !answerQueries(modeOf)) return false;
        return device->connectionStatus() == KXArduinoStatusConnected;
    }
    plat::Ref<KXArduinoConcreteDevice> device;
    std::vector<Bytes> writes;
};

// Notices of one device: pin-state notices as "d:2,3 a:1", status notices as "status N".
struct Notices {
    explicit Notices(KXArduinoDevice* device)
        : device(device)
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        center.addObserver(
            this,
            [this](const plat::Notification& notice) {
                std::string line;
                const plat::Value& info = notice.userInfo();
                for (const char* key :
                    { KXArduinoDeviceNotificationInfoDigitalPins, KXArduinoDeviceNotificationInfoAnalogPins }) {
                    if (!info[key].isArray()) continue;
                    line += std::string(line.empty() ? "" : " ") + (key[0] == 'd' ? "d:" : "a:");
                    bool first = true;
                    for (const plat::Value& pin : info[key].asArray()) {
                        line += (first ? "" : ",") + std::to_string(pin.asInt());
                        first = false;
                    }
                }
                pins.push_back(line);
            },
            KXArduinoDevicePinStateDidChangeNotification, device);
        center.addObserver(
            this, [this](const plat::Notification&) { statuses.push_back(this->device->connectionStatus()); },
            KXArduinoDeviceConnectionStatusDidChangeNotification, device);
    }
    ~Notices() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    Notices(const Notices&) = delete;
    KXArduinoDevice* device;
    std::vector<std::string> pins;
    std::vector<int> statuses;
};

// The test ports of this process (links in a folder of its own), named to the seam before the
// serial ports are first looked at. The folder goes when the process ends.
inline const std::string& portPath(int index)
{
    static const std::vector<std::string> paths = [] {
        char folder[] = "/tmp/quor-boards-XXXXXX";
        if (!mkdtemp(folder)) std::perror("mkdtemp");
        std::vector<std::string> made;
        std::string named;
        for (const char* name : { "cu.usbmodemA", "cu.usbmodemB", "cu.usbserialC" }) {
            made.push_back(std::string(folder) + "/" + name);
            named += (named.empty() ? "" : ":") + made.back();
        }
        setenv(plat::SerialTestPortsVariable, named.c_str(), 1);
        static std::string removeAtExit = folder;
        std::atexit([] {
            for (const char* name : { "cu.usbmodemA", "cu.usbmodemB", "cu.usbserialC" })
                unlink((removeAtExit + "/" + name).c_str());
            rmdir(removeAtExit.c_str());
        });
        return made;
    }();
    return paths.at(size_t(index));
}

// Takes CAP_SYS_ADMIN out of the thread's effective set while it lives (it lets an open pass an
// exclusive hold), as for a user who is not root.
class WithoutSystemAdministration {
public:
    WithoutSystemAdministration()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = { saved_[0], saved_[1] };
        lowered[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        syscall(SYS_capset, &header_, lowered);
    }
    ~WithoutSystemAdministration() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_ {};
    __user_cap_data_struct saved_[2] {};
};

// The ports are named before any test runs: the serial ports read the seam once.
inline const bool portsNamed = !portPath(0).empty();

} // namespace boardtest
