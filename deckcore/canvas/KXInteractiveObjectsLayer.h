// The player's interaction layer: the canvas sublayer through which a user plays a card. It turns
// the mouse on the card and its objects into action events (clicks, drags onto drop-off objects,
// mouse-over on no-click objects), answers the keys its root passes on (mapped keys, Escape,
// Return for the default push button, Command+Option for shape-button borders) and trackpad
// pinches and rotations, and gives its items the context (KXInteractiveCanvasContext) through
// which they move their objects and run their actions.
//
// Represented objects, bottom to top: the root node's parent (the stack, for a card), the root
// node (the card) and the root's children. Actions run through the document's action execution
// manager with the layer as requestor; the layer counts the finish reports it hears per object.
//
// A press is handled whole inside handleMouseDownAtPointEventHitTestInfo: the tracking loops run
// modally there, and the click and drop-off actions are requested before it returns. A press is
// passed down at the press event's own location, the release is judged where the tracking saw
// it, and no second press is taken while one is handled.
//
// The class is split over KXInteractiveObjectsLayer.cpp (items, hit testing, cursor, active item,
// lifecycle), +Mouse.cpp (presses, own tracking, click, drop-off, mouse-over) and +Keys.cpp
// (keys, default button, gestures). Main thread only.
#pragma once

#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/canvas/KXInteractivePlayerItem.h"
#include "deckcore/canvas/KXObservingNodesCanvasSublayer.h"

#include <optional>
#include <string>
#include <vector>

class KXActionExecutionManager;
class KXMouseTracker;
class KXMoveCardObjectTracker;

// Where the mouse was last seen over an item of the layer, and that item's node.
class KXInteractiveModeMouseOverInfo : public plat::Object {
    QUOR_OBJECT(KXInteractiveModeMouseOverInfo, plat::Object)
public:
    KXInteractiveModeMouseOverInfo() = default;
    plat::Point location() const { return location_; }
    void setLocation(plat::Point location) { location_ = location; }
    plat::Object* node() const { return node_.get(); }
    void setNode(plat::Object* node) { node_ = node; }

protected:
    ~KXInteractiveModeMouseOverInfo() override = default;

private:
    plat::Point location_;
    plat::Ref<plat::Object> node_;
};

class KXInteractiveObjectsLayer : public KXObservingNodesCanvasSublayer,
                                  public KXInteractiveCanvasContext,
                                  public KXActionExecutionRequestor {
    QUOR_OBJECT(KXInteractiveObjectsLayer, KXObservingNodesCanvasSublayer)
public:
    KXInteractiveObjectsLayer() = default;

    // While disabled, presses, releases, the scroll wheel and raw keys are refused (key
    // equivalents and Option+Escape still work).
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }

    // The context's action engine; without a context that offers one, the engine of the document
    // of the represented node.
    KXActionExecutionManager* actionExecutionManager() const;
    KXCanvasActionExecutionContext* actionExecutionContext() const;

    // How many times the manager told the layer, as requestor, that the actions it asked for
    // `node` (an object, the card or the stack) have finished.
    size_t finishReportCountForObject(plat::Object* node) const;

    // MARK: Represented objects and items
    bool hasRepresentationForRootNode() const override { return true; }
    size_t countOfRepresentedObjects() override;
    plat::Object* objectInRepresentedObjectsAtIndex(size_t index) override;
    bool supportsHitTesting() const override { return true; }
    // What the node answers for KXInteractivePlayerItem.
    plat::Ref<plat::Object> queryCanvasItemForNode(plat::Object* node) override;
    // Never an object hidden in the player, nor one animated and not interactive while animated;
    // else the item's own test.
    bool hitTestPointInItem(plat::Point point, plat::Object* item) override;
    // The base's walks, with the context's hit tester told that every item asks about one point.
    plat::Object* hitTestItemTotalCount(plat::Point point, size_t count) override;
    plat::Object* hitTestItemAfterItem(plat::Point point, plat::Object* item) override;
    bool itemHasClickActions(plat::Object* item) override;
    // Whether the item's actor holds any action, for any event.
    bool itemHasQuorActions(plat::Object* item);
    bool itemIsDraggable(plat::Object* item);
    bool itemIsResizable(plat::Object* item);
    bool itemIsRotatable(plat::Object* item);
    // The active item changes here: a text-view item that gives way is remembered, and no item
    // becomes active while the rendering view's window has a sheet attached.
    void setActiveItem(plat::Object* item);
    plat::Object* lastActiveTextViewItem() const { return lastActiveTextViewItem_.get(); }

    // MARK: Cursor
    plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event) override;
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInHitItem(
        plat::Point point, uint32_t modifierFlags, plat::Object* item) override;

    // MARK: Mouse
    bool handleMouseDownAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleMouseUpAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleScrollWheelAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleMouseMovedAtPointInsideViewEvent(plat::Point point, bool insideView, plat::Event* event) override;
    // The layer's own tracking of a press on an item that does not track it.
    void trackMouseForItemWithMouseDownEventWasDragged(plat::Object* item, plat::Event* event, bool* wasDragged);
    // The tracker that moves a dragged node: one that snaps onto its drop-off target when the
    // node names one, else a plain move tracker.
    plat::Ref<KXMoveCardObjectTracker> moveCardObjectTrackerForNode(plat::Object* node);
    // The layout-guiding context (KXLayoutGuidingContext, KXMouseTracker.h) an editing host gives
    // the trackers of moved and resized objects, so that drags snap to its guides; retained. The
    // player gives none.
    plat::Object* layoutGuidingContext() const { return layoutGuidingContext_.get(); }
    void setLayoutGuidingContext(plat::Object* context) { layoutGuidingContext_ = context; }
    void sendMouseOverActionsForItem(plat::Object* item);
    void sendDropOffActionsForItem(plat::Object* item);
    bool sendingDropOffOnlyActionIsDisabledForItem(plat::Object* item);
    // The dragged item's designated drop-off target when the location counts as a drop on it.
    plat::Object* hitTestDropOffTargetItemForItemInLocation(plat::Object* item, plat::Point location);
    KXInteractiveModeMouseOverInfo* mouseOverInfo() const { return mouseOverInfo_.get(); }
    void setMouseOverInfo(KXInteractiveModeMouseOverInfo* info) { mouseOverInfo_ = info; }
    // True while a press is being handled (a second press is refused meanwhile).
    bool isPressInProgress() const { return pressInProgress_; }

    // MARK: Keys
    bool handleRawKeyDownEvent(plat::Event* event) override;
    bool handleRawKeyUpEvent(plat::Event* event) override;
    bool handleKeyEquivalent(plat::Event* event) override;
    bool handleKeyEventSelector(plat::Sel selector) override;
    bool handleFlagsChangedAtPoint(plat::Event* event, plat::Point point) override;
    bool performActionForKeyEvent(plat::Event* event);
    // Return: the first default push button of the card that could be hit gets its click.
    void insertNewline(plat::Object* sender);
    // Escape while a button scanner or a recording runs: the context stops them.
    void cancelOperation(plat::Object* sender);

    // MARK: Gestures
    bool handleMagnificationGestureWithEventHitTestInfo(plat::Event* event, plat::Object* info) override;
    bool handleRotationGestureWithEventHitTestInfo(plat::Event* event, plat::Object* info) override;
    bool handleSwipeGestureHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesBeganWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesMovedWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesEndedWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    bool handleTouchesCancelledWithEventHitTestInfo(plat::Event*, plat::Object*) override { return false; }
    // Each answers whether the object changed: nothing for an angle that is not finite, or a
    // factor that is not finite and positive.
    bool rotateObjectAboutCenterBy(plat::Object* item, double radians);
    bool scaleObjectAboutCenterBy(plat::Object* item, double factor);
    // The font-size half of scaling a text view: the font size times the factor, 1 point at
    // least. `textObject` answers KXGenericFontAttributes.
    virtual void scaleTextObjectAboutCenterBy(plat::Object* textObject, double factor);
    // The object of a text view whose font a pinch scales with its frame (asked with the item),
    // or null (the hook the text-view items fill).
    virtual plat::Object* textViewObjectOf(plat::Object* item);

    // MARK: Lifecycle
    void didStartRunning() override;
    void willStopRunning() override;
    void contextWillChange() override;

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
    void sendClickActionsForHypertextLink(plat::Object* link) override;
    bool performActionsMappedToKeyEvent(plat::Event* event) override { return performActionForKeyEvent(event); }
    plat::Ref<KXCursor> defaultInteractiveModeCursor() override;
    void deactivateInteractiveItem(plat::Object*) override { setActiveItem(nullptr); }
    bool resignFirstResponder() override
    {
        if (activeItem()) setActiveItem(nullptr);
        return true;
    }

    // MARK: KXActionExecutionRequestor
    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager) override;

    // MARK: Text requests (typing actions, through the player card view)
    // The text-view item keys and typing go to: the active one when it qualifies, else the last
    // active one while it still does (made active again), else the first of the card's that does
    // (made active). Null when none qualifies.
    plat::Object* activeInteractiveTextView();
    // The object of that item, or null.
    plat::Object* activeTextField();
    // With a node: its item is made active first when it is a direct child of the card that can
    // be hit and its text object allows it; a node elsewhere (in a group, on another card) is
    // served by a passing item that is never registered nor activated, and a node that cannot be
    // hit takes the text into its stored text. Without a node: the active text view. Null text
    // inserts nothing (the activation still happens).
    void insertTextToNode(const std::optional<std::string>& text, plat::Object* node);
    void doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node);
    // Activates a text item of the card for the range (its parent does not matter there).
    void selectRangeInNode(plat::Range range, plat::Object* node);
    // Location not-found (the largest index) and length 0 when there is no text object.
    plat::Range selectedRangeInNode(plat::Object* node);
    void saveEditingState();

protected:
    ~KXInteractiveObjectsLayer() override = default;
    void didRegisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object) override;
    void willUnregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object) override;

private:
    // Runs the item's actions for the event through the manager, the layer as requestor.
    void runActionsForItemEvent(plat::Object* item, const char* eventType);
    // A plain tracking loop on the rendering view: waits for the release.
    void runTrackingLoop(KXMouseTracker* tracker, plat::Event* event, KXCursor* cursor);
    // Control-press: opens the web and mail links of the item's comments; whether one opened.
    bool openLinksInCommentsOfItem(plat::Object* item);
    // Whether the item is a text-view item the keys may go to (shown, editable, not rotatable).
    bool isCorrectInteractiveTextViewItem(plat::Object* item);
    // Whether the item could be hit anywhere: on the card, not hidden in the player, and its
    // stack does not hide every card object.
    bool itemCouldBeHit(plat::Object* item);
    // The target's snap options: whether a drop must meet its centre, whether it is a designated
    // drop-off target (which receives drops even while its item sends nothing else).
    bool dropOffSnappingEnabledForTarget(plat::Object* node);
    bool isDropOffTarget(plat::Object* node);
    plat::Point eventLocationInRenderingView(plat::Event* event) const;
    bool pointIsInsideRenderingView(plat::Point point) const;

    struct FinishReports {
        plat::WeakRef<plat::Object> object;
        size_t count = 0;
    };

    plat::Ref<KXInteractiveModeMouseOverInfo> mouseOverInfo_;
    bool disabled_ = false;
    plat::Ref<plat::Object> lastActiveTextViewItem_;
    bool pressInProgress_ = false;
    // Where the last tracking loop saw the mouse (the release), in the rendering view.
    plat::Point lastTrackedLocation_;
    // Whether the last tracking loop saw a drag.
    bool lastLoopWasTracked_ = false;
    std::vector<FinishReports> finishReports_;
    plat::Ref<plat::Object> layoutGuidingContext_;
};
