// The sound server as a whole: the default input, output and alert devices, the list of devices,
// a device by its UID and whether the machine may sleep while sound runs. The default-device reads
// need no manager object; one is needed only for the hardware listener, whose calls become the
// virtual operation PropertyChanged on the sound layer's notification thread.
//
// A failing sound-layer call raises CAException with its status (but the removal of the listener,
// whose answer is ignored).
#pragma once

#include "deckcore/audio/AUCallbackIdentity.h"
#include "platform/audio/AudioHardware.h"

#include <string>

namespace plat {
class RunLoop;
}

class SHCDeviceManager {
public:
    SHCDeviceManager();
    virtual ~SHCDeviceManager();
    SHCDeviceManager(const SHCDeviceManager&) = delete;
    SHCDeviceManager& operator=(const SHCDeviceManager&) = delete;

    virtual void Initialize();
    virtual void TearDown();
    virtual void InstallListeners();
    virtual void RemoveListeners();
    virtual void PropertyChanged(plat::AudioPropertyID property);

    static plat::AudioStatus PropertyChangedEntry(plat::AudioPropertyID property, void* clientData);

    static plat::AudioDeviceID GetDefaultInputDevice();
    static plat::AudioDeviceID GetDefaultOutputDevice();
    static plat::AudioDeviceID GetDefaultSystemOutputDevice();

    uint32_t GetNumberDevices() const;
    // The device at `index` in the server's order, or 0 past the end.
    plat::AudioDeviceID GetDevice(uint32_t index) const;
    // Copies at most `count` devices; `count` becomes the number copied.
    void GetDevices(plat::AudioDeviceID* devices, uint32_t& count) const;
    // The device of that UID, or 0.
    plat::AudioDeviceID GetDevice(const std::string& uid) const;

    // Notifications come on the sound layer's own thread, not on a run loop: the run loop is
    // none, and choosing one raises AudioHardwareIllegalOperationError (none is accepted).
    plat::RunLoop* GetRunLoop() const;
    void SetRunLoop(plat::RunLoop* runLoop);

    bool IsSleepAllowed() const;
    void SetIsSleepAllowed(bool allowed);

private:
    AUCallbackIdentity<SHCDeviceManager> mIdentity;
};
