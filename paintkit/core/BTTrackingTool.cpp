/*
 * Puts one gate, the own-view test, in front of mouseTrackingDelegate(), which is asked anew on
 * every call, as no tracker is kept here.
 */
#include "paintkit/core/BTTrackingTool.h"

bool BTTrackingTool::forwardToHostTracker(
    void (BTMouseTracker::*call)(plat::Event*, plat::View*), plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return false;
    // True tells the caller that the view is the tool's own, not that a tracker heard the call:
    // without a delegate the answer is still true.
    if (BTMouseTracker* tracker = mouseTrackingDelegate()) (tracker->*call)(event, view);
    return true;
}

void BTTrackingTool::haltWithMouseUpInView(plat::Event* event, plat::View* view)
{
    forwardToHostTracker(&BTMouseTracker::haltWithMouseUpInView, event, view);
}

bool BTTrackingTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event)
{
    // A foreign view and a missing delegate both end as a null tracker, hence the same answer,
    // true.
    BTMouseTracker* tracker = isOwnTrackingView(view) ? mouseTrackingDelegate() : nullptr;
    return tracker ? tracker->trackingViewShouldAutoscrollWithMouseEvent(view, event) : true;
}

void BTTrackingTool::trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* tracker = mouseTrackingDelegate())
        tracker->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
}
