// The default-following device of the input side: the server's default source (or the sink
// whose monitor is the default source). The recorder's device derives from it.
#pragma once

#include "deckcore/audio/AUDefaultDevice.h"

class AUDefaultInputDevice : public AUDefaultDevice {
public:
    // On the current default input device; raises CAException when it cannot be read. Makes the
    // combined monitor, which tells it of changes, when there is none yet.
    AUDefaultInputDevice();

    static plat::AudioDeviceID GetDefaultInputDeviceID();

    plat::AudioDeviceID GetUpdatedDeviceID() override;
    const void* GetDeviceRepresentedNotificationObject() override;
    // The combined monitor's input side, made and started on first use.
    bool IsHog() override;
};
