/*
 * Sorts USB serial ports into roles by the status their devices report, and presents the outcome
 * as one device. Ports enter matchedServices_ when monitoring starts or a port arrives, and
 * createDevicesListPostDisconnectIfNeeded drains that queue into running probes, the best failure
 * and the remaining failures. Later moves between these roles happen in
 * arduinoDeviceDidChangeStatus, until adopt makes a connected device current, ends the monitoring
 * and drops the rest. When the current board loses its connection, monitoring starts again.
 */
#include "pinhost/core/KXArduinoMetaDevice.h"

#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "pinhost/core/KXArduinoThreadInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/serial/SerialPorts.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXArduinoMetaDevice, "KXArduinoMetaDevice")

namespace {
// Not an owning pointer: the instance lives only as long as callers hold it, and its destructor
// clears this.
KXArduinoMetaDevice* defaultInstance = nullptr;

// Relies on the failure statuses being contiguous in the enum. Their order is also the ranking,
// since the code compares them with < and > to find the most advanced one.
bool isFailure(int status)
{
    return status >= KXArduinoStatusOutdatedProtocolVersion && status <= KXArduinoStatusUnsupportedFirmware;
}

template <class T> bool contains(const std::vector<plat::Ref<T>>& list, const T* item)
{
    return std::any_of(list.begin(), list.end(), [item](const plat::Ref<T>& each) { return each.get() == item; });
}

template <class T> void removeFrom(std::vector<plat::Ref<T>>& list, const T* item)
{
    list.erase(
        std::remove_if(list.begin(), list.end(), [item](const plat::Ref<T>& each) { return each.get() == item; }),
        list.end());
}
}

plat::Ref<KXArduinoMetaDevice> KXArduinoMetaDevice::defaultDevice()
{
    if (defaultInstance) return plat::Ref<KXArduinoMetaDevice>(defaultInstance);
    plat::Ref<KXArduinoMetaDevice> made = plat::adopt(new KXArduinoMetaDevice());
    defaultInstance = made.get();
    // On failure the only reference goes with this return, and the destructor resets
    // defaultInstance, so a later call tries afresh.
    if (!made->monitorNewConnections()) return nullptr;
    return made;
}

KXArduinoMetaDevice::~KXArduinoMetaDevice()
{
    if (defaultInstance == this) defaultInstance = nullptr;
    stopMonitoring();
    if (device_) {
        unwatchStatus(device_.get());
        unwatchPins(device_.get());
        device_ = nullptr;
    }
    cleanupTemporaryDevices();
    // The handlers capture a bare this, so no registration may outlive the object.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

// MARK: Status and pins

int KXArduinoMetaDevice::connectionStatus() const
{
    // A running probe hides the other results, and a failed port hides the current device. A port
    // that gave no response counts as having no board.
    if (!potentialDevices_.empty()) return KXArduinoStatusSearching;
    if (bestConnectionStatusDevice_) return bestConnectionStatusDevice_->connectionStatus();
    const int status = device_ ? device_->connectionStatus() : KXArduinoStatusNoDevice;
    return status == KXArduinoStatusNoResponse ? KXArduinoStatusNoDevice : status;
}

bool KXArduinoMetaDevice::getModeValueForDigitalPin(int* mode, uint16_t* value, uint8_t pin) const
{
    return device_ && device_->getModeValueForDigitalPin(mode, value, pin);
}

bool KXArduinoMetaDevice::getModeValueForAnalogPin(int* mode, uint16_t* value, uint8_t pin) const
{
    return device_ && device_->getModeValueForAnalogPin(mode, value, pin);
}

void KXArduinoMetaDevice::setModeValueForDigitalPin(int mode, uint16_t value, uint8_t pin)
{
    // Setting a pin can run observers that release this object or replace device_, so both are
    // held until the call returns.
    plat::Ref<KXArduinoMetaDevice> keep(this);
    plat::Ref<KXArduinoCacheDevice> current(device());
    current->setModeValueForDigitalPin(mode, value, pin);
}

void KXArduinoMetaDevice::setModeValueForAnalogPin(int mode, uint16_t value, uint8_t pin)
{
    plat::Ref<KXArduinoMetaDevice> keep(this);
    plat::Ref<KXArduinoCacheDevice> current(device());
    current->setModeValueForAnalogPin(mode, value, pin);
}

KXArduinoCacheDevice* KXArduinoMetaDevice::device()
{
    // Only the setters come through here. The getters answer false while there is no device, so
    // reading alone creates no placeholder.
    if (!device_) device_ = plat::make<KXArduinoCacheDevice>();
    return device_.get();
}

// MARK: Watching the ports

bool KXArduinoMetaDevice::monitorNewConnections()
{
    if (notificationPort_) return true;
    // Removals need no handling here, because each concrete device follows its own port and
    // reports the loss as a status change.
    notificationPort_ = plat::SerialPortMonitor::make(
        [this](const plat::SerialPortInfo& port) { portArrived(port.service); }, [](const std::string&) {});
    if (!notificationPort_) return false;
    matchedServices_.clear();
    // A port may be queued here and also be reported as an arrival. That is harmless, as the scan
    // gets the same live device and skips one already held.
    for (const plat::SerialPortInfo& port : plat::SerialPorts::presentPorts()) matchedServices_.push_back(port.service);
    // Quiet, because arduinoDeviceDidChangeStatus posts the status itself once it has finished,
    // and on first creation nobody can be observing yet.
    createDevicesListPostDisconnectIfNeeded(true);
    return true;
}

void KXArduinoMetaDevice::stopMonitoring()
{
    // A null notificationPort_ is also the mark for "not monitoring" that portArrived and
    // monitorNewConnections test.
    notificationPort_ = nullptr;
    matchedServices_.clear();
}

void KXArduinoMetaDevice::portArrived(uint32_t service)
{
    if (!notificationPort_) return;
    matchedServices_.push_back(service);
    // Scan once the system has finished registering the port.
    plat::Ref<KXArduinoMetaDevice> self(this);
    // The continuation holds self across the wait. One scan drains the whole queue, so with
    // several arrivals a later scan may find it empty, as it also does if monitoring stopped
    // meanwhile. After a failed wait the service stays queued for the next scan.
    KXArduinoLaunchThread(
        this, [] { return KXArduinoIOKitWait(); },
        [self](bool failed) {
            if (!failed) self->createDevicesListPostDisconnectIfNeeded(false);
        });
}

bool KXArduinoMetaDevice::isTemporary(KXArduinoConcreteDevice* device) const
{
    return contains(potentialDevices_, device) || bestConnectionStatusDevice_.get() == device
        || contains(unsupportedDevices_, device);
}

void KXArduinoMetaDevice::createDevicesListPostDisconnectIfNeeded(bool quiet)
{
    plat::Ref<KXArduinoMetaDevice> keep(this);
    while (!matchedServices_.empty()) {
        const uint32_t service = matchedServices_.front();
        matchedServices_.pop_front();
        plat::Ref<KXArduinoConcreteDevice> found = KXArduinoConcreteDevice::deviceWithSerialPort(service);
        if (!found) continue;
        const int status = found->connectionStatus();
        // A device already connected through another holder will post no change to wait for, so it
        // is adopted at once. adopt empties the queue, leaving the other ports unscanned.
        if (status == KXArduinoStatusConnected) {
            adopt(found.get());
            break;
        }
        if (found.get() == device_.get() || isTemporary(found.get())) continue;
        if (status == KXArduinoStatusSearching) {
            potentialDevices_.push_back(found);
        } else if (isFailure(status)) {
            // Keeps the highest failure in bestConnectionStatusDevice_. If the best is at
            // KXArduinoStatusOutdatedProtocolVersion and the new one at
            // KXArduinoStatusUnsupportedFirmware, the new one takes over and the old one joins
            // unsupportedDevices_. On a tie the earlier device stays.
            if (!bestConnectionStatusDevice_) {
                bestConnectionStatusDevice_ = found;
            } else if (bestConnectionStatusDevice_->connectionStatus() < status) {
                unsupportedDevices_.push_back(bestConnectionStatusDevice_);
                bestConnectionStatusDevice_ = found;
            } else {
                unsupportedDevices_.push_back(found);
            }
        } else {
            continue; // no board there: not kept
        }
        // Failed devices are watched too, since a further change is how their port's removal is
        // noticed.
        watchStatus(found.get());
    }
    if (!quiet) postStatusIfChanged();
}

void KXArduinoMetaDevice::adopt(KXArduinoConcreteDevice* device)
{
    // The caller may pass a bare pointer whose last other reference is in a list that
    // cleanupTemporaryDevices empties.
    plat::Ref<KXArduinoConcreteDevice> adopted(device);
    if (device_.get() != device) {
        plat::Ref<KXArduinoCacheDevice> old = std::move(device_);
        // Current before the settings are copied, so a pin call made during the copy reaches the
        // board and not the old device.
        device_ = adopted;
        if (old) {
            unwatchStatus(old.get());
            unwatchPins(old.get());
            // The board takes over the settings made so far, and so writes them.
            device->setPinStatesFromDevice(*old);
        }
        watchStatus(device);
    }
    // Comes after the copy, so pin changes posted while a new board takes over the settings are
    // not relayed to clients.
    watchPins(device);
    stopMonitoring();
    // Needs device_ to be set already, because the cleanup spares the current device's status
    // watch.
    cleanupTemporaryDevices();
}

void KXArduinoMetaDevice::cleanupTemporaryDevices()
{
    // Devices nobody else holds go here, which ends their probes and closes their ports.
    std::vector<plat::Ref<KXArduinoConcreteDevice>> dropped;
    // The lists are emptied first and the references go at the end of the function, so a device's
    // destruction never meets a half-cleared list.
    dropped.swap(potentialDevices_);
    dropped.insert(dropped.end(), unsupportedDevices_.begin(), unsupportedDevices_.end());
    unsupportedDevices_.clear();
    if (bestConnectionStatusDevice_) dropped.push_back(std::move(bestConnectionStatusDevice_));
    bestConnectionStatusDevice_ = nullptr;
    for (const auto& device : dropped) {
        if (device.get() != device_.get()) unwatchStatus(device.get());
    }
}

void KXArduinoMetaDevice::watchStatus(KXArduinoDevice* device)
{
    auto* concrete = dynamic_cast<KXArduinoConcreteDevice*>(device);
    if (!concrete) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Removing first keeps one registration per device, even when a probed device is watched again
    // on adoption.
    center.removeObserver(this, KXArduinoDeviceConnectionStatusDidChangeNotification, device);
    center.addObserver(
        this, [this, concrete](const plat::Notification&) { arduinoDeviceDidChangeStatus(concrete); },
        KXArduinoDeviceConnectionStatusDidChangeNotification, device);
}

void KXArduinoMetaDevice::unwatchStatus(KXArduinoDevice* device)
{
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXArduinoDeviceConnectionStatusDidChangeNotification, device);
}

void KXArduinoMetaDevice::watchPins(KXArduinoDevice* device)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    center.removeObserver(this, KXArduinoDevicePinStateDidChangeNotification, device);
    center.addObserver(
        this, [this](const plat::Notification& notice) { arduinoDevicePinsStateDidChange(notice.userInfo()); },
        KXArduinoDevicePinStateDidChangeNotification, device);
}

void KXArduinoMetaDevice::unwatchPins(KXArduinoDevice* device)
{
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXArduinoDevicePinStateDidChangeNotification, device);
}

// Moves the changed device to its new role. The branches are tried in order, and a device that
// holds none of the roles only leads to the final status check.
void KXArduinoMetaDevice::arduinoDeviceDidChangeStatus(KXArduinoConcreteDevice* changed)
{
    plat::Ref<KXArduinoMetaDevice> keep(this);
    plat::Ref<KXArduinoConcreteDevice> device(changed);
    const int status = device->connectionStatus();
    const int bestStatus = bestConnectionStatusDevice_ ? bestConnectionStatusDevice_->connectionStatus() : 0;
    if (bestConnectionStatusDevice_.get() == changed) {
        // Its port went away: the next best takes its place.
        unwatchStatus(changed);
        bestConnectionStatusDevice_ = nullptr;
        auto best = unsupportedDevices_.end();
        for (auto it = unsupportedDevices_.begin(); it != unsupportedDevices_.end(); ++it) {
            // The strict comparison keeps the earliest of equals. The successor has been watched
            // since it was listed and needs no new registration.
            if (best == unsupportedDevices_.end() || (*it)->connectionStatus() > (*best)->connectionStatus()) best = it;
        }
        if (best != unsupportedDevices_.end()) {
            bestConnectionStatusDevice_ = *best;
            unsupportedDevices_.erase(best);
        }
    } else if (device_.get() == changed) {
        if (status == KXArduinoStatusConnected) {
            watchPins(changed);
            stopMonitoring();
            cleanupTemporaryDevices();
        } else {
            // Pin changes are relayed only while the board is connected, but settings still go to
            // it, as it stays in device_.
            unwatchPins(changed);
            // Moves the lesser failure aside so that connectionStatus falls through to the current
            // device's own, higher one.
            if (isFailure(status) && status > bestStatus && bestConnectionStatusDevice_) {
                unsupportedDevices_.push_back(bestConnectionStatusDevice_);
                bestConnectionStatusDevice_ = nullptr;
            }
        }
        // Lets another board be adopted while this one is away.
        if (status != KXArduinoStatusConnected && !notificationPort_) monitorNewConnections();
    } else if (contains(unsupportedDevices_, changed)) {
        unwatchStatus(changed);
        removeFrom(unsupportedDevices_, changed);
    } else if (contains(potentialDevices_, changed) && status != KXArduinoStatusSearching) {
        // Removed before anything else, as connectionStatus answers Searching while the list holds
        // a device.
        removeFrom(potentialDevices_, changed);
        if (status == KXArduinoStatusConnected) {
            adopt(changed);
        } else if (isFailure(status)) {
            if (status > bestStatus) {
                if (bestConnectionStatusDevice_) unsupportedDevices_.push_back(bestConnectionStatusDevice_);
                bestConnectionStatusDevice_ = device;
            } else {
                unsupportedDevices_.push_back(device);
            }
        } else {
            unwatchStatus(changed);
        }
    }
    postStatusIfChanged();
}

void KXArduinoMetaDevice::arduinoDevicePinsStateDidChange(const plat::Value& userInfo)
{
    // Posted again with this object as sender, so clients need not know which board is behind it.
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXArduinoDevicePinStateDidChangeNotification, this, userInfo);
}

void KXArduinoMetaDevice::postStatusIfChanged()
{
    const int status = connectionStatus();
    if (status == cachedConnectionStatus_) return;
    // Stored before posting, so a change made inside an observer is compared with the new status.
    // With two probes running and Searching already posted, the first failure posts nothing; the
    // second empties the list and the failure goes out.
    cachedConnectionStatus_ = status;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXArduinoDeviceConnectionStatusDidChangeNotification, this);
}
