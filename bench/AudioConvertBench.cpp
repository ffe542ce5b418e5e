// The format converter against GStreamer's audio converter called directly: 60 s of 48 kHz
// float stereo become 44.1 kHz 16-bit big-endian stereo, pulled by the consumer 512 frames at a
// time through the audio library's converter (the Core engine over the platform converter), and
// converted by GstAudioConverter in blocks of input with the same resampler (Kaiser, its highest
// quality, no dither). The two outputs are checked equal, sample for sample, before any timing.
// Goal: at most 1.2 times the direct call. Run by hand: audio_convert_bench.
#include "bench/RatioReporter.h"
#include "deckcore/audio/AUFormatConverterBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gst/audio/audio.h>
#include <memory>
#include <vector>

using namespace plat;

namespace {

constexpr double kInRate = 48000, kOutRate = 44100;
constexpr size_t kInFrames = size_t(kInRate * 60);
constexpr uint32_t kPull = 512;

const AudioStreamBasicDescription kInput = makeLinearPCMFormat(kInRate, 2, 32, true, false);
const AudioStreamBasicDescription kOutput = makeLinearPCMFormat(kOutRate, 2, 16, false, true);

// Two tones and a little noise, so that every sample differs.
const std::vector<float>& source()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(kInFrames * 2);
        uint32_t noise = 1;
        for (size_t i = 0; i < kInFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i) / kInRate;
            const double n = double(noise >> 8) / double(1 << 24) - 0.5;
            s[2 * i] = float(0.4 * std::sin(2 * M_PI * 440 * t) + 0.01 * n);
            s[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 1000 * t) - 0.01 * n);
        }
        return s;
    }();
    return samples;
}

class SourceProvider : public AURawDataProviderBase {
public:
    OSStatus GetRawData(
        const AudioTimeStamp&, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription**) override
    {
        frames = uint32_t(std::min<size_t>(frames, kInFrames - offset_));
        list.mBuffers[0].mData = const_cast<float*>(source().data() + 2 * offset_);
        list.mBuffers[0].mDataByteSize = frames * 8;
        offset_ += frames;
        return 0;
    }
    void ApplyMinFrameCount() override { }

private:
    size_t offset_ = 0;
};

// Through the audio library's converter, 512 frames a pull.
std::vector<uint8_t> convertOurs()
{
    SourceProvider provider;
    std::unique_ptr<AUFormatConverterBase> converter(AUFormatConverterBase::Create(&provider, kInput, kOutput));
    std::vector<uint8_t> out;
    out.reserve(size_t(kInFrames * kOutRate / kInRate + 1024) * 4);
    std::vector<uint8_t> chunk(kPull * 4);
    AudioTimeStamp time;
    for (;;) {
        uint32_t bytes = uint32_t(chunk.size());
        if (converter->FillBuffer(time, bytes, chunk.data())) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + bytes);
        time.mSampleTime += bytes / 4;
    }
    return out;
}

// GstAudioConverter itself, in blocks of 4,096 input frames; at the end the filter's history is
// pushed out with silence and cut to the input's length, as the platform converter does.
std::vector<uint8_t> convertDirect()
{
    GstAudioInfo in, out;
    gst_audio_info_set_format(&in, GST_AUDIO_FORMAT_F32LE, int(kInRate), 2, nullptr);
    gst_audio_info_set_format(&out, GST_AUDIO_FORMAT_S16BE, int(kOutRate), 2, nullptr);
    GstStructure* config = gst_structure_new("GstAudioConverter.config", GST_AUDIO_CONVERTER_OPT_RESAMPLER_METHOD,
        GST_TYPE_AUDIO_RESAMPLER_METHOD, GST_AUDIO_RESAMPLER_METHOD_KAISER, GST_AUDIO_CONVERTER_OPT_DITHER_METHOD,
        GST_TYPE_AUDIO_DITHER_METHOD, GST_AUDIO_DITHER_NONE, GST_AUDIO_CONVERTER_OPT_NOISE_SHAPING_METHOD,
        GST_TYPE_AUDIO_NOISE_SHAPING_METHOD, GST_AUDIO_NOISE_SHAPING_NONE, nullptr);
    gst_audio_resampler_options_set_quality(
        GST_AUDIO_RESAMPLER_METHOD_KAISER, GST_AUDIO_RESAMPLER_QUALITY_MAX, int(kInRate), int(kOutRate), config);
    GstAudioConverter* converter = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &in, &out, config);
    std::vector<uint8_t> result(size_t(kInFrames * kOutRate / kInRate + 8192) * 4);
    size_t produced = 0;
    auto run = [&](const float* data, size_t frames) {
        const size_t outFrames = gst_audio_converter_get_out_frames(converter, frames);
        if ((produced + outFrames) * 4 > result.size()) result.resize((produced + outFrames) * 4);
        void* inPlanes[] = { const_cast<float*>(data) };
        void* outPlanes[] = { result.data() + produced * 4 };
        gst_audio_converter_samples(converter, GST_AUDIO_CONVERTER_FLAG_NONE, inPlanes, frames, outPlanes, outFrames);
        produced += outFrames;
    };
    for (size_t at = 0; at < kInFrames; at += 4096)
        run(source().data() + 2 * at, std::min<size_t>(4096, kInFrames - at));
    const size_t latency = gst_audio_converter_get_max_latency(converter);
    const size_t before = produced;
    std::vector<float> silence(latency * 2, 0.0f);
    run(silence.data(), latency);
    produced = std::min(produced, before + size_t(double(latency) * kOutRate / kInRate));
    result.resize(produced * 4);
    gst_audio_converter_free(converter);
    return result;
}

void BM_FormatConverter(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(convertOurs().size());
}

void BM_GstAudioConverterDirect(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(convertDirect().size());
}

BENCHMARK(BM_FormatConverter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GstAudioConverterDirect)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    gst_init(nullptr, nullptr);
    source();
    // Each side's peak in a fresh child, before anything else was converted in this process.
    const long oursKiB = bench::peakGrowthKiB([] { convertOurs(); });
    const long directKiB = bench::peakGrowthKiB([] { convertDirect(); });
    const std::vector<uint8_t> ours = convertOurs(), direct = convertDirect();
    if (ours.size() != direct.size() || ours != direct) {
        size_t first = 0;
        while (first < std::min(ours.size(), direct.size()) && ours[first] == direct[first]) ++first;
        std::fprintf(stderr, "the outputs differ: %zu and %zu frames, first difference at frame %zu\n", ours.size() / 4,
            direct.size() / 4, first / 4);
        return 1;
    }
    std::printf("Outputs equal: %zu frames of 44.1 kHz 16-bit big-endian stereo\n", ours.size() / 4);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio(
        "Format converter / GstAudioConverter", "BM_FormatConverter", "BM_GstAudioConverterDirect", 1.2);
    std::printf("Peak memory growth: format converter %ld KiB, GstAudioConverter %ld KiB\n", oursKiB, directKiB);
    return 0;
}
