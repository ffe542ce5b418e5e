/*
 * Records the default input device into a file through a queue. `IOProc` measures levels and
 * pushes device buffers; the file unit pulls chunks through `InputForFileEntry`, which waits on
 * the guard's condition until enough frames are queued. Starting empties the queue before the unit
 * runs, and stopping lets the writer run the queue down before the unit is halted. Errors met
 * while recording go to the observer through `Catch`, and travel on as exceptions or statuses when
 * it does not handle them.
 */
#include "deckcore/audio/AIFileDevice.h"

#include "deckcore/audio/AUBufferListUtils.h"
#include "deckcore/audio/CANotificationCenter.h"
#include "deckcore/audio/FileOutputUnit.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cstring>
#include <new>

using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;
using plat::AudioTimeStamp;
using plat::OSStatus;

namespace {

void check(OSStatus status)
{
    if (status != 0) throw CAException(status);
}

} // namespace

AIFileDevice::AIFileDevice(const std::string& fileName, RecordingObserver* observer, plat::OSType outputFormat)
    : mDataGuard("AIFileDevice::_dataGuard", 0)
    , mObserver(observer)
    , mOutputFormat(outputFormat)
{
    if (fileName.empty()) throw CAException(plat::kNothingErr);
    FileOutputUnit::RegisterComponent();
    mUnit = plat::openDefaultComponent(plat::osType("auou"), plat::osType("FILE"));
    if (!mUnit) throw CAException(plat::kNothingErr);
    try {
        // The property's value is the pointer itself, hence the address of `name` and the size of
        // a pointer.
        const char* name = fileName.c_str();
        check(AudioUnitSetProperty(
            mUnit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Input, 0, &name, sizeof name));
        check(AudioUnitInitialize(mUnit));
        AURenderCallbackStruct callback { InputForFileEntry, this };
        check(AudioUnitSetProperty(
            mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback));
        const uint8_t useWriterThread = 1;
        check(AudioUnitSetProperty(mUnit, kAUFileOutputUnitProperty_UseWriterThread, kAudioUnitScope_Input, 0,
            &useWriterThread, sizeof useWriterThread));
        FileOutputUnitErrorHandler handler { FileOutputUnitErrorHandlerEntry, this };
        check(AudioUnitSetProperty(
            mUnit, kAUFileOutputUnitProperty_ErrorHandler, kAudioUnitScope_Input, 0, &handler, sizeof handler));
        if (outputFormat) {
            const uint32_t hostTracks = 1;
            check(AudioUnitSetProperty(
                mUnit, kAUFileOutputUnitProperty_HostTracks, kAudioUnitScope_Input, 0, &hostTracks, sizeof hostTracks));
        }
        // Comes last because it starts the device: from here `IOProc` can run on the I/O thread
        // and needs the unit and the members ready.
        Initialize();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the device and
        // the unit are released here.
        TearDown();
        AURenderCallbackStruct none;
        (void)AudioUnitSetProperty(
            mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &none, sizeof none);
        (void)plat::closeComponent(mUnit);
        mUnit = nullptr;
        throw;
    }
}

AIFileDevice::~AIFileDevice()
{
    // A running export would go on writing through a freed device: it is stopped first.
    try {
        // A failing stop raises its status, which must not leave a destructor.
        StopRecording();
    } catch (...) {
    }
    TearDown();
    AURenderCallbackStruct none;
    (void)AudioUnitSetProperty(
        mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &none, sizeof none);
    (void)AudioUnitUninitialize(mUnit);
    (void)plat::closeComponent(mUnit);
}

void AIFileDevice::Initialize()
{
    AUDefaultInputDevice::Initialize();
    // A sink's monitor is a device with an output too: the recorder plays nothing into it.
    if (HasOutput()) SetOutputStreamUsage(std::vector<bool>(GetNumberOutputStreams(), false));
    // The queue needs its format before the first input buffer arrives, so this precedes the
    // start.
    UpdateStreamFormat();
    // Named through the base because this class overrides `Start` and `Stop` to do nothing; an
    // unqualified call would leave the device idle.
    AUDefaultInputDevice::Start();
}

void AIFileDevice::TearDown()
{
    AUDefaultInputDevice::Stop();
    AUDefaultInputDevice::TearDown();
}

void AIFileDevice::InstallListeners()
{
    AUDefaultInputDevice::InstallListeners();
    // Remembered so that removal addresses the device the listener was put on, even if the current
    // device has changed by then. 0 means no listener to remove.
    mListenedDevice = GetDeviceID();
    check(plat::AudioHardware::addDeviceListener(mListenedDevice, 0, plat::AudioSection::Input,
        plat::AudioDevicePropertyStreamFormat, StreamFormatListener, this));
}

void AIFileDevice::RemoveListeners()
{
    if (mListenedDevice)
        (void)plat::AudioHardware::removeDeviceListener(mListenedDevice, 0, plat::AudioSection::Input,
            plat::AudioDevicePropertyStreamFormat, StreamFormatListener, this);
    mListenedDevice = 0;
    AUDefaultInputDevice::RemoveListeners();
}

plat::AudioStatus AIFileDevice::StreamFormatListener(
    plat::AudioDeviceID, uint32_t channel, bool isInput, plat::AudioPropertyID property, void* clientData)
{
    // Exceptions end here and become statuses for the audio system that makes the call.
    try {
        static_cast<AIFileDevice*>(clientData)->PropertyChanged(channel, isInput, property);
        return 0;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (...) {
        return plat::AudioHardwareUnspecifiedError;
    }
}

void AIFileDevice::PropertyChanged(uint32_t, bool, plat::AudioPropertyID property)
{
    if (property == plat::AudioDevicePropertyStreamFormat) UpdateStreamFormat();
}

void AIFileDevice::DeviceNeedsUpdate(const CANotification& notification)
{
    // Read before the base follows the default input and possibly changes the device. Comparing
    // both states reports a loss once, when the device goes, and not on later notifications that
    // still find none.
    const bool hadDevice = GetDeviceID() != 0;
    AUDefaultInputDevice::DeviceNeedsUpdate(notification);
    // No device, no signal: the levels read 0 until a device delivers again.
    if (GetDeviceID() == 0)
        for (auto& level : mLevels) level = 0;
    if (hadDevice && GetDeviceID() == 0 && mRecording) {
        const CAException lost(plat::AudioHardwareBadDeviceError);
        if (!Catch(lost)) plat::log("AIFileDevice: the input device went while recording");
    }
}

void AIFileDevice::UpdateStreamFormat()
{
    // Keeps `IOProc` from queueing buffers while the queue and the unit are being moved to the new
    // format.
    mPaused = true;
    AudioStreamBasicDescription device;
    GetInputFormat(device);
    auto queueFormat = [&](const AudioStreamBasicDescription& format) {
        const bool took = mDataGuard.Lock();
        mQueue.initialize(format, kQueueCapacity);
        // Levels of channels the new format lacks read 0; new channels start at 0.
        const uint32_t channels = std::min(format.mChannelsPerFrame, kMaxLevels);
        // Zeroed before the count grows, so a reader that sees the new count finds no stale level.
        // Going from 1 channel to 2 clears entry 1 first; going from 2 to 1 clears nothing, as the
        // smaller count already hides it.
        for (uint32_t i = mLevelCount; i < channels; ++i) mLevels[i] = 0;
        mLevelCount = channels;
        if (took) mDataGuard.Unlock();
    };
    if (!mOutputFormat) queueFormat(device);
    check(
        AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &device, sizeof device));
    if (mOutputFormat) {
        // The queue keeps the device's samples; the output scope names what the file stores.
        AudioStreamBasicDescription stored = device;
        // Only the format ID differs from the device's description; rate and channel count are
        // kept.
        stored.mFormatID = mOutputFormat;
        queueFormat(device);
        check(AudioUnitSetProperty(
            mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &stored, sizeof stored));
    }
    mPaused = false;
    // Wakes a writer that is waiting for frames; it checks the queue again and goes back to
    // waiting if there are too few.
    mDataGuard.SetCondition(1);
}

void AIFileDevice::GatherLevels(const AudioBufferList* input)
{
    if (!input) throw CAException(plat::kNothingErr);
    const AudioStreamBasicDescription& format = mQueue.format();
    // Non-interleaved audio has one buffer per channel; interleaved audio has every channel in
    // buffer 0.
    const bool perChannel = plat::isNonInterleavedPCM(format);
    const uint32_t count = mLevelCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = perChannel ? i : 0;
        if (index >= input->mNumberBuffers) throw CAException(plat::kAudioConverterErr_FormatNotSupported);
        const plat::AudioBuffer& buffer = input->mBuffers[index];
        if (!buffer.mData) throw CAException(plat::kNothingErr);
        // Channel i's sample of the second frame: read only when the buffer holds it, else 0.
        const size_t element = size_t(i) + buffer.mNumberChannels;
        // For channel 1 of interleaved stereo the element is 1 + 2 = 3, so the buffer must hold at
        // least 16 bytes. The level is that raw sample, sign included.
        if ((element + 1) * sizeof(float) <= buffer.mDataByteSize)
            mLevels[i] = static_cast<const float*>(buffer.mData)[element];
        else
            mLevels[i] = 0;
    }
}

void AIFileDevice::IOProc(
    const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*)
{
    // A call for the output side alone (no input buffers) carries nothing to record.
    if (input && input->mNumberBuffers == 0) return;
    try {
        // Runs before the recording test, so levels move while paused or not recording. A null
        // `input` gets past the test above and raises here.
        GatherLevels(input);
        const bool took = mDataGuard.Lock();
        try {
            if (!mPaused && mRecording) {
                mQueue.pushBackCopy(*input);
                // Signals once more than the requested frames are held: with 512 requested, a
                // total of 556 wakes the writer, while exactly 512 waits for the next buffer.
                if (mFramesRequested < mQueue.stored()) mDataGuard.SetCondition(1);
            }
        } catch (...) {
            // Released on the error path too, or the writer and the controlling thread would block
            // on the guard.
            if (took) mDataGuard.Unlock();
            throw;
        }
        if (took) mDataGuard.Unlock();
    } catch (const CAException& e) {
        // The guard taken above is released by now, so the observer is not called under it.
        if (!Catch(e)) throw;
    } catch (const std::bad_alloc&) {
        if (!Catch(CAException(plat::kMemFullErr))) throw CAException(plat::kMemFullErr);
    }
}

OSStatus AIFileDevice::InputForFileEntry(void* refCon, AudioUnitRenderActionFlags* flags,
    const AudioTimeStamp* timeStamp, uint32_t, uint32_t frames, AudioBufferList* data)
{
    auto* device = static_cast<AIFileDevice*>(refCon);
    // Outside a recording the unit is told that the data has ended. `device` is tested first
    // because the last test reads through it.
    if (!device || !data || !timeStamp || !flags || !device->mRecording) return plat::kEndOfDataErr;
    try {
        device->InputForFile(frames, *data);
        return 0;
    } catch (const std::bad_alloc&) {
        return plat::kMemFullErr;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (OSStatus status) {
        return status;
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

void AIFileDevice::InputForFile(uint32_t frames, AudioBufferList& data)
{
    if (!mRecording) return;
    try {
        {
            const bool took = mDataGuard.Lock();
            // Published under the guard so that `IOProc` can tell when enough frames have come in.
            mFramesRequested = frames;
            // 1 lets the wait below pass at once; 0 makes it last until `IOProc`, a resume, a
            // format change or a stop sets 1. The 0 also tells `StopRecording` that less than a
            // full chunk is left.
            if (mRecording) mDataGuard.SetCondition(frames <= mQueue.stored() ? 1 : 0);
            if (took) mDataGuard.Unlock();
        }
        bool took = mDataGuard.LockWhenCondition(1);
        // Woken with fewer frames queued than asked for (a resume, a format change emptied the
        // queue): wait again rather than hand on a chunk that is not there.
        while (took && mRecording && frames > mQueue.stored()) {
            // The condition must go back to 0, or the next wait would return at once and the loop
            // would spin. Releasing the guard also lets `IOProc` add frames.
            mDataGuard.UnlockWithCondition(0);
            took = mDataGuard.LockWhenCondition(1);
        }
        bool delivered = false;
        // Tested again because a stop also wakes this thread, after clearing the flag.
        if (mRecording) {
            try {
                // The list belongs to the queue and is reused by the next take, so it is copied
                // out while the guard is held.
                AudioBufferList* taken = mQueue.popFront(frames);
                if (taken) {
                    if (AUBufferListUtils::BufferIsValid(&data))
                        AUBufferListUtils::CopyContents(data, *taken);
                    else
                        AUBufferListUtils::CopyList(data, *taken);
                    delivered = true;
                }
            } catch (const CAException&) {
                // A failed take is ignored; the queue keeps its count right.
            }
        }
        // At a stop (or after a failed take) no frames: never the previous chunk again.
        if (!delivered)
            for (uint32_t i = 0; i < data.mNumberBuffers; ++i) data.mBuffers[i].mDataByteSize = 0;
        if (took) mDataGuard.Unlock();
    } catch (const CAException& e) {
        if (!Catch(e)) throw;
    }
}

bool AIFileDevice::FileOutputUnitErrorHandlerEntry(void* clientData, OSStatus status)
{
    auto* device = static_cast<AIFileDevice*>(clientData);
    // Without an observer nobody can handle the error, so the unit gets false.
    if (!device || !device->mObserver) return false;
    return device->Catch(CAException(status));
}

bool AIFileDevice::Catch(const CAException& exception)
{
    // No observer counts as not handled, which makes the callers pass the exception on.
    return mObserver && mObserver->CatchRecordingException(*this, exception);
}

void AIFileDevice::StartRecording()
{
    if (mRecording) return;
    {
        const bool took = mDataGuard.Lock();
        // Drops frames left from an earlier recording, so the new file does not begin with them.
        mQueue.clear();
        if (took) mDataGuard.Unlock();
    }
    // Set before the unit starts, because its writer may ask for input at once and
    // `InputForFileEntry` answers end of data while this is false.
    mRecording = true;
    mPaused = false;
    mDataGuard.SetCondition(1);
    const OSStatus status = AudioOutputUnitStart(mUnit);
    if (status != 0) {
        mRecording = false;
        throw CAException(status);
    }
}

void AIFileDevice::StopRecording()
{
    if (!mRecording) return;
    // No new frames may be queued from here, or the queue might never run low enough for the wait
    // below to end.
    mPaused = true;
    bool took = false;
    try {
        // Waits until the writer asks for more than is queued. With 1200 frames and chunks of 512
        // it takes two chunks, finds 176 left and sets 0. The wait is skipped when the unit is not
        // running, as no writer would then set the condition.
        if (FileOutputIsRunning()) took = mDataGuard.LockWhenCondition(0);
    } catch (...) {
    }
    // Cleared before the guard is released with 1, so the woken writer sees the stop and hands on
    // empty buffers instead of waiting again.
    mRecording = false;
    if (took) mDataGuard.UnlockWithCondition(1);
    const OSStatus status = AudioOutputUnitStop(mUnit);
    mDataGuard.SetCondition(1);
    // Raised last, so even when the unit fails to stop, the recording flag is already cleared and
    // the condition is 1.
    if (status != 0) throw CAException(status);
}

void AIFileDevice::ResumeRecording()
{
    mPaused = false;
    // A writer woken with too few frames goes back to waiting in `InputForFile`.
    mDataGuard.SetCondition(1);
}

uint32_t AIFileDevice::GetChannelCount()
{
    // Asked of the device on each call and not capped, so it can exceed the number of levels kept,
    // which is at most 64.
    AudioStreamBasicDescription format;
    GetInputFormat(format);
    return format.mChannelsPerFrame;
}

float AIFileDevice::GetSignalVolumeForChannel(uint32_t channel)
{
    // A channel beyond the current count reads as silence instead of an error.
    return channel < mLevelCount ? mLevels[channel].load() : 0.0f;
}

std::string AIFileDevice::GetFilename()
{
    const char* name = nullptr;
    uint32_t size = sizeof name;
    check(AudioUnitGetProperty(mUnit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Global, 0, &name, &size));
    // Copied into a string; a null name becomes an empty one.
    return name ? name : "";
}

bool AIFileDevice::FileOutputIsRunning()
{
    uint8_t running = 0;
    uint32_t size = sizeof running;
    check(AudioUnitGetProperty(mUnit, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size));
    return running != 0;
}

uint32_t AIFileDevice::QueuedFrames()
{
    // The I/O and writer threads change the count, so it is read under the guard.
    const bool took = mDataGuard.Lock();
    const uint32_t frames = mQueue.stored();
    if (took) mDataGuard.Unlock();
    return frames;
}
