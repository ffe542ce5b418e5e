// The interactive item of a card object that, while active, is played in a real view on the
// card: the base of the movie, web and video-service items and of the system-view items (live
// text views and fields).
//
// An active item's view stands in for the object: the card view leaves the object out of its
// rendering (the context's nodeVisualizationDisabling) until the item deactivates. The item
// leaves by itself, through its context, before the object moves or resizes (a will-change of
// its geometry, observed for the item's whole life) and after it is hidden in the player (a
// did-change, observed while active). A press on the active item goes to the subview under it,
// which tracks it in its own loop; the object's click actions follow.
#pragma once

#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/canvas/KXViewEmbeddingCanvasItem.h"

class KXAttributeNotification;

class KXInteractiveViewItem : public KXViewEmbeddingCanvasItem, public KXInteractivePlayerItemActivation {
    QUOR_OBJECT(KXInteractiveViewItem, KXViewEmbeddingCanvasItem)
public:
    // Made by name; the node is given by `implementationForQuorObject`.
    KXInteractiveViewItem() = default;
    // Retains the node and observes its geometry for will-change.
    explicit KXInteractiveViewItem(plat::Object* node);

    plat::Object* node() const { return node_.get(); }
    // Queries go to the node: the item answers its object's interfaces.
    plat::Object* quorObject() override { return node_ ? node_.get() : this; }
    // The receiver when `object` is its node or answers the node's KXNodeAttributes; otherwise a
    // new item of the receiver's class for the object's KXNodeAttributes implementation; null
    // when the object has none.
    plat::Ref<KXInteractiveViewItem> implementationForQuorObject(plat::Object* object);

    KXInteractiveCanvasContext* activeItemContext() const { return activeItemContext_; }
    bool isHandlingMouseEvent() const { return isHandlingMouseEvent_; }
    void setHandlingMouseEvent(bool flag) { isHandlingMouseEvent_ = flag; }

    // Whether the item may become active; no in this class.
    virtual bool objectCanBeActivated() { return false; }

    // MARK: KXInteractivePlayerItem
    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return isActive();
    }
    // Forwards the press to the subview under it, then sends the click actions; see the .cpp.
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    bool wantsToTrackMouseWithMouseUpEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    void trackMouseWithMouseUpEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override { }
    bool wantsToPassThroughMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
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

    // MARK: KXInteractivePlayerItemActivation (both: objectCanBeActivated)
    bool wantsToActivateWithMouseInInteractiveContext(KXInteractiveCanvasContext*) override
    {
        return objectCanBeActivated();
    }
    bool wantsToActivateImplicitlyInInteractiveContext(KXInteractiveCanvasContext*) override
    {
        return objectCanBeActivated();
    }

    // MARK: KXCanvasItem
    // The object's own cursor, or none.
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(
        plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer) override;
    // Where the layer's canvas hit tester says the node is.
    bool hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer) override;

    // MARK: Activation
    // The base activation; then the layer as context leaves the node out of its rendering and
    // the item watches the node's visibility.
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    // The node comes back into the rendering (when it still has a parent), the context is
    // forgotten, then the base deactivation.
    void deactivate() override;
    void invalidateParentCanvasLayer() override;
    // The view's frame: the object's frame bounding rectangle in the rendering view.
    void setupViewFrameInCanvasLayer(KXCanvasSublayer* layer) override;

    // MARK: Observation
    // Deactivates through the context before the object moves or resizes.
    void geometryWillChange(KXAttributeNotification* notification);
    // Deactivates through the context when the object is now hidden in the player.
    void nodeVisibilityDidChange(KXAttributeNotification* notification);

protected:
    ~KXInteractiveViewItem() override;

private:
    void startObservingGeometry();
    // Asks the context to end the activation, the item living until it returns.
    void deactivateThroughContext();

    plat::Ref<plat::Object> node_;
    KXUserObjectHitTestingLookup pointTester_;
    // Not retained: the layer, while the item is active in it.
    KXInteractiveCanvasContext* activeItemContext_ = nullptr;
    bool isHandlingMouseEvent_ = false;
    bool observesVisibility_ = false;
};
