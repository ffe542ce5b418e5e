// Recordings of the test camera and microphone: WebM files the movie layer opens again with their
// length, an end by the length limit, an end by the session stopping, and a file that cannot be
// made.
#include "platform/media/Capture.h"
#include "platform/media/Movie.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestCamera.h"

#include <filesystem>
#include <gtest/gtest.h>

using quortest::TestCamera;

namespace {

// Runs one capture session that feeds the test camera and microphone into a movie file output,
// then judges each recording twice: by what the output's handlers reported and by what is on disk.
// The fixture wires the devices, the output and the report lists together before each test, so a
// test body only starts the session, names a file and waits. Waiting runs the main loop until a
// condition holds, because reports arrive some time after the call that caused them. A file is
// reopened only once its finish has been reported.
plat::Ref<plat::CaptureDevice> device(const char* name)
{
    return plat::CaptureDevice::deviceWithUniqueID(std::string("quortest:") + name);
}

struct Reports {
    // Lists instead of flags, so that a repeated or missing report fails a comparison. The finish
    // handler appends to finished and errors together, so errors[i] is the outcome of finished[i].
    std::vector<std::string> started;
    std::vector<std::string> finished;
    std::vector<int64_t> errors; // 0 for none

    void watch(plat::CaptureMovieFileOutput& output)
    {
        // Both handlers capture this, so the Reports object must keep its address and outlive the
        // output's last callback.
        output.setDidStartRecordingHandler(
            [this](plat::CaptureMovieFileOutput&, const std::string& path) { started.push_back(path); });
        output.setDidFinishRecordingHandler(
            [this](plat::CaptureMovieFileOutput&, const std::string& path, const plat::Error* error) {
                finished.push_back(path);
                errors.push_back(error ? error->code : 0);
            });
    }
};

class CaptureRecordings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCamera::available());
        TestCamera::reset();
        // Resetting the devices shows in the device lists only after the main loop has run.
        // Exactly two cameras and one microphone must be listed before the lookups below can find
        // them.
        ASSERT_TRUE(quortest::runMainWatching([] {
            return plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo).size() == 2
                && plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeSound).size() == 1;
        }));
        // An empty folder path would turn path("clip.webm") into a relative name, and recordings
        // would land in the working directory.
        ASSERT_FALSE(folder.path.empty());
        previousSink = plat::Movie::setDefaultAudioSink("fakesink"); // recordings are reopened silently
        session = plat::CaptureSession::make();
        ASSERT_TRUE(session->addInput(plat::CaptureDeviceInput::make(device(TestCamera::CameraA).get()).get()));
        ASSERT_TRUE(session->addInput(plat::CaptureDeviceInput::make(device(TestCamera::Microphone).get()).get()));
        output = plat::CaptureMovieFileOutput::make();
        // Attached before any test can record, so the first start or finish cannot be missed.
        reports.watch(*output);
        ASSERT_TRUE(session->addOutput(output.get()));
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and then session may still be
        // null.
        if (session) session->stopRunning();
        session = nullptr;
        output = nullptr;
        // One pass of the main loop lets callbacks that are already queued run while reports still
        // exists.
        quortest::runMainPass();
        TestCamera::reset();
        plat::Movie::setDefaultAudioSink(previousSink);
    }

    std::string path(const char* name) const { return (folder.path / name).string(); }

    testsupport::TemporaryFolder folder { "quor-capture" };
    plat::Ref<plat::CaptureSession> session;
    plat::Ref<plat::CaptureMovieFileOutput> output;
    Reports reports;
    std::string previousSink;
};

TEST_F(CaptureRecordings, ARecordingIsAWebMMovieOfItsLength)
{
    // The frame handler is called while the main thread waits below, so frameWidth is written and
    // read under this lock.
    std::mutex mutex;
    int frameWidth = 0;
    output->setFrameHandler([&](plat::CaptureMovieFileOutput&, plat::CaptureSample& frame) {
        std::lock_guard lock(mutex);
        frameWidth = frame.width();
    });
    session->startRunning();
    const std::string movie = path("clip.webm");
    output->recordToPath(movie);
    // The path and the recording state are expected straight after the call, without a turn of the
    // main loop; the start report is checked only after the wait.
    EXPECT_EQ(output->outputPath(), movie);
    EXPECT_TRUE(output->isRecording());
    ASSERT_TRUE(quortest::runMainWatching([&] { return output->recordedDuration() >= 2.0; }));
    EXPECT_EQ(reports.started, std::vector<std::string> { movie });
    output->stopRecording();
    // Stopping clears the state at once, but the file counts as complete only when the finish
    // report arrives. Reopening it before the wait below could meet a half-written movie.
    EXPECT_FALSE(output->isRecording());
    EXPECT_TRUE(output->outputPath().empty());
    ASSERT_TRUE(quortest::runMainWatching([&] { return !reports.finished.empty(); }));
    EXPECT_EQ(reports.finished, std::vector<std::string> { movie });
    EXPECT_EQ(reports.errors, std::vector<int64_t> { 0 });
    EXPECT_TRUE(session->isRunning()); // the session went on
    EXPECT_GT(output->recordedFileSize(), 1000u);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(frameWidth, 320);
    }

    plat::Error error;
    auto reopened = plat::Movie::open(movie, &error);
    ASSERT_TRUE(reopened) << error.description();
    EXPECT_TRUE(reopened->hasVideo());
    EXPECT_TRUE(reopened->hasAudio());
    EXPECT_EQ(reopened->naturalSize().width, 320);
    EXPECT_EQ(reopened->naturalSize().height, 240);
    // The output still answers with the last recording's length after it has finished. With 2.1
    // seconds recorded, the file may say 1.85 to 2.35, and the next check raises the lower bound
    // to 1.9.
    EXPECT_NEAR(reopened->duration(), output->recordedDuration(), 0.25);
    EXPECT_GE(reopened->duration(), 1.9);
}

TEST_F(CaptureRecordings, EndsAtItsLengthLimitAndWhenTheSessionStops)
{
    // Nothing in this part calls stopRecording, so the limit alone must end the file. Reaching it
    // is a normal end, reported with error 0.
    output->setMaximumRecordedDuration(1.0);
    session->startRunning();
    const std::string limited = path("limited.webm");
    output->recordToPath(limited);
    ASSERT_TRUE(quortest::runMainWatching([&] { return !reports.finished.empty(); }));
    EXPECT_EQ(reports.errors, std::vector<int64_t> { 0 });
    EXPECT_NEAR(output->recordedDuration(), 1.0, 0.1);
    plat::Error error;
    auto movie = plat::Movie::open(limited, &error);
    ASSERT_TRUE(movie) << error.description();
    // The container's own length gets a wider margin than the output's count: 0.8 to 1.2 seconds
    // against 0.9 to 1.1.
    EXPECT_NEAR(movie->duration(), 1.0, 0.2);

    // A session that stops ends the recording with a whole file.
    output->setMaximumRecordedDuration(0);
    const std::string stopped = path("stopped.webm");
    output->recordToPath(stopped);
    // The count has to begin again for the second recording. If the first one's length of about
    // 1.0 were still there, this wait could end at once and the length check at the end would find
    // too short a file.
    ASSERT_TRUE(quortest::runMainWatching([&] { return output->recordedDuration() >= 1.0; }));
    session->stopRunning();
    EXPECT_FALSE(output->isRecording());
    // The first recording's report is still in the list, so the second finish makes two.
    ASSERT_TRUE(quortest::runMainWatching([&] { return reports.finished.size() == 2; }));
    EXPECT_EQ(reports.errors, (std::vector<int64_t> { 0, 0 }));
    movie = plat::Movie::open(stopped, &error);
    ASSERT_TRUE(movie) << error.description();
    EXPECT_GE(movie->duration(), 0.9);
}

TEST_F(CaptureRecordings, AFileThatCannotBeMadeIsReportedWithoutAStart)
{
    session->startRunning();
    // Only the subfolder is missing; the temporary folder itself exists. The output is expected
    // not to create directories on the way.
    const std::string nowhere = path("no-such-folder/clip.webm");
    output->recordToPath(nowhere);
    // The refusal shows at once in the state, while its reason comes later through the finish
    // handler. A client can therefore learn of the failure there without having seen a start.
    EXPECT_FALSE(output->isRecording());
    ASSERT_TRUE(quortest::runMainWatching([&] { return !reports.finished.empty(); }));
    EXPECT_EQ(reports.finished, std::vector<std::string> { nowhere });
    EXPECT_EQ(reports.errors, std::vector<int64_t> { plat::CaptureErrorFileNotWritable });
    EXPECT_TRUE(reports.started.empty());
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(CaptureRecordings, CompressionOptionNamesMapToVP8AndVorbis)
{
    EXPECT_EQ(output->compressionOptions(plat::CaptureMediaTypeVideo), "QTCompressionOptionsSD480SizeH264Video");
    EXPECT_TRUE(output->setCompressionOptions(plat::CaptureMediaTypeVideo, "QTCompressionOptions120SizeH264Video"));
    EXPECT_TRUE(output->setCompressionOptions(plat::CaptureMediaTypeSound, "QTCompressionOptionsVoiceQualityAACAudio"));
    // A sound option is refused for video, and the next call refuses an unknown name. A refused
    // call must leave the earlier choice in place, which the check after them confirms.
    EXPECT_FALSE(
        output->setCompressionOptions(plat::CaptureMediaTypeVideo, "QTCompressionOptionsVoiceQualityAACAudio"));
    EXPECT_FALSE(output->setCompressionOptions(plat::CaptureMediaTypeSound, "Nonsense"));
    EXPECT_EQ(output->compressionOptions(plat::CaptureMediaTypeVideo), "QTCompressionOptions120SizeH264Video");
    // The sizes start at -1 so that a call that writes nothing cannot pass.
    int width = -1, height = -1;
    plat::CaptureMovieFileOutput::videoSizeForCompressionOptions(
        "QTCompressionOptions120SizeH264Video", &width, &height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);

    // The size option applies: the 320 × 240 camera records at 160 × 120.
    session->startRunning();
    const std::string small = path("small.webm");
    output->recordToPath(small);
    // Half a second is enough here, since only the picture size is checked and not the length.
    ASSERT_TRUE(quortest::runMainWatching([&] { return output->recordedDuration() >= 0.5; }));
    output->stopRecording();
    ASSERT_TRUE(quortest::runMainWatching([&] { return !reports.finished.empty(); }));
    plat::Error error;
    auto movie = plat::Movie::open(small, &error);
    ASSERT_TRUE(movie) << error.description();
    EXPECT_EQ(movie->naturalSize().width, 160);
    EXPECT_EQ(movie->naturalSize().height, 120);
}

} // namespace
