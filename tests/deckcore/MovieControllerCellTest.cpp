// The controller bar: where the bar goes in a movie's frame, the panorama bar's measures and
// drawing, the ordinary bar's layout, drawing and presses (tracked from queued events), and the
// movie with its controller between the bar and a movie object (a recording double here).
#include "deckcore/movie/KXMovieControllerCell.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/movie/KXQTVRMovieControllerCell.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/SliderCell.h"
#include "platform/ui/View.h"
#include "tests/support/NativeCanvas.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using plat::Rect;
using testsupport::NativeCanvas;

// A cell with a bar of 10, to see the geometry apart from any drawing.
class TenHighCell : public KXControllerCell {
public:
    float controllerHeight() const override { return 10; }
};

class FlippedView : public plat::View {
public:
    bool isFlipped() const override { return true; }
};

void expectRect(Rect actual, Rect expected)
{
    EXPECT_EQ(actual.origin.x, expected.origin.x);
    EXPECT_EQ(actual.origin.y, expected.origin.y);
    EXPECT_EQ(actual.size.width, expected.size.width);
    EXPECT_EQ(actual.size.height, expected.size.height);
}

TEST(MovieControllerCell, BarSitsAtTheBottomOfTheMovieFrame)
{
    auto cell = plat::make<TenHighCell>();
    const Rect area(20, 30, 160, 120);
    const struct {
        bool flipped;
        Rect frame, bar;
    } cases[] = {
        // y up: the frame reaches 10 below the picture, and the bar fills that.
        { false, { 20, 20, 160, 130 }, { 20, 20, 160, 10 } },
        // y down: the frame reaches 10 past the picture's bottom edge.
        { true, { 20, 30, 160, 130 }, { 20, 150, 160, 10 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flipped ? "flipped" : "unflipped");
        Rect frame = cell->movieFrameForMovieAreaIsFlipped(area, c.flipped);
        expectRect(frame, c.frame);
        expectRect(cell->movieAreaForMovieFrameIsFlipped(frame, c.flipped), area);
        Rect bar = cell->controllerAreaForMovieFrameIsFlipped(frame, c.flipped);
        expectRect(bar, c.bar);
        // The bar and the picture share the frame without overlapping.
        EXPECT_TRUE(plat::rectContainsRect(frame, bar));
        EXPECT_FALSE(plat::rectIntersectsRect(bar, area));
    }

    // The base cell has no bar: every rectangle is the one given, the bar empty.
    auto base = plat::make<KXControllerCell>();
    EXPECT_EQ(base->controllerHeight(), 0);
    EXPECT_EQ(base->minControllerWidth(), 0);
    expectRect(base->movieFrameForMovieAreaIsFlipped(area, false), area);
    expectRect(base->movieAreaForMovieFrameIsFlipped(area, true), area);
    EXPECT_EQ(base->controllerAreaForMovieFrameIsFlipped(area, false).size.height, 0);
}

// The pixels a picture draws at its own size (y counted from the bottom).
NativeCanvas pixelsOf(plat::PlatformImage* image)
{
    NativeCanvas canvas(int(image->size().width), int(image->size().height));
    image->drawInRect(*canvas.ctx, { { 0, 0 }, image->size() });
    return canvas;
}

TEST(MovieControllerCell, PanoramaBarMeasures)
{
    plat::AutoreleasePool pool;
    plat::PlatformImage* controls = KXQTVRMovieControllerCell::disabledQTVRControlsImage();
    plat::PlatformImage* emptyBar = KXQTVRMovieControllerCell::disabledQTVREmptyBarImage();
    ASSERT_TRUE(controls && emptyBar);
    // Loaded once and kept.
    EXPECT_EQ(controls, KXQTVRMovieControllerCell::disabledQTVRControlsImage());

    auto cell = plat::make<KXQTVRMovieControllerCell>();
    EXPECT_EQ(cell->controllerHeight(), 16);
    EXPECT_GT(controls->size().width, 0);
    EXPECT_GT(emptyBar->size().width, 0);
    EXPECT_EQ(cell->minControllerWidth(), float(controls->size().width + emptyBar->size().width));
    expectRect(cell->controllerAreaForMovieFrameIsFlipped({ 0, 0, 200, 116 }, true), { 0, 100, 200, 16 });
}

TEST(MovieControllerCell, PanoramaBarDrawsControlsThenStretchedEmptyBar)
{
    plat::AutoreleasePool pool;
    NativeCanvas controls = pixelsOf(KXQTVRMovieControllerCell::disabledQTVRControlsImage());
    NativeCanvas emptyBar = pixelsOf(KXQTVRMovieControllerCell::disabledQTVREmptyBarImage());
    ASSERT_EQ(controls.h, 16);
    ASSERT_EQ(emptyBar.h, 16);
    // What the pixel checks rely on: the empty bar is the same in every column and differs from
    // row to row, so that a bar drawn upside down or stretched the wrong way shows.
    for (int y = 0; y < emptyBar.h; ++y)
        for (int x = 1; x < emptyBar.w; ++x) ASSERT_EQ(emptyBar.at(x, y), emptyBar.at(0, y));
    ASSERT_NE(emptyBar.at(0, 0), emptyBar.at(0, 15));

    auto cell = plat::make<KXQTVRMovieControllerCell>();
    auto flippedView = plat::make<FlippedView>();
    // The bar at (10, 4) in a canvas larger than it; a flipped view must give the same picture.
    const int width = 150, left = 10, bottom = 4;
    for (plat::View* view : { static_cast<plat::View*>(nullptr), static_cast<plat::View*>(flippedView.get()) }) {
        SCOPED_TRACE(view ? "flipped" : "unflipped");
        NativeCanvas canvas(width + 2 * left, 16 + 2 * bottom);
        {
            plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
            Rect frame(left, bottom, width, 16);
            if (view) {
                // Flipped user space: y down from the canvas's top edge.
                canvas.ctx->translateCTM(0, canvas.h);
                canvas.ctx->scaleCTM(1, -1);
                frame.origin.y = canvas.h - bottom - 16;
            }
            cell->drawWithFrameInView(frame, view);
        }
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t expected = x < controls.w ? controls.at(x, y) : emptyBar.at(0, y);
                ASSERT_EQ(canvas.at(left + x, bottom + y), expected) << "bar pixel " << x << ", " << y;
            }
        }
        // Nothing outside the frame.
        for (int x = 0; x < canvas.w; ++x) {
            EXPECT_EQ(canvas.at(x, bottom - 1), 0u);
            EXPECT_EQ(canvas.at(x, bottom + 16), 0u);
        }
        EXPECT_EQ(canvas.at(left - 1, bottom + 8), 0u);
        EXPECT_EQ(canvas.at(left + width, bottom + 8), 0u);
    }

    // An empty frame draws nothing.
    NativeCanvas untouched(20, 20);
    plat::CurrentGraphicsContextScope scope(untouched.ctx.get());
    cell->drawWithFrameInView({ 0, 0, 0, 16 }, nullptr);
    for (uint32_t pixel : untouched.px) ASSERT_EQ(pixel, 0u);
}

// MARK: - The ordinary bar

TEST(MovieControllerCell, TheBarsButtonsTakeTheirPicturesWidthsAndTheSliderTheRest)
{
    plat::AutoreleasePool pool;
    for (plat::PlatformImage* image :
        { KXMovieControllerCell::playButtonImage(), KXMovieControllerCell::stopButtonImage(),
            KXMovieControllerCell::goToBeginningButtonImage(), KXMovieControllerCell::goToEndButtonImage() }) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (plat::Size { 16, 16 }));
    }
    ASSERT_TRUE(KXMovieControllerCell::sliderBackgroundImage());
    EXPECT_EQ(KXMovieControllerCell::sliderBackgroundImage()->size().height, 16);

    auto cell = plat::make<KXMovieControllerCell>();
    EXPECT_EQ(cell->controllerHeight(), 16);
    EXPECT_EQ(cell->minControllerWidth(), 80); // 3 × 16 + 2 × 16
    const struct {
        const char* name;
        Rect area, playStop, slider, goToBeginning, goToEnd;
    } cases[] = {
        { "wide", { 10, 5, 200, 16 }, { 10, 5, 16, 16 }, { 26, 5, 152, 16 }, { 178, 5, 16, 16 }, { 194, 5, 16, 16 } },
        { "exactly the buttons", { 0, 0, 48, 16 }, { 0, 0, 16, 16 }, { 16, 0, 0, 16 }, { 16, 0, 16, 16 },
            { 32, 0, 16, 16 } },
        { "narrower than the buttons", { 0, 0, 30, 16 }, { 0, 0, 16, 16 }, { 16, 0, 1, 16 }, { -2, 0, 16, 16 },
            { 14, 0, 16, 16 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(KXMovieControllerCell::playStopButtonFrameForControllerArea(c.area), c.playStop);
        expectRect(KXMovieControllerCell::sliderFrameForControllerArea(c.area), c.slider);
        expectRect(KXMovieControllerCell::goToBeginningButtonFrameForControllerArea(c.area), c.goToBeginning);
        expectRect(KXMovieControllerCell::goToEndButtonFrameForControllerArea(c.area), c.goToEnd);
    }

    // The cells: pictures only, no border, each sending its action to the bar.
    EXPECT_EQ(cell->playStopButtonCell()->image(), KXMovieControllerCell::playButtonImage());
    EXPECT_EQ(cell->goToBeginningButtonCell()->image(), KXMovieControllerCell::goToBeginningButtonImage());
    const struct {
        plat::ActionCell* cell;
        const char* action;
    } actions[] = { { cell->playStopButtonCell(), "onPlayStop:" }, { cell->sliderCell(), "onSlide:" },
        { cell->goToBeginningButtonCell(), "stepBackward:" }, { cell->goToEndButtonCell(), "stepForward:" } };
    for (const auto& a : actions) {
        EXPECT_EQ(a.cell->target(), cell.get());
        EXPECT_EQ(a.cell->action(), plat::Sel(a.action));
        EXPECT_FALSE(a.cell->isBordered());
    }
    EXPECT_EQ(cell->sliderCell()->controlSize(), plat::SliderCellSmallSize);
    EXPECT_EQ(cell->sliderCell()->minValue(), 0);
    EXPECT_EQ(cell->sliderCell()->maxValue(), 1);
}

// A movie object as the bar sees it: a movie of `duration` seconds standing at `time`, played and
// stopped as asked; what it is asked to do is recorded. It takes any time it is given, as movies
// do.
class RecordingMovieObject : public plat::Object, public KXMovieWithControllerDelegate {
public:
    bool hasBar = true, qtvr = false, playing = false;
    double duration = 4, time = 0;
    KXTimeRange range { 0, 4 };
    std::vector<std::string> calls;
    std::vector<double> timesSet;
    int redraws = 0;

    bool hasControllerForMovieWithController(KXMovieWithController*) override { return hasBar; }
    bool isQTVRMovieForMovieWithController(KXMovieWithController*) override { return qtvr; }
    bool isPlayingForMovieWithController(KXMovieWithController*) override { return playing; }
    double durationForMovieWithController(KXMovieWithController*) override { return duration; }
    double currentTimeForMovieWithController(KXMovieWithController*) override { return time; }
    void movieWithControllerSetCurrentTime(KXMovieWithController*, double seconds) override
    {
        time = seconds;
        timesSet.push_back(seconds);
    }
    KXTimeRange playRangeForMovieWithController(KXMovieWithController*) override { return range; }
    void playForMovieWithController(KXMovieWithController*) override
    {
        calls.push_back("play");
        playing = true;
    }
    void stopForMovieWithController(KXMovieWithController*) override
    {
        calls.push_back("stop");
        playing = false;
    }
    void temporaryStopForMovieWithController(KXMovieWithController*) override
    {
        calls.push_back("pause");
        playing = false;
    }
    void stepForwardWithController(KXMovieWithController*) override { calls.push_back("step forward"); }
    void stepBackwardWithController(KXMovieWithController*) override { calls.push_back("step back"); }
    void setNeedsDisplayWithController(KXMovieWithController*) override { ++redraws; }
};

// A card view at twice the size of the card, shifted: user and view coordinates differ.
class ZoomedCardView : public KXView {
public:
    bool flipped = true;
    bool isFlipped() const override { return flipped; }
    plat::Ref<KXAffineTransform> userSpaceToViewSpaceTransform() const override
    {
        return KXAffineTransform::transformWithQuorCGAffineTransform({ 2, 0, 0, 2, 30, 10 });
    }
};

class MovieWithControllerTest : public ::testing::Test {
protected:
    // The movie's frame in user coordinates, y down: a 200 × 150 picture at (0, 0) and its bar
    // below, from y 150 to 166. The play/stop button is x 0–16, the slider 16–168, go to
    // beginning 168–184, go to end 184–200.
    static constexpr double kBarY = 158;

    void TearDown() override
    {
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        controller->setDelegate(nullptr);
    }

    plat::Point inView(double x, double y) const { return view->convertPointFromUserSpaceToViewSpace({ x, y }); }
    plat::Rect movieFrame() const { return view->viewBoundingRectForUserRect({ 0, 0, 200, 166 }); }
    plat::Ref<plat::Event> mouse(plat::EventType type, double x, double y = kBarY) const
    {
        plat::Event::Fields fields;
        fields.type = type;
        fields.locationInWindow = view->convertPointToView(inView(x, y), nullptr);
        fields.clickCount = 1;
        return plat::Event::create(fields);
    }
    // Queues the drags at `xs` and the release at the last of them, then presses at `at`.
    bool press(double at, std::vector<double> xs)
    {
        for (size_t i = 0; i < xs.size(); ++i)
            plat::EventQueue::postEvent(
                mouse(i + 1 < xs.size() ? plat::EventType::LeftMouseDragged : plat::EventType::LeftMouseUp, xs[i])
                    .get(),
                false);
        const bool handled = controller->handleMouseDownInControllerInViewInMovieFrame(
            mouse(plat::EventType::LeftMouseDown, at).get(), view.get(), movieFrame());
        EXPECT_EQ(plat::EventQueue::count(), 0u) << "the press took every drag and its release";
        return handled;
    }
    KXMovieControllerCell* bar() { return plat::objectCast<KXMovieControllerCell>(controller->controllerCell()); }

    plat::AutoreleasePool pool;
    plat::Ref<RecordingMovieObject> movie = plat::make<RecordingMovieObject>();
    plat::Ref<ZoomedCardView> view = [] {
        auto v = plat::make<ZoomedCardView>();
        v->initWithFrame({ 0, 0, 640, 480 });
        return v;
    }();
    plat::Ref<KXMovieWithController> controller = [this] {
        auto c = plat::make<KXMovieWithController>();
        c->setDelegate(movie.get());
        return c;
    }();
};

TEST_F(MovieWithControllerTest, TheCellIsChosenOnceFromTheMovieAndAnswersTheGeometry)
{
    auto lonely = plat::make<KXMovieWithController>();
    EXPECT_EQ(lonely->controllerCell(), nullptr);
    EXPECT_EQ(lonely->minControllerSize(), (plat::Size {}));
    expectRect(lonely->movieFrameForMovieAreaIsFlipped({ 1, 2, 30, 40 }, true), { 1, 2, 30, 40 });
    lonely->drawController({ 0, 0, 100, 16 }); // nothing to draw with
    EXPECT_FALSE(lonely->handleMouseDownInControllerInViewInMovieFrame(
        mouse(plat::EventType::LeftMouseDown, 5).get(), view.get(), movieFrame()));

    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->delegate(), controller.get());
    movie->qtvr = true;
    EXPECT_TRUE(bar()) << "the choice is kept";
    auto panorama = plat::make<KXMovieWithController>();
    panorama->setDelegate(movie.get());
    EXPECT_TRUE(plat::objectCast<KXQTVRMovieControllerCell>(panorama->controllerCell()));

    EXPECT_EQ(controller->minControllerSize(), (plat::Size { 80, 16 }));
    EXPECT_EQ(controller->sizeWithControllerForSizeWithoutController({ 320, 240 }), (plat::Size { 320, 256 }));
    EXPECT_EQ(controller->sizeWithoutControllerForSizeWithController({ 320, 256 }), (plat::Size { 320, 240 }));
    expectRect(controller->movieFrameForMovieAreaIsFlipped({ 0, 0, 200, 150 }, true), { 0, 0, 200, 166 });
    expectRect(controller->controllerAreaForMovieFrameIsFlipped({ 0, 0, 200, 166 }, true), { 0, 150, 200, 16 });

    // A delegate that answers nothing of the movie object's interface gets the ordinary bar.
    auto stranger = plat::make<plat::Object>();
    auto other = plat::make<KXMovieWithController>();
    other->setDelegate(stranger.get());
    EXPECT_TRUE(plat::objectCast<KXMovieControllerCell>(other->controllerCell()));
    EXPECT_EQ(other->hitTestPointInViewInMovieFrame(inView(50, 158), view.get(), movieFrame()), 1);
    other->setDelegate(nullptr);
    panorama->setDelegate(nullptr);
}

TEST_F(MovieWithControllerTest, HitCodesAreZeroOutsideOneWithoutABarAndTwoOnIt)
{
    for (bool flipped : { true, false }) {
        view->flipped = flipped;
        SCOPED_TRACE(flipped ? "flipped view" : "unflipped view");
        // In an unflipped view the bar is the frame's lowest strip in the view's terms.
        const double barY = flipped ? kBarY : 8, pictureY = flipped ? 60 : 100;
        const struct {
            const char* name;
            plat::Point at;
            bool hasBar;
            int code;
        } cases[] = {
            { "on the bar", { 100, barY }, true, 2 },
            { "on the picture", { 100, pictureY }, true, 1 },
            { "on the bar's place without a bar", { 100, barY }, false, 1 },
            { "beside the frame", { 230, barY }, true, 0 },
            { "beside the frame, without a bar", { -5, pictureY }, false, 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            movie->hasBar = c.hasBar;
            EXPECT_EQ(
                controller->hitTestPointInViewInMovieFrame(inView(c.at.x, c.at.y), view.get(), movieFrame()), c.code);
        }
    }
    // A press off the bar, or on a movie without one, is not the bar's.
    view->flipped = true;
    movie->hasBar = true;
    EXPECT_FALSE(controller->handleMouseDownInControllerInViewInMovieFrame(
        mouse(plat::EventType::LeftMouseDown, 100, 60).get(), view.get(), movieFrame()));
    movie->hasBar = false;
    EXPECT_FALSE(controller->handleMouseDownInControllerInViewInMovieFrame(
        mouse(plat::EventType::LeftMouseDown, 100).get(), view.get(), movieFrame()));
    EXPECT_TRUE(movie->calls.empty());
}

TEST_F(MovieWithControllerTest, PlayStopTogglesOnAReleaseInsideAndLeavesTheMovieAsItWasOutside)
{
    const struct {
        const char* name;
        bool playingBefore;
        std::vector<double> drags; // the last is the release
        bool playingAfter;
    } cases[] = {
        { "stopped, clicked", false, { 8 }, true },
        { "stopped, released off the button", false, { 10, 60 }, false },
        { "stopped, out and back in", false, { 60, 9 }, true },
        { "playing, clicked", true, { 8 }, false },
        { "playing, released off the button", true, { 40, 120 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie->playing = c.playingBefore;
        movie->calls.clear();
        movie->redraws = 0;
        ASSERT_TRUE(press(8, c.drags));
        EXPECT_EQ(movie->playing, c.playingAfter);
        EXPECT_GT(movie->redraws, 1);
        EXPECT_FALSE(bar()->playStopButtonCell()->isHighlighted());
        EXPECT_FALSE(bar()->isTracking());
        EXPECT_FALSE(bar()->isTrackingInsideButtonCell());
        EXPECT_FALSE(bar()->wasPlayingBeforeTracking());
        EXPECT_TRUE(movie->timesSet.empty());
    }
}

TEST_F(MovieWithControllerTest, TheStepButtonsStepOnAReleaseInside)
{
    const struct {
        const char* name;
        double at;
        std::vector<double> drags;
        std::vector<std::string> calls;
    } cases[] = {
        { "go to end", 190, { 191 }, { "step forward" } },
        { "go to beginning", 175, { 180 }, { "step back" } },
        { "go to end, released off it", 190, { 150 }, {} },
        { "go to beginning, out and back", 175, { 120, 172 }, { "step back" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie->calls.clear();
        ASSERT_TRUE(press(c.at, c.drags));
        EXPECT_EQ(movie->calls, c.calls);
        EXPECT_FALSE(bar()->goToEndButtonCell()->isHighlighted());
        EXPECT_FALSE(bar()->goToBeginningButtonCell()->isHighlighted());
    }
}

TEST_F(MovieWithControllerTest, SlidingPausesAPlayingMovieUntilTheReleaseAndStaysInThePlayRange)
{
    // Without a display the slider's knob runs over the slider's whole width, 16 to 168.
    auto xFor = [](double fraction) { return 16 + 152 * fraction; };
    movie->range = { 1, 2 }; // 1 s to 3 s of 4
    movie->playing = true;
    ASSERT_TRUE(press(xFor(0.5), { xFor(0.6), xFor(0.95), xFor(0.01) }));
    ASSERT_FALSE(movie->timesSet.empty());
    EXPECT_DOUBLE_EQ(movie->timesSet.front(), 2);
    for (double t : movie->timesSet) {
        EXPECT_GE(t, 1);
        EXPECT_LE(t, 3);
    }
    EXPECT_TRUE(std::find(movie->timesSet.begin(), movie->timesSet.end(), 3.0) != movie->timesSet.end());
    EXPECT_DOUBLE_EQ(movie->time, 1);
    EXPECT_DOUBLE_EQ(bar()->sliderCell()->doubleValue(), 0.25);
    // Paused at the first move and on every move after, played again once, at the end.
    ASSERT_GE(movie->calls.size(), 2u);
    EXPECT_EQ(movie->calls.front(), "pause");
    EXPECT_EQ(movie->calls.back(), "play");
    EXPECT_EQ(std::count(movie->calls.begin(), movie->calls.end(), "play"), 1);
    EXPECT_TRUE(movie->playing);
    EXPECT_FALSE(bar()->isSliding());
    EXPECT_FALSE(bar()->wasPlayingBeforeSliding());
    EXPECT_FALSE(bar()->sliderCell()->isHighlighted());

    // A stopped movie stays stopped.
    movie->playing = false;
    movie->calls.clear();
    movie->range = { 0, 4 };
    ASSERT_TRUE(press(xFor(0.25), { xFor(0.75) }));
    EXPECT_TRUE(movie->calls.empty());
    EXPECT_FALSE(movie->playing);
    EXPECT_DOUBLE_EQ(movie->time, 3);

    // A movie of no duration: the slider stays at 0.
    movie->duration = 0;
    ASSERT_TRUE(press(xFor(0.5), { xFor(0.9) }));
    EXPECT_EQ(bar()->sliderCell()->doubleValue(), 0);
    EXPECT_EQ(movie->time, 0);
}

TEST_F(MovieWithControllerTest, TheRequestsOfTheBarReachTheMovieObject)
{
    movie->range = { 0.5, 2 };
    controller->gotoEndForMovieController(bar());
    EXPECT_DOUBLE_EQ(movie->time, 2.5);
    controller->gotoBeginningForMovieController(bar());
    EXPECT_DOUBLE_EQ(movie->time, 0.5);
    bar()->onGoToEnd(nullptr);
    EXPECT_DOUBLE_EQ(movie->time, 2.5);
    controller->slideWasPlayingIsFinalForMovieController(false, true, bar());
    controller->slideWasPlayingIsFinalForMovieController(true, false, bar());
    controller->slideWasPlayingIsFinalForMovieController(true, true, bar());
    EXPECT_EQ(movie->calls, (std::vector<std::string> { "pause", "play" }));

    // The slider follows the movie while it is not slid.
    movie->time = 1;
    bar()->updateSlider();
    EXPECT_DOUBLE_EQ(bar()->sliderCell()->doubleValue(), 0.25);
    movie->time = std::numeric_limits<double>::quiet_NaN();
    bar()->updateSlider();
    EXPECT_DOUBLE_EQ(bar()->sliderCell()->doubleValue(), 0.25);
}

// The pixels a picture draws stretched into `size` (y counted from the bottom).
NativeCanvas pixelsOf(plat::PlatformImage* image, plat::Size size)
{
    NativeCanvas canvas(int(size.width), int(size.height));
    image->drawInRect(*canvas.ctx, { { 0, 0 }, size });
    return canvas;
}

TEST_F(MovieWithControllerTest, TheBarDrawsItsPicturesInTheirPlacesAndThePlayButtonStopsWhilePlaying)
{
    // Without a display the slider itself draws nothing: what shows is the pictures.
    NativeCanvas play = pixelsOf(KXMovieControllerCell::playButtonImage(), { 16, 16 });
    NativeCanvas stop = pixelsOf(KXMovieControllerCell::stopButtonImage(), { 16, 16 });
    NativeCanvas back = pixelsOf(KXMovieControllerCell::goToBeginningButtonImage(), { 16, 16 });
    NativeCanvas end = pixelsOf(KXMovieControllerCell::goToEndButtonImage(), { 16, 16 });
    NativeCanvas ground = pixelsOf(KXMovieControllerCell::sliderBackgroundImage(), { 152, 16 });
    ASSERT_NE(play.px, stop.px);
    ASSERT_NE(ground.at(0, 0), ground.at(0, 15)); // a bar upside down shows

    auto flipped = plat::make<FlippedView>();
    const int left = 10, bottom = 4;
    for (bool playing : { false, true })
        for (plat::View* onView : { static_cast<plat::View*>(nullptr), static_cast<plat::View*>(flipped.get()) }) {
            SCOPED_TRACE(std::string(playing ? "playing" : "stopped") + (onView ? ", flipped" : ""));
            movie->playing = playing;
            NativeCanvas canvas(200 + 2 * left, 16 + 2 * bottom);
            {
                plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
                Rect frame(left, bottom, 200, 16);
                if (onView) {
                    canvas.ctx->translateCTM(0, canvas.h);
                    canvas.ctx->scaleCTM(1, -1);
                    frame.origin.y = canvas.h - bottom - 16;
                    bar()->drawWithFrameInView(frame, onView);
                } else {
                    controller->drawController(frame);
                }
            }
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 200; ++x) {
                    const uint32_t expected = x < 16 ? (playing ? stop : play).at(x, y)
                        : x < 168                    ? ground.at(x - 16, y)
                        : x < 184                    ? back.at(x - 168, y)
                                                     : end.at(x - 184, y);
                    ASSERT_EQ(canvas.at(left + x, bottom + y), expected) << "bar pixel " << x << ", " << y;
                }
            for (int x = 0; x < canvas.w; ++x) {
                EXPECT_EQ(canvas.at(x, bottom - 1), 0u);
                EXPECT_EQ(canvas.at(x, bottom + 16), 0u);
            }
        }

    // A pressed button is drawn darker.
    movie->playing = false;
    bar()->goToEndButtonCell()->setHighlighted(true);
    NativeCanvas pressed(200, 16);
    {
        plat::CurrentGraphicsContextScope scope(pressed.ctx.get());
        controller->drawController({ 0, 0, 200, 16 });
    }
    bar()->goToEndButtonCell()->setHighlighted(false);
    EXPECT_LT(pressed.at(186, 8) & 0xFF, end.at(2, 8) & 0xFF);
    EXPECT_EQ(pressed.at(176, 8), back.at(8, 8));
}

} // namespace
