// A sound as a user hears it from the built program: a button whose click plays a 2-second 440 Hz
// WAV at half volume, over its range from 0.5 s to 1.5 s, twice. The program plays into a sound
// server of the test's own (a null sink, the default); what the sink's monitor carries, recorded
// by a bare GStreamer pipeline, must be 2 s of the tone at half the file's amplitude, then
// silence.
#include "PlayTestSupport.h"
#include "tests/support/PulseServer.h"

#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <mutex>

namespace {

using namespace playtest;

class SoundPlay : public PlayFixture { };

constexpr int kRate = 44100;
constexpr double kFileAmplitude = 0.5;

// A 2-second 440 Hz sine of peak kFileAmplitude, 16-bit mono, written by GStreamer's own
// elements; false when it cannot be made.
bool writeTone(const fs::path& path)
{
    gst_init(nullptr, nullptr);
    const std::string description = "audiotestsrc wave=sine freq=440 volume=" + std::to_string(kFileAmplitude)
        + " samplesperbuffer=441 num-buffers=200 ! audio/x-raw,format=S16LE,rate=" + std::to_string(kRate)
        + ",channels=1 ! wavenc ! filesink location=\"" + path.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message
        = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool written = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return written;
}

// What a source carries, recorded by pulsesrc into mono 32-bit float samples until stopped.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& source)
    {
        gst_init(nullptr, nullptr);
        const std::string description = "pulsesrc device=" + source
            + " ! audioconvert ! audioresample ! audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(kRate)
            + " ! appsink name=sink sync=false emit-signals=false";
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error) g_error_free(error);
        if (!pipeline_) return;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (!sample) return GST_FLOW_OK;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                auto* recording = static_cast<MonitorRecording*>(self);
                std::lock_guard lock(recording->mutex_);
                const auto* floats = reinterpret_cast<const float*>(map.data);
                recording->samples_.insert(recording->samples_.end(), floats, floats + map.size / sizeof(float));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        started_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    ~MonitorRecording()
    {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    bool started() const { return started_; }
    double seconds()
    {
        std::lock_guard lock(mutex_);
        return double(samples_.size()) / kRate;
    }
    std::vector<float> samples()
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    GstElement* pipeline_ = nullptr;
    bool started_ = false;
    std::mutex mutex_;
    std::vector<float> samples_;
};

// The frames of `samples` from `first` for `count`.
std::vector<float> stretch(const std::vector<float>& samples, size_t first, size_t count)
{
    first = std::min(first, samples.size());
    count = std::min(count, samples.size() - first);
    return { samples.begin() + std::ptrdiff_t(first), samples.begin() + std::ptrdiff_t(first + count) };
}

TEST_F(SoundPlay, AClickPlaysTheRangeTwiceAtHalfVolumeThenSilence)
{
    quortest::PulseServer server({ { "quor_play", "Quor Play Output", 2, kRate } });
    ASSERT_TRUE(server.running()) << server.log();
    const fs::path tone = folder.path / "tone.wav";
    ASSERT_TRUE(writeTone(tone));
    const fs::path stack = folder.path / "Sound.stack";
    Child maker;
    ASSERT_TRUE(maker.start(
        { QUOR_MAKE_DEMO_STACK, "--sound", tone.string(), stack.string() }, {}, folder.path / "make_demo_stack.txt"));
    ASSERT_EQ(maker.waitExit(120), std::optional<int>(0)) << readFile(folder.path / "make_demo_stack.txt");

    Child program;
    // Without the leak check, as the movie tests start it: the start-up of GStreamer's sound
    // plugins leaves allocations that only the slow unwinder (which makes the sanitized program
    // too slow to start here) could tell apart.
    std::vector<std::string> environment = server.environment();
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    ASSERT_TRUE(startProgram(program, { stack.string() }, {}, environment));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << readFile(output());

    // Recording before the click: the silence before the sound is measured too.
    MonitorRecording recording("quor_play.monitor");
    ASSERT_TRUE(recording.started());
    ASSERT_TRUE(quortest::runUntil([&] { return recording.seconds() > 0.5; }, 20));
    const double clickedAt = recording.seconds();
    clickCard(window, demostack::kSoundButtonFrame.midX(), demostack::kSoundButtonFrame.midY());
    // The sound, and a second and a half of what follows it.
    quortest::runUntil([&] { return recording.seconds() > clickedAt + 6; }, 60);
    const std::vector<float> samples = recording.samples();
    ASSERT_GT(samples.size(), size_t((clickedAt + 6) * kRate)) << "the monitor stopped recording";

    // Where the sound is: from the first to the last sample above a threshold well below its
    // level and well above the null sink's silence.
    constexpr float kThreshold = 0.02f;
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > kThreshold) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, samples.size()) << "nothing was heard\n" << readFile(output());
    const double sounding = double(last - first + 1) / kRate;
    EXPECT_NEAR(sounding, 2.0, 0.1) << "the range of 1 s, twice";
    EXPECT_GT(double(first) / kRate, clickedAt - 0.05) << "nothing sounded before the click";

    // Each pass (away from the seam between them, where the phase jumps): 440 Hz at half the
    // file's amplitude (a sine's RMS is its peak / sqrt 2).
    const double expected = kFileAmplitude * 0.5 / std::sqrt(2.0);
    for (double start : { 0.1, 1.1 }) {
        SCOPED_TRACE(start);
        const std::vector<float> pass = stretch(samples, first + size_t(start * kRate), size_t(0.8 * kRate));
        EXPECT_NEAR(quortest::toneFrequency(pass, kRate), 440, 5);
        const double decibels = 20 * std::log10(quortest::rootMeanSquare(pass) / expected);
        EXPECT_NEAR(decibels, 0, 1) << "RMS " << quortest::rootMeanSquare(pass) << ", expected " << expected;
    }

    // Then silence.
    const std::vector<float> after = stretch(samples, last + size_t(0.05 * kRate), size_t(1.5 * kRate));
    EXPECT_LT(quortest::peakAmplitude(after), kThreshold);

    closeWindow(window);
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
