/*
 * Makes the casting device the default output and replays its sound on the device that was the
 * default before. `run` copies format, volume and mute, remembers the devices, switches the
 * default, then starts two I/O procedures: the provider stores the casting device's input in a
 * ring, and the client reads it back at a fixed distance for the actual device. The ring and the
 * atomic sample times join the two, so the ring must exist before they start and outlast them.
 * `stop` undoes a completed start and `recoverFromError` a partial one. The static launch-time
 * check works apart from all this, from the stored UIDs.
 */
#include "deckcore/audio/KXAudioDeviceSwapper.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

using plat::AudioDeviceID;
using plat::AudioHardware;
using plat::AudioStatus;

QUOR_DEFINE_CLASS(KXAudioDeviceSwapper, "KXAudioDeviceSwapper")

namespace {

constexpr AudioStatus NoErr = plat::AudioHardwareNoError;
// The ring holds this many seconds of sound.
constexpr double LoopingStorageSeconds = 2;

// Adapts the plain function pointer to the object: `clientData` is the swapper passed to
// `createIOProcID`. The pointer holds no reference, so the procedure has to be destroyed before
// the swapper goes.
AudioStatus swapperProviderIOProc(AudioDeviceID, const plat::AudioTimeStamp*, const plat::AudioBufferList* input,
    const plat::AudioTimeStamp* inputTime, plat::AudioBufferList*, const plat::AudioTimeStamp*, void* clientData)
{
    auto* swapper = static_cast<KXAudioDeviceSwapper*>(clientData);
    if (!swapper) return plat::AudioHardwareIllegalOperationError;
    return swapper->processProviderCallWithTimeStampInputBuffersList(inputTime, input);
}

// The playing counterpart: it passes on the output buffers and the time at which they will be
// heard, and ignores the input side.
AudioStatus swapperClientIOProc(AudioDeviceID, const plat::AudioTimeStamp*, const plat::AudioBufferList*,
    const plat::AudioTimeStamp*, plat::AudioBufferList* output, const plat::AudioTimeStamp* outputTime,
    void* clientData)
{
    auto* swapper = static_cast<KXAudioDeviceSwapper*>(clientData);
    if (!swapper) return plat::AudioHardwareIllegalOperationError;
    return swapper->processClientCallWithOutputTimeOutputData(outputTime, output);
}

AudioStatus swapperPropertyListener(AudioDeviceID, uint32_t, bool, plat::AudioPropertyID property, void* clientData)
{
    auto* swapper = static_cast<KXAudioDeviceSwapper*>(clientData);
    if (!swapper) return plat::AudioHardwareIllegalOperationError;
    return swapper->processPropertyChange(property);
}

// Whether the device can be the server's default of the side: a sink for the output; a source of
// its own for the input (a sink's monitor only repeats what is played).
bool canBeDefaultDevice(AudioDeviceID device, bool output)
{
    // A failed query counts as unfit. With `output` true a sink passes; with `output` false a
    // device that is not a sink passes, which keeps monitors out.
    bool sink = false;
    if (AudioHardware::isSink(device, sink) != NoErr) return false;
    bool alive = false;
    if (AudioHardware::isAlive(device, alive) != NoErr || !alive) return false;
    return output == sink;
}

// Only the given sections of the procedure's device open a stream.
AudioStatus useOnlySection(AudioDeviceID device, plat::AudioDeviceIOProcID proc, bool input)
{
    // Both sections are visited, because the unwanted one has to be switched off as well. With
    // `input` false, a device of one input and one output stream gets {false} for its input and
    // {true} for its output. A section without streams has nothing to set and is skipped.
    for (bool section : { true, false }) {
        std::vector<plat::AudioStreamConfiguration> streams;
        if (AudioHardware::streamConfiguration(device, section, streams) != NoErr || streams.empty()) continue;
        const std::vector<bool> usage(streams.size(), section == input);
        if (AudioStatus status = AudioHardware::setIOProcStreamUsage(device, proc, section, usage); status != NoErr)
            return status;
    }
    return NoErr;
}

// Whole frames in the buffer: 4096 bytes at 8 bytes per frame make 512, and a trailing part of a
// frame is dropped. A frame size of 0 answers 0 instead of dividing by it.
uint32_t framesIn(const plat::AudioBuffer& buffer, uint32_t bytesPerFrame)
{
    return bytesPerFrame ? buffer.mDataByteSize / bytesPerFrame : 0;
}

} // namespace

// The ring is a member and is destroyed after this body, so the procedures that read and write it
// have to be taken down here. A `stop` that could not end the exchange leaves the stage above 0,
// and the teardown is then tried once more from that stage.
KXAudioDeviceSwapper::~KXAudioDeviceSwapper()
{
    if (status() == Running) stop();
    // A start that failed half-way leaves procedures and a listener that name this object: they go
    // with it.
    if (dataExchangeSetupStage_ > 0) endDataExchange();
    finishListenToKXDevicePropertiesChanges();
}

// MARK: - Launch-time check

std::string KXAudioDeviceSwapper::quorCastingDeviceName()
{
    return DeckcoreID::localizedStringFromTable("KXDeviceName", "Deckcore");
}

uint32_t KXAudioDeviceSwapper::createDeviceList(std::vector<AudioDeviceID>& devices)
{
    devices.clear();
    // A failed read may have filled part of the list; clearing it makes the list agree with the
    // count of 0.
    if (AudioHardware::devices(devices) != NoErr) devices.clear();
    return static_cast<uint32_t>(devices.size());
}

AudioDeviceID KXAudioDeviceSwapper::findQuorCastingDeviceByName(const std::vector<AudioDeviceID>& devices)
{
    const std::string wanted = quorCastingDeviceName();
    for (AudioDeviceID device : devices) {
        std::string name;
        // A device whose name cannot be read is passed over, so that it does not hide a casting
        // device further on.
        if (AudioHardware::deviceName(device, name) != NoErr) continue;
        if (name == wanted) return device;
    }
    return 0;
}

// A key never stored, a device no longer known and a failed lookup all answer 0, so the caller
// needs a single test before it falls back to a search.
AudioDeviceID KXAudioDeviceSwapper::findPreviousDefaultDeviceFromKXPreferencesByUIDKey(const std::string& key)
{
    const std::string uid = plat::UserDefaults::standardUserDefaults()->stringForKey(key);
    if (uid.empty()) return 0;
    AudioDeviceID device = 0;
    if (AudioHardware::deviceForUID(uid, device) != NoErr) return 0;
    return device;
}

void KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefault()
{
    // The sides are independent: an early return for the output does not keep the input from being
    // checked.
    selectAnotherDeviceIfKXDeviceIsDefaultByType(true);
    selectAnotherDeviceIfKXDeviceIsDefaultByType(false);
}

// Three steps: see whether the casting device is this side's default, try the device remembered by
// the last `run`, then take the first fitting one in the server's list. Without any candidate the
// default stays as it is.
void KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefaultByType(bool output)
{
    std::vector<AudioDeviceID> devices;
    if (createDeviceList(devices) == 0) return;
    const AudioDeviceID casting = findQuorCastingDeviceByName(devices);
    if (!casting) return;
    AudioDeviceID current = 0;
    const AudioStatus read
        = output ? AudioHardware::defaultOutputDevice(current) : AudioHardware::defaultInputDevice(current);
    // A default that is some other device is a valid choice and is left alone.
    if (read != NoErr || current != casting) return;

    AudioDeviceID candidate = findPreviousDefaultDeviceFromKXPreferencesByUIDKey(
        output ? kKXLastDefaultDeviceUIDKey : kKXLastDefaultInputDeviceUIDKey);
    // The casting monitor may itself have been the default input when the UIDs were stored:
    // choosing it again would leave the casting device the default.
    if (candidate == casting) candidate = 0;
    // The remembered device may still be known by its UID and yet be gone, so it has to be alive
    // to be chosen.
    if (candidate) {
        bool alive = false;
        if (AudioHardware::isAlive(candidate, alive) != NoErr || !alive) candidate = 0;
    }
    if (!candidate) {
        // The list's order decides: with the casting device first, then a source and two sinks,
        // the output goes to the first of the two sinks and the input to the source.
        for (AudioDeviceID device : devices)
            if (device != casting && canBeDefaultDevice(device, output)) {
                candidate = device;
                break;
            }
    }
    if (!candidate) return;
    if (output)
        (void)AudioHardware::setDefaultOutputDevice(candidate); // a failure leaves it for the next launch
    else
        (void)AudioHardware::setDefaultInputDevice(candidate);
}

// MARK: - Swapping

AudioDeviceID KXAudioDeviceSwapper::findQuorCastingDevice() const
{
    std::vector<AudioDeviceID> devices;
    if (createDeviceList(devices) == 0) return 0;
    return findQuorCastingDeviceByName(devices);
}

// Answers 0 so that `run` can return it directly. The code is written before the status, whose
// release store pairs with the acquire load in `status()`: a thread that sees `Failed` also sees
// the code belonging to it.
AudioDeviceID KXAudioDeviceSwapper::fail(ErrorCode code)
{
    errorCode_ = code;
    status_.store(Failed, std::memory_order_release);
    return 0;
}

// The order of the steps matters: each failure code tells `recoverFromError` how far the start
// came and so what to undo. Codes 1 to 4 come before the default output has changed, codes 5 to 7
// after it.
AudioDeviceID KXAudioDeviceSwapper::run()
{
    if (status() == Running) return quorCastingDevice_;
    // A failed swapper has to pass through `recoverFromError` before it can start again; a start
    // or stop under way is refused too.
    if (status() != Idle) return 0;

    status_.store(Starting, std::memory_order_release);
    actualDevice_ = 0;
    actualInputDevice_ = 0;
    (void)AudioHardware::defaultOutputDevice(actualDevice_); // none leaves 0, which the next steps refuse
    (void)AudioHardware::defaultInputDevice(actualInputDevice_);

    // The ID found is kept, so later runs of the same object skip the search.
    if (!quorCastingDevice_) quorCastingDevice_ = findQuorCastingDevice();
    if (!quorCastingDevice_) return fail(CantFindKXDevice);
    // With both the same there would be no second device to play on, and the sound would be fed
    // back into its own source.
    if (quorCastingDevice_ == actualDevice_) return fail(DefaultDeviceIsKXDevice);
    if (!translateStreamFormatFromActualDeviceToKXDevice()) return fail(StreamFormatNotSupported);
    translatePropertiesFromDefaultDeviceToKXDevice();
    // Done before the default changes, so that the launch-time check finds the former devices even
    // if the program ends right after the switch.
    storeAudioDevicesUIDsInUserDefaults();
    if (AudioHardware::setDefaultOutputDevice(quorCastingDevice_) != NoErr) return fail(FailedToSetKXDeviceAsDefault);
    // Follows the first copy of volume and mute, so mirroring starts from levels taken from the
    // actual device.
    startListenToKXDevicePropertiesChanges();
    if (!createLoopingStorage()) return fail(FailedToCreateRingBuffer);
    if (!getSyncData()) return fail(FailedToGetSyncData);
    if (!beginDataExchange()) return fail(FailedToStartDataExchange);

    // Set last: until then the client procedure, already started, delivers no sound.
    status_.store(Running, std::memory_order_release);
    return quorCastingDevice_;
}

// Takes things down in the order their use demands: first the procedures, then the ring they work
// on, then the default output, then the listener. Any status but `Running` makes it do nothing; a
// failed start belongs to `recoverFromError`.
void KXAudioDeviceSwapper::stop()
{
    if (status() != Running) return;
    status_.store(Stopping, std::memory_order_release);
    endDataExchange();
    // `endDataExchange` clears a flag once that procedure has stopped. One still set means a
    // callback may yet touch the ring, so the ring is kept and the stop ends as a failure.
    if (providerCallbackIsRunning_ || clientCallbackIsRunning_) {
        fail(FailedToStopDataExchange);
        return;
    }
    releaseLoopingStorage();
    if (!setActualDeviceBackAsDefault()) {
        fail(FailedToRestoreActualDevice);
        return;
    }
    finishListenToKXDevicePropertiesChanges();
    errorCode_ = NoError;
    status_.store(Idle, std::memory_order_release);
}

std::string KXAudioDeviceSwapper::errorDescription() const
{
    if (status() != Failed) return {};
    switch (errorCode_) {
    case CantFindKXDevice:
        return KXCantFindKXDeviceErrorString;
    case DefaultDeviceIsKXDevice:
        return KXDefaultDeviceIsKXDeviceErrorString;
    case StreamFormatNotSupported:
        return KXQuorCastingDeviceDoesNotSupportStreamFormatErrorString;
    case FailedToSetKXDeviceAsDefault:
        return KXFailedToSetKXDeviceAsDefaultErrorString;
    case FailedToCreateRingBuffer:
        return KXFailedToCreateAppropriateRingBufferErrorString;
    case FailedToGetSyncData:
        return KXFailedToGetSyncDataErrorString;
    case FailedToStartDataExchange:
        return KXFailedToStartDataExchangeErrorString;
    case FailedToStopDataExchange:
        return KXFailedToStopDataExchangeErrorString;
    case FailedToRestoreActualDevice:
        return KXFailedToRestoreActualDeviceErrorString;
    default:
        return KXUnknownErrorString;
    }
}

// Unwinds by rewriting the error code to that of an earlier step and calling itself. From
// `FailedToStartDataExchange` (7) a clean teardown leads to `FailedToGetSyncData` (6), which drops
// the listener and the ring and restores the default; the status is then `Idle` and the answer
// true. A teardown that fails leads to code 8 and false. The recursion goes at most two calls
// deep, as codes 8 and 9 end it.
bool KXAudioDeviceSwapper::recoverFromError()
{
    // True means "not failed", so a running swapper answers true as well and is left untouched.
    if (status() != Failed) return true;
    switch (errorCode_) {
    case CantFindKXDevice:
    case DefaultDeviceIsKXDevice:
    case StreamFormatNotSupported:
    case FailedToSetKXDeviceAsDefault:
        // Nothing of the system was changed yet.
        errorCode_ = NoError;
        status_.store(Idle, std::memory_order_release);
        return true;
    case FailedToCreateRingBuffer:
    case FailedToGetSyncData:
        finishListenToKXDevicePropertiesChanges();
        releaseLoopingStorage();
        if (setActualDeviceBackAsDefault()) {
            errorCode_ = NoError;
            status_.store(Idle, std::memory_order_release);
            return true;
        }
        errorCode_ = FailedToRestoreActualDevice;
        return recoverFromError();
    case FailedToStartDataExchange:
        errorCode_ = endDataExchange() ? FailedToGetSyncData : FailedToStopDataExchange;
        return recoverFromError();
    // A failed stop or restore is not retried: the status stays `Failed`, and `run` goes on
    // answering 0.
    default:
        return false;
    }
}

// MARK: - Steps

bool KXAudioDeviceSwapper::translateStreamFormatFromActualDeviceToKXDevice()
{
    plat::AudioStreamBasicDescription format;
    if (AudioHardware::streamFormat(actualDevice_, false, format) != NoErr || format.mFormatID == 0) return false;
    // The provider procedure reads the casting device's input side, so a device without input
    // streams cannot serve.
    std::vector<plat::AudioStreamConfiguration> streams;
    if (AudioHardware::streamConfiguration(quorCastingDevice_, true, streams) != NoErr || streams.empty()) return false;
    if (AudioHardware::setStreamFormat(quorCastingDevice_, true, format) != NoErr) return false;
    // Kept once the casting device has taken the format: both devices then share one frame size,
    // which `createLoopingStorage` uses for the ring.
    actualDeviceStreamFormat_ = format;
    return true;
}

void KXAudioDeviceSwapper::translatePropertiesFromDefaultDeviceToKXDevice()
{
    // A device without mute or volume keeps the casting device's own.
    (void)translateMuteFromTo(actualDevice_, quorCastingDevice_);
    (void)translateVolumeFromDefaultDeviceToKXDevice();
}

// The actual device is read on channels 1 and 2, the casting device is set on channel 0. The
// louder channel wins: -12 dB and -6 dB give -6 dB. If either channel has no level to read, the
// casting device keeps its own.
bool KXAudioDeviceSwapper::translateVolumeFromDefaultDeviceToKXDevice()
{
    if (AudioHardware::volumeDecibels(actualDevice_, false, 1, actualDeviceFirstChannelVolume_) != NoErr) return false;
    if (AudioHardware::volumeDecibels(actualDevice_, false, 2, actualDeviceSecondChannelVolume_) != NoErr) return false;
    const float loudest = std::max(actualDeviceFirstChannelVolume_, actualDeviceSecondChannelVolume_);
    return AudioHardware::setVolumeDecibels(quorCastingDevice_, false, 0, loudest) == NoErr;
}

// The way back, used by the listener: one level goes to both channels, so -10 dB on the casting
// device sets channels 1 and 2 to -10 dB.
bool KXAudioDeviceSwapper::translateVolumeFromKXDeviceToDefaultDevice()
{
    float volume = 0;
    if (AudioHardware::volumeDecibels(quorCastingDevice_, false, 0, volume) != NoErr) return false;
    if (AudioHardware::setVolumeDecibels(actualDevice_, false, 1, volume) != NoErr) return false;
    return AudioHardware::setVolumeDecibels(actualDevice_, false, 2, volume) == NoErr;
}

// The order of the arguments gives the direction: actual to casting at the start, casting to
// actual when the listener reports a change.
bool KXAudioDeviceSwapper::translateMuteFromTo(AudioDeviceID from, AudioDeviceID to)
{
    bool muted = false;
    if (AudioHardware::mute(from, false, 0, muted) != NoErr) return false;
    return AudioHardware::setMute(to, false, 0, muted) == NoErr;
}

bool KXAudioDeviceSwapper::setMaximumGainToKXDeviceInput()
{
    return AudioHardware::setVolumeScalar(quorCastingDevice_, true, 0, 1.0f) == NoErr;
}

// All three UIDs are read before any is written. One that cannot be read leaves the earlier three
// in place, so the stored set always comes from a single run.
void KXAudioDeviceSwapper::storeAudioDevicesUIDsInUserDefaults()
{
    std::string actual;
    std::string input;
    std::string casting;
    if (AudioHardware::deviceUID(actualDevice_, actual) != NoErr
        || AudioHardware::deviceUID(actualInputDevice_, input) != NoErr
        || AudioHardware::deviceUID(quorCastingDevice_, casting) != NoErr)
        return;
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setStringForKey(actual, kKXLastDefaultDeviceUIDKey);
    defaults->setStringForKey(input, kKXLastDefaultInputDeviceUIDKey);
    defaults->setStringForKey(casting, kKXQuorCastingDeviceUIDKey);
    (void)defaults->synchronize(); // a failure is logged; the values stay for this run
}

void KXAudioDeviceSwapper::startListenToKXDevicePropertiesChanges()
{
    // Guards against registering twice, which would mirror each change twice.
    if (listening_) return;
    for (plat::AudioPropertyID property : { plat::AudioDevicePropertyVolumeDecibels, plat::AudioDevicePropertyMute })
        (void)AudioHardware::addDeviceListener(
            quorCastingDevice_, 0, plat::AudioSection::Output, property, swapperPropertyListener, this);
    listening_ = true;
}

// Removal names the same device, channel, section, function and object as the registration, so
// `quorCastingDevice_` must not change while `listening_` is true. Calling it again is harmless,
// which the destructor relies on.
void KXAudioDeviceSwapper::finishListenToKXDevicePropertiesChanges()
{
    if (!listening_) return;
    for (plat::AudioPropertyID property : { plat::AudioDevicePropertyVolumeDecibels, plat::AudioDevicePropertyMute })
        (void)AudioHardware::removeDeviceListener(
            quorCastingDevice_, 0, plat::AudioSection::Output, property, swapperPropertyListener, this);
    listening_ = false;
}

// Called on the notification thread. The values are read afresh from the casting device, so just
// the kind of change has to be passed in.
AudioStatus KXAudioDeviceSwapper::processPropertyChange(plat::AudioPropertyID property)
{
    if (property == plat::AudioDevicePropertyMute)
        return translateMuteFromTo(quorCastingDevice_, actualDevice_) ? NoErr : plat::AudioHardwareUnspecifiedError;
    if (property == plat::AudioDevicePropertyVolumeDecibels)
        return translateVolumeFromKXDeviceToDefaultDevice() ? NoErr : plat::AudioHardwareUnspecifiedError;
    return plat::AudioHardwareUnknownPropertyError;
}

bool KXAudioDeviceSwapper::createLoopingStorage()
{
    releaseLoopingStorage();
    const plat::AudioStreamBasicDescription& format = actualDeviceStreamFormat_;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (format.mChannelsPerFrame == 0 || format.mBytesPerFrame == 0 || !(format.mSampleRate > 0)) return false;
    // At 48000 Hz this asks for 96000 frames. The limit below keeps the conversion to 32 bits
    // defined, also for an infinite rate.
    const double frames = format.mSampleRate * LoopingStorageSeconds;
    if (frames >= double(std::numeric_limits<uint32_t>::max())) return false;
    auto storage = std::make_unique<CARingBuffer>();
    // The devices' streams are interleaved: one buffer holds every channel of a frame.
    if (!storage->allocate(format.mBytesPerFrame, static_cast<uint32_t>(frames))) return false;
    loopingStorage_ = std::move(storage);
    return true;
}

// The callbacks use the ring without a lock, so it may be released only while no procedure is
// running.
void KXAudioDeviceSwapper::releaseLoopingStorage() { loopingStorage_.reset(); }

// The two buffer sizes are what is kept: the client adds them to its reading distance. A device
// that cannot answer one of the questions fails the start before any procedure exists.
bool KXAudioDeviceSwapper::getSyncData()
{
    uint32_t safetyOffset = 0;
    if (AudioHardware::safetyOffset(quorCastingDevice_, false, safetyOffset) != NoErr) return false;
    if (AudioHardware::bufferFrameSize(quorCastingDevice_, quorCastingDeviceBufferFrameSize_) != NoErr) return false;
    if (AudioHardware::safetyOffset(actualDevice_, false, safetyOffset) != NoErr) return false;
    return AudioHardware::bufferFrameSize(actualDevice_, actualDeviceBufferFrameSize_) == NoErr;
}

// `dataExchangeSetupStage_` counts the steps done: client created (1), client started (2),
// provider created (3), provider started (4). The client can start first because it returns at
// once until the provider has delivered a block.
bool KXAudioDeviceSwapper::beginDataExchange()
{
    while (dataExchangeSetupStage_ < 4) {
        AudioStatus status = NoErr;
        switch (dataExchangeSetupStage_) {
        case 0:
            status = AudioHardware::createIOProcID(actualDevice_, swapperClientIOProc, this, clientIOProc_);
            // The actual device only plays: no stream records its monitor.
            if (status == NoErr && (status = useOnlySection(actualDevice_, clientIOProc_, false)) != NoErr) {
                (void)AudioHardware::destroyIOProcID(actualDevice_, clientIOProc_);
                // The step is undone within itself: the stage has not moved, so `endDataExchange`
                // would not destroy this procedure.
                clientIOProc_ = 0;
            }
            break;
        case 1:
            status = AudioHardware::startIOProc(actualDevice_, clientIOProc_);
            break;
        case 2:
            status = AudioHardware::createIOProcID(quorCastingDevice_, swapperProviderIOProc, this, providerIOProc_);
            // The casting device only records what it plays: nothing is played into it.
            if (status == NoErr && (status = useOnlySection(quorCastingDevice_, providerIOProc_, true)) != NoErr) {
                (void)AudioHardware::destroyIOProcID(quorCastingDevice_, providerIOProc_);
                providerIOProc_ = 0;
            }
            break;
        case 3:
            status = AudioHardware::startIOProc(quorCastingDevice_, providerIOProc_);
            break;
        }
        if (status != NoErr) return false;
        // Counted after success alone. If starting the provider fails, the stage stays 3 and
        // `endDataExchange` begins by destroying that procedure, without stopping it.
        ++dataExchangeSetupStage_;
    }
    return true;
}

// The mirror of `beginDataExchange`: case n undoes the step that raised the stage to n, so the
// provider goes before the client. A failure keeps the stage, and a later call resumes at the same
// step.
bool KXAudioDeviceSwapper::endDataExchange()
{
    while (dataExchangeSetupStage_ > 0) {
        AudioStatus status = NoErr;
        switch (dataExchangeSetupStage_) {
        case 4:
            status = AudioHardware::stopIOProc(quorCastingDevice_, providerIOProc_);
            // Cleared after the stop has succeeded, when no further callback can set it again.
            if (status == NoErr) providerCallbackIsRunning_ = false;
            break;
        case 3:
            status = AudioHardware::destroyIOProcID(quorCastingDevice_, providerIOProc_);
            if (status == NoErr) providerIOProc_ = 0;
            break;
        case 2:
            status = AudioHardware::stopIOProc(actualDevice_, clientIOProc_);
            if (status == NoErr) clientCallbackIsRunning_ = false;
            break;
        case 1:
            status = AudioHardware::destroyIOProcID(actualDevice_, clientIOProc_);
            if (status == NoErr) clientIOProc_ = 0;
            break;
        }
        if (status != NoErr) return false;
        --dataExchangeSetupStage_;
    }
    return true;
}

// Clearing `actualDevice_` records that the default was given back. With no device held there is
// nothing to restore, so a refusal by the server then still counts as success.
bool KXAudioDeviceSwapper::setActualDeviceBackAsDefault()
{
    if (AudioHardware::setDefaultOutputDevice(actualDevice_) == NoErr) {
        actualDevice_ = 0;
        return true;
    }
    return actualDevice_ == 0;
}

// MARK: - The data path (I/O thread: no allocation, no lock)

AudioStatus KXAudioDeviceSwapper::processProviderCallWithTimeStampInputBuffersList(
    const plat::AudioTimeStamp* inputTime, const plat::AudioBufferList* input)
{
    // An absent block or ring is no error: the call answers success and the stream goes on.
    if (!input || !inputTime || input->mNumberBuffers == 0 || !loopingStorage_) return NoErr;
    const plat::AudioBuffer& buffer = input->mBuffers[0];
    if (!buffer.mData) return NoErr;
    providerCallbackIsRunning_.store(true, std::memory_order_release);
    // The sample time of the block's first frame, on the casting device's clock. The client takes
    // its distance from it, and the ring files the block under the same time.
    lastInputSampleTime_.store(inputTime->mSampleTime, std::memory_order_release);
    // The block's own length: a record stream's blocks need not be the buffer size.
    const uint32_t frames
        = std::min(framesIn(buffer, loopingStorage_->bytesPerFrame()), loopingStorage_->capacityFrames());
    (void)loopingStorage_->store(buffer.mData, frames, static_cast<CARingBuffer::SampleTime>(inputTime->mSampleTime));
    return NoErr;
}

AudioStatus KXAudioDeviceSwapper::processClientCallWithOutputTimeOutputData(
    const plat::AudioTimeStamp* outputTime, plat::AudioBufferList* output)
{
    if (!output || !outputTime || output->mNumberBuffers == 0 || !loopingStorage_) return NoErr;
    // Without a stored block there is no input time to measure the distance from.
    if (!providerCallbackIsRunning_.load(std::memory_order_acquire)) return NoErr;
    if (!clientCallbackIsRunning_.load(std::memory_order_relaxed)) {
        // The read trails the output by the distance at the first call, widened by one buffer of
        // each device, so that a block read is one the casting side has stored.
        const double slack = double(quorCastingDeviceBufferFrameSize_) + double(actualDeviceBufferFrameSize_);
        // With an output time of 50000, a last input of 10000 and buffers of 512 and 1024 frames,
        // the slack is 1536 and the delta 41536. The first read then starts at 50000 - 41536 =
        // 8464, which is 1536 frames behind the last stored block's start. The delta is set once
        // per exchange, so later reads advance with the output clock: 51024 reads from 9488.
        inputToOutputSampleDelta_.store(
            outputTime->mSampleTime - lastInputSampleTime_.load(std::memory_order_acquire) + slack,
            std::memory_order_relaxed);
        clientCallbackIsRunning_.store(true, std::memory_order_release);
    }
    // The distance may already be fixed while starting, but sound is delivered while `Running`
    // alone, so it also ceases as soon as `stop` begins.
    if (status() != Running) return NoErr;
    plat::AudioBuffer& buffer = output->mBuffers[0];
    if (!buffer.mData) return NoErr;
    const uint32_t frames
        = std::min(framesIn(buffer, loopingStorage_->bytesPerFrame()), loopingStorage_->capacityFrames());
    // Turns the output clock into the casting device's. The result may have a fraction and is
    // rounded down, as the ring is addressed by whole frames.
    const double start = outputTime->mSampleTime - inputToOutputSampleDelta_.load(std::memory_order_relaxed);
    (void)loopingStorage_->fetch(buffer.mData, frames, static_cast<CARingBuffer::SampleTime>(std::floor(start)));
    return NoErr;
}
