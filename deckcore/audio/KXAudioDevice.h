// The core's audio device: the audio library's device object, under a name of the core, whose
// class operations hand the library's device notification names to the core's users (they
// observe a device's notifications without naming the library).
#pragma once

#include "deckcore/audio/AUDevice.h"

class KXAudioDevice : public AUDevice {
    QUOR_OBJECT(KXAudioDevice, AUDevice)
public:
    using AUDevice::AUDevice;

    // "AUDeviceAliveDidChange"
    static const char* aliveDidChangeNotificationName() { return AUDeviceAliveDidChange; }
    // "AUDeviceHogModeDidChangeNotification"
    static const char* hogModeDidChangeNotificationName() { return AUDeviceHogModeDidChangeNotification; }
    // "AUDeviceDidChangeNotification"
    static const char* deviceDidChangeNotification() { return AUDeviceDidChangeNotification; }
};
