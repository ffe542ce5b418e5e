// A view that keeps tracking zones: rectangles of the view that report the pointer entering and
// leaving to an owner, kept in step with the view's geometry (its frame and bounds and those of
// its ancestors) and with its window. When a zone is re-established while the pointer already
// lies on the other side, the zone synthesizes the entered or exited event the platform would
// not send, once, on the next pass of the run loop, at the front of the event queue.
//
// A zone works only while the view is in a window; outside one it waits, inactive, and comes to
// life when the view is put in a window.
//
// Main thread only.
#pragma once

#include "platform/ui/View.h"

#include <vector>

class BTTrackingView;

// The public face of a zone; in itself it tracks nothing.
class BTTrackingZone : public plat::Responder {
    QUOR_OBJECT(BTTrackingZone, plat::Responder)
public:
    BTTrackingZone() = default;
    virtual BTTrackingView* view() const { return nullptr; }
    // Hears mouseEntered and mouseExited; not retained.
    virtual plat::Responder* owner() const { return nullptr; }
    virtual bool isActive() const { return false; }
    // In window coordinates while active; the zero rectangle otherwise.
    virtual plat::Rect windowTrackingRect() const { return {}; }
    virtual int64_t trackingRectTag() const { return 0; }
    // Stops tracking and leaves the view.
    virtual void discard() { }
};

class BTTrackingView_BTTrackingZone : public BTTrackingZone {
    QUOR_OBJECT(BTTrackingView_BTTrackingZone, BTTrackingZone)
public:
    BTTrackingView_BTTrackingZone() = default;
    BTTrackingView_BTTrackingZone(BTTrackingView* view, plat::Responder* owner);

    BTTrackingView* view() const override { return view_; }
    plat::Responder* owner() const override { return owner_; }
    bool isActive() const override { return !windowTrackingRect_.isEmpty(); }
    plat::Rect windowTrackingRect() const override { return windowTrackingRect_; }
    int64_t trackingRectTag() const override { return trackingRectTag_; }
    void discard() override;
    // The side the pointer is believed on.
    bool isInside() const { return isInside_; }
    // The entered (8) or exited (9) event waiting to be posted, 0 for none.
    uint64_t eventTypeToPost() const { return eventTypeToPost_; }

    // With `assumeInside` and not `postInitialMouseEntered` the pointer is taken to be inside;
    // with both an entered event is synthesized.
    void activateAssumeInsidePostInitialMouseEntered(bool assumeInside, bool postInitialMouseEntered);
    void deactivate();
    // After a geometry change: a new platform rectangle when the zone moved, and the event the
    // platform will not send when the pointer is now on the other side.
    void reactivateIfNeeded();
    void mouseEntered(plat::Event* event) override;
    void mouseExited(plat::Event* event) override;
    // Asks for a synthesized event of that type; asking again before it is posted replaces it.
    void postMouseEnteredExited(uint64_t type);
    // The deferred post (reached by name from the run loop: "postMouseEnteredExited").
    void postMouseEnteredExited();
    // In view coordinates; the zero rectangle for the plain zone.
    virtual plat::Rect calculateTrackingRect() const { return {}; }

private:
    friend class BTTrackingView;
    BTTrackingView* view_ = nullptr;
    plat::Responder* owner_ = nullptr;
    int64_t trackingRectTag_ = 0;
    plat::Rect windowTrackingRect_;
    bool isInside_ = false;
    uint64_t eventTypeToPost_ = 0;
};

// A zone over the view's visible rectangle.
class BTTrackingView_BTVisibleRectTrackingZone : public BTTrackingView_BTTrackingZone {
    QUOR_OBJECT(BTTrackingView_BTVisibleRectTrackingZone, BTTrackingView_BTTrackingZone)
public:
    BTTrackingView_BTVisibleRectTrackingZone() = default;
    using BTTrackingView_BTTrackingZone::BTTrackingView_BTTrackingZone;
    plat::Rect calculateTrackingRect() const override;
};

class BTTrackingView : public plat::View {
    QUOR_OBJECT(BTTrackingView, plat::View)
public:
    BTTrackingView() = default;

    // A zone over the visible rectangle that tells `owner`; null when the zone cannot be kept.
    plat::Ref<BTTrackingZone> addTrackingZoneForVisibleRectWithOwner(
        plat::Responder* owner, bool assumeInside, bool postInitialMouseEntered);
    const std::vector<plat::Ref<BTTrackingView_BTTrackingZone>>& trackingZones() const { return trackingZones_; }

    void viewWillMoveToWindow(plat::Window* window) override;
    void viewDidMoveToWindow() override;

    // Called by a zone that is discarded.
    void BTTrackingView_removeTrackingZone(BTTrackingView_BTTrackingZone* zone);
    // Every zone re-established as needed (geometry notifications land here).
    void BTTrackingView_viewDidChangeGeometry();

protected:
    ~BTTrackingView() override;

private:
    bool BTTrackingView_addTrackingZone(
        BTTrackingView_BTTrackingZone* zone, bool assumeInside, bool postInitialMouseEntered);
    bool BTTrackingView_prepareToTrackZones();
    void BTTrackingView_addViewObserversStartingFromView(plat::View* view);
    void BTTrackingView_removeViewObservers();

    std::vector<plat::Ref<BTTrackingView_BTTrackingZone>> trackingZones_;
    bool isRegisteredForViewNotifications_ = false;
};
