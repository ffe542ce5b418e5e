// Overlay child windows drawn by their parent, and touch and trackpad gesture events.
#include "UITestSupport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// Fills one rectangle of its own coordinates in a colour (0xRRGGBB); counts mouse-downs.
class SquareView : public View {
public:
    SquareView(Rect fill, uint32_t rgb)
        : fill_(fill)
        , rgb_(rgb)
    {
    }
    // The dirty rectangle is ignored: the whole of fill_ is painted on each call, in the view's
    // own coordinates.
    void drawRect(Rect) override
    {
        GraphicsContext* c = currentGraphicsContext();
        // Each byte of the colour becomes a component from 0 to 1, so 0x0000FF gives (0, 0, 1).
        // Alpha is fixed at 1; transparency in the overlay comes only from what this view leaves
        // unpainted.
        c->setRGBFillColor(((rgb_ >> 16) & 0xFF) / 255.0, ((rgb_ >> 8) & 0xFF) / 255.0, (rgb_ & 0xFF) / 255.0, 1);
        c->fillRect(fill_);
    }
    void mouseDown(Event*) override { ++mouseDowns; }
    // Tells the tests which of the two stacked views took a click.
    int mouseDowns = 0;

private:
    // May be smaller than the frame: the overlay's view is 100 × 100 but paints only 30 × 30 of
    // it.
    Rect fill_;
    uint32_t rgb_;
};

// Keeps references to the windows and their views, so a test can change the windows and read the
// views' counters until it ends.
struct OverlayScene {
    Ref<plat::Window> parent, overlay;
    Ref<SquareView> below, above;
};

// A 200 × 150 window filled red, and a 100 × 100 overlay at (50, 25) of it whose content is
// transparent but for a blue square at (10, 10, 30, 30).
OverlayScene makeScene()
{
    OverlayScene s;
    s.parent = plat::Window::create(Rect(300, 300, 200, 150), WindowStyle::Borderless);
    s.below = make<SquareView>(Rect(0, 0, 200, 150), 0xFF0000);
    s.below->setFrame(Rect(0, 0, 200, 150));
    s.parent->contentView()->addSubview(s.below.get());
    // Window frames are in screen coordinates: 350 - 300 and 325 - 300 give the overlay's place
    // (50, 25) in the parent.
    s.overlay = plat::Window::create(Rect(350, 325, 100, 100), WindowStyle::Borderless);
    // Being non-opaque and ignoring the mouse are both conditions for isOverlay(); the clear
    // background lets the parent show around the square.
    s.overlay->setOpaque(false);
    s.overlay->setBackgroundColor(Color::clear());
    s.overlay->setIgnoresMouseEvents(true);
    s.above = make<SquareView>(Rect(10, 10, 30, 30), 0x0000FF);
    s.above->setFrame(Rect(0, 0, 100, 100));
    s.overlay->contentView()->addSubview(s.above.get());
    return s;
}

// The colour the server shows at a point of the parent's base coordinates.
uint32_t shownAt(const plat::Window& window, int x, int y)
{
    // Takes a new screenshot on each call, so it can be polled. The picture's rows run from the
    // top while y runs up: in a window 150 high, y = 45 reads row 150 - 1 - 45 = 104.
    Pixels p = screenshot(window);
    int height = p.height;
    return p.at(x, height - 1 - y);
}

} // namespace

TEST(OverlayWindow, IsDrawnByItsParentOverItsContentAndNeverMapped)
{
    OverlayScene s = makeScene();
    ASSERT_TRUE(showAndWait(*s.parent));
    // Read before the change, so that an update arriving at once still counts as new for the wait
    // below.
    uint64_t before = s.parent->screenUpdateCount();
    s.parent->addChildWindow(s.overlay.get(), WindowOrderingMode::Above);
    EXPECT_TRUE(s.overlay->isOverlay());
    ASSERT_TRUE(s.overlay->isVisible());
    ASSERT_TRUE(waitForScreenUpdate(*s.parent, before));
    // Blue where the overlay draws, the parent's red through its transparent pixels.
    EXPECT_TRUE(runUntil([&] { return shownAt(*s.parent, 50 + 20, 25 + 20) == 0x0000FF; }));
    // This is (70, 70) in the overlay: inside its window but outside the square, which ends at 40.
    // The next point, (10, 10), lies outside the overlay altogether.
    EXPECT_EQ(shownAt(*s.parent, 50 + 70, 25 + 70), 0xFF0000u);
    EXPECT_EQ(shownAt(*s.parent, 10, 10), 0xFF0000u);
    // The overlay reports itself visible although its own toolkit window is not: the blue seen
    // above is in the parent's picture.
    EXPECT_FALSE(gdk_window_is_visible(gdkWindowOf(*s.overlay)));

    // Moving the overlay moves the square; the old place shows the parent again.
    before = s.parent->screenUpdateCount();
    // The overlay now spans x 120 to 220 of the parent and sticks out 20 points past its right
    // edge. The square spans 130 to 160, so the point probed at 140 is still inside both.
    s.overlay->setFrameOrigin(Point(300 + 120, 300 + 25));
    ASSERT_TRUE(waitForScreenUpdate(*s.parent, before));
    EXPECT_TRUE(runUntil([&] { return shownAt(*s.parent, 120 + 20, 25 + 20) == 0x0000FF; }));
    EXPECT_EQ(shownAt(*s.parent, 50 + 20, 25 + 20), 0xFF0000u);

    // Ordered out, it leaves the parent's picture.
    before = s.parent->screenUpdateCount();
    // The overlay is still a child here, so it is the ordering out that must clear the picture,
    // not the removal that follows.
    s.overlay->orderOut();
    ASSERT_TRUE(waitForScreenUpdate(*s.parent, before));
    EXPECT_TRUE(runUntil([&] { return shownAt(*s.parent, 120 + 20, 25 + 20) == 0xFF0000; }));
    s.parent->removeChildWindow(s.overlay.get());
    EXPECT_FALSE(s.overlay->isOverlay());
    s.parent->orderOut();
}

// Neither window is shown: isOverlay() has to follow the settings and the child relation at once,
// without waiting for the event loop.
TEST(OverlayWindow, AnOpaqueOrMouseTakingChildIsAnOrdinaryWindow)
{
    OverlayScene s = makeScene();
    // Changed before the window becomes a child, while the later settings change on an attached
    // child; isOverlay() must be right in both orders.
    s.overlay->setIgnoresMouseEvents(false);
    s.parent->addChildWindow(s.overlay.get(), WindowOrderingMode::Above);
    EXPECT_FALSE(s.overlay->isOverlay());
    s.overlay->setIgnoresMouseEvents(true);
    EXPECT_TRUE(s.overlay->isOverlay());
    s.overlay->setOpaque(true);
    EXPECT_FALSE(s.overlay->isOverlay());
    s.parent->removeChildWindow(s.overlay.get());
}

TEST(OverlayWindow, ClicksOverTheOverlayReachTheParent)
{
    OverlayScene s = makeScene();
    ASSERT_TRUE(showAndWait(*s.parent));
    s.parent->addChildWindow(s.overlay.get(), WindowOrderingMode::Above);
    int x = 0, y = 0;
    // The point is (20, 20) in the overlay, on the blue square itself, so the click falls where
    // the overlay really paints and not on a transparent part.
    rootPoint(Point(350 + 20, 325 + 20), x, y);
    Display* d = xDisplay();
    XTestFakeMotionEvent(d, -1, x, y, 0);
    // Press and release go together, so that no button stays held for the tests that follow.
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    // Xlib buffers requests; unflushed, the click could stay in the buffer while the loop waits
    // for it.
    XFlush(d);
    EXPECT_TRUE(runUntil([&] { return s.below->mouseDowns == 1; }));
    EXPECT_EQ(s.above->mouseDowns, 0);
    s.parent->removeChildWindow(s.overlay.get());
    s.parent->orderOut();
}

namespace {

// Records the gesture and touch events it hears.
class GestureView : public View {
public:
    // Each handler appends one record, with zeros for the numbers its kind of event does not
    // carry.
    void magnifyWithEvent(Event* e) override { heard.push_back({ "magnify", e->magnification(), 0, 0, e }); }
    void rotateWithEvent(Event* e) override { heard.push_back({ "rotate", e->rotation(), 0, 0, e }); }
    void swipeWithEvent(Event* e) override { heard.push_back({ "swipe", 0, e->deltaX(), e->deltaY(), e }); }
    void beginGestureWithEvent(Event* e) override { heard.push_back({ "begin", 0, 0, 0, e }); }
    void endGestureWithEvent(Event* e) override { heard.push_back({ "end", 0, 0, 0, e }); }
    void touchesBeganWithEvent(Event* e) override { heard.push_back({ "touchesBegan", 0, 0, 0, e }); }
    void touchesMovedWithEvent(Event* e) override { heard.push_back({ "touchesMoved", 0, 0, 0, e }); }
    void touchesEndedWithEvent(Event* e) override { heard.push_back({ "touchesEnded", 0, 0, 0, e }); }
    // `value` is the magnification or the rotation, `dx` and `dy` belong to swipes. The reference
    // to the event lets a test check its type, place and touches after delivery.
    struct Heard {
        std::string what;
        double value, dx, dy;
        Ref<Event> event;
    };
    // In order of arrival; a test clears it between its parts so that indexes start from 0 again.
    std::vector<Heard> heard;
};

// Puts a toolkit event for the window into the toolkit's queue, as the server would.
void putToolkitEvent(GdkEvent* e, const plat::Window& window)
{
    GdkWindow* g = gdkWindowOf(window);
    // Freeing an event also releases its window, so the event needs a reference of its own.
    e->any.window = GDK_WINDOW(g_object_ref(g));
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // The queue takes a copy, so the original is freed here: the caller gives up `e` and must not
    // use it afterwards.
    gdk_event_put(e);
    gdk_event_free(e);
}

// `scale` is the total since the pinch began, while `angleDelta` is the turn since the previous
// event, in radians.
void putPinch(const plat::Window& w, GdkTouchpadGesturePhase phase, double scale, double angleDelta)
{
    GdkEvent* e = gdk_event_new(GDK_TOUCHPAD_PINCH);
    e->touchpad_pinch.phase = phase;
    e->touchpad_pinch.n_fingers = 2;
    // Counted from the window's top left, as the toolkit does: in a window 120 high the event's y
    // becomes 120 - 30 = 90.
    e->touchpad_pinch.x = 40;
    e->touchpad_pinch.y = 30;
    e->touchpad_pinch.scale = scale;
    e->touchpad_pinch.angle_delta = angleDelta;
    putToolkitEvent(e, w);
}

// `dx` and `dy` are the movement since the previous event with y running down, so a negative `dy`
// means fingers going up.
void putSwipe(const plat::Window& w, GdkTouchpadGesturePhase phase, double dx, double dy)
{
    GdkEvent* e = gdk_event_new(GDK_TOUCHPAD_SWIPE);
    e->touchpad_swipe.phase = phase;
    e->touchpad_swipe.n_fingers = 3;
    e->touchpad_swipe.x = 40;
    e->touchpad_swipe.y = 30;
    e->touchpad_swipe.dx = dx;
    e->touchpad_swipe.dy = dy;
    putToolkitEvent(e, w);
}

} // namespace

TEST(GestureEvents, PinchesAndSwipesArriveWithTheOriginalsTypesAndSigns)
{
    Ref<plat::Window> w = plat::Window::create(Rect(200, 200, 160, 120), WindowStyle::Borderless);
    auto view = make<GestureView>();
    view->setFrame(Rect(0, 0, 160, 120));
    w->contentView()->addSubview(view.get());
    ASSERT_TRUE(showAndWait(*w));

    // Four toolkit events make five calls, because the third changes both the scale and the angle
    // and is heard as a magnify and then a rotate.
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1, 0);
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.25, 0);
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.5, M_PI / 2);
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_END, 1.5, 0);
    ASSERT_TRUE(runUntil([&] { return view->heard.size() >= 5; }));
    ASSERT_EQ(view->heard.size(), 5u);
    EXPECT_EQ(view->heard[0].what, "begin");
    EXPECT_EQ(view->heard[0].event->type(), EventType::BeginGesture);
    EXPECT_EQ(view->heard[1].what, "magnify");
    EXPECT_DOUBLE_EQ(view->heard[1].value, 0.25);
    // Compared as a number, so that renumbering the enumeration fails here too.
    EXPECT_EQ(uint32_t(view->heard[1].event->type()), 30u);
    // 1.5 is 1.25 grown by a fifth.
    EXPECT_DOUBLE_EQ(view->heard[2].value, 0.2);
    // The toolkit's clockwise quarter turn is the original's -90 degrees.
    EXPECT_EQ(view->heard[3].what, "rotate");
    EXPECT_DOUBLE_EQ(view->heard[3].value, -90);
    EXPECT_EQ(view->heard[4].what, "end");
    // The place is in base coordinates (y up).
    EXPECT_EQ(view->heard[1].event->locationInWindow(), Point(40, 120 - 30));

    // Each magnification is relative to the previous scale; scales that are no factor send
    // nothing and leave the previous one in place; a new pinch starts again from 1.
    view->heard.clear();
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1, 0);
    for (double scale : { 1.1, 1.21, std::nan(""), 0.0, -2.0, double(INFINITY), 1e-320, 1.331 })
        putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, scale, 0);
    // The last update proves that 1.21 was kept: 1.331 / 1.21 - 1 is 0.1. Had 1e-320 been kept,
    // though finite and positive, the division would have overflowed to infinity.
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_END, 1.331, 0);
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1, 0);
    // 0.5 / 1 - 1 is -0.5; measured from the last pinch's 1.331 it would be about -0.62.
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 0.5, 0);
    putPinch(*w, GDK_TOUCHPAD_GESTURE_PHASE_END, 0.5, 0);
    ASSERT_TRUE(runUntil([&] { return view->heard.size() >= 8; }));
    // The condition is never true, so the loop runs on until the time limit and a surplus event
    // gets its chance to arrive before the exact comparison.
    runUntil([] { return false; }, 0.1);
    std::vector<std::string> kinds;
    std::vector<double> magnifications;
    for (auto& h : view->heard) {
        kinds.push_back(h.what);
        if (h.what == "magnify") magnifications.push_back(h.value);
    }
    EXPECT_EQ(kinds,
        (std::vector<std::string> { "begin", "magnify", "magnify", "magnify", "end", "begin", "magnify", "end" }));
    ASSERT_EQ(magnifications.size(), 4u);
    // Quotients such as 1.21 / 1.1 are not exact in binary, hence the tolerance.
    EXPECT_NEAR(magnifications[0], 0.1, 1e-12);
    EXPECT_NEAR(magnifications[1], 0.1, 1e-12);
    EXPECT_NEAR(magnifications[2], 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(magnifications[3], -0.5);

    // Fingers going left: a swipe with a negative horizontal delta; a vertical one going up.
    view->heard.clear();
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0);
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, -30, 4);
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_END, 0, 0);
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0);
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 2, -40);
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_END, 0, 0);
    // A cancelled swipe sends nothing.
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0);
    // Longer than either movement accepted above, so only the cancel can be what silences it.
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 50, 0);
    putSwipe(*w, GDK_TOUCHPAD_GESTURE_PHASE_CANCEL, 0, 0);
    ASSERT_TRUE(runUntil([&] { return view->heard.size() >= 2; }));
    runUntil([] { return false; }, 0.1);
    ASSERT_EQ(view->heard.size(), 2u);
    EXPECT_EQ(uint32_t(view->heard[0].event->type()), 31u);
    // A swipe carries only a direction: of (-30, 4) the larger part becomes -1 and the smaller one
    // 0. Likewise (2, -40) becomes (0, 1), its sign turned because y runs up in the view's events.
    EXPECT_EQ(view->heard[0].dx, -1);
    EXPECT_EQ(view->heard[0].dy, 0);
    EXPECT_EQ(view->heard[1].dx, 0);
    EXPECT_EQ(view->heard[1].dy, 1);
    w->orderOut();
}

TEST(GestureEvents, TouchesGoToTheViewTheFirstFingerTouched)
{
    Ref<plat::Window> w = plat::Window::create(Rect(200, 200, 200, 100), WindowStyle::Borderless);
    auto left = make<GestureView>(), right = make<GestureView>();
    left->setFrame(Rect(0, 0, 100, 100));
    right->setFrame(Rect(100, 0, 100, 100));
    w->contentView()->addSubview(left.get());
    w->contentView()->addSubview(right.get());
    ASSERT_TRUE(showAndWait(*w));
    auto putTouch = [&](GdkEventType type, uintptr_t finger, double x, double y) {
        GdkEvent* e = gdk_event_new(type);
        // The sequence serves only as the finger's identity, so a small number cast to a pointer
        // will do.
        e->touch.sequence = reinterpret_cast<GdkEventSequence*>(finger);
        e->touch.x = x;
        e->touch.y = y;
        putToolkitEvent(e, *w);
    };
    putTouch(GDK_TOUCH_BEGIN, 1, 50, 50);
    // This lands in the right view, but finger 1 is still down in the left one, which therefore
    // hears both.
    putTouch(GDK_TOUCH_BEGIN, 2, 150, 20);
    putTouch(GDK_TOUCH_UPDATE, 1, 60, 50);
    putTouch(GDK_TOUCH_END, 1, 60, 50);
    // Finger 1 has already gone, yet the left view still hears this: it keeps the touches until
    // the last finger leaves.
    putTouch(GDK_TOUCH_END, 2, 150, 20);
    ASSERT_TRUE(runUntil([&] { return left->heard.size() >= 5; }));
    EXPECT_TRUE(right->heard.empty());
    std::vector<std::string> kinds;
    for (auto& h : left->heard) kinds.push_back(h.what);
    EXPECT_EQ(kinds,
        (std::vector<std::string> { "touchesBegan", "touchesBegan", "touchesMoved", "touchesEnded", "touchesEnded" }));
    Event* second = left->heard[1].event.get();
    EXPECT_EQ(uint32_t(second->type()), 29u);
    // An event carries all fingers that are down, not just the one that changed: finger 1 rests
    // while finger 2 begins.
    ASSERT_EQ(second->touches().size(), 2u);
    EXPECT_EQ(second->touchesMatchingPhase(TouchPhase::Stationary).size(), 1u);
    std::vector<Touch> began = second->touchesMatchingPhase(TouchPhase::Began);
    ASSERT_EQ(began.size(), 1u);
    // Positions are fractions of the window, not of the view, with y up: 150 / 200 = 0.75 and (100
    // - 20) / 100 = 0.8.
    EXPECT_DOUBLE_EQ(began[0].normalizedPosition.x, 0.75);
    EXPECT_DOUBLE_EQ(began[0].normalizedPosition.y, 0.8);
    // After the last finger left, a new touch goes where it lands.
    putTouch(GDK_TOUCH_BEGIN, 3, 150, 50);
    ASSERT_TRUE(runUntil([&] { return !right->heard.empty(); }));
    // Ends the third finger's sequence too, so the test leaves no touch open.
    putTouch(GDK_TOUCH_CANCEL, 3, 150, 50);
    w->orderOut();
}

TEST(GestureEvents, EventsOutsideTheContentReachNoView)
{
    Ref<plat::Window> w = plat::Window::create(Rect(200, 200, 100, 100), WindowStyle::Borderless);
    auto view = make<GestureView>();
    view->setFrame(Rect(0, 0, 100, 100));
    w->contentView()->addSubview(view.get());
    // The events go straight to sendEvent(), past the toolkit's queue, so the window need not be
    // shown and the result can be checked without running the loop.
    for (EventType type : { EventType::Magnify, EventType::Swipe, EventType::Gesture, EventType::Rotate }) {
        Event::Fields f;
        f.type = type;
        f.window = w.get();
        f.locationInWindow = Point(-50, 500);
        Touch t;
        // One default touch, so that the Gesture event does not go unheard merely for having no
        // touches.
        f.touches = { t };
        w->sendEvent(Event::create(f).get());
    }
    EXPECT_TRUE(view->heard.empty());
}
