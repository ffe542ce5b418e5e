/*
 * Keeps tracking rectangles in step with a view's place in its window and supplies the crossings
 * that a re-added rectangle would miss. Geometry notifications from the view and its ancestors
 * lead to a pass over the zones, each of which compares its rectangle in window coordinates and
 * registers it again if it differs. A synthesized event travels through a zero-delay perform and
 * the event queue back to the zone's mouseEntered or mouseExited, which record the new side before
 * telling the owner. Leaving a window drops observers and rectangles but keeps the zones, so the
 * next window can revive them.
 */
#include "paintkit/core/BTTrackingView.h"

#include "paintkit/core/NSWindow+BTEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

constexpr const char* kDeferredPost = "postMouseEnteredExited";

// Half-open, so a point on the shared edge of two adjoining rectangles lies in just one: for x
// from 0 to 10, 0 is inside and 10 is not.
bool contains(const plat::Rect& r, plat::Point p)
{
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

} // namespace

QUOR_DEFINE_CLASS(BTTrackingZone, "BTTrackingZone")
QUOR_DEFINE_CLASS(BTTrackingView_BTTrackingZone, "BTTrackingView_BTTrackingZone", [](plat::Class& c) {
    // The cast picks the overload without arguments; the one taking a type is called directly and
    // needs no registration.
    c.method(kDeferredPost,
        static_cast<void (BTTrackingView_BTTrackingZone::*)()>(&BTTrackingView_BTTrackingZone::postMouseEnteredExited));
})
QUOR_DEFINE_CLASS(BTTrackingView_BTVisibleRectTrackingZone, "BTTrackingView_BTVisibleRectTrackingZone")
QUOR_DEFINE_CLASS(BTTrackingView, "BTTrackingView")

// MARK: - Zones

BTTrackingView_BTTrackingZone::BTTrackingView_BTTrackingZone(BTTrackingView* view, plat::Responder* owner)
    : view_(view)
    , owner_(owner)
{
}

void BTTrackingView_BTTrackingZone::activateAssumeInsidePostInitialMouseEntered(bool assumeInside, bool post)
{
    if (!view_ || !view_->window()) return;
    // With both flags the zone starts as outside, so that the entered event posted below is a real
    // change of side; with assumeInside alone it starts inside and nothing is posted.
    isInside_ = assumeInside && !post;
    plat::Rect rect = calculateTrackingRect();
    trackingRectTag_ = view_->addTrackingRect(rect, this, plat::Value(), isInside_);
    // Activity is read from this rectangle and not from the tag, so a tag of 0, taken as a
    // refusal, must leave it empty.
    windowTrackingRect_ = trackingRectTag_ ? view_->convertRectToView(rect, nullptr) : plat::Rect();
    if (trackingRectTag_ && assumeInside && post) postMouseEnteredExited(uint64_t(plat::EventType::MouseEntered));
}

void BTTrackingView_BTTrackingZone::deactivate()
{
    if (!isActive()) return;
    if (view_) view_->removeTrackingRect(trackingRectTag_);
    isInside_ = false;
    // Clearing the rectangle is what makes isActive() false, so a second call returns at once.
    windowTrackingRect_ = plat::Rect();
}

void BTTrackingView_BTTrackingZone::reactivateIfNeeded()
{
    if (!view_ || !view_->window()) return;
    plat::Rect rect = calculateTrackingRect();
    plat::Rect windowRect = view_->convertRectToView(rect, nullptr);
    // The comparison is in window coordinates because a moved ancestor shifts the zone without
    // changing its view rectangle: (0, 0, 50, 50) stays the same in the view when the superview
    // moves by 10, but not in the window.
    if (isActive() && windowRect == windowTrackingRect_) return;
    if (isActive()) view_->removeTrackingRect(trackingRectTag_);
    bool inside = contains(windowRect, view_->window()->mouseLocationOutsideOfEventStream());
    // Registered with the old side on purpose: isInside_ changes only when an event arrives, and
    // the post below brings that event if the pointer is now on the other side.
    trackingRectTag_ = view_->addTrackingRect(rect, this, plat::Value(), isInside_);
    windowTrackingRect_ = trackingRectTag_ ? windowRect : plat::Rect();
    if (trackingRectTag_ && inside != isInside_)
        postMouseEnteredExited(uint64_t(inside ? plat::EventType::MouseEntered : plat::EventType::MouseExited));
}

void BTTrackingView_BTTrackingZone::discard()
{
    // The view's list may hold the last reference, and the removal below would then destroy the
    // zone while this method is still running.
    plat::Ref<BTTrackingView_BTTrackingZone> self(this);
    deactivate();
    plat::Thread::cancelPreviousPerformRequests(this);
    eventTypeToPost_ = 0;
    if (BTTrackingView* view = view_) {
        // Cleared before the view is called, so a nested discard finds no view and skips this
        // block.
        view_ = nullptr;
        view->BTTrackingView_removeTrackingZone(this);
    }
    windowTrackingRect_ = plat::Rect();
}

void BTTrackingView_BTTrackingZone::postMouseEnteredExited(uint64_t type)
{
    // Asked twice before the run loop comes round: one event, of the latest side.
    if (eventTypeToPost_ == 0) plat::Thread::performAfterDelay(this, plat::Sel(kDeferredPost), plat::Value(), 0);
    // The field is both the type and the mark that a post is under way, so it is written only
    // after the test for 0 above.
    eventTypeToPost_ = type;
}

void BTTrackingView_BTTrackingZone::postMouseEnteredExited()
{
    // The perform runs later, when the view may have left its window or gone; nothing is posted
    // then.
    if (eventTypeToPost_ == 0 || !view_ || !view_->window()) return;
    plat::Window* window = view_->window();
    plat::Event::Fields f;
    f.type = plat::EventType(eventTypeToPost_);
    f.locationInWindow = BT_effectiveMouseLocationWithEvent(window, nullptr);
    f.modifierFlags = BT_effectiveModifierFlagsWithEvent(window, nullptr);
    plat::Event* current = window->currentEvent();
    // The time is borrowed from the window's current event, and is 0 when there is none.
    f.timestamp = current ? current->timestamp() : 0;
    f.window = window;
    f.trackingNumber = trackingRectTag_;
    // Stays pending until the event arrives, so a second request meanwhile posts nothing more.
    plat::EventQueue::postEvent(plat::Event::create(f).get(), true);
}

// Takes the platform's events and the synthesized ones alike. The state is settled first, and a
// perform that has not yet run is cancelled, so it cannot report the same crossing again. owner_
// is a plain pointer: the owner must outlive the zone or have it discarded first.
void BTTrackingView_BTTrackingZone::mouseEntered(plat::Event* event)
{
    isInside_ = true;
    eventTypeToPost_ = 0;
    plat::Thread::cancelPreviousPerformRequests(this, plat::Sel(kDeferredPost), plat::Value());
    if (owner_) owner_->mouseEntered(event);
}

// The mirror of mouseEntered, with the same order: state, cancellation, then the owner.
void BTTrackingView_BTTrackingZone::mouseExited(plat::Event* event)
{
    isInside_ = false;
    eventTypeToPost_ = 0;
    plat::Thread::cancelPreviousPerformRequests(this, plat::Sel(kDeferredPost), plat::Value());
    if (owner_) owner_->mouseExited(event);
}

plat::Rect BTTrackingView_BTVisibleRectTrackingZone::calculateTrackingRect() const
{
    return view() ? view()->visibleRect() : plat::Rect();
}

// MARK: - The view

BTTrackingView::~BTTrackingView()
{
    BTTrackingView_removeViewObservers();
    for (auto& zone : trackingZones_) {
        // Zones can outlive the view, as addTrackingZoneForVisibleRectWithOwner hands out
        // references. The rectangle must be removed while view_ is still set; cutting view_
        // afterwards leaves such a zone inert instead of pointing at a dead view.
        zone->deactivate();
        plat::Thread::cancelPreviousPerformRequests(zone.get());
        zone->view_ = nullptr;
    }
}

plat::Ref<BTTrackingZone> BTTrackingView::addTrackingZoneForVisibleRectWithOwner(
    plat::Responder* owner, bool assumeInside, bool postInitialMouseEntered)
{
    // The view's list keeps its own reference, so the zone goes on tracking until it is discarded
    // even if the caller drops the result.
    auto zone = plat::make<BTTrackingView_BTVisibleRectTrackingZone>(this, owner);
    if (!BTTrackingView_addTrackingZone(zone.get(), assumeInside, postInitialMouseEntered)) return {};
    return zone;
}

bool BTTrackingView::BTTrackingView_prepareToTrackZones()
{
    // The flag keeps a second zone from registering the observers twice; outside a window the work
    // is left to viewDidMoveToWindow.
    if (window() && !isRegisteredForViewNotifications_) BTTrackingView_addViewObserversStartingFromView(this);
    return true;
}

bool BTTrackingView::BTTrackingView_addTrackingZone(
    BTTrackingView_BTTrackingZone* zone, bool assumeInside, bool postInitialMouseEntered)
{
    if (!zone || !BTTrackingView_prepareToTrackZones()) return false;
    // Outside a window both flags go unused: the zone stays on the outside, and if the pointer
    // lies within it once the view has a window, reactivateIfNeeded asks for an entered event.
    if (window()) zone->activateAssumeInsidePostInitialMouseEntered(assumeInside, postInitialMouseEntered);
    trackingZones_.push_back(zone);
    return true;
}

void BTTrackingView::BTTrackingView_removeTrackingZone(BTTrackingView_BTTrackingZone* zone)
{
    auto it
        = std::find_if(trackingZones_.begin(), trackingZones_.end(), [zone](const auto& z) { return z.get() == zone; });
    if (it == trackingZones_.end()) return;
    // Keeps the zone alive past the erase, for the rest of this method.
    plat::Ref<BTTrackingView_BTTrackingZone> keep = *it;
    trackingZones_.erase(it);
    if (trackingZones_.empty()) BTTrackingView_removeViewObservers();
}

void BTTrackingView::BTTrackingView_addViewObserversStartingFromView(plat::View* from)
{
    // The centre keeps no strong reference: the callbacks hold the view weakly.
    plat::WeakRef<BTTrackingView> weak(this);
    auto changed = [weak](const plat::Notification&) {
        if (plat::Ref<BTTrackingView> view = weak.lock()) view->BTTrackingView_viewDidChangeGeometry();
    };
    auto& center = plat::NotificationCenter::defaultCenter();
    // A frame or bounds change anywhere up the chain can move the view within the window, so every
    // ancestor is observed, not just the view.
    for (plat::View* v = from; v; v = v->superview()) {
        center.addObserver(this, changed, plat::ViewFrameDidChangeNotification, v);
        center.addObserver(this, changed, plat::ViewBoundsDidChangeNotification, v);
    }
    isRegisteredForViewNotifications_ = true;
}

void BTTrackingView::BTTrackingView_removeViewObservers()
{
    if (!isRegisteredForViewNotifications_) return;
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    isRegisteredForViewNotifications_ = false;
}

void BTTrackingView::BTTrackingView_viewDidChangeGeometry()
{
    if (!window()) return;
    // Walks a copy that holds references, so a zone discarded during the pass neither upsets the
    // loop nor is destroyed under it.
    auto zones = trackingZones_;
    for (auto& zone : zones) zone->reactivateIfNeeded();
}

void BTTrackingView::viewWillMoveToWindow(plat::Window* window)
{
    // Done before the move, while the view still belongs to the old window in which the rectangles
    // were registered.
    BTTrackingView_removeViewObservers();
    for (auto& zone : trackingZones_) zone->deactivate();
    plat::View::viewWillMoveToWindow(window);
}

void BTTrackingView::viewDidMoveToWindow()
{
    plat::View::viewDidMoveToWindow();
    if (!window()) return;
    if (!trackingZones_.empty()) BTTrackingView_addViewObserversStartingFromView(this);
    // Deactivation left every zone on the outside, so a pointer already within a zone in the new
    // window gets an entered event here.
    BTTrackingView_viewDidChangeGeometry();
}
