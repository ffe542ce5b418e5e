// The root behaviour of a canvas-layer tree. It sits between KXAbstractCompositeCanvasLayer and
// KXCompositeCanvasLayer so that every composite class inherits it, but only instances made as
// roots (KXRootCanvasLayer, KXGenericRootCanvasLayer and their subclasses, whose classes adopt
// KXCanvasRootLayer) use it; in any other composite the root operations are reported as
// unrecognised and answer false or null, and the layer behaves as a plain composite.
//
// The root keeps what the whole tree shares (the context, the represented object, the running
// state, the active layer and the action registry) and takes the view's raw input:
// - Mouse, scroll-wheel and gesture events are located in the rendering view, hit-tested from the
//   top down and handed to the leaf that was hit. A mouse-down, scroll or gesture on another leaf
//   than the active layer first clears the active layer; leaves make themselves active.
// - The leaf hit when touches begin keeps the touch sequence until it ends; a new beginning over
//   another leaf cancels the old leaf's touches first.
// - Key events, modifier changes, mouse moves and text-input commands are offered to the active
//   layer first, then to every leaf from the top down (a composite after its leaves), until one
//   takes them. The root itself is never offered them.
// - Menu actions (KXCanvasActionRegistry.h) go to the active layer when it implements them, else
//   to the deepest, topmost layer that does.
//
// The root runs while it has both a context and a represented object, and runs in a window while
// its rendering view is in one (it follows the view's mount notifications). Disabling running
// hides both states from the tree without losing track of them.
#pragma once

#include "deckcore/canvas/KXAbstractCompositeCanvasLayer.h"
#include "deckcore/canvas/KXCanvasActionRegistry.h"

#include <memory>

class KXCanvasRootLayerMixin : public KXAbstractCompositeCanvasLayer, public KXCanvasActionAvailabilitySource {
    QUOR_OBJECT(KXCanvasRootLayerMixin, KXAbstractCompositeCanvasLayer)
public:
    bool isRoot() const { return root_ != nullptr; }

    // A root has no parent and is its own root; the state the tree shares is its own.
    void setParentLayer(KXCanvasSuperlayer* parent) override;
    KXCanvasSuperlayer* parentLayer() const override;
    KXCanvasRootLayerMixin* rootLayer() const override;
    KXCanvasLayerContext* context() const override;
    plat::Object* representedObject() const override;
    bool isRunning() const override;
    bool isRunningInWindow() const override;

    // MARK: Root operations
    void setContext(KXCanvasLayerContext* context);
    // Virtual so that a root standing for one kind of object (the player's, for its card) can
    // route every change through its own setter.
    virtual void setRepresentedObject(plat::Object* object);
    void setRunningDisabled(bool disabled);
    // Sends nothing to the old or the new layer.
    void setActiveLayer(KXCanvasSublayer* layer);
    KXCanvasSublayer* activeLayer() const;
    // Sent by every composite of the tree after a sublayer joined or left. While changes are
    // bracketed it only counts; subclasses that extend it call this first.
    virtual void sublayerTreeDidChange();
    bool areSublayerTreeNotificationsDelayed() const;
    // Pairs nest; the changes in between make one `sublayerTreeDidChange` at the outermost end.
    // An end without a begin does nothing.
    void beginSublayerTreeChanging();
    void endSublayerTreeChanging();

    bool handleMouseDown(plat::Event* event);
    bool handleMouseUp(plat::Event* event);
    bool handleScrollWheel(plat::Event* event);
    bool handleMagnificationGesture(plat::Event* event);
    bool handleRotationGesture(plat::Event* event);
    // No layer takes swipes.
    bool handleSwipeGesture(plat::Event*) { return false; }
    bool handleTouchesBegan(plat::Event* event);
    bool handleTouchesMoved(plat::Event* event);
    bool handleTouchesEnded(plat::Event* event);
    bool handleTouchesCancelled(plat::Event* event);
    // `point` in the rendering view's coordinates, used as given.
    plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsEvent(
        plat::Point point, bool insideView, uint32_t modifierFlags, plat::Event* event);
    void handleMouseMoved(plat::Event* event);
    bool handleFlagsChanged(plat::Event* event);
    // On a root these dispatch through the tree; a non-root composite declines them unless its
    // class handles them itself.
    bool handleKeyEquivalent(plat::Event* event) override;
    bool handleRawKeyDownEvent(plat::Event* event) override;
    bool handleRawKeyUpEvent(plat::Event* event) override;
    bool handleKeyEventSelector(plat::Sel selector) override;

    // MARK: Menu actions
    void registerSupportedActionSelector(plat::Sel selector);
    bool respondsToActionSelector(plat::Sel selector);
    // False without a target layer; else the target's "validateUserInterfaceItem:" answer when
    // its class implements that by name, else true.
    bool validateActionSelectorWithUserInterfaceItem(plat::Sel selector, plat::Object* item);
    // Performs the action on its target layer with `sender` as its argument; nothing without one.
    void performActionSelectorWithSender(plat::Sel selector, plat::Object* sender);
    KXCanvasActionRegistry* canvasActionRegistry();
    KXCanvasActionRegistry* canvasActionRegistryCreateIfNeeded(bool create);
    bool canvasActionRegistryIsAvailableActionSelector(KXCanvasActionRegistry* registry, plat::Sel selector) override;
    KXCanvasSublayer* targetLayerForActionSelector(plat::Sel selector);
    KXCanvasSublayer* targetLayerForActionSelectorInCompositeLayer(plat::Sel selector, KXCanvasSuperlayer* composite);

    // MARK: Downward notifications (a root deactivates before and activates after a change)
    void contextWillChange() override;
    void contextDidChange() override;
    void representedObjectWillChange() override;
    void representedObjectDidChange() override;

protected:
    enum class Role { Composite, Root };
    explicit KXCanvasRootLayerMixin(Role role = Role::Composite);
    ~KXCanvasRootLayerMixin() override;

private:
    struct ImplementationData;
    // The kinds of event offered to the layers in turn (the five handlers of KXCanvasSublayer).
    struct EventOffer;

    void setRootLayerActive(bool active);
    bool isRootLayerActive() const;
    void activateRootLayerIfNeeded();
    void setRootLayerRunningInWindow(bool flag);
    bool isRootLayerRunningInWindow() const;
    void setRootLayerObservesViewMountNotifications(bool flag);
    void setRootLayerRunningDisabled(bool disabled);
    void rootLayerNotifyDidStartRunning();
    void rootLayerNotifyWillStopRunning();
    void rootLayerNotifyDidStartRunningInWindow();
    void rootLayerNotifyWillStopRunningInWindow();
    void rootLayerViewDidMountIntoWindow();
    void rootLayerViewWillUnmountFromWindow();
    void observeRenderingViewNotifications();
    void stopObservingRenderingViewNotifications();

    // Where an event lands: false without a rendering view.
    bool locateEvent(plat::Event* event, plat::Point& point, bool& insideView) const;
    // Locates and hit-tests a mouse, scroll or gesture event; the leaf and its info, or null.
    plat::Ref<KXCanvasSublayer> hitTestEvent(
        plat::Event* event, uint32_t clickCount, plat::Point& point, KXCanvasHitTestInfo& info) const;
    void dropActiveLayerUnless(KXCanvasSublayer* leaf);
    template <class Handle>
    bool handleWithHitLeaf(
        const char* operation, plat::Event* event, bool usesClickCount, bool clearsActiveLayer, Handle&& handle);

    bool handleRootLayerEventOffer(const EventOffer& offer);
    bool handleEventOfferAndTraverseCanvasLayer(const EventOffer& offer, KXCanvasSublayer* layer, bool isRootLayer);
    static bool handleEventOfferInCanvasLayer(const EventOffer& offer, KXCanvasSublayer* layer);

    bool rootOnly(const char* operation) const;

    std::unique_ptr<ImplementationData> root_; // present exactly when the instance is a root
    plat::Ref<KXCanvasSublayer> gestureLayer_; // the leaf that took the current touch sequence
};
