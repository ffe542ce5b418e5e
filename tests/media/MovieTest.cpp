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

bool samePixels(const MovieFrame& frame, const std::vector<uint8_t>& pixels)
{
    size_t row = size_t(frame.width()) * 4;
    if (pixels.size() != row * size_t(frame.height())) return false;
    for (int y = 0; y < frame.height(); ++y)
        if (std::memcmp(frame.bytes() + size_t(y) * frame.bytesPerRow(), pixels.data() + size_t(y) * row, row) != 0)
            return false;
    return true;
}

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

struct Extreme {
    int count = 0;
    bool atStop = false;
    double time = -1;
    double rate = 0;
    bool running = false;
};

class MovieTest : public testing::Test {
protected:
    void SetUp() override { previousSink_ = Movie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { Movie::setDefaultAudioSink(previousSink_); }

    Ref<Movie> openHeadline()
    {
        const std::string& path = testsupport::headlineMovie();
        EXPECT_FALSE(path.empty());
        plat::Error error;
        auto movie = Movie::open(path, &error);
        EXPECT_TRUE(movie) << error.description();
        return movie;
    }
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
    EXPECT_EQ(rateChanges, 2);
    EXPECT_EQ(movie->rate(), 1);
    EXPECT_EQ(movie->currentTime(), 2.0);

    movie->setRate(-1);
    ASSERT_TRUE(quortest::runMainUntil([&] { return extreme.count > 1; }));
    EXPECT_FALSE(extreme.atStop);
    EXPECT_EQ(extreme.time, 1.5);
    EXPECT_EQ(movie->rate(), -1);
    EXPECT_FALSE(movie->isRunning());
    // The picture stands on the frame at the start of the range.
    ASSERT_TRUE(movie->currentFrame());
    EXPECT_EQ(movie->currentFrame()->time(), 1);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(extreme.count, 2);
}

} // namespace
