#include "deckcore/canvas/KXInteractiveObjectsLayer.h"

#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/canvas/KXQuorImplementation.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/render/KXCursor.h"
#include "deckcore/render/KXUserObjectView.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXInteractiveObjectsLayer, "KXInteractiveObjectsLayer",
    [](plat::Class& c) { c.adopt(KXInteractiveCanvasContext::protocol()); })

namespace {

KXCardObjectAttributes* cardObjectAttributesOf(plat::Object* item)
{
    return item ? plat::query<KXCardObjectAttributes>(item) : nullptr;
}

} // namespace

// MARK: - Items

plat::Ref<plat::Object> KXInteractiveObjectsLayer::queryCanvasItemForNode(plat::Object* node)
{
    if (!node) return nullptr;
    plat::Object* item = node->queryQuorInterface(KXInteractivePlayerItem::protocol());
    return KXInteractivePlayerItem::of(item) ? plat::Ref<plat::Object>(item) : nullptr;
}

bool KXInteractiveObjectsLayer::hitTestPointInItem(plat::Point point, plat::Object* item)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    if (attributes && attributes->isHiddenInPlayer()) return false;
    KXCanvasItem* canvasItem = KXCanvasItem::of(item);
    return canvasItem && canvasItem->hitTestPointInCanvasLayer(point, this);
}

bool KXInteractiveObjectsLayer::itemHasClickActions(plat::Object* item)
{
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item);
    if (!playerItem || playerItem->sendingActionsIsDisabled()) return false;
    auto* actor = plat::query<KXActor>(item);
    return actor && !actor->quorActionsForEvent(KXActionEvent::click()).empty();
}

bool KXInteractiveObjectsLayer::itemIsDraggable(plat::Object* item)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    return attributes && attributes->isDraggable();
}

bool KXInteractiveObjectsLayer::itemIsResizable(plat::Object* item)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    return attributes && attributes->isResizable();
}

bool KXInteractiveObjectsLayer::itemIsRotatable(plat::Object* item)
{
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(item);
    return attributes && attributes->isRotatable();
}

// MARK: - Input

plat::Point KXInteractiveObjectsLayer::currentMouseLocation(bool* insideView)
{
    plat::View* view = context() ? context()->renderingView() : nullptr;
    const plat::Point point = mouseLocation_;
    if (insideView) *insideView = view && plat::rectContainsPoint(view->visibleRect(), point);
    return point;
}

bool KXInteractiveObjectsLayer::handleMouseDownAtPointEventHitTestInfo(
    plat::Point, plat::Event* event, plat::Object* info)
{
    if (disabled_ || !event) return false;
    // An item may lose its object (and the layer its item) while the press is tracked.
    plat::Ref<KXInteractiveObjectsLayer> keep(this);
    plat::Ref<plat::Object> target = info;
    KXInteractivePlayerItem* item = KXInteractivePlayerItem::of(target.get());
    if (!item) return false;
    plat::View* view = context() ? context()->renderingView() : nullptr;
    mouseLocation_ = KXTrackingLoop::locationOfEventInView(event, view);

    bool wantsToTrack = item->wantsToTrackMouseWithMouseDownEventInInteractiveContext(event, this);
    // Down through the items that do not take the press.
    auto takesMouse = [&](plat::Object* candidate) {
        KXCardObjectAttributes* attributes = cardObjectAttributesOf(candidate);
        if (!attributes) return true;
        return !(attributes->isNoClick() || attributes->isDropOffOnly()) || attributes->isDraggable()
            || attributes->isResizable() || attributes->isRotatable();
    };
    while (!takesMouse(target.get()) || item->wantsToPassThroughMouseDownEventInInteractiveContext(event, this)) {
        bool inside = false;
        const plat::Point point = currentMouseLocation(&inside);
        KXCanvasHitTestInfo next;
        if (!hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
                target.get(), point, inside, uint32_t(event->clickCount()), uint32_t(event->modifierFlags()), &next)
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
    trackMouseForItemWithMouseDownEventWasDragged(target.get(), event, &wasDragged);
    bool inside = false;
    const plat::Point point = currentMouseLocation(&inside);
    if (hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
            point, inside, uint32_t(event->clickCount()), uint32_t(event->modifierFlags()), nullptr)) {
        KXCardObjectAttributes* attributes = cardObjectAttributesOf(target.get());
        if (!attributes || !(attributes->isNoClick() || attributes->isDropOffOnly()))
            sendClickActionsForItemIfNeeded(target.get());
        if (wasDragged) sendDropOffActionsFromItemIfNeeded(target.get());
    }
    return true;
}

bool KXInteractiveObjectsLayer::handleMouseUpAtPointEventHitTestInfo(
    plat::Point, plat::Event* event, plat::Object* info)
{
    KXInteractivePlayerItem* item = KXInteractivePlayerItem::of(info);
    if (disabled_ || !item || info != activeItem()
        || !item->wantsToTrackMouseWithMouseUpEventInInteractiveContext(event, this))
        return false;
    item->trackMouseWithMouseUpEventInInteractiveContext(event, this);
    return true;
}

bool KXInteractiveObjectsLayer::handleScrollWheelAtPointEventHitTestInfo(
    plat::Point, plat::Event* event, plat::Object* info)
{
    KXInteractivePlayerItem* item = KXInteractivePlayerItem::of(info);
    if (disabled_ || !item || !item->wantsToTrackMouseWithScrollWheelEventInInteractiveContext(event, this))
        return false;
    return item->trackMouseWithScrollWheelEventInInteractiveContext(event, this);
}

void KXInteractiveObjectsLayer::trackMouseForItemWithMouseDownEventWasDragged(
    plat::Object* item, plat::Event* event, bool* wasDragged)
{
    if (wasDragged) *wasDragged = false;
    // With Option the player card view drags a picture out of the player; nothing here does.
    if (event && (event->modifierFlags() & plat::EventModifier::Option)) return;
    if (itemIsDraggable(item)) return trackMouseForDraggableItemWithMouseDownEventWasDragged(item, event, wasDragged);
    if (itemIsResizable(item)) return trackMouseForResizableItemWithMouseDownEventWasResized(item, event, wasDragged);
    if (itemIsRotatable(item)) return trackMouseForRotatableItemWithMouseDownEventWasRotated(item, event, wasDragged);
    runTrackingLoop(plat::make<KXMouseTracker>().get(), event);
}

void KXInteractiveObjectsLayer::runTrackingLoop(KXMouseTracker* tracker, plat::Event* event)
{
    plat::View* view = context() ? context()->renderingView() : nullptr;
    plat::Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view, tracker);
    loop->runWithMouseDownEvent(event);
    mouseLocation_ = loop->lastMouseLocation();
}

void KXInteractiveObjectsLayer::didStartRunning()
{
    KXObservingNodesCanvasSublayer::didStartRunning();
    for (size_t i = 0, count = countOfRepresentedObjects(); i < count; ++i) {
        plat::Ref<plat::Object> item = canvasItemForNode(objectInRepresentedObjectsAtIndex(i));
        if (KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item.get())) playerItem->awakeInPlayer();
    }
}

void KXInteractiveObjectsLayer::willStopRunning()
{
    setActiveItem(nullptr);
    KXObservingNodesCanvasSublayer::willStopRunning();
}

// MARK: - KXInteractiveCanvasContext

void KXInteractiveObjectsLayer::trackMouseForDraggableItemWithMouseDownEventWasDragged(
    plat::Object* item, plat::Event* mouseDown, bool* wasDragged)
{
    if (wasDragged) *wasDragged = false;
    plat::Ref<plat::Object> node = representedObjectForCanvasItem(item);
    if (!node) return;
    plat::Ref<KXMoveCardObjectTracker> tracker = plat::make<KXMoveCardObjectTracker>();
    tracker->setTrackingObject(node.get());
    runTrackingLoop(tracker.get(), mouseDown);
    if (wasDragged) *wasDragged = tracker->didMove();
}

// Resizing and rotating come with the interaction layer's trackers: until then the press is
// tracked to its release and the object stays as it is.
void KXInteractiveObjectsLayer::trackMouseForResizableItemWithMouseDownEventWasResized(
    plat::Object*, plat::Event* mouseDown, bool* wasResized)
{
    if (wasResized) *wasResized = false;
    runTrackingLoop(plat::make<KXMouseTracker>().get(), mouseDown);
}

void KXInteractiveObjectsLayer::trackMouseForRotatableItemWithMouseDownEventWasRotated(
    plat::Object*, plat::Event* mouseDown, bool* wasRotated)
{
    if (wasRotated) *wasRotated = false;
    runTrackingLoop(plat::make<KXMouseTracker>().get(), mouseDown);
}

void KXInteractiveObjectsLayer::recordActionsForItemEvent(plat::Object* item, const std::string& eventType)
{
    auto* actor = item ? plat::query<KXActor>(item) : nullptr;
    if (!actor) return;
    const size_t count = actor->quorActionsForEvent(KXActionEvent::actionEventOfType(eventType)).size();
    if (count == 0) return;
    sent_.push_back({ eventType, representedObjectForCanvasItem(item), count });
}

void KXInteractiveObjectsLayer::sendClickActionsForItemIfNeeded(plat::Object* item)
{
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item);
    if (!playerItem || playerItem->sendingActionsIsDisabled()
        || playerItem->wantsToInterceptSendingClickActionsInInteractiveContext(this))
        return;
    recordActionsForItemEvent(item, kKXClickActionEventType);
}

void KXInteractiveObjectsLayer::sendDropOffActionsFromItemIfNeeded(plat::Object* item)
{
    if (!(itemIsDraggable(item) || itemIsResizable(item) || itemIsRotatable(item))) return;
    auto* geometry = plat::query<KXGeometryAttributes>(item);
    auto* view = plat::objectCast<KXView>(context() ? context()->renderingView() : nullptr);
    if (!geometry || !view) return;
    const plat::Rect frame = view->viewBoundingRectForUserRect(geometry->frameBoundingRect());
    const plat::Point centre(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return;
    plat::Ref<plat::Object> receiver = hitTestItem(centre);
    if (receiver.get() == item) {
        const size_t index = indexOfCanvasItem(item);
        receiver = index == KXCanvasNotFound ? nullptr : hitTestItemTotalCount(centre, index);
    }
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(receiver.get());
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(receiver.get());
    if (!attributes || !playerItem || !attributes->canSendActionsOnDrop() || !attributes->isDropOffOnly()
        || playerItem->sendingActionsIsDisabled())
        return;
    recordActionsForItemEvent(receiver.get(), kKXDefaultActionEventType);
}

plat::Ref<KXCursor> KXInteractiveObjectsLayer::defaultInteractiveModeCursor()
{
    return KXCursor::defaultPlayerCursor();
}

KXUserObjectView* KXInteractiveObjectsLayer::nodeVisualizationDisabling() const
{
    return plat::objectCast<KXUserObjectView>(context() ? context()->renderingView() : nullptr);
}
