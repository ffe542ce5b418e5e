/*
 * Keeps local mirrors of boards held by the Pinhost process and carries settings and state changes
 * between the two over the session bus. A factory call connects or launches first, then hands out
 * a device that may still be waiting for its server. From then on a setting goes through setPin to
 * pushPin and afterwards into the cache, while a relay enters at handleCall and is merged by
 * applyStates. The process shares one ClientState, whose server reference has to be set before a
 * device can obtain its proxy. Change times decide between a cached state and a relayed one.
 */
#include "deckcore/library/KXDistantArduinoDevice.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/Timer.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/ObjectChannel.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <ctime>
#include <map>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXDistantArduinoDevice, "KXDistantArduinoDevice")

namespace {

// Seconds; used both as the delay before the first retry and as the repeat interval.
constexpr double kRetryInterval = 30;

// The process-wide state of the client.
struct ClientState {
    // The server's root object; none while not connected.
    std::optional<plat::ChannelObjectReference> server;
    // Handle of the watch on the server's bus name; 0 means no watch is held.
    unsigned serverDeathWatch = 0;
    // Not retained: a device leaves its slot when it goes.
    KXDistantArduinoDevice* defaultDevice = nullptr;
    // Keyed by port name and not retained, like the default slot; the destructor erases the entry,
    // so a pointer found here belongs to a device that has not finished going away.
    std::map<std::string, KXDistantArduinoDevice*> namedDevices;
    // Kept after the process has ended or failed to start, because a relaunch takes its path from
    // here.
    plat::Ref<plat::Task> launched;
    // Its presence is the waiting state itself: set by a launch, cleared on connecting, and read
    // by isWaitingForPinhost.
    plat::Ref<plat::Timer> retryTimer;
    // Mirrors whether the start observer is registered, so watchStart can be called repeatedly
    // without adding it twice.
    bool watchingStart = false;
    // Goes into the observer path and is never reused in this process, so two devices cannot claim
    // the same path.
    unsigned nextObserverNumber = 1;
};

// A function-local static is built on first use, so the state is ready even for code that runs
// during static initialisation.
ClientState& client()
{
    static ClientState state;
    return state;
}

// Its address, not its value, identifies the observer when it is added and removed.
const int kStartObserverKey = 0;

// Returns retained references in a separate list: a notification handler may release a device or
// create one while the caller iterates, which would otherwise invalidate the map iterator or leave
// a dangling pointer.
std::vector<plat::Ref<KXDistantArduinoDevice>> allDevices()
{
    std::vector<plat::Ref<KXDistantArduinoDevice>> devices;
    if (client().defaultDevice) devices.emplace_back(client().defaultDevice);
    for (const auto& [name, device] : client().namedDevices) devices.emplace_back(device);
    return devices;
}

plat::ObjectChannel* channel() { return plat::ObjectChannel::sessionChannel(); }

void watchStart(bool watch)
{
    auto& center = plat::DistributedNotificationCenter::defaultCenter();
    if (watch && !client().watchingStart) {
        center.addObserver(
            &kStartObserverKey,
            [](const plat::DistributedNotification&) {
                // The announcement can arrive when a connection already exists; connecting again
                // would add a second death watch.
                if (!client().server) KXDistantArduinoDevice::KXArduinoDevice_connectToPinhostIfNeeded();
            },
            std::string(PinhostDidStartNotification), std::nullopt,
            plat::NotificationSuspensionBehavior::DeliverImmediately);
        client().watchingStart = true;
    } else if (!watch && client().watchingStart) {
        center.removeObserver(&kStartObserverKey);
        client().watchingStart = false;
    }
}

// Runs when the watched server leaves the bus. Devices drop their proxies and fall back to
// Searching, the shared state is cleared, and a new connection is tried at once if a device is
// still alive.
void pinhostConnectionDidDie()
{
    for (const auto& device : allDevices()) device->notePinhostDidDisconnect();
    if (client().serverDeathWatch) {
        if (plat::ObjectChannel* c = channel()) c->unwatchName(client().serverDeathWatch);
        client().serverDeathWatch = 0;
    }
    client().server.reset();
    // A relaunch does not register the start observer itself, since that happens only on a first
    // launch. Connecting had removed it, so it is put back here.
    if (client().launched) watchStart(true);
    KXDistantArduinoDevice::KXArduinoDevice_connectToPinhostIfNeeded();
}

// Marks a pin as on its way to the server and always clears the mark, whatever the call does.
struct BeingChanged {
    uint8_t& marker;
    uint8_t idle;
    BeingChanged(uint8_t& marker, uint8_t pin, uint8_t idle)
        : marker(marker)
        , idle(idle)
    {
        marker = pin;
    }
    ~BeingChanged() { marker = idle; }
};

} // namespace

// MARK: Factories

void KXDistantArduinoDevice::installFactories()
{
    KXArduinoDeviceFactories factories;
    factories.defaultDevice = []() -> plat::Ref<KXArduinoDevice> {
        // A true result from connecting can also mean that a server is merely expected; the device
        // is then handed out with status Searching and picks up its proxy later.
        if (!client().server && !KXArduinoDevice_connectToPinhost()) return nullptr;
        return KXDistantArduinoDevice::defaultDevice();
    };
    factories.deviceWithSerialPortName = [](const std::string& name) -> plat::Ref<KXArduinoDevice> {
        if (!client().server && !KXArduinoDevice_connectToPinhost()) return nullptr;
        return KXDistantArduinoDevice::deviceWithSerialPortName(name);
    };
    // Registry handles of serial ports belong to Pinhost's port list, which this process does
    // not keep: no port is known by handle here.
    factories.deviceWithSerialPort = [](uint32_t) -> plat::Ref<KXArduinoDevice> { return nullptr; };
    KXArduinoDevice::setFactories(std::move(factories));
}

namespace {
// The initialiser runs when the library is loaded, which installs the factories without an
// explicit call; the bool exists to give it something to initialise.
const bool factoriesInstalled = [] {
    KXDistantArduinoDevice::installFactories();
    return true;
}();
}

// The caller's reference is what keeps the device alive. The slot is filled after construction and
// emptied by the destructor, so once the last reference goes the next call builds a fresh device.
plat::Ref<KXDistantArduinoDevice> KXDistantArduinoDevice::defaultDevice()
{
    if (client().defaultDevice) return plat::Ref<KXDistantArduinoDevice>(client().defaultDevice);
    plat::Ref<KXDistantArduinoDevice> device = plat::make<KXDistantArduinoDevice>(std::nullopt);
    client().defaultDevice = device.get();
    return device;
}

plat::Ref<KXDistantArduinoDevice> KXDistantArduinoDevice::deviceWithSerialPortName(const std::string& portName)
{
    if (auto it = client().namedDevices.find(portName); it != client().namedDevices.end())
        return plat::Ref<KXDistantArduinoDevice>(it->second);
    plat::Ref<KXDistantArduinoDevice> device = plat::make<KXDistantArduinoDevice>(portName);
    client().namedDevices[portName] = device.get();
    return device;
}

// MARK: Connecting and launching

bool KXDistantArduinoDevice::isWaitingForPinhost() { return bool(client().retryTimer); }

plat::Task* KXDistantArduinoDevice::launchedPinhost() { return client().launched.get(); }

// Returns true when connected or when a launched server is still awaited, and false when there is
// no bus or no program to launch. Callers that need a live server must check the proxy, not this
// result.
bool KXDistantArduinoDevice::KXArduinoDevice_connectToPinhost()
{
    plat::ObjectChannel* c = channel();
    // Without a session bus no server can be reached or started.
    if (!c) return false;
    const std::string owner = c->ownerOfName(PinhostConnectionName);
    if (!owner.empty()) {
        // Watches the owner found by the lookup, so the loss of that particular process is
        // noticed. A result of 0 means the watch was not set up; the client then stays unconnected
        // and goes on as if no server had been found.
        const unsigned watch = c->watchNameVanishing(owner, [] { pinhostConnectionDidDie(); });
        if (watch) {
            // Must precede the loop over the devices, because notePinhostDidConnect asks this
            // reference for its proxy.
            client().server = plat::ChannelObjectReference { owner, KXPinhostWire::rootPath };
            client().serverDeathWatch = watch;
            if (client().retryTimer) {
                client().retryTimer->invalidate();
                client().retryTimer = nullptr;
            }
            watchStart(false);
            for (const auto& device : allDevices()) device->notePinhostDidConnect();
            return true;
        }
    }
    // A server launched earlier is still expected.
    if (client().retryTimer) return true;
    return KXArduinoDevice_launchPinhost();
}

namespace {
std::string& executablePathForTesting()
{
    static std::string path;
    return path;
}
}

void KXDistantArduinoDevice::setPinhostExecutablePathForTesting(std::string path)
{
    executablePathForTesting() = std::move(path);
    // A relaunch starts the program of the path it last launched: a test that names another
    // program starts over from it (a server still ending keeps itself alive until it has).
    if (client().launched) {
        client().launched->setTerminationHandler(nullptr);
        client().launched = nullptr;
    }
}

std::string KXDistantArduinoDevice::pinhostExecutablePath()
{
    if (!executablePathForTesting().empty()) return executablePathForTesting();
    // The address of a static in this function locates the bundle holding this code, which need
    // not be that of the running program.
    static const int anchor = 0;
    plat::Bundle* bundle = plat::Bundle::bundleContainingAddress(&anchor);
    if (!bundle || bundle->resourcePath().empty()) return {};
    return bundle->resourcePath() + "/Pinhost";
}

// Starts the server, or replaces the one launched before using the same path, and arms the retry
// timer. A failed start is logged but still returns true, since a server started by other means
// can be found by the timer or the start notification.
bool KXDistantArduinoDevice::KXArduinoDevice_launchPinhost()
{
    std::string path;
    if (client().launched) {
        path = client().launched->executablePath();
        // Detached before terminating, so the deliberate end of the old process does not trigger
        // another connection attempt.
        client().launched->setTerminationHandler(nullptr);
        client().launched->terminate();
    } else {
        watchStart(true);
    }
    if (path.empty()) path = pinhostExecutablePath();
    if (path.empty()) return false;
    plat::Ref<plat::Task> task = plat::make<plat::Task>();
    task->setExecutablePath(path);
    task->setTerminationHandler([](plat::Task& ended) {
        plat::Ref<plat::Task> which(&ended);
        // Moves the work to the main run loop, where the client state is used. The reference in
        // the block keeps the task alive until then, and the comparison ignores a task that has
        // since been replaced.
        plat::RunLoop::main()->performBlock([which] {
            if (which == client().launched && !client().server) KXArduinoDevice_connectToPinhostIfNeeded();
        });
    });
    plat::Error error;
    if (!task->launch(&error)) plat::log("Pinhost could not be started: " + error.description());
    client().launched = task;
    if (client().retryTimer) {
        // A timer already running is pushed back, giving the new process the full 30 seconds.
        client().retryTimer->setFireDate(plat::Date { plat::Date::now().sinceReferenceDate + kRetryInterval });
        return true;
    }
    client().retryTimer = plat::Timer::make(plat::Date { plat::Date::now().sinceReferenceDate + kRetryInterval },
        kRetryInterval, [](plat::Timer*) { KXArduinoDevice_connectToPinhostIfNeeded(); });
    plat::RunLoop::main()->addTimer(client().retryTimer.get(), plat::CommonRunLoopModes);
    return true;
}

void KXDistantArduinoDevice::KXArduinoDevice_connectToPinhostIfNeeded()
{
    // With no device alive nobody needs the server, so timer ticks and start notifications do
    // nothing.
    if (client().defaultDevice || !client().namedDevices.empty()) KXArduinoDevice_connectToPinhost();
}

// MARK: A client device

KXDistantArduinoDevice::KXDistantArduinoDevice(std::optional<std::string> serialPortName)
    : serialPortName_(std::move(serialPortName))
{
    if (plat::ObjectChannel* c = channel()) {
        // Prefix, process id and running number: the first device of process 4711 gets a path
        // ending in "/4711/1". The object is exported before the server is asked for a proxy,
        // because the path is handed over as the observer.
        observerPath_ = plat::format("%@/%@/%@",
            { KXPinhostWire::observerPathPrefix, int64_t(getpid()), int64_t(client().nextObserverNumber++) });
        // The handler holds a plain pointer, as a reference would keep the device alive for ever;
        // the destructor withdraws the export. If exporting fails the path is emptied, and
        // retainProxy then refuses to register.
        KXDistantArduinoDevice* self = this;
        if (!c->exportObject(observerPath_, KXPinhostWire::observerIntrospection(),
                [self](const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments) {
                    return self->handleCall(sender, member, arguments);
                }))
            observerPath_.clear();
    }
    if (client().server && retainProxy()) {
        // The server's snapshot goes into the cache as it stands; nothing is posted.
        for (bool digital : { true, false }) {
            std::optional<KXArduinoPinStates> states = fetchStates(digital);
            if (!states) continue;
            for (const auto& [pin, change] : *states) storeState(digital, pin, change);
        }
        deviceConnectionStatus_ = int16_t(fetchStatus());
    }
}

KXDistantArduinoDevice::~KXDistantArduinoDevice()
{
    // Comes first because the release message names the observer path, which is withdrawn at the
    // end.
    leaveServer();
    // The constructor is public, so this device may never have been in a slot; the comparison
    // keeps it from clearing another device's entry.
    if (client().defaultDevice == this) client().defaultDevice = nullptr;
    if (serialPortName_) {
        auto it = client().namedDevices.find(*serialPortName_);
        if (it != client().namedDevices.end() && it->second == this) client().namedDevices.erase(it);
    }
    if (!observerPath_.empty())
        if (plat::ObjectChannel* c = channel()) c->unexportObject(observerPath_);
}

// MARK: Talking to the server

namespace {
// Empty when there is no bus or the call failed. The error is filled in by the call, so without a
// bus it stays as the caller made it.
std::optional<plat::ChannelArguments> callProxy(const plat::ChannelObjectReference& proxy, const std::string& member,
    const plat::ChannelArguments& arguments, const std::string& replyType, plat::ChannelCallError* error = nullptr)
{
    plat::ObjectChannel* c = channel();
    if (!c) return std::nullopt;
    return c->call(
        proxy, KXPinhostWire::deviceInterface, member, arguments, replyType, KXPinhostWire::replyTimeout, error);
}
}

// Registers this device as an observer and keeps the proxy the server answers with. Needs a
// connected client and an exported observer path; on failure the previous proxy value is left
// alone.
bool KXDistantArduinoDevice::retainProxy()
{
    plat::ObjectChannel* c = channel();
    if (!c || !client().server || observerPath_.empty()) return false;
    const plat::ChannelObjectReference observer { c->uniqueName(), observerPath_ };
    std::optional<plat::ChannelArguments> reply = serialPortName_
        ? c->call(*client().server, KXPinhostWire::pinhostInterface, "retainDeviceWithSerialPortNameObserver",
            { *serialPortName_, observer }, "(b(so))", KXPinhostWire::replyTimeout)
        : c->call(*client().server, KXPinhostWire::pinhostInterface, "retainDefaultDeviceWithObserver", { observer },
            "(b(so))", KXPinhostWire::replyTimeout);
    if (!reply || reply->size() != 2 || !std::get<bool>((*reply)[0])) return false;
    const auto& proxy = std::get<plat::ChannelObjectReference>((*reply)[1]);
    // The proxy lives in the server we asked, never elsewhere.
    if (proxy.busName != client().server->busName) return false;
    deviceProxy_ = proxy;
    return true;
}

void KXDistantArduinoDevice::leaveServer()
{
    if (!deviceProxy_) return;
    // Sent one way, so a destructor does not wait for a reply. Resetting the proxy afterwards
    // makes a second call harmless.
    if (plat::ObjectChannel* c = channel())
        c->sendOneWay(*deviceProxy_, KXPinhostWire::deviceInterface, "releaseWithObserver",
            { plat::ChannelObjectReference { c->uniqueName(), observerPath_ } });
    deviceProxy_.reset();
}

// Empty when there is no proxy or no usable reply, and possibly also when the reply's leading flag
// says there are no states; callers treat these alike.
std::optional<KXArduinoPinStates> KXDistantArduinoDevice::fetchStates(bool digital)
{
    if (!deviceProxy_) return std::nullopt;
    std::optional<plat::ChannelArguments> reply
        = callProxy(*deviceProxy_, digital ? "digitalPinState" : "analogPinState", {}, "(ba{y(tqn)})");
    if (!reply || reply->size() != 2) return std::nullopt;
    return KXPinhostWire::fromChannel(std::get<bool>((*reply)[0]), std::get<plat::ChannelPinStates>((*reply)[1]));
}

int KXDistantArduinoDevice::fetchStatus()
{
    // No proxy means the server is still being looked for, which is distinct from a proxy that
    // fails to answer.
    if (!deviceProxy_) return KXArduinoStatusSearching;
    std::optional<plat::ChannelArguments> reply = callProxy(*deviceProxy_, "connectionStatus", {}, "(i)");
    // A proxy that no longer answers stands for no board.
    if (!reply || reply->size() != 1) return KXArduinoStatusNoDevice;
    return std::get<int32_t>((*reply)[0]);
}

// Sends one setting with its time and waits; raises the server's refusal.
void KXDistantArduinoDevice::pushPin(bool digital, int mode, uint16_t value, uint8_t pin, uint64_t time)
{
    // Without a proxy the setting is silently not sent. setPin still caches it, and
    // KXDistantArduinoDevice_updatePinCache pushes it once connected.
    if (!deviceProxy_) return;
    // While the mark is set, applyStates skips this pin, so a relay handled during the wait cannot
    // overwrite the setting under way. The idle values 14 and 6 are those the members start with.
    BeingChanged mark(digital ? digitalPinBeingChanged_ : analogPinBeingChanged_, pin, digital ? 14 : 6);
    plat::ChannelCallError error;
    std::optional<plat::ChannelArguments> reply = callProxy(*deviceProxy_,
        digital ? "setModeValueForDigitalPinWithChangeTime" : "setModeValueForAnalogPinWithChangeTime",
        { int32_t(mode), value, pin, time }, "()", &error);
    // A refusal by the server is raised, which makes setPin roll back; any other failure is only
    // logged, so the setting stays in the cache.
    if (!reply && error.isException) plat::Exception::raise(error.exceptionName, error.reason);
    if (!reply) plat::log("KXDistantArduinoDevice: a pin setting did not reach Pinhost: " + error.error.description());
}

// Overwrites the cache without comparing times or posting, unlike applyStates; suited to pins
// whose state is not yet known here.
void KXDistantArduinoDevice::storeState(bool digital, uint8_t pin, const KXArduinoPinStateChange& change)
{
    if (digital) {
        if (!KXArduinoDigitalPinIsConfigurable(pin)) return;
        // Digital slots start at pin 2, so pin 5 lives in slot 3; analog pins are their own index.
        // The range check above keeps the subtraction from going below zero.
        const unsigned i = pin - 2;
        digitalPinModes_[i] = change.mode;
        digitalPinValues_[i] = change.value;
        digitalPinStateTimes_[i] = change.time;
    } else {
        if (!KXArduinoAnalogPinIsConfigurable(pin)) return;
        analogPinModes_[pin] = change.mode;
        analogPinValues_[pin] = change.value;
        analogPinStateTimes_[pin] = change.time;
    }
}

// MARK: Setting pins

uint64_t KXDistantArduinoDevice::hostTime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying to avoid overflow: 12 s and 345 ns give
    // 12000000345. A monotonic clock is unaffected by changes to the wall clock, so later settings
    // do not get earlier times.
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t KXDistantArduinoDevice::digitalPinStateTime(uint8_t pin) const
{
    return KXArduinoDigitalPinIsConfigurable(pin) ? digitalPinStateTimes_[pin - 2] : 0;
}

uint64_t KXDistantArduinoDevice::analogPinStateTime(uint8_t pin) const
{
    return KXArduinoAnalogPinIsConfigurable(pin) ? analogPinStateTimes_[pin] : 0;
}

void KXDistantArduinoDevice::setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin)
{
    setPin(true, mode, value, pin);
}

void KXDistantArduinoDevice::setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin)
{
    setPin(false, mode, value, pin);
}

void KXDistantArduinoDevice::setPin(bool digital, int mode, uint16_t value, uint8_t pin)
{
    // Pins read from files can be anything: outside the ranges nothing is sent or stored.
    if (digital ? !KXArduinoDigitalPinIsConfigurable(pin) : !KXArduinoAnalogPinIsConfigurable(pin)) {
        plat::log(plat::format("KXDistantArduinoDevice: no %@ pin %@; the setting is ignored",
            { digital ? "digital" : "analog", int64_t(pin) }));
        return;
    }
    // Keeps the object, and the reference into its time array below, valid if a handler drops the
    // last outside reference during the call or the notification.
    plat::Ref<KXDistantArduinoDevice> keep(this);
    uint64_t& stored = digital ? digitalPinStateTimes_[pin - 2] : analogPinStateTimes_[pin];
    const uint64_t previous = stored;
    const uint64_t time = hostTime();
    // Set before the push, so anything that reads the pin's time during the wait already sees the
    // new one.
    stored = time;
    try {
        pushPin(digital, mode, value, pin, time);
    } catch (...) {
        // Refused: the pin keeps its earlier time and state.
        stored = previous;
        throw;
    }
    // The base class takes over mode and value only after the push has returned, so a refused
    // setting never reaches the cache.
    if (digital)
        KXArduinoCacheDevice::setModeValueForDigitalPin(mode, value, pin);
    else
        KXArduinoCacheDevice::setModeValueForAnalogPin(mode, value, pin);
}

// MARK: Relays from the server

void KXDistantArduinoDevice::digitalPinStateDidChange(const std::optional<KXArduinoPinStates>& states)
{
    applyStates(true, states);
}

void KXDistantArduinoDevice::analogPinStateDidChange(const std::optional<KXArduinoPinStates>& states)
{
    applyStates(false, states);
}

// Merges a relay into the cache and posts one notification for the pins whose mode or value
// changed. An empty map, or one that changes nothing, posts nothing; an absent one posts without
// naming pins.
void KXDistantArduinoDevice::applyStates(bool digital, const std::optional<KXArduinoPinStates>& states)
{
    plat::Ref<KXDistantArduinoDevice> keep(this);
    KXArduinoPinSet changed = 0;
    if (states) {
        const uint8_t beingChanged = digital ? digitalPinBeingChanged_ : analogPinBeingChanged_;
        for (const auto& [pin, change] : *states) {
            if (pin == beingChanged) continue;
            if (digital ? !KXArduinoDigitalPinIsConfigurable(pin) : !KXArduinoAnalogPinIsConfigurable(pin)) continue;
            const unsigned i = digital ? pin - 2u : pin;
            uint64_t& time = digital ? digitalPinStateTimes_[i] : analogPinStateTimes_[i];
            // Older news loses, equal times are accepted: with 500 stored, a change of 499 is
            // skipped and one of 500 applied.
            if (change.time < time) continue;
            int8_t& mode = digital ? digitalPinModes_[i] : analogPinModes_[i];
            uint16_t& value = digital ? digitalPinValues_[i] : analogPinValues_[i];
            if (mode != change.mode || value != change.value) {
                mode = change.mode;
                value = change.value;
                // Bits are numbered by pin, not by slot: digital pin 5 sets bit 5 (32), although
                // its state is in slot 3.
                changed |= KXArduinoPinSet(1) << pin;
            }
            // Advanced even when mode and value are the same, so that a relay older than this one
            // is still rejected later.
            time = change.time;
        }
        if (!changed) return;
    }
    if (!states) {
        // A relay of no pin still tells observers that something happened, with no pins named.
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXArduinoDevicePinStateDidChangeNotification, this, plat::Dictionary());
        return;
    }
    postPinStateDidChange(digital ? changed : 0, digital ? 0 : changed);
}

void KXDistantArduinoDevice::deviceDidChangeConnectionStatus(int status)
{
    plat::Ref<KXDistantArduinoDevice> keep(this);
    if (status == deviceConnectionStatus_) return;
    deviceConnectionStatus_ = int16_t(status);
    // The cache is brought up to date before the notification, so observers that read pins in
    // response see the refreshed state.
    if (status == KXArduinoStatusConnected) KXDistantArduinoDevice_updatePinCache();
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXArduinoDeviceConnectionStatusDidChangeNotification, this);
}

void KXDistantArduinoDevice::notePinhostDidConnect()
{
    plat::Ref<KXDistantArduinoDevice> keep(this);
    // Without a proxy the pins could neither be pushed nor fetched, so the device keeps its cache
    // and status unchanged.
    if (!retainProxy()) return;
    KXDistantArduinoDevice_updatePinCache();
    const int status = fetchStatus();
    if (status != deviceConnectionStatus_) {
        deviceConnectionStatus_ = int16_t(status);
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXArduinoDeviceConnectionStatusDidChangeNotification, this);
    }
}

void KXDistantArduinoDevice::notePinhostDidDisconnect()
{
    plat::Ref<KXDistantArduinoDevice> keep(this);
    // Dropped without a release message, as the server that would receive it is gone. Pin states
    // and times stay for the next connection.
    deviceProxy_.reset();
    if (deviceConnectionStatus_ == KXArduinoStatusSearching) return;
    deviceConnectionStatus_ = KXArduinoStatusSearching;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXArduinoDeviceConnectionStatusDidChangeNotification, this);
}

// Reconciles the cache with the server pin by pin: known pins are pushed with their original
// change time, unknown ones are filled from the server. It posts nothing itself.
void KXDistantArduinoDevice::KXDistantArduinoDevice_updatePinCache()
{
    for (bool digital : { true, false }) {
        // The outer optional says whether the server was asked, the inner one whether it answered.
        // So one fetch at most is made per kind, none if every pin is known, and a failed fetch is
        // not repeated for the remaining pins.
        std::optional<std::optional<KXArduinoPinStates>> fetched;
        const unsigned count = digital ? KXArduinoDigitalPinCount : KXArduinoAnalogPinCount;
        for (unsigned i = 0; i < count; ++i) {
            const uint8_t pin = uint8_t(digital ? i + 2 : i);
            const int mode = digital ? digitalPinModes_[i] : analogPinModes_[i];
            if (mode != KXArduinoPinModeUnknown) {
                // Known here: pushed; the server keeps a later setting of its own.
                const uint16_t value = digital ? digitalPinValues_[i] : analogPinValues_[i];
                const uint64_t time = digital ? digitalPinStateTimes_[i] : analogPinStateTimes_[i];
                // A refusal is caught for each pin, so one bad setting does not stop the rest from
                // being pushed.
                try {
                    pushPin(digital, mode, value, pin, time);
                } catch (const plat::Exception& refused) {
                    plat::log("KXDistantArduinoDevice: Pinhost refused a kept setting: " + refused.reason());
                }
                continue;
            }
            if (!fetched) fetched = fetchStates(digital);
            if (!*fetched) continue;
            auto it = (*fetched)->find(pin);
            if (it != (*fetched)->end()) storeState(digital, pin, it->second);
        }
    }
}

// MARK: Calls from the bus

plat::ChannelArguments KXDistantArduinoDevice::handleCall(
    const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments)
{
    // Only the server that holds our proxy speaks to us.
    if (!deviceProxy_ || sender != deviceProxy_->busName) return {};
    // Applying the relay posts notifications, whose handlers may release the device while this
    // call is still running.
    plat::Ref<KXDistantArduinoDevice> keep(this);
    if (member == "deviceDidChangeConnectionStatus") {
        deviceDidChangeConnectionStatus(std::get<int32_t>(arguments.at(0)));
        return {};
    }
    const bool digital = member == "digitalPinStateDidChange";
    // Member names other than the three relays are ignored with an empty reply.
    if (!digital && member != "analogPinStateDidChange") return {};
    applyStates(digital,
        KXPinhostWire::fromChannel(std::get<bool>(arguments.at(0)), std::get<plat::ChannelPinStates>(arguments.at(1))));
    return {};
}
