// The interaction layer's mouse half: presses (routing, passing down, Control-click links,
// slideshows), the layer's own tracking, click and drop-off actions, the mouse-over record.
#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/canvas/KXInteractiveObjectKinds.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXMouseTracker.h"
#include "deckcore/canvas/KXNodeDragSource.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace {

constexpr uint64_t kControlKeyMask = 0x40000;
constexpr uint64_t kInteractiveObjectsLayerMouseOptionKeyMask = 0x80000;

KXCardObjectAttributes* cardObjectAttributesOf(plat::Object* item)
{
    return item ? plat::query<KXCardObjectAttributes>(item) : nullptr;
}

// An item takes the mouse when its object is neither no-click nor drop-off-only, or when it can
// be dragged, resized or rotated. The card's and stack's items (no card-object flags) take it.
bool itemTakesMouse(plat::Object* item)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    if (!attributes) return true;
    return !(attributes->isNoClick() || attributes->isDropOffOnly()) || attributes->isDraggable()
        || attributes->isResizable() || attributes->isRotatable();
}

// Equal within the relative tolerance of drop-off snapping: |a − b| ≤ 0.0005 × max(|a|, |b|), a
// value of exactly 0 counting as 1 in the maximum.
bool nearlyEqual(double a, double b)
{
    const double scale = std::max(a == 0 ? 1.0 : std::fabs(a), b == 0 ? 1.0 : std::fabs(b));
    return std::fabs(a - b) <= 0.0005 * scale;
}

plat::Point centreOf(plat::Rect rect)
{
    return plat::Point(rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2);
}

bool isFinite(plat::Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Sets the flag for the life of a scope.
class PressScope {
public:
    explicit PressScope(bool& flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~PressScope() { flag_ = false; }
    PressScope(const PressScope&) = delete;
    PressScope& operator=(const PressScope&) = delete;

private:
    bool& flag_;
};

// A press that stopped a recording marks it to be ignored; every way out of the press clears
// the mark again, so that it never outlives the press.
class IgnoreRecordingReset {
public:
    explicit IgnoreRecordingReset(KXCanvasActionExecutionContext* context)
        : context_(context)
        , keepContext_(dynamic_cast<plat::Object*>(context))
    {
    }
    ~IgnoreRecordingReset()
    {
        if (context_) context_->setShouldIgnoreRecording(false);
    }
    IgnoreRecordingReset(const IgnoreRecordingReset&) = delete;
    IgnoreRecordingReset& operator=(const IgnoreRecordingReset&) = delete;

private:
    KXCanvasActionExecutionContext* context_;
    plat::Ref<plat::Object> keepContext_;
};

} // namespace

// MARK: - Locations

plat::Point KXInteractiveObjectsLayer::eventLocationInRenderingView(plat::Event* event) const
{
    plat::View* view = context() ? context()->renderingView() : nullptr;
    return KXTrackingLoop::locationOfEventInView(event, view);
}

bool KXInteractiveObjectsLayer::pointIsInsideRenderingView(plat::Point point) const
{
    plat::View* view = context() ? context()->renderingView() : nullptr;
    return view && isFinite(point) && plat::rectContainsPoint(view->visibleRect(), point);
}

// MARK: - Presses

bool KXInteractiveObjectsLayer::handleMouseDownAtPointEventHitTestInfo(
    plat::Point, plat::Event* event, plat::Object* info)
{
    if (!event) return false;
    // The layer, its context and the hit item stay alive for the whole press: actions run here
    // may remove the object, or the card from the view.
    plat::Ref<KXInteractiveObjectsLayer> keep(this);
    plat::Ref<plat::Object> hit(info);
    KXCanvasActionExecutionContext* executionContext = actionExecutionContext();
    plat::Ref<plat::Object> keepExecutionContext(dynamic_cast<plat::Object*>(executionContext));

    if (executionContext && executionContext->handleMouseDownEvent(event)) return false;
    if (disabled_) return false;
    // A press that arrives while one is handled (a modal loop dispatching other sources) would
    // find the first one's state half done.
    if (pressInProgress_) return false;
    PressScope pressScope(pressInProgress_);

    if (executionContext) executionContext->handleClickInInteractiveLayer();
    IgnoreRecordingReset resetIgnoreRecording(executionContext);

    // A slideshow started by an action ends with the press; the press goes on only when the
    // slideshow uses the click on its exit card.
    if (executionContext && executionContext->isSlideshow() && executionContext->slideshowExecutedByAction()) {
        plat::Ref<KXSlideshowAttributes> attributes
            = KXSlideshowAttributes::attributesFromValue(executionContext->currentSlideshowAttributes());
        const bool useClickOnExitCard = attributes && attributes->useClickOnExitCard();
        executionContext->stopSlideshow();
        if (!useClickOnExitCard) return true;
    }

    // The target: the hit item; on the card itself the card's item when it has click actions,
    // else the stack's when that has them.
    plat::Ref<plat::Object> target;
    plat::Object* rootNode = representedObject();
    plat::Object* rootItem = rootNode ? canvasItemForNodeIfExists(rootNode) : nullptr;
    if (hit && rootItem && hit.get() == rootItem) {
        setActiveItem(nullptr);
        if (itemHasClickActions(rootItem)) {
            target = rootItem;
        } else {
            auto* child = plat::query<KXNodeChild>(rootNode);
            plat::Object* parent = child ? child->quorParent() : nullptr;
            plat::Object* parentItem = parent ? canvasItemForNodeIfExists(parent) : nullptr;
            if (parentItem && itemHasClickActions(parentItem)) target = parentItem;
        }
    } else {
        target = hit;
    }
    KXInteractivePlayerItem* item = KXInteractivePlayerItem::of(target.get());
    if (!item) return false;

    if (target.get() != activeItem())
        if (KXInteractivePlayerItemActivation* activation = KXInteractivePlayerItemActivation::of(target.get());
            activation && activation->wantsToActivateWithMouseInInteractiveContext(this))
            setActiveItem(target.get());

    bool wantsToTrack = item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(event, this);

    // A press on a link in a text view's text is the text view's own (only text items answer yes).
    const bool pressOnLink = item->hasExecutableActionsForMouseDownEventInInteractiveContext(event, this);
    if (!pressOnLink && (event->modifierFlags() & kControlKeyMask)) return openLinksInCommentsOfItem(target.get());

    // Down through the items that do not take the press, asked at the press's own location: the
    // pointer may have moved on since.
    const plat::Point pressLocation = eventLocationInRenderingView(event);
    const bool pressInside = pointIsInsideRenderingView(pressLocation);
    while (!pressOnLink
        && (!itemTakesMouse(target.get()) || item->wantsToPassThroughMouseDownEventInInteractiveContext(event, this))) {
        KXCanvasHitTestInfo next;
        if (!hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(target.get(),
                pressLocation, pressInside, uint32_t(event->clickCount()), uint32_t(event->modifierFlags()), &next)
            || !KXInteractivePlayerItem::of(next.get()))
            break;
        target = next;
        item = KXInteractivePlayerItem::of(target.get());
        wantsToTrack = false;
    }

    if (wantsToTrack) {
        item->trackMouseWithMouseDownEventInInteractiveContext(event, this);
        return true;
    }
    bool wasDragged = false;
    lastTrackedLocation_ = pressLocation;
    trackMouseForItemWithMouseDownEventWasDragged(target.get(), event, &wasDragged);
    // The release counts where the tracking saw it, not where the pointer is by now.
    const plat::Point release = lastTrackedLocation_;
    if (hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(release,
            pointIsInsideRenderingView(release), uint32_t(event->clickCount()), uint32_t(event->modifierFlags()),
            nullptr)) {
        KXCardObjectAttributes* attributes = cardObjectAttributesOf(target.get());
        if (!attributes || !(attributes->isNoClick() || attributes->isDropOffOnly()))
            sendClickActionsForItemIfNeeded(target.get());
        // An object its own click action took off the card drops on nothing.
        if (wasDragged && indexOfCanvasItem(target.get()) != KXCanvasNotFound)
            sendDropOffActionsFromItemIfNeeded(target.get());
    }
    return true;
}

bool KXInteractiveObjectsLayer::openLinksInCommentsOfItem(plat::Object* item)
{
    auto* comments = item ? plat::query<KXCommentsAttributes>(item) : nullptr;
    if (!comments) return false;
    bool opened = false;
    // The opener refuses every scheme but http, https and mailto: stored comments must not
    // steer the desktop into running local programs.
    for (const std::string& link : quorRecognizedLinks(comments->quorComments()))
        if (plat::openURL(link)) opened = true;
    return opened;
}

bool KXInteractiveObjectsLayer::handleMouseUpAtPointEventHitTestInfo(
    plat::Point, plat::Event* event, plat::Object* info)
{
    KXInteractivePlayerItem* item = KXInteractivePlayerItem::of(info);
    if (disabled_ || !item || info != activeItem()
        || !item->wantsToTrackMouseWithMouseUpEventInInteractiveContext(event, this))
        return false;
    plat::Ref<plat::Object> keep(info);
    item->trackMouseWithMouseUpEventInInteractiveContext(event, this);
    return true;
}

bool KXInteractiveObjectsLayer::handleScrollWheelAtPointEventHitTestInfo(
    plat::Point, plat::Event* event, plat::Object* info)
{
    KXInteractivePlayerItem* item = KXInteractivePlayerItem::of(info);
    if (disabled_ || !item || !item->wantsToTrackMouseWithScrollWheelEventInInteractiveContext(event, this))
        return false;
    plat::Ref<plat::Object> keep(info);
    return item->trackMouseWithScrollWheelEventInInteractiveContext(event, this);
}

// MARK: - Own tracking

void KXInteractiveObjectsLayer::trackMouseForItemWithMouseDownEventWasDragged(
    plat::Object* item, plat::Event* event, bool* wasDragged)
{
    if (wasDragged) *wasDragged = false;
    if (event && (event->modifierFlags() & kInteractiveObjectsLayerMouseOptionKeyMask)) {
        // With Option a picture is dragged out of the player, when the view can do that.
        plat::View* view = context() ? context()->renderingView() : nullptr;
        KXNodeDragSource* source = KXNodeDragSource::of(view);
        const bool picture = item && KXIsPictureItem(item);
        auto* node = plat::objectCast<KXNode>(representedObjectForCanvasItem(item));
        if (source && picture && node) source->startDragWithNodesEvent({ plat::Ref<KXNode>(node) }, event);
        return;
    }
    if (itemIsDraggable(item)) return trackMouseForDraggableItemWithMouseDownEventWasDragged(item, event, wasDragged);
    if (itemIsResizable(item)) return trackMouseForResizableItemWithMouseDownEventWasResized(item, event, wasDragged);
    if (itemIsRotatable(item)) return trackMouseForRotatableItemWithMouseDownEventWasRotated(item, event, wasDragged);
    runTrackingLoop(plat::make<KXMouseTracker>().get(), event, nullptr);
}

void KXInteractiveObjectsLayer::runTrackingLoop(KXMouseTracker* tracker, plat::Event* event, KXCursor* cursor)
{
    plat::View* view = context() ? context()->renderingView() : nullptr;
    plat::Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view, tracker);
    if (cursor) loop->setCursor(cursor);
    loop->runWithMouseDownEvent(event);
    lastTrackedLocation_ = loop->lastMouseLocation();
    lastLoopWasTracked_ = loop->wasTracked();
}

plat::Ref<KXMoveCardObjectTracker> KXInteractiveObjectsLayer::moveCardObjectTrackerForNode(plat::Object* node)
{
    // The snapping tracker when the node names a drop-off target among its siblings' trees.
    auto* identification = node ? plat::query<KXMutableSnappingTargetUIDIdentification>(node) : nullptr;
    KXUID* uid = identification ? identification->dropOffTargetUID() : nullptr;
    auto* child = node ? plat::query<KXNodeChild>(node) : nullptr;
    auto* access
        = child && child->quorParent() ? plat::query<KXUserObjectUIDBasedAccess>(child->quorParent()) : nullptr;
    KXNode* target = uid && access ? access->childInTreeWithUID(uid) : nullptr;
    if (target && plat::query<KXMutableCardObjectAttributes>(target))
        return plat::make<KXMoveSnappingCardObjectTracker>();
    return plat::make<KXMoveCardObjectTracker>();
}

void KXInteractiveObjectsLayer::trackMouseForDraggableItemWithMouseDownEventWasDragged(
    plat::Object* item, plat::Event* mouseDown, bool* wasDragged)
{
    if (wasDragged) *wasDragged = false;
    plat::Ref<plat::Object> keep(item);
    plat::Ref<plat::Object> node = representedObjectForCanvasItem(item);
    if (!node) return;
    plat::Ref<KXMoveCardObjectTracker> tracker = moveCardObjectTrackerForNode(node.get());
    tracker->setTrackingObject(node.get());
    tracker->setLayoutGuidingContext(layoutGuidingContext_.get());
    plat::Ref<KXCursor> cursor;
    if (KXCanvasItem* canvasItem = KXCanvasItem::of(item))
        cursor = canvasItem->cursorAtPointModifierFlagsInCanvasLayer(
            eventLocationInRenderingView(mouseDown), uint32_t(mouseDown ? mouseDown->modifierFlags() : 0), this);
    if (!cursor) cursor = KXCursor::draggingCursor();
    runTrackingLoop(tracker.get(), mouseDown, cursor.get());
    // Ends the press's undo step even when the loop was cut short.
    tracker->finishPress();
    // Dragged means moved: a drag back to the start is no drop.
    if (wasDragged) *wasDragged = tracker->didMove();
}

void KXInteractiveObjectsLayer::trackMouseForResizableItemWithMouseDownEventWasResized(
    plat::Object* item, plat::Event* mouseDown, bool* wasResized)
{
    if (wasResized) *wasResized = false;
    plat::Ref<plat::Object> keep(item);
    plat::Ref<plat::Object> node = representedObjectForCanvasItem(item);
    if (!node) return;
    plat::Ref<KXResizeCardObjectTracker> tracker = plat::make<KXResizeCardObjectTracker>();
    tracker->setLayoutGuidingContext(layoutGuidingContext_.get());
    tracker->setTrackingObject(node.get());
    runTrackingLoop(tracker.get(), mouseDown, nullptr);
    tracker->finishPress();
    if (wasResized) *wasResized = lastLoopWasTracked_;
}

void KXInteractiveObjectsLayer::trackMouseForRotatableItemWithMouseDownEventWasRotated(
    plat::Object* item, plat::Event* mouseDown, bool* wasRotated)
{
    if (wasRotated) *wasRotated = false;
    plat::Ref<plat::Object> keep(item);
    plat::Ref<plat::Object> node = representedObjectForCanvasItem(item);
    if (!node) return;
    plat::Ref<KXRotateCardObjectTracker> tracker = plat::make<KXRotateCardObjectTracker>();
    tracker->setTrackingObject(node.get());
    runTrackingLoop(tracker.get(), mouseDown, nullptr);
    tracker->finishPress();
    if (wasRotated) *wasRotated = lastLoopWasTracked_;
}

// MARK: - Click and drop-off

void KXInteractiveObjectsLayer::sendClickActionsForItemIfNeeded(plat::Object* item)
{
    plat::Ref<plat::Object> keep(item);
    if (KXCanvasActionExecutionContext* executionContext = actionExecutionContext())
        executionContext->handleClickInInteractiveLayer();
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item);
    if (!playerItem || playerItem->sendingActionsIsDisabled()
        || playerItem->wantsToInterceptSendingClickActionsInInteractiveContext(this))
        return;
    runActionsForItemEvent(item, kKXClickActionEventType);
}

void KXInteractiveObjectsLayer::sendClickActionsForHypertextLink(plat::Object* link)
{
    if (!link || !actionExecutionManager()) return;
    plat::Ref<plat::Object> keep(link);
    plat::Object* object = link->quorObject();
    runActionsForItemEvent(object ? object : link, kKXClickActionEventType);
}

void KXInteractiveObjectsLayer::sendDropOffActionsFromItemIfNeeded(plat::Object* item)
{
    if (!(itemIsDraggable(item) || itemIsResizable(item) || itemIsRotatable(item))) return;
    plat::Ref<plat::Object> keep(item);
    auto* geometry = plat::query<KXGeometryAttributes>(item);
    auto* view = plat::objectCast<KXView>(context() ? context()->renderingView() : nullptr);
    if (!geometry || !view) return;
    const plat::Point location = centreOf(view->viewBoundingRectForUserRect(geometry->frameBoundingRect()));
    if (!isFinite(location)) return;

    plat::Ref<plat::Object> target = hitTestDropOffTargetItemForItemInLocation(item, location);
    const size_t targetIndex = target ? indexOfCanvasItem(target.get()) : KXCanvasNotFound;
    plat::Ref<plat::Object> receiver = hitTestItem(location);
    if (receiver.get() == item) {
        const size_t index = indexOfCanvasItem(item);
        receiver = index == KXCanvasNotFound ? nullptr : hitTestItemTotalCount(location, index);
    }
    const size_t receiverIndex = receiver ? indexOfCanvasItem(receiver.get()) : KXCanvasNotFound;
    // The designated target takes the drop unless an object above it lies under the centre (a
    // centre over nothing at all stays without receiver).
    if (target && receiverIndex != KXCanvasNotFound && receiverIndex <= targetIndex) receiver = target;
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(receiver.get());
    if (!attributes || !attributes->canSendActionsOnDrop()) return;
    sendDropOffActionsForItem(receiver.get());
}

plat::Object* KXInteractiveObjectsLayer::hitTestDropOffTargetItemForItemInLocation(
    plat::Object* item, plat::Point location)
{
    plat::Object* node = item ? item->quorObject() : nullptr;
    auto* identification = node ? plat::query<KXMutableSnappingTargetUIDIdentification>(node) : nullptr;
    KXUID* uid = identification ? identification->dropOffTargetUID() : nullptr;
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(representedObject());
    KXNode* targetNode = uid && access ? access->childInTreeWithUID(uid) : nullptr;
    // A target naming the dragged object itself is no target: it would receive its own drop.
    if (!targetNode || targetNode == node) return nullptr;
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(targetNode);
    if (!plat::query<KXMutableSnapOptionsAttributes>(targetNode) || !attributes || !attributes->isDropOffOnly())
        return nullptr;
    plat::Object* targetItem = canvasItemForNodeIfExists(targetNode);
    // A target that could never be hit (hidden in the player, animated and not interactive)
    // receives nothing either.
    if (!targetItem || !itemCouldBeHit(targetItem)) return nullptr;
    auto* geometry = plat::query<KXGeometryAttributes>(targetNode);
    auto* view = plat::objectCast<KXView>(context() ? context()->renderingView() : nullptr);
    if (!geometry || !view) return nullptr;
    const plat::Rect rect = view->viewBoundingRectForUserRect(geometry->frameBoundingRect());
    if (dropOffSnappingEnabledForTarget(targetNode)) {
        const plat::Point centre = centreOf(rect);
        if (!nearlyEqual(location.x, centre.x) || !nearlyEqual(location.y, centre.y)) return nullptr;
    } else if (!plat::rectContainsPoint(rect, location)) {
        return nullptr;
    }
    return targetItem;
}

void KXInteractiveObjectsLayer::sendDropOffActionsForItem(plat::Object* item)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    if (!attributes || sendingDropOffOnlyActionIsDisabledForItem(item) || !attributes->isDropOffOnly()) return;
    runActionsForItemEvent(item, kKXDefaultActionEventType);
}

bool KXInteractiveObjectsLayer::sendingDropOffOnlyActionIsDisabledForItem(plat::Object* item)
{
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item);
    if (!playerItem || !playerItem->sendingActionsIsDisabled()) return false;
    return !isDropOffTarget(representedObjectForCanvasItem(item));
}

// MARK: - Mouse-over

bool KXInteractiveObjectsLayer::handleMouseMovedAtPointInsideViewEvent(plat::Point point, bool insideView, plat::Event*)
{
    if (mouseOverInfo_ && nearlyEqual(mouseOverInfo_->location().x, point.x)
        && nearlyEqual(mouseOverInfo_->location().y, point.y))
        return true;
    plat::Ref<plat::Object> item = insideView && isFinite(point) ? hitTestItem(point) : nullptr;
    plat::Object* node = item ? representedObjectForCanvasItem(item.get()) : nullptr;
    const bool changed = !mouseOverInfo_ || mouseOverInfo_->node() != node;
    if (!item) {
        mouseOverInfo_ = nullptr;
        return true;
    }
    if (!mouseOverInfo_) mouseOverInfo_ = plat::make<KXInteractiveModeMouseOverInfo>();
    mouseOverInfo_->setLocation(point);
    mouseOverInfo_->setNode(node);
    if (changed) sendMouseOverActionsForItem(item.get());
    return true;
}

void KXInteractiveObjectsLayer::sendMouseOverActionsForItem(plat::Object* item)
{
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item);
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    if (!playerItem || playerItem->sendingActionsIsDisabled() || !attributes || !attributes->isNoClick()) return;
    plat::View* view = context() ? context()->renderingView() : nullptr;
    plat::Window* window = view ? view->window() : nullptr;
    if (window && window->attachedSheet()) return;
    runActionsForItemEvent(item, kKXDefaultActionEventType);
}
