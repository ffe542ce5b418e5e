// A movie handed to its platform view (Xvfb): the view draws the movie's frames through a
// renderer of its own, stretched to its bounds, and shows a new frame once the movie has moved.
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "deckcore/movie/KXMovieView.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MovieFixtures.h"
#include "tests/ui/UITestSupport.h"

using plat::Ref;
using quortest::runUntil;
using quortest::showAndWait;

namespace {

class MovieViewWindow : public ::testing::Test {
protected:
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override { KXMovie::setDefaultAudioSink(previousSink_); }
    std::string previousSink_;
};

// Within a few steps of each channel: the frame is scaled to half its size.
bool near(uint32_t shown, uint32_t expected)
{
    for (int shift : { 0, 8, 16 }) {
        const int d = int((shown >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
        if (d > 8 || d < -8) return false;
    }
    return true;
}

uint32_t patternRGB(const std::vector<uint8_t>& bgra, int width, int x, int yFromTop)
{
    const uint8_t* p = bgra.data() + (size_t(yFromTop) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST_F(MovieViewWindow, TheViewDrawsTheMoviesFramesAndFollowsItsTime)
{
    plat::AutoreleasePool pool;
    const std::string& path = testsupport::headlineMovie();
    ASSERT_FALSE(path.empty());
    Ref<KXMovie> movie = KXMovie::movieWithURL(path);
    ASSERT_TRUE(movie);
    constexpr int kWidth = testsupport::kHeadlineWidth / 2, kHeight = testsupport::kHeadlineHeight / 2;

    auto window = plat::Window::create({ 100, 100, double(kWidth), double(kHeight) }, plat::WindowStyle::Borderless);
    auto view = KXMovieView::create({ 0, 0, double(kWidth), double(kHeight) });
    window->setContentView(view.get());
    movie->deactivateMovieRenderer();
    view->setMovie(movie.get());
    // No pipeline is opened for a view that never draws.
    EXPECT_FALSE(view->renderer());
    ASSERT_TRUE(showAndWait(*window));
    ASSERT_TRUE(view->renderer());

    // The first frame's bars, upright, at half size.
    const std::vector<uint8_t> bars = testsupport::patternPixels(0, testsupport::kHeadlineWidth, 2 * kHeight);
    const int barWidth = testsupport::kHeadlineWidth / 7;
    ASSERT_TRUE(runUntil([&] {
        quortest::Pixels shown = quortest::screenshot(*window);
        if (shown.width != kWidth || shown.height != kHeight) return false;
        for (int bar : { 0, 1, 5 }) {
            const int x = bar * barWidth + barWidth / 2;
            if (!near(shown.at(x / 2, 10), patternRGB(bars, testsupport::kHeadlineWidth, x, 20))) return false;
        }
        return true;
    }));

    // The movie moves to its white frame: the renderer announces it and the view shows it.
    const uint64_t announced = view->frameAnnouncements();
    movie->setCurrentTime(3.5);
    ASSERT_TRUE(runUntil([&] {
        quortest::Pixels shown = quortest::screenshot(*window);
        return shown.width == kWidth && near(shown.at(kWidth / 2, kHeight / 2), 0xFFFFFF)
            && near(shown.at(10, 10), 0xFFFFFF);
    }));
    EXPECT_GT(view->frameAnnouncements(), announced);

    // Taken back, the view lets its renderer go and the movie's own draws again.
    view->setMovie(nullptr);
    EXPECT_FALSE(view->renderer());
    movie->activateMovieRenderer();
    EXPECT_TRUE(movie->isMovieRendererActive());
    window->close();
}

} // namespace
