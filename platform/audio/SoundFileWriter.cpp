// Sound files through libsndfile. Frames whose rate, channel count or sample format the file's
// writer cannot take directly go through an AudioFormatConverter first, into native-endian
// samples of the width the file stores (16-bit integers for 8 and 16 bits, 32-bit integers above,
// floats for float and compressed formats), so that 16-bit input reaches a 16-bit file unchanged.
#include "platform/audio/SoundFileWriter.h"

#include "platform/audio/AudioFormatConverter.h"
#include "platform/media/GStreamerSupport.h"

#include <cerrno>
#include <cstring>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sndfile.h>
#include <vector>

namespace plat {

namespace {

// The C type of the samples handed to libsndfile, which picks the sf_writef_ function in put. It
// need not be the width stored in the file.
enum class Sample { Short, Int, Float, Double };

// The stored sample format's code: 'lpcm' reads as the QuickTime code its flags describe.
OSType storedCode(const AudioStreamBasicDescription& s)
{
    if (!isLinearPCM(s)) return s.mFormatID;
    if (s.mFormatFlags & AudioFormatFlagIsFloat) return s.mBitsPerChannel == 64 ? kSoundFloat64 : kSoundFloat32;
    if (s.mBitsPerChannel == 8 && !(s.mFormatFlags & AudioFormatFlagIsSignedInteger)) return kSoundOffsetBinary;
    // Byte order means nothing for single bytes, so signed 8-bit samples count as two's complement
    // whatever the flag says. 16-bit samples without the big-endian flag give kSoundLittleEndian.
    return (s.mFormatFlags & AudioFormatFlagIsBigEndian) || s.mBitsPerChannel == 8 ? kSoundTwosComplement
                                                                                   : kSoundLittleEndian;
}

// libsndfile's format for the file, or 0 when it has none.
int sndfileFormat(OSType fileType, const AudioStreamBasicDescription& stored)
{
    const OSType code = storedCode(stored);
    const uint32_t bits = stored.mBitsPerChannel;
    // Answers 0 for a width the file cannot hold. Callers test that before combining it with a
    // container, because the container's bits alone would be non-zero and look like a valid
    // format.
    auto pcm = [&](bool allow8) -> int {
        switch (bits) {
        case 8:
            return allow8 ? SF_FORMAT_PCM_S8 : 0;
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        case 32:
            return SF_FORMAT_PCM_32;
        default:
            return 0;
        }
    };
    if (fileType == kSoundFileTypeAIFF || fileType == kSoundFileTypeAIFC) {
        // Big-endian integers asked for explicitly make libsndfile write AIFF-C 'twos'; its own
        // byte order gives plain AIFF.
        if (code == kSoundTwosComplement)
            return pcm(true) ? SF_FORMAT_AIFF | pcm(true) | (fileType == kSoundFileTypeAIFC ? SF_ENDIAN_BIG : 0) : 0;
        if (code == kSoundLittleEndian) return pcm(false) ? SF_FORMAT_AIFF | pcm(false) | SF_ENDIAN_LITTLE : 0;
        if (code == kSoundOffsetBinary || code == kSoundNotCompressed)
            return bits == 8 ? SF_FORMAT_AIFF | SF_FORMAT_PCM_U8 : 0;
        if (code == kSoundFloat32) return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
        if (code == kSoundFloat64) return SF_FORMAT_AIFF | SF_FORMAT_DOUBLE;
        if (code == kAudioFormatAppleIMA4) return SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM;
        return 0;
    }
    if (fileType == kSoundFileTypeWAVE) {
        // WAV stores its integers little-endian, so both byte orders lead to the same format and
        // libsndfile does the swapping. Signed 8-bit is refused because WAV's 8-bit samples are
        // unsigned; those arrive as offset binary below.
        if (code == kSoundLittleEndian || code == kSoundTwosComplement)
            return pcm(false) ? SF_FORMAT_WAV | pcm(false) : 0;
        if (code == kSoundOffsetBinary) return bits == 8 ? SF_FORMAT_WAV | SF_FORMAT_PCM_U8 : 0;
        if (code == kSoundFloat32) return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        if (code == kSoundFloat64) return SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
        if (code == kAudioFormatAppleIMA4) return SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
        return 0;
    }
    if (fileType == kSoundFileTypeFLAC) {
        if (code == kSoundTwosComplement || code == kSoundLittleEndian)
            return bits == 8 || bits == 16 || bits == 24 ? SF_FORMAT_FLAC | pcm(true) : 0;
        return 0;
    }
    if (fileType == kSoundFileTypeOggVorbis) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return 0;
}

// The mask strips the container and byte order, so WAV with 24-bit PCM and AIFF with 24-bit PCM
// both give Int. IMA ADPCM is fed 16-bit samples although it is compressed; the default takes in
// float and Vorbis.
Sample sampleKind(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_IMA_ADPCM:
        return Sample::Short;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return Sample::Int;
    case SF_FORMAT_DOUBLE:
        return Sample::Double;
    default:
        return Sample::Float;
    }
}

// The native-endian interleaved format the writer hands libsndfile.
AudioStreamBasicDescription writerFormat(Sample kind, const AudioStreamBasicDescription& stored)
{
    // libsndfile reads the buffers as the machine's own short, int, float or double, so the byte
    // order here is the host's and never the file's.
    const bool bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    switch (kind) {
    case Sample::Short:
        return makeLinearPCMFormat(stored.mSampleRate, stored.mChannelsPerFrame, 16, false, bigEndian);
    case Sample::Int:
        return makeLinearPCMFormat(stored.mSampleRate, stored.mChannelsPerFrame, 32, false, bigEndian);
    case Sample::Double:
        return makeLinearPCMFormat(stored.mSampleRate, stored.mChannelsPerFrame, 64, true, bigEndian);
    default:
        return makeLinearPCMFormat(stored.mSampleRate, stored.mChannelsPerFrame, 32, true, bigEndian);
    }
}

// QuickTime movies go through GStreamer: the samples as the stored format has them (integers,
// which QuickTime's sound tracks keep as 'twos', 'sowt', 'in24', 'in32') or compressed by FFmpeg's
// AAC encoder ('aac '), into qtmux.
struct MovieSound {
    AudioStreamBasicDescription written {}; // what appsrc takes
    const char* encoder = nullptr; // null: raw samples into the muxer
};

// Fills `out` and answers true when qtmux can take the stored format. Big-endian 16-bit is passed
// on as big-endian 16-bit, since no library after this swaps it for the file; AAC is fed native
// 16-bit samples, which audioconvert adapts to what the encoder accepts.
bool movieSound(const AudioStreamBasicDescription& stored, MovieSound& out)
{
    const OSType code = storedCode(stored);
    const uint32_t bits = stored.mBitsPerChannel;
    const double rate = stored.mSampleRate;
    const uint32_t channels = stored.mChannelsPerFrame;
    // qtmux takes IMA ADPCM only in its WAV layout, not QuickTime's 'ima4' packets.
    if (code == kAudioFormatMPEG4AAC) {
        out.encoder = "avenc_aac";
        out.written = makeLinearPCMFormat(rate, channels, 16, false, __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
        return true;
    }
    if (code == kSoundTwosComplement || code == kSoundLittleEndian) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        out.written = makeLinearPCMFormat(rate, channels, bits, false, code == kSoundTwosComplement || bits == 8);
        return true;
    }
    return false; // qtmux takes no float samples
}

// GStreamer's caps of linear PCM, interleaved.
GstCaps* rawCaps(const AudioStreamBasicDescription& f)
{
    const bool isFloat = f.mFormatFlags & AudioFormatFlagIsFloat;
    const bool big = f.mFormatFlags & AudioFormatFlagIsBigEndian;
    std::string format;
    if (isFloat)
        format = f.mBitsPerChannel == 64 ? "F64" : "F32";
    else if (f.mBitsPerChannel == 8)
        format = "S8";
    else
        format = "S" + std::to_string(f.mBitsPerChannel);
    // Single-byte samples have no byte order in GStreamer's names: 8 bits stays "S8", while
    // little-endian 16 bits becomes "S16LE". The caller owns the returned caps and must unref
    // them.
    if (f.mBitsPerChannel > 8) format += big ? "BE" : "LE";
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format.c_str(), "layout", G_TYPE_STRING,
        "interleaved", "rate", G_TYPE_INT, int(f.mSampleRate), "channels", G_TYPE_INT, int(f.mChannelsPerFrame),
        nullptr);
}

// The bounds keep the later casts valid: the rate fits an int and cannot truncate to 0, which
// would be a zero divisor in putMovie's timestamps. NaN fails the comparisons and is refused.
bool usableStored(const AudioStreamBasicDescription& stored)
{
    return stored.mSampleRate >= 1 && stored.mSampleRate <= 1e6 && stored.mChannelsPerFrame >= 1
        && stored.mChannelsPerFrame <= 64;
}

} // namespace

// State of one file. Either `file` or `pipeline` is in use, and put chooses by whether `pipeline`
// is set. Samples pass from `input` format through the converter, if there is one, to `written`
// format, and the library behind it produces `stored`.
struct SoundFileWriter::Impl {
    std::string path;
    OSType fileType = 0;
    AudioStreamBasicDescription input {};
    AudioStreamBasicDescription stored {};
    AudioStreamBasicDescription written {};
    Sample kind = Sample::Short;
    SNDFILE* file = nullptr;
    // A movie: appsrc ! audioconvert ! [encoder] ! qtmux ! filesink.
    GstElement* pipeline = nullptr;
    // Borrowed: the pipeline's bin owns it once it has been added, so it must not be used after
    // the pipeline is released.
    GstElement* source = nullptr;
    // Null when the input already has the `written` format; write then hands the caller's buffer
    // straight to put.
    std::unique_ptr<AudioFormatConverter> converter;
    std::vector<uint8_t> out;
    // Counts the caller's frames at the input's rate, not those in the file: 48000 frames taken at
    // 48 kHz add 48000 even when the file runs at 44.1 kHz.
    uint64_t frames = 0;
    // The first error, kept for good: write refuses after it and close answers it.
    OSStatus failure = kAudioNoErr;
    bool closed = false;

    ~Impl()
    {
        // Reached with a pipeline when createMovie gives up halfway; close clears the pointer, so
        // nothing is released twice. An element must be in the NULL state before its last
        // reference goes.
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    // The pipeline's first error, as a status (ENOSPC for a full disk); 0 when there is none.
    OSStatus movieError(GstClockTime wait, bool untilEnd)
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        const auto types = GstMessageType(GST_MESSAGE_ERROR | (untilEnd ? GST_MESSAGE_EOS : 0));
        // Messages of other types are discarded on the way, so polling with every buffer also
        // keeps the bus from filling up. A wait of 0 only looks, without blocking.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, types);
        gst_object_unref(bus);
        // No message is good news while writing, but when waiting for the end it means the time
        // ran out before the file was finished.
        if (!message) return untilEnd ? kAudioGeneralErr : kAudioNoErr;
        OSStatus status = kAudioNoErr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            status = error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT
                ? OSStatus(ENOSPC)
                : kAudioGeneralErr;
            g_clear_error(&error);
        }
        gst_message_unref(message);
        return status;
    }

    OSStatus putMovie(const void* data, uint32_t n)
    {
        const size_t bytes = size_t(n) * written.mBytesPerFrame;
        GstBuffer* buffer = gst_buffer_new_memdup(data, bytes);
        // The time comes from the running frame total, not from adding up durations, so rounding
        // does not build up: at 44100 Hz the buffer that starts at frame 44100 is stamped exactly
        // 1 second.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(movieFrames, GST_SECOND, guint64(written.mSampleRate));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(n, GST_SECOND, guint64(written.mSampleRate));
        movieFrames += n;
        // The push takes over the buffer, even when it fails, so there is no unref here.
        const bool pushed = gst_app_src_push_buffer(GST_APP_SRC(source), buffer) == GST_FLOW_OK;
        // Errors arise on the pipeline's own threads and may belong to an earlier buffer. The bus
        // is asked even after a failed push because it can name the cause, such as a full disk,
        // where the push only says that it failed.
        const OSStatus error = movieError(0, false);
        return error ? error : pushed ? kAudioNoErr : kAudioGeneralErr;
    }
    uint64_t movieFrames = 0;

    // Writes `n` frames that are already in `written` format. The casts below hold only because
    // `kind` and `written` are set together in create.
    OSStatus put(const void* data, uint32_t n)
    {
        if (!n) return kAudioNoErr;
        if (pipeline) return putMovie(data, n);
        sf_count_t done = 0;
        switch (kind) {
        case Sample::Short:
            done = sf_writef_short(file, static_cast<const short*>(data), n);
            break;
        case Sample::Int:
            done = sf_writef_int(file, static_cast<const int*>(data), n);
            break;
        case Sample::Float:
            done = sf_writef_float(file, static_cast<const float*>(data), n);
            break;
        case Sample::Double:
            done = sf_writef_double(file, static_cast<const double*>(data), n);
            break;
        }
        if (done == sf_count_t(n)) return kAudioNoErr;
        // A short count is a failure. errno is meaningful here because write and close clear it
        // before they start.
        return errno ? OSStatus(errno) : kAudioGeneralErr;
    }

    // Converts what the converter gives for this input (null: the end) and writes it.
    OSStatus pump(const void* data, uint32_t n)
    {
        // The callback may be asked several times in one pump but has the caller's buffer to give
        // only once.
        bool given = false;
        const bool end = data == nullptr;
        const uint32_t chunk = 4096;
        // Room for one chunk: stereo 16-bit is 4 bytes a frame, so 16384 bytes.
        out.resize(size_t(chunk) * written.mBytesPerFrame);
        for (;;) {
            AudioBufferList list;
            list.mNumberBuffers = 1;
            list.mBuffers[0] = { written.mChannelsPerFrame, uint32_t(out.size()), out.data() };
            uint32_t got = chunk;
            const OSStatus s = converter->fill(
                got, list, [&](uint32_t& frames, AudioBufferList& in, AudioStreamPacketDescription**) -> OSStatus {
                    if (end) {
                        frames = 0;
                        // Marks the real end, so that the converter can give up what it still
                        // holds back.
                        return OSStatus(kEndOfDataErr);
                    }
                    if (given) {
                        frames = 0;
                        // No frames without an error means "nothing more for now", so the stream
                        // stays open and the next write carries on from it.
                        return kAudioNoErr;
                    }
                    given = true;
                    frames = n;
                    // Points at the caller's own memory without copying it, although the list's
                    // type wants it non-const.
                    in.mBuffers[0] = { input.mChannelsPerFrame, n * input.mBytesPerFrame, const_cast<void*>(data) };
                    return kAudioNoErr;
                });
            if (s) return s;
            if (const OSStatus w = put(out.data(), got)) return w;
            // A full chunk may mean that more is waiting, a short one that the converter has run
            // dry. Where 10000 frames come out, the passes give 4096, 4096 and 1808, and the third
            // ends the loop.
            if (got < chunk) return kAudioNoErr;
        }
    }
};

// Goes by the formats alone and makes no file. create additionally puts the question to
// libsndfile's own check and has to open the path.
bool SoundFileWriter::canWrite(
    OSType fileType, const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& stored)
{
    if (fileType == kSoundFileTypeMovie) {
        MovieSound sound;
        return usableStored(stored) && movieSound(stored, sound) && media::startGStreamer(nullptr)
            && AudioFormatConverter::canConvert(input, sound.written);
    }
    const int format = sndfileFormat(fileType, stored);
    if (!format || !usableStored(stored)) return false;
    return AudioFormatConverter::canConvert(input, writerFormat(sampleKind(format), stored));
}

std::unique_ptr<SoundFileWriter> SoundFileWriter::create(const std::string& path, OSType fileType,
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& stored, OSStatus* status)
{
    auto fail = [&](OSStatus s) {
        if (status) *status = s;
        return nullptr;
    };
    if (fileType == kSoundFileTypeMovie) return createMovie(path, input, stored, status);
    const int format = sndfileFormat(fileType, stored);
    if (!format || !usableStored(stored)) return fail(kAudioUnitErr_UnknownFileType);
    auto d = std::make_unique<Impl>();
    d->path = path;
    d->fileType = fileType;
    d->input = input;
    d->stored = stored;
    d->kind = sampleKind(format);
    d->written = writerFormat(d->kind, stored);
    // Matching formats skip the converter altogether, so the samples reach libsndfile exactly as
    // given.
    if (!sameFormat(input, d->written)) {
        OSStatus s = kAudioNoErr;
        d->converter = AudioFormatConverter::create(input, d->written, AudioFormatConverter::kMaxQuality, &s);
        if (!d->converter) return fail(kAudioUnitErr_FormatNotSupported);
    }
    SF_INFO info {};
    info.samplerate = int(stored.mSampleRate);
    info.channels = int(stored.mChannelsPerFrame);
    info.format = format;
    // The table in sndfileFormat does not look at the channel count, which libsndfile's check
    // takes into account. It comes before the open because opening for writing empties a file
    // already at that path.
    if (!sf_format_check(&info)) return fail(kAudioUnitErr_UnknownFileType);
    errno = 0;
    d->file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!d->file) return fail(errno ? OSStatus(errno) : kAudioGeneralErr);
    // Floats in -1 … 1 map onto the integer range, as the converters make them.
    sf_command(d->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(d->file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    // Headers are brought up to date as the file grows, so that a crash leaves a readable file.
    sf_command(d->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    if (status) *status = kAudioNoErr;
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(d)));
}

std::unique_ptr<SoundFileWriter> SoundFileWriter::createMovie(const std::string& path,
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& stored, OSStatus* status)
{
    auto fail = [&](OSStatus s) {
        if (status) *status = s;
        return nullptr;
    };
    MovieSound sound;
    if (!usableStored(stored) || !movieSound(stored, sound)) return fail(kAudioUnitErr_UnknownFileType);
    if (!media::startGStreamer(nullptr)) return fail(kNothingErr);
    auto d = std::make_unique<Impl>();
    d->path = path;
    d->fileType = kSoundFileTypeMovie;
    d->input = input;
    d->stored = stored;
    d->written = sound.written;
    if (!sameFormat(input, d->written)) {
        d->converter = AudioFormatConverter::create(input, d->written, AudioFormatConverter::kMaxQuality);
        if (!d->converter) return fail(kAudioUnitErr_FormatNotSupported);
    }
    // The file is made here, as the other types make theirs, so that a folder that is not there
    // answers at once.
    errno = 0;
    // Opening for "wb" also empties an existing file. filesink opens the path again by itself, so
    // this handle is closed at once.
    if (FILE* probe = std::fopen(path.c_str(), "wb"))
        std::fclose(probe);
    else
        return fail(errno ? OSStatus(errno) : kAudioGeneralErr);
    d->pipeline = gst_pipeline_new("movie-sound");
    d->source = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* encoder = sound.encoder ? gst_element_factory_make(sound.encoder, nullptr) : nullptr;
    GstElement* mux = gst_element_factory_make("qtmux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!d->pipeline || !d->source || !convert || (sound.encoder && !encoder) || !mux || !sink) {
        // These elements are not in the bin yet, so nothing else frees them. A new element's
        // reference is floating: it is first claimed and then dropped. The pipeline itself is left
        // to ~Impl.
        for (GstElement* e : { d->source, convert, encoder, mux, sink })
            if (e) gst_object_unref(gst_object_ref_sink(e));
        d->source = nullptr;
        return fail(kNothingErr);
    }
    GstCaps* caps = rawCaps(d->written);
    // The time format matches the timestamps putMovie sets. With "block" on, a push waits once
    // 4194304 bytes are queued, so a fast caller cannot fill memory; that is about 24 seconds of
    // 44.1 kHz stereo 16-bit sound.
    g_object_set(
        d->source, "caps", caps, "format", GST_FORMAT_TIME, "max-bytes", guint64(1 << 22), "block", TRUE, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "location", path.c_str(), nullptr);
    // The bin takes ownership here. From now on a failure needs no element-by-element cleanup,
    // since ~Impl releases the pipeline and all it holds.
    gst_bin_add_many(GST_BIN(d->pipeline), d->source, convert, mux, sink, nullptr);
    bool linked;
    if (encoder) {
        gst_bin_add(GST_BIN(d->pipeline), encoder);
        linked = gst_element_link_many(d->source, convert, encoder, mux, sink, nullptr);
    } else {
        // Raw samples reach the muxer as they are, in the stored byte order.
        GstElement* keep = gst_element_factory_make("capsfilter", nullptr);
        // Pins the format after audioconvert, which could otherwise settle with the muxer on
        // another one and change the samples.
        GstCaps* same = rawCaps(d->written);
        g_object_set(keep, "caps", same, nullptr);
        gst_caps_unref(same);
        gst_bin_add(GST_BIN(d->pipeline), keep);
        linked = gst_element_link_many(d->source, convert, keep, mux, sink, nullptr);
    }
    // Going to PLAYING usually completes later on other threads, so only an immediate refusal
    // shows here; later errors arrive on the bus and are picked up by putMovie or close.
    if (!linked || gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail(kAudioUnitErr_UnknownFileType);
    if (status) *status = kAudioNoErr;
    return std::unique_ptr<SoundFileWriter>(new SoundFileWriter(std::move(d)));
}

SoundFileWriter::SoundFileWriter(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

// The status is lost here. Callers who need to know that the file was completed call close
// themselves first; the second close then does nothing.
SoundFileWriter::~SoundFileWriter() { close(); }

const std::string& SoundFileWriter::path() const { return impl_->path; }
OSType SoundFileWriter::fileType() const { return impl_->fileType; }
const AudioStreamBasicDescription& SoundFileWriter::inputFormat() const { return impl_->input; }
const AudioStreamBasicDescription& SoundFileWriter::storedFormat() const { return impl_->stored; }
uint64_t SoundFileWriter::framesWritten() const { return impl_->frames; }

OSStatus SoundFileWriter::write(const void* data, uint32_t frames)
{
    Impl& d = *impl_;
    // After a failure the file may lack part of a buffer, so further frames are refused with the
    // same error instead of being added after the gap.
    if (d.closed || d.failure) return d.failure ? d.failure : kAudioGeneralErr;
    if (!frames) return kAudioNoErr;
    // A null pointer must not get further, because pump takes it for the end of the stream. The
    // error is not stored in `failure`, so the writer stays usable.
    if (!data) return kParamErr;
    errno = 0;
    const OSStatus s = d.converter ? d.pump(data, frames) : d.put(data, frames);
    if (s) {
        d.failure = s;
        return s;
    }
    d.frames += frames;
    return kAudioNoErr;
}

OSStatus SoundFileWriter::close()
{
    Impl& d = *impl_;
    // Repeated calls answer the first close's result without touching the file.
    if (d.closed) return d.failure;
    d.closed = true;
    // The converter may still hold frames back; they are drained before the file or pipeline is
    // ended. After a failure they are left out, but the closing below still runs to release
    // everything.
    if (d.converter && !d.failure) {
        errno = 0;
        if (const OSStatus s = d.pump(nullptr, 0)) d.failure = s;
    }
    if (d.pipeline) {
        // The muxer writes its header at the end of the stream.
        gst_app_src_end_of_stream(GST_APP_SRC(d.source));
        // Blocks for up to 30 seconds. Stopping the pipeline before the end has reached filesink
        // would cut off what the muxer still has to write.
        const OSStatus s = d.movieError(30 * GST_SECOND, true);
        if (s && !d.failure) d.failure = s;
        gst_element_set_state(d.pipeline, GST_STATE_NULL);
        gst_object_unref(d.pipeline);
        d.pipeline = nullptr;
    }
    if (d.file) {
        sf_write_sync(d.file);
        // Closing can fail as well, but an earlier error stays the one reported, as it is nearer
        // the cause.
        if (sf_close(d.file) && !d.failure) d.failure = kAudioGeneralErr;
        d.file = nullptr;
    }
    return d.failure;
}

} // namespace plat
