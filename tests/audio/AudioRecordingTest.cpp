// Recording the default input into a file, on a sound server of the test's own whose default
// source carries the server's own sine tone. The files are decoded by GStreamer (its AIFF reader
// and IMA decoder, not ours) and measured: length, tone, rate and channels.
#include "deckcore/audio/AIFileDevice.h"
#include "deckcore/audio/AUInputDeviceFile.h"
#include "platform/audio/AudioHardware.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

using quortest::PulseServer;

namespace {

// A file decoded to 32-bit float samples, interleaved.
struct Decoded {
    std::vector<float> samples;
    int rate = 0;
    int channels = 0;
    std::string error;
    double seconds() const { return rate && channels ? double(samples.size()) / channels / rate : 0; }
    std::vector<float> channel(int index, double from = 0, double to = -1) const
    {
        std::vector<float> out;
        if (!channels) return out;
        const size_t frames = samples.size() / size_t(channels);
        const size_t first = std::min(frames, size_t(from * rate));
        const size_t last = to < 0 ? frames : std::min(frames, size_t(to * rate));
        for (size_t i = first; i < last; ++i) out.push_back(samples[i * size_t(channels) + size_t(index)]);
        return out;
    }
};

// GStreamer's AIFF reader of the "bad" set refuses AIFF-C of IMA 4:1; FFmpeg's demuxer (as the
// movie layer has it) reads it. The rank goes back when the decoding is done.
class FFmpegReadsAIFF {
public:
    FFmpegReadsAIFF()
    {
        feature_ = gst_registry_lookup_feature(gst_registry_get(), "aiffparse");
        if (!feature_) return;
        rank_ = gst_plugin_feature_get_rank(feature_);
        gst_plugin_feature_set_rank(feature_, GST_RANK_NONE);
    }
    ~FFmpegReadsAIFF()
    {
        if (!feature_) return;
        gst_plugin_feature_set_rank(feature_, rank_);
        gst_object_unref(feature_);
    }

private:
    GstPluginFeature* feature_ = nullptr;
    guint rank_ = 0;
};

Decoded decodeWithGStreamer(const std::string& path)
{
    Decoded decoded;
    gst_init(nullptr, nullptr);
    FFmpegReadsAIFF ffmpeg;
    GError* error = nullptr;
    gchar* location = g_strescape(path.c_str(), nullptr);
    const std::string description = std::string("filesrc location=\"") + location
        + "\" ! decodebin ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=sink sync=false";
    g_free(location);
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        decoded.error = error ? error->message : "no pipeline";
        if (error) g_error_free(error);
        return decoded;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Pulled with a time limit: a pipeline that fails ends with an error on its bus, never with
    // the end of the stream at the sink.
    for (;;) {
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            decoded.error = e ? e->message : "error";
            if (e) g_error_free(e);
            gst_message_unref(message);
            break;
        }
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            continue;
        }
        GstCaps* caps = gst_sample_get_caps(sample);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "rate", &decoded.rate);
        gst_structure_get_int(s, "channels", &decoded.channels);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* floats = reinterpret_cast<const float*>(map.data);
            decoded.samples.insert(decoded.samples.end(), floats, floats + map.size / sizeof(float));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return decoded;
}

Decoded decodeWithSndfile(const std::string& path)
{
    Decoded decoded;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        decoded.error = "unreadable";
        return decoded;
    }
    decoded.rate = info.samplerate;
    decoded.channels = info.channels;
    decoded.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, decoded.samples.data(), info.frames);
    sf_close(file);
    return decoded;
}

SF_INFO soundFileInfo(const std::string& path)
{
    SF_INFO info {};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) sf_close(file);
    return info;
}

// Waits (without a loop to run) for `seconds` of real time: the recordings are of a length.
void recordFor(double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    quortest::waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 5);
}

// Collects what the recorder reports, from whichever thread.
struct ErrorLog : AUInputDeviceFileDelegate {
    std::mutex mutex;
    std::vector<int32_t> errors;
    bool answer = false;
    bool handleDeviceFileRecordingError(AUInputDeviceFile*, int32_t error) override
    {
        std::lock_guard lock(mutex);
        errors.push_back(error);
        return answer;
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return errors.size();
    }
};

// A steady sine tone played into a sink with a short latency (the platform's playback stream),
// so that the sink's monitor delivers it at once and evenly. (The server's own sine source hands
// its samples over in blocks of 2 s, too coarse for recordings of a given length.)
class SinkTone {
public:
    SinkTone(const std::string& sink, double frequency)
    {
        if (plat::AudioHardware::deviceForUID(sink, device_) != 0 || !device_) return;
        plat::AudioStreamBasicDescription format;
        if (plat::AudioHardware::streamFormat(device_, false, format) != 0) return;
        step_ = 2 * M_PI * frequency / format.mSampleRate;
        if (plat::AudioHardware::createIOProcID(device_, play, this, proc_) != 0) return;
        plat::AudioHardware::setIOProcStreamUsage(device_, proc_, true, { false });
        playing_ = plat::AudioHardware::startIOProc(device_, proc_) == 0;
    }
    ~SinkTone()
    {
        if (proc_) plat::AudioHardware::destroyIOProcID(device_, proc_);
    }
    bool playing() const { return playing_; }

private:
    static plat::AudioStatus play(plat::AudioDeviceID, const plat::AudioTimeStamp*, const plat::AudioBufferList*,
        const plat::AudioTimeStamp*, plat::AudioBufferList* out, const plat::AudioTimeStamp*, void* client)
    {
        auto* tone = static_cast<SinkTone*>(client);
        if (!out || !out->mNumberBuffers || !out->mBuffers[0].mData) return 0;
        auto* samples = static_cast<float*>(out->mBuffers[0].mData);
        const uint32_t channels = std::max<uint32_t>(out->mBuffers[0].mNumberChannels, 1);
        const uint32_t frames = out->mBuffers[0].mDataByteSize / sizeof(float) / channels;
        for (uint32_t i = 0; i < frames; ++i) {
            const float value = float(0.5 * std::sin(tone->phase_));
            tone->phase_ += tone->step_;
            for (uint32_t c = 0; c < channels; ++c) samples[i * channels + c] = value;
        }
        return 0;
    }
    plat::AudioDeviceID device_ = 0;
    plat::AudioDeviceIOProcID proc_ = 0;
    double phase_ = 0;
    double step_ = 0;
    bool playing_ = false;
};

// The default source is the monitor of a mono 48 kHz null sink into which 1 kHz plays; a second
// sink carries 2 kHz.
class AudioRecording : public testing::Test {
protected:
    void SetUp() override { startServer(); }
    void TearDown() override
    {
        tones.clear();
        server.reset();
    }
    void startServer()
    {
        tones.clear();
        server.reset(); // the old server's end drops the connection: before the new one starts
        server.reset(new PulseServer({ { "quor_a", "Quor A", 1, 48000 }, { "quor_b", "Quor B", 1, 48000 } }));
        ASSERT_TRUE(server->running()) << server->log();
        tones.push_back(std::make_unique<SinkTone>("quor_a", 1000));
        tones.push_back(std::make_unique<SinkTone>("quor_b", 2000));
        for (auto& tone : tones) ASSERT_TRUE(tone->playing());
        ASSERT_TRUE(server->setDefaultSource("quor_a.monitor"));
    }
    // A recorder whose device delivers the tone already.
    plat::Ref<AUInputDeviceFile> makeRecorder(const std::string& name, plat::OSType format = 0)
    {
        auto recorder = AUInputDeviceFile::make(pathFor(name), format);
        if (recorder) {
            EXPECT_TRUE(quortest::waitUntil([&] { return recorder->signalVolumeForChannel(0) != 0; }));
        }
        return recorder;
    }
    std::string pathFor(const std::string& name) const { return (folder.path / name).string(); }

    testsupport::TemporaryFolder folder { "quor-recording" };
    std::unique_ptr<PulseServer> server;
    std::vector<std::unique_ptr<SinkTone>> tones;
};

TEST_F(AudioRecording, IMA4RecordsTheDefaultSourceAtItsRateAndChannels)
{
    auto recorder = makeRecorder("take.aiff", plat::kAudioFormatAppleIMA4);
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->filename(), pathFor("take.aiff"));
    EXPECT_EQ(recorder->channelCount(), 1u);
    recorder->start();
    EXPECT_TRUE(recorder->isRunning());
    recordFor(10);
    recorder->stop();
    EXPECT_FALSE(recorder->isRunning());
    ASSERT_TRUE(recorder->hasData());

    const SF_INFO info = soundFileInfo(recorder->filename());
    EXPECT_EQ(info.format, SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM);
    const Decoded decoded = decodeWithGStreamer(recorder->filename());
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_EQ(decoded.rate, 48000);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_NEAR(decoded.seconds(), 10.0, 0.1);
    EXPECT_NEAR(quortest::toneFrequency(decoded.channel(0, 1, 9), decoded.rate), 1000.0, 5.0);
    EXPECT_GT(quortest::rootMeanSquare(decoded.channel(0, 1, 9)), 0.1);

    // The recording moves away; the recorder's own path gets an empty file again.
    const std::string kept = pathFor("kept.aiff");
    EXPECT_TRUE(recorder->writeToFile(kept, true));
    EXPECT_FALSE(recorder->hasData());
    EXPECT_FALSE(recorder->writeToFile(kept, true)) << "a path that exists is refused";
    EXPECT_NEAR(decodeWithGStreamer(kept).seconds(), 10.0, 0.1);
}

TEST_F(AudioRecording, WithoutAFormatTheFileIsSixteenBitStereoAt44100)
{
    auto recorder = makeRecorder("plain.aiff");
    ASSERT_TRUE(recorder);
    recorder->start();
    recordFor(2);
    recorder->stop();
    const SF_INFO info = soundFileInfo(recorder->filename());
    EXPECT_EQ(info.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    const Decoded decoded = decodeWithGStreamer(recorder->filename());
    EXPECT_NEAR(decoded.seconds(), 2.0, 0.1);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(quortest::toneFrequency(decoded.channel(c, 0.5, 1.5), 44100), 1000.0, 5.0) << "channel " << c;
}

TEST_F(AudioRecording, APauseLeavesItsStretchOutAndANewDefaultSourceIsFollowed)
{
    ASSERT_TRUE(server->addSineSource("tone2", 2000, 48000));
    auto recorder = makeRecorder("take.aiff", plat::kAudioFormatAppleIMA4);
    ASSERT_TRUE(recorder);
    recorder->start();
    recordFor(2);
    recorder->pause();
    EXPECT_TRUE(recorder->isPaused());
    EXPECT_TRUE(recorder->isRunning());
    recordFor(2);
    recorder->resume();
    EXPECT_FALSE(recorder->isPaused());
    recordFor(2);
    ASSERT_TRUE(server->setDefaultSource("quor_b.monitor"));
    recordFor(2);
    recorder->stop();

    const Decoded decoded = decodeWithGStreamer(recorder->filename());
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_NEAR(decoded.seconds(), 6.0, 0.2);
    EXPECT_NEAR(quortest::toneFrequency(decoded.channel(0, 0.5, 3.5), decoded.rate), 1000.0, 5.0);
    // The last second but its end: a loaded machine can take a few hundred milliseconds to carry
    // the new default source to the recorder.
    EXPECT_NEAR(quortest::toneFrequency(decoded.channel(0, 5.0, 5.8), decoded.rate), 2000.0, 10.0);
}

TEST_F(AudioRecording, InitNamesTheDefaultFileUniquelyAndStartAndStopOutOfTurnDoNothing)
{
    testsupport::ScopedEnv tmp("TMPDIR", folder.path.c_str());
    {
        FILE* f = std::fopen(pathFor("AUInputDeviceFile.aiff").c_str(), "w");
        std::fputs("someone's", f);
        std::fclose(f);
    }
    auto recorder = AUInputDeviceFile::make();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->filename(), pathFor("AUInputDeviceFile 1.aiff"));
    // Levels are measured before recording; a channel past the device's is 0.
    ASSERT_TRUE(quortest::waitUntil([&] { return recorder->signalVolumeForChannel(0) != 0; }));
    EXPECT_EQ(recorder->signalVolumeForChannel(1), 0);
    recorder->stop();
    EXPECT_FALSE(recorder->isRunning());
    recorder->start();
    recordFor(0.5);
    recorder->start(); // recording already: the file is not emptied
    recordFor(0.5);
    recorder->stop();
    EXPECT_NEAR(decodeWithGStreamer(recorder->filename()).seconds(), 1.0, 0.1);

    const std::string name = recorder->filename();
    recorder = nullptr;
    struct stat st;
    EXPECT_NE(::stat(name.c_str(), &st), 0) << "the recorder's file goes with it";
}

TEST_F(AudioRecording, ReleasedWhileRecordingItStopsFirst)
{
    auto recorder = makeRecorder("gone.aiff", plat::kAudioFormatAppleIMA4);
    ASSERT_TRUE(recorder);
    recorder->start();
    recordFor(0.5);
    recorder = nullptr; // the export ends before the engine goes (the sanitizer would see a use after free)
}

TEST_F(AudioRecording, AFullDiskReachesTheDelegateAndKeepsWhatWasWritten)
{
    ErrorLog log;
    auto recorder = makeRecorder("full.aiff");
    ASSERT_TRUE(recorder);
    recorder->setDelegate(&log);
    // A file size limit stands for the full disk: writes past it fail (EFBIG) rather than kill.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    recorder->start();
    const bool reported = quortest::waitUntil([&] { return log.count() > 0; }, 20);
    recorder->stop();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(reported);
    {
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.errors.front(), EFBIG) << "the writer's failure";
    }
    EXPECT_FALSE(recorder->isRunning());
    // The write that passed the limit left half a frame, which FFmpeg's reader refuses at its
    // end; libsndfile reads every whole frame.
    const Decoded decoded = decodeWithSndfile(recorder->filename());
    // 256 KiB of 16-bit stereo: about 1.4 s, all of it kept.
    EXPECT_GT(decoded.seconds(), 1.2);
    EXPECT_NEAR(quortest::toneFrequency(decoded.channel(0, 0.2, 1.2), 44100), 1000.0, 5.0);
}

TEST_F(AudioRecording, TheSourceGoingAwayEndsNothingBadly)
{
    ErrorLog log;
    auto recorder = makeRecorder("lost.aiff", plat::kAudioFormatAppleIMA4);
    ASSERT_TRUE(recorder);
    recorder->setDelegate(&log);
    recorder->start();
    recordFor(1);
    tones.clear();
    ASSERT_TRUE(server->removeSink("quor_a")); // the server falls back to another source
    recordFor(0.5);
    recorder->stop();
    EXPECT_FALSE(recorder->isRunning());
    const Decoded decoded = decodeWithGStreamer(recorder->filename());
    EXPECT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_GT(decoded.seconds(), 0.9) << "what was written before stays";
    EXPECT_NEAR(quortest::toneFrequency(decoded.channel(0, 0.2, 0.9), decoded.rate), 1000.0, 5.0);
}

// The whole server going (killed, its clients not told) is a lost device: the delegate hears of
// it, stop returns, the file keeps what was written, and a new server is followed again.
TEST_F(AudioRecording, TheServerDyingReachesTheDelegateAndKeepsWhatWasWritten)
{
    ErrorLog log;
    auto recorder = makeRecorder("crash.aiff", plat::kAudioFormatAppleIMA4);
    ASSERT_TRUE(recorder);
    recorder->setDelegate(&log);
    recorder->start();
    recordFor(1.5);
    server->crash();
    const bool reported = quortest::waitUntil([&] { return log.count() > 0; }, 10);
    recorder->stop();
    ASSERT_TRUE(reported);
    {
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.errors.front(), plat::AudioHardwareBadDeviceError);
    }
    EXPECT_FALSE(recorder->isRunning());
    const Decoded decoded = decodeWithGStreamer(recorder->filename());
    EXPECT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_GT(decoded.seconds(), 1.2) << "what was written before stays";
    EXPECT_NEAR(quortest::toneFrequency(decoded.channel(0, 0.2, 1.2), decoded.rate), 1000.0, 5.0);

    // A server that comes back (the recorder still alive) brings its default source back: the
    // recorder records from it again.
    EXPECT_EQ(recorder->channelCount(), 0u) << "no device";
    EXPECT_EQ(recorder->signalVolumeForChannel(0), 0) << "no signal";
    startServer();
    ASSERT_TRUE(quortest::waitUntil([&] { return recorder->signalVolumeForChannel(0) != 0; }));
    recorder->start();
    recordFor(1);
    recorder->stop();
    const Decoded again = decodeWithGStreamer(recorder->filename());
    EXPECT_NEAR(again.seconds(), 1.0, 0.1);
    EXPECT_NEAR(quortest::toneFrequency(again.channel(0, 0.2, 0.9), again.rate), 1000.0, 5.0);
}

TEST(RecordingEngine, AnInputShorterThanTwoFramesReadsLevelZero)
{
    PulseServer server({ { "quor_out", "Quor Output", 2, 44100 } }, { { "mic", "Mic", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    testsupport::TemporaryFolder folder { "quor-levels" };
    struct NoObserver : AIFileDevice::RecordingObserver {
        bool CatchRecordingException(AIFileDevice&, const CAException&) override { return true; }
    } observer;
    AIFileDevice device((folder.path / "l.aiff").string(), &observer, 0);
    // One frame of two float channels: the second frame's samples lie past the buffer.
    float frame[2] = { 0.5f, -0.5f };
    std::vector<uint64_t> storage((plat::audioBufferListSize(1) + 7) / 8);
    auto& list = *reinterpret_cast<plat::AudioBufferList*>(storage.data());
    list.mNumberBuffers = 1;
    list.mBuffers[0] = { 2, sizeof frame, frame };
    plat::AudioTimeStamp now;
    device.TearDown(); // no stream: the call below is the only one
    device.IOProc(&now, &list, &now, nullptr, &now);
    EXPECT_EQ(device.GetSignalVolumeForChannel(0), 0);
    EXPECT_EQ(device.GetSignalVolumeForChannel(1), 0);
    float frames[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    list.mBuffers[0] = { 2, sizeof frames, frames };
    device.IOProc(&now, &list, &now, nullptr, &now);
    EXPECT_EQ(device.GetSignalVolumeForChannel(0), 0.3f);
    EXPECT_EQ(device.GetSignalVolumeForChannel(1), 0.4f);
    EXPECT_EQ(device.GetSignalVolumeForChannel(2), 0);
}

// The engine fed by hand (its device's stream stopped): every frame queued reaches the file
// once and in order, what arrives while paused is left out, and a writer woken by the resume
// with too few frames queued waits for them rather than writing its last chunk again.
TEST(RecordingEngine, FramesReachTheFileOnceAndInOrderAcrossAPause)
{
    PulseServer server({ { "quor_out", "Quor Output", 2, 44100 } }, { { "mic", "Mic", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    testsupport::TemporaryFolder folder { "quor-engine" };
    const std::string path = (folder.path / "ramp.aiff").string();
    struct Observer : AIFileDevice::RecordingObserver {
        std::atomic<int> errors { 0 };
        bool CatchRecordingException(AIFileDevice&, const CAException&) override
        {
            ++errors;
            return false;
        }
    } observer;
    auto ramp = [](long k) { return float((k % 20000) - 10000) / 32768.0f; };
    {
        AIFileDevice device(path, &observer, 0);
        device.TearDown();
        device.StartRecording();
        std::vector<float> frames(512 * 2);
        std::vector<uint64_t> storage((plat::audioBufferListSize(1) + 7) / 8);
        auto& list = *reinterpret_cast<plat::AudioBufferList*>(storage.data());
        list.mNumberBuffers = 1;
        list.mBuffers[0] = { 2, uint32_t(frames.size() * sizeof(float)), frames.data() };
        plat::AudioTimeStamp now;
        long next = 0;
        auto feed = [&](int buffers, bool marked) {
            for (int b = 0; b < buffers; ++b) {
                for (size_t i = 0; i < 512; ++i)
                    frames[2 * i] = frames[2 * i + 1] = marked ? 0.9f : ramp(next + long(i));
                if (!marked) next += 512;
                device.IOProc(&now, &list, &now, nullptr, &now);
            }
        };
        feed(40, false);
        device.PauseRecording();
        feed(10, true);
        // The writer drains what was queued and waits.
        ASSERT_TRUE(quortest::waitUntil([&] { return device.QueuedFrames() < 512; }));
        device.ResumeRecording();
        feed(40, false);
        device.StopRecording();
        EXPECT_FALSE(device.IsRecording());
    }
    EXPECT_EQ(observer.errors, 0);
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(info.frames, 80 * 512);
    std::vector<float> read(size_t(info.frames) * 2);
    sf_readf_float(file, read.data(), info.frames);
    sf_close(file);
    for (long k = 0; k < info.frames; ++k) ASSERT_NEAR(read[size_t(k) * 2], ramp(k), 2e-4) << "frame " << k;
}

} // namespace
