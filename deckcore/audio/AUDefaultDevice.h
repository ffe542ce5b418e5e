// A device that stays on the system's default device of its side. It observes, on the library's
// default notification centre, every notification the default-device monitors post for its side,
// and after each one runs again on the current default device (or on none while another process
// holds that device). When the device goes it stops, tears down and remembers how far it was;
// when a device comes back it initialises and starts again as far as it was.
//
// The re-evaluation runs on the thread the monitors post on (the sound layer's notification
// thread) while the I/O procedure runs on the I/O thread until Stop returns; subclasses guard what
// they share between the two. It learns of changes only while some monitor of its side watches:
// the input side makes the combined monitor when it is made. An absent device that was
// initialised keeps its registration, so that it hears a device come back.
//
// The owner calls TearDown before destroying the device; destruction alone unregisters nothing.
#pragma once

#include "deckcore/audio/SHCDevice.h"

#include <atomic>
#include <memory>

class CANotification;

class AUDefaultDevice : public SHCDevice {
public:
    explicit AUDefaultDevice(plat::AudioDeviceID device);
    ~AUDefaultDevice() override;

    void Initialize() override;
    // Never raises; the flags are cleared all the same.
    void TearDown() override;
    // Registers with the notification centre for its side; no sound-layer listener.
    void InstallListeners() override;
    void RemoveListeners() override;
    void Start() override;
    // Never raises; the flags are cleared all the same.
    void Stop() override;

    virtual void DeviceDidDie() { }
    virtual void DeviceDidRevive() { }
    // The current default device of the side.
    virtual plat::AudioDeviceID GetUpdatedDeviceID() = 0;
    // Whether another process holds that device.
    virtual bool IsHog() = 0;
    // The side's notification object of the monitors.
    virtual const void* GetDeviceRepresentedNotificationObject() = 0;
    // Re-evaluates the device, whatever the notification says. A failure of Initialize, Start or
    // GetUpdatedDeviceID passes out to the poster; the flags stay as far as the sequence got.
    virtual void DeviceNeedsUpdate(const CANotification& notification);

    bool IsInitialized() const { return mInitialized; }
    bool IsStarted() const { return mStarted; }
    bool WillRestartOnRevival() const { return mRestartOnRevival; }
    bool WillInitializeOnRevival() const { return mInitializeOnRevival; }

private:
    class Observer;

    std::atomic<bool> mInitialized { false };
    std::atomic<bool> mStarted { false };
    std::atomic<bool> mRestartOnRevival { false };
    std::atomic<bool> mInitializeOnRevival { false };
    std::unique_ptr<Observer> mObserver;
};
