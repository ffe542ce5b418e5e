/*
 * Reads track facts through libavformat from bytes already in memory, with times expressed in
 * units of 1/600 second. OpenedBytes wraps the bytes in a custom input, so the demuxer reads and
 * seeks through two callbacks and is refused when it asks to open anything else. readStreams
 * builds a complete MovieInfo: it lists the video and audio streams, walks the packets within
 * fixed budgets, then settles counts and sample times. fillSoundFacts instead adds missing rates
 * and channel counts to tracks that already exist. Both work on streams owned by the opened
 * demuxer, which must live until they are done.
 */
#include "platform/media/MovieStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace plat::moviestreams {

namespace {

constexpr AVRational kMovieTimeBase { 1, 600 };
// Counting packets stops once this much of the file has been read.
constexpr size_t kMaxCountedBytes = size_t(64) << 20;

// The state behind the two callbacks. `position` may lie past the end after a seek, so a reader
// must compare it with the size before subtracting.
struct MemoryInput {
    std::span<const uint8_t> bytes;
    size_t position = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    // The end is reported as AVERROR_EOF, not as 0 bytes. With 100 bytes left and 65536 asked for,
    // one call gives 100 and the next gives the end.
    if (size <= 0 || input->position >= input->bytes.size()) return AVERROR_EOF;
    const size_t count = std::min(size_t(size), input->bytes.size() - input->position);
    std::memcpy(buffer, input->bytes.data() + input->position, count);
    input->position += count;
    return int(count);
}

int64_t seekMemory(void* opaque, int64_t offset, int whence)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    const int64_t size = int64_t(input->bytes.size());
    int64_t target = 0;
    // AVSEEK_FORCE is only a hint added to `whence`, so it is masked off before the comparison.
    // AVSEEK_SIZE asks for the length and must leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        if (__builtin_add_overflow(int64_t(input->position), offset, &target)) return AVERROR(EINVAL);
        break;
    case SEEK_END:
        if (__builtin_add_overflow(size, offset, &target)) return AVERROR(EINVAL);
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A target past the end is accepted, and the next read then answers the end of the file. Only
    // a negative one is refused, since it would turn into a huge size_t.
    if (target < 0) return AVERROR(EINVAL);
    input->position = size_t(target);
    return target;
}

// Playlists, segment lists and references ask to open more: never granted.
int refuseToOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A demuxer over bytes in memory, with its streams analysed.
class OpenedBytes {
public:
    // Keeps a view, not a copy: the bytes must outlive this object.
    explicit OpenedBytes(std::span<const uint8_t> bytes)
        : input_ { bytes }
    {
    }
    ~OpenedBytes()
    {
        // The demuxer is closed first because it still uses `io_`. It does not free a custom input
        // itself, so the buffer and the context are released here, the buffer through `io_`
        // because libavformat may have replaced the one allocated in open().
        if (context_) avformat_close_input(&context_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }
    // libavformat holds the address of `input_`, so a copy would share a demuxer that reads
    // through the first object's state.
    OpenedBytes(const OpenedBytes&) = delete;
    OpenedBytes& operator=(const OpenedBytes&) = delete;

    bool open()
    {
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (!buffer) return false;
        // From here the buffer belongs to `io_`, and the destructor frees both on the later
        // failure paths. Only when this call fails must the buffer be freed by hand.
        io_ = avio_alloc_context(buffer, kBufferSize, 0, &input_, readMemory, nullptr, seekMemory);
        if (!io_) {
            av_free(buffer);
            return false;
        }
        AVFormatContext* context = avformat_alloc_context();
        if (!context) return false;
        context->pb = io_;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        context->probesize = kProbeBytes;
        context->max_analyze_duration = kAnalyzeMicroseconds;
        context->io_open = refuseToOpen;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "enable_drefs", "0", 0);
        const int opened = avformat_open_input(&context, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) return false; // the context is freed
        // Set only after a successful opening, so that the destructor never closes a context that
        // avformat_open_input has already freed.
        context_ = context;
        // Streams whose parameters stay unknown are still listed.
        avformat_find_stream_info(context_, nullptr);
        return true;
    }

    AVFormatContext* context() const { return context_; }
    // The current read position: it includes what libavformat has buffered ahead of the packets
    // handed out, and seeks move it.
    size_t bytesRead() const { return input_.position; }

private:
    MemoryInput input_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
};

// Tests all four bytes. A tag of 0, or a small number such as a WAV format tag, fails, and
// dataFormatForCodec then goes by the codec.
bool isPrintable(uint32_t tag)
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = uint8_t(tag >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Relies on FFmpeg numbering its PCM codecs as one block that ends before the first ADPCM codec.
bool isUncompressedSound(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

// Converts stream ticks to 1/600 second: 90000 ticks of 1/90000 become 600. Unknown values and
// unusable time bases give 0, and so does an overflow, which av_rescale_q reports with the same
// number as AV_NOPTS_VALUE.
int64_t toMovieTime(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return 0;
    const int64_t scaled = av_rescale_q(value, timeBase, kMovieTimeBase);
    return scaled == AV_NOPTS_VALUE ? 0 : scaled;
}

// A track under construction beside its stream, which the demuxer owns. `times` holds movie times
// in packet order until readStreams sorts them.
struct StreamTrack {
    AVStream* stream = nullptr;
    MovieTrack track;
    uint64_t packets = 0;
    std::vector<int64_t> times;
};

} // namespace

// libavformat keeps a tag's first character in the lowest byte and FourCharCode in the highest, so
// the bytes are reversed: "avc1" arrives as 0x31637661 and leaves as 0x61766331. The result is 0
// when neither the tag nor the codec gives a code.
FourCharCode dataFormatForCodec(int codecID, uint32_t codecTag)
{
    // Tags are kept as they are, but QuickTime's "NONE" (uncompressed sound) says less than
    // the codec itself.
    if (isPrintable(codecTag) && codecTag != MKTAG('N', 'O', 'N', 'E'))
        return FourCharCode(codecTag & 0xFF) << 24 | FourCharCode((codecTag >> 8) & 0xFF) << 16
            | FourCharCode((codecTag >> 16) & 0xFF) << 8 | FourCharCode(codecTag >> 24);
    switch (AVCodecID(codecID)) {
    case AV_CODEC_ID_GIF:
        return fourCharCode("gif ");
    case AV_CODEC_ID_MJPEG:
        return fourCharCode("jpeg");
    case AV_CODEC_ID_PNG:
        return fourCharCode("png ");
    case AV_CODEC_ID_TIFF:
        return fourCharCode("tiff");
    case AV_CODEC_ID_H264:
        return fourCharCode("avc1");
    case AV_CODEC_ID_HEVC:
        return fourCharCode("hvc1");
    case AV_CODEC_ID_MPEG4:
        return fourCharCode("mp4v");
    case AV_CODEC_ID_H263:
        return fourCharCode("h263");
    case AV_CODEC_ID_MPEG1VIDEO:
        return fourCharCode("mp1v");
    case AV_CODEC_ID_MPEG2VIDEO:
        return fourCharCode("mp2v");
    case AV_CODEC_ID_SVQ1:
        return fourCharCode("SVQ1");
    case AV_CODEC_ID_SVQ3:
        return fourCharCode("SVQ3");
    case AV_CODEC_ID_CINEPAK:
        return fourCharCode("cvid");
    case AV_CODEC_ID_VP8:
        return fourCharCode("VP80");
    case AV_CODEC_ID_VP9:
        return fourCharCode("vp09");
    case AV_CODEC_ID_AV1:
        return fourCharCode("av01");
    case AV_CODEC_ID_THEORA:
        return fourCharCode("XiTh");
    case AV_CODEC_ID_RAWVIDEO:
        return fourCharCode("raw ");
    case AV_CODEC_ID_AAC:
        return fourCharCode("mp4a");
    case AV_CODEC_ID_MP3:
        return fourCharCode(".mp3");
    case AV_CODEC_ID_MP2:
        return fourCharCode(".mp2");
    case AV_CODEC_ID_ALAC:
        return fourCharCode("alac");
    case AV_CODEC_ID_FLAC:
        return fourCharCode("fLaC");
    case AV_CODEC_ID_OPUS:
        return fourCharCode("Opus");
    case AV_CODEC_ID_VORBIS:
        return fourCharCode("XiVs");
    case AV_CODEC_ID_AC3:
        return fourCharCode("ac-3");
    case AV_CODEC_ID_ADPCM_IMA_QT:
        return fourCharCode("ima4");
    case AV_CODEC_ID_MACE3:
        return fourCharCode("MAC3");
    case AV_CODEC_ID_MACE6:
        return fourCharCode("MAC6");
    case AV_CODEC_ID_QDM2:
        return fourCharCode("QDM2");
    case AV_CODEC_ID_AMR_NB:
        return fourCharCode("samr");
    case AV_CODEC_ID_GSM:
        return fourCharCode("agsm");
    case AV_CODEC_ID_PCM_MULAW:
        return fourCharCode("ulaw");
    case AV_CODEC_ID_PCM_ALAW:
        return fourCharCode("alaw");
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16BE:
        return fourCharCode("twos");
    case AV_CODEC_ID_PCM_S16LE:
        return fourCharCode("sowt");
    case AV_CODEC_ID_PCM_U8:
        return fourCharCode("raw ");
    // From 24 bits up both byte orders share one code, so the order cannot be told from the
    // result; for 16 bits "twos" and "sowt" keep them apart.
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S24LE:
        return fourCharCode("in24");
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_S32LE:
        return fourCharCode("in32");
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
        return fourCharCode("fl32");
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE:
        return fourCharCode("fl64");
    default:
        return 0;
    }
}

// Answers false, with `info` untouched, when the bytes do not open or hold no video or audio
// stream.
bool readStreams(std::span<const uint8_t> bytes, MovieInfo& info)
{
    OpenedBytes file(bytes);
    if (!file.open()) return false;
    AVFormatContext* context = file.context();

    std::vector<StreamTrack> tracks;
    // Maps a stream's index to its place in `tracks`, -1 for streams left out. Video, subtitles
    // and sound give 0, -1, 1.
    std::vector<int> trackOfStream(context->nb_streams, -1);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        // A sound file's cover picture is no picture track.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        MovieSampleDescription description;
        description.dataFormat = dataFormatForCodec(parameters->codec_id, parameters->codec_tag);
        StreamTrack entry;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            entry.track.mediaType = fourCharCode("vide");
            entry.track.visual = true;
            description.width = std::max(parameters->width, 0);
            description.height = std::max(parameters->height, 0);
            const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(parameters->format));
            // An unknown pixel format has no descriptor and counts as 24 bits, like any format
            // without alpha.
            description.depth = format && (format->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : 24;
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            entry.track.mediaType = fourCharCode("soun");
            description.sampleRate = std::max(parameters->sample_rate, 0);
            description.channels = std::max(parameters->ch_layout.nb_channels, 0);
        } else {
            continue;
        }
        entry.stream = stream;
        // Numbered by stream, so streams left out leave gaps: video, subtitles and sound give the
        // tracks 1 and 3.
        entry.track.trackID = i + 1;
        entry.track.mediaTimeScale = 600;
        entry.track.mediaDuration = std::max<int64_t>(toMovieTime(stream->duration, stream->time_base), 0);
        entry.track.sampleDescriptions.push_back(description);
        trackOfStream[i] = int(tracks.size());
        tracks.push_back(std::move(entry));
    }
    if (tracks.empty()) return false;

    MovieInfo read;
    read.timeScale = 600;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        read.duration = av_rescale(context->duration, 600, AV_TIME_BASE);
    for (StreamTrack& entry : tracks) {
        // A track without a length takes the movie's length as known so far, and the movie grows
        // to its longest track. With 1200 from the container and tracks of 0 and 1500, the first
        // gets 1200 and the movie ends at 1500.
        if (entry.track.mediaDuration == 0) entry.track.mediaDuration = read.duration;
        read.duration = std::max(read.duration, entry.track.mediaDuration);
    }

    // Samples are the demuxer's packets, counted (with their times) up to the budgets.
    AVPacket* packet = av_packet_alloc();
    // True only when the demuxer reached the end within the budgets. A read error or a spent
    // budget leaves it false, and packet counts and times are then not used.
    bool complete = false;
    size_t times = 0;
    for (int counted = 0; packet && counted < kMaxCountedPackets && file.bytesRead() <= kMaxCountedBytes; ++counted) {
        const int result = av_read_frame(context, packet);
        if (result < 0) {
            complete = result == AVERROR_EOF;
            break;
        }
        // The size check matters because some demuxers add streams while packets are read, after
        // the map was made.
        if (packet->stream_index >= 0 && unsigned(packet->stream_index) < trackOfStream.size()
            && trackOfStream[size_t(packet->stream_index)] >= 0) {
            StreamTrack& entry = tracks[size_t(trackOfStream[size_t(packet->stream_index)])];
            ++entry.packets;
            int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // Times count from the stream's own start. With a start of 126000 in 1/90000 second, a
            // packet at 129600 lies 3600 ticks in, which is 24 movie units. Packets before the
            // start are set to 0.
            int64_t offset = entry.stream->start_time == AV_NOPTS_VALUE ? 0 : entry.stream->start_time;
            int64_t relative = 0;
            if (start != AV_NOPTS_VALUE && !__builtin_sub_overflow(start, offset, &relative)
                && times < kMaxSampleTimes) {
                entry.times.push_back(std::max<int64_t>(toMovieTime(relative, entry.stream->time_base), 0));
                ++times;
            }
        }
        // Each packet's data must be released before the next read reuses the packet.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);

    for (StreamTrack& entry : tracks) {
        MovieTrack& track = entry.track;
        const AVCodecParameters* parameters = entry.stream->codecpar;
        const double seconds = double(track.mediaDuration) / 600;
        if (isUncompressedSound(parameters->codec_id)) {
            // Uncompressed sound counts every sample frame, as QuickTime did; their times are
            // not kept.
            track.sampleCount = uint64_t(std::max(0.0, seconds * parameters->sample_rate + 0.5));
        } else if (entry.stream->nb_frames > 0) {
            // The container's own count is preferred to counted packets, and those to the
            // estimates below; with none of them the count stays 0.
            track.sampleCount = uint64_t(entry.stream->nb_frames);
        } else if (complete) {
            track.sampleCount = entry.packets;
        } else if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && entry.stream->avg_frame_rate.den > 0) {
            // Estimated from the length and rounded: 1500 units are 2.5 seconds, which at
            // 30000/1001 frames a second makes 74.9, so 75.
            track.sampleCount = uint64_t(std::max(0.0, seconds * av_q2d(entry.stream->avg_frame_rate) + 0.5));
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->frame_size > 0) {
            track.sampleCount
                = uint64_t(std::max(0.0, seconds * parameters->sample_rate / parameters->frame_size + 0.5));
        }
        // The budget for times is shared by all tracks, so once it is used up no track keeps a
        // partial list.
        if (complete && !isUncompressedSound(parameters->codec_id) && times < kMaxSampleTimes) {
            // Packets come in decoding order, so pictures that refer to later ones arrive out of
            // turn: 0, 75, 25, 50 becomes 0, 25, 50, 75. Equal times are then merged, which needs
            // the sorting first.
            std::sort(entry.times.begin(), entry.times.end());
            entry.times.erase(std::unique(entry.times.begin(), entry.times.end()), entry.times.end());
            track.sampleTimes = std::move(entry.times);
        }
        if (track.visual) {
            // front() is valid because every track was given exactly one description above. Width
            // and height grow separately: 640 × 480 and 320 × 600 give 640 × 600.
            const MovieSampleDescription& description = track.sampleDescriptions.front();
            read.naturalSize.width = std::max(read.naturalSize.width, double(description.width));
            read.naturalSize.height = std::max(read.naturalSize.height, double(description.height));
        }
        read.tracks.push_back(std::move(track));
    }
    info = std::move(read);
    return true;
}

// Fills only values that are 0 or less, so facts from the atoms stay. When the bytes do not open,
// `info` is left as it was.
void fillSoundFacts(std::span<const uint8_t> bytes, MovieInfo& info)
{
    OpenedBytes file(bytes);
    if (!file.open()) return;
    AVFormatContext* context = file.context();
    for (MovieTrack& track : info.tracks) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            // Matched by id, not by index: for QuickTime and MPEG-4 files libavformat uses the
            // track ID as the stream's id.
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || uint32_t(stream->id) != track.trackID) continue;
            for (MovieSampleDescription& description : track.sampleDescriptions) {
                if (description.sampleRate <= 0) description.sampleRate = std::max(stream->codecpar->sample_rate, 0);
                if (description.channels <= 0)
                    description.channels = std::max(stream->codecpar->ch_layout.nb_channels, 0);
            }
        }
    }
}

} // namespace plat::moviestreams
