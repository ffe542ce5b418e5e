// A left press whose release never comes (the grab went to another client, the window went) ends
// with one release at the last place the pointer was seen.
#include "UITestSupport.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;
using namespace quortest;

namespace {

// Records the pointing events the toolkit hands the queue, for one window.
class PointingRecorder {
public:
    explicit PointingRecorder(const plat::Window* window)
    {
        token_ = EventQueue::addPointingEventObserver([this, window](Event* e) {
            if (e->window() == window) events.push_back(e);
        });
    }
    ~PointingRecorder() { EventQueue::removePointingEventObserver(token_); }
    std::vector<Ref<Event>> events;

private:
    size_t token_;
};

GdkEvent* pointerEvent(GdkEventType type, double x, double y, guint state)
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
    return e;
}

void put(GdkEvent* e, const plat::Window& window)
{
    GdkWindow* g = gdkWindowOf(window);
    e->any.window = GDK_WINDOW(g_object_ref(g));
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_event_put(e);
    gdk_event_free(e);
    // The toolkit holds a motion back until the window's next frame (to merge it with the ones
    // that follow): ask for that frame.
    if (GdkFrameClock* clock = gdk_window_get_frame_clock(g))
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
}

// Puts a move into `marker` and runs the loop until it arrives: everything put before it has
// been handled by then.
void flushThrough(const plat::Window& marker, PointingRecorder& markerEvents)
{
    size_t before = markerEvents.events.size();
    put(pointerEvent(GDK_MOTION_NOTIFY, 5, 5, 0), marker);
    ASSERT_TRUE(runUntil([&] { return markerEvents.events.size() > before; }));
}

TEST(PressEnd, APressEndsOnceAtItsLastPlaceWhenTheGrabBreaksOrTheWindowGoes)
{
    Ref<plat::Window> other = plat::Window::create(Rect(420, 200, 60, 60), WindowStyle::Borderless);
    ASSERT_TRUE(showAndWait(*other));
    PointingRecorder otherEvents(other.get());

    struct Way {
        std::string name;
        std::function<void(plat::Window&)> end;
    };
    const Way ways[] = {
        { "grab broken",
            [](plat::Window& w) {
                GdkEvent* e = gdk_event_new(GDK_GRAB_BROKEN);
                e->grab_broken.window = GDK_WINDOW(g_object_ref(gdkWindowOf(w)));
                e->grab_broken.implicit = TRUE;
                gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
                gtk_main_do_event(e);
                gdk_event_free(e);
            } },
        { "ordered out", [](plat::Window& w) { w.orderOut(); } },
        { "closed", [](plat::Window& w) { w.close(); } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Ref<plat::Window> w = plat::Window::create(Rect(200, 200, 160, 120), WindowStyle::Borderless);
        ASSERT_TRUE(showAndWait(*w));
        PointingRecorder events(w.get());
        // One at a time: the toolkit merges motions that wait in its queue together.
        for (GdkEvent* e :
            { pointerEvent(GDK_BUTTON_PRESS, 20, 30, 0), pointerEvent(GDK_MOTION_NOTIFY, 25, 30, GDK_BUTTON1_MASK),
                pointerEvent(GDK_MOTION_NOTIFY, 40, 50, GDK_BUTTON1_MASK | GDK_SHIFT_MASK) }) {
            size_t before = events.events.size();
            put(e, *w);
            ASSERT_TRUE(runUntil([&] { return events.events.size() > before; }));
        }
        ASSERT_EQ(events.events[2]->type(), EventType::LeftMouseDragged);
        long number = events.events[0]->eventNumber();

        way.end(*w);
        ASSERT_EQ(events.events.size(), 4u);
        Event* up = events.events[3].get();
        EXPECT_EQ(up->type(), EventType::LeftMouseUp);
        EXPECT_EQ(up->eventNumber(), number);
        EXPECT_EQ(up->locationInWindow(), Point(40, 120 - 50));
        EXPECT_EQ(up->modifierFlags() & EventModifier::Shift, EventModifier::Shift);
        EXPECT_EQ(up->window(), w.get());

        // The press is over: ending again, late drags and the real release add nothing.
        way.end(*w);
        put(pointerEvent(GDK_MOTION_NOTIFY, 45, 50, GDK_BUTTON1_MASK), *w);
        flushThrough(*other, otherEvents);
        put(pointerEvent(GDK_BUTTON_RELEASE, 45, 50, GDK_BUTTON1_MASK), *w);
        flushThrough(*other, otherEvents);
        EXPECT_EQ(events.events.size(), 4u);
        w->close();
        EXPECT_EQ(events.events.size(), 4u);
    }

    // A press released as usual ends once, by its own release, and closing afterwards adds none.
    Ref<plat::Window> w = plat::Window::create(Rect(200, 200, 160, 120), WindowStyle::Borderless);
    ASSERT_TRUE(showAndWait(*w));
    PointingRecorder events(w.get());
    put(pointerEvent(GDK_BUTTON_PRESS, 20, 30, 0), *w);
    put(pointerEvent(GDK_BUTTON_RELEASE, 22, 30, GDK_BUTTON1_MASK), *w);
    flushThrough(*other, otherEvents);
    w->close();
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[1]->type(), EventType::LeftMouseUp);
    EXPECT_EQ(events.events[1]->locationInWindow(), Point(22, 120 - 30));
    other->close();
}

} // namespace
