/*
 * Sends synthetic pointer and key input to real windows through the X server's XTest extension and
 * checks what reaches a view. One view class records the event types its own tracking loop pulls,
 * the releases dispatched to it, its tracking-rectangle crossings and its key events. Delivery is
 * asynchronous, so each test shows a window, queues its input, flushes the connection and runs the
 * loop until the recorded vectors hold the expected entries.
 */
#include "UITestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// A view whose mouse-down stays in a loop of its own until the release, as a tool's does.
class PullingView : public View {
public:
    void mouseDown(Event*) override
    {
        // The deadline is worked out anew on each pass, so it limits the wait for one event and
        // not the whole drag; a null event ends the loop.
        while (Ref<Event> e = EventQueue::nextEventMatchingMask(
                   EventMask::Any, Date { Clock::now().sinceReferenceDate + 10 }, EventTrackingRunLoopMode, true)) {
            // Recorded before the break, so a finished loop leaves LeftMouseUp as the last entry,
            // which the test waits for.
            pulled.push_back(e->type());
            if (e->type() == EventType::LeftMouseUp) break;
        }
    }
    void mouseUp(Event*) override { upsDispatched++; }
    void mouseEntered(Event* e) override { crossings.push_back("entered " + std::to_string(e->trackingNumber())); }
    void mouseExited(Event* e) override { crossings.push_back("exited " + std::to_string(e->trackingNumber())); }
    void keyDown(Event* e) override { keys.push_back(e); }
    bool acceptsFirstResponder() const override { return true; }

    std::vector<EventType> pulled;
    int upsDispatched = 0;
    std::vector<std::string> crossings;
    std::vector<Ref<Event>> keys;
};

} // namespace

TEST(EventQueueWindow, AMouseDownLoopPullsTheDragAndReleaseItself)
{
    auto window = plat::Window::create(Rect(200, 300, 200, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<PullingView>();
    window->contentView()->addSubview(view.get());
    view->setFrame(Rect(0, 0, 200, 200));
    ASSERT_TRUE(showAndWait(*window));
    // The rectangle spans 50 to 100 both ways: the press at (20, 20) is outside it and the release
    // at (75, 75) inside, so the next move out gives an exit.
    int tag = int(view->addTrackingRect(Rect(50, 50, 50, 50), view.get(), Value(), false));

    Display* d = xDisplay();
    int x, y;
    rootPoint(window->convertBaseToScreen(Point(20, 20)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    rootPoint(window->convertBaseToScreen(Point(75, 75)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return !view->pulled.empty() && view->pulled.back() == EventType::LeftMouseUp; }));
    EXPECT_NE(std::find(view->pulled.begin(), view->pulled.end(), EventType::LeftMouseDragged), view->pulled.end());
    // The release went to the loop, not to the view's own handler.
    EXPECT_EQ(view->upsDispatched, 0);

    // Crossings of the tracking rectangle reach its owner as the pointer moves.
    rootPoint(window->convertBaseToScreen(Point(150, 150)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
    // rfind with position 0 is a prefix test, so the exit's tracking number is not compared here;
    // the entry below is matched with its tag.
    ASSERT_TRUE(
        runUntil([&] { return view->crossings.size() >= 1 && view->crossings.back().rfind("exited", 0) == 0; }));
    rootPoint(window->convertBaseToScreen(Point(60, 60)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return view->crossings.back() == "entered " + std::to_string(tag); }));
}

TEST(EventQueueWindow, KeysCarryTheOriginalCodesAndFunctionCharacters)
{
    auto window = plat::Window::create(Rect(200, 300, 100, 100), WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto view = make<PullingView>();
    window->contentView()->addSubview(view.get());
    view->setFrame(Rect(0, 0, 100, 100));
    ASSERT_TRUE(showAndWait(*window));
    window->makeKeyWindow();
    window->makeFirstResponder(view.get());
    gdk_window_focus(gdkWindowOf(*window), GDK_CURRENT_TIME);
    Display* d = xDisplay();
    // XTest keys go to the window that holds the X input focus; first responder status only routes
    // them inside our window.
    XSetInputFocus(d, window->windowSystemID(), RevertToParent, CurrentTime);
    for (KeySym sym : { XK_Return, XK_F5 }) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, 0);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, 0);
    }
    XFlush(d);
    // Only key-downs are stored, so two entries mean Return and then F5, without their releases.
    ASSERT_TRUE(runUntil([&] { return view->keys.size() >= 2; }));
    EXPECT_EQ(view->keys[0]->keyCode(), 36);
    EXPECT_EQ(view->keys[0]->characters(), "\r");
    EXPECT_EQ(view->keys[1]->keyCode(), 96);
    // The three bytes are U+F708 in UTF-8.
    EXPECT_EQ(view->keys[1]->characters(), "\xEF\x9C\x88");
}
