/*
 * Plays, seeks, steps and grabs frames from generated movies and sounds, and checks what Movie and
 * MovieFrameGrabber report. Most tests share one headline movie of four seconds, 640 by 480, whose
 * picture changes once a second, so the expected frame follows from the time alone. Handlers set
 * on the movie write into locals of the test, which then runs the main loop until those locals
 * change and checks them. Handlers, range and position are set before the rate, because a rate
 * other than 0 starts playback. A further main loop pass after a wait is there to catch reports
 * that come twice.
 */
#include "platform/media/Movie.h"

#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using plat::Movie;
using plat::MovieFrame;
using plat::MovieFrameGrabber;
using plat::Ref;

namespace {

// Compares a frame with tightly packed pixels of four bytes each. Rows are compared one at a time
// because the frame's bytesPerRow may be larger than its width times four.
bool samePixels(const MovieFrame& frame, const std::vector<uint8_t>& pixels)
{
    size_t row = size_t(frame.width()) * 4;
    // The size has to match first, or memcmp could read past the end of the expected pixels. A 640
    // by 480 frame needs 2560 * 480 = 1228800 bytes.
    if (pixels.size() != row * size_t(frame.height())) return false;
    for (int y = 0; y < frame.height(); ++y)
        if (std::memcmp(frame.bytes() + size_t(y) * frame.bytesPerRow(), pixels.data() + size_t(y) * row, row) != 0)
            return false;
    return true;
}

// Each frame is walked with its own bytesPerRow, so two frames with different row padding still
// count as equal; the padding itself is not compared.
bool samePixels(const MovieFrame& a, const MovieFrame& b)
{
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(
                a.bytes() + size_t(y) * a.bytesPerRow(), b.bytes() + size_t(y) * b.bytesPerRow(), size_t(a.width()) * 4)
            != 0)
            return false;
    return true;
}

// What the movie looked like inside its extreme handler. It is copied there because position, rate
// and running state can change again before the test gets to look. The time starts at -1, which no
// position in a movie can be.
struct Extreme {
    int count = 0;
    bool atStop = false;
    double time = -1;
    double rate = 0;
    bool running = false;
};

class MovieTest : public testing::Test {
protected:
    // The default sink is static state of Movie, so the former value is kept for TearDown.
    // GStreamer's fakesink discards the sound, and the tests need no audio device.
    void SetUp() override { previousSink_ = Movie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { Movie::setDefaultAudioSink(previousSink_); }

    // Uses EXPECT because gtest's fatal ASSERT macros work only in functions returning void. A
    // failure therefore still returns, perhaps with null, and callers must check the result before
    // using it.
    Ref<Movie> openHeadline()
    {
        const std::string& path = testsupport::headlineMovie();
        EXPECT_FALSE(path.empty());
        plat::Error error;
        auto movie = Movie::open(path, &error);
        EXPECT_TRUE(movie) << error.description();
        return movie;
    }
    // The handler keeps a reference to the given Extreme, which must stay alive for as long as the
    // movie can report.
    static void recordExtremes(Movie& movie, Extreme& extreme)
    {
        movie.setExtremeHandler([&extreme](Movie& m, bool atStop) {
            ++extreme.count;
            extreme.atStop = atStop;
            extreme.time = m.currentTime();
            extreme.rate = m.rate();
            extreme.running = m.isRunning();
        });
    }

    std::string previousSink_;
};

TEST_F(MovieTest, TheHeadlineMovieOpensWithItsFacts)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    EXPECT_NEAR(movie->duration(), 4.0, 0.01);
    EXPECT_EQ(movie->naturalSize().width, 640);
    EXPECT_EQ(movie->naturalSize().height, 480);
    EXPECT_TRUE(movie->hasVideo());
    EXPECT_TRUE(movie->hasAudio());
    // An opened movie stands at 0 with its range set to the full length, and its first frame can
    // be had without playing.
    EXPECT_EQ(movie->rate(), 0);
    EXPECT_EQ(movie->currentTime(), 0);
    EXPECT_EQ(movie->rangeStart(), 0);
    EXPECT_NEAR(movie->rangeStop(), 4.0, 0.01);
    EXPECT_FALSE(movie->isRunning());
    auto frame = movie->currentFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 640);
    EXPECT_EQ(frame->height(), 480);
    EXPECT_EQ(frame->time(), 0);
}

TEST_F(MovieTest, TheHeadlineFramesAreTheFourPatternsAndFollowTheCurrentTime)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    // The grabber opens the file by itself, so its frames check the movie's by a second route, and
    // the generated patterns check both.
    auto grabber = MovieFrameGrabber::open(testsupport::headlineMovie());
    ASSERT_TRUE(grabber);
    for (int second = 0; second < testsupport::kHeadlineFrames; ++second) {
        SCOPED_TRACE(second);
        auto grabbed = grabber->frameAt(second);
        ASSERT_TRUE(grabbed);
        EXPECT_EQ(grabbed->time(), second);
        EXPECT_TRUE(samePixels(*grabbed, testsupport::patternPixels(second, 640, 480)));
        // Half-way into the frame shows that frame too.
        movie->setCurrentTime(second + 0.5);
        // The movie keeps the exact time it was given, while the frame carries the time at which
        // it begins: at 1.5 the movie says 1.5 and its frame says 1.
        EXPECT_EQ(movie->currentTime(), second + 0.5);
        auto shown = movie->currentFrame();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->time(), second);
        EXPECT_TRUE(samePixels(*shown, *grabbed));
    }
    // The end shows the last frame; the grabber has nothing past it.
    movie->setCurrentTime(4);
    ASSERT_TRUE(movie->currentFrame());
    EXPECT_EQ(movie->currentFrame()->time(), 3);
    // The grabber gives null past the end, where the movie goes on showing its last frame.
    EXPECT_FALSE(grabber->frameAt(4.5));
}

TEST_F(MovieTest, PlayingReportsTheEndOfTheRangeInEitherDirectionAndStandsThereWithItsRate)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    Extreme extreme;
    recordExtremes(*movie, extreme);
    int rateChanges = 0;
    movie->setRateChangeHandler([&](Movie&) { ++rateChanges; });

    // The range comes before the position, since positions are clamped to the range. Starting at
    // 1.5 also sets the range's start apart from the start of its frame, which is 1.
    movie->setRange(1.5, 2.0);
    movie->setCurrentTime(1.5);
    movie->setRate(1);
    EXPECT_TRUE(movie->isRunning());
    EXPECT_EQ(rateChanges, 1);
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count > 0; }));
    EXPECT_TRUE(extreme.atStop);
    EXPECT_EQ(extreme.time, 2.0);
    EXPECT_EQ(extreme.rate, 1);
    EXPECT_FALSE(extreme.running);
    // Reaching the end counts as a rate change although rate() still gives 1. The rate says how
    // the movie was set to play, and isRunning() whether it moves.
    EXPECT_EQ(rateChanges, 2);
    EXPECT_EQ(movie->rate(), 1);
    EXPECT_EQ(movie->currentTime(), 2.0);

    // Setting a rate starts the movie again from where it stands, here from 2.0 back to 1.5, and
    // the second report names the start of the range.
    movie->setRate(-1);
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count > 1; }));
    EXPECT_FALSE(extreme.atStop);
    EXPECT_EQ(extreme.time, 1.5);
    EXPECT_EQ(movie->rate(), -1);
    EXPECT_FALSE(movie->isRunning());
    // The picture stands on the frame at the start of the range.
    ASSERT_TRUE(movie->currentFrame());
    // 1.5 lies within the frame that covers 1 to 2.
    EXPECT_EQ(movie->currentFrame()->time(), 1);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(extreme.count, 2);
}

TEST_F(MovieTest, LoopingGoesOnFromTheOtherEndEachPassInEitherDirection)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    Extreme extreme;
    std::vector<double> timesAtReports;
    // Set by hand instead of through recordExtremes, because the position at each report is needed
    // and not just the last one.
    movie->setExtremeHandler([&](Movie& m, bool atStop) {
        ++extreme.count;
        extreme.atStop = atStop;
        extreme.running = m.isRunning();
        timesAtReports.push_back(m.currentTime());
    });
    movie->setLoopMode(Movie::Loop);
    movie->setRange(2, 3);
    movie->setCurrentTime(2.5);
    movie->setRate(2);
    // From 2.5 at double rate the first report is due after about 0.25 seconds. Waiting for the
    // second one adds a whole looped pass of about 0.5 seconds.
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count >= 2; }));
    EXPECT_TRUE(extreme.atStop);
    EXPECT_TRUE(extreme.running);
    EXPECT_EQ(movie->rate(), 2);
    // Each report comes while the next pass plays on from the start.
    ASSERT_TRUE(quortest::waitUntil([&] { return std::abs(movie->currentTime() - timesAtReports.back()) > 0.05; }));
    // The movie has already gone back to the start when the handler runs, so the position is just
    // past 2.0. Without the jump it would read 3.0.
    for (double t : timesAtReports) {
        EXPECT_GE(t, 2.0);
        EXPECT_LT(t, 2.5);
    }

    // Cleared before turning around, so that the wait below counts backward passes and not the
    // forward ones already seen.
    extreme = {};
    timesAtReports.clear();
    movie->setRate(-2);
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count >= 2; }));
    EXPECT_FALSE(extreme.atStop);
    EXPECT_TRUE(extreme.running);
    EXPECT_EQ(movie->rate(), -2);
    ASSERT_TRUE(quortest::waitUntil([&] { return std::abs(movie->currentTime() - timesAtReports.back()) > 0.05; }));
}

TEST_F(MovieTest, BackAndForthTurnsAroundAtEachEnd)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    std::vector<std::pair<bool, double>> reports; // where, and the rate after turning
    // The rate is read inside the handler, which shows that the movie has turned around before it
    // reports.
    movie->setExtremeHandler([&](Movie& m, bool atStop) { reports.emplace_back(atStop, m.rate()); });
    movie->setLoopMode(Movie::BackAndForth);
    movie->setRange(1, 1.5);
    movie->setCurrentTime(1);
    movie->setRate(2);
    // Three reports cover both ends and the return to the first: 1 to 1.5, back to 1, and up to
    // 1.5 again, each about 0.25 seconds at double rate.
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.size() >= 3; }));
    EXPECT_EQ(reports[0], std::make_pair(true, -2.0));
    EXPECT_EQ(reports[1], std::make_pair(false, 2.0));
    EXPECT_EQ(reports[2], std::make_pair(true, -2.0));
    EXPECT_TRUE(movie->isRunning());
    // Back and forth has no end of its own, so the test halts it. The position must then lie in
    // the range and stay put through another pass.
    movie->setRate(0);
    EXPECT_FALSE(movie->isRunning());
    double stood = movie->currentTime();
    EXPECT_GE(stood, 1.0);
    EXPECT_LE(stood, 1.5);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(movie->currentTime(), stood);
}

TEST_F(MovieTest, TimedCallsFireOnceWhenPlayingPassesTheirTime)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    // An id of 0 means that no call was set up.
    EXPECT_EQ(movie->callAtTime(1, [](Movie&) {}), 0u) << "a movie that never played has no clock";
    Extreme extreme;
    recordExtremes(*movie, extreme);
    struct Fired {
        int count = 0;
        double time = -1;
    };
    // Makes a handler that writes into the given record. It holds a reference, so the record must
    // outlive the call.
    auto recorder = [](Fired& fired) {
        return [&fired](Movie& m) {
            ++fired.count;
            fired.time = m.currentTime();
        };
    };

    movie->setRange(1, 2);
    movie->setCurrentTime(1);
    // The movie has to be started before the calls are set, since one that never played refuses
    // them.
    movie->setRate(2);
    Fired ahead, passed, cancelled;
    unsigned aheadID = movie->callAtTime(1.5, recorder(ahead));
    EXPECT_NE(aheadID, 0u);
    // Playing forward from 1, the movie is already past 0.5, so this call is due at once. It still
    // waits for the main loop and does not run inside callAtTime.
    movie->callAtTime(0.5, recorder(passed));
    unsigned cancelledID = movie->callAtTime(1.7, recorder(cancelled));
    movie->cancelCall(cancelledID);
    EXPECT_EQ(passed.count, 0) << "not inside the call";
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count > 0; }));
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(passed.count, 1);
    EXPECT_EQ(ahead.count, 1);
    // The call may come a little early or late. At double rate, the room up to 2.0 is a quarter of
    // a second of clock time.
    EXPECT_GE(ahead.time, 1.45);
    EXPECT_LT(ahead.time, 2.0);
    EXPECT_EQ(cancelled.count, 0);

    // Backwards, and re-armed by a jump: the call waits for the time it names.
    Fired behind;
    movie->setRate(-2);
    movie->callAtTime(1.25, recorder(behind));
    // The jump has to move the call's clock time as well. From 2.0 at rate -2, 1.25 is 0.375
    // seconds away; after the jump to 1.75 it is 0.25. Left at the old delay, the call would come
    // at 1.0, which the lower bound below rejects.
    movie->setCurrentTime(1.75);
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count > 1; }));
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(extreme.atStop);
    EXPECT_EQ(behind.count, 1);
    EXPECT_LE(behind.time, 1.3);
    EXPECT_GT(behind.time, 1.0);
    // Playing back passes 1.5 a second time, but a call that has fired does not fire again.
    EXPECT_EQ(ahead.count, 1);
}

TEST_F(MovieTest, SteppingMovesThePictureAFrameAtATimeWithinTheMovie)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    movie->setCurrentTime(1.5);
    struct Step {
        int count;
        double frame; // the time of the frame shown after it
    };
    // Starting at 1.5, within frame 1, a step forward shows frame 2 and the next one frame 3. A
    // third stays at 3, the last frame. Going back, -2 from frame 2 gives 0, and another -1 stays
    // there.
    const Step steps[] = { { 1, 2 }, { 1, 3 }, { 1, 3 }, { -1, 2 }, { -2, 0 }, { -1, 0 }, { 2, 2 } };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << s.count << " to " << s.frame);
        movie->step(s.count);
        auto frame = movie->currentFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->time(), s.frame);
        // A step moves the position to the start of the new frame and does not keep the half
        // second it started with.
        EXPECT_EQ(movie->currentTime(), s.frame);
        EXPECT_TRUE(samePixels(*frame, testsupport::patternPixels(int(s.frame), 640, 480)));
    }
    EXPECT_FALSE(movie->isRunning());
}

TEST_F(MovieTest, AFileCutShortWhilePlayingStopsTheMovieWithoutHanging)
{
    testsupport::TemporaryFolder folder("quor-movie-cut");
    auto copy = folder.path / "cut.mov";
    // The test damages the file, so it works on a copy and leaves the shared headline movie whole
    // for the other tests.
    std::filesystem::copy_file(testsupport::headlineMovie(), copy);
    auto movie = Movie::open(copy.string());
    ASSERT_TRUE(movie);
    std::string failure;
    int extremes = 0;
    movie->setErrorHandler([&](Movie&, const std::string& message) { failure = message; });
    movie->setExtremeHandler([&](Movie&, bool) { ++extremes; });
    movie->setRate(1);
    // Cut only after the movie was opened and set going, so the loss is met during playback and
    // not by open().
    std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 3);
    std::filesystem::remove(copy);
    // The demuxer finds the rest of the file gone: an end of stream here, an error elsewhere.
    ASSERT_TRUE(quortest::runMainUntil([&] { return !failure.empty() || extremes > 0; }));
    EXPECT_FALSE(movie->isRunning());
    double stood = movie->currentTime();
    // Setting a position must still work after the stream broke off.
    movie->setCurrentTime(0.5);
    EXPECT_EQ(movie->currentTime(), 0.5);
    EXPECT_GE(stood, 0.0);
}

TEST_F(MovieTest, FilesThatAreNoMoviesFailToOpenWithGStreamersMessage)
{
    testsupport::TemporaryFolder folder("quor-not-movies");
    auto text = folder.path / "notes.mov";
    // Plain text under a movie's extension, so that the failure has to come from the contents and
    // not from the name.
    std::ofstream(text) << "These are not the pictures you are looking for.\n";
    const std::string missing = (folder.path / "missing.mov").string();
    for (const std::string& path : { missing, text.string() }) {
        SCOPED_TRACE(path);
        plat::Error error;
        EXPECT_FALSE(Movie::open(path, &error));
        EXPECT_FALSE(error.description().empty());
        EXPECT_EQ(error.domain, "QuorMovieErrorDomain");
        EXPECT_FALSE(MovieFrameGrabber::open(path));
    }
    plat::Error error;
    // Opened once more with a fresh error, because the one in the loop is gone and its code was
    // not told apart by path.
    Movie::open(missing, &error);
    EXPECT_EQ(error.code, 4) << "a missing file is told apart";
    // A sound has no pictures to grab.
    EXPECT_FALSE(MovieFrameGrabber::open(testsupport::sound(testsupport::SoundFormat::WAV)));
}

TEST_F(MovieTest, NotANumberCountsAsZeroAndTimesStayInTheRange)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    movie->setCurrentTime(2);
    // Starts from 2, so that the 0 below shows the position was really changed and the NaN not
    // merely ignored.
    movie->setCurrentTime(NAN);
    EXPECT_EQ(movie->currentTime(), 0);
    movie->setRange(1, 3);
    movie->setCurrentTime(0.5);
    EXPECT_EQ(movie->currentTime(), 1);
    movie->setCurrentTime(9);
    EXPECT_EQ(movie->currentTime(), 3);
    // A stop before the start is pulled up to it, which leaves an empty range at 3 rather than
    // swapping the two.
    movie->setRange(3, 2);
    EXPECT_EQ(movie->rangeStart(), 3);
    EXPECT_EQ(movie->rangeStop(), 3);
    // Both ends are clamped to the movie: -1 becomes 0 and 99 becomes its length of about 4.
    movie->setRange(-1, 99);
    EXPECT_EQ(movie->rangeStart(), 0);
    EXPECT_NEAR(movie->rangeStop(), 4, 0.01);
    movie->setRate(NAN);
    EXPECT_EQ(movie->rate(), 0);
    EXPECT_FALSE(movie->isRunning());
    EXPECT_EQ(movie->callAtTime(NAN, [](Movie&) {}), 0u);
}

TEST_F(MovieTest, TheVolumeGoesToTheSoundOutputAtOnce)
{
    auto movie = openHeadline();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->appliedVolume(), 1);
    // Volumes are held between 0 and 10, so 20 becomes 10 and -1 becomes 0. Values above 1 are
    // allowed.
    const std::pair<double, double> cases[] = { { 0.25, 0.25 }, { 20, 10 }, { -1, 0 }, { 1, 1 } };
    for (auto [set, applied] : cases) {
        movie->setVolume(set);
        EXPECT_EQ(movie->volume(), applied);
        // Read straight after setVolume with no main loop pass between, so the output must have
        // taken the volume within the call.
        EXPECT_EQ(movie->appliedVolume(), applied);
    }
}

// The test movies of every codec open with their facts, and their frames come one by one.
TEST_F(MovieTest, TestMoviesOfEachCodecOpenAndStepFrameByFrame)
{
    using testsupport::MovieCodec;
    for (MovieCodec codec : { MovieCodec::PNG, MovieCodec::MotionJPEG, MovieCodec::MPEG4Part2, MovieCodec::H264 }) {
        SCOPED_TRACE(int(codec));
        testsupport::MovieSpec spec;
        spec.codec = codec;
        spec.tone = true;
        std::string path = testsupport::movie(spec);
        ASSERT_FALSE(path.empty());
        plat::Error error;
        auto movie = Movie::open(path, &error);
        ASSERT_TRUE(movie) << error.description();
        // FFmpeg's MPEG-4 encoder muxed by GStreamer stamps its frames 1/90 s apart: only its
        // pictures are compared.
        bool timed = codec != MovieCodec::MPEG4Part2;
        if (timed) {
            EXPECT_NEAR(movie->duration(), 1.0, 0.05);
        }
        EXPECT_EQ(movie->naturalSize().width, 160);
        EXPECT_EQ(movie->naturalSize().height, 120);
        // A tone is asked for with every codec, but the MPEG-4 Part 2 movie is expected to carry
        // no sound.
        EXPECT_EQ(movie->hasAudio(), codec != MovieCodec::MPEG4Part2);
        // Frame by frame the grabber and the movie agree, and each frame differs from the last.
        auto grabber = MovieFrameGrabber::open(path);
        ASSERT_TRUE(grabber);
        Ref<MovieFrame> previous;
        for (int i = 0; i < 3; ++i) {
            auto grabbed = grabber->nextFrame();
            ASSERT_TRUE(grabbed);
            // Frames are expected 0.1 seconds apart. For the codec without usable times the frame
            // is compared with its own time, so the line always holds there.
            EXPECT_NEAR(grabbed->time(), timed ? i * 0.1 : grabbed->time(), 1e-6);
            auto shown = movie->currentFrame();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->time(), grabbed->time());
            EXPECT_TRUE(samePixels(*grabbed, *shown));
            if (previous) {
                EXPECT_FALSE(samePixels(*previous, *grabbed));
            }
            // Keeps a reference to this frame so that its pixels are still there to compare with
            // the next one.
            previous = grabbed;
            // Stepped only after the comparison, which keeps the movie on the same frame as the
            // grabber: both begin at the first, and each turn moves both on by one.
            movie->step(1);
        }
    }
}

TEST_F(MovieTest, PicturesWithAlphaKeepTheirTransparency)
{
    testsupport::MovieSpec spec;
    spec.alpha = true;
    auto grabber = MovieFrameGrabber::open(testsupport::movie(spec));
    ASSERT_TRUE(grabber);
    auto frame = grabber->frameAt(0);
    ASSERT_TRUE(frame);
    // Alpha is the last of a pixel's four bytes, so offset 3 is the alpha of the first pixel.
    EXPECT_EQ(frame->bytes()[3], 0) << "the corner is transparent";
    // Looks for one fully opaque pixel and leaves both loops once it is found. Pixel x = 2 in row
    // 1 has its alpha at bytesPerRow + 2 * 4 + 3.
    bool opaque = false;
    for (int y = 0; y < frame->height() && !opaque; ++y)
        for (int x = 0; x < frame->width() && !opaque; ++x)
            opaque = frame->bytes()[size_t(y) * frame->bytesPerRow() + size_t(x) * 4 + 3] == 255;
    EXPECT_TRUE(opaque) << "the ball is opaque";
}

TEST_F(MovieTest, SoundFilesPlayToTheirEndWithoutPictures)
{
    using testsupport::SoundFormat;
    for (SoundFormat format : { SoundFormat::WAV, SoundFormat::M4A }) {
        SCOPED_TRACE(int(format));
        plat::Error error;
        auto movie = Movie::open(testsupport::sound(format, 0.5), &error);
        ASSERT_TRUE(movie) << error.description();
        EXPECT_FALSE(movie->hasVideo());
        EXPECT_TRUE(movie->hasAudio());
        EXPECT_EQ(movie->naturalSize().width, 0);
        EXPECT_NEAR(movie->duration(), 0.5, 0.05);
        EXPECT_FALSE(movie->currentFrame());
        // Without pictures there is no frame to step to, so the position stays at 0.
        movie->step(1);
        EXPECT_EQ(movie->currentTime(), 0);
        Extreme extreme;
        recordExtremes(*movie, extreme);
        movie->setRate(1);
        ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count > 0; }));
        EXPECT_TRUE(extreme.atStop);
        // Compared with the range's own stop and not with 0.5, since the length of the file may
        // differ slightly from what was asked for.
        EXPECT_EQ(movie->currentTime(), movie->rangeStop());
    }
}

} // namespace
