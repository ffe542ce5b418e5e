// A tool that follows the mouse through its own tracking loop (NSView+BTMouseTracking.h). The
// host may answer another tracker for the tool (mouseTrackingDelegateForTool); that tracker hears
// every call for the tool's own view before the tool does its work, and calls for any other view
// do nothing. This class makes that rule once: the release of a click that never started
// tracking and the two autoscroll calls go to the host's tracker alone (autoscrolling is allowed
// without one), and a subclass starts each of its own tracking calls with forwardToHostTracker.
//
// A C++ helper only: subclasses still name BTTool as their class's superclass and adopt
// BTMouseTracker themselves, so the class tree the runtime sees is the tools' own.
#pragma once

#include "paintkit/core/BTMouseTracker.h"
#include "paintkit/core/BTTool.h"

class BTTrackingTool : public BTTool, public BTMouseTracker {
public:
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

protected:
    // False, nothing told, when `view` is not the tool's own; else the host's tracker (if any)
    // hears `call` and the answer is true.
    bool forwardToHostTracker(
        void (BTMouseTracker::*call)(plat::Event*, plat::View*), plat::Event* event, plat::View* view);
};
