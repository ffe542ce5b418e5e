// The board server, in two parts.
//
// Part 1, reading a busy board: 1 MiB of digital port and analog channel reports through a
// connected serial-port device (its Firmata parser, pin caches and change notices), against a
// plain decoder written here that does the same (the same caches, the same notices on the same
// centre). Both must end with equal caches and equal notice counts before they are timed; the
// ratio of the medians is printed after the table.
//
// Part 2, a pin change reaching a client: the simulated board on a pseudo-terminal reports a new
// digital or analog value, the Pinhost of the core's resources reads it, and the change is timed
// until the board client in this process posts its notice. The yardstick is the same bytes
// written to a plain pseudo-terminal pair, read by a second process (this program again) in its
// GLib main loop and sent here as one bare GDBus method call without reply, received in this
// process's main loop. Both sides must deliver the values written before they are timed; the
// medians, their ratio and the peak memory of the three processes are printed. Part 2 needs a
// session bus: run the program under dbus-run-session.
#include "bench/RatioReporter.h"
#include "deckcore/library/KXDistantArduinoDevice.h"
#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Task.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/FirmataBoard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gio/gio.h>
#include <glib-unix.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
using Bytes = std::vector<uint8_t>;

// Reports as a board sends them while its inputs move: port 0 and port 1 in turn with changing
// bits, and the six channels with changing values.
const Bytes& stream()
{
    static const Bytes bytes = [] {
        Bytes made;
        made.reserve(1 << 20);
        unsigned step = 0;
        while (made.size() + 3 <= (1u << 20)) {
            const unsigned kind = step % 4;
            if (kind < 2) {
                const unsigned bits = (step * 37u) & 0xFC;
                made.insert(made.end(), { uint8_t(0x90 | kind), uint8_t(bits & 0x7F), uint8_t(bits >> 7) });
            } else {
                const unsigned value = (step * 7u) & 0x3FF;
                made.insert(made.end(), { uint8_t(0xE0 | (step % 6)), uint8_t(value & 0x7F), uint8_t(value >> 7) });
            }
            ++step;
        }
        return made;
    }();
    return bytes;
}

struct Caches {
    std::array<uint16_t, 12> digital {};
    std::array<uint16_t, 6> analog {};
    unsigned notices = 0;
    bool operator==(const Caches&) const = default;
};

// A device connected through a handshake: pins 2-13 inputs, channels 0-5 analog.
plat::Ref<KXArduinoConcreteDevice> connectedDevice()
{
    auto device = KXArduinoConcreteDevice::makeDetached(KXArduinoStatusSearching);
    Bytes handshake { 0xF9, 0x02, 0x05, 0xF0, 0x6A };
    handshake.insert(handshake.end(), 14, 0x7F);
    for (uint8_t channel = 0; channel < 6; ++channel) handshake.push_back(channel);
    handshake.push_back(0xF7);
    for (uint8_t pin = 2; pin <= 19; ++pin)
        handshake.insert(handshake.end(), { 0xF0, 0x6E, pin, uint8_t(pin < 14 ? 0 : 2), 0x00, 0xF7 });
    for (uint8_t byte : handshake) device->processData(byte);
    return device;
}

Caches throughDevice()
{
    plat::AutoreleasePool pool;
    Caches caches;
    auto device = connectedDevice();
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        &caches, [&caches](const plat::Notification&) { ++caches.notices; },
        KXArduinoDevicePinStateDidChangeNotification, device.get());
    for (uint8_t byte : stream()) device->processData(byte);
    center.removeObserver(&caches);
    for (uint8_t pin = 2; pin <= 13; ++pin) device->getModeValueForDigitalPin(nullptr, &caches.digital[pin - 2], pin);
    for (uint8_t channel = 0; channel < 6; ++channel)
        device->getModeValueForAnalogPin(nullptr, &caches.analog[channel], channel);
    return caches;
}

// The yardstick: the same messages decoded by a switch, the same notices posted.
class PlainDecoder : public plat::Object {
public:
    Caches caches;
    void run(const Bytes& bytes)
    {
        uint8_t command = 0, first = 0;
        int waiting = 0;
        for (uint8_t byte : bytes) {
            if (byte & 0x80) {
                command = byte;
                waiting = 2;
                continue;
            }
            if (waiting == 2) {
                first = byte;
                waiting = 1;
                continue;
            }
            if (waiting != 1) continue;
            waiting = 0;
            const unsigned value = first | (byte << 7);
            const unsigned channel = command & 0x0F;
            KXArduinoPinSet changed = 0;
            if ((command & 0xF0) == 0x90) {
                for (unsigned bit = 0; bit < 8; ++bit) {
                    const unsigned pin = channel * 8 + bit;
                    if (pin < 2 || pin > 13) continue;
                    const uint16_t level = (value >> bit) & 1;
                    if (caches.digital[pin - 2] != level) {
                        caches.digital[pin - 2] = level;
                        changed |= KXArduinoPinSet(1) << pin;
                    }
                }
                if (changed) post(KXArduinoDeviceNotificationInfoDigitalPins, changed);
            } else if ((command & 0xF0) == 0xE0 && channel < 6 && caches.analog[channel] != value) {
                caches.analog[channel] = uint16_t(value);
                post(KXArduinoDeviceNotificationInfoAnalogPins, KXArduinoPinSet(1) << channel);
            }
        }
    }

private:
    void post(const char* key, KXArduinoPinSet pins)
    {
        plat::Dictionary info;
        info.set(key, KXArduinoPinSetValue(pins));
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXArduinoDevicePinStateDidChangeNotification, this, plat::Value(std::move(info)));
    }
};

Caches throughPlainDecoder()
{
    plat::AutoreleasePool pool;
    auto decoder = plat::make<PlainDecoder>();
    unsigned notices = 0;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        &notices, [&notices](const plat::Notification&) { ++notices; }, KXArduinoDevicePinStateDidChangeNotification,
        decoder.get());
    decoder->run(stream());
    center.removeObserver(&notices);
    decoder->caches.notices = notices;
    return decoder->caches;
}

void BM_ReportsThroughTheDevice(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(throughDevice());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}

void BM_ReportsThroughAPlainDecoder(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(throughPlainDecoder());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
}

// ---- Part 2: a pin change through Pinhost to a client, against a bare one-way call ----

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kYardstickPath = "/org/quorvane/bench/Yardstick";
constexpr const char* kYardstickInterface = "org.quorvane.bench.Yardstick";
constexpr const char* kYardstickXML = "<node><interface name='org.quorvane.bench.Yardstick'>"
                                      "<method name='changed'><arg type='y' direction='in'/>"
                                      "<arg type='q' direction='in'/></method></interface></node>";

// The change number `index`: even ones move digital pin 2 (high first), odd ones analog channel
// 0 to a value that differs from the one before. Its report is the three bytes a board sends.
struct Change {
    bool digital;
    uint16_t value;
    std::array<uint8_t, 3> report() const
    {
        if (digital) return { 0x90, uint8_t(value ? 0x04 : 0x00), 0x00 };
        return { 0xE0, uint8_t(value & 0x7F), uint8_t(value >> 7) };
    }
};

Change changeNumber(unsigned index)
{
    if (index % 2 == 0) return { true, uint16_t((index / 2) % 2 == 0 ? 1 : 0) };
    return { false, uint16_t(100 + (index * 37u) % 900) };
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long highWaterMarkKiBOf(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

// Runs the main run loop until `done` holds, at most `seconds`; the handlers below hand the loop
// an empty block so that it returns as soon as they have run.
bool runMainUntil(const std::function<bool()>& done, double seconds = 10)
{
    const Clock::time_point limit
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done() && Clock::now() < limit) plat::RunLoop::main()->runInMode(plat::DefaultRunLoopMode, 0.05, true);
    return done();
}

void wakeMainLoop()
{
    plat::RunLoop::main()->performBlock([] {});
}

// The Pinhost side: the client device in this process, the simulated board, the notices.
class ThroughPinhost {
public:
    bool start(const std::string& link)
    {
        board_ = std::make_unique<quortest::FirmataBoard>(link);
        board_->presetPin(2, KXArduinoPinModeInput, 0);
        setenv("QUOR_SERIAL_TEST_PORTS", link.c_str(), 1);
        // Through the class operation, as the board actions ask: it launches Pinhost.
        device_ = plat::objectCast<KXDistantArduinoDevice>(KXArduinoDevice::defaultDevice());
        unsetenv("QUOR_SERIAL_TEST_PORTS");
        if (!device_) return fail("no board client device");
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& notice) { noticed(notice.userInfo()); },
            KXArduinoDevicePinStateDidChangeNotification, device_.get());
        if (!runMainUntil([&] { return device_->connectionStatus() == KXArduinoStatusConnected; }, 30))
            return fail("Pinhost did not connect to the simulated board");
        device_->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2);
        device_->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
        if (!runMainUntil([&] { return board_->portReporting(0) && board_->analogReporting(0); }))
            return fail("the board's pin 2 and channel 0 do not report");
        // The board reports the channel's current value when it starts reporting: let it pass.
        runMainUntil([] { return false; }, 0.2);
        return true;
    }

    // One change, from the board's report to the client's notice naming it; -1 when it failed.
    double measure(const Change& change)
    {
        notices_ = 0;
        named_ = false;
        expected_ = change;
        const Clock::time_point start = Clock::now();
        if (change.digital)
            board_->setDigitalInput(2, change.value != 0);
        else
            board_->setAnalogInput(0, change.value);
        // Every relay is a digital and an analog call, one of them naming no pin.
        if (!runMainUntil([&] { return notices_ >= 2; }, 5)) return fail("no notice for a change"), -1;
        if (!named_ || !valueRight_) return fail("the client holds another value than the board reported"), -1;
        return micros(noticed_ - start);
    }

    pid_t serverProcess() const
    {
        plat::Task* task = KXDistantArduinoDevice::launchedPinhost();
        return task ? task->processIdentifier() : 0;
    }

    // Lets go of the device; answers Pinhost's exit status (-1 when it did not end within 5 s).
    int stop()
    {
        plat::Ref<plat::Task> server(KXDistantArduinoDevice::launchedPinhost());
        if (device_) plat::NotificationCenter::defaultCenter().removeObserver(this);
        device_ = nullptr;
        int status = -1;
        if (server && runMainUntil([&] { return !server->isRunning(); }, 5)) status = server->terminationStatus();
        board_.reset();
        return status;
    }

private:
    void noticed(const plat::Value& info)
    {
        const Clock::time_point now = Clock::now();
        ++notices_;
        const char* key = expected_.digital ? KXArduinoDeviceNotificationInfoDigitalPins
                                            : KXArduinoDeviceNotificationInfoAnalogPins;
        if (info.isDictionary() && info[key].isArray()) {
            named_ = true;
            noticed_ = now;
            int mode = -1;
            uint16_t value = 0;
            valueRight_ = expected_.digital ? device_->getModeValueForDigitalPin(&mode, &value, 2)
                                            : device_->getModeValueForAnalogPin(&mode, &value, 0);
            valueRight_ = valueRight_ && value == expected_.value;
        }
        wakeMainLoop();
    }

    bool fail(const char* what)
    {
        std::fprintf(stderr, "through Pinhost: %s\n", what);
        return false;
    }

    std::unique_ptr<quortest::FirmataBoard> board_;
    plat::Ref<KXDistantArduinoDevice> device_;
    Change expected_ {};
    unsigned notices_ = 0;
    bool named_ = false, valueRight_ = false;
    Clock::time_point noticed_;
};

// The yardstick: a pseudo-terminal pair whose terminal side a second process reads, sending each
// report here as one bare method call without reply.
class BareCall {
public:
    bool start()
    {
        GError* error = nullptr;
        // The shared session connection, made on the main thread: it delivers on the main context.
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection_) return fail(error ? error->message : "no session bus"), g_clear_error(&error), false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kYardstickXML, &error);
        if (!node) return fail(error->message), g_clear_error(&error), false;
        static const GDBusInterfaceVTable vtable { &BareCall::handleCall, nullptr, nullptr, {} };
        // Registered before the reader starts, so its first call finds the object.
        registration_ = g_dbus_connection_register_object(
            connection_, kYardstickPath, node->interfaces[0], &vtable, this, nullptr, &error);
        g_dbus_node_info_unref(node);
        if (!registration_) return fail(error->message), g_clear_error(&error), false;

        int terminal = -1;
        if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) return fail("no pseudo-terminal");
        // The reader must not hold the other side open too, or hanging up would not end it.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        termios raw {};
        tcgetattr(terminal, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        const std::string terminalPath = ttyname(terminal);
        terminal_ = terminal; // kept open until the end, as the simulated board keeps its own

        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return fail("cannot find this program");
        self[length] = 0;
        const std::string busName = g_dbus_connection_get_unique_name(connection_);
        std::vector<char*> argv { self, const_cast<char*>("--bare-call-reader"),
            const_cast<char*>(terminalPath.c_str()), const_cast<char*>(busName.c_str()), nullptr };
        if (posix_spawn(&reader_, self, nullptr, nullptr, argv.data(), environ) != 0)
            return fail("cannot start the reader");
        // The first report also waits for the reader to connect.
        if (measure(changeNumber(1), 10) < 0) return fail("the reader's first call never arrived");
        return true;
    }

    double measure(const Change& change, double seconds = 5)
    {
        calls_ = 0;
        expected_ = change;
        const auto report = change.report();
        const Clock::time_point start = Clock::now();
        if (write(master_, report.data(), report.size()) != ssize_t(report.size())) return fail("write"), -1;
        if (!runMainUntil([&] { return calls_ >= 1; }, seconds)) return fail("no call for a report"), -1;
        if (!valueRight_) return fail("the call carries another value than was written"), -1;
        return micros(called_ - start);
    }

    pid_t readerProcess() const { return reader_; }

    // Hangs up the terminal, which ends the reader; answers its exit status.
    int stop()
    {
        if (master_ >= 0) close(master_);
        if (terminal_ >= 0) close(terminal_);
        master_ = terminal_ = -1;
        int status = -1;
        if (reader_ > 0) waitpid(reader_, &status, 0);
        if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
        g_clear_object(&connection_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static void handleCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        const Clock::time_point now = Clock::now();
        auto* self = static_cast<BareCall*>(data);
        if (std::strcmp(method, "changed") == 0) {
            guint8 command = 0;
            guint16 value = 0;
            g_variant_get(parameters, "(yq)", &command, &value);
            const auto report = self->expected_.report();
            const uint16_t expectedValue = self->expected_.digital ? (report[1] & 0x04 ? 1 : 0) : self->expected_.value;
            const uint16_t got = self->expected_.digital ? ((value >> 2) & 1) : value;
            self->valueRight_ = command == report[0] && got == expectedValue;
            self->called_ = now;
            ++self->calls_;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr); // no reply goes: none was expected
        wakeMainLoop();
    }

    bool fail(const char* what)
    {
        std::fprintf(stderr, "bare call: %s\n", what);
        return false;
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    int master_ = -1, terminal_ = -1;
    pid_t reader_ = 0;
    Change expected_ {};
    unsigned calls_ = 0;
    bool valueRight_ = false;
    Clock::time_point called_;
};

// The yardstick's second process: reads the terminal in a GLib main loop and sends every whole
// report as one method call without reply. Ends when the terminal hangs up.
struct Reader {
    GDBusConnection* connection = nullptr;
    std::string destination;
    GMainLoop* loop = nullptr;
    uint8_t message[3] {};
    unsigned have = 0;
};

gboolean readerReadable(int fd, GIOCondition, gpointer data)
{
    auto* reader = static_cast<Reader*>(data);
    uint8_t bytes[256];
    const ssize_t count = read(fd, bytes, sizeof bytes);
    if (count <= 0) {
        if (count < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
        g_main_loop_quit(reader->loop);
        return G_SOURCE_REMOVE;
    }
    for (ssize_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte & 0x80) reader->have = 0;
        if (reader->have == 0 && !(byte & 0x80)) continue;
        reader->message[reader->have++] = byte;
        if (reader->have < 3) continue;
        reader->have = 0;
        const uint16_t value = uint16_t(reader->message[1] | (reader->message[2] << 7));
        g_dbus_connection_call(reader->connection, reader->destination.c_str(), kYardstickPath, kYardstickInterface,
            "changed", g_variant_new("(yq)", reader->message[0], value), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
            nullptr, nullptr, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

int runBareCallReader(const char* terminalPath, const char* destination)
{
    const int fd = open(terminalPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 2;
    GError* error = nullptr;
    Reader reader;
    reader.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!reader.connection) return 3;
    reader.destination = destination;
    reader.loop = g_main_loop_new(nullptr, false);
    g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readerReadable, &reader);
    g_main_loop_run(reader.loop);
    g_dbus_connection_flush_sync(reader.connection, nullptr, nullptr);
    g_main_loop_unref(reader.loop);
    g_object_unref(reader.connection);
    close(fd);
    return 0;
}

int runPart2(unsigned changes)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("part 2 needs a session bus: run the program under dbus-run-session\n");
        return 0;
    }
    auto keepAlive = plat::make<plat::RunLoopSource>(0, [](plat::RunLoopSource*) {});
    plat::RunLoop::main()->addSource(keepAlive.get(), plat::DefaultRunLoopMode);
    char folder[] = "/tmp/board-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string link = std::string(folder) + "/board0";

    ThroughPinhost pinhost;
    BareCall bare;
    bool ready = pinhost.start(link) && bare.start();
    // Both sides deliver the values written before anything is timed.
    for (unsigned i = 0; ready && i < 20; ++i)
        ready = pinhost.measure(changeNumber(i)) >= 0 && bare.measure(changeNumber(i)) >= 0;
    std::vector<double> throughPinhost[2], throughBareCall[2];
    // Rounds of 50 changes a side in turn, so that a busy moment of the machine hits both.
    for (unsigned done = 0; ready && done < changes; done += 50) {
        for (unsigned i = done; ready && i < done + 50; ++i) {
            const double took = pinhost.measure(changeNumber(i));
            ready = took >= 0;
            throughPinhost[i % 2].push_back(took);
        }
        for (unsigned i = done; ready && i < done + 50; ++i) {
            const double took = bare.measure(changeNumber(i));
            ready = took >= 0;
            throughBareCall[i % 2].push_back(took);
        }
    }
    const long pinhostKiB = highWaterMarkKiBOf(pinhost.serverProcess());
    const long readerKiB = highWaterMarkKiBOf(bare.readerProcess());
    const int pinhostExit = pinhost.stop();
    const int readerExit = bare.stop();
    plat::RunLoop::main()->removeSource(keepAlive.get(), plat::DefaultRunLoopMode);
    keepAlive->invalidate();
    rmdir(folder);
    if (!ready) {
        std::fprintf(stderr, "part 2: the two sides did not deliver the values written: not timed\n");
        return 1;
    }

    auto all = [](const std::vector<double>* sides) {
        std::vector<double> both(sides[0]);
        both.insert(both.end(), sides[1].begin(), sides[1].end());
        return both;
    };
    const double pinhostMedian = median(all(throughPinhost)), bareMedian = median(all(throughBareCall));
    std::printf("\npin change on the pty to the notice in a client (%zu changes a side, medians in µs):\n",
        all(throughPinhost).size());
    std::printf("  %-26s %9s %9s %9s\n", "", "digital", "analog", "all");
    std::printf("  %-26s %9.1f %9.1f %9.1f\n", "through Pinhost", median(throughPinhost[0]), median(throughPinhost[1]),
        pinhostMedian);
    std::printf("  %-26s %9.1f %9.1f %9.1f\n", "bare one-way call + read", median(throughBareCall[0]),
        median(throughBareCall[1]), bareMedian);
    std::printf("ThroughPinhost / BareOneWayCall: %.2f (goal: at most 2)\n", pinhostMedian / bareMedian);
    std::printf("peak memory (VmHWM): this process %ld KiB, Pinhost %ld KiB, the bare reader %ld KiB\n",
        bench::highWaterMarkKiB(), pinhostKiB, readerKiB);
    std::printf("Pinhost exit status after the release: %d; the reader's: %d\n", pinhostExit, readerExit);
    return pinhostExit == 0 && readerExit == 0 ? 0 : 1;
}

int runPart1(int argc, char** argv)
{
    KXArduinoConcreteDevice::setReportLimit(0);
    const Caches device = throughDevice(), plain = throughPlainDecoder();
    if (!(device == plain) || device.notices == 0) {
        std::fprintf(stderr, "the device and the plain decoder end differently (%u and %u notices): not timed\n",
            device.notices, plain.notices);
        return 1;
    }
    std::printf("%zu bytes, %u notices\n", stream().size(), device.notices);
    benchmark::RegisterBenchmark("ReportsThroughTheDevice", BM_ReportsThroughTheDevice)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReportsThroughAPlainDecoder", BM_ReportsThroughAPlainDecoder)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("ReportsThroughTheDevice / ReportsThroughAPlainDecoder", "ReportsThroughTheDevice",
        "ReportsThroughAPlainDecoder", 1.3);
    return 0;
}
} // namespace

// board_bench [--part=1|2] [--changes=N] [benchmark flags]: both parts unless one is named; part 2
// times N changes a side (400 unless named).
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--bare-call-reader") == 0) return runBareCallReader(argv[2], argv[3]);
    int part = 0;
    unsigned changes = 400;
    std::vector<char*> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--part=", 7) == 0)
            part = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--changes=", 10) == 0)
            changes = unsigned(std::max(50, std::atoi(argv[i] + 10)));
        else
            rest.push_back(argv[i]);
    }
    if (part != 2) {
        const int status = runPart1(int(rest.size()), rest.data());
        if (status != 0 || part == 1) return status;
    }
    return runPart2(changes);
}
