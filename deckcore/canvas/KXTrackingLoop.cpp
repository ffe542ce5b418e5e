#include "deckcore/canvas/KXTrackingLoop.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

QUOR_DEFINE_CLASS(KXMouseTracker, "KXMouseTracker")
QUOR_DEFINE_CLASS(KXTrackingLoop, "KXTrackingLoop")

plat::Ref<KXTrackingLoop> KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(
    plat::View* view, KXMouseTracker* client)
{
    plat::Ref<KXTrackingLoop> loop = plat::make<KXTrackingLoop>();
    loop->view_ = view;
    loop->client_ = client ? plat::Ref<KXMouseTracker>(client) : plat::make<KXMouseTracker>();
    return loop;
}

plat::Point KXTrackingLoop::locationOfEventInView(plat::Event* event, plat::View* view)
{
    if (!event) return {};
    return view ? view->convertPointFromView(event->locationInWindow(), nullptr) : event->locationInWindow();
}

void KXTrackingLoop::runWithMouseDownEvent(plat::Event* mouseDown)
{
    if (running_ || !mouseDown) return;
    plat::Ref<KXTrackingLoop> keep(this);
    running_ = true;
    lastMouseLocation_ = locationOfEventInView(mouseDown, view_.get());
    client_->startTrackingAtPointEvent(lastMouseLocation_, mouseDown);
    // Only the two kinds the loop needs: anything else typed or posted meanwhile stays queued.
    const uint64_t mask
        = plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::LeftMouseUp);
    plat::Ref<plat::Event> last = mouseDown;
    for (;;) {
        plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
            mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
        if (!event) break;
        last = event;
        lastMouseLocation_ = locationOfEventInView(event.get(), view_.get());
        if (event->type() == plat::EventType::LeftMouseUp) break;
        client_->continueTrackingAtPointEvent(lastMouseLocation_, event.get());
    }
    client_->stopTrackingAtPointEvent(lastMouseLocation_, last.get());
    running_ = false;
}
