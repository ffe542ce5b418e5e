// Movie export components exporting from procedures, where the original handed its recordings to
// QuickTime: instead of a movie, an exporter is given one data source per track and calls back
// for the track's properties and data until a source answers end of data. The exporters are
// components of the process's registry (type 'spit', the file type as subtype, manufacturer
// 'VLM ', flag canMovieExportFromProcedures), one per file type the platform's sound-file
// writer makes: 'AIFF', 'AIFC', 'WAVE', 'flac', 'OggS' and 'MooV'. They export sound tracks only.
//
// An export asks the first sound source (the library's exporters have one) for its compression
// ('ssct'), rate ('ssrt'), channels ('sscc') and sample size ('ssss'); what the source does not
// answer comes from the exporter's settings (by default 16-bit big-endian stereo at 44,100 Hz).
// The samples themselves arrive in the format the source's sample description names, its byte
// order given by the 'enda' atom of its 'wave' extension. The file is written through
// plat::SoundFileWriter at the path given, where the original took an alias.
//
// Settings are an atom container: 'soun' (ID 1) holding 'ssct', 'ssrt', 'sscc' and 'ssss' (ID
// 1 each, in the machine's byte order, as the library's exporter reads them back).
#pragma once

#include "deckcore/audio/AUQuickTimeTypes.h"
#include "platform/audio/AudioFormats.h"
#include "platform/audio/Components.h"
#include "platform/media/effects/AtomContainer.h"

#include <cstdint>
#include <string>
#include <vector>

// Component flags and the property types of track sources.
inline constexpr uint32_t canMovieExportFromProcedures = 0x8000;
inline constexpr plat::OSType MovieExportType = plat::osType("spit");
inline constexpr plat::OSType SoundMediaType = plat::osType("soun");
inline constexpr plat::OSType movieExportTimeScale = plat::osType("tmsc");
inline constexpr plat::OSType movieExportUseConfiguredSettings = plat::osType("ucfg");
inline constexpr plat::OSType scSoundCompressionType = plat::osType("ssct");
inline constexpr plat::OSType scSoundSampleRateType = plat::osType("ssrt");
inline constexpr plat::OSType scSoundChannelCountType = plat::osType("sscc");
inline constexpr plat::OSType scSoundSampleSizeType = plat::osType("ssss");
inline constexpr plat::OSType scCodecSettingsType = plat::osType("cdec");
inline constexpr plat::OSType kSoundDescriptionWaveExtension = plat::osType("wave");

// A sound track's sample description with its extensions (the 'wave' atom list).
struct QTSoundSampleDescription {
    SoundDescription description;
    std::vector<uint8_t> waveExtension;
};

// One data request of an export (56 bytes in the original's layout).
struct MovieExportGetDataParams {
    int32_t recordSize = 0;
    long trackID = 0;
    int32_t sourceTimeScale = 0;
    int32_t requestedTime = 0;
    int32_t actualTime = 0;
    const void* dataPtr = nullptr;
    int32_t dataSize = 0;
    const QTSoundSampleDescription* desc = nullptr;
    plat::OSType descType = 0;
    int32_t descSeed = 0;
    int32_t requestedSampleCount = 0;
    int32_t actualSampleCount = 0;
    int32_t durationPerSample = 0;
    int32_t sampleFlags = 0;
};

using MovieExportGetPropertyProc
    = plat::OSStatus (*)(void* refCon, long trackID, plat::OSType propertyType, void* propertyValue);
using MovieExportGetDataProc = plat::OSStatus (*)(void* refCon, MovieExportGetDataParams* params);

// Registers the exporters once per process (any thread; later calls do nothing).
void QTRegisterMovieExportComponents();

// Adds a track to the next export: its media type, time scale, procedures and their reference;
// answers its identifier through `trackID`. -50 for a null instance or procedure.
plat::OSStatus MovieExportAddDataSource(plat::ComponentInstance exporter, plat::OSType trackType, int32_t scale,
    long* trackID, MovieExportGetPropertyProc getProperty, MovieExportGetDataProc getData, void* refCon);
// Runs the export into the file at `path` (created or replaced) and forgets the data sources.
// Answers 0 when a source ended it with end of data, else the status that ended it: a source's
// failure, the writer's (an errno value such as ENOSPC), kAudioUnitErr_UnknownFileType for a
// stored format the file type cannot hold, -50 without a sound source.
plat::OSStatus MovieExportFromProceduresToDataRef(plat::ComponentInstance exporter, const std::string& path);
// A new container with the exporter's settings (owned by the caller).
plat::OSStatus MovieExportGetSettingsAsAtomContainer(
    plat::ComponentInstance exporter, plat::Ref<plat::AtomContainer>& settings);
// Takes the sound parameters the container holds; others stay.
plat::OSStatus MovieExportSetSettingsFromAtomContainer(
    plat::ComponentInstance exporter, const plat::AtomContainer* settings);

// Adds an extension atom list to a sample description (replacing one of the same type).
plat::OSStatus AddSoundDescriptionExtension(
    QTSoundSampleDescription& description, const std::vector<uint8_t>& extension, plat::OSType type);
