// Capture sessions over the test camera: frames in the format asked for, with host times, the
// picture videotestsrc itself makes, sound, a camera lost while running, and samples that claim
// more than they hold.
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Capture.h"
#include "platform/media/CaptureInternal.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TestCamera.h"

#include <cstring>
#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>
#include <mutex>

using quortest::TestCamera;

namespace {

// What a frame handler saw (written on the streaming thread).
struct Frames {
    // Guards every field below. It is not recursive, so seen() must not be called while a test
    // holds it to read kept.
    std::mutex mutex;
    std::vector<plat::Ref<plat::CaptureSample>> kept; // the first few
    size_t count = 0;
    uint64_t lastHostTime = 0;
    // Cleared by the first frame whose time is not greater than the one before; equal times count
    // as a failure too. As lastHostTime starts at 0, a first frame stamped 0 also clears it.
    bool hostTimesIncrease = true;

    void take(plat::CaptureSample& frame)
    {
        std::lock_guard lock(mutex);
        if (frame.hostTime() <= lastHostTime) hostTimesIncrease = false;
        lastHostTime = frame.hostTime();
        // Keeping a reference lets a test read the frame after the handler has returned and the
        // session has stopped. Three are enough, as kept[2] is the highest index the tests use.
        if (kept.size() < 3) kept.emplace_back(&frame);
        ++count;
    }
    size_t seen()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

// One BGRA frame of a bare videotestsrc pipeline: what the test camera shows.
std::vector<uint8_t> bareTestFrame(const char* format, int width, int height)
{
    // A single buffer is made, and sync=false hands it over without waiting for the clock.
    std::string description = std::string("videotestsrc pattern=smpte num-buffers=1 ! video/x-raw,format=") + format
        + ",width=" + std::to_string(width) + ",height=" + std::to_string(height)
        + ",framerate=30/1 ! appsink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    // The empty result fails the caller's size check, so a pipeline that cannot be built is not
    // compared as a picture.
    if (!pipeline) return {};
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<uint8_t> bytes;
    // The pull gives null after ten seconds or at the end of the stream, and bytes then stays
    // empty. The sample is ours to release, but its buffer is only borrowed from it, so the bytes
    // are copied out before the unref.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            bytes.assign(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // GStreamer wants an element in the NULL state before its last reference goes. The lookup by
    // name returned a reference of its own, so sink is released as well as pipeline.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return bytes;
}

// Looks the device up afresh on each call, so a wait condition using it asks about the device as
// it is now.
plat::Ref<plat::CaptureDevice> device(const char* name)
{
    return plat::CaptureDevice::deviceWithUniqueID(std::string("quortest:") + name);
}

class CaptureSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCamera::available());
        TestCamera::reset();
        ASSERT_TRUE(quortest::runMainWatching([] {
            return plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo).size() == 2
                && plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeSound).size() == 1;
        }));
        ASSERT_TRUE(plat::captureElementsAvailable());
    }
    // A test may leave a camera unplugged or held. Waiting until both are listed again keeps that
    // change from reaching the next test.
    void TearDown() override
    {
        TestCamera::reset();
        quortest::runMainWatching(
            [] { return plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo).size() == 2; });
    }

    // A session of one camera with a video output asking for `formats`.
    plat::Ref<plat::CaptureSession> sessionWith(
        const char* camera, std::vector<uint32_t> formats, Frames& frames, plat::Ref<plat::CaptureVideoDataOutput>* out)
    {
        auto session = plat::CaptureSession::make();
        plat::Error error;
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE(session->addInput(plat::CaptureDeviceInput::make(device(camera).get()).get(), &error));
        auto output = plat::CaptureVideoDataOutput::make();
        output->setPixelFormatTypes(std::move(formats));
        // The handler keeps a reference to the caller's frames, so callers declare their Frames
        // before the session and it is destroyed after it. The use count is 1 while the handler
        // runs; the format test checks that it is back at 0 afterwards.
        output->setFrameHandler(
            [&frames](plat::CaptureVideoDataOutput&, plat::CaptureSample& frame, plat::CaptureConnection& connection) {
                EXPECT_EQ(connection.mediaType(), plat::CaptureMediaTypeVideo);
                EXPECT_EQ(frame.sampleUseCount(), 1);
                frames.take(frame);
            });
        EXPECT_TRUE(session->addOutput(output.get(), &error));
        if (out) *out = output;
        return session;
    }
};

TEST_F(CaptureSessions, DeliversFramesInTheFirstFormatAskedForWithHostTimes)
{
    // A code that names no known format. One case puts it first in the list to show that it is
    // skipped and the next entry, 32ARGB, is delivered.
    const uint32_t unknown = plat::captureFourCC("xxxx");
    struct Case {
        const char* camera;
        std::vector<uint32_t> asked;
        uint32_t delivered;
        // Width times bytes per pixel: 320 × 4 = 1280 for the 32-bit formats and 320 × 2 = 640 for
        // 4:2:2. An empty list of wishes is expected to give BGRA.
        size_t bytesPerRow;
    } cases[] = {
        { TestCamera::CameraA, { plat::CapturePixelFormat32BGRA }, plat::CapturePixelFormat32BGRA, 1280 },
        { TestCamera::CameraA, { plat::CapturePixelFormat422YpCbCr8, plat::CapturePixelFormat32BGRA },
            plat::CapturePixelFormat422YpCbCr8, 640 },
        { TestCamera::CameraB, { plat::CapturePixelFormat32BGRA }, plat::CapturePixelFormat32BGRA, 1280 },
        { TestCamera::CameraA, { unknown, plat::CapturePixelFormat32ARGB }, plat::CapturePixelFormat32ARGB, 1280 },
        { TestCamera::CameraB, {}, plat::CapturePixelFormat32BGRA, 1280 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " asked " + std::to_string(c.asked.size()) + " formats");
        Frames frames;
        plat::Ref<plat::CaptureVideoDataOutput> output;
        auto session = sessionWith(c.camera, c.asked, frames, &output);
        // GLib's monotonic time is in microseconds and host times are in nanoseconds, hence the
        // factor 1000. A frame may be stamped up to 100 ms before this moment, but not later than
        // the reading taken after the stop.
        uint64_t before = uint64_t(g_get_monotonic_time()) * 1000;
        session->startRunning();
        EXPECT_TRUE(session->isRunning());
        ASSERT_TRUE(quortest::runMainWatching([&] { return frames.seen() >= 3; }));
        session->stopRunning();
        uint64_t after = uint64_t(g_get_monotonic_time()) * 1000;
        std::lock_guard lock(frames.mutex);
        EXPECT_TRUE(frames.hostTimesIncrease);
        auto& frame = *frames.kept[0];
        EXPECT_EQ(frame.pixelFormat(), c.delivered);
        EXPECT_EQ(output->deliveredPixelFormat(), c.delivered);
        EXPECT_EQ(frame.width(), 320);
        EXPECT_EQ(frame.height(), 240);
        EXPECT_EQ(frame.bytesPerRow(), c.bytesPerRow);
        // Compared with "at least", since a buffer may be longer than its rows: 1280 × 240 =
        // 307200 bytes is the minimum for the 32-bit formats.
        EXPECT_GE(frame.length(), c.bytesPerRow * 240);
        // Host times are the monotonic clock's (a live camera's frames: taken while it ran).
        EXPECT_GE(frame.hostTime() + 100'000'000, before);
        EXPECT_LE(frame.hostTime(), after);
        // The frame outlives the session, unchanged, and its use count went back after the handler.
        EXPECT_EQ(frame.sampleUseCount(), 0);
    }
}

TEST_F(CaptureSessions, TheCameraShowsVideotestsrcsOwnPictureWithoutCopies)
{
    std::vector<uint8_t> expected = bareTestFrame("BGRA", 320, 240);
    ASSERT_EQ(expected.size(), 320u * 240u * 4u);
    Frames frames;
    auto session = sessionWith(TestCamera::CameraA, { plat::CapturePixelFormat32BGRA }, frames, nullptr);
    // The counter is static and shared by all sessions, so it is set to 0 before this one starts.
    // It is not reset again, and the converting camera further down counts on from the 0 checked
    // here.
    plat::CaptureStatistics::resetPixelCopies();
    session->startRunning();
    ASSERT_TRUE(quortest::runMainWatching([&] { return frames.seen() >= 3; }));
    session->stopRunning();
    EXPECT_EQ(plat::CaptureStatistics::pixelCopies(), 0u);
    std::lock_guard lock(frames.mutex);
    const auto& frame = *frames.kept[2]; // every frame is the first picture
    // Equal lengths are required before the loop, which indexes both pictures with the same i.
    ASSERT_EQ(frame.length(), expected.size());
    // Starting first at the size lets std::min find the lowest differing offset. In the message,
    // byte 2565 would be in row 2, as 2565 / 1280 = 2.
    size_t differing = 0, first = expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (frame.bytes()[i] != expected[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first at byte " << first << " (row " << first / 1280 << ")";

    // A conversion on the way counts: Test Camera B gives UYVY.
    Frames converted;
    auto other = sessionWith(TestCamera::CameraB, { plat::CapturePixelFormat32BGRA }, converted, nullptr);
    other->startRunning();
    ASSERT_TRUE(quortest::runMainWatching([&] { return converted.seen() >= 2; }));
    other->stopRunning();
    // At least one copy for each of the two frames waited for; more frames may have been converted
    // before the stop.
    EXPECT_GE(plat::CaptureStatistics::pixelCopies(), 2u);
}

TEST_F(CaptureSessions, DeliversTheMicrophonesSound)
{
    auto session = plat::CaptureSession::make();
    ASSERT_TRUE(session->addInput(plat::CaptureDeviceInput::make(device(TestCamera::Microphone).get()).get()));
    auto output = plat::CaptureAudioDataOutput::make();
    std::mutex mutex;
    size_t frames = 0;
    int rate = 0, channels = 0;
    float loudest = 0;
    output->setSampleHandler([&](plat::CaptureAudioDataOutput&, plat::CaptureSample& s, plat::CaptureConnection& c) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(c.mediaType(), plat::CaptureMediaTypeSound);
        // frameCount counts one value per channel as a single frame, so the loop below multiplies
        // by the channel count to reach every value.
        frames += s.frameCount();
        rate = s.sampleRate();
        channels = s.channelCount();
        const float* values = reinterpret_cast<const float*>(s.bytes());
        for (size_t i = 0; i < s.frameCount() * size_t(s.channelCount()); ++i)
            loudest = std::max(loudest, std::abs(values[i]));
    });
    ASSERT_TRUE(session->addOutput(output.get()));
    session->startRunning();
    // 4800 frames are a tenth of a second at 48000 Hz, long enough for the peak of the sine to
    // turn up in loudest.
    ASSERT_TRUE(quortest::runMainWatching([&] {
        std::lock_guard lock(mutex);
        return frames >= 4800;
    }));
    // The session is stopped before the results are read, because the checks below do not take the
    // lock.
    session->stopRunning();
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 1);
    EXPECT_NEAR(loudest, 0.5, 0.01); // audiotestsrc's sine at volume 0.5
}

TEST_F(CaptureSessions, ACameraLostWhileRunningIsReportedAndTakenBackWhenItReturns)
{
    Frames frames;
    auto session = sessionWith(TestCamera::CameraA, { plat::CapturePixelFormat32BGRA }, frames, nullptr);
    std::vector<int64_t> codes;
    // The observer is registered under this and its lambda writes to the local codes, so it has to
    // be removed before the test returns.
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification& n) {
            // A notification that carries no CaptureError is recorded as -1, which fails the
            // comparison below without a null being followed.
            auto* error = plat::objectCast<plat::CaptureError>(n.userInfo()[plat::CaptureSessionErrorKey].asObject());
            codes.push_back(error ? error->error().code : -1);
        },
        plat::CaptureSessionRuntimeErrorNotification, session.get());
    session->startRunning();
    ASSERT_TRUE(quortest::runMainWatching([&] { return frames.seen() >= 2; }));

    TestCamera::remove(TestCamera::CameraA);
    // The error and the device's own state may change in either order, so the wait asks for both.
    ASSERT_TRUE(
        quortest::runMainWatching([&] { return !codes.empty() && !device(TestCamera::CameraA)->isConnected(); }));
    EXPECT_EQ(codes, std::vector<int64_t> { plat::CaptureErrorDeviceWasDisconnected });
    // Losing its only camera does not stop the session. That is what allows the camera to be taken
    // back below without a second startRunning.
    EXPECT_TRUE(session->isRunning());

    // Frames from before the unplugging must not count: with 5 seen so far, the wait ends only at
    // 7.
    size_t before = frames.seen();
    TestCamera::add(TestCamera::standardDevices()[0]);
    ASSERT_TRUE(quortest::runMainWatching([&] { return frames.seen() >= before + 2; }));
    session->stopRunning();
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // Still the single disconnection: the camera's return must not be reported as another error.
    EXPECT_EQ(codes.size(), 1u);
}

TEST_F(CaptureSessions, ACameraHeldElsewhereFailsTheRunWithItsOwnAnswer)
{
    TestCamera::setInUse(TestCamera::CameraA, true);
    // The session starts only after the device shows itself as held, so the run is certain to meet
    // that state.
    ASSERT_TRUE(quortest::runMainWatching([] { return device(TestCamera::CameraA)->isInUseByAnotherApplication(); }));
    Frames frames;
    auto session = sessionWith(TestCamera::CameraA, {}, frames, nullptr);
    std::vector<int64_t> codes;
    // Here the error comes through the session's handler, where the previous test uses the
    // notification. It is set before the start so that an early failure is not missed.
    session->setRuntimeErrorHandler([&](plat::CaptureSession&, const plat::Error& e) { codes.push_back(e.code); });
    session->startRunning();
    ASSERT_TRUE(quortest::runMainWatching([&] { return !codes.empty(); }));
    // Only the first code is checked, since the camera stays held and further errors may follow.
    EXPECT_EQ(codes[0], plat::CaptureErrorDeviceInUseByAnotherApplication);
    // Released by the other program: the session takes the camera.
    TestCamera::setInUse(TestCamera::CameraA, false);
    // There is no new startRunning here: the session has to pick up the released camera by itself.
    ASSERT_TRUE(quortest::runMainWatching([&] { return frames.seen() >= 2; }));
    session->stopRunning();
}

TEST_F(CaptureSessions, InputsAndOutputsBelongToOneSession)
{
    auto one = plat::CaptureSession::make();
    auto two = plat::CaptureSession::make();
    auto input = plat::CaptureDeviceInput::make(device(TestCamera::CameraA).get());
    auto output = plat::CaptureVideoDataOutput::make();
    plat::Error error;
    // A null input is refused with an error code, while making an input from a null device simply
    // gives null.
    EXPECT_FALSE(one->addInput(nullptr, &error));
    EXPECT_EQ(error.code, plat::CaptureErrorInvalidArgument);
    EXPECT_FALSE(plat::CaptureDeviceInput::make(nullptr));
    EXPECT_TRUE(one->addInput(input.get()));
    // The input already belongs to the first session, so the second must refuse it.
    EXPECT_FALSE(two->addInput(input.get(), &error));
    EXPECT_TRUE(one->addOutput(output.get()));
    // Adding an output again to the session that holds it succeeds but changes nothing, so the
    // list still has one entry.
    EXPECT_TRUE(one->addOutput(output.get()));
    EXPECT_EQ(one->outputs().size(), 1u);
    EXPECT_FALSE(two->addOutput(output.get()));
    // Removal clears the output's link to its session, and only then can the second session take
    // it.
    one->removeOutput(output.get());
    EXPECT_EQ(output->session(), nullptr);
    EXPECT_TRUE(two->addOutput(output.get()));
    // A session without devices runs nothing but runs.
    two->startRunning();
    EXPECT_TRUE(two->isRunning());
    two->stopRunning();
}

TEST(CaptureSamples, ASampleHoldsWhatItsBufferHoldsWhateverItsFormatClaims)
{
    // This test has no fixture and starts no session, so it initialises GStreamer itself before
    // using caps and buffers.
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    struct Case {
        const char* caps;
        // The number of bytes really allocated, set independently of what the caps claim. The
        // first case holds 100 bytes where its caps describe 1280 × 240 = 307200: the size is
        // still reported as claimed, but length must stay at 100.
        size_t bytes;
        int width, height;
        size_t bytesPerRow;
        uint32_t format;
    } cases[] = {
        // Short: fewer bytes than 240 rows of 1280.
        { "video/x-raw,format=BGRA,width=320,height=240,framerate=30/1", 100, 320, 240, 1280,
            plat::CapturePixelFormat32BGRA },
        { "video/x-raw,format=UYVY,width=2,height=2,framerate=30/1", 8, 2, 2, 4, plat::CapturePixelFormat422YpCbCr8 },
        // Caps that describe no picture: no size, no format, the bytes still there.
        { "video/x-raw,format=NOTHING", 16, 0, 0, 0, 0 },
        { "application/x-garbage", 16, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        GstCaps* caps = gst_caps_from_string(c.caps);
        ASSERT_TRUE(caps);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, c.bytes, nullptr);
        // The host time is the base passed to wrapSample plus this timestamp: 1000 + 5,000,000,000
        // ns = 5,000,001,000.
        GST_BUFFER_PTS(buffer) = 5 * GST_SECOND;
        GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
        auto wrapped = plat::capture::wrapSample(sample, 1000, plat::CaptureMediaTypeVideo);
        // The GStreamer sample holds its own references to buffer and caps, so the test gives up
        // all three of its own here. The checks below then read a wrapper that must have kept what
        // it needs.
        gst_sample_unref(sample);
        gst_buffer_unref(buffer);
        gst_caps_unref(caps);
        ASSERT_TRUE(wrapped);
        EXPECT_EQ(wrapped->length(), c.bytes);
        EXPECT_EQ(wrapped->width(), c.width);
        EXPECT_EQ(wrapped->height(), c.height);
        EXPECT_EQ(wrapped->bytesPerRow(), c.bytesPerRow);
        EXPECT_EQ(wrapped->pixelFormat(), c.format);
        EXPECT_EQ(wrapped->hostTime(), 1000 + 5 * GST_SECOND);
    }
    // Made from bytes: the sample keeps them.
    auto made
        = plat::CaptureSample::makeVideo(plat::CapturePixelFormat32BGRA, 2, 2, 8, std::vector<uint8_t>(12, 7), 42);
    // Two rows of 8 bytes would be 16, but only 12 were given, so the length is 12 and byte 11 is
    // the last one.
    EXPECT_EQ(made->length(), 12u);
    EXPECT_EQ(made->bytes()[11], 7);
    EXPECT_EQ(made->hostTime(), 42u);
    // A new sample starts with a use count of 1, so one increment makes 2. The three decrements
    // that follow would reach -1, but the count stops at 0.
    made->incrementSampleUseCount();
    EXPECT_EQ(made->sampleUseCount(), 2);
    made->decrementSampleUseCount();
    made->decrementSampleUseCount();
    made->decrementSampleUseCount();
    EXPECT_EQ(made->sampleUseCount(), 0);
}

} // namespace
