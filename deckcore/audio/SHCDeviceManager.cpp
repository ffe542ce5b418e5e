/*
 * Answers questions about the sound system as a whole by forwarding to AudioHardware and turning
 * failure statuses into CAException. The count, index and copy queries share deviceList, which
 * reads the list anew, so nothing is cached between them. Listener calls arrive at the static
 * PropertyChangedEntry, which finds the object through mIdentity and passes the property to the
 * virtual PropertyChanged. Initialize has to come before notifications are expected, and TearDown
 * removes the listener again.
 */
#include "deckcore/audio/SHCDeviceManager.h"

#include "deckcore/audio/CAException.h"

#include <algorithm>
#include <vector>

using plat::AudioHardware;

SHCDeviceManager::SHCDeviceManager()
    : mIdentity(this)
{
}

SHCDeviceManager::~SHCDeviceManager() = default;

void SHCDeviceManager::Initialize() { InstallListeners(); }

void SHCDeviceManager::TearDown() { RemoveListeners(); }

void SHCDeviceManager::InstallListeners()
{
    // The wildcard makes one registration cover the hardware properties; RemoveListeners has to
    // pass the same wildcard, entry and client data to match it.
    CAException::ThrowIfError(AudioHardware::addHardwareListener(
        plat::AudioPropertyWildcardPropertyID, &SHCDeviceManager::PropertyChangedEntry, mIdentity.ClientData()));
}

void SHCDeviceManager::RemoveListeners()
{
    (void)AudioHardware::removeHardwareListener(
        plat::AudioPropertyWildcardPropertyID, &SHCDeviceManager::PropertyChangedEntry, mIdentity.ClientData());
}

void SHCDeviceManager::PropertyChanged(plat::AudioPropertyID) { }

plat::AudioStatus SHCDeviceManager::PropertyChangedEntry(plat::AudioPropertyID property, void* clientData)
{
    try {
        SHCDeviceManager* manager = AUCallbackIdentity<SHCDeviceManager>::Resolve(clientData);
        // Null when the client data leads to no manager any more; the error answer avoids a call
        // on it.
        if (!manager) return plat::AudioHardwareBadDeviceError;
        manager->PropertyChanged(property);
        return 0;
    } catch (const CAException& exception) {
        return exception.GetError();
    } catch (...) {
        return plat::AudioHardwareUnspecifiedError;
    }
}

plat::AudioDeviceID SHCDeviceManager::GetDefaultInputDevice()
{
    plat::AudioDeviceID device = 0;
    CAException::ThrowIfError(AudioHardware::defaultInputDevice(device));
    return device;
}

plat::AudioDeviceID SHCDeviceManager::GetDefaultOutputDevice()
{
    plat::AudioDeviceID device = 0;
    CAException::ThrowIfError(AudioHardware::defaultOutputDevice(device));
    return device;
}

plat::AudioDeviceID SHCDeviceManager::GetDefaultSystemOutputDevice()
{
    plat::AudioDeviceID device = 0;
    CAException::ThrowIfError(AudioHardware::defaultSystemOutputDevice(device));
    return device;
}

namespace {

std::vector<plat::AudioDeviceID> deviceList()
{
    std::vector<plat::AudioDeviceID> devices;
    CAException::ThrowIfError(AudioHardware::devices(devices));
    return devices;
}

} // namespace

uint32_t SHCDeviceManager::GetNumberDevices() const { return uint32_t(deviceList().size()); }

plat::AudioDeviceID SHCDeviceManager::GetDevice(uint32_t index) const
{
    const std::vector<plat::AudioDeviceID> devices = deviceList();
    // The list may have changed since the caller asked for the count, so an index past the end
    // answers AudioDeviceUnknown instead of raising.
    return index < devices.size() ? devices[index] : plat::AudioDeviceUnknown;
}

void SHCDeviceManager::GetDevices(plat::AudioDeviceID* devices, uint32_t& count) const
{
    const std::vector<plat::AudioDeviceID> list = deviceList();
    // With 3 devices, room for 8 copies 3 and sets count to 3; room for 2 copies the first two and
    // leaves count at 2.
    const uint32_t copied = std::min<uint32_t>(count, uint32_t(list.size()));
    std::copy_n(list.begin(), copied, devices);
    count = copied;
}

plat::AudioDeviceID SHCDeviceManager::GetDevice(const std::string& uid) const
{
    plat::AudioDeviceID device = 0;
    CAException::ThrowIfError(AudioHardware::deviceForUID(uid, device));
    return device;
}

plat::RunLoop* SHCDeviceManager::GetRunLoop() const { return nullptr; }

void SHCDeviceManager::SetRunLoop(plat::RunLoop* runLoop)
{
    // Null is accepted and changes nothing, in line with the null that GetRunLoop returns.
    if (runLoop) throw CAException(plat::AudioHardwareIllegalOperationError);
}

bool SHCDeviceManager::IsSleepAllowed() const { return AudioHardware::isSleepAllowed(); }

void SHCDeviceManager::SetIsSleepAllowed(bool allowed) { AudioHardware::setSleepAllowed(allowed); }
