/*
 * Forwards the operations of one sound device to AudioHardware with the stored device identifier;
 * a failure status becomes a CAException through check. Registration hands the sound layer a
 * static entry function together with the client data of mIdentity, and the entry resolves that
 * data back to the object before it calls the virtual IOProc or PropertyChanged. Start, Stop and
 * the stream-usage calls also pass mIOProcID, so InstallIOProc has to run before them. Input and
 * output variants of an operation differ by one bool, true for input.
 */
#include "deckcore/audio/SHCDevice.h"

#include "deckcore/audio/CAException.h"

#include <algorithm>
#include <unistd.h>

using plat::AudioHardware;
using plat::AudioStreamBasicDescription;

namespace {

void check(plat::AudioStatus status) { CAException::ThrowIfError(status); }

} // namespace

SHCDevice::SHCDevice(plat::AudioDeviceID device)
    : mDeviceID(device)
    , mIdentity(this)
{
}

SHCDevice::~SHCDevice() = default;

// Goes through the virtual install methods, so a subclass's overrides take part. When creating the
// procedure raises, the listener step is not reached; TearDown still fits after a partial run,
// because RemoveIOProc tests its flag and RemoveListeners drops the status it gets.
void SHCDevice::Initialize()
{
    InstallIOProc();
    InstallListeners();
}

// Undoes Initialize in reverse order. Neither removal checks its status, so a failed removal of
// the listener doesn't keep the procedure from being removed.
void SHCDevice::TearDown()
{
    RemoveListeners();
    RemoveIOProc();
}

void SHCDevice::InstallIOProc()
{
    // A second call does nothing, which keeps the object to one procedure and stops the first
    // identifier from being overwritten and lost.
    if (mIOProcID) return;
    plat::AudioDeviceIOProcID id = 0;
    check(AudioHardware::createIOProcID(mDeviceID, &SHCDevice::IOProcEntry, mIdentity.ClientData(), id));
    // Stored only after check passed: a failed creation leaves mIOProcID at 0, so
    // IsIOProcInstalled answers false and a later call tries again.
    mIOProcID = id;
}

void SHCDevice::RemoveIOProc()
{
    if (!mIOProcID) return;
    (void)AudioHardware::destroyIOProcID(mDeviceID, mIOProcID);
    // Cleared whatever destroyIOProcID answered, so the object counts as uninstalled and
    // InstallIOProc can create a new procedure.
    mIOProcID = 0;
}

void SHCDevice::InstallListeners()
{
    // The wildcards for channel, section and property let one registration cover them all;
    // PropertyChanged learns from its arguments which one changed. No installed flag is kept here,
    // unlike for the procedure, so pair a call with one RemoveListeners, which has to name the
    // same wildcards, entry and client data.
    check(AudioHardware::addDeviceListener(mDeviceID, plat::AudioPropertyWildcardChannel, plat::AudioSection::Wildcard,
        plat::AudioPropertyWildcardPropertyID, &SHCDevice::PropertyChangedEntry, mIdentity.ClientData()));
}

void SHCDevice::RemoveListeners()
{
    (void)AudioHardware::removeDeviceListener(mDeviceID, plat::AudioPropertyWildcardChannel,
        plat::AudioSection::Wildcard, plat::AudioPropertyWildcardPropertyID, &SHCDevice::PropertyChangedEntry,
        mIdentity.ClientData());
}

void SHCDevice::Start()
{
    // Without an installed procedure the sound layer answers for the identifier 0.
    check(AudioHardware::startIOProc(mDeviceID, mIOProcID));
}

void SHCDevice::Stop() { check(AudioHardware::stopIOProc(mDeviceID, mIOProcID)); }

// The base version does nothing and leaves the output buffers as they came; a subclass overrides
// it to supply or consume sound.
void SHCDevice::IOProc(const plat::AudioTimeStamp*, const plat::AudioBufferList*, const plat::AudioTimeStamp*,
    plat::AudioBufferList*, const plat::AudioTimeStamp*)
{
}

void SHCDevice::PropertyChanged(uint32_t, bool, plat::AudioPropertyID) { }

plat::AudioStatus SHCDevice::IOProcEntry(plat::AudioDeviceID, const plat::AudioTimeStamp* now,
    const plat::AudioBufferList* input, const plat::AudioTimeStamp* inputTime, plat::AudioBufferList* output,
    const plat::AudioTimeStamp* outputTime, void* clientData)
{
    try {
        SHCDevice* device = AUCallbackIdentity<SHCDevice>::Resolve(clientData);
        // Null when the client data no longer leads to an object, so a late call is answered with
        // an error and touches no member.
        if (!device) return plat::AudioHardwareBadDeviceError;
        device->IOProc(now, input, inputTime, output, outputTime);
        return 0;
    } catch (const CAException& exception) {
        return exception.GetError();
    } catch (...) {
        return plat::AudioHardwareUnspecifiedError;
    }
}

plat::AudioStatus SHCDevice::PropertyChangedEntry(
    plat::AudioDeviceID, uint32_t channel, bool isInput, plat::AudioPropertyID property, void* clientData)
{
    try {
        SHCDevice* device = AUCallbackIdentity<SHCDevice>::Resolve(clientData);
        if (!device) return plat::AudioHardwareBadDeviceError;
        device->PropertyChanged(channel, isInput, property);
        return 0;
    } catch (const CAException& exception) {
        return exception.GetError();
    } catch (...) {
        return plat::AudioHardwareUnspecifiedError;
    }
}

// MARK: Facts

std::string SHCDevice::CopyName() const
{
    std::string name;
    check(AudioHardware::deviceName(mDeviceID, name));
    return name;
}

std::string SHCDevice::CopyManufacturer() const
{
    std::string name;
    check(AudioHardware::deviceManufacturer(mDeviceID, name));
    return name;
}

std::string SHCDevice::CopyUID() const
{
    std::string uid;
    check(AudioHardware::deviceUID(mDeviceID, uid));
    return uid;
}

bool SHCDevice::IsAlive() const
{
    // The starting value is never the answer to a failed read, because check raises before the
    // return. The same holds for the other readers that start from 0, false, true or -1 and go
    // through check.
    bool alive = false;
    check(AudioHardware::isAlive(mDeviceID, alive));
    return alive;
}

bool SHCDevice::IsRunning() const
{
    bool running = false;
    check(AudioHardware::isRunning(mDeviceID, running));
    return running;
}

uint32_t SHCDevice::GetInputLatency() const
{
    uint32_t frames = 0;
    check(AudioHardware::latency(mDeviceID, true, frames));
    return frames;
}

uint32_t SHCDevice::GetOutputLatency() const
{
    uint32_t frames = 0;
    check(AudioHardware::latency(mDeviceID, false, frames));
    return frames;
}

uint32_t SHCDevice::GetInputSafetyOffset() const
{
    uint32_t frames = 0;
    check(AudioHardware::safetyOffset(mDeviceID, true, frames));
    return frames;
}

uint32_t SHCDevice::GetOutputSafetyOffset() const
{
    uint32_t frames = 0;
    check(AudioHardware::safetyOffset(mDeviceID, false, frames));
    return frames;
}

// MARK: Hog mode and mixing

pid_t SHCDevice::GetHogModeOwner() const
{
    pid_t owner = -1;
    check(AudioHardware::hogModeOwner(mDeviceID, owner));
    return owner;
}

void SHCDevice::TakeHogMode()
{
    pid_t owner = ::getpid();
    // The variable goes in as the wanted owner and is compared afterwards, because the call can
    // replace it with the process that really holds the device.
    check(AudioHardware::setHogModeOwner(mDeviceID, owner));
    // The call itself reported no error here, so the exception carries status 0; a catcher must
    // not read that 0 as success.
    if (owner != ::getpid()) throw CAException(0);
}

void SHCDevice::ReleaseHogMode()
{
    pid_t owner = -1;
    check(AudioHardware::setHogModeOwner(mDeviceID, owner));
}

bool SHCDevice::GetIsMixable() const
{
    bool mixable = true;
    check(AudioHardware::supportsMixing(mDeviceID, mixable));
    return mixable;
}

void SHCDevice::SetIsMixable(bool mixable) { check(AudioHardware::setSupportsMixing(mDeviceID, mixable)); }

uint32_t SHCDevice::GetIOBufferSize() const
{
    uint32_t frames = 0;
    check(AudioHardware::bufferFrameSize(mDeviceID, frames));
    return frames;
}

void SHCDevice::SetIOBufferSize(uint32_t frames) { check(AudioHardware::setBufferFrameSize(mDeviceID, frames)); }

// MARK: Streams and formats

bool SHCDevice::HasInput() const { return GetNumberInputStreams() > 0; }

// Like HasInput, this reads the whole stream configuration and raises CAException when that fails;
// the volume, mute and play-through questions answer false in that case.
bool SHCDevice::HasOutput() const { return GetNumberOutputStreams() > 0; }

void SHCDevice::GetInputFormat(AudioStreamBasicDescription& format) const
{
    check(AudioHardware::streamFormat(mDeviceID, true, format));
}

void SHCDevice::SetInputFormat(const AudioStreamBasicDescription& format)
{
    check(AudioHardware::setStreamFormat(mDeviceID, true, format));
}

void SHCDevice::GetOutputFormat(AudioStreamBasicDescription& format) const
{
    check(AudioHardware::streamFormat(mDeviceID, false, format));
}

void SHCDevice::SetOutputFormat(const AudioStreamBasicDescription& format)
{
    check(AudioHardware::setStreamFormat(mDeviceID, false, format));
}

void SHCDevice::GetPhysicalOutputFormat(AudioStreamBasicDescription& format) const
{
    check(AudioHardware::physicalFormat(mDeviceID, false, format));
}

void SHCDevice::SetPhysicalOutputFormat(const AudioStreamBasicDescription& format)
{
    check(AudioHardware::setPhysicalFormat(mDeviceID, false, format));
}

uint32_t SHCDevice::GetNumberInputFormatsAvailable() const
{
    std::vector<AudioStreamBasicDescription> formats;
    check(AudioHardware::availableFormats(mDeviceID, true, formats));
    return uint32_t(formats.size());
}

uint32_t SHCDevice::GetNumberOutputFormatsAvailable() const
{
    std::vector<AudioStreamBasicDescription> formats;
    check(AudioHardware::availableFormats(mDeviceID, false, formats));
    return uint32_t(formats.size());
}

uint32_t SHCDevice::GetNumberInputStreams() const
{
    std::vector<plat::AudioStreamConfiguration> streams;
    check(AudioHardware::streamConfiguration(mDeviceID, true, streams));
    return uint32_t(streams.size());
}

uint32_t SHCDevice::GetNumberOutputStreams() const
{
    std::vector<plat::AudioStreamConfiguration> streams;
    check(AudioHardware::streamConfiguration(mDeviceID, false, streams));
    return uint32_t(streams.size());
}

void SHCDevice::GetStreamConfiguration(bool isInput, plat::AudioBufferList* list, uint32_t& byteSize) const
{
    std::vector<plat::AudioStreamConfiguration> streams;
    check(AudioHardware::streamConfiguration(mDeviceID, isInput, streams));
    const uint32_t needed = uint32_t(plat::audioBufferListSize(uint32_t(streams.size())));
    // Tested before any write, so on failure neither the list nor byteSize changes. The needed
    // size is not reported back; a caller can work it out beforehand from the stream count with
    // plat::audioBufferListSize.
    if (!list || byteSize < needed) throw CAException(plat::AudioHardwareBadPropertySizeError);
    list->mNumberBuffers = uint32_t(streams.size());
    // Two streams with 2 and 6 channels give two buffers with channel counts 2 and 6, byte size 0
    // and null data. With no streams the loop doesn't run and the list holds 0 buffers.
    for (size_t i = 0; i < streams.size(); ++i)
        list->mBuffers[i] = plat::AudioBuffer { streams[i].channels, 0, nullptr };
    byteSize = needed;
}

void SHCDevice::GetInputStreamConfiguration(plat::AudioBufferList* list, uint32_t& byteSize) const
{
    GetStreamConfiguration(true, list, byteSize);
}

void SHCDevice::GetOutputStreamConfiguration(plat::AudioBufferList* list, uint32_t& byteSize) const
{
    GetStreamConfiguration(false, list, byteSize);
}

// MARK: Volume, mute, play-through

bool SHCDevice::HasInputVolume(uint32_t channel) const
{
    float value = 0;
    // A volume exists if it can be read: status 0 means yes, and a failure, whatever its cause,
    // counts as no. The value read is thrown away.
    return AudioHardware::volumeDecibels(mDeviceID, true, channel, value) == 0;
}

bool SHCDevice::HasOutputVolume(uint32_t channel) const
{
    float value = 0;
    return AudioHardware::volumeDecibels(mDeviceID, false, channel, value) == 0;
}

float SHCDevice::GetInputVolume(uint32_t channel) const
{
    float value = 0;
    check(AudioHardware::volumeDecibels(mDeviceID, true, channel, value));
    return value;
}

float SHCDevice::GetOutputVolume(uint32_t channel) const
{
    float value = 0;
    check(AudioHardware::volumeDecibels(mDeviceID, false, channel, value));
    return value;
}

void SHCDevice::SetInputVolume(uint32_t channel, float decibels)
{
    check(AudioHardware::setVolumeDecibels(mDeviceID, true, channel, decibels));
}

void SHCDevice::SetOutputVolume(uint32_t channel, float decibels)
{
    check(AudioHardware::setVolumeDecibels(mDeviceID, false, channel, decibels));
}

bool SHCDevice::HasInputMute(uint32_t channel) const
{
    bool on = false;
    return AudioHardware::mute(mDeviceID, true, channel, on) == 0;
}

bool SHCDevice::HasOutputMute(uint32_t channel) const
{
    bool on = false;
    return AudioHardware::mute(mDeviceID, false, channel, on) == 0;
}

bool SHCDevice::IsInputMuteOn(uint32_t channel) const
{
    bool on = false;
    check(AudioHardware::mute(mDeviceID, true, channel, on));
    return on;
}

bool SHCDevice::IsOutputMuteOn(uint32_t channel) const
{
    bool on = false;
    check(AudioHardware::mute(mDeviceID, false, channel, on));
    return on;
}

void SHCDevice::SetInputMute(uint32_t channel, bool on) { check(AudioHardware::setMute(mDeviceID, true, channel, on)); }

void SHCDevice::SetOutputMute(uint32_t channel, bool on)
{
    check(AudioHardware::setMute(mDeviceID, false, channel, on));
}

bool SHCDevice::HasPlayThru(uint32_t channel) const
{
    bool on = false;
    return AudioHardware::playThru(mDeviceID, channel, on) == 0;
}

bool SHCDevice::GetPlayThru(uint32_t channel) const
{
    bool on = false;
    check(AudioHardware::playThru(mDeviceID, channel, on));
    return on;
}

void SHCDevice::SetPlayThru(uint32_t channel, bool on) { check(AudioHardware::setPlayThru(mDeviceID, channel, on)); }

// MARK: Stream usage

void SHCDevice::SetStreamUsage(bool isInput, const std::vector<bool>& usage)
{
    const uint32_t streams = isInput ? GetNumberInputStreams() : GetNumberOutputStreams();
    std::vector<bool> flags(streams, false);
    // Stops at the shorter of the two. For 3 streams, usage {true} becomes {true, false, false},
    // and a vector of 5 loses its last two flags.
    for (uint32_t i = 0; i < streams && i < usage.size(); ++i) flags[i] = usage[i];
    check(AudioHardware::setIOProcStreamUsage(mDeviceID, mIOProcID, isInput, flags));
}

void SHCDevice::GetStreamUsage(bool isInput, std::vector<bool>& usage) const
{
    const uint32_t streams = isInput ? GetNumberInputStreams() : GetNumberOutputStreams();
    std::vector<bool> flags;
    check(AudioHardware::ioProcStreamUsage(mDeviceID, mIOProcID, isInput, flags));
    // Evens out an answer of another length: missing flags are added as false and extra ones are
    // cut, so the caller gets exactly one flag per stream.
    flags.resize(streams, false);
    // Assigned last, so a call that raised leaves the caller's vector as it was.
    usage = std::move(flags);
}

void SHCDevice::SetInputStreamUsage(const std::vector<bool>& usage) { SetStreamUsage(true, usage); }
void SHCDevice::SetOutputStreamUsage(const std::vector<bool>& usage) { SetStreamUsage(false, usage); }
void SHCDevice::GetInputStreamUsage(std::vector<bool>& usage) const { GetStreamUsage(true, usage); }
void SHCDevice::GetOutputStreamUsage(std::vector<bool>& usage) const { GetStreamUsage(false, usage); }

// MARK: Available formats

void SHCDevice::GetAvailableFormat(bool isInput, uint32_t index, AudioStreamBasicDescription& format) const
{
    std::vector<AudioStreamBasicDescription> formats;
    check(AudioHardware::availableFormats(mDeviceID, isInput, formats));
    // An index past the end raises nothing; to notice it, the caller has to preset format or
    // compare index with the number of formats first.
    if (index < formats.size()) format = formats[index];
}

void SHCDevice::GetAvailableFormats(bool isInput, AudioStreamBasicDescription* out, uint32_t& count) const
{
    std::vector<AudioStreamBasicDescription> formats;
    check(AudioHardware::availableFormats(mDeviceID, isInput, formats));
    // count goes in as the room at out. Room for 10 with 4 formats copies 4 and sets count to 4;
    // room for 2 copies the first two. With 0 nothing is written through out.
    const uint32_t copied = std::min<uint32_t>(count, uint32_t(formats.size()));
    std::copy_n(formats.begin(), copied, out);
    count = copied;
}

void SHCDevice::GetAvailableInputFormat(uint32_t index, AudioStreamBasicDescription& format) const
{
    GetAvailableFormat(true, index, format);
}

void SHCDevice::GetAvailableOutputFormat(uint32_t index, AudioStreamBasicDescription& format) const
{
    GetAvailableFormat(false, index, format);
}

void SHCDevice::GetAvailableInputFormats(AudioStreamBasicDescription* formats, uint32_t& count) const
{
    GetAvailableFormats(true, formats, count);
}

void SHCDevice::GetAvailableOutputFormats(AudioStreamBasicDescription* formats, uint32_t& count) const
{
    GetAvailableFormats(false, formats, count);
}
