// The player's interaction layer: one interactive item per card object of the represented card,
// asked what to do with presses, releases and the scroll wheel, and the context through which the
// items move their objects and send their actions.
//
// This is the small stand-in the player's items are built and tested against; the full class
// comes with the interaction layer, and the action engine replaces the recorded actions below.
// It keeps the interaction layer's order of asking: the hit item, passing a press down while the
// target does not take the mouse or wants it passed through, then either the item's own tracking
// or the layer's (move when draggable, else wait for the release), and the click and drop-off
// actions when the release lands on an item of the layer. It leaves out the card's and stack's
// own items, activation of view items, links, slideshows, mouse-over actions, resizing and
// rotating (they track as plain presses) and designated drop-off targets.
#pragma once

#include "deckcore/canvas/KXInteractivePlayerItem.h"
#include "deckcore/canvas/KXObservingNodesCanvasSublayer.h"

#include <string>
#include <vector>

class KXMouseTracker;

class KXInteractiveObjectsLayer : public KXObservingNodesCanvasSublayer, public KXInteractiveCanvasContext {
    QUOR_OBJECT(KXInteractiveObjectsLayer, KXObservingNodesCanvasSublayer)
public:
    KXInteractiveObjectsLayer() = default;

    // One request to run an object's actions: the event type, the object, its actions for it.
    struct SentActions {
        std::string eventType;
        plat::Ref<plat::Object> node;
        size_t actionCount = 0;
    };
    const std::vector<SentActions>& sentActions() const { return sent_; }
    void clearSentActions() { sent_.clear(); }

    // While disabled, presses, releases and the scroll wheel are refused.
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }

    // MARK: Items
    bool supportsHitTesting() const override { return true; }
    // What the node answers for KXInteractivePlayerItem.
    plat::Ref<plat::Object> queryCanvasItemForNode(plat::Object* node) override;
    // Never an object hidden in the player; else the item's own test.
    bool hitTestPointInItem(plat::Point point, plat::Object* item) override;
    bool itemHasClickActions(plat::Object* item) override;
    bool itemIsDraggable(plat::Object* item);
    bool itemIsResizable(plat::Object* item);
    bool itemIsRotatable(plat::Object* item);

    // MARK: Input
    bool handleMouseDownAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleMouseUpAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleScrollWheelAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    // The layer's own tracking of a press on an item that does not track it.
    void trackMouseForItemWithMouseDownEventWasDragged(plat::Object* item, plat::Event* event, bool* wasDragged);
    void didStartRunning() override;
    void willStopRunning() override;

    // MARK: KXInteractiveCanvasContext
    KXCanvasLayerContext* context() const override { return KXObservingNodesCanvasSublayer::context(); }
    KXUserObjectView* nodeVisualizationDisabling() const override;
    void trackMouseForDraggableItemWithMouseDownEventWasDragged(
        plat::Object* item, plat::Event* mouseDown, bool* wasDragged) override;
    void trackMouseForResizableItemWithMouseDownEventWasResized(
        plat::Object* item, plat::Event* mouseDown, bool* wasResized) override;
    void trackMouseForRotatableItemWithMouseDownEventWasRotated(
        plat::Object* item, plat::Event* mouseDown, bool* wasRotated) override;
    void sendClickActionsForItemIfNeeded(plat::Object* item) override;
    void sendDropOffActionsFromItemIfNeeded(plat::Object* item) override;
    void sendClickActionsForHypertextLink(plat::Object*) override { }
    bool performActionsMappedToKeyEvent(plat::Event*) override { return false; }
    plat::Ref<KXCursor> defaultInteractiveModeCursor() override;
    void deactivateInteractiveItem(plat::Object*) override { setActiveItem(nullptr); }
    bool resignFirstResponder() override
    {
        if (activeItem()) setActiveItem(nullptr);
        return true;
    }

protected:
    ~KXInteractiveObjectsLayer() override = default;

private:
    // Records the object's actions for `eventType` when it has any.
    void recordActionsForItemEvent(plat::Object* item, const std::string& eventType);
    // Where the mouse is, in the rendering view, and whether it lies in the view: the press's
    // place, then where the tracking saw the release.
    plat::Point currentMouseLocation(bool* insideView);
    void runTrackingLoop(KXMouseTracker* tracker, plat::Event* event);

    std::vector<SentActions> sent_;
    plat::Point mouseLocation_;
    bool disabled_ = false;
};
