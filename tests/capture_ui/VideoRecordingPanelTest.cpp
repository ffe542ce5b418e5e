// The video recording panel in a real window (Xvfb), over the test camera: previewing, the
// countdown, recording a movie that the movie layer opens, and what becomes of the movie file
// when the user stops early, cancels, accepts without the caller taking the movie, or when the
// temporary folder cannot take a file.
#include "basekit/capture/QTEVideoRecordingPanel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/media/Capture.h"
#include "platform/media/Movie.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/ControlTintOverride.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestCamera.h"
#include "tests/ui/UITestSupport.h"

#include <filesystem>
#include <fstream>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

using plat::Ref;
using quortest::runUntil;
using quortest::TestCamera;

namespace {

namespace fs = std::filesystem;

// The size of the test camera's frames, and so the size expected of the recorded movie.
constexpr int kCameraWidth = 320, kCameraHeight = 240;

// A folder that cannot be opened gives an empty list and no exception. The order of the files is
// unspecified, so the tests compare with no file or with just one.
std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) files.push_back(entry.path());
    return files;
}

// The frame at `seconds` of a movie file, decoded by a GStreamer pipeline of its own (BGRA,
// rows of width × 4 bytes); empty when it cannot be decoded.
std::vector<uint8_t> bareDecode(const std::string& path, double seconds, int* width, int* height)
{
    std::vector<uint8_t> pixels;
    GError* error = nullptr;
    // The path stands in quotes inside the pipeline's description, so quotes and backslashes in it
    // have to be escaped. The escaped copy is GLib's and is freed once the string has taken it in.
    gchar* location = g_strescape(path.c_str(), nullptr);
    const std::string description = std::string("filesrc location=\"") + location
        + "\" ! decodebin ! videoconvert ! video/x-raw,format=BGRA ! appsink name=sink sync=false";
    g_free(location);
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        if (error) g_error_free(error);
        return pixels;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // Paused is enough: the pipeline decodes up to one frame and holds it in the sink, without
    // playing on.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // State changes finish later on GStreamer's own threads, so each is waited for, up to 10
    // seconds. The flushing seek throws away the frame held from the start, and the accurate flag
    // lands on the time asked for and not on a nearby key frame. The second wait is for the frame
    // found there.
    if (gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_FAILURE
        && gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(seconds * GST_SECOND))
        && gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_FAILURE) {
        if (GstSample* sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink))) {
            // The caps, the structure and the buffer belong to the sample, so only the sample is
            // released, after the buffer is unmapped.
            GstCaps* caps = gst_sample_get_caps(sample);
            GstStructure* s = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(s, "width", width);
            gst_structure_get_int(s, "height", height);
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // The rows as videoconvert lays them out (4-byte pixels, no padding at these widths).
                pixels.assign(map.data, map.data + std::min<size_t>(map.size, size_t(*width) * size_t(*height) * 4));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
    // GStreamer wants a pipeline in the null state before its last reference goes. The sink was
    // looked up with a reference of its own, which is given back separately.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return pixels;
}

// The movie's frame at `seconds` as the movie layer shows it (BGRA rows, width × 4 bytes).
std::vector<uint8_t> movieFrame(plat::Movie& movie, double seconds, int* width, int* height)
{
    // Seeking takes effect later, so the frame is polled until its time is within 0.05 seconds of
    // the one asked for. When none arrives, the result is empty and width and height stay as they
    // were.
    movie.setCurrentTime(seconds);
    Ref<plat::MovieFrame> frame;
    runUntil([&] {
        frame = movie.currentFrame();
        return frame && std::abs(frame->time() - seconds) < 0.05;
    });
    std::vector<uint8_t> pixels;
    if (!frame) return pixels;
    *width = frame->width();
    *height = frame->height();
    // Copied row by row, as a frame's rows may be longer than width × 4 bytes.
    for (int y = 0; y < frame->height(); ++y) {
        const uint8_t* row = frame->bytes() + size_t(y) * frame->bytesPerRow();
        pixels.insert(pixels.end(), row, row + size_t(frame->width()) * 4);
    }
    return pixels;
}

// Every fourth byte is alpha and is left out. The comparison ends with the shorter buffer, and two
// empty ones differ by 0, so the caller has to check the sizes.
int largestColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (i % 4 != 3) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// The mean colour difference outside the bars' lower right quarter, which videotestsrc fills
// with random noise that no encoder keeps.
double meanColourDifferenceOfBars(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height)
{
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At 320 × 240 this leaves out x from 240 and y from 180, which is 80 × 60 pixels. The
            // mean is then over 72000 pixels with 3 channels each.
            if (y >= height * 3 / 4 && x >= width * 3 / 4) continue;
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
            // A buffer too short for the given size answers a difference that no limit accepts, so
            // a missing frame cannot pass for a good match.
            if (i + 3 >= a.size() || i + 3 >= b.size()) return 1e9;
            for (size_t c = 0; c < 3; ++c) sum += std::abs(int(a[i + c]) - int(b[i + c]));
            count += 3;
        }
    return count ? sum / double(count) : 1e9;
}

// Each test has its own temporary folder as TMPDIR, so the files found there are the panel's own
// and can be counted. The camera and the audio sink are shared by the whole process, so they are
// put back afterwards.
class VideoRecordingPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCamera::available());
        TestCamera::reset();
        // The list of devices follows the camera's reset through the run loop, so a test begins
        // only when all three are there.
        ASSERT_TRUE(runUntil([] { return plat::CaptureDevice::inputDevices().size() == 3; }));
        // GStreamer's fakesink takes the sound and drops it, so the movies need no audio device.
        previousSink_ = plat::Movie::setDefaultAudioSink("fakesink");
        ASSERT_FALSE(folder_.path.empty());
        tmpdir_.emplace("TMPDIR", folder_.path.c_str());
    }
    void TearDown() override
    {
        // The panel goes first, while the camera and the temporary folder it works with are still
        // in place. Some tests have let it go already.
        if (panel_) {
            panel_->orderOut();
            panel_ = nullptr;
        }
        plat::Movie::setDefaultAudioSink(previousSink_);
        TestCamera::reset();
        tmpdir_.reset();
    }

    // A panel shown modeless, previewing the camera, with the record button ready.
    void showPanel()
    {
        panel_ = QTEVideoRecordingPanel::videoRecordingPanel();
        ASSERT_TRUE(panel_);
        panel_->beginWithCompletionHandler([this](long code) { returnCode_ = code; });
        // Both are waited for, as the tests press record right after this.
        ASSERT_TRUE(runUntil([&] {
            return panel_->shownView() == QTEVideoRecordingPanel::Shown::Preview && panel_->recordButton()->isEnabled();
        }));
    }

    // Chooses the item of the pop-up whose title begins with `name`.
    static void choose(plat::PopUpButton* popUp, const std::string& name)
    {
        // Only the beginning has to match, so a title may carry more text after the name. The
        // first match is chosen.
        for (const auto& item : popUp->itemArray())
            if (item->title().rfind(name, 0) == 0) {
                popUp->chooseItem(item.get());
                return;
            }
        ADD_FAILURE() << "no item " << name;
    }

    // Presses record and lets the countdown's timer fire `seconds` times (4: to its end).
    void countDown(int seconds)
    {
        panel_->recordButton()->performClick();
        ASSERT_TRUE(panel_->isCountingDown());
        // The timer is fired by hand, so no real seconds pass. It is fetched anew each time and
        // held while it fires, since the fourth firing ends the countdown and the view may let its
        // timer go.
        for (int i = 0; i < seconds; ++i) {
            Ref<plat::Timer> timer(panel_->countdownView()->timerForTesting());
            ASSERT_TRUE(timer);
            timer->fire();
        }
    }

    // Records for about `seconds` of real time after the countdown, then presses stop and waits
    // for the recorded movie.
    void record(double seconds)
    {
        countDown(4);
        // The path is there as soon as the countdown ends, before the first bytes are in the file.
        const std::string path = panel_->movieFilePath();
        ASSERT_FALSE(path.empty());
        // Counted from the first bytes written: a busy machine may take a while to start.
        ASSERT_TRUE(runUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }));
        const double until = plat::Clock::now().sinceReferenceDate + seconds;
        // Waits by turning the run loop and not by sleeping, so that the panel goes on working
        // meanwhile. The limit lies 5 seconds beyond the time wanted, so the clock ends the wait.
        runUntil([&] { return plat::Clock::now().sinceReferenceDate >= until; }, seconds + 5);
        panel_->recordButton()->performClick();
        // Stopping is not immediate: the OK button is enabled once the recorded movie is ready.
        ASSERT_TRUE(runUntil([&] { return panel_->OKButton()->isEnabled(); }));
    }

    // Declared before the TMPDIR override, so it is destroyed after it and the variable does not
    // outlive the folder.
    testsupport::TemporaryFolder folder_ { "quor-recording" };
    std::optional<testsupport::ScopedEnv> tmpdir_;
    std::string previousSink_;
    Ref<QTEVideoRecordingPanel> panel_;
    // Stays at -1 until the completion handler stores the panel's code.
    long returnCode_ = -1;
};

TEST_F(VideoRecordingPanelTest, ARecordingAcceptedWithOKIsAMovieTheMovieLayerOpens)
{
    plat::AutoreleasePool pool;
    showPanel();
    choose(panel_->videoCaptureDevicesPopUp(), TestCamera::CameraA);
    choose(panel_->audioCaptureDevicesPopUp(), TestCamera::Microphone);
    // Choosing other devices can make the record button unavailable for a while.
    ASSERT_TRUE(runUntil([&] { return panel_->recordButton()->isEnabled(); }));
    // The preview shows the camera's bars, upright: the first bar at the top left of the box
    // (21 points in and 21 points down), 9 points into it.
    {
        const std::vector<uint8_t> bars = testsupport::patternPixels(0, kCameraWidth, kCameraHeight);
        // The pattern's pixels are B, G, R, A in memory and the screenshot's are 0xRRGGBB. Pixel
        // (6, 6) begins at byte (6 × 320 + 6) × 4 = 7704, so blue is at 7704, green at 7705 and
        // red at 7706.
        const uint32_t expected = uint32_t(bars[6 * kCameraWidth * 4 + 6 * 4 + 2]) << 16
            | uint32_t(bars[6 * kCameraWidth * 4 + 6 * 4 + 1]) << 8 | bars[6 * kCameraWidth * 4 + 6 * 4];
        uint32_t shown = 0;
        EXPECT_TRUE(runUntil([&] {
            quortest::Pixels shot = quortest::screenshot(*panel_);
            // Before the window is drawn the shot may be too small to hold the point (30, 30).
            shown = shot.width > 40 ? shot.at(30, 30) : 0;
            return shown == expected;
        })) << std::hex
            << shown << " " << expected;
    }

    // Nothing is recorded until the countdown's end.
    countDown(3);
    EXPECT_TRUE(filesIn(folder_.path).empty());
    // The devices are fixed from the moment the countdown starts, not just while recording.
    EXPECT_FALSE(panel_->videoCaptureDevicesPopUp()->isEnabled());
    EXPECT_FALSE(panel_->OKButton()->isEnabled());
    // The fourth firing ends the countdown and starts the recording.
    Ref<plat::Timer>(panel_->countdownView()->timerForTesting())->fire();
    const std::string path = panel_->movieFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), folder_.path);
    const std::string name = fs::path(path).filename().string();
    // Eight letters or digits and the five characters of ".webm".
    EXPECT_EQ(name.size(), 13u);
    EXPECT_EQ(name.substr(8), ".webm");
    EXPECT_TRUE(std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isalnum((unsigned char)c); }))
        << name;
    // Only the owner may read or write the recording, as the temporary folder can be one that
    // others use too.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const double until = plat::Clock::now().sinceReferenceDate + 2;
    runUntil([&] { return plat::Clock::now().sinceReferenceDate >= until; }, 7);
    panel_->recordButton()->performClick();
    ASSERT_TRUE(runUntil([&] { return panel_->OKButton()->isEnabled(); }));
    EXPECT_TRUE(panel_->playbackButton()->isEnabled());
    panel_->OKButton()->performClick();
    EXPECT_EQ(returnCode_, QTEVideoRecordingPanel::OKReturnCode);
    EXPECT_FALSE(panel_->isVisible());

    Ref<plat::Movie> movie = panel_->acquireRecordedMovie();
    ASSERT_TRUE(movie);
    // Taking the movie also takes the file out of the panel's care, so the panel no longer names
    // it and will not delete it.
    EXPECT_TRUE(panel_->movieFilePath().empty());
    EXPECT_TRUE(movie->hasVideo());
    EXPECT_TRUE(movie->hasAudio());
    // Wide limits around the 2 seconds recorded, as starting and stopping take their own time.
    EXPECT_GT(movie->duration(), 1.5);
    EXPECT_LT(movie->duration(), 4);
    // The panel gives the file up: it stays when the panel goes.
    panel_ = nullptr;
    EXPECT_TRUE(fs::exists(path));

    int width = 0, height = 0, bareWidth = 0, bareHeight = 0;
    const std::vector<uint8_t> shown = movieFrame(*movie, 1, &width, &height);
    const std::vector<uint8_t> bare = bareDecode(path, 1, &bareWidth, &bareHeight);
    // The sizes are asserted before the pixels are compared, since the comparisons rely on both
    // frames having the same layout.
    ASSERT_EQ(width, kCameraWidth);
    ASSERT_EQ(height, kCameraHeight);
    ASSERT_EQ(bareWidth, width);
    ASSERT_EQ(bareHeight, height);
    ASSERT_EQ(shown.size(), size_t(width) * size_t(height) * 4);
    // Both frames are decoded from the same file, so the loss by VP8 is in both, and only small
    // differences in converting the colours are allowed.
    EXPECT_LE(largestColourDifference(shown, bare), 2);
    // VP8 keeps the bars close to what the camera gave (measured: a mean of about 2.9).
    const double mean = meanColourDifferenceOfBars(shown, testsupport::patternPixels(0, width, height), width, height);
    EXPECT_LE(mean, 4) << mean;
    std::printf("VP8 recording against the camera's bars: mean difference %.2f per channel\n", mean);
}

TEST_F(VideoRecordingPanelTest, StoppingInTheCountdownMakesNoFileAndReturnsToThePreview)
{
    plat::AutoreleasePool pool;
    showPanel();
    // Two of the four firings, so the countdown is still under way when it is stopped.
    countDown(2);
    panel_->stopRecord(nullptr);
    EXPECT_FALSE(panel_->isCountingDown());
    EXPECT_TRUE(filesIn(folder_.path).empty());
    EXPECT_TRUE(panel_->movieFilePath().empty());
    EXPECT_EQ(panel_->shownView(), QTEVideoRecordingPanel::Shown::Preview);
    EXPECT_TRUE(panel_->recordButton()->isEnabled());
    EXPECT_TRUE(panel_->videoCaptureDevicesPopUp()->isEnabled());
    EXPECT_FALSE(panel_->OKButton()->isEnabled());
}

TEST_F(VideoRecordingPanelTest, CancellingWhileRecordingDeletesTheFile)
{
    plat::AutoreleasePool pool;
    showPanel();
    countDown(4);
    const std::string path = panel_->movieFilePath();
    ASSERT_FALSE(path.empty());
    // Cancelling only after bytes were written makes sure that there is a file to delete.
    ASSERT_TRUE(runUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }));
    panel_->cancelButton()->performClick();
    EXPECT_EQ(returnCode_, QTEVideoRecordingPanel::CancelReturnCode);
    EXPECT_FALSE(panel_->acquireRecordedMovie());
    EXPECT_TRUE(filesIn(folder_.path).empty());
}

TEST_F(VideoRecordingPanelTest, AMovieTheCallerNeverTookGoesWithThePanel)
{
    {
        plat::AutoreleasePool pool;
        showPanel();
        record(1);
        const std::string path = panel_->movieFilePath();
        ASSERT_TRUE(fs::exists(path));
        panel_->OKButton()->performClick();
        EXPECT_EQ(returnCode_, QTEVideoRecordingPanel::OKReturnCode);
        EXPECT_TRUE(fs::exists(path));
        // Accepting with OK does not hand over the file. As acquireRecordedMovie was never called,
        // the panel still owns it and deletes it when it goes. The pool is drained at the end of
        // this block, so references it still holds are gone before the folder is looked at.
        panel_ = nullptr;
    }
    EXPECT_TRUE(filesIn(folder_.path).empty());
}

TEST_F(VideoRecordingPanelTest, RecordingAgainReplacesTheFirstRecordingsFile)
{
    plat::AutoreleasePool pool;
    showPanel();
    record(1);
    const std::string first = panel_->movieFilePath();
    record(1);
    const std::string second = panel_->movieFilePath();
    EXPECT_NE(first, second);
    // The whole list is compared, so this shows both that the second file is there and that the
    // first is gone.
    EXPECT_EQ(filesIn(folder_.path), std::vector<fs::path> { fs::path(second) });
}

TEST_F(VideoRecordingPanelTest, UnpluggingTheCameraWhileRecordingKeepsWhatWasRecorded)
{
    plat::AutoreleasePool pool;
    // With a single camera there is no other for the panel to turn to when this one is unplugged.
    TestCamera::offer({ TestCamera::standardDevices()[0] });
    ASSERT_TRUE(runUntil([] { return plat::CaptureDevice::inputDevices().size() == 1; }));
    showPanel();
    countDown(4);
    const std::string path = panel_->movieFilePath();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(runUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }));
    const double until = plat::Clock::now().sinceReferenceDate + 1;
    runUntil([&] { return plat::Clock::now().sinceReferenceDate >= until; }, 6);
    TestCamera::remove(TestCamera::CameraA);
    // Nobody presses stop here: losing the camera ends the recording and makes the movie ready.
    ASSERT_TRUE(runUntil([&] { return panel_->OKButton()->isEnabled(); }));
    EXPECT_EQ(panel_->shownView(), QTEVideoRecordingPanel::Shown::Placeholder);
    EXPECT_FALSE(panel_->recordButton()->isEnabled());
    // The same file is kept, although the panel can no longer preview or record.
    EXPECT_EQ(panel_->movieFilePath(), path);
    panel_->OKButton()->performClick();
    Ref<plat::Movie> movie = panel_->acquireRecordedMovie();
    ASSERT_TRUE(movie);
    EXPECT_GT(movie->duration(), 0.5);
}

TEST_F(VideoRecordingPanelTest, AFolderThatTakesNoFileShowsAnErrorAndKeepsThePreview)
{
    plat::AutoreleasePool pool;
    // A file where the folder should be: nothing can be made inside it, whoever runs the test.
    const fs::path notAFolder = folder_.path / "not-a-folder";
    std::ofstream(notAFolder) << "x";
    // Lies over the fixture's own override for this test and is in place before the panel makes a
    // file.
    testsupport::ScopedEnv tmpdir("TMPDIR", notAFolder.c_str());
    showPanel();
    std::vector<plat::Error> shown;
    panel_->setErrorPresenter([&](const plat::Error& error) {
        shown.push_back(error);
        return false;
    });
    countDown(4);
    // One failed attempt presents one error. The assertion also guards the access to the first
    // element below.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].description().find(notAFolder.string()), std::string::npos) << shown[0].description();
    EXPECT_TRUE(panel_->movieFilePath().empty());
    EXPECT_EQ(panel_->shownView(), QTEVideoRecordingPanel::Shown::Preview);
    EXPECT_TRUE(panel_->recordButton()->isEnabled());
    EXPECT_FALSE(panel_->OKButton()->isEnabled());

    // Without a presenter of the caller's, the error stands where the explanation stood.
    panel_->setErrorPresenter({});
    countDown(4);
    EXPECT_NE(panel_->explanationTextField()->text().find(notAFolder.string()), std::string::npos);
}

TEST_F(VideoRecordingPanelTest, WithoutACameraThePanelShowsThePlaceholderAndCannotRecord)
{
    plat::AutoreleasePool pool;
    TestCamera::offer({});
    ASSERT_TRUE(runUntil([] { return plat::CaptureDevice::inputDevices().empty(); }));
    panel_ = QTEVideoRecordingPanel::videoRecordingPanel();
    ASSERT_TRUE(panel_);
    // An empty handler is accepted. showPanel cannot be used here, as it waits for a preview that
    // never comes without a camera.
    panel_->beginWithCompletionHandler({});
    ASSERT_TRUE(runUntil([&] { return panel_->isVisible(); }));
    EXPECT_EQ(panel_->shownView(), QTEVideoRecordingPanel::Shown::Placeholder);
    EXPECT_FALSE(panel_->recordButton()->isEnabled());
    plat::PopUpButton* cameras = panel_->videoCaptureDevicesPopUp();
    // The pop-up is not left empty: one disabled item says why there is nothing to choose.
    ASSERT_EQ(cameras->numberOfItems(), 1);
    EXPECT_EQ(cameras->itemAtIndex(0)->title(), "Not Available");
    EXPECT_FALSE(cameras->itemAtIndex(0)->isEnabled());
    EXPECT_FALSE(cameras->isEnabled());

    // A camera plugged in is previewed.
    TestCamera::add(TestCamera::standardDevices()[0]);
    // The panel notices the new camera by itself while it is open, without being shown again.
    EXPECT_TRUE(runUntil([&] {
        return panel_->shownView() == QTEVideoRecordingPanel::Shown::Preview && panel_->recordButton()->isEnabled();
    }));
}

TEST_F(VideoRecordingPanelTest, WithoutAMicrophoneTheMovieHasNoSound)
{
    plat::AutoreleasePool pool;
    showPanel();
    choose(panel_->audioCaptureDevicesPopUp(), "No Microphone");
    ASSERT_TRUE(runUntil([&] { return panel_->recordButton()->isEnabled(); }));
    record(1);
    panel_->OKButton()->performClick();
    Ref<plat::Movie> movie = panel_->acquireRecordedMovie();
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->hasVideo());
    // The video is checked as well, so a recording that failed altogether does not pass for a
    // silent one.
    EXPECT_FALSE(movie->hasAudio());
}

TEST_F(VideoRecordingPanelTest, ThePreviewAreaTakesTheCamerasShape)
{
    plat::AutoreleasePool pool;
    // A copy of the first standard camera in another shape: 320 / 180 is 16:9, where the 320 × 240
    // camera is 4:3.
    quortest::TestCameraDevice wide = TestCamera::standardDevices()[0];
    wide.name = "Wide Camera";
    wide.width = 320;
    wide.height = 180;
    TestCamera::offer({ wide });
    ASSERT_TRUE(runUntil([] {
        auto devices = plat::CaptureDevice::inputDevices();
        return devices.size() == 1 && devices[0]->localizedDisplayName() == "Wide Camera";
    }));
    showPanel();
    // Measured on the window's real content size, so the window itself has to have been resized; a
    // ratio that was merely stored would not do.
    auto previewRatio = [&] {
        const plat::Size preview
            = QTEVideoRecordingPanel::previewSizeForContentSize(panel_->contentView()->frame().size);
        return preview.width / preview.height;
    };
    EXPECT_TRUE(runUntil([&] { return std::abs(previewRatio() - 16.0 / 9.0) < 0.01; })) << previewRatio();
    EXPECT_NEAR(panel_->captureAspectRatio(), 16.0 / 9.0, 1e-4);
}

TEST_F(VideoRecordingPanelTest, RunsApplicationModalAndAsASheet)
{
    plat::AutoreleasePool pool;
    panel_ = QTEVideoRecordingPanel::videoRecordingPanel();
    ASSERT_TRUE(panel_);
    // Cancelled from inside the modal run, once the camera shows.
    auto check = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate }, 0.02, [&](plat::Timer* timer) {
        // The timer repeats every 0.02 seconds until the preview is there, then stops itself
        // before it cancels, so the button is pressed just once.
        if (panel_->shownView() != QTEVideoRecordingPanel::Shown::Preview) return;
        timer->invalidate();
        panel_->cancelButton()->performClick();
    });
    // The modal run turns the loop in its own mode, so the timer is added for that mode; otherwise
    // it would not fire and runModal would not return.
    plat::RunLoop::main()->addTimer(check.get(), plat::ModalPanelRunLoopMode);
    EXPECT_EQ(panel_->runModal(), QTEVideoRecordingPanel::CancelReturnCode);
    EXPECT_FALSE(check->isValid());
    EXPECT_FALSE(panel_->isVisible());
    // The same panel is shown a second time below, so it has to have left the preview first.
    EXPECT_EQ(panel_->shownView(), QTEVideoRecordingPanel::Shown::Placeholder);

    auto parent = plat::Window::create(plat::Rect(100, 100, 700, 700), plat::WindowStyle::Titled);
    ASSERT_TRUE(parent);
    parent->orderFront();
    long sheetCode = -1;
    panel_->beginSheetModalForWindow(parent.get(), [&](long code) { sheetCode = code; });
    EXPECT_EQ(parent->attachedSheet(), panel_.get());
    ASSERT_TRUE(runUntil([&] { return panel_->shownView() == QTEVideoRecordingPanel::Shown::Preview; }));
    panel_->cancelButton()->performClick();
    // The code is read right after the click with no turn of the loop between, so the handler runs
    // within the click.
    EXPECT_EQ(sheetCode, QTEVideoRecordingPanel::CancelReturnCode);
    EXPECT_FALSE(parent->attachedSheet());
    parent->orderOut();
}

TEST_F(VideoRecordingPanelTest, ThePressedPicturesFollowTheControlTint)
{
    plat::AutoreleasePool pool;
    panel_ = QTEVideoRecordingPanel::videoRecordingPanel();
    ASSERT_TRUE(panel_);
    // The colour of the pressed picture's ring (its left edge, half way up).
    auto ring = [&](plat::Button* button) -> uint32_t {
        auto* picture = button->valueForKey("alternateImage").asObject<plat::PlatformImage>();
        // Without a picture the answer is 0, which equals neither tint and so fails the
        // comparison.
        if (!picture) return 0;
        auto bitmap
            = plat::BitmapContext::create(nullptr, 32, 32, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        picture->drawInRect(*bitmap, plat::Rect(0, 0, 32, 32));
        // In the 32 × 32 bitmap, row 16 is half way up and column 3 lies on the ring.
        return quortest::pixelsOf(*bitmap).at(3, 16);
    };
    constexpr uint32_t blue = 0x3C7CE0, graphite = 0x8A94A0;
    EXPECT_EQ(ring(panel_->recordButton()), blue);
    EXPECT_EQ(ring(panel_->playbackButton()), blue);
    {
        // The override ends with this block, so the last check shows that the pictures follow the
        // tint back to blue as well.
        ControlTintOverride tint(plat::ControlTintGraphite);
        EXPECT_EQ(ring(panel_->recordButton()), graphite);
        EXPECT_EQ(ring(panel_->playbackButton()), graphite);
    }
    EXPECT_EQ(ring(panel_->recordButton()), blue);
}

} // namespace
