/*
 * Moves the real pointer and the keyboard focus, then checks what the toolkit and the platform's
 * own events report. The pointer tests compare positions across two coordinate systems and try
 * places that are not finite or lie far off the screen. The focus test needs a fixed order: both
 * windows shown, the first one made key, old events discarded, and only then the focus moved away.
 */
#include "UITestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Pointer.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>
#include <limits>

using namespace plat;
using namespace quortest;

TEST(PointerAndFocus, APointerMovedIsReportedThereByTheToolkit)
{
    Ref<plat::Screen> screen = plat::Screen::screens().at(0);
    double top = screen->frame().maxY();
    for (Point p : { Point(300, 400), Point(17, 900) }) {
        ASSERT_TRUE(movePointerTo(p));
        int x = -1, y = -1;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The toolkit counts from the top of the screen, we count from its bottom.
        EXPECT_EQ(x, int(p.x));
        // On a screen 1000 high, a y of 400 would be 600 for the toolkit.
        EXPECT_EQ(y, int(top - p.y));
        EXPECT_EQ(Event::mouseLocation(), p);
    }
}

TEST(PointerAndFocus, APlaceThatIsNoNumberMovesNothingAndAFarOneStaysOnTheScreen)
{
    const Point start(300, 400);
    ASSERT_TRUE(movePointerTo(start));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // One bad coordinate is enough to refuse the move, even when the other is usable.
    for (Point p : { Point(nan, 10), Point(10, nan), Point(inf, 10), Point(10, -inf) }) {
        EXPECT_FALSE(movePointerTo(p));
        EXPECT_EQ(Event::mouseLocation(), start);
    }
    Ref<plat::Screen> screen = plat::Screen::screens().at(0);
    // Finite, so it is accepted, but it must be brought within the screen's frame.
    ASSERT_TRUE(movePointerTo(Point(1e300, -1e300)));
    Point there = Event::mouseLocation();
    const Rect frame = screen->frame();
    EXPECT_TRUE(
        there.x >= frame.minX() && there.x <= frame.maxX() && there.y >= frame.minY() && there.y <= frame.maxY())
        << there.x << ", " << there.y;
}

TEST(PointerAndFocus, AWindowLosingTheKeyboardQueuesASystemEventThatEndsAKeyUpWait)
{
    auto first = plat::Window::create(Rect(100, 300, 150, 150), WindowStyle::Titled);
    auto second = plat::Window::create(Rect(400, 300, 150, 150), WindowStyle::Titled);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(showAndWait(*first));
    ASSERT_TRUE(showAndWait(*second));
    Display* d = xDisplay();
    // X refuses the focus to a window that is not viewable, hence the waits above.
    XSetInputFocus(d, first->windowSystemID(), RevertToParent, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return first->isKeyWindow(); }));
    // Earlier focus changes of the test run have queued their own; only the coming one counts.
    EventQueue::discardEventsMatchingMask(EventMask::of(EventType::AppKitDefined));

    XSetInputFocus(d, second->windowSystemID(), RevertToParent, CurrentTime);
    XFlush(d);
    // The loop a held key runs: take every event until a key goes up or the system says so.
    Ref<Event> end;
    // Each event is taken off the queue. If none comes before the deadline, the loop ends with
    // `end` still null and the assertion below fails instead of the test hanging.
    while (Ref<Event> e = EventQueue::nextEventMatchingMask(
               EventMask::Any, Date { Clock::now().sinceReferenceDate + 10 }, EventTrackingRunLoopMode, true)) {
        if (e->type() == EventType::KeyUp || e->type() == EventType::AppKitDefined) {
            end = e;
            break;
        }
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->type(), EventType::AppKitDefined);
    // The event names the window that lost the keyboard, not the one that gained it.
    EXPECT_EQ(end->window(), first.get());
    EXPECT_FALSE(first->isKeyWindow());
    first->close();
    second->close();
}
