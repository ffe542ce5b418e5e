/*
 * Shares one KXArduinoDevice with clients on other connections. Their calls enter through
 * handleCall, while the device's notifications are turned into pin states or a status and sent to
 * each live observer. A change time is kept for each pin: a setting older than the stored one is
 * dropped, and the time travels with every pin state sent out. The proxy serves as long as it has
 * observers; when the last one leaves, by release or by a dead connection, distantRelease detaches
 * it from the device and the service. From then on a null device_ marks it as released.
 */
#include "pinhost/service/KXArduinoDeviceProxy.h"

#include "deckcore/util/board/wire/KXPinhostWire.h"
#include "pinhost/service/Pinhost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXDistantObserver, "KXDistantObserver")
QUOR_DEFINE_CLASS(KXArduinoDeviceProxy, "KXArduinoDeviceProxy")

// MARK: Observers

KXDistantObserver::KXDistantObserver(plat::ObjectChannel* channel, plat::ChannelObjectReference reference)
    : channel_(channel)
    , reference_(std::move(reference))
{
}

// The leading flag lets the client tell "no states" from a real set, whatever the second argument
// then holds.
void KXDistantObserver::digitalPinStateDidChange(const std::optional<KXArduinoPinStates>& states)
{
    if (!channel_) return;
    channel_->sendOneWay(reference_, KXPinhostWire::observerInterface, "digitalPinStateDidChange",
        { bool(states), KXPinhostWire::toChannel(states) });
}

void KXDistantObserver::analogPinStateDidChange(const std::optional<KXArduinoPinStates>& states)
{
    if (!channel_) return;
    channel_->sendOneWay(reference_, KXPinhostWire::observerInterface, "analogPinStateDidChange",
        { bool(states), KXPinhostWire::toChannel(states) });
}

void KXDistantObserver::deviceDidChangeConnectionStatus(int status)
{
    // Without a channel the message is dropped silently, as in the two pin messages.
    if (!channel_) return;
    channel_->sendOneWay(
        reference_, KXPinhostWire::observerInterface, "deviceDidChangeConnectionStatus", { int32_t(status) });
}

// MARK: Making and observers

KXArduinoDeviceProxy::KXArduinoDeviceProxy(Pinhost* service, std::string objectPath)
    : service_(service)
    , objectPath_(std::move(objectPath))
{
}

KXArduinoDeviceProxy::~KXArduinoDeviceProxy()
{
    if (!observers_.empty()) plat::log("KXArduinoDeviceProxy: destroyed while it still has observers");
    // The notification handlers hold a bare pointer to the proxy, so they must go with it, even
    // when distantRelease never ran.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

// Answers null, with nothing registered on the device, when an argument is null or the observer's
// connection is gone. The new observer is sent no initial state; it has to ask for it.
plat::Ref<KXArduinoDeviceProxy> KXArduinoDeviceProxy::makeWithDeviceObserver(
    Pinhost* service, KXArduinoDevice* device, KXDistantObserver* observer, std::string objectPath)
{
    if (!service || !device || !observer) return nullptr;
    const std::string& connection = observer->connectionName();
    if (!service->isConnectionValid(connection)) return nullptr;
    service->watchConnection(connection);
    // Asked again because the connection may have died between the first check and the start of
    // the watch. Its death would then go unreported and the observer would stay forever.
    if (!service->isConnectionValid(connection)) return nullptr;
    plat::Ref<KXArduinoDeviceProxy> proxy = plat::adopt(new KXArduinoDeviceProxy(service, std::move(objectPath)));
    proxy->device_ = device;
    proxy->observers_.push_back(observer);
    KXArduinoDeviceProxy* raw = proxy.get();
    auto& center = plat::NotificationCenter::defaultCenter();
    // The handlers capture the bare pointer so that the proxy does not keep itself alive.
    // distantRelease and the destructor remove them.
    center.addObserver(
        raw, [raw](const plat::Notification& notification) { raw->devicePinStateDidChange(notification.userInfo()); },
        KXArduinoDevicePinStateDidChangeNotification, device);
    center.addObserver(
        raw, [raw](const plat::Notification&) { raw->deviceDidChangeConnectionStatus(); },
        KXArduinoDeviceConnectionStatusDidChangeNotification, device);
    return proxy;
}

bool KXArduinoDeviceProxy::addObserver(KXDistantObserver* observer)
{
    // A released proxy has no device and takes no new observers.
    if (!observer || !device_) return false;
    const std::string& connection = observer->connectionName();
    if (!service_->isConnectionValid(connection)) return false;
    service_->watchConnection(connection);
    if (!service_->isConnectionValid(connection)) return false;
    // Adding an observer twice succeeds but keeps one entry, so a single release is enough to
    // remove it.
    if (std::find_if(observers_.begin(), observers_.end(), [&](const auto& o) { return o.get() == observer; })
        == observers_.end())
        observers_.push_back(observer);
    return true;
}

// Decides in handleCall whether a sender is served.
bool KXArduinoDeviceProxy::hasObserverOnConnection(const std::string& connectionName) const
{
    return std::any_of(observers_.begin(), observers_.end(),
        [&](const plat::Ref<KXDistantObserver>& o) { return o->connectionName() == connectionName; });
}

// Answers a list of its own, so observers_ may change while messages go out. Observers whose
// connection is already invalid are left out, even if observerConnectionDidDie has not run for
// them yet.
std::vector<plat::Ref<KXDistantObserver>> KXArduinoDeviceProxy::liveObservers() const
{
    std::vector<plat::Ref<KXDistantObserver>> live;
    for (const auto& observer : observers_)
        if (service_->isConnectionValid(observer->connectionName())) live.push_back(observer);
    return live;
}

// MARK: The device interface

int KXArduinoDeviceProxy::connectionStatus()
{
    return device_ ? device_->connectionStatus() : int(KXArduinoStatusNoDevice);
}

// Reads the current mode and value of the listed pins and adds the time of the last setting made
// through this proxy. Pins that are not configurable, or that the device knows nothing about, are
// left out; if none remains the answer is nullopt, not an empty set.
std::optional<KXArduinoPinStates> KXArduinoDeviceProxy::pinStates(bool digital, const std::vector<uint8_t>& pins)
{
    std::optional<KXArduinoPinStates> states;
    if (!device_) return states;
    for (uint8_t pin : pins) {
        int mode = KXArduinoPinModeUnknown;
        uint16_t value = 0;
        if (digital) {
            // The pin check has to come before the time lookup. Digital times start at pin 2, so
            // pin 5 uses slot 3, and a lower pin would index before the array.
            if (!KXArduinoDigitalPinIsConfigurable(pin) || !device_->getModeValueForDigitalPin(&mode, &value, pin))
                continue;
            if (!states) states.emplace();
            (*states)[pin] = KXArduinoPinStateChangeMake(mode, value, digitalPinStateTimes_[pin - 2]);
        } else {
            // Analog times are indexed by the pin itself, without an offset.
            if (!KXArduinoAnalogPinIsConfigurable(pin) || !device_->getModeValueForAnalogPin(&mode, &value, pin))
                continue;
            if (!states) states.emplace();
            (*states)[pin] = KXArduinoPinStateChangeMake(mode, value, analogPinStateTimes_[pin]);
        }
    }
    return states;
}

std::optional<KXArduinoPinStates> KXArduinoDeviceProxy::digitalPinState()
{
    return pinStates(true, KXArduinoDevice::allDigitalPins());
}

std::optional<KXArduinoPinStates> KXArduinoDeviceProxy::analogPinState()
{
    return pinStates(false, KXArduinoDevice::allAnalogPins());
}

bool KXArduinoDeviceProxy::getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin)
{
    return device_ && device_->getModeValueForDigitalPin(mode, value, pin);
}

bool KXArduinoDeviceProxy::getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin)
{
    return device_ && device_->getModeValueForAnalogPin(mode, value, pin);
}

void KXArduinoDeviceProxy::setModeValueForDigitalPinWithChangeTime(int mode, uint16_t value, uint8_t pin, uint64_t time)
{
    // Checked before device_, so a bad request raises even on a released proxy. The check also
    // guards the index pin - 2 below.
    if (!KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value))
        plat::Exception::raise(plat::InternalInconsistencyException,
            "Invalid parameter not satisfying: KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value)");
    if (!device_) return;
    // Each pin has its own time, so a late setting is only measured against the same pin. With 100
    // stored, a setting at 90 is dropped, while 100 and 120 are applied.
    uint64_t& stored = digitalPinStateTimes_[pin - 2];
    // A later change of the same pin has been applied already; an equal time is applied.
    if (stored > time) return;
    // Stored before the device is set, because the device may post the pin change during that
    // call, and devicePinStateDidChange then reads this time for its observers.
    stored = time;
    // A local reference, because a release during the call would clear device_.
    plat::Ref<KXArduinoDevice> device = device_;
    device->setModeValueForDigitalPin(mode, value, pin);
}

void KXArduinoDeviceProxy::setModeValueForAnalogPinWithChangeTime(int mode, uint16_t value, uint8_t pin, uint64_t time)
{
    // Same order as for digital pins: refuse bad values, drop outdated ones, store the time, then
    // set the device.
    if (!KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value))
        plat::Exception::raise(plat::InternalInconsistencyException,
            "Invalid parameter not satisfying: KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value)");
    if (!device_) return;
    uint64_t& stored = analogPinStateTimes_[pin];
    if (stored > time) return;
    stored = time;
    plat::Ref<KXArduinoDevice> device = device_;
    device->setModeValueForAnalogPin(mode, value, pin);
}

void KXArduinoDeviceProxy::releaseWithObserver(plat::Object* observer)
{
    // Compares addresses only, so a null or unknown observer is simply not found and the call does
    // nothing.
    auto it = std::find_if(observers_.begin(), observers_.end(),
        [&](const plat::Ref<KXDistantObserver>& o) { return static_cast<plat::Object*>(o.get()) == observer; });
    if (!observer || it == observers_.end()) return;
    // distantRelease makes the service let go of this proxy, which may be the last reference to
    // it.
    plat::Ref<KXArduinoDeviceProxy> keep(this);
    observers_.erase(it);
    if (observers_.empty()) distantRelease();
}

void KXArduinoDeviceProxy::observerConnectionDidDie(const std::string& connectionName)
{
    plat::Ref<KXArduinoDeviceProxy> keep(this);
    // One connection may have registered several observers, and they all go together.
    std::erase_if(
        observers_, [&](const plat::Ref<KXDistantObserver>& o) { return o->connectionName() == connectionName; });
    // The device_ test keeps a second death notice from releasing again, as observers_ is still
    // empty after the first release.
    if (observers_.empty() && device_) distantRelease();
}

// Callers must hold a reference of their own, since the service drops its one in here.
// Notifications stop first, then device_ is emptied, so anything that reaches the proxy during
// proxyDidRelease finds it already released.
void KXArduinoDeviceProxy::distantRelease()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    plat::Ref<KXArduinoDevice> device = std::move(device_);
    service_->proxyDidRelease(this);
    // The device goes last, after the map let go of this proxy.
    device = nullptr;
}

// MARK: Relaying

namespace {
// Turns a notification's pin list into sorted, distinct pin numbers; a missing or non-array entry
// gives none. Values outside 0 to 255 are dropped before the cast, which would otherwise wrap them
// onto real pins: 258 would become 2. So 5, 3, 5, 300 gives 3, 5.
std::vector<uint8_t> listedPins(const plat::Value& list)
{
    std::vector<uint8_t> pins;
    if (!list.isArray()) return pins;
    for (const plat::Value& pin : list.asArray())
        if (pin.isNumber() && pin.asInt() >= 0 && pin.asInt() <= 255) pins.push_back(uint8_t(pin.asInt()));
    std::sort(pins.begin(), pins.end());
    pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
    return pins;
}
}

void KXArduinoDeviceProxy::devicePinStateDidChange(const plat::Value& userInfo)
{
    plat::Ref<KXArduinoDeviceProxy> keep(this);
    // The notification is used only for its pin numbers. Modes and values are read from the device
    // once, before sending, so the observers get the same states.
    const std::optional<KXArduinoPinStates> digital
        = pinStates(true, listedPins(userInfo[KXArduinoDeviceNotificationInfoDigitalPins]));
    const std::optional<KXArduinoPinStates> analog
        = pinStates(false, listedPins(userInfo[KXArduinoDeviceNotificationInfoAnalogPins]));
    // Both messages go out even when only one kind of pin changed; the other then carries a false
    // flag. The live observers are collected anew for the second round, in case a connection ended
    // during the first.
    for (const auto& observer : liveObservers()) observer->digitalPinStateDidChange(digital);
    for (const auto& observer : liveObservers()) observer->analogPinStateDidChange(analog);
}

void KXArduinoDeviceProxy::deviceDidChangeConnectionStatus()
{
    plat::Ref<KXArduinoDeviceProxy> keep(this);
    const int status = connectionStatus();
    for (const auto& observer : liveObservers()) observer->deviceDidChangeConnectionStatus(status);
}

// MARK: Calls from the bus

plat::ChannelArguments KXArduinoDeviceProxy::handleCall(
    const std::string& sender, const std::string& member, const plat::ChannelArguments& arguments)
{
    // A release handled below can drop the last other reference while this method is still
    // running.
    plat::Ref<KXArduinoDeviceProxy> keep(this);
    // A connection that holds no observer here (a stranger, or a client after its release) is
    // answered as by a device without a board.
    const bool served = device_ && hasObserverOnConnection(sender);
    auto states = [&](const std::optional<KXArduinoPinStates>& s) -> plat::ChannelArguments {
        return { bool(s), KXPinhostWire::toChannel(s) };
    };
    if (member == "connectionStatus") return { int32_t(served ? connectionStatus() : int(KXArduinoStatusNoDevice)) };
    if (member == "digitalPinState") return states(served ? digitalPinState() : std::nullopt);
    if (member == "analogPinState") return states(served ? analogPinState() : std::nullopt);
    if (member == "getModeValueForDigitalPin" || member == "getModeValueForAnalogPin") {
        // The caller's own mode and value serve as starting values. A sender that is not served
        // gets them back unchanged, with false in front. A missing or wrongly typed argument makes
        // at or std::get throw.
        int mode = std::get<int32_t>(arguments.at(0));
        uint16_t value = std::get<uint16_t>(arguments.at(1));
        const uint8_t pin = std::get<uint8_t>(arguments.at(2));
        bool known = false;
        if (served)
            known = member == "getModeValueForDigitalPin" ? getModeValueForDigitalPin(&mode, &value, pin)
                                                          : getModeValueForAnalogPin(&mode, &value, pin);
        return { known, int32_t(mode), value };
    }
    if (member == "setModeValueForDigitalPinWithChangeTime" || member == "setModeValueForAnalogPinWithChangeTime") {
        const int mode = std::get<int32_t>(arguments.at(0));
        const uint16_t value = std::get<uint16_t>(arguments.at(1));
        const uint8_t pin = std::get<uint8_t>(arguments.at(2));
        const uint64_t time = std::get<uint64_t>(arguments.at(3));
        // Checked before anything else, so a stranger's bad request is refused like a client's.
        if (member == "setModeValueForDigitalPinWithChangeTime") {
            // A stranger's valid setting is dropped without an error, while an invalid one is
            // passed on so that the setter raises. A served sender's request goes through in both
            // cases.
            if (served || !KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value))
                setModeValueForDigitalPinWithChangeTime(mode, value, pin, time);
        } else if (served || !KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value)) {
            setModeValueForAnalogPinWithChangeTime(mode, value, pin, time);
        }
        return {};
    }
    if (member == "releaseWithObserver") {
        const auto& reference = std::get<plat::ChannelObjectReference>(arguments.at(0));
        // Only the connection that registered an observer can take it back.
        if (reference.busName != sender) return {};
        plat::Ref<KXDistantObserver> observer = service_->observerForReference(reference, false);
        // A null observer is ignored there, so releasing twice does no harm.
        releaseWithObserver(observer.get());
        return {};
    }
    // An unknown member gets the same empty answer as a setter or a release.
    return {};
}
