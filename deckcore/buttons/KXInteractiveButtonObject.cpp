/*
 * Runs a mouse press on a button in the player, either as a drag or as a modal push-button loop
 * that ends with the release. The press is set up in a fixed order: references that keep the
 * objects alive, a duplicate control to track on, the button's frame in view coordinates, then the
 * highlight. A draggable button hands the press to trackDragThenSendActions; another one
 * alternates between tracking inside the frame and waiting outside it. Each exit after the
 * duplicate is made takes it away again, and click actions are sent last.
 */
#include "deckcore/buttons/KXInteractiveButtonObject.h"

#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(KXInteractiveButtonObject, "KXInteractiveButtonObject")

namespace {

template <class I> I* interfaceOf(plat::Object* item) { return item ? plat::query<I>(item) : nullptr; }

KXCardObjectAttributes* cardObjectAttributesOf(plat::Object* item) { return interfaceOf<KXCardObjectAttributes>(item); }

} // namespace

bool KXInteractiveButtonObject::buttonIsEnabled()
{
    auto* button = interfaceOf<KXSystemButtonAttributes>(this);
    return button && button->isEnabled();
}

bool KXInteractiveButtonObject::buttonIsHidden()
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(this);
    return attributes && attributes->isHiddenInPlayer();
}

bool KXInteractiveButtonObject::wantsToPassThroughMouseDownEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext*)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(this);
    return !objectHasClickActions() && !(attributes && attributes->isDraggable());
}

void KXInteractiveButtonObject::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // A null context leads to a null view and so to the early return below, which is why the later
    // uses of context need no check.
    KXCanvasLayerContext* canvasContext = context ? context->context() : nullptr;
    plat::Ref<plat::View> view = canvasContext ? canvasContext->renderingView() : nullptr;
    // The object may leave its card while the press lasts: the item, its object and the
    // duplicate's owner stay alive until the tracking is over.
    plat::Ref<KXInteractiveButtonObject> keep(this);
    plat::Ref<plat::Object> duplicatingOwner = queryQuorInterface(KXSystemViewDuplicatingInterface::protocol());
    auto* duplicating = plat::query<KXSystemViewDuplicatingInterface>(duplicatingOwner.get());
    if (!event || !view || !duplicating) return;
    plat::Ref<plat::Object> duplicate = duplicating->addDuplicateQuorSystemView();
    auto removeDuplicate = [&] {
        if (duplicate) duplicating->removeDuplicateQuorSystemView(duplicate.get());
    };

    // The frame must be in the view's coordinates, as the mouse is tested against it there.
    // Without a KXView or geometry the default rectangle takes its place; an empty or non-finite
    // frame gives up the press, since no point could count as inside.
    auto* kxView = plat::objectCast<KXView>(view.get());
    auto* geometry = interfaceOf<KXGeometryAttributes>(this);
    const plat::Rect frame
        = kxView && geometry ? kxView->viewBoundingRectForUserRect(geometry->frameBoundingRect()) : plat::Rect();
    if (!duplicate || !plat::rectIsFinite(frame) || plat::rectIsEmpty(frame)) {
        removeDuplicate();
        return;
    }
    plat::Ref<plat::Object> highlightOwner = queryQuorInterface(KXSystemButtonInteractiveModeAttributes::protocol());
    auto* highlight = plat::query<KXSystemButtonInteractiveModeAttributes>(highlightOwner.get());
    auto setHighlighted = [&](bool flag) {
        if (highlight) highlight->setQuorHighlightedInInteractiveMode(flag);
    };

    KXCardObjectAttributes* attributes = cardObjectAttributesOf(this);
    if (attributes && attributes->isDraggable()) {
        trackDragThenSendActions(context, event, setHighlighted);
        removeDuplicate();
        return;
    }

    // As a push button: pressed while the mouse is inside, released inside is a click; outside,
    // wait for the mouse to come back (a new round) or go up (no click).
    plat::Ref<KXSystemButtonCell> cell = KXSystemButtonCell::cellForControl(duplicate.get());
    const uint64_t mask
        = plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::LeftMouseUp);
    plat::Ref<plat::Event> current = event;
    bool clicked = false;
    while (current) {
        setHighlighted(true);
        // With the last argument false the call also returns when the mouse leaves the frame, not
        // only at the release.
        const bool upInside = cell->trackMouseInRectOfViewUntilMouseUp(current.get(), frame, view.get(), false);
        setHighlighted(false);
        if (upInside) {
            // Draws the released look now, before the click actions run.
            view->displayIfNeeded();
            clicked = true;
            break;
        }
        // Set only by a drag that re-enters the frame; left null by a release outside or a missing
        // event, which ends the outer loop without a click.
        plat::Ref<plat::Event> returning;
        for (;;) {
            // Only drags and the release: other events stay queued for after the press.
            plat::Ref<plat::Event> next = view->window()
                ? view->window()->nextEventMatchingMask(
                    mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true)
                : plat::EventQueue::nextEventMatchingMask(
                    mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
            if (!next || next->type() == plat::EventType::LeftMouseUp) break;
            // A null source view means window coordinates, which is what the event carries.
            if (plat::rectContainsPoint(frame, view->convertPointFromView(next->locationInWindow(), nullptr))) {
                returning = next;
                break;
            }
        }
        current = returning;
    }
    // The duplicate goes before the actions are sent, so that they run on a card without it.
    removeDuplicate();
    if (clicked) context->sendClickActionsForItemIfNeeded(this);
}
