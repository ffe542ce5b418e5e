// The connection to the sound server is being brought in; until then the hardware is empty: no
// devices, no defaults, every device operation answers that nothing runs.
#include "platform/audio/AudioHardware.h"

#include <unistd.h>

namespace plat {

namespace {
bool gSleepAllowed = true;
}

bool AudioHardware::isConnected() { return false; }
bool AudioHardware::reconnect(double) { return false; }
void AudioHardware::disconnect() { }
AudioStatus AudioHardware::devices(std::vector<AudioDeviceID>& out)
{
    out.clear();
    return AudioHardwareNoError;
}
AudioStatus AudioHardware::defaultInputDevice(AudioDeviceID& out)
{
    out = AudioDeviceUnknown;
    return AudioHardwareNotRunningError;
}
AudioStatus AudioHardware::defaultOutputDevice(AudioDeviceID& out)
{
    out = AudioDeviceUnknown;
    return AudioHardwareNotRunningError;
}
AudioStatus AudioHardware::defaultSystemOutputDevice(AudioDeviceID& out) { return defaultOutputDevice(out); }
AudioStatus AudioHardware::setDefaultInputDevice(AudioDeviceID) { return AudioHardwareNotRunningError; }
AudioStatus AudioHardware::setDefaultOutputDevice(AudioDeviceID) { return AudioHardwareNotRunningError; }
AudioStatus AudioHardware::deviceForUID(const std::string&, AudioDeviceID& out)
{
    out = AudioDeviceUnknown;
    return AudioHardwareNoError;
}
bool AudioHardware::isSleepAllowed() { return gSleepAllowed; }
void AudioHardware::setSleepAllowed(bool allowed) { gSleepAllowed = allowed; }
AudioStatus AudioHardware::addHardwareListener(AudioPropertyID, AudioHardwarePropertyListenerProc, void*)
{
    return AudioHardwareNoError;
}
AudioStatus AudioHardware::removeHardwareListener(AudioPropertyID, AudioHardwarePropertyListenerProc, void*)
{
    return AudioHardwareNoError;
}
AudioStatus AudioHardware::deviceName(AudioDeviceID, std::string&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::deviceManufacturer(AudioDeviceID, std::string&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::deviceUID(AudioDeviceID, std::string&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::isAlive(AudioDeviceID, bool&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::isRunning(AudioDeviceID, bool&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::latency(AudioDeviceID, bool, uint32_t&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::safetyOffset(AudioDeviceID, bool, uint32_t&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::serverName(AudioDeviceID, std::string&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::isSink(AudioDeviceID, bool&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::streamConfiguration(AudioDeviceID, bool, std::vector<AudioStreamConfiguration>&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::streamFormat(AudioDeviceID, bool, AudioStreamBasicDescription&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::setStreamFormat(AudioDeviceID, bool, const AudioStreamBasicDescription&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::physicalFormat(AudioDeviceID, bool, AudioStreamBasicDescription&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::setPhysicalFormat(AudioDeviceID, bool, const AudioStreamBasicDescription&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::availableFormats(AudioDeviceID, bool, std::vector<AudioStreamBasicDescription>&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::bufferFrameSize(AudioDeviceID, uint32_t&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::setBufferFrameSize(AudioDeviceID, uint32_t) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::volumeDecibels(AudioDeviceID, bool, uint32_t, float&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::setVolumeDecibels(AudioDeviceID, bool, uint32_t, float)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::volumeScalar(AudioDeviceID, bool, uint32_t, float&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::setVolumeScalar(AudioDeviceID, bool, uint32_t, float) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::mute(AudioDeviceID, bool, uint32_t, bool&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::setMute(AudioDeviceID, bool, uint32_t, bool) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::playThru(AudioDeviceID, uint32_t, bool&) { return AudioHardwareUnknownPropertyError; }
AudioStatus AudioHardware::setPlayThru(AudioDeviceID, uint32_t, bool) { return AudioHardwareUnknownPropertyError; }
AudioStatus AudioHardware::hogModeOwner(AudioDeviceID, pid_t&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::setHogModeOwner(AudioDeviceID, pid_t&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::supportsMixing(AudioDeviceID, bool&) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::setSupportsMixing(AudioDeviceID, bool) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::addDeviceListener(
    AudioDeviceID, uint32_t, AudioSection, AudioPropertyID, AudioDevicePropertyListenerProc, void*)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::removeDeviceListener(
    AudioDeviceID, uint32_t, AudioSection, AudioPropertyID, AudioDevicePropertyListenerProc, void*)
{
    return AudioHardwareNoError;
}
AudioStatus AudioHardware::createIOProcID(AudioDeviceID, AudioDeviceIOProc, void*, AudioDeviceIOProcID& out)
{
    out = 0;
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::destroyIOProcID(AudioDeviceID, AudioDeviceIOProcID) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::startIOProc(AudioDeviceID, AudioDeviceIOProcID) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::stopIOProc(AudioDeviceID, AudioDeviceIOProcID) { return AudioHardwareBadDeviceError; }
AudioStatus AudioHardware::ioProcStreamUsage(AudioDeviceID, AudioDeviceIOProcID, bool, std::vector<bool>&)
{
    return AudioHardwareBadDeviceError;
}
AudioStatus AudioHardware::setIOProcStreamUsage(AudioDeviceID, AudioDeviceIOProcID, bool, const std::vector<bool>&)
{
    return AudioHardwareBadDeviceError;
}
bool AudioHardware::isIOThread() { return false; }
bool AudioHardware::isNotificationThread() { return false; }
void AudioHardware::waitForNotifications() { }

} // namespace plat
