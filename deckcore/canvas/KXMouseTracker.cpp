/*
 * Turns each event of a tracking loop into a call of the matching overridable method, through one
 * shared template that pairs the start and end of the accumulation. Down and drag run three steps
 * in fixed order, while up and flags changes are single steps.
 */
#include "deckcore/canvas/KXMouseTracker.h"

#include "deckcore/render/KXView.h"
#include "platform/ui/View.h"

QUOR_DEFINE_PROTOCOL(KXLayoutGuidingContext, "KXLayoutGuidingContext")
QUOR_DEFINE_CLASS(
    KXMouseTracker, "KXMouseTracker", [](plat::Class& c) { c.adopt(KXAutoscrollingTrackingLoopClient::protocol()); })

template <class Phase> void KXMouseTracker::accumulating(KXTrackingLoop* loop, Phase phase)
{
    // The phase may release the last other reference to the tracker or the view. Both are held so
    // that the end call reaches the same view as the begin call. Without a loop the phase still
    // runs, with a null view.
    plat::Ref<KXMouseTracker> keep(this);
    plat::Ref<plat::View> view(loop ? loop->view() : nullptr);
    auto* kxView = plat::objectCast<KXView>(view.get());
    if (kxView) kxView->beginContentChangeAccumulation();
    phase(view.get());
    if (kxView) kxView->endContentChangeAccumulation();
}

void KXMouseTracker::handleMouseDownInTrackingLoop(plat::Event* event, KXTrackingLoop* loop)
{
    accumulating(loop, [&](plat::View* view) { mouseDown(event, view); });
}

void KXMouseTracker::handleMouseDraggedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop)
{
    accumulating(loop, [&](plat::View* view) { mouseDragged(event, view); });
}

void KXMouseTracker::handleMouseUpInTrackingLoop(plat::Event* event, KXTrackingLoop* loop)
{
    accumulating(loop, [&](plat::View* view) { mouseUp(event, view); });
}

void KXMouseTracker::handleFlagsChangedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop)
{
    accumulating(loop, [&](plat::View* view) { flagsChanged(event, view); });
}

void KXMouseTracker::mouseDown(plat::Event* event, plat::View* view)
{
    preprocessMouseDown(event, view);
    processMouseDown(event, view);
    postprocessMouseDown(event, view);
}

void KXMouseTracker::mouseDragged(plat::Event* event, plat::View* view)
{
    preprocessMouseDragged(event, view);
    processMouseDragged(event, view);
    postprocessMouseDragged(event, view);
}
