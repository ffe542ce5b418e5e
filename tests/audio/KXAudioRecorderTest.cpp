// The simple recorder on a sound server of the test's own: what it writes is AAC at 44,100 Hz
// stereo in an MPEG-4 container, as GStreamer's own reading finds it, holding the device's tone;
// the recorder records again after a stop; starts it must refuse or that fail leave no message
// beyond the will-start one and no file open; and a capture that fails while recording ends the
// recording on the main thread.
#include "deckcore/audio/KXAudioRecorder.h"

#include "platform/audio/AudioSourceRecording.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TemporaryFolder.h"

#include <csignal>
#include <filesystem>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>

using quortest::PulseServer;

namespace {

struct Messages : KXAudioRecorderDelegate {
    std::vector<std::string> received;
    bool allOnMainThread = true;
    void note(const char* name, KXURL* url)
    {
        received.push_back(std::string(name) + (url ? " " + url->path() : std::string()));
        allOnMainThread = allOnMainThread && plat::Thread::isMainThread();
    }
    void audioRecorderWillStartRecordingToFileAtURL(KXAudioRecorder*, KXURL* url) override { note("willStart", url); }
    void audioRecorderDidStartRecordingToFileAtURL(KXAudioRecorder*, KXURL* url) override { note("didStart", url); }
    void audioRecorderWillFinishRecordingToFileAtURLDueToError(
        KXAudioRecorder*, KXURL* url, const plat::Value*) override
    {
        note("willFinish", url);
    }
    void audioRecorderDidFinishRecordingToFileAtURLDueToError(KXAudioRecorder*, KXURL* url, const plat::Value*) override
    {
        note("didFinish", url);
    }
};

// What GStreamer reads from a recorded file: the stream's caps as the demuxer gives them, and the
// first channel decoded.
struct Decoded {
    std::string streamCaps;
    int rate = 0;
    int channels = 0;
    std::vector<float> firstChannel;
    double seconds() const { return rate ? double(firstChannel.size()) / rate : 0; }
};

GstSample* pullFrom(GstElement* pipeline, bool& ended)
{
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample) ended = true;
    gst_object_unref(sink);
    return sample;
}

Decoded decode(const std::string& path)
{
    gst_init(nullptr, nullptr);
    Decoded decoded;
    GError* error = nullptr;
    // The stream as stored.
    std::string description = "filesrc location=\"" + path + "\" ! qtdemux ! appsink name=out sync=false";
    GstElement* demux = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error), error = nullptr;
    if (demux) {
        gst_element_set_state(demux, GST_STATE_PLAYING);
        bool ended = false;
        if (GstSample* sample = pullFrom(demux, ended)) {
            gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
            decoded.streamCaps = text;
            g_free(text);
            gst_sample_unref(sample);
        }
        gst_element_set_state(demux, GST_STATE_NULL);
        gst_object_unref(demux);
    }
    // The samples, at the stream's own rate and channels.
    description = "filesrc location=\"" + path
        + "\" ! decodebin ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! appsink name=out sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return decoded;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool ended = false;
    while (!ended) {
        GstSample* sample = pullFrom(pipeline, ended);
        if (!sample) break;
        GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "rate", &decoded.rate);
        gst_structure_get_int(caps, "channels", &decoded.channels);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (decoded.channels > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const float*>(map.data);
            const size_t count = map.size / sizeof(float);
            for (size_t index = 0; index < count; index += decoded.channels)
                decoded.firstChannel.push_back(samples[index]);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return decoded;
}

// Whether this process holds a descriptor on the file.
bool fileIsOpen(const std::filesystem::path& path)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
    }
    return false;
}

// Lets `seconds` of real time pass on the main loop (the server records meanwhile).
void recordFor(double seconds)
{
    const double until = plat::Clock::now().sinceReferenceDate + seconds;
    quortest::runMainWatching([&] { return plat::Clock::now().sinceReferenceDate >= until; });
}

plat::AudioDeviceID audioRecorderDeviceOf(const std::string& uid)
{
    plat::AudioDeviceID device = 0;
    EXPECT_EQ(plat::AudioHardware::deviceForUID(uid, device), plat::AudioHardwareNoError);
    return device;
}

// Waits until this process's picture of the server has lost the device.
bool gone(plat::AudioDeviceID device)
{
    return quortest::runMainWatching([&] {
        bool alive = true;
        plat::AudioHardware::isAlive(device, alive);
        return !alive;
    });
}

class KXAudioRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.log();
        ASSERT_TRUE(server.addSineSource("tone", 1000));
        ASSERT_TRUE(quortest::runMainWatching([] {
            plat::AudioDeviceID device = 0;
            return plat::AudioHardware::deviceForUID("tone", device) == plat::AudioHardwareNoError && device;
        }));
        ASSERT_FALSE(folder.path.empty());
    }

    plat::Ref<KXURL> urlFor(const std::string& name) { return KXURL::fileURLWithPath((folder.path / name).string()); }

    PulseServer server { { { "quor_out", "Quor Output", 2, 48000 } } };
    testsupport::TemporaryFolder folder { "quor-recorder" };
    Messages messages;
};

} // namespace

TEST_F(KXAudioRecorderTest, RecordsTheDeviceAsAACAt44100HzStereoAndRecordsAgain)
{
    auto recorder = KXAudioRecorder::initWithAudioDeviceUID("tone");
    ASSERT_TRUE(recorder);
    recorder->setDelegate(&messages);
    for (const char* name : { "take.m4a", "second take.m4a" }) {
        messages.received.clear();
        auto url = urlFor(name);
        ASSERT_TRUE(recorder->startRecordingToFileAtURL(url.get()));
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_TRUE(recorder->audioFile());
        recordFor(1.5);
        EXPECT_EQ(recorder->duration(), 0);
        EXPECT_EQ(recorder->fileSize(), 0u);
        recorder->stopRecording();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(recorder->audioFile());
        const std::string path = url->path();
        EXPECT_EQ(messages.received,
            (std::vector<std::string> {
                "willStart " + path, "didStart " + path, "willFinish " + path, "didFinish " + path }));

        const Decoded decoded = decode(path);
        EXPECT_NE(decoded.streamCaps.find("audio/mpeg"), std::string::npos) << decoded.streamCaps;
        EXPECT_NE(decoded.streamCaps.find("mpegversion=(int)4"), std::string::npos) << decoded.streamCaps;
        EXPECT_NE(decoded.streamCaps.find("rate=(int)44100"), std::string::npos) << decoded.streamCaps;
        EXPECT_NE(decoded.streamCaps.find("channels=(int)2"), std::string::npos) << decoded.streamCaps;
        EXPECT_EQ(decoded.rate, 44100);
        EXPECT_EQ(decoded.channels, 2);
        // What the source held when the capture connected comes first: more than was waited for.
        EXPECT_GT(decoded.seconds(), 1.0);
        // The middle of the take: past the encoder's start-up.
        ASSERT_GT(decoded.firstChannel.size(), 44100u);
        std::vector<float> middle(decoded.firstChannel.begin() + 11025, decoded.firstChannel.begin() + 44100);
        EXPECT_NEAR(quortest::toneFrequency(middle, 44100), 1000, 10);
    }
    EXPECT_TRUE(messages.allOnMainThread);
}

TEST_F(KXAudioRecorderTest, GivesNoRecorderForADeviceWithoutInput)
{
    EXPECT_FALSE(KXAudioRecorder::initWithAudioDeviceID(0));
    EXPECT_FALSE(KXAudioRecorder::initWithAudioDeviceUID(""));
    EXPECT_FALSE(KXAudioRecorder::initWithAudioDeviceUID("no_such_device"));
    // A device that went: it has no input streams any more.
    const plat::AudioDeviceID tone = audioRecorderDeviceOf("tone");
    ASSERT_NE(tone, 0u);
    ASSERT_TRUE(server.removeSource("tone"));
    ASSERT_TRUE(gone(tone));
    EXPECT_FALSE(KXAudioRecorder::initWithAudioDeviceID(tone));
    // A sink's device records its monitor.
    EXPECT_TRUE(KXAudioRecorder::initWithAudioDeviceUID("quor_out"));
}

TEST_F(KXAudioRecorderTest, StartsThatAreRefusedOrFailSendOnlyTheWillStartMessageAndLeaveNoFileOpen)
{
    auto recorder = KXAudioRecorder::initWithAudioDeviceUID("tone");
    ASSERT_TRUE(recorder);
    recorder->setDelegate(&messages);

    // No URL: refused before any message.
    EXPECT_FALSE(recorder->startRecordingToFileAtURL(nullptr));
    EXPECT_TRUE(messages.received.empty());

    // A folder that does not exist: only the will-start message, and no file.
    auto missing = urlFor("no folder/take.m4a");
    EXPECT_FALSE(recorder->startRecordingToFileAtURL(missing.get()));
    EXPECT_EQ(messages.received, (std::vector<std::string> { "willStart " + missing->path() }));
    EXPECT_FALSE(std::filesystem::exists(missing->path()));
    EXPECT_FALSE(recorder->isRecording());

    // The device goes before the start: the file made for it stays, closed.
    messages.received.clear();
    ASSERT_TRUE(server.removeSource("tone"));
    ASSERT_TRUE(gone(recorder->audioDeviceID()));
    auto url = urlFor("gone.m4a");
    EXPECT_FALSE(recorder->startRecordingToFileAtURL(url.get()));
    EXPECT_EQ(messages.received, (std::vector<std::string> { "willStart " + url->path() }));
    EXPECT_TRUE(std::filesystem::exists(url->path()));
    EXPECT_FALSE(fileIsOpen(url->path()));
    EXPECT_FALSE(recorder->audioFile());
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(KXAudioRecorderTest, AStartWhileRecordingIsRefusedAndTheRecordingGoesOn)
{
    auto recorder = KXAudioRecorder::initWithAudioDeviceUID("tone");
    ASSERT_TRUE(recorder);
    recorder->setDelegate(&messages);
    auto first = urlFor("first.m4a");
    ASSERT_TRUE(recorder->startRecordingToFileAtURL(first.get()));
    messages.received.clear();
    auto second = urlFor("second.m4a");
    EXPECT_FALSE(recorder->startRecordingToFileAtURL(second.get()));
    EXPECT_TRUE(messages.received.empty());
    EXPECT_FALSE(std::filesystem::exists(second->path()));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->outputFileURL()->path(), first->path());
    recordFor(1.0);

    // Cancelling deletes the file of the recording it ends; stopping after that sends nothing.
    recorder->cancelRecording();
    EXPECT_FALSE(std::filesystem::exists(first->path()));
    EXPECT_EQ(
        messages.received, (std::vector<std::string> { "willFinish " + first->path(), "didFinish " + first->path() }));
    messages.received.clear();
    recorder->stopRecording();
    recorder->cancelRecording();
    EXPECT_TRUE(messages.received.empty());
}

// A file size limit for this process, and writes past it failing rather than ending the process:
// a full disk as the writer sees it. The limit goes with the scope.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(KXAudioRecorderTest, ACaptureThatFailsWhileRecordingEndsTheRecordingOnTheMainThread)
{
    // The server going away under the capture, and a disk that fills up under the file.
    for (const char* cause : { "full disk", "server gone" }) {
        SCOPED_TRACE(cause);
        const bool fullDisk = std::string(cause) == "full disk";
        auto recorder = KXAudioRecorder::initWithAudioDeviceUID("tone");
        ASSERT_TRUE(recorder);
        recorder->setDelegate(&messages);
        auto url = urlFor(std::string(cause) + ".m4a");
        ASSERT_TRUE(recorder->startRecordingToFileAtURL(url.get()));
        messages.received.clear();
        messages.allOnMainThread = true;

        // The failure reaches the recorder on the main thread, which ends the recording as a
        // cancel does and deletes the file.
        std::optional<ScopedFileSizeLimit> limit;
        if (fullDisk)
            limit.emplace(std::filesystem::file_size(url->path()) + 512);
        else
            server.crash();
        ASSERT_TRUE(quortest::runMainUntil([&] { return !recorder->isRecording(); }));
        limit.reset();
        EXPECT_EQ(
            messages.received, (std::vector<std::string> { "willFinish " + url->path(), "didFinish " + url->path() }));
        EXPECT_TRUE(messages.allOnMainThread);
        EXPECT_FALSE(std::filesystem::exists(url->path()));
        EXPECT_FALSE(fileIsOpen(url->path()));
    }
}
