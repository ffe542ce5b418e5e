/*
 * Supplies the reads behind the watchers: the default device of each side, the process that owns
 * hog mode and that process's name. The alive listeners call in here for the new device, and the
 * translators for the new owner. What they cache then decides which notification goes out and what
 * information goes with it.
 */
#include "deckcore/audio/AUDeviceMonitors.h"

#include "deckcore/audio/SHCDeviceManager.h"

#include <fstream>
#include <unistd.h>

void AUDeviceNotifyPoster::PostNotification(const char* name)
{
    CANotificationCenter::GetDefaultCenter().PostNotification(
        std::optional<std::string>(name), GetNotificationObject(), GetNotificationInfo());
}

plat::AudioStatus AUReadDeviceProperty32(
    plat::AudioDeviceID device, bool, uint32_t, plat::AudioPropertyID property, int32_t& value)
{
    // Any other property is refused with the value untouched, so ReadValue keeps what it had
    // cached.
    if (property != plat::AudioDevicePropertyHogMode) return plat::AudioHardwareUnknownPropertyError;
    pid_t owner = -1;
    const plat::AudioStatus status = plat::AudioHardware::hogModeOwner(device, owner);
    if (status == 0) value = int32_t(owner);
    return status;
}

namespace {

plat::AudioDeviceID readDefault(plat::AudioDeviceID (*read)())
{
    // Used while a monitor is being constructed: a failed read becomes 0, meaning no device,
    // rather than stopping the construction. Later reads may throw, because ListenerProc catches
    // them.
    try {
        return read();
    } catch (...) {
        return 0;
    }
}

// The name a process goes by, from the process table.
std::optional<std::string> processName(pid_t pid)
{
    // A process that has ended has no such entry, which gives no name.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name) || name.empty()) return std::nullopt;
    return name;
}

} // namespace

AUDefaultOutputDeviceAliveListener::AUDefaultOutputDeviceAliveListener()
    : AUAudioAliveListener(readDefault(&SHCDeviceManager::GetDefaultOutputDevice))
{
}

plat::AudioDeviceID AUDefaultOutputDeviceAliveListener::GetUpdatedDeviceID()
{
    return SHCDeviceManager::GetDefaultOutputDevice();
}

AUDefaultInputDeviceAliveListener::AUDefaultInputDeviceAliveListener()
    : AUAudioAliveListener(readDefault(&SHCDeviceManager::GetDefaultInputDevice))
{
}

plat::AudioDeviceID AUDefaultInputDeviceAliveListener::GetUpdatedDeviceID()
{
    return SHCDeviceManager::GetDefaultInputDevice();
}

template <bool IsInput> bool AUHogModeNotifyTranslator<IsInput>::IsOn()
{
    const int32_t owner = this->mValue.load(std::memory_order_acquire);
    // If this process is 500, owner 742 counts as on, while 500, 0 and -1 count as off.
    return owner != 0 && owner != -1 && owner != int32_t(::getpid());
}

template <bool IsInput> std::optional<std::string> AUHogModeNotifyTranslator<IsInput>::CopyHogProcessName()
{
    if (!IsOn()) return std::nullopt;
    // The owner is loaded again and may have changed since the test; if it became -1, no entry
    // matches and there is no name.
    return processName(pid_t(this->mValue.load(std::memory_order_acquire)));
}

template <bool IsInput> AUNotificationInfo AUHogModeNotifyTranslator<IsInput>::GetNotificationInfo()
{
    // Runs after the new owner is stored, so a release finds no holder and drops the name kept
    // from the last take.
    if (const std::optional<std::string> name = CopyHogProcessName())
        mInfo = std::make_shared<const plat::Dictionary>(
            plat::Dictionary { { AUHogModeProcessNameKey, plat::Value(*name) } });
    else
        mInfo.reset();
    return mInfo;
}

// The member bodies are in this source file, so both sides are instantiated here for other files
// to link with.
template class AUHogModeNotifyTranslator<true>;
template class AUHogModeNotifyTranslator<false>;

void AUIODeviceMonitor::StartWatching()
{
    AUOutputDeviceMonitor::StartWatching();
    AUInputDeviceMonitor::StartWatching();
}

void AUIODeviceMonitor::PostConstructor()
{
    // Each side reads its owner first and then listens, on the device its own alive listener
    // holds.
    AUDefaultOutputDeviceHogModeNotifyTranslator::PostConstructor();
    AUDefaultInputDeviceHogModeNotifyTranslator::PostConstructor();
}

void AUIODeviceMonitor::PreDestructor()
{
    // Only the hog-mode listeners go here; the alive listeners are removed by their own
    // destructors.
    AUDefaultOutputDeviceHogModeNotifyTranslator::RemoveListener();
    AUDefaultInputDeviceHogModeNotifyTranslator::RemoveListener();
}
