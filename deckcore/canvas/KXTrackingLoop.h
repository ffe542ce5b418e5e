// A modal mouse-tracking loop: run with a mouse-down event, it takes the left-button drags from
// the event queue and hands them to its client (a KXMouseTracker) until the button goes up.
//
// This is the least the player needs until the editor support's tracking loop comes: no
// autoscrolling, no cursor of its own. It waits only for left-drag and left-up events, so every
// other event (keys typed during a press, a timer's periodic event) stays queued, in order, for
// the normal dispatch after the loop.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

namespace plat {
class Event;
class View;
} // namespace plat

class KXMouseTracker : public plat::Object {
    QUOR_OBJECT(KXMouseTracker, plat::Object)
public:
    KXMouseTracker() = default;

    // Points are in the loop's view's coordinates. The plain tracker does nothing with them.
    virtual void startTrackingAtPointEvent(plat::Point, plat::Event*) { }
    virtual void continueTrackingAtPointEvent(plat::Point, plat::Event*) { }
    virtual void stopTrackingAtPointEvent(plat::Point, plat::Event*) { }
    // True when the tracking changed something (a move tracker: the object moved).
    virtual bool wasTracked() const { return false; }

protected:
    ~KXMouseTracker() override = default;
};

class KXTrackingLoop : public plat::Object {
    QUOR_OBJECT(KXTrackingLoop, plat::Object)
public:
    // `view` and `client` are retained for the loop's life.
    static plat::Ref<KXTrackingLoop> nonAutoscrollingTrackingLoopWithViewClient(
        plat::View* view, KXMouseTracker* client);

    // Tracks until the left button goes up (or no further event can come). A loop runs once at
    // a time; a nested run returns at once.
    void runWithMouseDownEvent(plat::Event* mouseDown);
    // The last place of the mouse the loop saw, in the view's coordinates.
    plat::Point lastMouseLocation() const { return lastMouseLocation_; }
    // The client's answer after the run.
    bool wasTracked() const { return client_ && client_->wasTracked(); }

    KXTrackingLoop() = default;

    // An event's location in `view` (the window's base coordinates converted; without a view the
    // location as it is).
    static plat::Point locationOfEventInView(plat::Event* event, plat::View* view);

protected:
    ~KXTrackingLoop() override = default;

private:
    plat::Ref<plat::View> view_;
    plat::Ref<KXMouseTracker> client_;
    plat::Point lastMouseLocation_;
    bool running_ = false;
};
