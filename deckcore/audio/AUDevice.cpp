/*
 * Answers questions about the two default devices through the side's shared monitor and relays
 * library notifications to the platform's centre. Registration passes the device itself as the
 * observer and its identifier as the object listened to. A library post then comes back through a
 * static callback that recovers the device and posts again under the device's own name. Liveness
 * and hog state are not cached here: each question goes to the monitor.
 */
#include "deckcore/audio/AUDevice.h"

#include "deckcore/audio/AUDeviceMonitors.h"
#include "deckcore/audio/CANotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(AUDevice, "AUDevice")
QUOR_DEFINE_CLASS(AUOutputDevice, "AUOutputDevice")
QUOR_DEFINE_CLASS(AUInputDevice, "AUInputDevice")

AUDevice::AUDevice(const char* deviceIdentifier)
    : deviceIdentifier_(deviceIdentifier)
{
}

AUOutputDevice* AUDevice::defaultOutputDevice()
{
    // The reference is given up on purpose, so the object outlives every user. The static is set
    // once, even when threads race on the first call.
    static AUOutputDevice* device = plat::make<AUOutputDevice>(AUAudioOutputDeviceObject).leak();
    return device;
}

AUInputDevice* AUDevice::defaultInputDevice()
{
    static AUInputDevice* device = plat::make<AUInputDevice>(AUAudioInputDeviceObject).leak();
    return device;
}

AUDeviceMonitor* AUOutputDevice::deviceMonitor() { return AUOutputDeviceMonitor::GetSharedInstance(); }

AUDeviceMonitor* AUInputDevice::deviceMonitor() { return AUInputDeviceMonitor::GetSharedInstance(); }

void AUDevice::enableNotifications()
{
    // Asking for the monitor makes it and starts its listeners, so changes are already being
    // watched when the observers go in.
    try {
        (void)deviceMonitor();
        CANotificationCenter& center = CANotificationCenter::GetDefaultCenter();
        // One registration per observer and key: each name is its own key.
        center.AddObserver(this, &AUDevice::repostAlive, std::string(AUAudioDidDieNotification), deviceIdentifier_);
        // Death and revival share one callback and one outgoing name, so an observer has to ask
        // isAlive() which of them happened.
        center.AddObserver(this, &AUDevice::repostAlive, std::string(AUAudioDidReviveNotification), deviceIdentifier_);
        center.AddObserver(this, &AUDevice::repostChange, std::string(AUAudioDidChangeNotification), deviceIdentifier_);
        center.AddObserver(
            this, &AUDevice::repostHogMode, std::string(AUHogModeDidTakeByOtherProcessNotification), deviceIdentifier_);
        center.AddObserver(this, &AUDevice::repostHogMode, std::string(AUHogModeDidReleaseByOtherProcessNotification),
            deviceIdentifier_);
    } catch (...) {
    }
}

void AUDevice::disableNotifications()
{
    try {
        CANotificationCenter::GetDefaultCenter().RemoveObserver(
            this, CANotificationCenter::EveryName, deviceIdentifier_);
    } catch (...) {
    }
}

void AUDevice::repost(const char* name, const CANotification& notification)
{
    // Stays a default value when the post has no user info, as with the alive and change posts.
    plat::Value info;
    if (const plat::Dictionary* dictionary = notification.GetUserInfo()) info = plat::Value(*dictionary);
    plat::NotificationCenter::defaultCenter().postNotificationName(name, this, std::move(info));
}

void AUDevice::repostAlive(void* device, const CANotification& notification)
{
    // The pointer was registered as an AUDevice, so the cast has to name that same type.
    static_cast<AUDevice*>(device)->repost(AUDeviceAliveDidChange, notification);
}

void AUDevice::repostChange(void* device, const CANotification& notification)
{
    static_cast<AUDevice*>(device)->repost(AUDeviceDidChangeNotification, notification);
}

void AUDevice::repostHogMode(void* device, const CANotification& notification)
{
    static_cast<AUDevice*>(device)->repost(AUDeviceHogModeDidChangeNotification, notification);
}

bool AUDevice::isAlive()
{
    try {
        AUDeviceMonitor* monitor = deviceMonitor();
        return monitor && monitor->IsAlive();
    } catch (...) {
        return false;
    }
}

bool AUDevice::isInHogMode()
{
    try {
        AUDeviceMonitor* monitor = deviceMonitor();
        return monitor && monitor->IsInHogMode();
    } catch (...) {
        return false;
    }
}

std::optional<std::string> AUDevice::hogProcessName()
{
    try {
        AUDeviceMonitor* monitor = deviceMonitor();
        // None also covers a device held by this process and a holder whose name can't be read.
        return monitor ? monitor->CopyHogProcessName() : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// A device without a monitor is not alive, hence not accessible. The two answers are separate
// reads, so the state may change between them.
bool AUDevice::isAccessible() { return isAlive() && !isInHogMode(); }
