// The movie controller bar pressed in a real window: a press whose release never comes (the
// window closed, the pointer grab broken) ends as a release where the pointer was last seen,
// and the bar leaves the movie as such a release would.
#include "deckcore/movie/KXMovieControllerCell.h"
#include "deckcore/movie/KXMovieWithController.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/SliderCell.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"
#include "tests/ui/UITestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// A movie object as the bar sees it: 4 s long, played, paused and put where it is told.
class WindowMovieObject : public plat::Object, public KXMovieWithControllerDelegate {
public:
    bool playing = false;
    double time = 0;
    std::vector<std::string> calls;

    bool hasControllerForMovieWithController(KXMovieWithController*) override { return true; }
    bool isQTVRMovieForMovieWithController(KXMovieWithController*) override { return false; }
    bool isPlayingForMovieWithController(KXMovieWithController*) override { return playing; }
    double durationForMovieWithController(KXMovieWithController*) override { return 4; }
    double currentTimeForMovieWithController(KXMovieWithController*) override { return time; }
    void movieWithControllerSetCurrentTime(KXMovieWithController*, double seconds) override { time = seconds; }
    KXTimeRange playRangeForMovieWithController(KXMovieWithController*) override { return { 0, 4 }; }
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
    void setNeedsDisplayWithController(KXMovieWithController*) override { }
};

// A pointer event of the toolkit for `window` (toolkit coordinates, y down), handled as the
// toolkit's own.
void putPointerEvent(GdkEventType type, double x, double y, guint state, const plat::Window& window)
{
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.x = x;
        e->motion.y = y;
        e->motion.state = state;
    } else {
        e->button.button = 1;
        e->button.x = x;
        e->button.y = y;
        e->button.state = state;
    }
    GdkWindow* g = quortest::gdkWindowOf(window);
    e->any.window = GDK_WINDOW(g_object_ref(g));
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_event_put(e);
    gdk_event_free(e);
    if (GdkFrameClock* clock = gdk_window_get_frame_clock(g))
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
}

void breakGrab(plat::Window& window)
{
    GdkEvent* e = gdk_event_new(GDK_GRAB_BROKEN);
    e->grab_broken.window = GDK_WINDOW(g_object_ref(quortest::gdkWindowOf(window)));
    e->grab_broken.implicit = TRUE;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(e);
    gdk_event_free(e);
}

} // namespace

TEST(MovieControllerWindow, APressWhoseReleaseNeverComesEndsWhereThePointerWasLastSeen)
{
    ASSERT_TRUE(plat::startToolkit());
    // The movie's picture at (50, 100) in a 400 × 300 window (view y up), 300 × 150; its bar below
    // it, y 84 to 100: its middle is y 208 down from the window's top edge, as the toolkit counts.
    // Play/stop is x 50–66, the slider from x 66 to 318.
    const struct {
        const char* name;
        double pressX, dragX;
        bool playingBefore;
        std::function<void(plat::Window&)> end;
        bool playingAfter;
        std::vector<std::string> firstAndLastCalls;
    } cases[] = {
        // Dragged off play/stop and let go there: left stopped.
        { "play/stop, window closed", 58, 200, false, [](plat::Window& w) { w.close(); }, false, { "stop", "stop" } },
        // Still inside play/stop: the release there toggles it.
        { "play/stop, grab broken", 58, 60, false, breakGrab, true, { "play", "play" } },
        // The slide ends: the movie that played plays again, where the slide left it.
        { "slider, window closed", 100, 250, true, [](plat::Window& w) { w.close(); }, true, { "pause", "play" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<plat::Window> window = plat::Window::create(Rect(0, 0, 400, 300), WindowStyle::Borderless);
        auto view = KXView::create(Rect(0, 0, 400, 300));
        window->contentView()->addSubview(view.get());
        ASSERT_TRUE(quortest::showAndWait(*window));
        auto movie = plat::make<WindowMovieObject>();
        movie->playing = c.playingBefore;
        auto controller = plat::make<KXMovieWithController>();
        controller->setDelegate(movie.get());
        const Rect frame = controller->movieFrameForMovieAreaIsFlipped({ 50, 100, 300, 150 }, false);

        std::vector<Ref<Event>> seen;
        const size_t token = EventQueue::addPointingEventObserver([&](Event* e) {
            if (e->window() == window.get()) seen.push_back(e);
        });
        putPointerEvent(GDK_BUTTON_PRESS, c.pressX, 208, 0, *window);
        ASSERT_TRUE(quortest::runUntil([&] { return !seen.empty(); }));
        Ref<Event> down = seen.front();
        ASSERT_EQ(down->type(), EventType::LeftMouseDown);
        EventQueue::discardEventsMatchingMask(EventMask::Any);

        // During the press: one drag, then the end without a release. The bar tracks in the
        // default mode.
        auto drag = Timer::make(Date { Date::now().sinceReferenceDate + 0.05 }, 0,
            [&](Timer*) { putPointerEvent(GDK_MOTION_NOTIFY, c.dragX, 208, GDK_BUTTON1_MASK, *window); });
        bool ended = false;
        auto end = Timer::make(Date { Date::now().sinceReferenceDate + 0.4 }, 0, [&](Timer*) {
            ended = true;
            c.end(*window);
        });
        RunLoop::current()->addTimer(drag.get(), DefaultRunLoopMode);
        RunLoop::current()->addTimer(end.get(), DefaultRunLoopMode);
        ASSERT_EQ(controller->hitTestPointInViewInMovieFrame(
                      view->convertPointFromView(down->locationInWindow(), nullptr), view.get(), frame),
            KXMovieWithController::HitController);
        EXPECT_TRUE(controller->handleMouseDownInControllerInViewInMovieFrame(down.get(), view.get(), frame));
        drag->invalidate();
        end->invalidate();
        EventQueue::removePointingEventObserver(token);

        EXPECT_TRUE(ended) << "the press ended before its end came";
        EXPECT_EQ(movie->playing, c.playingAfter);
        ASSERT_FALSE(movie->calls.empty());
        EXPECT_EQ(movie->calls.front(), c.firstAndLastCalls.front());
        EXPECT_EQ(movie->calls.back(), c.firstAndLastCalls.back());
        auto* bar = plat::objectCast<KXMovieControllerCell>(controller->controllerCell());
        ASSERT_TRUE(bar);
        EXPECT_FALSE(bar->isSliding());
        EXPECT_FALSE(bar->isTracking());
        if (c.pressX == 100) {
            // Left where the drag was: the slider's value for that place.
            const Rect slider = KXMovieControllerCell::sliderFrameForControllerArea(
                controller->controllerAreaForMovieFrameIsFlipped(frame, false));
            const double expected = bar->sliderCell()->valueForPointInFrame({ c.dragX, 0 }, slider) * 4;
            EXPECT_NEAR(movie->time, expected, 1e-9);
            EXPECT_GT(movie->time, 2);
        }
        controller->setDelegate(nullptr);
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        if (window->isVisible()) window->orderOut();
    }
}
