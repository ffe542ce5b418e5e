// Capture: an unsynchronised 1280 × 720 BGRA test camera (videotestsrc as fast as it makes frames)
// through the core's capture device session to a client holding each native frame as a pixel
// buffer, against a bare videotestsrc-to-appsink pipeline of the same caps that maps each sample.
// A third line runs the platform capture session alone, to show what the core's floor adds.
// Frame 100 of each is checked equal to the bare pipeline's before anything is timed; the pixel
// copies on our way are counted (the goal is none) and the peak memory of each side is measured
// in a child process of its own.
//
// Run by hand (a release build with -DQUOR_BENCH=ON and -DQUOR_TESTS=ON, which builds the test
// camera): build/bench/capture_bench. Goal: at most 1.2 times the bare time per frame.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "bench/RatioReporter.h"
#include "deckcore/video/KXCaptureDeviceSession.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/media/Capture.h"
#include "tests/support/TestCamera.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <mutex>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 600; // timed, after kWarmUp
constexpr int kWarmUp = 20;
constexpr int kCheckedFrame = 100;
constexpr const char* kCamera = "Bench Camera";

using Clock = std::chrono::steady_clock;

// Counts frames from a streaming thread; notes the times of the first and last timed ones and
// keeps the checked frame's bytes.
struct Counter {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    int wanted = 0;
    Clock::time_point start, end;
    std::vector<uint8_t> checked;

    void frame(const uint8_t* bytes, size_t length)
    {
        std::lock_guard lock(mutex);
        ++count;
        if (count == kCheckedFrame && wanted == kCheckedFrame) checked.assign(bytes, bytes + length);
        if (count == kWarmUp) start = Clock::now();
        if (count == wanted) {
            end = Clock::now();
            done.notify_all();
        }
    }
    // Starts the count again (no frame may be on its way).
    void restart()
    {
        std::lock_guard lock(mutex);
        count = 0;
        checked.clear();
    }
    bool waitFor(int frames)
    {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(60), [&] { return count >= frames; });
    }
    double seconds() const { return std::chrono::duration<double>(end - start).count(); }
};

quortest::TestCameraDevice benchCamera()
{
    quortest::TestCameraDevice camera;
    camera.name = kCamera;
    camera.format = "BGRA";
    camera.width = kWidth;
    camera.height = kHeight;
    camera.live = false; // unsynchronised: frames as fast as videotestsrc makes them
    camera.still = false; // each frame made, as the bare pipeline does
    return camera;
}

// The bare pipeline: videotestsrc to an app sink, each sample mapped.
double runBare(int frames, std::vector<uint8_t>* checked)
{
    std::string description = "videotestsrc pattern=smpte ! video/x-raw,format=BGRA,width=" + std::to_string(kWidth)
        + ",height=" + std::to_string(kHeight)
        + ",framerate=30/1,pixel-aspect-ratio=1/1,interlace-mode=progressive ! appsink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    Counter counter;
    counter.wanted = frames;
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(s);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            static_cast<Counter*>(data)->frame(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &counter, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool ok = counter.waitFor(frames);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (checked) *checked = counter.checked;
    return ok ? counter.seconds() : -1;
}

// The platform's way: the test camera through a capture session to a client that keeps each frame.
double runSession(int frames, std::vector<uint8_t>* checked)
{
    auto device = plat::CaptureDevice::deviceWithUniqueID(std::string("quortest:") + kCamera);
    if (!device || !device->isConnected()) return -1;
    auto session = plat::CaptureSession::make();
    session->addInput(plat::CaptureDeviceInput::make(device.get()).get());
    auto output = plat::CaptureVideoDataOutput::make();
    output->setPixelFormatTypes({ plat::CapturePixelFormat32BGRA });
    output->setDeliversSynchronised(false);
    Counter counter;
    counter.wanted = frames;
    std::mutex keptMutex;
    plat::Ref<plat::CaptureSample> kept;
    output->setFrameHandler([&](plat::CaptureVideoDataOutput&, plat::CaptureSample& frame, plat::CaptureConnection&) {
        {
            std::lock_guard lock(keptMutex);
            kept = &frame; // the client holds the newest frame, as a pixel buffer would
        }
        counter.frame(frame.bytes(), frame.length());
    });
    session->addOutput(output.get());
    session->startRunning();
    bool ok = counter.waitFor(frames);
    session->stopRunning();
    if (checked) *checked = counter.checked;
    return ok ? counter.seconds() : -1;
}

// The client of the core's session: it holds the newest native frame's pixel buffer (which keeps
// the sample under it) and reads the frame through that buffer.
struct PixelBufferClient : KXCaptureDeviceSessionClient {
    Counter counter;
    std::mutex keptMutex;
    plat::Ref<CVEPixelBuffer> kept;

    void captureDeviceSessionDidReceiveFrameFromFrameProcessorOfClass(
        KXCaptureDeviceSession*, KXCapturedFrame* frame, const plat::Class&) override
    {
        auto* native = plat::objectCast<KXNativeVideoFrame>(frame);
        CVEPixelBuffer* buffer = native ? native->imageBuffer() : nullptr;
        if (!buffer || !buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) return;
        {
            std::lock_guard lock(keptMutex);
            kept = buffer;
        }
        counter.frame(static_cast<const uint8_t*>(buffer->baseAddress()), buffer->dataSize());
        buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    }
};

// The core's way: the test camera through a capture device session to a client of the native
// frame processor's class.
double runCoreSession(int frames, std::vector<uint8_t>* checked)
{
    auto device = plat::CaptureDevice::deviceWithUniqueID(std::string("quortest:") + kCamera);
    if (!device || !device->isConnected()) return -1;
    auto session = KXCaptureDeviceSession::captureDeviceSessionForDevice(device.get());
    PixelBufferClient client;
    client.counter.wanted = frames;
    session->activateForClientWithFrameProcessorClass(&client, KXNativeVideoFrameProcessor::classObject());
    // The native processor's output hands frames on at the camera's pace (a live camera's), which
    // would pace this one at its nominal 30 frames a second. Its delivery is switched to
    // unsynchronised with the platform session stopped, so that no frame of the paced run counts.
    plat::CaptureSession* platformSession = session->captureSession();
    if (!platformSession || !session->isRunning()) {
        session->deactivateForClient(&client);
        return -1;
    }
    platformSession->stopRunning();
    for (auto& output : platformSession->outputs())
        if (auto* video = plat::objectCast<plat::CaptureVideoDataOutput>(output.get()))
            video->setDeliversSynchronised(false);
    client.counter.restart();
    platformSession->startRunning();
    bool ok = client.counter.waitFor(frames);
    session->deactivateForClient(&client);
    if (checked) *checked = client.counter.checked;
    return ok ? client.counter.seconds() : -1;
}

void BM_BarePipeline(benchmark::State& state)
{
    for (auto _ : state) {
        double seconds = runBare(kWarmUp + kFrames, nullptr);
        if (seconds <= 0) state.SkipWithError("the bare pipeline stopped");
        state.SetIterationTime(seconds / kFrames);
    }
}

void BM_CoreCaptureSession(benchmark::State& state)
{
    plat::CaptureStatistics::resetPixelCopies();
    for (auto _ : state) {
        double seconds = runCoreSession(kWarmUp + kFrames, nullptr);
        if (seconds <= 0) state.SkipWithError("the core's capture session stopped");
        state.SetIterationTime(seconds / kFrames);
    }
    state.counters["pixel_copies"] = double(plat::CaptureStatistics::pixelCopies());
}

void BM_CaptureSession(benchmark::State& state)
{
    plat::CaptureStatistics::resetPixelCopies();
    for (auto _ : state) {
        double seconds = runSession(kWarmUp + kFrames, nullptr);
        if (seconds <= 0) state.SkipWithError("the capture session stopped");
        state.SetIterationTime(seconds / kFrames);
    }
    state.counters["pixel_copies"] = double(plat::CaptureStatistics::pixelCopies());
}

BENCHMARK(BM_BarePipeline)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_CoreCaptureSession)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_CaptureSession)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The test camera, and no real device.
    setenv("GST_PLUGIN_PATH", QUOR_TEST_GST_PLUGIN_PATH, 1);
    setenv("GST_PLUGIN_FEATURE_RANK",
        "v4l2deviceprovider:NONE,pipewiredeviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE", 1);
    setenv("QUOR_TEST_CAMERA_DEVICES", quortest::TestCamera::environmentValue({ benchCamera() }).c_str(), 1);
    bool peakBare = argc > 1 && std::strcmp(argv[1], "--peak-bare") == 0;
    bool peakCore = argc > 1 && std::strcmp(argv[1], "--peak-core") == 0;
    bool peakSession = argc > 1 && std::strcmp(argv[1], "--peak-session") == 0;
    if (peakBare || peakCore || peakSession) {
        gst_init(nullptr, nullptr);
        if (!peakBare) plat::CaptureDevice::inputDevices();
        long start = bench::highWaterMarkKiB();
        if (peakBare)
            runBare(kWarmUp + kFrames, nullptr);
        else if (peakCore)
            runCoreSession(kWarmUp + kFrames, nullptr);
        else
            runSession(kWarmUp + kFrames, nullptr);
        std::printf("%ld\n", bench::highWaterMarkKiB() - start);
        return 0;
    }
    if (!quortest::TestCamera::available() || plat::CaptureDevice::inputDevices().empty()) {
        std::fprintf(stderr, "capture_bench: the test camera is not there (build the tests too)\n");
        return 1;
    }
    std::vector<uint8_t> bare, core, platform;
    runBare(kCheckedFrame, &bare);
    runCoreSession(kCheckedFrame, &core);
    runSession(kCheckedFrame, &platform);
    for (const auto* ours : { &core, &platform }) {
        if (bare.empty() || bare != *ours) {
            std::fprintf(stderr, "capture_bench: frame %d of the %s session differs (%zu and %zu bytes)\n",
                kCheckedFrame, ours == &core ? "core's" : "platform", bare.size(), ours->size());
            return 1;
        }
    }
    std::printf("frame %d: equal on all three (%zu bytes)\n", kCheckedFrame, bare.size());

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio(
        "core capture session / bare pipeline, time per frame", "BM_CoreCaptureSession", "BM_BarePipeline", 1.2);
    reporter.printRatio(
        "platform capture session / bare pipeline, time per frame", "BM_CaptureSession", "BM_BarePipeline", 1.2);
    // Peak memory: each side alone in a fresh process of this program (GStreamer's threads do not
    // survive a fork), as the growth of the peak resident set over the start-up.
    auto peak = [](const char* side) {
        std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe " + side;
        long kib = -1;
        if (FILE* child = popen(command.c_str(), "r")) {
            if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
            pclose(child);
        }
        return kib;
    };
    std::printf("peak memory growth: bare pipeline %ld KiB, core capture session %ld KiB, platform capture session "
                "%ld KiB\n",
        peak("--peak-bare"), peak("--peak-core"), peak("--peak-session"));
    return 0;
}
