// The tracking loop in a real window. Autoscrolling: a 400-point clip view over a document view
// 2000 points wide. A drag outside the visible part scrolls as if the mouse were 5 points
// outside it, again with each periodic event while the mouse rests, and a drag moving back toward
// the view pins the place to the visible edge, which stops the scrolling. And a press whose window
// goes in the middle of a drag ends there, leaving the dragged object one undo step.
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

// Notes each drag's window location and how far the clip view had scrolled when it came.
class AutoscrollRecorder : public plat::Object, public KXAutoscrollingTrackingLoopClient {
    QUOR_OBJECT(AutoscrollRecorder, plat::Object)
public:
    // One entry per drag handed to the client. The handler runs before the loop scrolls for that
    // drag, so `scrolledBefore` is the sum of the earlier scrolls and is 0 in the first entry.
    struct Drag {
        Point location;
        double scrolledBefore;
    };
    std::vector<Drag> drags;
    // Borrowed from the scroll view and set at the end of the fixture's SetUp. The drag handler
    // reads it without a check, so it must be set before a loop runs with this client.
    ClipView* clip = nullptr;
    int autoscrolls = 0;

    void handleMouseDownInTrackingLoop(Event*, KXTrackingLoop*) override { }
    void handleMouseDraggedInTrackingLoop(Event* e, KXTrackingLoop*) override
    {
        // The location is the one the loop hands over, after any moving of the place by
        // autoscrolling. A drag posted 50 points past the edge is therefore noted at 5 points past
        // it, or at the edge itself.
        drags.push_back({ e->locationInWindow(), clip->bounds().origin.x });
    }
    void handleMouseUpInTrackingLoop(Event*, KXTrackingLoop*) override { }
    void handleFlagsChangedInTrackingLoop(Event*, KXTrackingLoop*) override { }
    void trackingLoopDidAutoscrollWithMouseEvent(KXTrackingLoop*, Event*) override { ++autoscrolls; }
};

} // namespace

QUOR_DEFINE_CLASS(AutoscrollRecorder, "TrackingLoopAutoscrollRecorder",
    [](plat::Class& c) { c.adopt(KXAutoscrollingTrackingLoopClient::protocol()); })

namespace {

class TrackingLoopAutoscrollWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which is why TearDown checks the window before ordering it out.
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        window = plat::Window::create(Rect(0, 0, 400, 300), WindowStyle::Borderless);
        scroll = ScrollView::create(Rect(0, 0, 400, 300));
        // The document is as high as the scroll view and 2000 points wide against 400, so there is
        // room to scroll sideways only.
        document = KXView::create(Rect(0, 0, 2000, 300));
        scroll->setDocumentView(document.get());
        window->contentView()->addSubview(scroll.get());
        ASSERT_TRUE(quortest::showAndWait(*window));
        client->clip = scroll->contentView();
    }
    void TearDown() override
    {
        // The event queue and its periodic events are reached through static functions and outlive
        // the fixture. Repeats or events left here would turn up in the next test's tracking.
        EventQueue::stopPeriodicEvents();
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        if (window) window->orderOut();
    }

    // Builds an event that belongs to the test's window without going through the display.
    // `deltaX` gives the direction of the movement, positive to the right, apart from the
    // location: the tests use 4 for moving away from the view and -3 for moving back at the very
    // same place.
    Ref<Event> mouse(EventType type, Point inWindow, double deltaX = 0)
    {
        Event::Fields f;
        f.type = type;
        f.locationInWindow = inWindow;
        f.deltaX = deltaX;
        f.window = window.get();
        f.clickCount = 1;
        f.eventNumber = 7;
        return Event::create(f);
    }
    // The visible part's right edge in the window.
    double visibleMaxX() const
    {
        // Converting to a null view gives window coordinates, the ones the events use. The edge is
        // measured rather than written as 400, so it follows the document when a test makes it
        // narrower.
        const Rect visible = document->convertRectToView(document->visibleRect(), nullptr);
        return visible.origin.x + visible.size.width;
    }
    // Presses at (100, 150), queues one drag, and releases after `restSeconds` without input.
    void pressDragAndRest(Point drag, double deltaX, double restSeconds)
    {
        // Running the loop blocks until the release, so the drag must be queued and the release
        // scheduled before the run starts.
        EventQueue::postEvent(mouse(EventType::LeftMouseDragged, drag, deltaX).get(), false);
        auto up = Timer::make(Date { Date::now().sinceReferenceDate + restSeconds }, 0,
            [this, drag](Timer*) { EventQueue::postEvent(mouse(EventType::LeftMouseUp, drag).get(), false); });
        // The timer goes into the mode the loop tracks in. In another mode it would not fire
        // during tracking, the release would not be posted and the run would not return.
        RunLoop::current()->addTimer(up.get(), EventTrackingRunLoopMode);
        KXTrackingLoop::trackingLoopWithViewClient(document.get(), client.get())
            ->runWithMouseDownEvent(mouse(EventType::LeftMouseDown, { 100, 150 }).get());
        up->invalidate();
    }

    Ref<plat::Window> window;
    Ref<ScrollView> scroll;
    Ref<KXView> document;
    Ref<AutoscrollRecorder> client = plat::make<AutoscrollRecorder>();
};

TEST_F(TrackingLoopAutoscrollWindow, NeverForAFullyShownViewNorInsideTheClipView)
{
    // The loop is only asked here and never run, so no event has to be queued and nothing scrolls
    // between the questions.
    auto loop = KXTrackingLoop::autoscrollingTrackingLoopWithViewClient(document.get(), client.get());
    EXPECT_FALSE(loop->mouseEventShouldCauseAutoscrollingWithClient(
        mouse(EventType::LeftMouseDragged, { 200, 150 }).get(), client.get()));
    EXPECT_TRUE(loop->mouseEventShouldCauseAutoscrollingWithClient(
        mouse(EventType::LeftMouseDragged, { visibleMaxX() + 50, 150 }).get(), client.get()));

    // A document narrower than the clip view shows whole.
    document->setFrameSize({ 300, 300 });
    // The edge is measured again after the resize, so the mouse is once more 50 points right of
    // what shows. The answer changes from true to false because no part of the document is hidden
    // any longer.
    EXPECT_FALSE(loop->mouseEventShouldCauseAutoscrollingWithClient(
        mouse(EventType::LeftMouseDragged, { visibleMaxX() + 50, 150 }).get(), client.get()));
}

TEST_F(TrackingLoopAutoscrollWindow, ADragOutsideScrollsAsFivePointsOutAgainWhileTheMouseRests)
{
    const double edge = visibleMaxX();
    // The number of repeats within 0.4 seconds depends on timing, so the checks below give a range
    // of three to five drags and tie the other expectations to the number that really came.
    pressDragAndRest({ edge + 50, 150 }, 4, 0.4);
    ASSERT_GE(client->drags.size(), 3u) << "the drag and at least two periodic repeats";
    EXPECT_LE(client->drags.size(), 5u);
    EXPECT_EQ(client->autoscrolls, int(client->drags.size()));
    for (size_t i = 0; i < client->drags.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(client->drags[i].location, (Point { edge + 5, 150 }));
        // With three drags the notes read 0, 5 and 10, and the clip view ends at 15. The step
        // stays at 5 although the mouse is 50 points out, since the distance is capped before it
        // is used.
        EXPECT_EQ(client->drags[i].scrolledBefore, 5.0 * double(i)) << "5 points a repeat";
    }
    EXPECT_EQ(scroll->contentView()->bounds().origin.x, 5.0 * double(client->drags.size()));
    EXPECT_FALSE(EventQueue::arePeriodicEventsRunning()) << "the release stops the repeats";
}

TEST_F(TrackingLoopAutoscrollWindow, MovingBackWhileOutsidePinsThePlaceToTheVisibleEdge)
{
    const double edge = visibleMaxX();
    // The place is the same as in the test before, 50 points outside; only the sign of `deltaX`
    // differs. At least two drags are required so that a periodic repeat is seen to keep the
    // pinned place too.
    pressDragAndRest({ edge + 50, 150 }, -3, 0.4);
    ASSERT_GE(client->drags.size(), 2u);
    for (const auto& drag : client->drags) EXPECT_EQ(drag.location, (Point { edge, 150 }));
    EXPECT_EQ(scroll->contentView()->bounds().origin.x, 0.0) << "nothing scrolled";
}

// A pointer event of the toolkit for `window` (toolkit coordinates, y down), handled as the
// toolkit's own.
void putPointerEvent(GdkEventType type, double x, double y, guint state, const plat::Window& window)
{
    // Motion and button events are different members of the GDK event union, so each branch fills
    // its own. A type other than motion is treated as an event of button 1.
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
    // gdk_event_free drops a reference to the event's window, so the event is given one of its
    // own.
    e->any.window = GDK_WINDOW(g_object_ref(g));
    // A new GDK event carries no device, while GTK 3 expects pointer events to name one.
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // gdk_event_put queues a copy, so this event is still ours to free.
    gdk_event_put(e);
    gdk_event_free(e);
    // GDK 3 can hold motion events back until the frame clock's flush-events phase. Asking for
    // that phase lets the drag arrive without waiting for something to be redrawn.
    if (GdkFrameClock* clock = gdk_window_get_frame_clock(g))
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
}

TEST(TrackingLoopWindowGone, ADragWhoseWindowClosesEndsWithOneMoveStepAndUndoOn)
{
    ASSERT_TRUE(plat::startToolkit()) << "no display";
    auto document = plat::make<KXDocument>();
    document->stack()->setQuorCardSize({ 400, 300 });
    auto card = KXUserObject::defaultObject<KXCard>();
    document->stack()->addChild(card.get());
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ 0, 0, 100, 50 }).get(), { 0, 0 });
    auto* geometry = plat::query<KXMutableGeometryAttributes>(shape.get());
    // Puts the shape at (20, 20) to (120, 70), so the press at (50, 45) falls on it.
    geometry->setAffineTransform(transformMakeTranslation(20, 20));
    card->addChild(shape.get());
    plat::UndoManager* undo = document->undoManager();
    // Drops whatever building the card registered, so that a step found after the tracking can
    // only come from the move.
    undo->removeAllActions();

    Ref<plat::Window> window = plat::Window::create(Rect(0, 0, 400, 300), WindowStyle::Borderless);
    auto view = KXView::create(Rect(0, 0, 400, 300));
    window->contentView()->addSubview(view.get());
    ASSERT_TRUE(quortest::showAndWait(*window));
    std::vector<Ref<Event>> seen;
    const size_t token = EventQueue::addPointingEventObserver([&](Event* e) {
        if (e->window() == window.get()) seen.push_back(e);
    });

    // The press (at (50, 45) in the window's base coordinates, on the shape) reaches the window;
    // its tracking starts from it. A drag 100 points right comes during the tracking, then the
    // window closes before any release.
    putPointerEvent(GDK_BUTTON_PRESS, 50, 255, 0, *window);
    ASSERT_TRUE(quortest::runUntil([&] { return !seen.empty(); }));
    Ref<Event> down = seen.front();
    ASSERT_EQ(down->type(), EventType::LeftMouseDown);
    // Clears what the press left in the queue, so the loop gets only what the two timers bring.
    EventQueue::discardEventsMatchingMask(EventMask::Any);
    auto drag = Timer::make(Date { Date::now().sinceReferenceDate + 0.05 }, 0,
        [&](Timer*) { putPointerEvent(GDK_MOTION_NOTIFY, 150, 255, GDK_BUTTON1_MASK, *window); });
    // The close comes well after the drag at 0.05 seconds, which leaves the loop time to handle
    // the move first. Both timers run in the tracking mode because the run below blocks.
    auto close = Timer::make(Date { Date::now().sinceReferenceDate + 0.5 }, 0, [&](Timer*) { window->close(); });
    RunLoop::current()->addTimer(drag.get(), EventTrackingRunLoopMode);
    RunLoop::current()->addTimer(close.get(), EventTrackingRunLoopMode);

    auto tracker = plat::make<KXMoveCardObjectTracker>();
    tracker->setTrackingObject(shape.get());
    Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), tracker.get());
    // No release is ever posted, so this returns only because the loop ends on its own once the
    // window has closed.
    loop->runWithMouseDownEvent(down.get());
    // The timers and the observer capture locals by reference and must not be called after the
    // test returns.
    drag->invalidate();
    close->invalidate();
    EventQueue::removePointingEventObserver(token);

    EXPECT_TRUE(loop->wasTracked());
    EXPECT_EQ(loop->lastMouseLocation(), (Point { 150, 45 }));
    // The mouse went from x 50 to 150, so the shape's origin goes from 20 to 120 while y stays at
    // 20.
    EXPECT_EQ(geometry->frameBoundingRect().origin, (Point { 120, 20 }));
    // A tracking cut short must leave undo registration switched on, or later edits of the
    // document could not be undone.
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "Move");
    undo->undo();
    // One undo empties the stack and brings the shape back to (20, 20), so the whole drag was a
    // single step.
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(geometry->frameBoundingRect().origin, (Point { 20, 20 }));
}

} // namespace
