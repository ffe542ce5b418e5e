#include "deckcore/audio/AUDefaultInputDevice.h"

#include "deckcore/audio/AUDeviceMonitors.h"
#include "deckcore/audio/SHCDeviceManager.h"

AUDefaultInputDevice::AUDefaultInputDevice()
    : AUDefaultDevice(GetDefaultInputDeviceID())
{
    // The device follows what a monitor of its side posts: one must watch from the start, or a
    // device made before anyone asked a monitor would never hear of its first change.
    (void)AUIODeviceMonitor::GetSharedInstance();
}

plat::AudioDeviceID AUDefaultInputDevice::GetDefaultInputDeviceID()
{
    return SHCDeviceManager::GetDefaultInputDevice();
}

plat::AudioDeviceID AUDefaultInputDevice::GetUpdatedDeviceID() { return SHCDeviceManager::GetDefaultInputDevice(); }

const void* AUDefaultInputDevice::GetDeviceRepresentedNotificationObject() { return AUAudioInputDeviceObject; }

bool AUDefaultInputDevice::IsHog() { return AUIODeviceMonitor::GetSharedInstance()->IsInputInHogMode(); }
