// Movie frame renderers over real movies: the frame they keep, when they announce a new one, the
// tick while the movie plays, detaching, and drawing the movie's own frame.
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Pattern.h"
#include "platform/media/Movie.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plat::Movie;
using plat::Ref;

namespace {

// The notifications of one renderer, in the order they came.
struct Announcements {
    explicit Announcements(KXMovieVisualContextRenderer* renderer)
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        center.addObserver(
            this, [this](const plat::Notification&) { order += "w"; }, KXMovieRendererWillUpdateFrameImageNotification,
            renderer);
        center.addObserver(
            this, [this](const plat::Notification&) { order += "d"; }, KXMovieRendererDidUpdateFrameImageNotification,
            renderer);
    }
    ~Announcements() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    size_t count() const { return order.size() / 2; }
    std::string order; // "wd" per announcement
};

class MovieRendererTest : public testing::Test {
protected:
    void SetUp() override { previousSink_ = Movie::setDefaultAudioSink("fakesink"); }
    void TearDown() override
    {
        // Hand-overs still queued for renderers that have gone.
        EXPECT_TRUE(quortest::runMainPass());
        Movie::setDefaultAudioSink(previousSink_);
    }

    static Ref<Movie> open(const std::string& path)
    {
        EXPECT_FALSE(path.empty());
        plat::Error error;
        auto movie = Movie::open(path, &error);
        EXPECT_TRUE(movie) << error.description();
        return movie;
    }
    // The moving ball: every frame differs from the one before.
    static Ref<Movie> openBall(double seconds = 2)
    {
        testsupport::MovieSpec spec;
        spec.seconds = seconds;
        spec.framesPerSecond = 25;
        return open(testsupport::movie(spec));
    }
    // Waits, without running the main loop (so that no hand-over runs), until the movie shows a
    // frame other than `shown`.
    static bool waitForAnotherFrame(Movie& movie, const uint8_t* shown)
    {
        return quortest::waitUntil([&] {
            auto frame = movie.currentFrame();
            return frame && frame->bytes() != shown;
        });
    }

    std::string previousSink_;
};

TEST_F(MovieRendererTest, TheFrameIsTheMoviesOwnAndEachFetchedFrameIsAnnouncedOnce)
{
    auto movie = openBall();
    ASSERT_TRUE(movie);
    auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, true);
    ASSERT_TRUE(renderer);
    Announcements announcements(renderer.get());

    CVEPixelBuffer* buffer = renderer->currentFrameImageBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->pixelFormatType(), uint32_t(CVEPixelFormatType32BGRA));
    EXPECT_EQ(buffer->width(), 160u);
    EXPECT_EQ(buffer->height(), 120u);
    EXPECT_EQ(buffer->baseAddress(), movie->currentFrame()->bytes()) << "the frame's own bytes, not a copy";
    EXPECT_EQ(renderer->currentFrameImageBuffer(), buffer);
    EXPECT_EQ(buffer->attachment(kCVEImageBufferOpaquenessKey), plat::Value(true));
    EXPECT_FALSE(buffer->attachment(kCVEImageBufferCGColorSpaceKey).isNull());

    // A new frame, fetched before: announced, will before did, and the kept frame is gone.
    movie->setCurrentTime(0.5);
    ASSERT_TRUE(quortest::runMainUntil([&] { return announcements.count() == 1; }));
    EXPECT_EQ(announcements.order, "wd");
    // Nobody fetched since: the next frames say nothing.
    movie->setCurrentTime(1.0);
    movie->setCurrentTime(1.2);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(announcements.count(), 1u);
    // A fetch brings the frame on show and makes the next one count again.
    buffer = renderer->currentFrameImageBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->baseAddress(), movie->currentFrame()->bytes());
    movie->setCurrentTime(1.5);
    ASSERT_TRUE(quortest::runMainUntil([&] { return announcements.count() == 2; }));
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(announcements.order, "wdwd");
}

TEST_F(MovieRendererTest, AMovieWithAlphaGivesFramesThatAreNotMarkedOpaque)
{
    auto movie = openBall();
    ASSERT_TRUE(movie);
    auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, false);
    ASSERT_TRUE(renderer);
    CVEPixelBuffer* buffer = renderer->currentFrameImageBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->attachment(kCVEImageBufferOpaquenessKey).isNull());
    // Its picture keeps the frame's straight alpha.
    ASSERT_TRUE(renderer->currentFrameImage());
    EXPECT_EQ(renderer->currentFrameImage()->alphaInfo(), plat::ImageAlphaInfo::First);
}

TEST_F(MovieRendererTest, PlayingKeepsOneTickThatChecksAndStoppingChecksOnceMoreAndDropsIt)
{
    KXPlaybackClock::ManualTicks ticks;
    auto movie = openBall(4);
    ASSERT_TRUE(movie);
    auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, true);
    ASSERT_TRUE(renderer);
    Announcements announcements(renderer.get());
    EXPECT_TRUE(ticks.scheduled().empty());

    movie->setRate(1);
    ASSERT_EQ(ticks.scheduled().size(), 1u);
    EXPECT_DOUBLE_EQ(ticks.scheduled()[0].interval, 1.0 / 60);
    EXPECT_TRUE(renderer->hasInvalidationTick());
    movie->setRate(2);
    EXPECT_EQ(ticks.scheduled().size(), 1u);

    // The tick finds a frame that came after the fetch, before its hand-over has run.
    CVEPixelBuffer* fetched = renderer->currentFrameImageBuffer();
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(waitForAnotherFrame(*movie, static_cast<const uint8_t*>(fetched->baseAddress())));
    ticks.advance(1.0 / 60);
    EXPECT_EQ(announcements.count(), 1u);

    // Stopping checks once more (the frame's hand-over has not run yet) and drops the tick.
    fetched = renderer->currentFrameImageBuffer();
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(waitForAnotherFrame(*movie, static_cast<const uint8_t*>(fetched->baseAddress())));
    movie->setRate(0);
    EXPECT_EQ(announcements.count(), 2u);
    EXPECT_TRUE(ticks.scheduled().empty());
    EXPECT_FALSE(renderer->hasInvalidationTick());

    // A second start makes a new tick.
    movie->setRate(1);
    EXPECT_EQ(ticks.scheduled().size(), 1u);
    movie->setRate(0);
    EXPECT_TRUE(ticks.scheduled().empty());
}

TEST_F(MovieRendererTest, AMovieStandingAtItsEndHasNoTick)
{
    KXPlaybackClock::ManualTicks ticks;
    auto movie = openBall(0.4);
    ASSERT_TRUE(movie);
    auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, true);
    ASSERT_TRUE(renderer);
    int ends = 0;
    movie->setExtremeHandler([&](Movie&, bool) { ++ends; });
    movie->setRate(1);
    EXPECT_EQ(ticks.scheduled().size(), 1u);
    ASSERT_TRUE(quortest::runMainUntil([&] { return ends > 0; }));
    // The rate stays as set, but nothing runs any more.
    EXPECT_EQ(movie->rate(), 1);
    EXPECT_TRUE(ticks.scheduled().empty());
}

TEST_F(MovieRendererTest, DetachingWhilePlayingAnnouncesOnceAndLeavesNoTickUntilReattached)
{
    KXPlaybackClock::ManualTicks ticks;
    auto movie = openBall(4);
    ASSERT_TRUE(movie);
    auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, true);
    ASSERT_TRUE(renderer);
    Announcements announcements(renderer.get());
    movie->setRate(1);
    // The first frame that comes is announced; nobody fetches it.
    ASSERT_TRUE(quortest::runMainUntil([&] { return announcements.count() == 1; }));

    renderer->detachFromMovie();
    EXPECT_EQ(announcements.order, "wdwd");
    EXPECT_FALSE(renderer->isAttached());
    EXPECT_TRUE(ticks.scheduled().empty());
    // Frames of a detached renderer's movie are not followed, fetched or not.
    renderer->detachFromMovie();
    auto shown = movie->currentFrame();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(renderer->currentFrameImageBuffer());
    ASSERT_TRUE(waitForAnotherFrame(*movie, shown->bytes()));
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(announcements.count(), 2u);

    renderer->reattachToMovie();
    EXPECT_TRUE(renderer->isAttached());
    EXPECT_EQ(ticks.scheduled().size(), 1u);
    ASSERT_TRUE(quortest::runMainUntil([&] { return announcements.count() == 3; }));
    movie->setRate(0);
    EXPECT_TRUE(ticks.scheduled().empty());
}

TEST_F(MovieRendererTest, ARendererThatGoesLeavesTheMovieWithoutHandlersOrTick)
{
    KXPlaybackClock::ManualTicks ticks;
    auto movie = openBall(4);
    ASSERT_TRUE(movie);
    {
        auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, true);
        ASSERT_TRUE(renderer);
        movie->setRate(1);
        EXPECT_EQ(ticks.scheduled().size(), 1u);
    }
    EXPECT_TRUE(ticks.scheduled().empty());
    // Frames keep coming and their hand-overs, if any were queued, find no renderer.
    auto shown = movie->currentFrame();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitForAnotherFrame(*movie, shown->bytes()));
    ASSERT_TRUE(quortest::runMainPass());
    movie->setRate(0);
}

TEST_F(MovieRendererTest, TheCurrentFrameDrawsAsDecodedAndLosesItsTransparentColour)
{
    auto movie = open(testsupport::headlineMovie());
    ASSERT_TRUE(movie);
    auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, true);
    ASSERT_TRUE(renderer);
    constexpr int kWidth = testsupport::kHeadlineWidth, kHeight = testsupport::kHeadlineHeight;
    const std::vector<uint8_t> bars = testsupport::patternPixels(0, kWidth, kHeight);
    auto expected = [&](int x, int yFromTop) {
        const uint8_t* p = bars.data() + (size_t(yFromTop) * kWidth + size_t(x)) * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    auto draw = [&](plat::Color* color, double tolerance) {
        auto bitmap = plat::BitmapContext::create(
            nullptr, kWidth, kHeight, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        if (color)
            renderer->drawCurrentFrameInRect(
                { 0, 0, kWidth, kHeight }, { 0, 0, 1, 1 }, color, tolerance, tolerance, tolerance);
        else
            renderer->drawCurrentFrameInRect({ 0, 0, kWidth, kHeight }, { 0, 0, 1, 1 });
        return bitmap;
    };
    auto pixel = [](plat::BitmapContext* bitmap, int x, int yFromTop) {
        const auto* p
            = static_cast<const uint8_t*>(bitmap->data()) + size_t(yFromTop) * bitmap->bytesPerRow() + size_t(x) * 4;
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };

    // Drawn at its size, the frame is the pattern pixel for pixel. The frame of an opaque movie is
    // a picture without alpha, so that drawing takes its bytes as they are.
    ASSERT_TRUE(renderer->currentFrameImage());
    EXPECT_EQ(renderer->currentFrameImage()->alphaInfo(), plat::ImageAlphaInfo::NoneSkipFirst);
    EXPECT_EQ(renderer->currentFrameImage(), renderer->currentFrameImage());
    auto plain = draw(nullptr, 0);
    int different = 0;
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 5)
            if (pixel(plain.get(), x, y) != expected(x, y)) ++different;
    EXPECT_EQ(different, 0);

    // The poster is the first frame wherever the movie stands (the third frame is black).
    movie->setCurrentTime(2.5);
    auto poster = renderer->posterImage();
    ASSERT_TRUE(poster);
    auto posterDrawn = plat::BitmapContext::create(
        nullptr, kWidth, kHeight, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    posterDrawn->drawImage({ 0, 0, kWidth, kHeight }, *poster);
    EXPECT_EQ(pixel(posterDrawn.get(), 10, 10), expected(10, 10));
    movie->setCurrentTime(0);
    ASSERT_TRUE(quortest::runMainPass());

    // The colour of the first bar, removed exactly: that bar goes, the next one stays.
    const auto first = expected(10, 10), second = expected(kWidth / 7 + 10, 10);
    ASSERT_NE(first, second);
    auto color = plat::Color::createSRGB(first[2] / 255.0, first[1] / 255.0, first[0] / 255.0);
    auto removed = draw(color.get(), 0);
    EXPECT_EQ(pixel(removed.get(), 10, 10), (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ(pixel(removed.get(), kWidth / 7 + 10, 10), second);
    // A pattern colour has nothing to remove: the plain drawing.
    const double base[] = { first[2] / 255.0, first[1] / 255.0, first[0] / 255.0, 1 };
    auto pattern = plat::Color::createWithPattern(plat::ColorSpace::createPattern(plat::ColorSpace::sRGB()),
        plat::Pattern::create(
            { 0, 0, 1, 1 }, {}, 1, 1, plat::PatternTiling::NoDistortion, false, [](plat::GraphicsContext&) {}),
        base);
    ASSERT_TRUE(pattern);
    auto unchanged = draw(pattern.get(), 0);
    EXPECT_EQ(pixel(unchanged.get(), 10, 10), first);
}

} // namespace
