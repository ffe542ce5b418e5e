// The pulled converter over GStreamer's audio converter. Output the converter made beyond what a
// fill asked for waits in a pending queue (one per output buffer) for the next fill; the end of
// the input pushes the resampler's history out with silence so that no input frame is lost.
#include "platform/audio/AudioFormatConverter.h"

#include "platform/audio/GStreamerAudio.h"

#include <algorithm>
#include <cstring>
#include <gst/audio/audio.h>
#include <vector>

namespace plat {

namespace {

// The GStreamer sample format of linear PCM, or unknown.
GstAudioFormat gstFormatOf(const AudioStreamBasicDescription& f)
{
    if (!isLinearPCM(f) || !f.mChannelsPerFrame || !f.mBitsPerChannel || f.mSampleRate <= 0)
        return GST_AUDIO_FORMAT_UNKNOWN;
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
    return gst_audio_format_build_integer(isSigned, endianness, int(bytesPerSample * 8), int(f.mBitsPerChannel));
}

bool infoFor(const AudioStreamBasicDescription& f, GstAudioInfo& info)
{
    const GstAudioFormat format = gstFormatOf(f);
    if (format == GST_AUDIO_FORMAT_UNKNOWN || f.mSampleRate > 1e7 || f.mChannelsPerFrame > 64) return false;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, format, int(f.mSampleRate), int(f.mChannelsPerFrame), nullptr);
    if (isNonInterleavedPCM(f) && f.mChannelsPerFrame > 1) info.layout = GST_AUDIO_LAYOUT_NON_INTERLEAVED;
    return true;
}

uint32_t bytesPerBufferFrame(const AudioStreamBasicDescription& f) { return f.mBytesPerFrame; }

} // namespace

struct AudioFormatConverter::Impl {
    AudioStreamBasicDescription input {};
    AudioStreamBasicDescription output {};
    GstAudioInfo inInfo {};
    GstAudioInfo outInfo {};
    GstAudioConverter* converter = nullptr;
    uint32_t quality = kMaxQuality;
    // Output made but not yet delivered, per output buffer, from `pendingStart` frames on.
    std::vector<std::vector<uint8_t>> pending;
    size_t pendingStart = 0;
    size_t pendingFrames = 0;
    bool ended = false;
    std::vector<uint8_t> silence;
    std::vector<uint8_t> scratchList;

    ~Impl()
    {
        if (converter) gst_audio_converter_free(converter);
    }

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
        gst_audio_resampler_options_set_quality(GST_AUDIO_RESAMPLER_METHOD_KAISER, guint(resamplerQuality),
            gint(input.mSampleRate), gint(output.mSampleRate), config);
        converter = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &inInfo, &outInfo, config);
        pending.assign(bufferCountOf(output), {});
        pendingStart = pendingFrames = 0;
        ended = false;
        return converter != nullptr;
    }

    void dropDelivered()
    {
        if (!pendingStart) return;
        const uint32_t bpf = bytesPerBufferFrame(output);
        for (auto& plane : pending) plane.erase(plane.begin(), plane.begin() + ptrdiff_t(pendingStart * bpf));
        pendingStart = 0;
    }

    // Converts `frames` input frames (one pointer per input buffer) onto the pending output.
    bool convert(void** planes, size_t frames)
    {
        const size_t outFrames = gst_audio_converter_get_out_frames(converter, frames);
        dropDelivered();
        const uint32_t bpf = bytesPerBufferFrame(output);
        std::vector<void*> outPlanes(pending.size());
        for (size_t i = 0; i < pending.size(); ++i) {
            pending[i].resize((pendingFrames + outFrames) * bpf);
            outPlanes[i] = pending[i].data() + pendingFrames * bpf;
        }
        if (!gst_audio_converter_samples(
                converter, GST_AUDIO_CONVERTER_FLAG_NONE, planes, frames, outPlanes.data(), outFrames))
            return false;
        pendingFrames += outFrames;
        return true;
    }

    // Moves up to `want` pending frames into the output list from frame `at` on.
    size_t deliver(AudioBufferList& out, size_t at, size_t want)
    {
        const uint32_t bpf = bytesPerBufferFrame(output);
        size_t n = std::min(want, pendingFrames);
        for (uint32_t i = 0; i < out.mNumberBuffers && i < pending.size(); ++i) {
            AudioBuffer& b = out.mBuffers[i];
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

    // At the end of the input: silence as long as the filter's history pushes the held frames out.
    void flush()
    {
        const size_t latency = gst_audio_converter_get_max_latency(converter);
        if (!latency || input.mSampleRate == output.mSampleRate) return;
        const uint32_t bpf = bytesPerBufferFrame(input);
        silence.assign(latency * bpf, gstFormatOf(input) == GST_AUDIO_FORMAT_UNKNOWN ? 0 : 0);
        if (!(input.mFormatFlags & (AudioFormatFlagIsFloat | AudioFormatFlagIsSignedInteger)))
            std::fill(silence.begin(), silence.end(), uint8_t(0x80));
        std::vector<void*> planes(bufferCountOf(input), silence.data());
        // Only what the real input accounts for is kept: the output of the silence past the
        // input's own length is dropped.
        const size_t before = pendingFrames;
        convert(planes.data(), latency);
        const size_t keep
            = std::min(pendingFrames, before + size_t(double(latency) * output.mSampleRate / input.mSampleRate));
        pendingFrames = keep;
    }
};

bool AudioFormatConverter::canConvert(
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    GstAudioInfo a, b;
    if (!audio::startGStreamer()) return false;
    return infoFor(input, a) && infoFor(output, b);
}

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(const AudioStreamBasicDescription& input,
    const AudioStreamBasicDescription& output, uint32_t quality, OSStatus* status)
{
    auto impl = std::make_unique<Impl>();
    impl->input = input;
    impl->output = output;
    impl->quality = std::min(quality, kMaxQuality);
    OSStatus answer = kAudioNoErr;
    if (!audio::startGStreamer())
        answer = kNothingErr;
    else if (!infoFor(input, impl->inInfo) || !infoFor(output, impl->outInfo))
        answer = kAudioUnitErr_FormatNotSupported;
    else if (!impl->make())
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
    if (quality == impl_->quality) return;
    impl_->quality = quality;
    impl_->make();
}

OSStatus AudioFormatConverter::fill(uint32_t& frames, AudioBufferList& output, const InputProc& input)
{
    Impl& d = *impl_;
    const uint32_t want = frames;
    size_t done = d.deliver(output, 0, want);
    const uint32_t inBuffers = bufferCountOf(d.input);
    d.scratchList.resize(audioBufferListSize(inBuffers));
    auto* list = reinterpret_cast<AudioBufferList*>(d.scratchList.data());
    OSStatus status = kAudioNoErr;
    while (done < want && !d.ended) {
        size_t need = gst_audio_converter_get_in_frames(d.converter, want - done);
        need = std::clamp<size_t>(need, 1, 1 << 16);
        uint32_t given = uint32_t(need);
        list->mNumberBuffers = inBuffers;
        for (uint32_t i = 0; i < inBuffers; ++i) list->mBuffers[i] = { channelsPerBufferOf(d.input), 0, nullptr };
        status = input(given, *list, nullptr);
        if (status && status != kEndOfDataErr) break;
        if (!given) {
            if (status == kEndOfDataErr) {
                d.ended = true;
                d.flush();
                status = kAudioNoErr;
                done += d.deliver(output, done, want - done);
            }
            break; // 0 without the end: no input for now
        }
        status = kAudioNoErr;
        std::vector<void*> planes(inBuffers);
        bool usable = list->mNumberBuffers >= inBuffers;
        for (uint32_t i = 0; usable && i < inBuffers; ++i) {
            planes[i] = list->mBuffers[i].mData;
            usable = planes[i] && list->mBuffers[i].mDataByteSize / d.input.mBytesPerFrame >= given;
        }
        if (!usable) {
            status = kParamErr;
            break;
        }
        if (!d.convert(planes.data(), given)) {
            status = kAudioGeneralErr;
            break;
        }
        done += d.deliver(output, done, want - done);
    }
    frames = uint32_t(done);
    for (uint32_t i = 0; i < output.mNumberBuffers; ++i)
        output.mBuffers[i].mDataByteSize = uint32_t(done * d.output.mBytesPerFrame);
    return status;
}

OSStatus AudioFormatConverter::convertBuffer(
    const void* input, uint32_t inputBytes, void* output, uint32_t& outputBytes)
{
    Impl& d = *impl_;
    if (bufferCountOf(d.input) != 1 || bufferCountOf(d.output) != 1 || !d.input.mBytesPerFrame) return kParamErr;
    const uint32_t inFrames = inputBytes / d.input.mBytesPerFrame;
    bool given = false;
    AudioBufferList out;
    out.mNumberBuffers = 1;
    out.mBuffers[0] = { d.output.mChannelsPerFrame, outputBytes, output };
    uint32_t frames = d.output.mBytesPerFrame ? outputBytes / d.output.mBytesPerFrame : 0;
    const OSStatus status
        = fill(frames, out, [&](uint32_t& n, AudioBufferList& data, AudioStreamPacketDescription**) -> OSStatus {
              if (given) {
                  n = 0;
                  return kAudioNoErr;
              }
              given = true;
              n = inFrames;
              data.mBuffers[0] = { d.input.mChannelsPerFrame, inputBytes, const_cast<void*>(input) };
              return kAudioNoErr;
          });
    outputBytes = frames * d.output.mBytesPerFrame;
    return status;
}

uint32_t AudioFormatConverter::inputFramesForOutput(uint32_t outputFrames) const
{
    return uint32_t(gst_audio_converter_get_in_frames(impl_->converter, outputFrames));
}

uint32_t AudioFormatConverter::outputFramesForInput(uint32_t inputFrames) const
{
    return uint32_t(gst_audio_converter_get_out_frames(impl_->converter, inputFrames));
}

uint32_t AudioFormatConverter::latencyFrames() const
{
    return uint32_t(gst_audio_converter_get_max_latency(impl_->converter));
}

uint32_t AudioFormatConverter::minimumInputBufferSize() const { return impl_->input.mBytesPerPacket; }
uint32_t AudioFormatConverter::minimumOutputBufferSize() const { return impl_->output.mBytesPerPacket; }

void AudioFormatConverter::reset()
{
    gst_audio_converter_reset(impl_->converter);
    impl_->pendingStart = impl_->pendingFrames = 0;
    impl_->ended = false;
}

AudioStreamBasicDescription makeLinearPCMFormat(
    double sampleRate, uint32_t channels, uint32_t bits, bool isFloat, bool isBigEndian, bool nonInterleaved)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate;
    f.mFormatID = AudioFormatLinearPCM;
    f.mFormatFlags = (isFloat ? AudioFormatFlagIsFloat : AudioFormatFlagIsSignedInteger) | AudioFormatFlagIsPacked
        | (isBigEndian ? AudioFormatFlagIsBigEndian : 0) | (nonInterleaved ? AudioFormatFlagIsNonInterleaved : 0);
    const uint32_t bytes = (bits + 7) / 8;
    f.mBytesPerFrame = nonInterleaved ? bytes : bytes * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

} // namespace plat
