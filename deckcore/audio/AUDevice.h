// The object-level face of the audio library's two default devices: whether the device is alive,
// whether another process holds it in hog mode and which, and, on request, the library's device
// notifications posted again on the platform's default notification centre under names of their
// own, with the device object as their object (on the thread the library posts on: the sound
// layer's notification thread; observers that touch the interface move to the main thread).
//
// The two default devices live to the end of the process. An object that enabled notifications
// disables them before its last release: destruction does not.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <optional>
#include <string>

class AUDeviceMonitor;
class AUOutputDevice;
class AUInputDevice;
class CANotification;

// Notification names.
inline constexpr char AUDeviceAliveDidChange[] = "AUDeviceAliveDidChange";
inline constexpr char AUDeviceDidChangeNotification[] = "AUDeviceDidChangeNotification";
inline constexpr char AUDeviceHogModeDidChangeNotification[] = "AUDeviceHogModeDidChangeNotification";

class AUDevice : public plat::Object {
    QUOR_OBJECT(AUDevice, plat::Object)
public:
    // The identifier also names the library's notification object the device listens to, which
    // is compared by address: it must outlive the device (the two sides' constants do).
    explicit AUDevice(const char* deviceIdentifier);

    const char* deviceIdentifier() const { return deviceIdentifier_; }

    // The process-wide devices of each side (the same object on every call).
    static AUOutputDevice* defaultOutputDevice();
    static AUInputDevice* defaultInputDevice();

    // The side's shared monitor, made (and watching) on the first call; none for a device of no
    // side.
    virtual AUDeviceMonitor* deviceMonitor() { return nullptr; }

    // Registering twice registers nothing new. Failures are swallowed.
    void enableNotifications();
    // Every registration of the device goes, whatever its name.
    void disableNotifications();

    // These never raise: NO (or none) when the monitor cannot tell.
    bool isAlive();
    bool isInHogMode();
    std::optional<std::string> hogProcessName();
    bool isAccessible();

private:
    static void repostAlive(void* device, const CANotification& notification);
    static void repostChange(void* device, const CANotification& notification);
    static void repostHogMode(void* device, const CANotification& notification);
    void repost(const char* name, const CANotification& notification);

    const char* deviceIdentifier_;
};

class AUOutputDevice : public AUDevice {
    QUOR_OBJECT(AUOutputDevice, AUDevice)
public:
    using AUDevice::AUDevice;
    AUDeviceMonitor* deviceMonitor() override;
};

class AUInputDevice : public AUDevice {
    QUOR_OBJECT(AUInputDevice, AUDevice)
public:
    using AUDevice::AUDevice;
    AUDeviceMonitor* deviceMonitor() override;
};
