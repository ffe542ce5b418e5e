/*
 * Implements the exporters as one component entry point, exporterEntry, with an Exporter as the
 * storage of each instance. The public MovieExport functions pack their arguments into a small
 * struct on the stack and send it with a selector through callComponent, and the entry point
 * unpacks it. Data sources must be added before a run, which pulls blocks from the first sound
 * source, works out their format and passes them to a SoundFileWriter until the source reports end
 * of data. Settings changed on an instance last until it is closed, whereas the sources are
 * dropped after a run.
 */
#include "deckcore/audio/QTMovieExport.h"

#include "deckcore/audio/AUFormatUtilities.h"
#include "platform/audio/SoundFileWriter.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

using plat::AudioStreamBasicDescription;
using plat::OSStatus;
using plat::OSType;

namespace {

constexpr OSType kManufacturer = plat::osType("VLM ");

// MovieExportAddDataSource fills this by position, so the field order must match there. The refCon
// is only borrowed and has to stay valid until the run is over.
struct DataSource {
    OSType trackType;
    int32_t scale;
    long trackID;
    MovieExportGetPropertyProc getProperty;
    MovieExportGetDataProc getData;
    void* refCon;
};

// The instance storage of an exporter.
struct Exporter {
    OSType fileType;
    OSType compression = plat::kSoundTwosComplement;
    // The rate is held in 16.16 fixed point: 44,100 x 65,536 = 2,890,137,600, which fits an
    // unsigned 32-bit value but not a signed one.
    uint32_t rate = 44100u << 16;
    int16_t channels = 2;
    int16_t sampleSize = 16;
    std::vector<DataSource> sources;
    // Not reset when a run clears the sources: if the first run used track 1, the next source
    // added to the same instance is track 2.
    long nextTrackID = 1;
};

// These share the `what` field with the registry's own open, close, can-do and version selectors,
// so they must differ from them; the Component Manager keeps negative numbers for its own.
enum : int16_t {
    kAddDataSourceSelect = 1,
    kFromProceduresSelect = 2,
    kGetSettingsSelect = 3,
    kSetSettingsSelect = 4,
};

struct AddDataSourceArguments {
    DataSource source;
    long* trackID;
};
struct FromProceduresArguments {
    const std::string* path;
};
struct GetSettingsArguments {
    plat::Ref<plat::AtomContainer>* settings;
};
struct SetSettingsArguments {
    const plat::AtomContainer* settings;
};

Exporter* exporterOf(plat::ComponentInstance instance)
{
    return instance ? static_cast<Exporter*>(plat::getComponentInstanceStorage(instance)) : nullptr;
}

// The size written follows from T, so the exporter's field types set the layout: four bytes for
// compression and rate, two for channels and sample size. readParameter has to use the same types.
template <class T> void setParameter(plat::AtomContainer& settings, OSType type, T value)
{
    QT_MovieExporterSettingsSetSoundParameter(settings, type, sizeof value, &value);
}

template <class T> bool readParameter(const plat::AtomContainer& settings, OSType type, T& value)
{
    // A throw from the getter becomes false here, so one parameter that cannot be read does not
    // keep the following ones from being read.
    try {
        QT_MovieExporterSettingsGetSoundParameter(settings, type, sizeof value, &value);
        return true;
    } catch (...) {
        return false;
    }
}

template <class T> bool askSource(const DataSource& source, OSType property, T& value)
{
    // The source writes into a local, so a failed request leaves the caller's default untouched.
    // The procedure is not told a size: T must be the type the source writes for that property.
    T answer {};
    if (!source.getProperty || source.getProperty(source.refCon, source.trackID, property, &answer) != 0) return false;
    value = answer;
    return true;
}

// The samples a request carries, as the sample description and its 'enda' atom say.
bool sampleFormat(const QTSoundSampleDescription& desc, AudioStreamBasicDescription& format)
{
    SoundComponentData data;
    data.format = desc.description.dataFormat;
    data.numChannels = desc.description.numChannels;
    data.sampleSize = desc.description.sampleSize;
    data.sampleRate = desc.description.sampleRate;
    if (AU::SoundComponentDataToAudioStreamBasicDescription(data, format) != 0) return false;
    OSType wrapped = 0;
    bool littleEndian = false;
    // The byte order from the extension overrides the one derived from the data format, and only
    // for linear PCM, where the flag has a meaning here.
    if (!desc.waveExtension.empty() && GetFormatAndEndianFromAtomsList(desc.waveExtension, &wrapped, &littleEndian) == 1
        && plat::isLinearPCM(format)) {
        if (littleEndian)
            format.mFormatFlags &= ~plat::AudioFormatFlagIsBigEndian;
        else
            format.mFormatFlags |= plat::AudioFormatFlagIsBigEndian;
    }
    // The non-zero frame size is relied on by exportFromProcedures, which divides by it.
    return plat::isLinearPCM(format) && format.mBytesPerFrame != 0 && format.mChannelsPerFrame != 0;
}

// What the file stores: the compression, rate, channels and sample size the source or the
// settings give.
AudioStreamBasicDescription storedFormat(const Exporter& exporter, const DataSource& source)
{
    // Starts from the exporter's settings and lets the source replace them one by one, unless it
    // asks for the configured ones. A source that answers only a rate of 48,000 x 65,536 gets a
    // 48,000 Hz file with the channels, sample size and compression of the settings.
    OSType compression = exporter.compression;
    uint32_t rate = exporter.rate;
    int16_t channels = exporter.channels;
    int16_t sampleSize = exporter.sampleSize;
    bool useConfigured = false;
    askSource(source, movieExportUseConfiguredSettings, useConfigured);
    if (!useConfigured) {
        askSource(source, scSoundCompressionType, compression);
        askSource(source, scSoundSampleRateType, rate);
        askSource(source, scSoundChannelCountType, channels);
        askSource(source, scSoundSampleSizeType, sampleSize);
        void* codecSettings = nullptr;
        askSource(source, scCodecSettingsType, codecSettings);
    }
    SoundComponentData data;
    data.format = compression;
    data.numChannels = channels;
    data.sampleSize = sampleSize;
    data.sampleRate = rate;
    AudioStreamBasicDescription stored;
    AU::SoundComponentDataToAudioStreamBasicDescription(data, stored);
    if (compression == plat::kAudioFormatAppleIMA4) {
        // 64 frames in 34 bytes per channel.
        stored.mFramesPerPacket = 64;
        // Stereo gives 68 bytes a packet; a channel count below 1 is taken as 1.
        stored.mBytesPerPacket = 34u * uint32_t(std::max<int16_t>(channels, 1));
        // A packet has no fixed size per frame or sample, so both fields are zero.
        stored.mBytesPerFrame = 0;
        stored.mBitsPerChannel = 0;
    }
    return stored;
}

OSStatus exportFromProcedures(Exporter& exporter, const std::string& path)
{
    // Points into exporter.sources, so that list must not change while the run lasts.
    const DataSource* sound = nullptr;
    for (const auto& source : exporter.sources)
        if (source.trackType == SoundMediaType) {
            sound = &source;
            break;
        }
    if (!sound || !sound->getData) return plat::kParamErr;
    const AudioStreamBasicDescription stored = storedFormat(exporter, *sound);

    std::unique_ptr<plat::SoundFileWriter> writer;
    OSStatus status = 0;
    int32_t time = 0;
    for (;;) {
        // Fresh for each request, so no count or pointer of the previous block can pass for an
        // answer to this one.
        MovieExportGetDataParams params;
        params.recordSize = sizeof params;
        params.trackID = sound->trackID;
        params.sourceTimeScale = sound->scale;
        params.requestedTime = time;
        status = sound->getData(sound->refCon, &params);
        // End of data leaves the loop here as well and is turned into 0 after it.
        if (status != 0) break;
        // A block without samples is an error, not a pause: the time would not advance and the
        // same request would repeat.
        if (!params.desc || !params.dataPtr || params.actualSampleCount <= 0) {
            status = plat::kParamErr;
            break;
        }
        AudioStreamBasicDescription input;
        if (!sampleFormat(*params.desc, input)) {
            status = plat::kAudioUnitErr_FormatNotSupported;
            break;
        }
        // The writer waits for the first block because only that tells the input format. A source
        // that ends at once therefore makes no writer, and the run answers 0 without touching the
        // path.
        if (!writer) {
            writer = plat::SoundFileWriter::create(path, exporter.fileType, input, stored, &status);
            if (!writer) {
                if (status == 0) status = plat::kAudioUnitErr_UnknownFileType;
                break;
            }
        } else if (!plat::sameFormat(input, writer->inputFormat())) {
            status = plat::kAudioUnitErr_FormatNotSupported;
            break;
        }
        // Limits the count to whole frames that the buffer holds: 512 samples announced with 1,024
        // bytes of 16-bit stereo, 4 bytes a frame, give 256 frames.
        const uint32_t frames
            = std::min<uint32_t>(uint32_t(params.actualSampleCount), uint32_t(params.dataSize) / input.mBytesPerFrame);
        status = writer->write(params.dataPtr, frames);
        if (status != 0) break;
        // Time runs in the source's scale, and a duration of 0 counts as 1: blocks of 512 samples
        // are requested at 0, 512, 1,024 and so on.
        time += params.actualSampleCount * std::max(params.durationPerSample, 1);
    }
    if (status == plat::kEndOfDataErr) status = 0;
    // Closed after a failure too; a close error is reported only when nothing failed earlier.
    if (writer) {
        const OSStatus closed = writer->close();
        if (status == 0) status = closed;
    }
    return status;
}

// Serves each selector of the registry and of the functions below. Exceptions are turned into
// statuses here; one carried by an exception is not kept, so a source's procedures should answer a
// status and not throw.
OSStatus exporterEntry(plat::ComponentParameters* parameters, void* storage)
{
    if (!parameters) return plat::kParamErr;
    auto* exporter = static_cast<Exporter*>(storage);
    try {
        switch (parameters->what) {
        case plat::kComponentOpenSelect: {
            plat::ComponentDescription description;
            if (!plat::getComponentInfo(plat::componentOfInstance(parameters->instance), description))
                return plat::kParamErr;
            // The subtype the component was registered under becomes the file type, which is how
            // one entry point serves all formats. The other values repeat the defaults in Exporter
            // and must be changed together with them.
            plat::setComponentInstanceStorage(parameters->instance,
                new Exporter { description.componentSubType, plat::kSoundTwosComplement, 44100u << 16, 2, 16, {}, 1 });
            return 0;
        }
        case plat::kComponentCloseSelect:
            // Storage may still be null if the open failed; delete accepts that.
            delete exporter;
            return 0;
        case plat::kComponentCanDoSelect:
        case plat::kComponentVersionSelect:
            return 0;
        default:
            break;
        }
        // Open is the one that creates the storage, so the selectors below cannot work without it.
        if (!exporter) return plat::kParamErr;
        switch (parameters->what) {
        case kAddDataSourceSelect: {
            auto* a = static_cast<AddDataSourceArguments*>(parameters->arguments);
            a->source.trackID = exporter->nextTrackID++;
            exporter->sources.push_back(a->source);
            if (a->trackID) *a->trackID = a->source.trackID;
            return 0;
        }
        case kFromProceduresSelect: {
            auto* a = static_cast<FromProceduresArguments*>(parameters->arguments);
            const OSStatus status = exportFromProcedures(*exporter, *a->path);
            // Cleared whatever status the run answered, so a second run needs its sources added
            // again or gets kParamErr.
            exporter->sources.clear();
            return status;
        }
        case kGetSettingsSelect: {
            auto* a = static_cast<GetSettingsArguments*>(parameters->arguments);
            auto settings = plat::AtomContainer::create();
            setParameter(*settings, scSoundCompressionType, exporter->compression);
            setParameter(*settings, scSoundSampleRateType, exporter->rate);
            setParameter(*settings, scSoundChannelCountType, exporter->channels);
            setParameter(*settings, scSoundSampleSizeType, exporter->sampleSize);
            *a->settings = settings;
            return 0;
        }
        case kSetSettingsSelect: {
            auto* a = static_cast<SetSettingsArguments*>(parameters->arguments);
            if (!a->settings) return plat::kParamErr;
            // The results are ignored on purpose of partial containers: one holding only a rate
            // changes the rate alone.
            readParameter(*a->settings, scSoundCompressionType, exporter->compression);
            readParameter(*a->settings, scSoundSampleRateType, exporter->rate);
            readParameter(*a->settings, scSoundChannelCountType, exporter->channels);
            readParameter(*a->settings, scSoundSampleSizeType, exporter->sampleSize);
            return 0;
        }
        default:
            return plat::kParamErr;
        }
    } catch (const std::bad_alloc&) {
        return plat::kMemFullErr;
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

} // namespace

void QTRegisterMovieExportComponents()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The writer must be able to create a type listed here, since the subtype is passed to it
        // unchanged.
        for (OSType fileType : { plat::kSoundFileTypeAIFF, plat::kSoundFileTypeAIFC, plat::kSoundFileTypeWAVE,
                 plat::kSoundFileTypeFLAC, plat::kSoundFileTypeOggVorbis, plat::kSoundFileTypeMovie }) {
            plat::ComponentDescription description { MovieExportType, fileType, kManufacturer,
                canMovieExportFromProcedures, 0 };
            plat::registerComponent(description, exporterEntry, "sound file exporter");
        }
    });
}

OSStatus MovieExportAddDataSource(plat::ComponentInstance exporter, OSType trackType, int32_t scale, long* trackID,
    MovieExportGetPropertyProc getProperty, MovieExportGetDataProc getData, void* refCon)
{
    // Only the data procedure is required. Without a property procedure, askSource fails for each
    // property and the exporter's settings decide the stored format.
    if (!exporter || !getData) return plat::kParamErr;
    // The track ID of 0 is a placeholder that the entry point replaces; `trackID` may be null when
    // the caller does not need the number.
    AddDataSourceArguments a { { trackType, scale, 0, getProperty, getData, refCon }, trackID };
    return plat::callComponent(exporter, kAddDataSourceSelect, &a);
}

OSStatus MovieExportFromProceduresToDataRef(plat::ComponentInstance exporter, const std::string& path)
{
    if (!exporterOf(exporter)) return plat::kParamErr;
    FromProceduresArguments a { &path };
    return plat::callComponent(exporter, kFromProceduresSelect, &a);
}

OSStatus MovieExportGetSettingsAsAtomContainer(
    plat::ComponentInstance exporter, plat::Ref<plat::AtomContainer>& settings)
{
    if (!exporterOf(exporter)) return plat::kParamErr;
    GetSettingsArguments a { &settings };
    return plat::callComponent(exporter, kGetSettingsSelect, &a);
}

OSStatus MovieExportSetSettingsFromAtomContainer(plat::ComponentInstance exporter, const plat::AtomContainer* settings)
{
    // Checks the instance only; a null container is refused by the entry point with the same
    // status.
    if (!exporterOf(exporter)) return plat::kParamErr;
    SetSettingsArguments a { settings };
    return plat::callComponent(exporter, kSetSettingsSelect, &a);
}

OSStatus AddSoundDescriptionExtension(
    QTSoundSampleDescription& description, const std::vector<uint8_t>& extension, OSType type)
{
    // Other extension types are refused and leave the description as it was. An empty 'wave' list
    // is accepted, and sampleFormat then keeps the byte order of the data format.
    if (type != kSoundDescriptionWaveExtension) return plat::kParamErr;
    description.waveExtension = extension;
    return 0;
}
