// The platform's format side: the pulled converter, sound files and the component registry.
#include "platform/audio/AudioFormatConverter.h"
#include "platform/audio/Components.h"
#include "platform/audio/SoundFileWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gtest/gtest.h>
#include <iterator>

using namespace plat;

namespace {

// Pulls `total` output frames in chunks of `chunk` from a converter fed by `source`.
std::vector<uint8_t> pullAll(AudioFormatConverter& c, const std::vector<uint8_t>& source, uint32_t chunk)
{
    const auto& in = c.inputFormat();
    const auto& out = c.outputFormat();
    // A byte offset into the source that the callback advances across calls; the converter may ask
    // for any number of frames at a time.
    size_t offset = 0;
    std::vector<uint8_t> result, buffer(size_t(chunk) * out.mBytesPerFrame);
    for (;;) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0] = { out.mChannelsPerFrame, uint32_t(buffer.size()), buffer.data() };
        // Goes in as the frames wanted and comes back as the frames produced, so only that many
        // are copied out of the buffer.
        uint32_t frames = chunk;
        EXPECT_EQ(c.fill(frames, list,
                      [&](uint32_t& n, AudioBufferList& data, AudioStreamPacketDescription**) {
                          const size_t left = (source.size() - offset) / in.mBytesPerFrame;
                          n = uint32_t(std::min<size_t>(n, left));
                          // The end of the input is signalled by zero frames together with this
                          // code. The fill that meets it must still return 0 and hand over what it
                          // has left.
                          if (!n) return OSStatus(kEndOfDataErr);
                          // Lends the source's own bytes without copying them, so the source must
                          // outlive the pull. The cast is there only because the buffer's pointer
                          // is not const.
                          data.mBuffers[0] = { in.mChannelsPerFrame, n * in.mBytesPerFrame,
                              const_cast<uint8_t*>(source.data() + offset) };
                          offset += n * in.mBytesPerFrame;
                          return OSStatus(0);
                      }),
            0);
        result.insert(result.end(), buffer.begin(), buffer.begin() + frames * out.mBytesPerFrame);
        // A short chunk means the input has run out. When the total is an exact multiple of the
        // chunk, one more fill returns zero frames and ends the loop.
        if (frames < chunk) return result;
    }
}

// Interleaved stereo floats with the same half-scale sine on both channels, 8 bytes a frame: 48000
// Hz for 1.0 second gives 48000 frames, or 384000 bytes.
std::vector<uint8_t> floatTone(double rate, double seconds, double frequency)
{
    std::vector<float> samples;
    for (size_t i = 0; i < size_t(rate * seconds); ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * frequency * double(i) / rate));
        samples.push_back(v);
        samples.push_back(v);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    return { bytes, bytes + samples.size() * 4 };
}

} // namespace

TEST(AudioFormatConverter, ResamplesEveryFrameAndKeepsTheTone)
{
    // The arguments after the rate and channels are the bits per sample, whether they are floats,
    // and whether they are big-endian.
    const auto in = makeLinearPCMFormat(48000, 2, 32, true, false);
    const auto out = makeLinearPCMFormat(44100, 2, 16, false, true);
    auto converter = AudioFormatConverter::create(in, out);
    ASSERT_TRUE(converter);
    const auto output = pullAll(*converter, floatTone(48000, 1.0, 1000), 512);
    // Two channels of 2 bytes each make 4 bytes a frame.
    const size_t frames = output.size() / 4;
    // One second in must be one second out: 48000 frames at 48000 Hz become 44100. Input lost
    // inside the resampler at the end would show up here.
    EXPECT_NEAR(double(frames), 44100, 2);
    // Big-endian 16-bit samples: the tone's peak and its crossings (1000 per second, two each).
    int peak = 0, crossings = 0, previous = 0;
    // Leaves out 1000 frames at each end, where a resampler's filter reaches past the signal and
    // the level may not be the tone's own.
    for (size_t i = 1000; i + 1000 < frames; ++i) {
        // Joins the high byte first, and the cast restores the sign: the bytes C0 00 make 49152,
        // which becomes -16384.
        const int v = int16_t(output[4 * i] << 8 | output[4 * i + 1]);
        peak = std::max(peak, std::abs(v));
        if ((v >= 0) != (previous >= 0)) ++crossings;
        previous = v;
    }
    // The tone's amplitude of 0.5 on a 16-bit scale is 0.5 * 32768 = 16384.
    EXPECT_NEAR(peak, 16384, 300);
    // Scaled to the frames examined: with 44100 frames, 42100 are looked at, so about 2000 * 42100
    // / 44100 = 1909 crossings. The slack covers partial cycles at the ends and the starting value
    // of `previous`.
    EXPECT_NEAR(crossings, 2000.0 * double(frames - 2000) / 44100, 4);
}

TEST(AudioFormatConverter, SameRateChangesOnlySampleFormats)
{
    // Includes both signs and the lowest 16-bit value, where a wrong scale, clamp or byte order
    // would show. The comparison is exact because nothing is resampled.
    const std::vector<int16_t> in { 1, -2, 300, -32768 };
    auto c = AudioFormatConverter::create(
        makeLinearPCMFormat(8000, 1, 16, false, false), makeLinearPCMFormat(8000, 2, 16, false, true));
    ASSERT_TRUE(c);
    std::vector<uint8_t> out(16);
    // Goes in as the room in the output and comes back as the bytes written. Four mono samples of
    // 2 bytes (8 bytes) become four stereo frames of 4 bytes (16 bytes).
    uint32_t bytes = uint32_t(out.size());
    ASSERT_EQ(c->convertBuffer(in.data(), 8, out.data(), bytes), 0);
    ASSERT_EQ(bytes, 16u);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(int16_t(out[4 * i] << 8 | out[4 * i + 1]), in[i]); // the one channel on both
        EXPECT_EQ(int16_t(out[4 * i + 2] << 8 | out[4 * i + 3]), in[i]);
    }
    AudioStreamBasicDescription ima4 {};
    ima4.mFormatID = osType("ima4");
    // Starts at 0, so the error expected below must have been written by the failed create.
    OSStatus status = 0;
    EXPECT_FALSE(AudioFormatConverter::create(ima4, makeLinearPCMFormat(8000, 1, 16, false, false), 127, &status));
    EXPECT_EQ(status, kAudioUnitErr_FormatNotSupported);
}

TEST(SoundFileWriter, WritesAIFFAndCompressedAIFFC)
{
    testsupport::TemporaryFolder folder;
    const auto input = makeLinearPCMFormat(48000, 2, 32, true, false);
    const auto tone = floatTone(48000, 0.5, 440);
    struct Case {
        const char* name;
        AudioStreamBasicDescription stored;
        const char* form;
        // Null where the form has no compression type to look for.
        const char* compression;
    };
    // Only the rate, format and channels are set; the packet and frame sizes stay zero, and the
    // writer must accept the description like that.
    AudioStreamBasicDescription ima4 {};
    ima4.mSampleRate = 48000;
    ima4.mFormatID = osType("ima4");
    ima4.mChannelsPerFrame = 2;
    // Between them the cases cover resampling to 44100 Hz, an encoder, and a mixdown to mono.
    // Plain AIFF holds big-endian samples only, so the little-endian case has to become AIFF-C
    // with the "sowt" type.
    for (const Case& c : { Case { "plain.aiff", makeLinearPCMFormat(44100, 2, 16, false, true), "AIFF", nullptr },
             Case { "ima.aiff", ima4, "AIFC", "ima4" },
             Case { "little.aiff", makeLinearPCMFormat(48000, 1, 16, false, false), "AIFC", "sowt" } }) {
        const std::string path = (folder.path / c.name).string();
        OSStatus status = -1;
        auto writer = SoundFileWriter::create(path, kSoundFileTypeAIFF, input, c.stored, &status);
        ASSERT_TRUE(writer) << c.name << " " << status;
        // Steps of 512 frames of 8 bytes. The 192000 bytes of tone take 47 writes, and the last
        // one carries the remaining 3584 bytes, which is 448 frames.
        for (size_t at = 0; at < tone.size(); at += 512 * 8)
            ASSERT_EQ(writer->write(tone.data() + at, uint32_t(std::min<size_t>(512, (tone.size() - at) / 8))), 0);
        // Counted in input frames, 0.5 * 48000 = 24000, even for the case stored at 44100 Hz.
        EXPECT_EQ(writer->framesWritten(), 24000u);
        // The file is read back only after closing, since the sizes in its header depend on all
        // the data written.
        EXPECT_EQ(writer->close(), 0);
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // An IFF file starts with "FORM" and a 4-byte size, so the form type is the four bytes
        // from offset 8.
        EXPECT_EQ(bytes.substr(8, 4), c.form) << c.name;
        if (c.compression) {
            EXPECT_NE(bytes.find(c.compression), std::string::npos) << c.name;
        }
    }
    // 12-bit samples are refused for a movie, and the reason comes back through the status.
    OSStatus status = 0;
    EXPECT_FALSE(SoundFileWriter::create((folder.path / "x.mov").string(), kSoundFileTypeMovie, input,
        makeLinearPCMFormat(44100, 2, 12, false, true), &status));
    EXPECT_EQ(status, kAudioUnitErr_UnknownFileType);
    // The movie type refuses big-endian float and ima4, although the AIFF type took the same ima4
    // description above. Support depends on the file type and the format together.
    for (const auto& refused : { makeLinearPCMFormat(44100, 2, 32, true, true), ima4 })
        EXPECT_FALSE(SoundFileWriter::canWrite(kSoundFileTypeMovie, input, refused));
    // The folder "none" was never created, so the format is fine and it is opening the file that
    // must fail. Which error comes back is left open.
    EXPECT_FALSE(SoundFileWriter::create((folder.path / "none" / "x.aiff").string(), kSoundFileTypeAIFF, input,
        makeLinearPCMFormat(44100, 2, 16, false, true), &status));
    EXPECT_NE(status, 0);
}

namespace {
// GStreamer's own decode of a file: interleaved float samples, with their rate and channels.
struct SoundFormatsDecoded {
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;
};
// Pulls every decoded buffer until the stream ends. If no pipeline can be built the result stays
// empty with rate 0, which the caller's checks then report.
SoundFormatsDecoded decodeWithGStreamer(const std::string& path)
{
    SoundFormatsDecoded d;
    gst_init(nullptr, nullptr);
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    // The caps fix only the sample format, so the file's own rate and channel count come through
    // to be checked. With sync=false the buffers arrive as fast as they are decoded, not in real
    // time.
    const std::string description = std::string("uridecodebin uri=") + uri
        + " ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=out sync=false";
    g_free(uri);
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return d;
    // Returns a reference of our own, which is why the sink is released separately from the
    // pipeline below.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Blocks until a buffer is ready and gives null at the end of the stream. Each sample is ours
    // to release.
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstAudioInfo info;
        if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))) {
            d.rate = GST_AUDIO_INFO_RATE(&info);
            d.channels = GST_AUDIO_INFO_CHANNELS(&info);
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* f = reinterpret_cast<const float*>(map.data);
            d.samples.insert(d.samples.end(), f, f + map.size / 4);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // A pipeline has to be back in the NULL state before its last reference goes, or its elements
    // are disposed of while still running.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return d;
}
} // namespace

TEST(SoundFileWriter, WritesQuickTimeMoviesThatGStreamerDecodes)
{
    testsupport::TemporaryFolder folder;
    const auto input = makeLinearPCMFormat(48000, 2, 32, true, false);
    const auto tone = floatTone(48000, 1.0, 1000);
    AudioStreamBasicDescription aac {};
    aac.mSampleRate = 44100;
    aac.mChannelsPerFrame = 2;
    aac.mFormatID = kAudioFormatMPEG4AAC;
    struct Case {
        const char* name;
        AudioStreamBasicDescription stored;
        // Wider for AAC, which is lossy and does not keep the peak exactly.
        double peakTolerance;
    };
    for (const Case& c : { Case { "twos.mov", makeLinearPCMFormat(44100, 2, 16, false, true), 0.01 },
             Case { "sowt.mov", makeLinearPCMFormat(44100, 2, 24, false, false), 0.01 },
             Case { "aac.mov", aac, 0.05 } }) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.path / c.name).string();
        ASSERT_TRUE(SoundFileWriter::canWrite(kSoundFileTypeMovie, input, c.stored));
        OSStatus status = -1;
        auto writer = SoundFileWriter::create(path, kSoundFileTypeMovie, input, c.stored, &status);
        ASSERT_TRUE(writer) << status;
        // The tone's 48000 frames take 94 writes, the last one of 384 frames.
        for (size_t at = 0; at < tone.size(); at += 512 * 8)
            ASSERT_EQ(writer->write(tone.data() + at, uint32_t(std::min<size_t>(512, (tone.size() - at) / 8))), 0);
        ASSERT_EQ(writer->close(), 0);
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // The "moov" atom holds the index of a QuickTime file; without it the sound data cannot be
        // located.
        EXPECT_NE(bytes.find("moov"), std::string::npos);

        const SoundFormatsDecoded d = decodeWithGStreamer(path);
        EXPECT_EQ(d.rate, 44100);
        ASSERT_EQ(d.channels, 2);
        const size_t frames = d.samples.size() / 2;
        // An AAC packet holds 1024 frames, so 2100 leaves room for about two packets of padding or
        // priming.
        EXPECT_NEAR(double(frames), 44100, 2100); // codecs round to their packets
        float peak = 0;
        int crossings = 0;
        // Skips 4000 frames at each end to stay clear of codec padding. Starting past zero also
        // keeps the look back at the previous frame inside the vector.
        for (size_t i = 4000; i + 4000 < frames; ++i) {
            peak = std::max(peak, std::abs(d.samples[2 * i]));
            if ((d.samples[2 * i] >= 0) != (d.samples[2 * i - 2] >= 0)) ++crossings;
        }
        EXPECT_NEAR(peak, 0.5, c.peakTolerance);
        // With 44100 frames, 36100 are examined, so about 2000 * 36100 / 44100 = 1637 crossings
        // are expected.
        EXPECT_NEAR(crossings, 2000.0 * double(frames - 8000) / 44100, 6);
    }
}

namespace {
// Counts the open instances, and its address also serves as the storage pointer that the entry
// point expects to be handed back.
int gOpened = 0;
// A component that keeps count of its opens and closes and answers one selector of its own, 7. Any
// other selector gets 0.
extern "C" OSStatus countingEntry(ComponentParameters* p, void* storage)
{
    if (p->what == kComponentOpenSelect) {
        ++gOpened;
        setComponentInstanceStorage(p->instance, &gOpened);
    } else if (p->what == kComponentCloseSelect) {
        --gOpened;
    } else if (p->what == 7) {
        // Gives 70 only if the storage set while opening is passed in again on this later call;
        // otherwise -1 makes the test fail.
        return storage == &gOpened ? 70 : -1;
    }
    return 0;
}
} // namespace

TEST(Components, RegisterFindOpenDefaultAndUnregister)
{
    // The two descriptions differ only in manufacturer, so a search that leaves that field 0
    // matches both, and their order decides which is found.
    const ComponentDescription a { osType("auou"), osType("TEST"), osType("AAAA"), 0, 0 };
    const ComponentDescription b { osType("auou"), osType("TEST"), osType("BBBB"), 0, 0 };
    const Component first = registerComponent(a, countingEntry);
    const Component second = registerComponent(b, countingEntry);
    ASSERT_NE(first, Component::none);
    // Starting from none searches from the beginning, where the component registered first is met
    // first.
    EXPECT_EQ(findNextComponent(Component::none, { osType("auou"), osType("TEST"), 0, 0, 0 }), first);
    EXPECT_EQ(setDefaultComponent(second, 7), 0);
    // The same search now gives the second component: being made the default puts it ahead of the
    // earlier registration.
    EXPECT_EQ(findNextComponent(Component::none, { osType("auou"), osType("TEST"), 0, 0, 0 }), second);

    ComponentInstance instance = openDefaultComponent(osType("auou"), osType("TEST"));
    ASSERT_TRUE(instance);
    EXPECT_EQ(componentOfInstance(instance), second);
    EXPECT_EQ(gOpened, 1);
    EXPECT_EQ(callComponent(instance, 7, nullptr), 70);
    // A component with an open instance cannot be unregistered. The refusal leaves it registered,
    // so the same call succeeds once the instance is closed.
    EXPECT_EQ(unregisterComponent(second), kValidInstancesExistErr);
    EXPECT_EQ(closeComponent(instance), 0);
    EXPECT_EQ(gOpened, 0);
    EXPECT_EQ(unregisterComponent(second), 0);
    // The identifier is dead after the first success, and using it again is reported as an error.
    EXPECT_EQ(unregisterComponent(second), kInvalidComponentIDErr);
    EXPECT_EQ(unregisterComponent(first), 0);
    // The registry outlives this test, so both components have to be gone from it by the end.
    EXPECT_EQ(countComponents({ osType("auou"), osType("TEST"), 0, 0, 0 }), 0u);
}

TEST(Components, BundleInfoSkipsWhatIsNoDescription)
{
    // Of the three entries only the first is usable: the second has a type longer than four
    // characters and lacks the other fields, and the third is a number. Bad entries are skipped
    // without losing the good one.
    const Value info = Value::dict({ { "QuorComponentEntry", "FileEntry" },
        { "QuorComponents",
            Value::array({ Value::dict({ { "type", "auou" }, { "subtype", "FILE" }, { "manufacturer", "VLM " } }),
                Value::dict({ { "type", "toolong" } }), 5 }) } });
    const ComponentBundleInfo read = componentBundleInfoFromPropertyList(info);
    EXPECT_EQ(read.entryName, "FileEntry");
    ASSERT_EQ(read.descriptions.size(), 1u);
    // The trailing space is part of the four-character code and must not be trimmed.
    EXPECT_EQ(read.descriptions[0].componentManufacturer, osType("VLM "));
}
