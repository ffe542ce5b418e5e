/*
 * Runs the mouse-tracking loop over events queued in advance and checks which tracker calls come
 * out, in what order and for which event. A test fills the queue, calls track(), which returns
 * when the loop ends, and compares the strings Recorder has gathered. Hooks on Recorder post
 * further events, abort or raise while the loop is still running. The queue, the current event and
 * the periodic events are static state, so the fixture clears them before and after each test.
 */
#include "ToolTestSupport.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "platform/foundation/Clock.h"
#include "platform/runtime/Exception.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <functional>
#include <gtest/gtest.h>

using plat::EventQueue;
using plat::EventType;
using plat::Point;
using plat::Ref;

namespace {

// A view that scrolls a given number of times.
class ScrollingView : public plat::View {
    QUOR_OBJECT(ScrollingView, plat::View)
public:
    int scrollsLeft = 0;
    // The value is compared before it is lowered: 3 gives true three times and then false, 0 gives
    // false at once.
    bool autoscroll(plat::Event*) override { return scrollsLeft-- > 0; }
};
QUOR_DEFINE_CLASS(ScrollingView, "MouseTrackingTestScrollingView")

// Writes down every call as "<call> <x of the event>"; hooks let a test act inside a call.
struct Recorder : BTMouseTracker {
    std::vector<std::string> calls;
    bool allowAutoscroll = false;
    std::function<void(const std::string&, plat::Event*)> onCall;

    // The call is stored before the hook runs, so a hook that aborts or raises still leaves its
    // own call in the list. A missing event is written as -1.
    void note(const char* what, plat::Event* e)
    {
        calls.push_back(std::string(what) + " " + std::to_string(int(e ? e->locationInWindow().x : -1)));
        if (onCall) onCall(what, e);
    }
    void trackMouseDownInView(plat::Event* e, plat::View*) override { note("down", e); }
    void trackMouseDraggedInView(plat::Event* e, plat::View*) override { note("dragged", e); }
    void trackFlagsChangedInView(plat::Event* e, plat::View*) override { note("flags", e); }
    void trackMouseUpInView(plat::Event* e, plat::View*) override { note("up", e); }
    void haltWithMouseUpInView(plat::Event* e, plat::View*) override { note("halt", e); }
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View*, plat::Event*) override { return allowAutoscroll; }
    void trackingViewDidAutoscrollWithMouseEvent(plat::View*, bool scrolled, plat::Event* e) override
    {
        note(scrolled ? "scrolled" : "still", e);
    }
};

struct MouseTracking : testing::Test {
    MouseTracking() { reset(); }
    ~MouseTracking() override { reset(); }
    static void reset()
    {
        // Periodic events stop first, so that none is added after the queue has been emptied.
        EventQueue::stopPeriodicEvents();
        EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        EventQueue::setCurrentEvent(nullptr);
    }
    static void queue(EventType type, double x = 0)
    {
        EventQueue::postEvent(tooltest::event(type, Point(x, 0)).get(), false);
    }
    Ref<plat::Event> track(double delay)
    {
        return BT_trackMouseWithEventTrackerStartDelay(view.get(), down.get(), &tracker, delay);
    }

    // Time stands still: the loop's own periodic timers never come due, so only the periodic
    // events a test posts arrive.
    plat::ScopedClock clock { std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false) };
    Ref<ScrollingView> view = plat::make<ScrollingView>();
    // Its x of 1 is what shows up as "down 1" in the expected lists.
    Ref<plat::Event> down = tooltest::event(EventType::LeftMouseDown, Point(1, 0));
    Recorder tracker;
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(MouseTracking, AQuickClickOnlyHalts)
{
    // The release is already queued when the start delay begins, and with the clock standing still
    // the delay cannot end first. The tracker therefore sees no "down".
    queue(EventType::LeftMouseUp, 2);
    Ref<plat::Event> up = track(BTDefaultMouseTrackingStartDelay);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->type(), EventType::LeftMouseUp);
    EXPECT_EQ(tracker.calls, Calls({ "halt 2" }));
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning());
    EXPECT_EQ(BT_mouseTrackingView(), nullptr);
}

TEST_F(MouseTracking, HoldingStartsTrackingAtTheEndOfTheDelay)
{
    // Stands in for the periodic event that ends the delay. It makes no call of its own, but the
    // release after it is now an "up" and not a "halt".
    queue(EventType::Periodic);
    queue(EventType::LeftMouseUp, 2);
    EXPECT_TRUE(track(BTDefaultMouseTrackingStartDelay));
    EXPECT_EQ(tracker.calls, Calls({ "down 1", "up 2" }));
}

TEST_F(MouseTracking, QueuedDragsMergeIntoTheLastAndOtherEventsAreDropped)
{
    for (int x = 1; x <= 10; ++x) {
        queue(EventType::LeftMouseDragged, 10 + x);
        // The key press lies between the drags at 15 and 16. Merging carries on across it, so only
        // the drag at 20 is reported.
        if (x == 5) queue(EventType::KeyDown, 99);
    }
    queue(EventType::LeftMouseUp, 30);
    EXPECT_TRUE(track(0));
    // A zero delay starts tracking before any event is read.
    EXPECT_EQ(tracker.calls, Calls({ "down 1", "dragged 20", "up 30" }));
    EXPECT_EQ(EventQueue::count(), 0u);
}

TEST_F(MouseTracking, AFlagsChangeStopsTheMergingAndStartsTracking)
{
    // No periodic event is posted here, so it is the flags change that ends the delay, and "down
    // 1" comes before "flags 3". The drags at 4 and 5 merge; the one at 7 stays separate because
    // another flags change lies between.
    queue(EventType::FlagsChanged, 3);
    queue(EventType::LeftMouseDragged, 4);
    queue(EventType::LeftMouseDragged, 5);
    queue(EventType::FlagsChanged, 6);
    queue(EventType::LeftMouseDragged, 7);
    queue(EventType::LeftMouseUp, 8);
    EXPECT_TRUE(track(BTDefaultMouseTrackingStartDelay));
    EXPECT_EQ(tracker.calls, Calls({ "down 1", "flags 3", "dragged 5", "flags 6", "dragged 7", "up 8" }));
}

TEST_F(MouseTracking, AnAbortInsideADragAnswersNothing)
{
    tracker.onCall = [&](const std::string& what, plat::Event*) {
        if (what == "dragged") BT_abortMouseTracking(nullptr);
    };
    queue(EventType::LeftMouseDragged, 4);
    queue(EventType::LeftMouseUp, 5);
    EXPECT_FALSE(track(0));
    EXPECT_EQ(BT_mouseTrackingView(), nullptr);
    EXPECT_EQ(tracker.calls, Calls({ "down 1", "dragged 4" }));
}

TEST_F(MouseTracking, AutoscrollRepeatsWhileTheViewScrolls)
{
    view->scrollsLeft = 3;
    tracker.allowAutoscroll = true;
    // Each autoscroll step is answered by the next periodic event, as the loop's timer would;
    // the first step that scrolls nothing ends the drag.
    tracker.onCall = [&](const std::string& what, plat::Event*) {
        if (what == "scrolled") queue(EventType::Periodic);
        if (what == "still") queue(EventType::LeftMouseUp, 9);
    };
    queue(EventType::LeftMouseDragged, 4);
    EXPECT_TRUE(track(0));
    // Three steps scroll and each is followed by a drag call; the fourth scrolls nothing and gets
    // none. The x stays 4 because the steps reuse the last drag: the posted periodic events have
    // an x of 0.
    EXPECT_EQ(tracker.calls,
        Calls({ "down 1", "scrolled 4", "dragged 4", "scrolled 4", "dragged 4", "scrolled 4", "dragged 4", "still 4",
            "up 9" }));
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning());
}

TEST_F(MouseTracking, ATrackerThatRaisesLeavesNoPeriodicEventsBehind)
{
    view->scrollsLeft = 100;
    tracker.allowAutoscroll = true;
    tracker.onCall = [&](const std::string& what, plat::Event*) {
        if (what == "dragged") plat::Exception::raise("TestException", "the tracker failed");
    };
    queue(EventType::LeftMouseDragged, 4);
    queue(EventType::LeftMouseUp, 5);
    EXPECT_THROW(track(0), plat::Exception);
    EXPECT_EQ(BT_mouseTrackingView(), nullptr);
    // The autoscroll had started its periodic events; they end with the loop.
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning());
    EXPECT_EQ(EventQueue::firstQueuedEvent(plat::EventMask::of(EventType::Periodic)), nullptr);

    // The next loop is not upset: its delay ends only with its own periodic event.
    reset();
    tracker.onCall = nullptr;
    tracker.calls.clear();
    queue(EventType::LeftMouseUp, 6);
    EXPECT_TRUE(track(BTDefaultMouseTrackingStartDelay));
    // A periodic event left over from the first loop would have ended the delay early and given
    // "down 1", "up 6".
    EXPECT_EQ(tracker.calls, Calls({ "halt 6" }));
}
