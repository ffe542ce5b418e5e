/*
 * Pulls events from the queue for the length of one mouse press and passes each to the client.
 * runWithMouseDownEvent drives the rest: acceptsEvent filters, coalescedDrag thins out queued
 * drags, and a drag then goes either straight to the client or into startAutoscrollWithDrag.
 * Autoscrolling keeps its drag in heldAutoscrollEvent_ and turns on periodic events, each of which
 * replays it until a new drag arrives or the run ends. The client steers through flags that the
 * loop reads between steps: isAborted_ before waiting, isRunning_ after handling.
 */
#include "deckcore/canvas/KXTrackingLoop.h"

#include "deckcore/model/KXCursor.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <optional>

QUOR_DEFINE_PROTOCOL(KXTrackingLoopClient, "KXTrackingLoopClient")
QUOR_DEFINE_PROTOCOL(
    KXAutoscrollingTrackingLoopClient, "KXAutoscrollingTrackingLoopClient", &KXTrackingLoopClient::protocol())
QUOR_DEFINE_CLASS(KXTrackingLoop, "KXTrackingLoop")

namespace {

// The delay before the first periodic event of autoscrolling, and their period (seconds).
constexpr double kAutoscrollInterval = 0.15;
// How far outside the visible rectangle a drag still scrolls at full speed.
constexpr double kAutoscrollMargin = 5;

// Equal within a fraction of the rectangles' extent on each axis, so that a clip view whose
// origin differs from the view's by rounding still counts as showing all of it.
bool rectsNearlyEqual(plat::Rect a, plat::Rect b, double tolerance)
{
    auto near = [tolerance](double p, double q, double magnitude) {
        if (magnitude == 0) magnitude = 1;
        return std::fabs(p - q) <= tolerance * magnitude;
    };
    // Origin and size on one axis share this magnitude, so an origin near zero is not held to a
    // tolerance near zero. For a rectangle from 0 to 1000 and a tolerance of 0.0005, differences
    // up to 0.5 count as equal.
    const double mx
        = std::max(std::fabs(a.origin.x) + std::fabs(a.size.width), std::fabs(b.origin.x) + std::fabs(b.size.width));
    const double my
        = std::max(std::fabs(a.origin.y) + std::fabs(a.size.height), std::fabs(b.origin.y) + std::fabs(b.size.height));
    return near(a.origin.x, b.origin.x, mx) && near(a.size.width, b.size.width, mx) && near(a.origin.y, b.origin.y, my)
        && near(a.size.height, b.size.height, my);
}

bool isDrag(const plat::Event* event) { return event && event->type() == plat::EventType::LeftMouseDragged; }

} // namespace

// A null answer sends updateCursorWithMouseEventHandledByView on to the loop's own cursor, and
// after that to the view.
plat::Ref<KXCursor> KXTrackingLoopClient::cursorWithMouseEventInTrackingLoop(plat::Event*, KXTrackingLoop*)
{
    return nullptr;
}

KXTrackingLoop::KXTrackingLoop(plat::View* view, plat::Object* client, bool autoscrolling)
    : view_(view)
    , client_(client)
    , clientInterface_(KXTrackingLoopClient::of(client))
    , isAutoscrollingEnabled_(autoscrolling)
{
    // Clearing both together keeps the rule that client_ is set only when clientInterface_ is.
    // autoscrollingClient() then returns null too, so a loop without a usable client does not
    // autoscroll.
    if (!clientInterface_) client_ = nullptr;
}

KXTrackingLoop::~KXTrackingLoop() = default;

plat::Ref<KXTrackingLoop> KXTrackingLoop::autoscrollingTrackingLoopWithViewClient(
    plat::View* view, plat::Object* client)
{
    return plat::make<KXTrackingLoop>(view, client, true);
}

plat::Ref<KXTrackingLoop> KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(
    plat::View* view, plat::Object* client)
{
    return plat::make<KXTrackingLoop>(view, client, false);
}

plat::Ref<KXTrackingLoop> KXTrackingLoop::trackingLoopWithViewClient(plat::View* view, plat::Object* client)
{
    return plat::make<KXTrackingLoop>(
        view, client, client && client->conformsToProtocol(KXAutoscrollingTrackingLoopClient::protocol()));
}

void KXTrackingLoop::setCursor(KXCursor* cursor) { cursor_ = cursor; }

plat::Point KXTrackingLoop::locationOfEventInView(plat::Event* event, plat::View* view)
{
    if (!event) return {};
    return view ? view->convertPointFromView(event->locationInWindow(), nullptr) : event->locationInWindow();
}

bool KXTrackingLoop::acceptsEvent(plat::Event* event) const
{
    // Events without a window (periodic events, posted ones) belong to whoever takes them.
    plat::Window* window = view_ ? view_->window() : nullptr;
    // With no view, or a view in no window, `window` is null, and an event that does carry a
    // window is refused unless it is the mouse-up.
    if (!event->window() || event->window() == window) return true;
    return event->type() == plat::EventType::LeftMouseUp;
}

void KXTrackingLoop::runWithMouseDownEvent(plat::Event* mouseDown)
{
    // inRun_ is separate from isRunning_ because pause() clears the latter while a handler is
    // still on the stack, and a nested run must be refused then as well.
    if (inRun_ || !mouseDown) return;
    // The client may be released by an action run during the press; the loop by its maker.
    plat::Ref<KXTrackingLoop> keepLoop(this);
    // client_, clientInterface_ and autoscrollClient are bare pointers to this one object, so this
    // reference keeps all three usable until the run returns.
    plat::Ref<plat::Object> keepClient(client_);
    plat::Ref<plat::Event> keepDown(mouseDown);
    inRun_ = true;
    isRunning_ = true;
    isAborted_ = false;
    plat::Object* autoscrollClient = autoscrollingClient();

    // If this handler calls abort(), the loop below is not entered. If it calls pause(), the loop
    // still waits for a next event and ends once that one is dealt with.
    if (clientInterface_) clientInterface_->handleMouseDownInTrackingLoop(mouseDown, this);
    updateCursorWithMouseEventHandledByView(mouseDown, nullptr);
    const plat::Point downLocation = locationOfEventInView(mouseDown, view_.get());
    if (plat::pointIsFinite(downLocation)) lastMouseLocation_ = downLocation;

    const bool handlesKeyDown = clientInterface_ && clientInterface_->clientHandlesKeyDown();
    const bool handlesKeyUp = clientInterface_ && clientInterface_->clientHandlesKeyUp();

    // Each pass drains what the previous one autoreleased. Doing so at the top also covers the
    // passes left by `continue`, so a long press does not pile up objects.
    std::optional<plat::AutoreleasePool> pool;
    while (!isAborted_) {
        pool.reset();
        pool.emplace();
        plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
            plat::EventMask::Any, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
        if (!event) {
            // No further event can come: end the press where the mouse was last seen.
            plat::Event::Fields up = mouseDown->fields();
            up.type = plat::EventType::LeftMouseUp;
            // lastMouseLocation_ is in view coordinates while an event carries window coordinates.
            // The mouse-up case below converts the point back again.
            up.locationInWindow = view_ ? view_->convertPointToView(lastMouseLocation_, nullptr) : lastMouseLocation_;
            up.window = mouseDown->window();
            event = plat::Event::create(up);
        }
        if (!acceptsEvent(event.get())) continue;
        if (isDrag(event.get())) {
            event = coalescedDrag(event, handlesKeyDown, handlesKeyUp);
            // Checked after coalescing, not before: a drag at a bad place may have been replaced
            // by a good one queued behind it.
            if (!plat::pointIsFinite(event->locationInWindow())) continue;
        }

        bool flagsChanged = false;
        switch (event->type()) {
        case plat::EventType::LeftMouseUp: {
            // The client is called before the state changes, so it still finds isTracking() as the
            // drags left it and the previous lastMouseLocation(). A resume() from here has no
            // effect, since isRunning_ is cleared afterwards.
            if (clientInterface_) clientInterface_->handleMouseUpInTrackingLoop(event.get(), this);
            isTracking_ = false;
            isRunning_ = false;
            // The place of a release in another window means nothing in this view.
            const plat::Point location = locationOfEventInView(event.get(), view_.get());
            const bool ownWindow = !event->window() || !view_ || event->window() == view_->window();
            if (ownWindow && plat::pointIsFinite(location)) lastMouseLocation_ = location;
            break;
        }
        case plat::EventType::LeftMouseDragged:
            isTracking_ = true;
            wasTracked_ = true;
            // A fresh drag outdates the held one. If it lies outside too, startAutoscrollWithDrag
            // holds it and starts the periodic events anew.
            if (autoscrollClient && heldAutoscrollEvent_) releaseHeldAutoscrollEvent();
            // The autoscroll path delivers the drag to the client itself, so the plain delivery is
            // the alternative; doing both would hand over the same drag twice.
            if (autoscrollClient && mouseEventShouldCauseAutoscrollingWithClient(event.get(), autoscrollClient)) {
                if (isRunning_) startAutoscrollWithDrag(event.get());
            } else if (isRunning_ && clientInterface_) {
                clientInterface_->handleMouseDraggedInTrackingLoop(event.get(), this);
            }
            break;
        case plat::EventType::KeyDown:
            if (handlesKeyDown) clientInterface_->handleKeyDownInTrackingLoop(event.get(), this);
            break;
        case plat::EventType::KeyUp:
            if (handlesKeyUp) clientInterface_->handleKeyUpInTrackingLoop(event.get(), this);
            break;
        case plat::EventType::FlagsChanged:
            if (clientInterface_) clientInterface_->handleFlagsChangedInTrackingLoop(event.get(), this);
            flagsChanged = true;
            break;
        case plat::EventType::Periodic:
            // The mouse may be still, but the view has scrolled beneath it, so the same window
            // location now converts to a new place in the view and the client's drag goes on.
            if (autoscrollClient && heldAutoscrollEvent_) {
                plat::Ref<plat::Event> held = heldAutoscrollEvent_;
                autoscrollWithMouseDraggedEventWithClient(held.get(), autoscrollClient);
            }
            break;
        default:
            break;
        }
        // A modifier change skips the cursor update, and when the client has paused the loop, the
        // final cursor step as well.
        if (flagsChanged) {
            if (!isRunning_) break;
            continue;
        }

        bool handledByView = false;
        updateCursorWithMouseEventHandledByView(event.get(), &handledByView);
        if (isRunning_) {
            // Recorded after the client has handled the drag, so that within its handler
            // lastMouseLocation() is still the previous place. It is the real location, not the
            // one startAutoscrollWithDrag may have moved.
            if (isDrag(event.get())) lastMouseLocation_ = locationOfEventInView(event.get(), view_.get());
            continue;
        }
        // The press is over, so a cursor set by the client or the loop gives way to the view's
        // choice; if the view has just chosen, it is not asked twice.
        if (!handledByView)
            if (auto* view = plat::objectCast<KXView>(view_.get())) view->updateCursorWithMouseEvent(event.get());
        break;
    }
    pool.reset();
    // Abort, pause and mouse-up all come through here; otherwise periodic events would keep
    // arriving after the press.
    if (heldAutoscrollEvent_) releaseHeldAutoscrollEvent();
    isRunning_ = false;
    isTracking_ = false;
    inRun_ = false;
}

plat::Ref<plat::Event> KXTrackingLoop::coalescedDrag(
    plat::Ref<plat::Event> drag, bool handlesKeyDown, bool handlesKeyUp)
{
    for (;;) {
        // Only peeks, so an event that stops the look-ahead stays queued for the next pass. With
        // drag A in hand and drag B, drag C and a mouse-up queued, C is returned and the mouse-up
        // is still first.
        plat::Ref<plat::Event> next = plat::EventQueue::nextEventMatchingMask(
            plat::EventMask::Any, plat::Date {}, KXEventQueueParsingRunLoopMode, false);
        if (!next) break;
        const plat::EventType type = next->type();
        if (type == plat::EventType::LeftMouseUp || type == plat::EventType::FlagsChanged
            || (type == plat::EventType::Periodic && autoscrollingClient())
            || (type == plat::EventType::KeyDown && handlesKeyDown) || (type == plat::EventType::KeyUp && handlesKeyUp))
            break;
        // Take exactly the event looked at (it is still first among the queued events).
        plat::Ref<plat::Event> taken = plat::EventQueue::nextEventMatchingMask(
            plat::EventMask::of(type), plat::Date {}, KXEventQueueParsingRunLoopMode, true);
        // Without this exit, an event that can be seen but not taken would be peeked at forever.
        if (!taken) break;
        // A drag of another window, or one at a place that is not finite, does not replace a
        // good one.
        if (isDrag(taken.get()) && acceptsEvent(taken.get()) && plat::pointIsFinite(taken->locationInWindow()))
            drag = taken;
    }
    return drag;
}

void KXTrackingLoop::updateCursorWithMouseEventHandledByView(plat::Event* event, bool* handledByView)
{
    plat::Ref<KXCursor> cursor;
    if (clientInterface_ && clientInterface_->clientOverridesCursor())
        cursor = clientInterface_->cursorWithMouseEventInTrackingLoop(event, this);
    if (!cursor) cursor = cursor_;
    if (cursor) {
        cursor->set();
        if (handledByView) *handledByView = false;
        return;
    }
    // A view that is not a KXView sets no cursor here, yet `handledByView` still becomes true.
    if (auto* view = plat::objectCast<KXView>(view_.get())) view->updateCursorWithMouseEvent(event);
    if (handledByView) *handledByView = true;
}

// MARK: - Autoscrolling

bool KXTrackingLoop::mouseEventShouldCauseAutoscrollingWithClient(plat::Event* event, plat::Object* client)
{
    if (!event || !view_) return false;
    plat::ScrollView* scrollView = plat::ScrollView::enclosingScrollView(view_.get());
    plat::ClipView* clip = scrollView ? scrollView->contentView() : nullptr;
    if (!clip) return false;
    const plat::Rect bounds = view_->bounds();
    const plat::Rect visible = plat::rectIntersection(clip->documentVisibleRect(), bounds);
    // A view that is fully shown has nowhere to scroll, so its drags go to the client as plain
    // ones, even outside the clip view.
    if (rectsNearlyEqual(visible, bounds, 0.0005)) return false;
    const plat::Point inClip = clip->convertPointFromView(event->locationInWindow(), nullptr);
    if (!plat::pointIsFinite(inClip) || plat::rectContainsPoint(clip->bounds(), inClip)) return false;
    KXTrackingLoopClient* answering = KXTrackingLoopClient::of(client);
    return answering ? answering->trackingLoopShouldAutoscrollWithMouseEvent(this, event) : true;
}

void KXTrackingLoop::startAutoscrollWithDrag(plat::Event* drag)
{
    // view_ is used unchecked: callers must first have had a true answer from
    // mouseEventShouldCauseAutoscrollingWithClient, which requires a view.
    const plat::Rect visible = view_->convertRectToView(view_->visibleRect(), nullptr);
    // With x visible from 100 to 300, this spans 95 to 305. A drag at 340 moving right is held at
    // 305, one moving left at 300, and one at 302 stays as it is.
    const plat::Rect grown = plat::rectInset(visible, -kAutoscrollMargin, -kAutoscrollMargin);
    const plat::Point location = drag->locationInWindow();
    plat::Point moved = location;
    const double minX = grown.origin.x, maxX = grown.origin.x + grown.size.width;
    const double minY = grown.origin.y, maxY = grown.origin.y + grown.size.height;
    // Drag deltas grow downward on the screen: still moving away keeps the outer edge, moving
    // back puts the location on the visible edge, which stops the scrolling.
    if (location.x < minX)
        moved.x = drag->deltaX() <= 0 ? minX : visible.origin.x;
    else if (location.x > maxX)
        moved.x = drag->deltaX() >= 0 ? maxX : visible.origin.x + visible.size.width;
    // The signs are the reverse of those for x, because window y grows upward while deltaY grows
    // downward: below the lower edge, a positive deltaY means moving further away.
    if (location.y < minY)
        moved.y = drag->deltaY() >= 0 ? minY : visible.origin.y;
    else if (location.y > maxY)
        moved.y = drag->deltaY() <= 0 ? maxY : visible.origin.y + visible.size.height;

    if (moved == location) {
        heldAutoscrollEvent_ = drag;
    } else {
        plat::Event::Fields fields = drag->fields();
        fields.locationInWindow = moved;
        fields.window = drag->window();
        fields.eventNumber = drag->eventNumber() + 1;
        heldAutoscrollEvent_ = plat::Event::create(fields);
    }
    plat::EventQueue::startPeriodicEvents(kAutoscrollInterval, kAutoscrollInterval);
    plat::Ref<plat::Event> held = heldAutoscrollEvent_;
    // Scrolls at once, as the first periodic event comes only after 0.15 seconds.
    autoscrollWithMouseDraggedEventWithClient(held.get(), autoscrollingClient());
}

void KXTrackingLoop::releaseHeldAutoscrollEvent()
{
    // The held event doubles as the sign that periodic events are on, so the two must be started
    // and ended together.
    heldAutoscrollEvent_ = nullptr;
    plat::EventQueue::stopPeriodicEvents();
}

void KXTrackingLoop::autoscrollWithMouseDraggedEventWithClient(plat::Event* event, plat::Object* client)
{
    if (!event) return;
    if (clientInterface_) clientInterface_->handleMouseDraggedInTrackingLoop(event, this);
    if (KXTrackingLoopClient* answering = KXTrackingLoopClient::of(client))
        answering->trackingLoopDidAutoscrollWithMouseEvent(this, event);
    // Scrolling comes last, so both client calls above still see the old scroll position and the
    // next replay sees the new one.
    if (view_) view_->autoscroll(event);
}
