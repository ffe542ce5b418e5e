/*
 * Finds USB serial ports, numbers them, and reports their coming and going, either through udev or
 * through a list of paths in an environment variable. Queries and monitor events both pass a path
 * through one process-wide table, so a port has the same handle however it was found. Monitor
 * events arrive in GLib callbacks, which copy what they need and queue a block on the main run
 * loop; the client's functions are called from that block. The table has its own lock, while a
 * monitor's state is reached through weak references that stop working once the monitor is
 * released.
 */
#include "platform/serial/SerialPorts.h"

#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <gio/gio.h>
#include <glib-unix.h>
#include <libudev.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>

namespace plat {

namespace {
// The seam's paths, read once.
const std::vector<std::string>& testPorts()
{
    // Empty entries are dropped: "/tmp/a::/tmp/b" gives two paths. Later changes to the variable
    // do not alter the list.
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> found;
        const char* named = g_getenv(SerialTestPortsVariable);
        if (!named) return found;
        gchar** parts = g_strsplit(named, ":", -1);
        for (gchar** part = parts; *part; ++part) {
            if (**part) found.emplace_back(*part);
        }
        g_strfreev(parts);
        return found;
    }();
    return paths;
}
// A variable that is set but empty still counts as in use, and then there are no ports at all.
bool seamInUse() { return g_getenv(SerialTestPortsVariable) != nullptr; }

// The two maps mirror each other and are changed together under the mutex.
struct Handles {
    std::mutex mutex;
    std::map<std::string, uint32_t> byPath;
    std::map<uint32_t, std::string> byService;
};
Handles& handles()
{
    // Allocated once and not freed, so the table stays usable while other static objects are
    // destroyed at exit.
    static Handles* table = new Handles();
    return *table;
}
// Takes the table's mutex, which is not recursive, so a caller must not hold it already.
uint32_t handleFor(const std::string& path)
{
    Handles& table = handles();
    std::lock_guard lock(table.mutex);
    auto found = table.byPath.find(path);
    if (found != table.byPath.end()) return found->second;
    // Entries are not removed, so the size plus one is a number not yet used: the first path gets
    // 1, the second 2, and a port plugged in again under the same path keeps its number. Erasing
    // entries would make numbers repeat.
    const uint32_t service = uint32_t(table.byPath.size() + 1);
    table.byPath[path] = service;
    table.byService[service] = path;
    return service;
}

bool isUSBTTYName(const char* sysname)
{
    return sysname && (g_str_has_prefix(sysname, "ttyACM") || g_str_has_prefix(sysname, "ttyUSB"));
}

// A tty device of udev that is a USB serial port: ttyACM or ttyUSB with a USB device above it.
bool isUSBSerialDevice(udev_device* device)
{
    if (!isUSBTTYName(udev_device_get_sysname(device)) || !udev_device_get_devnode(device)) return false;
    // The parent belongs to the device and must not be unreferenced separately.
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device") != nullptr;
}

std::vector<std::string> udevPorts()
{
    std::vector<std::string> paths;
    udev* context = udev_new();
    if (!context) return paths;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate) {
        udev_enumerate_add_match_subsystem(enumerate, "tty");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device) continue;
            // Copies the node's name, which udev owns and frees with the device.
            if (isUSBSerialDevice(device)) paths.emplace_back(udev_device_get_devnode(device));
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
    }
    udev_unref(context);
    return paths;
}
}

std::vector<SerialPortInfo> SerialPorts::presentPorts()
{
    std::vector<SerialPortInfo> ports;
    const std::vector<std::string> paths = seamInUse() ? testPorts() : udevPorts();
    for (const std::string& path : paths) {
        // A device can vanish between the udev scan and this test, and a listed test path need not
        // exist, so both kinds are checked before a handle is made.
        if (isPresent(path)) ports.push_back({ handleFor(path), path });
    }
    return ports;
}

// Judges the name alone and does not touch the device: "/dev/ttyACM0" passes, "/dev/ttyS0" and
// "/tmp/ttyUSB0" do not. With the test list in use, only an exact match with one of its paths
// counts.
bool SerialPorts::isUSBSerialPort(const std::string& path)
{
    if (seamInUse()) {
        for (const std::string& port : testPorts()) {
            if (port == path) return true;
        }
        return false;
    }
    // A name of the macOS form (stored names carry it), or a ttyACM/ttyUSB device node.
    if (path.find("usbmodem") != std::string::npos || path.find("usbserial") != std::string::npos) return true;
    gchar* base = g_path_get_basename(path.c_str());
    const bool usb = isUSBTTYName(base) && g_str_has_prefix(path.c_str(), "/dev/");
    g_free(base);
    return usb;
}

uint32_t SerialPorts::serviceForPath(const std::string& path) { return isUSBSerialPort(path) ? handleFor(path) : 0; }

std::optional<std::string> SerialPorts::pathForService(uint32_t service)
{
    Handles& table = handles();
    std::lock_guard lock(table.mutex);
    auto found = table.byService.find(service);
    if (found == table.byService.end()) return std::nullopt;
    // Returns a copy, made while the lock is still held.
    return found->second;
}

bool SerialPorts::isPresent(const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

SerialPorts::WaitResult SerialPorts::waitUntilSettled(double seconds)
{
    // Test paths do not pass through udev, so there is no queue to wait for.
    if (seamInUse()) return WaitResult::Settled;
    udev* context = udev_new();
    if (!context) return WaitResult::Failed;
    udev_queue* queue = udev_queue_new(context);
    if (!queue) {
        udev_unref(context);
        return WaitResult::Failed;
    }
    WaitResult result = WaitResult::TimedOut;
    const int fd = udev_queue_get_fd(queue);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        // Tested before the deadline, so an empty queue gives Settled even when the time allowed
        // is 0.
        if (udev_queue_get_queue_is_empty(queue)) {
            result = WaitResult::Settled;
            break;
        }
        // Rounds down to whole milliseconds, so less than 1 ms left counts as timed out. With 0.25
        // seconds and a quiet descriptor, the polls last about 100, 100 and 50 ms.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (fd >= 0) {
            // Flushing takes the pending notification off the descriptor; without it the next poll
            // would return at once and the loop would spin. A poll that times out or fails just
            // leads to another look at the queue.
            pollfd watch { fd, POLLIN, 0 };
            // The queue's descriptor wakes on changes; look again at least every 100 ms.
            if (::poll(&watch, 1, int(std::min<long long>(left.count(), 100))) > 0) udev_queue_flush(queue);
        } else {
            // Without a descriptor to wait on, the queue is looked at about ten times a second.
            g_usleep(G_USEC_PER_SEC / 10);
        }
    }
    udev_queue_unref(queue);
    udev_unref(context);
    return result;
}

// MARK: Arrivals and removals

struct SerialPortMonitor::State {
    SerialPortMonitor::Arrived arrived;
    SerialPortMonitor::Removed removed;
    // udev
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    guint source = 0;
    // the seam: one monitor per folder holding a named path
    std::vector<GFileMonitor*> folderMonitors;
    bool valid = true;
};

namespace {
void deliver(const WeakRef<SerialPortMonitor>& weak, std::function<void(SerialPortMonitor::State&)> work);
}

// Fills the state step by step, so that an early null return releases the half-made monitor and
// its destructor frees whatever was set up so far. Each watch gets its own heap-allocated weak
// reference, which GLib deletes together with the handler or source.
Ref<SerialPortMonitor> SerialPortMonitor::make(Arrived arrived, Removed removed)
{
    Ref<SerialPortMonitor> made = adopt(new SerialPortMonitor());
    made->state_ = std::make_unique<State>();
    State& state = *made->state_;
    state.arrived = std::move(arrived);
    state.removed = std::move(removed);
    if (seamInUse()) {
        std::vector<std::string> folders;
        for (const std::string& path : testPorts()) {
            gchar* folder = g_path_get_dirname(path.c_str());
            // One monitor per folder: "/tmp/a" and "/tmp/b" share the one on "/tmp". A second
            // monitor there would report each event twice.
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.emplace_back(folder);
            g_free(folder);
        }
        for (const std::string& folder : folders) {
            GFile* file = g_file_new_for_path(folder.c_str());
            GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
            g_object_unref(file);
            if (!monitor) return nullptr;
            auto* weak = new WeakRef<SerialPortMonitor>(made.get());
            g_signal_connect_data(
                monitor, "changed",
                G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
                    if (event != G_FILE_MONITOR_EVENT_CREATED && event != G_FILE_MONITOR_EVENT_DELETED) return;
                    gchar* named = g_file_get_path(file);
                    // A file without a local path becomes an empty string, which matches no port
                    // because the list holds no empty entries.
                    std::string path = named ? named : "";
                    g_free(named);
                    bool known = false;
                    for (const std::string& port : testPorts()) known = known || port == path;
                    if (!known) return;
                    const bool created = event == G_FILE_MONITOR_EVENT_CREATED;
                    deliver(*static_cast<WeakRef<SerialPortMonitor>*>(data), [path, created](State& state) {
                        // Presence is tested when the block runs, so a link that dangles or has
                        // gone again by then is not reported as an arrival.
                        if (created && SerialPorts::isPresent(path)) {
                            if (state.arrived) state.arrived({ handleFor(path), path });
                        } else if (!created) {
                            if (state.removed) state.removed(path);
                        }
                    });
                }),
                weak, [](gpointer data, GClosure*) { delete static_cast<WeakRef<SerialPortMonitor>*>(data); },
                GConnectFlags(0));
            state.folderMonitors.push_back(monitor);
        }
        return made;
    }
    state.context = udev_new();
    if (!state.context) return nullptr;
    // The "udev" source sends events after udev has processed its rules, unlike "kernel", which
    // sends them before.
    state.monitor = udev_monitor_new_from_netlink(state.context, "udev");
    if (!state.monitor) return nullptr;
    // The filter has to be in place before receiving is enabled. A null device type matches every
    // type within "tty".
    if (udev_monitor_filter_add_match_subsystem_devtype(state.monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(state.monitor) < 0)
        return nullptr;
    auto* weak = new WeakRef<SerialPortMonitor>(made.get());
    state.source = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, udev_monitor_get_fd(state.monitor), G_IO_IN,
        [](int, GIOCondition, gpointer data) -> gboolean {
            Ref<SerialPortMonitor> monitor = static_cast<WeakRef<SerialPortMonitor>*>(data)->get();
            if (!monitor) return G_SOURCE_REMOVE;
            udev_device* device = udev_monitor_receive_device(monitor->state_->monitor);
            // Nothing could be read this time; the source stays in place for the next event.
            if (!device) return G_SOURCE_CONTINUE;
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (action && node && isUSBTTYName(udev_device_get_sysname(device))) {
                // Copied because the node's name goes with the device, which is released before
                // the queued block runs.
                std::string path = node;
                if (g_str_equal(action, "add") && isUSBSerialDevice(device)) {
                    deliver(*static_cast<WeakRef<SerialPortMonitor>*>(data), [path](State& state) {
                        if (state.arrived) state.arrived({ handleFor(path), path });
                    });
                } else if (g_str_equal(action, "remove")) {
                    deliver(*static_cast<WeakRef<SerialPortMonitor>*>(data), [path](State& state) {
                        if (state.removed) state.removed(path);
                    });
                }
            }
            udev_device_unref(device);
            return G_SOURCE_CONTINUE;
        },
        weak, [](gpointer data) { delete static_cast<WeakRef<SerialPortMonitor>*>(data); });
    return made;
}

namespace {
// Runs `work` as a block of the main run loop, so that it takes part in the loop's passes.
void deliver(const WeakRef<SerialPortMonitor>& weak, std::function<void(SerialPortMonitor::State&)> work)
{
    // The block has its own copy of the weak reference, since the caller's may be deleted before
    // the block runs. The strong reference taken inside keeps the monitor and its state alive
    // while the work is done.
    RunLoop::main()->performBlock([weak, work = std::move(work)]() {
        Ref<SerialPortMonitor> monitor = weak.get();
        if (!monitor) return;
        SerialPortMonitor::State* state = monitor->stateForDelivery();
        if (state && state->valid) work(*state);
    });
}
}

SerialPortMonitor::~SerialPortMonitor()
{
    if (!state_) return;
    state_->valid = false;
    // The source goes first, because releasing the udev monitor closes the descriptor that GLib is
    // polling.
    if (state_->source) g_source_remove(state_->source);
    for (GFileMonitor* monitor : state_->folderMonitors) {
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
    if (state_->monitor) udev_monitor_unref(state_->monitor);
    if (state_->context) udev_unref(state_->context);
}

} // namespace plat
