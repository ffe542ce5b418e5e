// The two sides of playing a card object: the interactive item that stands for the object in the
// player's interaction layer (KXInteractivePlayerItem), and what the interaction layer offers its
// items while they handle an event (KXInteractiveCanvasContext).
//
// The interaction layer asks an item, event by event, whether it wants to track the mouse itself,
// whether a press should pass through to what lies below, and whether its actions may be sent;
// an item that tracks calls back into the context to move its object or to send its actions.
// Items and the layer work in the rendering view's coordinates; items are passed as the objects
// the layer holds (the item objects themselves).
#pragma once

#include "deckcore/canvas/KXCanvasItem.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

namespace plat {
class Event;
}
class KXCanvasLayerContext;
class KXCursor;
class KXUserObjectView;

class KXInteractiveCanvasContext {
public:
    QUOR_PROTOCOL_DECL()

    static KXInteractiveCanvasContext* of(plat::Object* object)
    {
        return dynamic_cast<KXInteractiveCanvasContext*>(object);
    }

    // The canvas-layer context of the layer: its rendering view and its canvas hit tester. (The
    // interaction layer's own `context` as a canvas layer answers both.)
    virtual KXCanvasLayerContext* context() const = 0;
    // The view that leaves a node out of its rendering while a real view (an active text view, a
    // movie) stands in for it; null when the layer is not shown in such a view.
    virtual KXUserObjectView* nodeVisualizationDisabling() const = 0;

    // Each tracks the gesture that starts with `mouseDown` until the button is released; the flag
    // (may be null) tells whether the item's object moved, was resized or was rotated.
    virtual void trackMouseForDraggableItemWithMouseDownEventWasDragged(
        plat::Object* item, plat::Event* mouseDown, bool* wasDragged)
        = 0;
    virtual void trackMouseForResizableItemWithMouseDownEventWasResized(
        plat::Object* item, plat::Event* mouseDown, bool* wasResized)
        = 0;
    virtual void trackMouseForRotatableItemWithMouseDownEventWasRotated(
        plat::Object* item, plat::Event* mouseDown, bool* wasRotated)
        = 0;

    // Send the item's click actions, or the drop-off actions its object's new place calls for,
    // when there are any.
    virtual void sendClickActionsForItemIfNeeded(plat::Object* item) = 0;
    virtual void sendDropOffActionsFromItemIfNeeded(plat::Object* item) = 0;
    virtual bool itemHasClickActions(plat::Object* item) = 0;
    virtual void sendClickActionsForHypertextLink(plat::Object* link) = 0;
    // True when the key event ran actions mapped to it.
    virtual bool performActionsMappedToKeyEvent(plat::Event* event) = 0;
    virtual plat::Ref<KXCursor> defaultInteractiveModeCursor() = 0;
    // Makes no item active, whatever item is passed.
    virtual void deactivateInteractiveItem(plat::Object* item) = 0;
    // Makes no item active when one is; always true.
    virtual bool resignFirstResponder() = 0;

protected:
    virtual ~KXInteractiveCanvasContext() = default;
};

class KXInteractivePlayerItem : public KXCanvasItem {
public:
    QUOR_PROTOCOL_DECL()

    static KXInteractivePlayerItem* of(plat::Object* object) { return dynamic_cast<KXInteractivePlayerItem*>(object); }

    virtual bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    virtual void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    virtual bool wantsToTrackMouseWithMouseUpEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    virtual void trackMouseWithMouseUpEventInInteractiveContext(plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    // True when a press on the item should go to the item below it.
    virtual bool wantsToPassThroughMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    virtual bool hasExecutableActionsForMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    virtual bool wantsToTrackMouseWithScrollWheelEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    // True when the item handled the scroll.
    virtual bool trackMouseWithScrollWheelEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context)
        = 0;
    // True while no action of the item's object may be sent.
    virtual bool sendingActionsIsDisabled() = 0;
    // True when the item sends its click actions itself.
    virtual bool wantsToInterceptSendingClickActionsInInteractiveContext(KXInteractiveCanvasContext* context) = 0;
    // The interaction layer has started running with the item.
    virtual void awakeInPlayer() = 0;
};

// Items that become their layer's active item (a live text view, a movie's controller) on a press
// or without one (a text view that types the keys as soon as the card shows).
class KXInteractivePlayerItemActivation {
public:
    QUOR_PROTOCOL_DECL()

    static KXInteractivePlayerItemActivation* of(plat::Object* object)
    {
        return dynamic_cast<KXInteractivePlayerItemActivation*>(object);
    }

    virtual bool wantsToActivateWithMouseInInteractiveContext(KXInteractiveCanvasContext* context) = 0;
    virtual bool wantsToActivateImplicitlyInInteractiveContext(KXInteractiveCanvasContext* context) = 0;

protected:
    virtual ~KXInteractivePlayerItemActivation() = default;
};
