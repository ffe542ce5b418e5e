// What a mouse-tracking loop (NSView+BTMouseTracking.h) tells the object that follows it. Every
// tracking tool adopts it; a host may answer another tracker (mouseTrackingDelegateForTool) that
// hears the same calls as the tool, before the tool does its own work.
#pragma once

#include "platform/runtime/Protocol.h"

namespace plat {
class Event;
class View;
} // namespace plat

class BTMouseTracker {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTMouseTracker() = default;
    // Once, when tracking starts, with the mouse-down event of the press.
    virtual void trackMouseDownInView(plat::Event* event, plat::View* view) = 0;
    // For each (merged) drag, and for each autoscroll step that moved the content.
    virtual void trackMouseDraggedInView(plat::Event* event, plat::View* view) = 0;
    virtual void trackFlagsChangedInView(plat::Event* event, plat::View* view) = 0;
    // At the release, when tracking had started.
    virtual void trackMouseUpInView(plat::Event* event, plat::View* view) = 0;
    // At the release, when tracking never started (a click within the start delay).
    virtual void haltWithMouseUpInView(plat::Event* event, plat::View* view) = 0;
    // Before each autoscroll start; NO keeps the view where it is.
    virtual bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) = 0;
    // After each autoscroll attempt, with whether the view scrolled.
    virtual void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) = 0;
};
