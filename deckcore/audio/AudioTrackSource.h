// The track sources of the movie exporter: each renders one output bus of a file output unit
// chunk by chunk and describes its samples to the export component.
//
// `AudioTrackSource` answers only the time scale and that the exporter's configured settings are
// not to be used; `HostAudioTrackSource` answers the compression, rate, channel count and sample
// size of the unit's output format (what its host asked for); `CustomAudioTrackSource` answers
// those stored in the exporter's settings.
#pragma once

#include "deckcore/audio/QTMovieExport.h"

#include <cstdint>
#include <vector>

class FileOutputUnit;

class TrackSource {
public:
    TrackSource(FileOutputUnit* unit, uint32_t bus);
    virtual ~TrackSource() = default;
    TrackSource(const TrackSource&) = delete;
    TrackSource& operator=(const TrackSource&) = delete;

    // Adds the track to an export; raises CAException with the failure.
    void AddSelfToExporter(plat::ComponentInstance exporter);

    virtual plat::OSType GetTrackType() = 0;
    virtual int32_t GetTimeScale() = 0;
    virtual uint32_t FramesAccepted() = 0;
    virtual plat::OSStatus GetData(MovieExportGetDataParams* params) = 0;
    virtual plat::OSStatus GetProperty(long trackID, plat::OSType propertyType, void* value);

    static plat::OSStatus TrackDataProc(void* refCon, MovieExportGetDataParams* params);
    static plat::OSStatus TrackPropertyProc(void* refCon, long trackID, plat::OSType propertyType, void* value);

    long GetTrackID() const { return mTrackID; }

protected:
    FileOutputUnit* mUnit;
    uint32_t mBus;
    long mTrackID = 0;
    plat::ComponentInstance mExportComponent = nullptr;
    bool mFirstCall = true;
};

class AudioTrackSource : public TrackSource {
public:
    static constexpr uint32_t kChunkFrames = 512;

    // Describes the unit's render format; raises CAException when it cannot.
    AudioTrackSource(FileOutputUnit* unit, uint32_t bus);

    plat::OSType GetTrackType() override { return SoundMediaType; }
    int32_t GetTimeScale() override { return mTimeScale; }
    uint32_t FramesAccepted() override;
    plat::OSStatus GetData(MovieExportGetDataParams* params) override;

    const QTSoundSampleDescription& GetSoundDescription() const { return mSoundDescription; }

protected:
    QTSoundSampleDescription mSoundDescription;
    uint32_t mChunkFrames = kChunkFrames;
    std::vector<uint64_t> mBufferList; // an AudioBufferList for the render format's buffers
    plat::AudioTimeStamp mTimeStamp;
    int32_t mTimeScale = 0;
};

class HostAudioTrackSource : public AudioTrackSource {
public:
    using AudioTrackSource::AudioTrackSource;
    plat::OSStatus GetProperty(long trackID, plat::OSType propertyType, void* value) override;
};

class CustomAudioTrackSource : public AudioTrackSource {
public:
    using AudioTrackSource::AudioTrackSource;
    plat::OSStatus GetProperty(long trackID, plat::OSType propertyType, void* value) override;
};
