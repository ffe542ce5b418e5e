/*
 * Hands each client the one proxy of the board device it asks for and drops the clients whose
 * connections vanish. A bus call enters at handleCall, which turns the caller's reference into an
 * observer, picks the device and leaves Pinhost_retainDeviceWithObserver to join an existing proxy
 * or to make and export a new one. A proxy that is let go comes back through proxyDidRelease,
 * which withdraws it and calls stop_ once the map is empty. The exported handlers hold plain
 * pointers, so an object has to be unexported before it goes.
 */
#include "pinhost/service/Pinhost.h"

#include "deckcore/util/board/wire/KXPinhostWire.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(Pinhost, "Pinhost")

Pinhost::Pinhost(plat::ObjectChannel* channel, std::function<void()> stop)
    : channel_(channel)
    , stop_(std::move(stop))
{
}

Pinhost::~Pinhost()
{
    if (!map_.empty()) plat::log("Pinhost: the root object went while device proxies were out");
    if (!channel_) return;
    // The handlers and the watch callbacks hold plain pointers to the proxies and to this object,
    // so all of them are withdrawn while both still exist.
    for (const auto& [path, proxy] : map_) channel_->unexportObject(proxy->objectPath());
    for (const auto& [name, token] : watchedConnections_) channel_->unwatchName(token);
    channel_->unexportObject(KXPinhostWire::rootPath);
}

bool Pinhost::publish(plat::Error* error)
{
    if (!channel_) return false;
    return channel_->exportObject(
        KXPinhostWire::rootPath, KXPinhostWire::pinhostIntrospection(),
        [this](const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments) {
            return handleCall(sender, member, arguments);
        },
        error);
}

// MARK: Clients' connections and observers

bool Pinhost::isConnectionValid(const std::string& connectionName) const
{
    // A name never seen before counts as valid; only the empty name and names in the dead set
    // fail.
    return !connectionName.empty() && !deadConnections_.count(connectionName);
}

void Pinhost::watchConnection(const std::string& connectionName)
{
    if (!channel_ || watchedConnections_.count(connectionName) || deadConnections_.count(connectionName)) return;
    const unsigned token
        = channel_->watchNameVanishing(connectionName, [this, connectionName] { connectionDidDie(connectionName); });
    // A zero token is not recorded, so a later call for the same connection tries the watch again.
    if (token) watchedConnections_[connectionName] = token;
}

void Pinhost::connectionDidDie(const std::string& connectionName)
{
    plat::Ref<Pinhost> keep(this);
    // Marked dead before the proxies hear of it, so that isConnectionValid already answers false
    // and watchConnection starts no new watch while they drop their observers.
    deadConnections_.insert(connectionName);
    if (auto it = watchedConnections_.find(connectionName); channel_ && it != watchedConnections_.end()) {
        channel_->unwatchName(it->second);
        watchedConnections_.erase(it);
    }
    // A proxy losing its last observer calls proxyDidRelease, which erases from map_. The loop
    // therefore runs over a copy, whose references also keep each proxy alive until it ends.
    std::vector<plat::Ref<KXArduinoDeviceProxy>> proxies;
    for (const auto& [device, proxy] : map_) proxies.push_back(proxy);
    for (const auto& proxy : proxies) proxy->observerConnectionDidDie(connectionName);
    std::erase_if(observers_, [&](const auto& entry) { return entry.first.busName == connectionName; });
}

plat::Ref<KXDistantObserver> Pinhost::observerForReference(const plat::ChannelObjectReference& reference, bool make)
{
    if (auto it = observers_.find(reference); it != observers_.end()) return it->second;
    if (!make) return nullptr;
    plat::Ref<KXDistantObserver> observer = plat::make<KXDistantObserver>(channel_.get(), reference);
    observers_[reference] = observer;
    return observer;
}

// MARK: Handing out devices

plat::Ref<plat::Object> Pinhost::retainDefaultDeviceWithObserver(plat::Object* observer)
{
    plat::Ref<KXArduinoDevice> device = KXArduinoDevice::defaultDevice();
    return Pinhost_retainDeviceWithObserver(device.get(), observer);
}

plat::Ref<plat::Object> Pinhost::retainDeviceWithSerialPortNameObserver(
    const std::string& portName, plat::Object* observer)
{
    // A name that names no USB serial port gives no device, and the map stays as it was.
    plat::Ref<KXArduinoDevice> device = KXArduinoDevice::deviceWithSerialPortName(portName);
    return Pinhost_retainDeviceWithObserver(device.get(), observer);
}

plat::Ref<KXArduinoDeviceProxy> Pinhost::Pinhost_retainDeviceWithObserver(
    KXArduinoDevice* device, plat::Object* observer)
{
    auto* distant = plat::objectCast<KXDistantObserver>(observer);
    if (!device || !distant) return nullptr;
    // A device has one proxy: a second client's observer joins it. If the observer is turned down
    // the answer is null and the map stays unchanged.
    if (auto it = map_.find(device); it != map_.end()) return it->second->addObserver(distant) ? it->second : nullptr;
    // The number is spent even when a later step fails: if the proxy for number 1 cannot be
    // exported, the next attempt uses 2.
    const std::string path = plat::format("%@/%@", { KXPinhostWire::devicePathPrefix, int64_t(nextProxyNumber_++) });
    plat::Ref<KXArduinoDeviceProxy> proxy = KXArduinoDeviceProxy::makeWithDeviceObserver(this, device, distant, path);
    if (!proxy) return nullptr;
    // The handler takes a plain pointer because map_ owns the proxy while it is exported;
    // proxyDidRelease unexports it before erasing the entry.
    KXArduinoDeviceProxy* raw = proxy.get();
    plat::Error error;
    if (channel_
        && !channel_->exportObject(
            path, KXPinhostWire::deviceIntrospection(),
            [raw](const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments) {
                return raw->handleCall(sender, member, arguments);
            },
            &error)) {
        plat::log("Pinhost: a device proxy could not be offered: " + error.description());
        proxy->observerConnectionDidDie(distant->connectionName());
        return nullptr;
    }
    // Entered only after the export went through, so a failed request leaves no entry that a later
    // client could be given.
    map_[device] = proxy;
    return proxy;
}

KXArduinoDeviceProxy* Pinhost::proxyForPath(const std::string& objectPath) const
{
    for (const auto& [device, proxy] : map_)
        if (proxy->objectPath() == objectPath) return proxy.get();
    return nullptr;
}

void Pinhost::proxyDidRelease(KXArduinoDeviceProxy* proxy)
{
    // The map may hold the last reference, and the caller is the proxy itself: without this one
    // the erase could destroy it in the middle of its own method.
    plat::Ref<KXArduinoDeviceProxy> keep(proxy);
    if (channel_) channel_->unexportObject(proxy->objectPath());
    std::erase_if(map_, [&](const auto& entry) { return entry.second.get() == proxy; });
    // Observers no proxy holds any more go with it.
    std::erase_if(observers_, [&](const auto& entry) {
        // The test goes by connection, not by single observer: a client with two observers keeps
        // both entries while some proxy still holds one of them.
        for (const auto& [device, p] : map_)
            if (p->hasObserverOnConnection(entry.first.busName)) return false;
        return true;
    });
    if (map_.empty() && stop_) stop_();
}

// MARK: Calls from the bus

plat::ChannelArguments Pinhost::handleCall(
    const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments)
{
    plat::Ref<Pinhost> keep(this);
    // Refusals use the same two-part answer as success, a flag and a reference, so the client can
    // read either one alike.
    const plat::ChannelObjectReference none { "", "/" };
    const bool byName = member == "retainDeviceWithSerialPortNameObserver";
    if (!byName && member != "retainDefaultDeviceWithObserver") return { false, none };
    const auto& reference = std::get<plat::ChannelObjectReference>(arguments.at(byName ? 1 : 0));
    // An observer is the caller's own object: a reference to another process's object is refused.
    if (reference.busName != sender) {
        plat::log("Pinhost: refused an observer that is not the caller's own");
        return { false, none };
    }
    plat::Ref<KXDistantObserver> observer = observerForReference(reference);
    plat::Ref<plat::Object> proxy = byName
        ? retainDeviceWithSerialPortNameObserver(std::get<std::string>(arguments.at(0)), observer.get())
        : retainDefaultDeviceWithObserver(observer.get());
    auto* deviceProxy = plat::objectCast<KXArduinoDeviceProxy>(proxy.get());
    if (!deviceProxy) {
        // The observer may have been made just for this failed request. Its entry goes, unless the
        // same connection still has an observer on some proxy.
        std::erase_if(observers_, [&](const auto& entry) {
            if (entry.first != reference) return false;
            for (const auto& [device, p] : map_)
                if (p->hasObserverOnConnection(reference.busName)) return false;
            return true;
        });
        return { false, none };
    }
    const std::string self = channel_ ? channel_->uniqueName() : std::string(":0.0");
    return { true, plat::ChannelObjectReference { self, deviceProxy->objectPath() } };
}
