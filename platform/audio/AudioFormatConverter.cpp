// The pulled converter over GStreamer's audio converter. Output the converter made beyond what a
// fill asked for waits in a pending queue (one per output buffer) for the next fill; the end of
// the input pushes the resampler's history out with silence so that no input frame is lost.
#include "platform/audio/AudioFormatConverter.h"

#include "platform/media/GStreamerSupport.h"

#include <algorithm>
#include <cstring>
#include <gst/audio/audio.h>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace plat {

namespace {

// The GStreamer sample format of linear PCM, or unknown.
GstAudioFormat gstFormatOf(const AudioStreamBasicDescription& f)
{
    // Zero channels are turned away here, before the channel count is used as a divisor below.
    if (!isLinearPCM(f) || !f.mChannelsPerFrame || !f.mBitsPerChannel || f.mSampleRate <= 0)
        return GST_AUDIO_FORMAT_UNKNOWN;
    // An interleaved frame spans all channels, a non-interleaved one a single channel: 16-bit
    // stereo has 4 / 2 = 2 bytes per sample in the first case and 2 as it stands in the second.
    // The next check catches a remainder: 5 bytes over 2 channels give 2, and 2 * 2 is not 5.
    const uint32_t bytesPerSample = isNonInterleavedPCM(f) ? f.mBytesPerFrame : f.mBytesPerFrame / f.mChannelsPerFrame;
    if (!bytesPerSample || (!isNonInterleavedPCM(f) && f.mBytesPerFrame != bytesPerSample * f.mChannelsPerFrame))
        return GST_AUDIO_FORMAT_UNKNOWN;
    if (f.mFramesPerPacket != 1 || f.mBytesPerPacket != f.mBytesPerFrame) return GST_AUDIO_FORMAT_UNKNOWN;
    const int endianness = (f.mFormatFlags & AudioFormatFlagIsBigEndian) ? G_BIG_ENDIAN : G_LITTLE_ENDIAN;
    if (f.mFormatFlags & AudioFormatFlagIsFloat) {
        if (f.mBitsPerChannel == 32 && bytesPerSample == 4)
            return endianness == G_BIG_ENDIAN ? GST_AUDIO_FORMAT_F32BE : GST_AUDIO_FORMAT_F32LE;
        if (f.mBitsPerChannel == 64 && bytesPerSample == 8)
            return endianness == G_BIG_ENDIAN ? GST_AUDIO_FORMAT_F64BE : GST_AUDIO_FORMAT_F64LE;
        return GST_AUDIO_FORMAT_UNKNOWN;
    }
    // Samples narrower than their word sit in its low bits; high alignment has no GStreamer form.
    if (f.mBitsPerChannel != bytesPerSample * 8 && (f.mFormatFlags & AudioFormatFlagIsAlignedHigh))
        return GST_AUDIO_FORMAT_UNKNOWN;
    const bool isSigned = (f.mFormatFlags & AudioFormatFlagIsSignedInteger) != 0;
    // Width is the size of the word and depth the bits used in it: 24-bit samples in 4-byte words
    // ask for width 32 and depth 24. A pair that GStreamer does not have comes back as unknown.
    return gst_audio_format_build_integer(isSigned, endianness, int(bytesPerSample * 8), int(f.mBitsPerChannel));
}

bool infoFor(const AudioStreamBasicDescription& f, GstAudioInfo& info)
{
    const GstAudioFormat format = gstFormatOf(f);
    // The bounds keep the casts to int in range and the channels within the 64 positions a
    // GstAudioInfo holds. A fractional rate is cut to whole hertz.
    if (format == GST_AUDIO_FORMAT_UNKNOWN || f.mSampleRate > 1e7 || f.mChannelsPerFrame > 64) return false;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, format, int(f.mSampleRate), int(f.mChannelsPerFrame), nullptr);
    // gst_audio_info_set_format leaves the layout interleaved, so separate planes are marked by
    // hand; otherwise the converter would look for all channels behind the first pointer. With one
    // channel the two layouts are the same.
    if (isNonInterleavedPCM(f) && f.mChannelsPerFrame > 1) info.layout = GST_AUDIO_LAYOUT_NON_INTERLEAVED;
    return true;
}

// Bytes of one frame of a buffer; for compressed formats, of one packet (their counts are in
// packets).
uint32_t bytesPerBufferFrame(const AudioStreamBasicDescription& f)
{
    return f.mBytesPerFrame ? f.mBytesPerFrame : f.mBytesPerPacket;
}

// IMA 4:1 as QuickTime stores it: packets of 64 frames, 34 bytes per channel, the channels'
// blocks one after the other.
constexpr uint32_t kImaFramesPerPacket = 64;
// 64 samples of 4 bits make 32 bytes, and a 2-byte header with the predictor and step index comes
// before them.
constexpr uint32_t kImaBytesPerChannel = 34;

bool isIma4(const AudioStreamBasicDescription& f)
{
    // The sizes must match the packet layout exactly, so stereo needs 2 * 34 = 68 bytes per
    // packet. A format that fails here is treated as PCM by the callers, and gstFormatOf then
    // rejects it for its format ID.
    return f.mFormatID == kAudioFormatAppleIMA4 && f.mChannelsPerFrame && f.mChannelsPerFrame <= 8 && f.mSampleRate > 0
        && f.mSampleRate <= 1e6 && f.mFramesPerPacket == kImaFramesPerPacket
        && f.mBytesPerPacket == kImaBytesPerChannel * f.mChannelsPerFrame;
}

// The linear PCM that FFmpeg's IMA codec takes and gives: 16-bit native samples, one buffer per
// channel.
AudioStreamBasicDescription imaPCMSide(const AudioStreamBasicDescription& ima)
{
    return makeLinearPCMFormat(ima.mSampleRate, ima.mChannelsPerFrame, 16, false,
        AudioFormatFlagsNativeEndian == AudioFormatFlagIsBigEndian, true);
}

// One FFmpeg IMA 4:1 encoder or decoder, fed one packet (64 frames) at a time.
struct ImaCodec {
    // Owned by this struct and freed in the destructor. The FFmpeg free functions accept null, so
    // an open that stopped halfway needs no cleanup of its own. A copy would free them twice.
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    uint32_t channels = 0;

    ~ImaCodec()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    bool open(const AudioStreamBasicDescription& f, bool encoder)
    {
        const AVCodec* codec
            = encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_QT) : avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_QT);
        if (!codec) return false;
        context = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!context || !frame || !packet) return false;
        channels = f.mChannelsPerFrame;
        context->sample_rate = int(f.mSampleRate);
        av_channel_layout_default(&context->ch_layout, int(channels));
        context->sample_fmt = AV_SAMPLE_FMT_S16P;
        context->block_align = int(kImaBytesPerChannel * channels);
        context->frame_size = int(kImaFramesPerPacket);
        return avcodec_open2(context, codec, nullptr) == 0;
    }

    // One packet of `kImaBytesPerChannel × channels` bytes into 64 frames per plane.
    bool decode(const uint8_t* bytes, std::vector<std::vector<uint8_t>>& planes, size_t at)
    {
        // The bytes are copied because FFmpeg decoders may read past the end of a packet, and
        // av_new_packet allocates the padding they need. The caller's buffer promises none.
        if (av_new_packet(packet, int(kImaBytesPerChannel * channels)) < 0) return false;
        std::memcpy(packet->data, bytes, size_t(packet->size));
        const int sent = avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        if (sent < 0) return false;
        size_t frames = 0;
        while (avcodec_receive_frame(context, frame) == 0) {
            const size_t n = size_t(frame->nb_samples);
            for (uint32_t c = 0; c < channels; ++c) {
                // `at` counts frames and the samples take 2 bytes: the second packet has `at` 64,
                // so the plane grows to (64 + 64) * 2 = 256 bytes. The first packet, at 0, also
                // cuts off what a longer earlier call left behind.
                planes[c].resize((at + frames + n) * 2);
                std::memcpy(planes[c].data() + (at + frames) * 2, frame->extended_data[c], n * 2);
            }
            frames += n;
            av_frame_unref(frame);
        }
        // Anything but exactly 64 frames is a failure, since fill places packet p at frame p * 64
        // and counts on no gaps.
        return frames == kImaFramesPerPacket;
    }

    // 64 frames of each plane from `at` on into one packet appended to `out`.
    bool encode(const std::vector<std::vector<uint8_t>>& planes, size_t at, std::vector<uint8_t>& out)
    {
        // av_frame_unref below resets the frame, so size, format and layout are set again for each
        // packet. They must come before av_frame_get_buffer, which sizes the planes from them.
        frame->nb_samples = int(kImaFramesPerPacket);
        frame->format = AV_SAMPLE_FMT_S16P;
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
            return false;
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(frame->extended_data[c], planes[c].data() + at * 2, kImaFramesPerPacket * 2);
        const int sent = avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        if (sent < 0) return false;
        // Stays false when the encoder gives nothing back: 64 frames are expected to come out at
        // once as one full packet.
        bool got = false;
        while (avcodec_receive_packet(context, packet) == 0) {
            out.insert(out.end(), packet->data, packet->data + packet->size);
            got = packet->size == int(kImaBytesPerChannel * channels);
            av_packet_unref(packet);
        }
        return got;
    }
};

} // namespace

// The state of one conversion and the steps fill is built from. Input passes through the decoder
// if it is IMA 4:1, then through the GStreamer converter. From there it lands in `pending`, or
// with an encoder in `staging`, from which whole packets move on to `pending`. deliver copies from
// `pending` into the caller's buffers.
struct AudioFormatConverter::Impl {
    AudioStreamBasicDescription input {};
    AudioStreamBasicDescription output {};
    // The linear PCM the resampler converts between: the formats themselves, or the codec's side
    // of an IMA 4:1 format.
    AudioStreamBasicDescription pcmIn {};
    AudioStreamBasicDescription pcmOut {};
    GstAudioInfo inInfo {};
    GstAudioInfo outInfo {};
    GstAudioConverter* converter = nullptr;
    std::unique_ptr<ImaCodec> decoder;
    std::unique_ptr<ImaCodec> encoder;
    uint32_t quality = kMaxQuality;
    // Output made but not yet delivered, per output buffer, from `pendingStart` frames (packets
    // for compressed output) on.
    std::vector<std::vector<uint8_t>> pending;
    size_t pendingStart = 0;
    // Counts what is left, not where it ends: the live data runs from pendingStart to pendingStart
    // + pendingFrames. Bytes outside that range are leftovers.
    size_t pendingFrames = 0;
    // Before the encoder: converted frames short of a whole packet, one plane per channel.
    std::vector<std::vector<uint8_t>> staging;
    size_t stagedFrames = 0;
    // After the decoder: the frames of the packets of one input call.
    std::vector<std::vector<uint8_t>> decoded;
    // Set once the input reports its end. fill then asks for no more input and only hands out what
    // is pending, until make or reset clears it.
    bool ended = false;
    std::vector<uint8_t> silence;
    // Raw storage for the variable-length buffer list shown to the input procedure, kept between
    // fills.
    std::vector<uint8_t> scratchList;

    ~Impl()
    {
        if (converter) gst_audio_converter_free(converter);
    }

    // Has to run before infoFor and make, which read the pcmIn and pcmOut set here. It also fixes
    // the number of staging planes, which make only empties.
    bool openCodecs()
    {
        pcmIn = input;
        pcmOut = output;
        if (isIma4(input)) {
            pcmIn = imaPCMSide(input);
            decoder = std::make_unique<ImaCodec>();
            if (!decoder->open(input, false)) return false;
            decoded.assign(input.mChannelsPerFrame, {});
        }
        if (isIma4(output)) {
            pcmOut = imaPCMSide(output);
            encoder = std::make_unique<ImaCodec>();
            if (!encoder->open(output, true)) return false;
            staging.assign(output.mChannelsPerFrame, {});
        }
        return true;
    }

    // Builds the converter from inInfo, outInfo and the quality. setQuality calls it again, and
    // then undelivered output, staged frames and the end mark are all dropped with the old
    // converter.
    bool make()
    {
        if (converter) gst_audio_converter_free(converter);
        GstStructure* config = gst_structure_new("GstAudioConverter.config", GST_AUDIO_CONVERTER_OPT_RESAMPLER_METHOD,
            GST_TYPE_AUDIO_RESAMPLER_METHOD, GST_AUDIO_RESAMPLER_METHOD_KAISER, GST_AUDIO_CONVERTER_OPT_DITHER_METHOD,
            GST_TYPE_AUDIO_DITHER_METHOD, GST_AUDIO_DITHER_NONE, GST_AUDIO_CONVERTER_OPT_NOISE_SHAPING_METHOD,
            GST_TYPE_AUDIO_NOISE_SHAPING_METHOD, GST_AUDIO_NOISE_SHAPING_NONE, nullptr);
        // 0 to 127 onto the resampler's 0 to 10.
        const int resamplerQuality
            = int((std::min(quality, kMaxQuality) * GST_AUDIO_RESAMPLER_QUALITY_MAX + 63) / kMaxQuality);
        // The 63 above is about half of 127 and rounds to the nearest step: quality 70 gives (700
        // + 63) / 127 = 6, where plain division would give 5. The options go into `config` first,
        // because gst_audio_converter_new takes ownership of it, which is also why it is not freed
        // here.
        gst_audio_resampler_options_set_quality(GST_AUDIO_RESAMPLER_METHOD_KAISER, guint(resamplerQuality),
            gint(pcmIn.mSampleRate), gint(pcmOut.mSampleRate), config);
        converter = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &inInfo, &outInfo, config);
        pending.assign(bufferCountOf(output), {});
        pendingStart = pendingFrames = 0;
        for (auto& plane : staging) plane.clear();
        stagedFrames = 0;
        ended = false;
        return converter != nullptr;
    }

    // Cuts the delivered frames off the front. New output is written at pendingFrames, which is
    // the right place only when the live data starts at 0, so this runs before anything is
    // appended.
    void dropDelivered()
    {
        if (!pendingStart) return;
        const uint32_t bpf = bytesPerBufferFrame(output);
        for (auto& plane : pending) plane.erase(plane.begin(), plane.begin() + ptrdiff_t(pendingStart * bpf));
        pendingStart = 0;
    }

    // Whole packets of the staged frames (and, at the end, the rest padded with silence) into
    // the pending output.
    bool encodeStaged(bool final)
    {
        size_t at = 0;
        bool ok = true;
        // 100 staged frames become (100 / 64 + 1) * 64 = 128, two packets. A count that is already
        // a multiple of 64 gets no extra packet.
        if (final && stagedFrames % kImaFramesPerPacket) {
            const size_t padded = (stagedFrames / kImaFramesPerPacket + 1) * kImaFramesPerPacket;
            for (auto& plane : staging) plane.resize(padded * 2, 0);
            stagedFrames = padded;
        }
        dropDelivered();
        // Delivered packets may still sit past the pending ones.
        pending[0].resize(pendingFrames * bytesPerBufferFrame(output));
        while (ok && stagedFrames - at >= kImaFramesPerPacket) {
            ok = encoder->encode(staging, at, pending[0]);
            if (ok) ++pendingFrames;
            // Moves on after a failure too, so the frames of a packet that could not be encoded
            // are removed below and not tried again.
            at += kImaFramesPerPacket;
        }
        // What is short of a packet stays for the next call: of 130 staged frames, 128 leave as
        // two packets and 2 remain.
        for (auto& plane : staging) plane.erase(plane.begin(), plane.begin() + ptrdiff_t(at * 2));
        stagedFrames -= at;
        return ok;
    }

    // Converts `frames` frames of the resampler's input (one pointer per buffer) onto the
    // pending output, through the encoder when there is one (staged only, without `encode`).
    bool convert(void** planes, size_t frames, bool encode = true)
    {
        // The count depends on the history the resampler holds at this moment, so it is asked for
        // right before the conversion and passed on unchanged.
        const size_t outFrames = gst_audio_converter_get_out_frames(converter, frames);
        auto& target = encoder ? staging : pending;
        size_t& targetFrames = encoder ? stagedFrames : pendingFrames;
        if (!encoder) dropDelivered();
        const uint32_t bpf = bytesPerBufferFrame(pcmOut);
        std::vector<void*> outPlanes(target.size());
        for (size_t i = 0; i < target.size(); ++i) {
            // Each plane is resized before its pointer is taken, because growing may move the
            // memory. Writing starts behind the live frames, over any leftovers.
            target[i].resize((targetFrames + outFrames) * bpf);
            outPlanes[i] = target[i].data() + targetFrames * bpf;
        }
        if (!gst_audio_converter_samples(
                converter, GST_AUDIO_CONVERTER_FLAG_NONE, planes, frames, outPlanes.data(), outFrames))
            return false;
        // Counted only after success: the room made for a failed conversion stays outside the live
        // range.
        targetFrames += outFrames;
        return !encoder || !encode || encodeStaged(false);
    }

    // Moves up to `want` pending frames into the output list from frame `at` on.
    size_t deliver(AudioBufferList& out, size_t at, size_t want)
    {
        const uint32_t bpf = bytesPerBufferFrame(output);
        size_t n = std::min(want, pendingFrames);
        for (uint32_t i = 0; i < out.mNumberBuffers && i < pending.size(); ++i) {
            AudioBuffer& b = out.mBuffers[i];
            // Room is what the buffer holds beyond `at`: 4096 bytes at 4 bytes per frame are 1024
            // frames, so 24 are left from frame 1000 on. The comparison comes first because the
            // unsigned subtraction would wrap. A null buffer has no room, and the smallest room
            // counts for all buffers so that the channels stay in step.
            const size_t room = b.mData && b.mDataByteSize / bpf > at ? b.mDataByteSize / bpf - at : 0;
            n = std::min(n, room);
        }
        for (uint32_t i = 0; i < out.mNumberBuffers && i < pending.size(); ++i)
            if (n)
                std::memcpy(static_cast<uint8_t*>(out.mBuffers[i].mData) + at * bpf,
                    pending[i].data() + pendingStart * bpf, n * bpf);
        pendingStart += n;
        pendingFrames -= n;
        if (!pendingFrames) pendingStart = 0;
        return n;
    }

    // At the end of the input: silence as long as the filter's history pushes the held frames
    // out, then the encoder's last packet.
    void flush()
    {
        const size_t latency = gst_audio_converter_get_max_latency(converter);
        // The latency is counted in input frames. With equal rates no resampler history has to be
        // pushed out.
        if (latency && pcmIn.mSampleRate != pcmOut.mSampleRate) {
            const uint32_t bpf = bytesPerBufferFrame(pcmIn);
            silence.assign(latency * bpf, 0);
            // Unsigned samples rest at mid-scale, so 8-bit silence is 0x80; zeros would be a full
            // negative swing.
            if (!(pcmIn.mFormatFlags & (AudioFormatFlagIsFloat | AudioFormatFlagIsSignedInteger)))
                std::fill(silence.begin(), silence.end(), uint8_t(0x80));
            // One block serves every plane, as the converter only reads its input here.
            std::vector<void*> planes(bufferCountOf(pcmIn), silence.data());
            // Only what the real input accounts for is kept: the output of the silence past the
            // input's own length is dropped.
            size_t& targetFrames = encoder ? stagedFrames : pendingFrames;
            const size_t before = targetFrames;
            // Packets are made once the length is known.
            convert(planes.data(), latency, false);
            // With a latency of 32 frames from 44100 to 48000 Hz, at most 32 * 48000 / 44100 = 34
            // more frames are kept.
            targetFrames
                = std::min(targetFrames, before + size_t(double(latency) * pcmOut.mSampleRate / pcmIn.mSampleRate));
        }
        if (encoder) encodeStaged(true);
    }

    // The input frames a request for `outputFrames` (packets for compressed output) needs, in
    // the units the input procedure counts (packets for compressed input).
    size_t inputNeed(size_t outputFrames) const
    {
        size_t pcmFrames = encoder ? outputFrames * kImaFramesPerPacket : outputFrames;
        // Staged frames count towards the request: 2 packets with 30 frames staged need 128 - 30 =
        // 98 more. If enough are staged, 1 is used so that the request never drops to zero.
        if (encoder) pcmFrames = pcmFrames > stagedFrames ? pcmFrames - stagedFrames : 1;
        const size_t in = gst_audio_converter_get_in_frames(converter, pcmFrames);
        // Rounded up to whole packets: 98 frames need (98 + 63) / 64 = 2.
        return decoder ? (in + kImaFramesPerPacket - 1) / kImaFramesPerPacket : in;
    }
};

bool AudioFormatConverter::canConvert(
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    GstAudioInfo a, b;
    if (!media::startGStreamer(nullptr)) return false;
    // Only one side may be IMA 4:1; between two such formats the answer is no, even if they are
    // equal.
    if (isIma4(input) && isIma4(output)) return false;
    return infoFor(isIma4(input) ? imaPCMSide(input) : input, a)
        && infoFor(isIma4(output) ? imaPCMSide(output) : output, b);
}

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(const AudioStreamBasicDescription& input,
    const AudioStreamBasicDescription& output, uint32_t quality, OSStatus* status)
{
    auto impl = std::make_unique<Impl>();
    impl->input = input;
    impl->output = output;
    impl->quality = std::min(quality, kMaxQuality);
    // The steps below run in order and the first failure decides the status. The order matters:
    // openCodecs sets the PCM sides, infoFor describes them, and make needs both descriptions.
    OSStatus answer = kAudioNoErr;
    if (!media::startGStreamer(nullptr))
        answer = kNothingErr;
    else if (!canConvert(input, output))
        answer = kAudioUnitErr_FormatNotSupported;
    else if (!impl->openCodecs())
        answer = kNothingErr;
    else if (!infoFor(impl->pcmIn, impl->inInfo) || !infoFor(impl->pcmOut, impl->outInfo) || !impl->make())
        answer = kAudioUnitErr_FormatNotSupported;
    if (status) *status = answer;
    if (answer) return nullptr;
    return std::unique_ptr<AudioFormatConverter>(new AudioFormatConverter(std::move(impl)));
}

AudioFormatConverter::AudioFormatConverter(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

AudioFormatConverter::~AudioFormatConverter() = default;

const AudioStreamBasicDescription& AudioFormatConverter::inputFormat() const { return impl_->input; }
const AudioStreamBasicDescription& AudioFormatConverter::outputFormat() const { return impl_->output; }
uint32_t AudioFormatConverter::quality() const { return impl_->quality; }

void AudioFormatConverter::setQuality(uint32_t quality)
{
    quality = std::min(quality, kMaxQuality);
    // Compared after clamping, so a value above the maximum changes nothing when the maximum is
    // already set. An unchanged quality must not reach make, which would throw away pending
    // output.
    if (quality == impl_->quality) return;
    impl_->quality = quality;
    impl_->make();
}

// Delivers what an earlier fill left over, then repeats: ask for input, decode if needed, convert,
// deliver. `frames` comes in as the wish and goes out as the number delivered, which may be above
// zero even when an error is returned.
OSStatus AudioFormatConverter::fill(uint32_t& frames, AudioBufferList& output, const InputProc& input)
{
    Impl& d = *impl_;
    const uint32_t want = frames;
    size_t done = d.deliver(output, 0, want);
    const uint32_t inBuffers = bufferCountOf(d.input);
    const uint32_t inBytesPerFrame = bytesPerBufferFrame(d.input);
    d.scratchList.resize(audioBufferListSize(inBuffers));
    auto* list = reinterpret_cast<AudioBufferList*>(d.scratchList.data());
    OSStatus status = kAudioNoErr;
    while (done < want && !d.ended) {
        // At least 1 and at most 65536 frames or packets are asked for in one round; a larger need
        // is met over several rounds.
        const size_t need = std::clamp<size_t>(d.inputNeed(want - done), 1, 1 << 16);
        uint32_t given = uint32_t(need);
        list->mNumberBuffers = inBuffers;
        // Cleared each round. The procedure puts in pointers to its own memory, which must stay
        // valid until that round's conversion is done.
        for (uint32_t i = 0; i < inBuffers; ++i) list->mBuffers[i] = { channelsPerBufferOf(d.input), 0, nullptr };
        status = input(given, *list, nullptr);
        if (status && status != kEndOfDataErr) break;
        if (!given) {
            if (status == kEndOfDataErr) {
                // The input ends only with kEndOfDataErr and 0 frames. If the code comes with
                // frames, they are converted first and the procedure is asked again. Flushed
                // output beyond this request stays pending for the next fill.
                d.ended = true;
                d.flush();
                status = kAudioNoErr;
                done += d.deliver(output, done, want - done);
            }
            break; // 0 without the end: no input for now
        }
        status = kAudioNoErr;
        std::vector<void*> planes(inBuffers);
        // The block is refused with kParamErr if a buffer is missing, null or smaller than the
        // count the procedure reported.
        bool usable = list->mNumberBuffers >= inBuffers;
        for (uint32_t i = 0; usable && i < inBuffers; ++i) {
            planes[i] = list->mBuffers[i].mData;
            usable = planes[i] && list->mBuffers[i].mDataByteSize / inBytesPerFrame >= given;
        }
        if (!usable) {
            status = kParamErr;
            break;
        }
        size_t frameCount = given;
        if (d.decoder) {
            // Packets into frames, one plane per channel.
            const auto* bytes = static_cast<const uint8_t*>(planes[0]);
            bool decoded = true;
            for (uint32_t p = 0; decoded && p < given; ++p)
                decoded = d.decoder->decode(bytes + size_t(p) * inBytesPerFrame, d.decoded, p * kImaFramesPerPacket);
            if (!decoded) {
                status = kAudioGeneralErr;
                break;
            }
            frameCount = size_t(given) * kImaFramesPerPacket;
            planes.resize(d.decoded.size());
            // Pointers are taken after the last packet, because decode resizes the planes and may
            // move them. From here on the input is PCM: 3 packets have become 192 frames.
            for (size_t c = 0; c < d.decoded.size(); ++c) planes[c] = d.decoded[c].data();
        }
        if (!d.convert(planes.data(), frameCount)) {
            status = kAudioGeneralErr;
            break;
        }
        done += d.deliver(output, done, want - done);
    }
    frames = uint32_t(done);
    // Until here mDataByteSize is the buffer's capacity, which deliver relies on; now it becomes
    // the bytes filled. A caller reusing the list has to restore the capacity first.
    for (uint32_t i = 0; i < output.mNumberBuffers; ++i)
        output.mBuffers[i].mDataByteSize = uint32_t(done * bytesPerBufferFrame(d.output));
    return status;
}

OSStatus AudioFormatConverter::convertBuffer(
    const void* input, uint32_t inputBytes, void* output, uint32_t& outputBytes)
{
    Impl& d = *impl_;
    const uint32_t inBytesPerFrame = bytesPerBufferFrame(d.input);
    const uint32_t outBytesPerFrame = bytesPerBufferFrame(d.output);
    if (bufferCountOf(d.input) != 1 || bufferCountOf(d.output) != 1 || !inBytesPerFrame || !outBytesPerFrame)
        return kParamErr;
    // A trailing part of a frame is ignored: 10 bytes at 4 per frame are 2 frames.
    const uint32_t inFrames = inputBytes / inBytesPerFrame;
    bool given = false;
    AudioBufferList out;
    out.mNumberBuffers = 1;
    out.mBuffers[0] = { d.output.mChannelsPerFrame, outputBytes, output };
    uint32_t frames = outputBytes / outBytesPerFrame;
    const OSStatus status
        = fill(frames, out, [&](uint32_t& n, AudioBufferList& data, AudioStreamPacketDescription**) -> OSStatus {
              // The second request gets 0 without an end code, so fill stops without flushing. The
              // resampler's history and any output that did not fit carry over to the next call.
              if (given) {
                  n = 0;
                  return kAudioNoErr;
              }
              given = true;
              n = inFrames;
              data.mBuffers[0] = { d.input.mChannelsPerFrame, inputBytes, const_cast<void*>(input) };
              return kAudioNoErr;
          });
    outputBytes = frames * outBytesPerFrame;
    return status;
}

// An estimate from the resampler's state alone: unlike inputNeed, it does not take off frames
// already staged.
uint32_t AudioFormatConverter::inputFramesForOutput(uint32_t outputFrames) const
{
    const Impl& d = *impl_;
    const size_t pcm = d.encoder ? size_t(outputFrames) * kImaFramesPerPacket : outputFrames;
    const size_t in = gst_audio_converter_get_in_frames(d.converter, pcm);
    return uint32_t(d.decoder ? (in + kImaFramesPerPacket - 1) / kImaFramesPerPacket : in);
}

uint32_t AudioFormatConverter::outputFramesForInput(uint32_t inputFrames) const
{
    const Impl& d = *impl_;
    const size_t pcm = d.decoder ? size_t(inputFrames) * kImaFramesPerPacket : inputFrames;
    const size_t out = gst_audio_converter_get_out_frames(d.converter, pcm);
    // Only whole packets count, so 100 converted frames give 1.
    return uint32_t(d.encoder ? out / kImaFramesPerPacket : out);
}

uint32_t AudioFormatConverter::latencyFrames() const
{
    // In PCM frames at the input rate, for IMA 4:1 input too, where the other counts are in
    // packets.
    return uint32_t(gst_audio_converter_get_max_latency(impl_->converter));
}

uint32_t AudioFormatConverter::minimumInputBufferSize() const { return impl_->input.mBytesPerPacket; }
uint32_t AudioFormatConverter::minimumOutputBufferSize() const { return impl_->output.mBytesPerPacket; }

void AudioFormatConverter::reset()
{
    Impl& d = *impl_;
    gst_audio_converter_reset(d.converter);
    d.pendingStart = d.pendingFrames = 0;
    for (auto& plane : d.staging) plane.clear();
    d.stagedFrames = 0;
    d.ended = false;
    // The codecs keep a predictor between packets: they start afresh too.
    if (d.decoder) avcodec_flush_buffers(d.decoder->context);
    // FFmpeg can flush only encoders that support it, so a fresh one is opened instead. It
    // replaces the old one only if it opens.
    if (d.encoder) {
        auto encoder = std::make_unique<ImaCodec>();
        if (encoder->open(d.output, true)) d.encoder = std::move(encoder);
    }
}

AudioStreamBasicDescription makeLinearPCMFormat(
    double sampleRate, uint32_t channels, uint32_t bits, bool isFloat, bool isBigEndian, bool nonInterleaved)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate;
    f.mFormatID = AudioFormatLinearPCM;
    f.mFormatFlags = (isFloat ? AudioFormatFlagIsFloat : AudioFormatFlagIsSignedInteger) | AudioFormatFlagIsPacked
        | (isBigEndian ? AudioFormatFlagIsBigEndian : 0) | (nonInterleaved ? AudioFormatFlagIsNonInterleaved : 0);
    // Bits round up to whole bytes: 20 give (20 + 7) / 8 = 3. A 16-bit stereo frame then takes 4
    // bytes interleaved and 2 in separate planes.
    const uint32_t bytes = (bits + 7) / 8;
    f.mBytesPerFrame = nonInterleaved ? bytes : bytes * channels;
    // In PCM a packet is one frame, and gstFormatOf rejects a format where the two differ.
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

} // namespace plat
