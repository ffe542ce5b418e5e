/*
 * Decides what a mouse press on a picture turns into, and runs it until the release. The first
 * kind that fits takes the whole press: dragging out with Option, dragging on the card, resizing,
 * rotating, and last a push button. The item is asked for its highlight, geometry and card
 * attributes, while the hit tester comes from the node behind it. One highlight setter is shared
 * by the branches on the card, and the click actions requested here come after the highlight is
 * off.
 */
#include "deckcore/pictures/KXInteractiveGraphicObject.h"

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXMouseTracker.h"
#include "deckcore/canvas/KXNodeDragSource.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXHighlightAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"

#include <functional>

QUOR_DEFINE_CLASS(KXInteractiveGraphicObject, "KXInteractiveGraphicObject")

namespace {

// Button-like tracking: the highlight follows whether the mouse is over the object, and a
// release over it is a click.
class KXInteractiveGraphicObject_HighlightTracker : public KXMouseTracker {
    QUOR_OBJECT(KXInteractiveGraphicObject_HighlightTracker, KXMouseTracker)
public:
    // Takes a point in view coordinates; the closure converts it. Both functions must be set
    // before the loop starts, since calling an empty std::function throws.
    std::function<bool(plat::Point)> hits;
    std::function<void(bool)> setHighlighted;
    // Read once the loop has returned; stays false when no mouse-up reached the tracker.
    bool clicked = false;

    void mouseDragged(plat::Event* event, plat::View* view) override
    {
        setHighlighted(hits(KXTrackingLoop::locationOfEventInView(event, view)));
    }
    void mouseUp(plat::Event* event, plat::View* view) override
    {
        setHighlighted(false);
        // The release point is tested afresh, so dragging off the picture and back before letting
        // go still clicks. A null event is no click.
        clicked = event && hits(KXTrackingLoop::locationOfEventInView(event, view));
    }

protected:
    ~KXInteractiveGraphicObject_HighlightTracker() override = default;
};

} // namespace

QUOR_DEFINE_CLASS(KXInteractiveGraphicObject_HighlightTracker, "KXInteractiveGraphicObject_HighlightTracker")

bool KXInteractiveGraphicObject::wantsToTrackMouseWithMouseDownEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext*)
{
    auto* highlight = plat::query<KXHighlightAttributes>(queryQuorInterface(KXHighlightAttributes::protocol()));
    return highlight && highlight->canBeHighlighted();
}

bool KXInteractiveGraphicObject::isImageHidden()
{
    auto* attributes = plat::query<KXCardObjectAttributes>(queryQuorInterface(KXCardObjectAttributes::protocol()));
    // An item that answers no card attributes counts as shown.
    return attributes && attributes->isHiddenInPlayer();
}

void KXInteractiveGraphicObject::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // A null context leads to a null view and so to the return below, which is why later code uses
    // `context` unchecked.
    KXCanvasLayerContext* canvasContext = context ? context->context() : nullptr;
    plat::Ref<plat::View> view = canvasContext ? canvasContext->renderingView() : nullptr;
    auto* kxView = plat::objectCast<KXView>(view.get());
    if (!event || !kxView) return;
    // The object may leave its card while the press lasts: the item and the object stay alive
    // until the tracking is over.
    plat::Ref<KXInteractiveGraphicObject> keep(this);
    plat::Ref<plat::Object> object(node());
    auto* geometry = plat::query<KXGeometryAttributes>(queryQuorInterface(KXGeometryAttributes::protocol()));
    const plat::Rect frame
        = geometry ? kxView->viewBoundingRectForUserRect(geometry->frameBoundingRect()) : plat::Rect();
    // A frame without a finite, non-empty area in the view ends the press here: no highlight, no
    // tracking, no actions.
    if (!plat::rectIsFinite(frame) || plat::rectIsEmpty(frame)) return;

    auto* node = plat::objectCast<KXNode>(object.get());
    // The owners below are held because the tester, highlight and attributes pointers are borrowed
    // from them and are used during or after a tracking.
    plat::Ref<plat::Object> hitTesterOwner(
        node ? node->queryNewQuorInterface(KXUserObjectInteractiveHitTesting::protocol()) : nullptr);
    KXUserObjectHitTesting* hitTester = KXUserObjectHitTesting::of(hitTesterOwner.get());
    plat::Ref<plat::Object> highlightOwner(queryQuorInterface(KXHighlightAttributes::protocol()));
    auto* highlight = plat::query<KXHighlightAttributes>(highlightOwner.get());
    plat::Ref<plat::Object> attributesOwner(queryQuorInterface(KXCardObjectAttributes::protocol()));
    auto* attributes = plat::query<KXCardObjectAttributes>(attributesOwner.get());
    auto setHighlighted = [highlight](bool flag) {
        if (highlight) highlight->setHighlightedInInteractiveMode(flag);
    };

    // Tested first, so a draggable picture is dragged out rather than moved. The return also
    // applies when the view is no drag source: the press then does nothing.
    if (event->modifierFlags() & plat::EventModifier::Option) {
        if (KXNodeDragSource* source = KXNodeDragSource::of(view.get()); source && node)
            source->startDragWithNodesEvent({ plat::Ref<KXNode>(node) }, event);
        return;
    }
    // The order settles pictures with several abilities: one both draggable and resizable is
    // dragged.
    if (attributes && attributes->isDraggable()) {
        trackDragThenSendActions(context, event, setHighlighted);
        return;
    }
    if (attributes && attributes->isResizable()) {
        setHighlighted(true);
        // No result is taken from the tracking, so the request for click actions follows whatever
        // it did.
        context->trackMouseForResizableItemWithMouseDownEventWasResized(this, event, nullptr);
        setHighlighted(false);
        context->sendClickActionsForItemIfNeeded(this);
        return;
    }
    if (attributes && attributes->isRotatable()) {
        setHighlighted(true);
        context->trackMouseForRotatableItemWithMouseDownEventWasRotated(this, event, nullptr);
        setHighlighted(false);
        context->sendClickActionsForItemIfNeeded(this);
        return;
    }

    // As a push button: highlighted while the mouse is over the object, a click when released
    // over it.
    auto tracker = plat::make<KXInteractiveGraphicObject_HighlightTracker>();
    // The loop reports view points and the tester expects user space. Without a tester nothing is
    // hit, so the first drag clears the highlight and the release is no click.
    tracker->hits = [kxView, hitTester](plat::Point point) {
        return hitTester && hitTester->hitTestUserPoint(kxView->convertPointFromViewSpaceToUserSpace(point));
    };
    tracker->setHighlighted = setHighlighted;
    // The tracker reacts to drags and the release, so the press itself has to be shown here.
    setHighlighted(true);
    KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), tracker.get())->runWithMouseDownEvent(event);
    // Also covers a loop that ended without a mouse-up.
    setHighlighted(false);
    if (tracker->clicked) context->sendClickActionsForItemIfNeeded(this);
}
