#include "deckcore/audio/AUDefaultDevice.h"

#include "deckcore/audio/CANotificationCenter.h"

// One registration with the centre: calls the device's DeviceNeedsUpdate for every notification
// about the side's object, and unregisters when it goes.
class AUDefaultDevice::Observer {
public:
    Observer(AUDefaultDevice& device, const void* object)
        : mDevice(device)
        , mObject(object)
    {
        CANotificationCenter::GetDefaultCenter().AddObserver(
            this, &Observer::Callback, CANotificationCenter::EveryName, mObject);
    }
    ~Observer()
    {
        CANotificationCenter::GetDefaultCenter().RemoveObserver(this, CANotificationCenter::EveryName, mObject);
    }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

private:
    static void Callback(void* observer, const CANotification& notification)
    {
        static_cast<Observer*>(observer)->mDevice.DeviceNeedsUpdate(notification);
    }

    AUDefaultDevice& mDevice;
    const void* mObject;
};

AUDefaultDevice::AUDefaultDevice(plat::AudioDeviceID device)
    : SHCDevice(device)
{
}

AUDefaultDevice::~AUDefaultDevice() = default;

void AUDefaultDevice::Initialize()
{
    SHCDevice::Initialize();
    mInitialized = true;
}

void AUDefaultDevice::TearDown()
{
    mInitialized = false;
    mInitializeOnRevival = false;
    try {
        SHCDevice::TearDown();
    } catch (...) {
    }
}

void AUDefaultDevice::InstallListeners()
{
    if (!mObserver) mObserver = std::make_unique<Observer>(*this, GetDeviceRepresentedNotificationObject());
}

void AUDefaultDevice::RemoveListeners() { mObserver.reset(); }

void AUDefaultDevice::Start()
{
    SHCDevice::Start();
    mStarted = true;
}

void AUDefaultDevice::Stop()
{
    mStarted = false;
    mRestartOnRevival = false;
    try {
        SHCDevice::Stop();
    } catch (...) {
    }
}

void AUDefaultDevice::DeviceNeedsUpdate(const CANotification&)
{
    const plat::AudioDeviceID old = GetDeviceID();
    const plat::AudioDeviceID now = IsHog() ? 0 : GetUpdatedDeviceID();
    if (old == 0 && now == 0) return;
    if (old == 0) {
        // Revival.
        SetDeviceID(now);
        DeviceDidRevive();
        if (mInitializeOnRevival) {
            mInitializeOnRevival = false;
            Initialize();
            if (mRestartOnRevival) {
                mRestartOnRevival = false;
                Start();
            }
        }
        return;
    }
    if (now != 0) {
        // A change, also to the same device.
        const bool wasInitialized = mInitialized;
        const bool wasStarted = mStarted;
        if (wasStarted) Stop();
        if (wasInitialized) TearDown();
        DeviceDidDie();
        SetDeviceID(now);
        DeviceDidRevive();
        if (wasInitialized) Initialize();
        if (wasStarted) Start();
        return;
    }
    // Death.
    const bool wasStarted = mStarted;
    const bool wasInitialized = mInitialized;
    Stop();
    TearDown();
    DeviceDidDie();
    mRestartOnRevival = wasStarted;
    mInitializeOnRevival = wasInitialized;
    SetDeviceID(0);
    // Tearing down took the registration with it; without one the device would never hear that a
    // device came back. It listens on while absent, until its owner tears it down.
    if (wasInitialized) InstallListeners();
}
