// The modal loop of one mouse press: from the mouse-down until the mouse-up it pulls the events
// itself, coalesces drags, hands each event to its client, keeps the cursor, and scrolls the view
// when the mouse is dragged outside the visible part of a scrolled view.
//
//   auto tracker = plat::make<KXMoveCardObjectTracker>();
//   tracker->setTrackingObject(node);
//   auto loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view, tracker.get());
//   loop->runWithMouseDownEvent(mouseDown);
//   if (loop->wasTracked()) ...   // a drag was seen
//
// One pass of the loop: wait for the next event (the event-tracking run-loop mode), and when it
// is a drag, look ahead in the queue without waiting (the private mode
// KXEventQueueParsingRunLoopMode, so only that mode's timers and sources run while peeking) and
// take the later drags in its place, so a slow client sees only the latest position. A mouse-up,
// a modifier change, a periodic event while autoscrolling and a key the client handles stop the
// look-ahead; any other event met there is dropped. Then the event goes to the client, and the
// cursor is set.
//
// What comes from outside is checked: an event of another window is taken only when it is a
// left-mouse up (it ends the press; the platform ends a press whose grab breaks or whose window
// goes with such an up), any other event of another window is dropped, and a drag whose location
// is not finite is dropped (the client never sees it, the last location stays).
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

class KXCursor;
class KXMouseTracker;
class KXTrackingLoop;

namespace plat {
class Event;
class View;
} // namespace plat

// The run-loop mode the look-ahead runs in.
inline constexpr const char* KXEventQueueParsingRunLoopMode = "KXEventQueueParsingRunLoopMode";

// The client of a loop: an object (a plat::Object) that also derives from this class. The four
// handlers are required; the others are optional, and the loop asks the `...Handles...` and
// `...Overrides...` questions once per run instead of a responds-to test.
class KXTrackingLoopClient {
public:
    QUOR_PROTOCOL_DECL()
    static KXTrackingLoopClient* of(plat::Object* object) { return dynamic_cast<KXTrackingLoopClient*>(object); }
    virtual ~KXTrackingLoopClient() = default;

    virtual void handleMouseDownInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) = 0;
    virtual void handleMouseDraggedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) = 0;
    virtual void handleMouseUpInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) = 0;
    virtual void handleFlagsChangedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) = 0;

    // Keys pressed and released during the press; without them they are dropped.
    virtual bool clientHandlesKeyDown() const { return false; }
    virtual bool clientHandlesKeyUp() const { return false; }
    virtual void handleKeyDownInTrackingLoop(plat::Event*, KXTrackingLoop*) { }
    virtual void handleKeyUpInTrackingLoop(plat::Event*, KXTrackingLoop*) { }
    // The cursor to show for an event; null leaves it to the loop.
    virtual bool clientOverridesCursor() const { return false; }
    virtual plat::Ref<KXCursor> cursorWithMouseEventInTrackingLoop(plat::Event* event, KXTrackingLoop* loop);
    // Autoscrolling clients: may this drag scroll, and it did.
    virtual bool trackingLoopShouldAutoscrollWithMouseEvent(KXTrackingLoop*, plat::Event*) { return true; }
    virtual void trackingLoopDidAutoscrollWithMouseEvent(KXTrackingLoop*, plat::Event*) { }
};

// A client that wants its view scrolled when dragged outside it (a marker: it adds nothing).
class KXAutoscrollingTrackingLoopClient : public virtual KXTrackingLoopClient {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTrackingLoop : public plat::Object {
    QUOR_OBJECT(KXTrackingLoop, plat::Object)
public:
    // The client is an object deriving from KXTrackingLoopClient (else the loop runs without
    // one); it is not retained by the loop, only for the length of a run. The view is retained.
    KXTrackingLoop(plat::View* view, plat::Object* client, bool autoscrolling);
    static plat::Ref<KXTrackingLoop> autoscrollingTrackingLoopWithViewClient(plat::View* view, plat::Object* client);
    static plat::Ref<KXTrackingLoop> nonAutoscrollingTrackingLoopWithViewClient(plat::View* view, plat::Object* client);
    // Autoscrolling exactly when the client adopts KXAutoscrollingTrackingLoopClient.
    static plat::Ref<KXTrackingLoop> trackingLoopWithViewClient(plat::View* view, plat::Object* client);

    // Tracks until the mouse-up (or pause or abort). A nested run on the same loop returns at
    // once.
    void runWithMouseDownEvent(plat::Event* mouseDown);
    // The loop ends before it waits for another event.
    void abort() { isAborted_ = true; }
    // The loop ends after the event being handled (drags arriving meanwhile are not passed on).
    void pause() { isRunning_ = false; }
    void resume() { isRunning_ = true; }

    plat::View* view() const { return view_.get(); }
    plat::Object* client() const { return client_; }
    plat::Object* autoscrollingClient() const { return isAutoscrollingEnabled_ ? client_ : nullptr; }
    bool supportsAutoscrolling() const { return isAutoscrollingEnabled_; }
    KXCursor* cursor() const { return cursor_.get(); }
    void setCursor(KXCursor* cursor);
    bool isRunning() const { return isRunning_; }
    bool isTracking() const { return isTracking_; }
    // A drag was seen during the run.
    bool wasTracked() const { return wasTracked_; }
    // The last location of the mouse-down, a drag or the mouse-up, in the view's coordinates.
    plat::Point lastMouseLocation() const { return lastMouseLocation_; }

    // MARK: Steps, callable on their own
    // Sets the client's cursor, else the loop's; with neither the view chooses (a KXView) and
    // `handledByView` becomes true.
    void updateCursorWithMouseEventHandledByView(plat::Event* event, bool* handledByView);
    // The drag to the client (and the autoscrolling client told), then the view's autoscroll.
    void autoscrollWithMouseDraggedEventWithClient(plat::Event* event, plat::Object* client);
    // Whether the drag lies outside the visible part of a scrolled view that is not fully shown.
    bool mouseEventShouldCauseAutoscrollingWithClient(plat::Event* event, plat::Object* client);

    // An event's location in `view` (its window's base coordinates converted; without a view the
    // location as it is).
    static plat::Point locationOfEventInView(plat::Event* event, plat::View* view);

protected:
    ~KXTrackingLoop() override;

private:
    // Whether the event belongs to the loop's press: events of another window are dropped, but
    // for a left-mouse up.
    bool acceptsEvent(plat::Event* event) const;
    // Takes the queued events after a drag: the last drag of the run of drags replaces it.
    plat::Ref<plat::Event> coalescedDrag(plat::Ref<plat::Event> drag, bool handlesKeyDown, bool handlesKeyUp);
    void startAutoscrollWithDrag(plat::Event* drag);
    void releaseHeldAutoscrollEvent();

    plat::Ref<plat::View> view_;
    plat::Object* client_ = nullptr;
    KXTrackingLoopClient* clientInterface_ = nullptr;
    plat::Ref<KXCursor> cursor_;
    plat::Ref<plat::Event> heldAutoscrollEvent_;
    plat::Point lastMouseLocation_;
    bool isRunning_ = false;
    bool isTracking_ = false;
    bool wasTracked_ = false;
    bool isAutoscrollingEnabled_ = false;
    bool isAborted_ = false;
    bool inRun_ = false;
};
