// The interactive items of card objects in the player (KXInteractivePlayerItem.h).
//
// KXInteractiveCanvasItem is the base of every interactive item and the item of plain card
// objects: it never tracks the mouse itself (the interaction layer moves the object or waits for
// the release), lets a press through to the object below when its object would do nothing with
// it, and is hit where its object's interactive hit tester says. As a per-object implementation it
// answers its object's other interfaces.
//
// The item of system buttons, KXInteractiveButtonObject, is the buttons' own
// (KXInteractiveButtonObject.h).
#pragma once

#include "deckcore/canvas/KXInteractivePlayerItem.h"
#include "deckcore/canvas/KXQuorImplementation.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"

#include <functional>

class KXInteractiveCanvasItem : public KXQuorImplementation, public KXInteractivePlayerItem {
    QUOR_OBJECT(KXInteractiveCanvasItem, KXQuorImplementation)
public:
    // Made by name; the node is given by `implementationForQuorObject`.
    KXInteractiveCanvasItem() = default;
    explicit KXInteractiveCanvasItem(plat::Object* node)
        : KXQuorImplementation(node)
    {
    }
    static plat::Ref<KXInteractiveCanvasItem> itemWithNode(plat::Object* node)
    {
        return plat::make<KXInteractiveCanvasItem>(node);
    }

    // The card object the item stands for.
    plat::Object* node() { return quorObject(); }

    // MARK: KXInteractivePlayerItem
    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    void trackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override { }
    bool wantsToTrackMouseWithMouseUpEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    void trackMouseWithMouseUpEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override { }
    // Never with Option held; otherwise exactly when the object has no click actions and can be
    // neither dragged, resized nor rotated.
    bool wantsToPassThroughMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    bool hasExecutableActionsForMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    bool wantsToTrackMouseWithScrollWheelEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    bool trackMouseWithScrollWheelEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    bool sendingActionsIsDisabled() override { return false; }
    bool wantsToInterceptSendingClickActionsInInteractiveContext(KXInteractiveCanvasContext*) override { return false; }
    void awakeInPlayer() override { }

    // MARK: KXCanvasItem
    void renderRectInCanvasLayerIsActive(plat::Rect, KXCanvasSublayer*, bool) override { }
    // Asks the layer's canvas hit tester for the node's tester at the point (in user space).
    bool hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer) override;
    // The object's own cursor, or none.
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(
        plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer) override;
    bool prefersRegionInvalidation() override { return false; }
    plat::Rect renderingBoundsInCanvasLayer(KXCanvasSublayer*) override { return {}; }
    plat::Ref<KXRegion> renderingRegionInCanvasLayer(KXCanvasSublayer*) override { return nullptr; }
    bool updateIfNeededInCanvasLayer(KXCanvasSublayer*) override { return false; }

    // The object's click actions (through its actor); none without an actor.
    bool objectHasClickActions();

protected:
    ~KXInteractiveCanvasItem() override = default;

    // A draggable object's press: the layer tracks the drag while `setHighlighted` keeps the
    // object lit, then the click actions go, and the drop-off ones only when the object moved.
    void trackDragThenSendActions(
        KXInteractiveCanvasContext* context, plat::Event* event, const std::function<void(bool)>& setHighlighted);

private:
    KXUserObjectHitTestingLookup pointTester_;
};
