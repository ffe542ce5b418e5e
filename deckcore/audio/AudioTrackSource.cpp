/*
 * Feeds a movie exporter with sound rendered by a FileOutputUnit. AddSelfToExporter registers two
 * static callbacks with the object as their context, and the exporter then calls them for track
 * properties and for data. Each data call renders one chunk, moves the time stamp on and describes
 * the chunk with the sound description built in the constructor. The two derived sources differ in
 * where property answers come from: the unit's output format or the exporter's own settings.
 * Errors leave the callbacks as status codes, not as exceptions.
 */
#include "deckcore/audio/AudioTrackSource.h"

#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/CAException.h"
#include "deckcore/audio/FileOutputUnit.h"

#include <cmath>
#include <cstring>

using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;
using plat::OSStatus;
using plat::OSType;

TrackSource::TrackSource(FileOutputUnit* unit, uint32_t bus)
    : mUnit(unit)
    , mBus(bus)
{
}

// The exporter receives a bare pointer to this object, so the object must live for as long as the
// exporter can call back.
void TrackSource::AddSelfToExporter(plat::ComponentInstance exporter)
{
    const OSStatus status = MovieExportAddDataSource(
        exporter, GetTrackType(), GetTimeScale(), &mTrackID, TrackPropertyProc, TrackDataProc, this);
    if (status != 0) throw CAException(status);
    // Kept only after registration succeeds; the derived sources need it to fetch settings.
    mExportComponent = exporter;
}

OSStatus TrackSource::TrackDataProc(void* refCon, MovieExportGetDataParams* params)
{
    try {
        return static_cast<TrackSource*>(refCon)->GetData(params);
    } catch (const CAException& e) {
        // A CAException keeps its own code, while anything else becomes a general audio error, so
        // no exception passes into the exporter.
        return e.GetError();
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

OSStatus TrackSource::TrackPropertyProc(void* refCon, long trackID, OSType propertyType, void* value)
{
    try {
        return static_cast<TrackSource*>(refCon)->GetProperty(trackID, propertyType, value);
    } catch (...) {
        return plat::kParamErr;
    }
}

OSStatus TrackSource::GetProperty(long, OSType propertyType, void* value)
{
    if (propertyType == movieExportTimeScale) {
        const int32_t scale = GetTimeScale();
        // Copies four bytes, so value need not be aligned for an int32_t.
        std::memcpy(value, &scale, sizeof scale);
        return 0;
    }
    if (propertyType == movieExportUseConfiguredSettings) {
        *static_cast<bool*>(value) = false;
        return 0;
    }
    return plat::kParamErr;
}

// Any failing step throws CAException, so a source with a partly built description never comes
// into being.
AudioTrackSource::AudioTrackSource(FileOutputUnit* unit, uint32_t bus)
    : TrackSource(unit, bus)
{
    const AudioStreamBasicDescription& render = unit->GetRenderFormat();
    SoundComponentData data;
    OSStatus status = AU::AudioStreamBasicDescriptionToSoundComponentData(render, data);
    if (status != 0) throw CAException(status);
    SoundDescription& desc = mSoundDescription.description;
    // The stored size of a version 0 description, set as a number because sizeof depends on the
    // compiler's layout.
    desc.descSize = 36;
    desc.dataFormat = data.format;
    desc.numChannels = data.numChannels;
    desc.sampleSize = data.sampleSize;
    desc.sampleRate = data.sampleRate;
    std::vector<uint8_t> atoms;
    status = CreateEndianAtomsList(data.format, (render.mFormatFlags & plat::AudioFormatFlagIsBigEndian) == 0, atoms);
    if (status != 0) throw CAException(status);
    status = AddSoundDescriptionExtension(mSoundDescription, atoms, kSoundDescriptionWaveExtension);
    if (status != 0) throw CAException(status);
    // One time unit lasts one frame, which is why GetData reports a duration of 1 per sample. A
    // fractional rate loses its fraction.
    mTimeScale = int32_t(render.mSampleRate);
    // Rounds the list's size up to whole units of 8 bytes, so 28 bytes take 4 units. GetData
    // reuses this storage for every chunk.
    mBufferList.assign((plat::audioBufferListSize(plat::bufferCountOf(render)) + 7) / 8, 0);
    mTimeStamp.mFlags = plat::AudioTimeStampSampleTimeValid;
}

// Gives the time stamp less one chunk, that is, where the latest chunk began: after three chunks
// of 1024 the time is 3072 and the answer 2048. Before the first render it is 0. The time is
// limited first because converting a double outside the range of uint32_t is undefined; the
// negated test also sends NaN to 0.
uint32_t AudioTrackSource::FramesAccepted()
{
    const double time = mTimeStamp.mSampleTime;
    uint32_t frames;
    if (!(time > 0))
        frames = 0;
    else if (time >= 4294967295.0)
        frames = 4294967295u;
    else
        frames = uint32_t(time);
    return frames != 0 ? frames - mChunkFrames : 0;
}

OSStatus AudioTrackSource::GetData(MovieExportGetDataParams* params)
{
    // The buffer list without memory: the unit points it at its own.
    const AudioStreamBasicDescription& render = mUnit->GetRenderFormat();
    auto& list = *reinterpret_cast<AudioBufferList*>(mBufferList.data());
    list.mNumberBuffers = plat::bufferCountOf(render);
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        list.mBuffers[i].mNumberChannels = plat::channelsPerBufferOf(render);
        list.mBuffers[i].mDataByteSize = mChunkFrames * render.mBytesPerFrame;
        list.mBuffers[i].mData = nullptr;
    }

    OSStatus status;
    bool running;
    {
        // The running state is read under the guard, which is given back before rendering starts,
        // and only if this call took it.
        CAConditionGuard& guard = mUnit->GetRunGuard();
        const bool took = guard.Lock();
        running = mUnit->IsRunning();
        if (took) guard.Unlock();
    }
    if (running) {
        AudioUnitRenderActionFlags flags = 0;
        status = mUnit->DoRender(flags, mTimeStamp, mBus, mChunkFrames, list);
        // Moves on by a chunk whatever DoRender returned.
        mTimeStamp.mSampleTime += mChunkFrames;
    } else {
        status = plat::kEndOfDataErr;
    }

    // The first call checks the buffers even after an error. If the unit is already stopped then,
    // the pointers are still null, so the result is kNothingErr and the unit is told it ended
    // without data. Once a chunk has been usable, a stopped unit gives the plain end-of-data
    // status.
    if (mFirstCall || status == 0) {
        bool usable = list.mNumberBuffers > 0;
        for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
            if (!list.mBuffers[i].mData || list.mBuffers[i].mDataByteSize == 0) usable = false;
        if (!usable) {
            mUnit->SetEndedWithoutData();
            status = plat::kNothingErr;
        } else {
            mFirstCall = false;
            if (status == 0) {
                params->actualTime = params->requestedTime;
                // Points at the memory the rendered list refers to; nothing is copied here.
                params->dataPtr = list.mBuffers[0].mData;
                params->dataSize = int32_t(list.mBuffers[0].mDataByteSize);
                params->actualSampleCount = int32_t(mChunkFrames);
                params->trackID = mTrackID;
                params->desc = &mSoundDescription;
                params->descType = SoundMediaType;
                // The seed stays at 1 because every chunk comes with the same description.
                params->descSeed = 1;
                params->durationPerSample = 1;
                params->sampleFlags = 0;
                return 0;
            }
        }
    }
    *params = MovieExportGetDataParams {};
    // The parameters were cleared first, so an error or the end carries no data pointer from an
    // earlier chunk.
    return status;
}

namespace {

// The exporter's current settings, fetched (and let go) before any other property is answered:
// false when they cannot be had.
bool fetchSettings(plat::ComponentInstance exporter, plat::Ref<plat::AtomContainer>& settings)
{
    // A zero status is not enough: callers dereference settings, so an empty reference also counts
    // as failure.
    return exporter && MovieExportGetSettingsAsAtomContainer(exporter, settings) == 0 && settings;
}

// Writes exactly sizeof(T) bytes, so callers name the type to fix the width: put<int16_t> writes
// two bytes.
template <class T> void put(void* value, T v) { std::memcpy(value, &v, sizeof v); }

} // namespace

// Describes the unit's output format to the exporter. Time scale and configured settings go to the
// base class first, as they need no exporter settings; for the rest, failing to fetch the settings
// fails the request.
OSStatus HostAudioTrackSource::GetProperty(long trackID, OSType propertyType, void* value)
{
    if (propertyType == movieExportTimeScale || propertyType == movieExportUseConfiguredSettings)
        return TrackSource::GetProperty(trackID, propertyType, value);
    try {
        plat::Ref<plat::AtomContainer> settings;
        if (!fetchSettings(mExportComponent, settings)) return plat::kParamErr;
        SoundComponentData output;
        const AudioStreamBasicDescription format = mUnit->GetOutputFormat();
        if (AU::AudioStreamBasicDescriptionToSoundComponentData(format, output) != 0) return plat::kParamErr;
        switch (propertyType) {
        case scSoundCompressionType:
            put<OSType>(value, output.format);
            return 0;
        case scSoundSampleRateType:
            // The rate is 16.16 fixed point: 44100 Hz is stored as 44100 * 65536 = 2890137600.
            put<uint32_t>(value, output.sampleRate);
            return 0;
        case scSoundChannelCountType:
            put<int16_t>(value, output.numChannels);
            return 0;
        case scSoundSampleSizeType:
            put<int16_t>(value, output.sampleSize);
            return 0;
        case scCodecSettingsType: {
            std::vector<uint8_t> codec;
            QT_MovieExporterSettingsGetSoundParameter(*settings, scCodecSettingsType, &codec);
            // The answer is a null pointer with a success status; the fetched bytes are local and
            // end with this case.
            put<void*>(value, nullptr);
            return 0;
        }
        default:
            return plat::kParamErr;
        }
    } catch (...) {
        return plat::kParamErr;
    }
}

// Answers from the exporter's settings instead of the unit's format.
OSStatus CustomAudioTrackSource::GetProperty(long trackID, OSType propertyType, void* value)
{
    if (propertyType == movieExportTimeScale || propertyType == movieExportUseConfiguredSettings)
        return TrackSource::GetProperty(trackID, propertyType, value);
    try {
        plat::Ref<plat::AtomContainer> settings;
        if (!fetchSettings(mExportComponent, settings)) return plat::kParamErr;
        switch (propertyType) {
        case scSoundCompressionType:
        case scSoundSampleRateType:
            // The 4 here and the 2 below are byte counts, matching the widths HostAudioTrackSource
            // writes for the same properties.
            QT_MovieExporterSettingsGetSoundParameter(*settings, propertyType, 4, value);
            return 0;
        case scSoundChannelCountType:
        case scSoundSampleSizeType:
            QT_MovieExporterSettingsGetSoundParameter(*settings, propertyType, 2, value);
            return 0;
        case scCodecSettingsType: {
            std::vector<uint8_t> codec;
            QT_MovieExporterSettingsGetSoundParameter(*settings, scCodecSettingsType, &codec);
            put<void*>(value, nullptr);
            return 0;
        }
        default:
            return plat::kParamErr;
        }
    } catch (...) {
        return plat::kParamErr;
    }
}
