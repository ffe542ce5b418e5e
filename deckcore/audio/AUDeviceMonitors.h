// Process-wide watchers of the two default devices: which device is the default (and whether
// there is one at all), and whether another process holds it in hog mode. Changes become
// notifications of the library's default notification centre, with the side's object
// (AUAudioOutputDeviceObject or AUAudioInputDeviceObject) and, when another process takes hog
// mode, that process's name.
//
// A monitor of each side (AUOutputDeviceMonitor, AUInputDeviceMonitor) and a combined one
// (AUIODeviceMonitor, with listeners and cached states of its own) are made by their
// GetSharedInstance on first use and kept to the end of the process. They are joined from small
// parts: a poster that knows its side, an alive listener over the default-device property of the
// sound layer, and a translator that turns the hog-mode property of the current default device
// into on and off notifications.
//
// Listeners run, and posts are delivered, on the sound layer's notification thread. The cached
// states are atomics that any thread may read. On a server that mixes every client no other
// process ever holds a device, so the hog-mode notifications are not posted there; the parts that
// would post them are kept for the device objects' questions.
#pragma once

#include "deckcore/audio/CANotificationCenter.h"
#include "platform/audio/AudioHardware.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

// Notification names.
inline constexpr char AUAudioDidChangeNotification[] = "AUAudioDidChangeNotification";
inline constexpr char AUAudioDidReviveNotification[] = "AUAudioDidReviveNotification";
inline constexpr char AUAudioDidDieNotification[] = "AUAudioDidDieNotification";
inline constexpr char AUHogModeDidTakeByOtherProcessNotification[] = "AUHogModeDidTakeByOtherProcessNotification";
inline constexpr char AUHogModeDidReleaseByOtherProcessNotification[]
    = "ZPAudioHogModeDidReleaseByOtherProcessNotification";
inline constexpr char AUHogModeProcessNameKey[] = "AUHogModeProcessNameKey";
// Notification objects: observers compare them by address, so each is one constant.
inline constexpr char AUAudioOutputDeviceObject[] = "AUAudioOutputDeviceObject";
inline constexpr char AUAudioInputDeviceObject[] = "AUAudioInputDeviceObject";

using AUNotificationInfo = std::shared_ptr<const plat::Dictionary>;

// A 32-bit device property as the translators read it (hog mode: the owner's process id).
plat::AudioStatus AUReadDeviceProperty32(
    plat::AudioDeviceID device, bool isInput, uint32_t channel, plat::AudioPropertyID property, int32_t& value);

class AUDeviceNotifyPoster {
public:
    virtual const void* GetNotificationObject() { return nullptr; }
    virtual AUNotificationInfo GetNotificationInfo() { return nullptr; }
    virtual ~AUDeviceNotifyPoster() = default;

    // Posts (name, GetNotificationObject, GetNotificationInfo) on the default centre.
    void PostNotification(const char* name);
};

// Follows one default-device property of the sound layer (the default input or output device).
template <plat::AudioPropertyID Property> class AUAudioAliveListener : protected AUDeviceNotifyPoster {
public:
    explicit AUAudioAliveListener(plat::AudioDeviceID device)
        : mDeviceID(device)
    {
    }
    ~AUAudioAliveListener() override { RemoveAliveListener(); }

    plat::AudioDeviceID GetAliveDeviceID() const { return mDeviceID.load(std::memory_order_acquire); }

    // The listener goes in once the object is whole (the sound layer may call it at once, on its
    // own thread); the shared-instance factory adds it.
    void AddAliveListener()
    {
        (void)plat::AudioHardware::addHardwareListener(Property, &AUAudioAliveListener::ListenerProc, this);
    }
    void RemoveAliveListener()
    {
        (void)plat::AudioHardware::removeHardwareListener(Property, &AUAudioAliveListener::ListenerProc, this);
    }

protected:
    virtual plat::AudioDeviceID GetUpdatedDeviceID() = 0;
    virtual void DeviceDidChange() { }
    virtual void DeviceDidRevive() { DeviceDidChange(); }
    virtual void DeviceDidDie() { DeviceDidChange(); }

    // The default-device change: store the new device first, then tell the hooks and post.
    static plat::AudioStatus ListenerProc(plat::AudioPropertyID property, void* clientData)
    {
        if (!clientData || property != Property) return 0;
        auto* self = static_cast<AUAudioAliveListener*>(clientData);
        try {
            const plat::AudioDeviceID old = self->GetAliveDeviceID();
            plat::AudioDeviceID now = 0;
            try {
                now = self->GetUpdatedDeviceID();
            } catch (...) {
                now = 0;
            }
            self->mDeviceID.store(now, std::memory_order_release);
            if ((old != 0) == (now != 0)) {
                self->DeviceDidChange();
                self->PostNotification(AUAudioDidChangeNotification);
            } else if (now != 0) {
                self->DeviceDidRevive();
                self->PostNotification(AUAudioDidReviveNotification);
            } else {
                self->DeviceDidDie();
                self->PostNotification(AUAudioDidDieNotification);
            }
        } catch (...) {
            // An observer's failure ends this call only; the new device is stored already.
        }
        return 0;
    }

    std::atomic<plat::AudioDeviceID> mDeviceID;
};

class AUDefaultOutputDeviceAliveListener : public AUAudioAliveListener<plat::AudioHardwarePropertyDefaultOutputDevice> {
public:
    AUDefaultOutputDeviceAliveListener();

protected:
    const void* GetNotificationObject() override { return AUAudioOutputDeviceObject; }
    plat::AudioDeviceID GetUpdatedDeviceID() override;
};

class AUDefaultInputDeviceAliveListener : public AUAudioAliveListener<plat::AudioHardwarePropertyDefaultInputDevice> {
public:
    AUDefaultInputDeviceAliveListener();

protected:
    const void* GetNotificationObject() override { return AUAudioInputDeviceObject; }
    plat::AudioDeviceID GetUpdatedDeviceID() override;
};

// Turns one 32-bit device property of a section and channel into on and off notifications.
template <plat::AudioPropertyID Property, bool IsInput, uint32_t Channel>
class AUDeviceNotifyTranslator : protected AUDeviceNotifyPoster {
public:
    ~AUDeviceNotifyTranslator() override = default;

    virtual void PostConstructor()
    {
        ReadValue();
        AddListener();
    }
    virtual void PreDestructor() { RemoveListener(); }
    virtual bool IsOn() = 0;
    virtual plat::AudioDeviceID GetDeviceID() = 0;
    virtual const char* GetOnNotificationName() = 0;
    virtual const char* GetOffNotificationName() = 0;
    virtual void AddListener()
    {
        (void)plat::AudioHardware::addDeviceListener(GetDeviceID(), Channel,
            IsInput ? plat::AudioSection::Input : plat::AudioSection::Output, Property,
            &AUDeviceNotifyTranslator::ListenerProc, this);
    }
    virtual void RemoveListener()
    {
        (void)plat::AudioHardware::removeDeviceListener(GetDeviceID(), Channel,
            IsInput ? plat::AudioSection::Input : plat::AudioSection::Output, Property,
            &AUDeviceNotifyTranslator::ListenerProc, this);
    }

    // Reads the property of the current device; a failure keeps the value as it was.
    void ReadValue()
    {
        int32_t value = mValue.load(std::memory_order_acquire);
        if (AUReadDeviceProperty32(GetDeviceID(), IsInput, Channel, Property, value) == 0)
            mValue.store(value, std::memory_order_release);
    }

protected:
    static plat::AudioStatus ListenerProc(
        plat::AudioDeviceID, uint32_t, bool, plat::AudioPropertyID property, void* clientData)
    {
        if (!clientData || property != Property) return 0;
        auto* self = static_cast<AUDeviceNotifyTranslator*>(clientData);
        try {
            const bool before = self->IsOn();
            self->ReadValue();
            const bool after = self->IsOn();
            if (before != after)
                self->PostNotification(after ? self->GetOnNotificationName() : self->GetOffNotificationName());
        } catch (...) {
        }
        return 0;
    }

    std::atomic<int32_t> mValue { 0 };
};

template <bool IsInput>
class AUHogModeNotifyTranslator : public AUDeviceNotifyTranslator<plat::AudioDevicePropertyHogMode, IsInput, 0> {
public:
    // Held by another process: an owner that is neither none (0, -1) nor this process.
    bool IsOn() override;
    const char* GetOnNotificationName() override { return AUHogModeDidTakeByOtherProcessNotification; }
    const char* GetOffNotificationName() override { return AUHogModeDidReleaseByOtherProcessNotification; }
    // The holding process's name while another process holds the device.
    std::optional<std::string> CopyHogProcessName();

protected:
    // { AUHogModeProcessNameKey: name } when the holder's name can be had, else none.
    AUNotificationInfo GetNotificationInfo() override;

private:
    AUNotificationInfo mInfo;
};

class AUDefaultInputDeviceHogModeNotifyTranslator : public AUHogModeNotifyTranslator<true> {
protected:
    const void* GetNotificationObject() override { return AUAudioInputDeviceObject; }
};

class AUDefaultOutputDeviceHogModeNotifyTranslator : public AUHogModeNotifyTranslator<false> {
protected:
    const void* GetNotificationObject() override { return AUAudioOutputDeviceObject; }
};

class AUDeviceMonitor {
public:
    virtual bool IsAlive() = 0;
    virtual bool IsInHogMode() = 0;
    virtual std::optional<std::string> CopyHogProcessName() = 0;
    virtual ~AUDeviceMonitor() = default;
    // Adds the monitor's alive listeners (the factory calls it once the monitor is whole).
    virtual void StartWatching() = 0;
};

template <class AliveListener, class Translator>
class AUDefaultDeviceMonitor : public AUDeviceMonitor, public AliveListener, public Translator {
public:
    bool IsAlive() override { return AliveListener::GetAliveDeviceID() != 0; }
    bool IsInHogMode() override { return Translator::IsOn(); }
    std::optional<std::string> CopyHogProcessName() override { return Translator::CopyHogProcessName(); }
    void StartWatching() override { AliveListener::AddAliveListener(); }

    // The device whose hog mode is watched: the current default.
    plat::AudioDeviceID GetDeviceID() override { return AliveListener::GetAliveDeviceID(); }

protected:
    // The hog-mode watch moves to the new default device. The listener on the previous device
    // stays: its later calls read the current device and post only when the state differs.
    void DeviceDidChange() override
    {
        Translator::RemoveListener();
        Translator::ReadValue();
        Translator::AddListener();
    }
};

template <class Monitor> class AUSharedInstanceFactory {
public:
    // Made, started and kept to the end of the process on first use (from any thread).
    static Monitor* GetSharedInstance()
    {
        static Monitor* instance = [] {
            auto* monitor = new Monitor;
            monitor->StartWatching();
            monitor->PostConstructor();
            return monitor;
        }();
        return instance;
    }
};

class AUOutputDeviceMonitor
    : public AUDefaultDeviceMonitor<AUDefaultOutputDeviceAliveListener, AUDefaultOutputDeviceHogModeNotifyTranslator>,
      public AUSharedInstanceFactory<AUOutputDeviceMonitor> { };

class AUInputDeviceMonitor
    : public AUDefaultDeviceMonitor<AUDefaultInputDeviceAliveListener, AUDefaultInputDeviceHogModeNotifyTranslator>,
      public AUSharedInstanceFactory<AUInputDeviceMonitor> { };

// Both sides at once, with listeners and states apart from the single-side monitors'. Its own
// questions are the output side's; the input side's have names of their own.
class AUIODeviceMonitor : public AUOutputDeviceMonitor,
                          public AUInputDeviceMonitor,
                          public AUSharedInstanceFactory<AUIODeviceMonitor> {
public:
    using AUSharedInstanceFactory<AUIODeviceMonitor>::GetSharedInstance;

    bool IsAlive() override { return AUOutputDeviceMonitor::IsAlive(); }
    bool IsInHogMode() override { return AUOutputDeviceMonitor::IsInHogMode(); }
    std::optional<std::string> CopyHogProcessName() override { return AUOutputDeviceMonitor::CopyHogProcessName(); }
    void StartWatching() override;
    void PostConstructor() override;
    void PreDestructor() override;

    bool IsInputAlive() { return AUDefaultInputDeviceAliveListener::GetAliveDeviceID() != 0; }
    bool IsInputInHogMode() { return AUDefaultInputDeviceHogModeNotifyTranslator::IsOn(); }
};
