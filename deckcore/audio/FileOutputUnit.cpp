/*
 * Renders an audio unit's input into a sound file, by running an export that pulls slices out of
 * the unit itself. Start runs the export on the caller's thread or on a writer thread; the export
 * calls for slices through Render, the converter asks GetRawData for input, and the render format
 * decides what reaches the file. The running flag and the two guards carry stop and pause between
 * host and writer. While an export runs, the converter and buffers belong to the thread running
 * it, so an input format set meanwhile waits behind a lock until the next slice.
 */
#include "deckcore/audio/FileOutputUnit.h"

#include "deckcore/audio/AUFormatConverterBase.h"
#include "deckcore/audio/CAException.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;
using plat::AudioTimeStamp;
using plat::OSStatus;

const plat::ComponentDescription FileOutputUnit::kAUFileOutputUnitDescV2 { plat::osType("auou"), plat::osType("FILE"),
    plat::osType("VLM "), 0, 0 };

namespace {

// 16-bit big-endian signed stereo at 44,100 Hz: what the unit renders until its input says more.
AudioStreamBasicDescription defaultRenderFormat() { return plat::makeLinearPCMFormat(44100, 2, 16, false, true); }

// Call it only inside a catch block: it rethrows the exception in flight to sort it by type, and a
// bare throw with none in flight ends the process.
OSStatus statusOfCurrentException()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return plat::kMemFullErr;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (OSStatus status) {
        // A status thrown as a plain value passes through unchanged.
        return status;
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

} // namespace

OSStatus FileOutputUnit::FileOutputUnitEntry(plat::ComponentParameters* parameters, void* storage)
{
    return AUOutputBase::ComponentEntry<FileOutputUnit>(parameters, storage);
}

void FileOutputUnit::RegisterComponent()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Old registrations under the same description go first, so that a later search finds this
        // entry alone.
        for (plat::Component c : plat::findComponents(kAUFileOutputUnitDescV2)) (void)plat::unregisterComponent(c);
        const plat::Component component
            = plat::registerComponent(kAUFileOutputUnitDescV2, FileOutputUnitEntry, "file output unit");
        if (component != plat::Component::none)
            (void)plat::setDefaultComponent(component,
                plat::kDefaultComponentAnyFlags | plat::kDefaultComponentAnyManufacturer
                    | plat::kDefaultComponentAnySubType);
    });
}

// Both guards start at condition 0, which means no writer thread for the run guard and not paused
// for the pause guard.
FileOutputUnit::FileOutputUnit()
    : AUOutputBase(1, 1)
    , mRunGuard("FileOutputUnit::mRunGuard", 0)
    , mPauseGuard("FileOutputUnit::mPauseGuard", 0)
    , mRenderFormat(defaultRenderFormat())
    , mExporter(this, plat::kSoundFileTypeAIFF, 1)
{
    ReallocateOutputBuffers();
    const AudioStreamBasicDescription format = mRenderFormat;
    (void)DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format);
}

FileOutputUnit::~FileOutputUnit()
{
    // The host stops the unit first; an export still running here would render a freed unit, so
    // it is stopped all the same.
    if (mRunning) Stop();
    // A writer that ended by itself has cleared the running flag but is still joinable, and
    // destroying a joinable std::thread terminates the process.
    if (mWriterThread.joinable()) mWriterThread.join();
    DeallocateConverter();
}

AudioStreamBasicDescription FileOutputUnit::OutputBufferFormat(uint32_t) { return mRenderFormat; }

// A converter that could not be made is no error here: Render tries again and reports the format
// as unsupported if that fails too.
OSStatus FileOutputUnit::Initialize()
{
    AllocateConverter();
    return 0;
}

void FileOutputUnit::Cleanup() { DeallocateConverter(); }

OSStatus FileOutputUnit::Reset(uint32_t, uint32_t) { return 0; }

// Makes a converter only when there is none, from the input format to the render format. The
// quality check runs for an old converter as well, so calling this again is harmless.
void FileOutputUnit::AllocateConverter()
{
    if (!mConverter) {
        mConverter = AUFormatConverterBase::Create(this, GetStreamFormat(kAudioUnitScope_Input, 0), mRenderFormat);
        if (!mConverter) return;
    }
    if (mConverter->GetQuality() != mRenderQuality) {
        mConverter->SetQuality(mRenderQuality);
        mConverter->ApplyQuality();
    }
}

void FileOutputUnit::DeallocateConverter()
{
    AUFormatConverterBase::Dispose(mConverter);
    mConverter = nullptr;
}

// Takes one of three ways: a running export defers an input format and merely records an output
// format; an idle unit lets the render format follow a new input format; an idle output change
// leaves the render format alone.
OSStatus FileOutputUnit::ChangeStreamFormat(uint32_t scope, uint32_t element,
    const AudioStreamBasicDescription& oldFormat, const AudioStreamBasicDescription& newFormat)
{
    if (mRunning && element == 0) {
        // The writer renders through the converter and the buffers right now: an input format
        // waits for it (recording goes on, converted to the file's format); an output format is
        // only what the next export's tracks report.
        std::lock_guard lock(mFormatLock);
        if (scope == kAudioUnitScope_Input) {
            // Just the latest format is kept: a second change before the next slice replaces the
            // first.
            mPendingInputFormat = newFormat;
            mInputFormatPending = true;
        } else {
            SetElementFormat(scope, element, newFormat);
        }
        return 0;
    }
    const OSStatus status = AUOutputBase::ChangeStreamFormat(scope, element, oldFormat, newFormat);
    if (status == 0 && scope == kAudioUnitScope_Input) {
        // With the render format equal to the input's, the file gets the samples in the form the
        // host delivers them.
        mRenderFormat = GetStreamFormat(kAudioUnitScope_Input, 0);
        ReallocateOutputBuffers();
        if (IsInitialized()) {
            // The old converter was built for the former pair of formats, so it is replaced rather
            // than adjusted.
            DeallocateConverter();
            AllocateConverter();
        }
    }
    return status;
}

void FileOutputUnit::ApplyPendingInputFormat()
{
    // The flag is cleared before the format is read. A change landing in between sets it again and
    // is at worst applied twice, never lost.
    if (!mInputFormatPending.exchange(false)) return;
    AudioStreamBasicDescription format;
    {
        std::lock_guard lock(mFormatLock);
        format = mPendingInputFormat;
    }
    const AudioStreamBasicDescription old = GetStreamFormat(kAudioUnitScope_Input, 0);
    if (mRunning) {
        // The base version is called directly, because this class's own override would see the
        // running flag and queue the format again without applying it. The render format stays, as
        // the file already has it.
        AUOutputBase::ChangeStreamFormat(kAudioUnitScope_Input, 0, old, format);
        DeallocateConverter();
        if (IsInitialized()) AllocateConverter();
    } else {
        // No export is running, so the full change applies and the render format follows the
        // input.
        ChangeStreamFormat(kAudioUnitScope_Input, 0, old, format);
    }
}

// Returns a copy taken under the lock that ChangeStreamFormat holds when it sets the output format
// during an export.
AudioStreamBasicDescription FileOutputUnit::GetOutputFormat()
{
    std::lock_guard lock(mFormatLock);
    return GetStreamFormat(kAudioUnitScope_Output, 0);
}

// Fallback for an export that failed before writing a frame: keeps the input's rate, channel count
// and bit depth, but takes the sample layout of the default format, big-endian signed integers.
void FileOutputUnit::CastInputFormatToRenderFormat()
{
    const AudioStreamBasicDescription& input = GetStreamFormat(kAudioUnitScope_Input, 0);
    AudioStreamBasicDescription render = defaultRenderFormat();
    render.mSampleRate = input.mSampleRate;
    render.mChannelsPerFrame = input.mChannelsPerFrame;
    render.mBitsPerChannel = input.mBitsPerChannel;
    // A frame covers all channels: 2 channels of 24 bits give 2 * (24 / 8) = 6 bytes, and a packet
    // is one frame.
    render.mBytesPerFrame = input.mChannelsPerFrame * (input.mBitsPerChannel / 8);
    render.mFramesPerPacket = 1;
    render.mBytesPerPacket = render.mBytesPerFrame;
    mRenderFormat = render;
    ReallocateOutputBuffers();
    if (!plat::sameFormat(render, input) && IsInitialized()) {
        DeallocateConverter();
        AllocateConverter();
    }
}

OSStatus FileOutputUnit::GetPropertyInfo(
    uint32_t id, uint32_t scope, uint32_t element, uint32_t& outSize, bool& outWritable)
{
    switch (id) {
    case kAudioUnitProperty_RenderQuality:
        outSize = sizeof(uint32_t);
        outWritable = true;
        return 0;
    case kAudioOutputUnitProperty_IsRunning:
        outSize = 1;
        outWritable = false;
        return 0;
    case kAUFileOutputUnitProperty_FileName:
        // The size is that of the pointer, not of the text it points to.
        outSize = sizeof(const char*);
        outWritable = true;
        return 0;
    case kAUFileOutputUnitProperty_FileType:
    case kAUFileOutputUnitProperty_HostTracks:
        outSize = sizeof(uint32_t);
        outWritable = true;
        return 0;
    case kAUFileOutputUnitProperty_ExporterSettings:
        outSize = sizeof(plat::AtomContainer*);
        outWritable = true;
        return 0;
    case kAUFileOutputUnitProperty_UseWriterThread:
        outSize = 1;
        outWritable = true;
        return 0;
    case kAUFileOutputUnitProperty_Paused:
        outSize = 1;
        // Pausing makes sense only during an export, so writability follows the running flag.
        outWritable = mRunning;
        return 0;
    case kAUFileOutputUnitProperty_ErrorHandler:
        outSize = sizeof(FileOutputUnitErrorHandler);
        outWritable = true;
        return 0;
    default:
        return AUOutputBase::GetPropertyInfo(id, scope, element, outSize, outWritable);
    }
}

OSStatus FileOutputUnit::GetProperty(uint32_t id, uint32_t scope, uint32_t element, void* data)
{
    switch (id) {
    case kAudioUnitProperty_RenderQuality:
        std::memcpy(data, &mRenderQuality, sizeof mRenderQuality);
        return 0;
    case kAudioOutputUnitProperty_IsRunning:
        *static_cast<uint8_t*>(data) = mRunning ? 1 : 0;
        return 0;
    case kAUFileOutputUnitProperty_FileName: {
        // An unset name reads as a null pointer; otherwise the address is handed out, not a copy
        // of the characters.
        const char* name = mExporter.GetFileName().empty() ? nullptr : mExporter.GetFileName().c_str();
        std::memcpy(data, &name, sizeof name);
        return 0;
    }
    case kAUFileOutputUnitProperty_FileType: {
        const uint32_t type = mExporter.GetFileType();
        std::memcpy(data, &type, sizeof type);
        return 0;
    }
    case kAUFileOutputUnitProperty_HostTracks: {
        const uint32_t hostTracks = mExporter.GetHostTracks();
        std::memcpy(data, &hostTracks, sizeof hostTracks);
        return 0;
    }
    case kAUFileOutputUnitProperty_ExporterSettings: {
        // Ownership of the container leaves the smart holder here, so the caller has to release
        // it.
        plat::AtomContainer* settings = mExporter.GetExporterSettings().leak();
        std::memcpy(data, &settings, sizeof settings);
        return 0;
    }
    case kAUFileOutputUnitProperty_UseWriterThread:
        *static_cast<uint8_t*>(data) = mUseWriterThread ? 1 : 0;
        return 0;
    case kAUFileOutputUnitProperty_Paused:
        if (!mRunning) return plat::kAudioUnitErr_CannotDoInCurrentContext;
        *static_cast<uint8_t*>(data) = mPauseGuard.GetCondition() == 1 ? 1 : 0;
        return 0;
    case kAUFileOutputUnitProperty_ErrorHandler:
        std::memcpy(data, &mErrorHandler, sizeof mErrorHandler);
        return 0;
    default:
        return AUOutputBase::GetProperty(id, scope, element, data);
    }
}

// Checks the unit's own ids, render quality and the running state here before touching data; other
// ids go to the base class unchecked.
OSStatus FileOutputUnit::SetProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size)
{
    uint32_t needed = 0;
    bool writable = false;
    if (id >= kAUFileOutputUnitProperty_FileName || id == kAudioUnitProperty_RenderQuality
        || id == kAudioOutputUnitProperty_IsRunning) {
        // Handled before the general check, so that an idle unit answers that the context is wrong
        // instead of that the property is read-only.
        if (id == kAUFileOutputUnitProperty_Paused) {
            if (size < 1) return kAudioUnitErr_InvalidPropertyValue;
            return SetPaused(*static_cast<const uint8_t*>(data) != 0);
        }
        const OSStatus status = GetPropertyInfo(id, scope, element, needed, writable);
        if (status != 0) return status;
        if (!writable) return kAudioUnitErr_PropertyNotWritable;
        // A larger size than needed is accepted; the extra bytes are ignored.
        if (size < needed) return kAudioUnitErr_InvalidPropertyValue;
    }
    switch (id) {
    case kAudioUnitProperty_RenderQuality: {
        std::memcpy(&mRenderQuality, data, sizeof mRenderQuality);
        // Without a converter the value just waits in the member until AllocateConverter applies
        // it.
        if (mConverter && mConverter->GetQuality() != mRenderQuality) {
            mConverter->SetQuality(mRenderQuality);
            mConverter->ApplyQuality();
        }
        return 0;
    }
    case kAUFileOutputUnitProperty_FileName: {
        const char* name;
        std::memcpy(&name, data, sizeof name);
        // A null name changes nothing and counts as success.
        if (!name) return 0;
        return mExporter.SetFileName(name);
    }
    case kAUFileOutputUnitProperty_FileType: {
        uint32_t type;
        std::memcpy(&type, data, sizeof type);
        mExporter.SetFileType(type);
        return 0;
    }
    case kAUFileOutputUnitProperty_HostTracks: {
        uint32_t hostTracks;
        std::memcpy(&hostTracks, data, sizeof hostTracks);
        mExporter.SetHostTracks(hostTracks);
        return 0;
    }
    case kAUFileOutputUnitProperty_ExporterSettings: {
        const plat::AtomContainer* settings;
        std::memcpy(&settings, data, sizeof settings);
        return mExporter.SetExporterSettings(settings);
    }
    case kAUFileOutputUnitProperty_UseWriterThread:
        // Read by Start alone, so a change during an export counts from the next one.
        mUseWriterThread = *static_cast<const uint8_t*>(data) != 0;
        return 0;
    case kAUFileOutputUnitProperty_ErrorHandler:
        std::memcpy(&mErrorHandler, data, sizeof mErrorHandler);
        return 0;
    default:
        return AUOutputBase::SetProperty(id, scope, element, data, size);
    }
}

// Condition 1 holds the exporting thread at the end of its current Render; condition 0 lets it go
// on.
OSStatus FileOutputUnit::SetPaused(bool paused)
{
    if (!mRunning) return plat::kAudioUnitErr_CannotDoInCurrentContext;
    mPauseGuard.SetCondition(paused ? 1 : 0);
    return 0;
}

// Feeds the converter from the input bus. A failed or silent pull reports zero frames, and silence
// does so with a status of 0.
OSStatus FileOutputUnit::GetRawData(
    const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, plat::AudioStreamPacketDescription**)
{
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = PullInput(0, flags, time, frames);
    if (status != 0 || (flags & plat::kAudioUnitRenderAction_OutputIsSilence)) {
        frames = 0;
        return status;
    }
    const AudioBufferList& input = GetInputBufferList(0);
    // The smaller count keeps the loop inside both lists when their channel layouts differ.
    const uint32_t count = std::min(list.mNumberBuffers, input.mNumberBuffers);
    for (uint32_t i = 0; i < count; ++i) {
        // The input's memory is lent, not copied, so the converter reads straight from the bus's
        // buffers.
        list.mBuffers[i].mData = input.mBuffers[i].mData;
        list.mBuffers[i].mDataByteSize = input.mBuffers[i].mDataByteSize;
    }
    return 0;
}

// Produces one slice for the export. Exceptions become a status here, and even a failed slice
// passes the pause check at the end.
OSStatus FileOutputUnit::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, uint32_t frames)
{
    OSStatus status = 0;
    try {
        // Between slices the converter is idle, which makes this the point where it can be
        // replaced.
        ApplyPendingInputFormat();
        if (!mConverter) AllocateConverter();
        AudioBufferList& output = GetOutputBufferList(0);
        // A copy, because the converter may lower it; the silence branch below still needs the
        // full slice length.
        uint32_t filled = frames;
        status = mConverter ? mConverter->FillBufferList(timeStamp, filled, output)
                            : plat::kAudioUnitErr_FormatNotSupported;
        if (status == plat::kEndOfDataErr) {
            // The whole slice as silence, sizes back to the slice.
            AudioBufferList& whole = GetOutputBufferList(0);
            // For example, 512 frames of 4 bytes each give 2048 bytes. The status remains
            // kEndOfDataErr, so the caller can still tell the end from ordinary silence.
            const uint32_t bytes = frames * mRenderFormat.mBytesPerFrame;
            for (uint32_t i = 0; i < whole.mNumberBuffers; ++i) {
                whole.mBuffers[i].mDataByteSize = bytes;
                if (whole.mBuffers[i].mData) std::memset(whole.mBuffers[i].mData, 0, bytes);
            }
            flags = plat::kAudioUnitRenderAction_OutputIsSilence;
        }
    } catch (...) {
        status = statusOfCurrentException();
    }
    // A paused unit holds its writer here, after the slice.
    if (mPauseGuard.LockWhenCondition(0)) mPauseGuard.Unlock();
    return status;
}

void FileOutputUnit::RunForever()
{
    // Stop may have cleared the flag before the new thread got this far; then there is nothing to
    // export.
    if (!mRunning) return;
    OSStatus result = mExporter.DoExport();
    // A second try in the fallback format is possible only while no frame is written, since later
    // frames must match those already in the file.
    if (result != 0 && mExporter.FramesWritten() == 0) {
        try {
            CastInputFormatToRenderFormat();
            result = mExporter.DoExport();
        } catch (...) {
            result = statusOfCurrentException();
        }
    }
    // Cleared before the handler is called, so the handler sees a unit that no longer runs.
    mRunning = false;
    // A handler that answers true turns the failure into success; with no handler the status
    // stands.
    if (result != 0 && mErrorHandler.handler && mErrorHandler.handler(mErrorHandler.clientData, result)) result = 0;
    mResult = result;
}

// Releases a Stop that waits for condition 0.
void FileOutputUnit::ThreadDidFinish() { mRunGuard.SetCondition(0); }

OSStatus FileOutputUnit::Start()
{
    if (mRunning) return 0;
    SetPaused(false);
    mResult = 0;
    // The thread of an export that ended by itself must be joined before a new one is assigned,
    // because assigning over a joinable std::thread terminates the process.
    if (mWriterThread.joinable()) mWriterThread.join();
    // Comes after the join, when no writer can be using the converter, and before the running flag
    // is set, so that a leftover format takes the idle path.
    ApplyPendingInputFormat();
    if (!mUseWriterThread) {
        mRunning = true;
        // Blocks until the export is over, so Start itself gives the export's result.
        RunForever();
        return mResult;
    }
    // Flag and condition are set before the thread exists. Set later, the thread could find the
    // flag false and leave at once, or finish first and have its condition 0 overwritten, which
    // would keep Stop waiting forever.
    mRunning = true;
    mRunGuard.SetCondition(1);
    try {
        mWriterThread = std::thread([this] {
            // The export is off the real-time path: below the process's other threads (nice 10; the
            // lowest, 19, starves it on a loaded machine, and stop waits for it to drain the queue).
            (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            RunForever();
            ThreadDidFinish();
        });
    } catch (...) {
        // Both are put back, or the unit would look running with no thread behind it and refuse
        // later starts.
        mRunning = false;
        mRunGuard.SetCondition(0);
        return plat::kAudioGeneralErr;
    }
    return 0;
}

OSStatus FileOutputUnit::Stop()
{
    // A joinable thread with the flag already clear is an export that ended by itself; it goes on
    // to the join below and its result is returned.
    if (!mRunning && !mWriterThread.joinable()) return 0;
    // A paused writer goes on, so the export can end.
    if (mRunning) mPauseGuard.SetCondition(0);
    if (mWriterThread.joinable()) {
        {
            // The tracks read the flag under the run guard's lock.
            if (mRunGuard.Lock()) {
                mRunning = false;
                mRunGuard.Unlock();
            } else {
                mRunning = false;
            }
        }
        // Waits until ThreadDidFinish has set 0; if the writer is already done, this passes
        // immediately.
        if (mRunGuard.LockWhenCondition(0)) mRunGuard.Unlock();
        // The thread ends right after it set the condition: joined here, so that nothing of it
        // touches the unit once Stop has returned.
        mWriterThread.join();
        return mResult;
    }
    // With no writer thread the export runs inside Start on another call's stack: clearing the
    // flag asks it to end, without waiting, and Start returns the result.
    mRunning = false;
    return 0;
}
