/*
 * Runs a nested event loop from a mouse-down to its release and turns the events into calls on a
 * tracker. One global view pointer is both the loop's condition and its abort signal: the release,
 * an abort or an exception clears it. Periodic events serve two purposes, told apart by `started`:
 * first they mark the end of the start delay, later they repeat autoscrolling for the held drag.
 * The timer of one purpose is therefore stopped before the other begins. After tracker calls that
 * may abort, the handlers test the pointer again before going on.
 */
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <exception>
#include <limits>

namespace {

// The view whose loop runs. Only compared and answered: the loop itself keeps the view alive.
plat::View* gTrackingView = nullptr;

constexpr double AutoscrollPeriod = 0.1;

plat::Ref<plat::Event> peekQueuedEvent()
{
    return plat::EventQueue::nextEventMatchingMask(
        plat::EventMask::Any, plat::Date {}, BTEventQueueParsingRunLoopMode, false);
}

void takeQueuedEvent()
{
    (void)plat::EventQueue::nextEventMatchingMask(
        plat::EventMask::Any, plat::Date {}, BTEventQueueParsingRunLoopMode, true);
}

// Merges the drags queued behind `drag`: the newest replaces it; a release, a flags change or a
// periodic event stays queued for the loop; anything else is dropped.
plat::Ref<plat::Event> mergeQueuedDrags(plat::Ref<plat::Event> drag)
{
    // With drags D2 and D3 and then a release queued behind D1, this returns D3 and leaves the
    // release as the next event. Stopping there keeps the order: a drag queued after a release or
    // flags change is not pulled ahead of it.
    while (plat::Ref<plat::Event> next = peekQueuedEvent()) {
        switch (next->type()) {
        case plat::EventType::LeftMouseDragged:
            takeQueuedEvent();
            drag = std::move(next);
            break;
        case plat::EventType::LeftMouseUp:
        case plat::EventType::FlagsChanged:
        case plat::EventType::Periodic:
            return drag;
        default:
            takeQueuedEvent();
            break;
        }
    }
    return drag;
}

// The state of one loop.
struct Loop {
    plat::View* view = nullptr;
    plat::Event* mouseDown = nullptr;
    BTMouseTracker* tracker = nullptr;
    bool started = false;
    plat::Ref<plat::Event> held; // the drag autoscrolling repeats
    plat::Ref<plat::Event> result;

    // Also true after a loop started inside a tracker call has ended, since that one clears the
    // same pointer; the outer loop then stops too, with a null result.
    bool aborted() const { return gTrackingView == nullptr; }

    void start()
    {
        // Cancels the start delay's timer, since start may be reached early through a drag or a
        // flags change. The tracker then gets the original mouse-down, not the event that ended
        // the delay.
        plat::EventQueue::stopPeriodicEvents();
        if (tracker) tracker->trackMouseDownInView(mouseDown, view);
        started = true;
    }

    void mouseUp(plat::Event* event)
    {
        // A release before tracking started is a quick click: the tracker gets only the halt call
        // and never sees the mouse-down.
        if (started) {
            if (tracker) tracker->trackMouseUpInView(event, view);
        } else {
            plat::EventQueue::stopPeriodicEvents();
            if (tracker) tracker->haltWithMouseUpInView(event, view);
        }
        // An abort from inside the tracker's handler leaves `result` null, even though the release
        // did arrive.
        if (aborted()) return;
        result = event;
        gTrackingView = nullptr;
    }

    void dragged(plat::Event* event)
    {
        // A new drag replaces the one being repeated, so its timer stops before another may be
        // started below.
        if (started && held) {
            held = nullptr;
            plat::EventQueue::stopPeriodicEvents();
        } else if (!started) {
            start();
        }
        // Without a tracker, each drag autoscrolls.
        bool shouldAutoscroll = true;
        if (tracker) {
            shouldAutoscroll = tracker->trackingViewShouldAutoscrollWithMouseEvent(view, event);
            if (aborted()) return;
        }
        if (shouldAutoscroll) {
            held = event;
            // Started whether or not the view scrolls now; the first tick that scrolls nothing
            // stops it again in periodic().
            plat::EventQueue::startPeriodicEvents(AutoscrollPeriod, AutoscrollPeriod);
            bool scrolled = view->autoscroll(event);
            if (tracker) tracker->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
            if (aborted()) return;
        }
        // Comes after the scroll, so a tracker converting the location into the view sees the
        // content where it now is.
        if (tracker) tracker->trackMouseDraggedInView(event, view);
    }

    void flagsChanged(plat::Event* event)
    {
        // A modifier change ends the start delay early, so the tracker has its mouse-down before
        // it hears of the flags.
        if (!started) start();
        if (tracker) tracker->trackFlagsChangedInView(event, view);
    }

    void periodic()
    {
        if (!started) {
            // The end of the start delay.
            start();
            return;
        }
        // Ticks count only while a drag is held; any other is ignored.
        if (!held) return;
        plat::Ref<plat::Event> again = held;
        bool scrolled = view->autoscroll(again.get());
        if (tracker) tracker->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, again.get());
        if (aborted()) return;
        if (scrolled) {
            // The content moved under the resting pointer: to the tracker that is a drag.
            if (tracker) tracker->trackMouseDraggedInView(again.get(), view);
        } else {
            held = nullptr;
            plat::EventQueue::stopPeriodicEvents();
        }
    }

    // What is left of a loop however it ends: no periodic event may outlive it, or the next
    // loop would take one for the end of its own delay.
    void finish()
    {
        held = nullptr;
        plat::EventQueue::stopPeriodicEvents();
    }
};

void logTrackingException(const std::string& description)
{
    plat::log("Exception was raised while tracking mouse. Tracking is aborted.");
    plat::log("(" + description + ")");
}

} // namespace

plat::View* BT_mouseTrackingView() { return gTrackingView; }

void BT_abortMouseTracking(plat::View*) { gTrackingView = nullptr; }

plat::Ref<plat::Event> BT_trackMouseWithEventTracker(plat::View* view, plat::Event* mouseDown, BTMouseTracker* tracker)
{
    return BT_trackMouseWithEventTrackerStartDelay(view, mouseDown, tracker, BTDefaultMouseTrackingStartDelay);
}

plat::Ref<plat::Event> BT_trackMouseWithEventTrackerStartDelay(
    plat::View* view, plat::Event* mouseDown, BTMouseTracker* tracker, double startDelay)
{
    if (!view || !mouseDown) return nullptr;
    plat::Ref<plat::View> keepView(view);
    // Delivery of the mouse-down may wait for the start delay, so the loop holds the event until
    // then.
    plat::Ref<plat::Event> keepDown(mouseDown);
    Loop loop;
    loop.view = view;
    loop.mouseDown = mouseDown;
    loop.tracker = tracker;
    // Takes over from a loop already running further up the stack.
    gTrackingView = view;
    try {
        if (startDelay == 0) {
            if (tracker) tracker->trackMouseDownInView(mouseDown, view);
            loop.started = true;
        } else {
            // Exactly one periodic event, at the end of the delay.
            plat::EventQueue::startPeriodicEvents(startDelay, std::numeric_limits<double>::max());
        }
        while (gTrackingView) {
            // One pool per event, so a long drag does not pile up autoreleased objects. The
            // release event outlives its pool because `result` holds a reference.
            plat::AutoreleasePool pool;
            plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
                plat::EventMask::Any, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
            if (!event) continue;
            switch (event->type()) {
            case plat::EventType::LeftMouseUp:
                loop.mouseUp(event.get());
                break;
            case plat::EventType::LeftMouseDragged:
                event = mergeQueuedDrags(std::move(event));
                loop.dragged(event.get());
                break;
            case plat::EventType::FlagsChanged:
                loop.flagsChanged(event.get());
                break;
            case plat::EventType::Periodic:
                loop.periodic();
                break;
            // Other events have already been taken from the queue, so they are discarded, not
            // delivered after tracking.
            default:
                break;
            }
        }
    } catch (const plat::Exception& e) {
        // The timer and the global pointer are reset before logging, and the bare throw passes the
        // original exception on unchanged.
        loop.finish();
        gTrackingView = nullptr;
        logTrackingException(e.name() + ": " + e.reason());
        throw;
    } catch (const std::exception& e) {
        loop.finish();
        gTrackingView = nullptr;
        logTrackingException(e.what());
        throw;
    } catch (...) {
        loop.finish();
        gTrackingView = nullptr;
        logTrackingException("an exception of unknown type");
        throw;
    }
    loop.finish();
    return loop.result;
}
