// Items, hit testing, cursor, the active item and the lifecycle of the interaction layer. The
// mouse half is in +Mouse.cpp, the keys and gestures in +Keys.cpp.
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"

#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObjectActor.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXUserObjectView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

// Decides which card object the mouse meets, which cursor it gets and which item is active, and
// starts the actions an item asks for. Hit tests filter the base sublayer's walk by visibility and
// animation, and the cursor code climbs from the hit item through its ancestors. Actions go to the
// manager with the layer as requestor, and its finish reports come back to be counted per node.
// The mouse-over record and the remembered text item are shared state, which registering and
// unregistering items must keep valid. Item activation passes through one setter, also used to
// clear the active item before the layer stops or changes context.
QUOR_DEFINE_CLASS(KXInteractiveModeMouseOverInfo, "KXInteractiveModeMouseOverInfo")
QUOR_DEFINE_CLASS(KXInteractiveObjectsLayer, "KXInteractiveObjectsLayer", [](plat::Class& c) {
    c.adopt(KXInteractiveCanvasContext::protocol());
    c.adopt(KXActionExecutionRequestor::protocol());
})

namespace {

// Null for a null item and for one that does not offer the interface. Callers read null as "no
// such attribute": the item is then neither draggable, resizable nor rotatable, but it is not
// hidden either.
KXCardObjectAttributes* interactiveObjectsLayerCardObjectAttributesOf(plat::Object* item)
{
    return item ? plat::query<KXCardObjectAttributes>(item) : nullptr;
}

// The parent of a node (the stack of a card), or null.
plat::Object* parentOfNode(plat::Object* node)
{
    auto* child = node ? plat::query<KXNodeChild>(node) : nullptr;
    return child ? child->quorParent() : nullptr;
}

} // namespace

// MARK: - The action engine

KXActionExecutionManager* KXInteractiveObjectsLayer::actionExecutionManager() const
{
    if (KXCanvasLayerContext* layerContext = context())
        if (KXActionExecutionManager* manager = layerContext->actionExecutionManager()) return manager;
    // Also reached when there is a context that has no manager. The document is found through the
    // represented object, and a query that fails on the way gives null, on which
    // runActionsForItemEvent does nothing.
    auto* support = plat::query<KXUserObjectSupport>(representedObject());
    auto* document = support ? plat::query<KXStackDocument>(support->document()) : nullptr;
    return document ? document->actionExecutionManager() : nullptr;
}

KXCanvasActionExecutionContext* KXInteractiveObjectsLayer::actionExecutionContext() const
{
    // Looked up separately from the manager, so one may come from the context and the other from
    // the document. The context's object counts only if it answers as a
    // KXCanvasActionExecutionContext; otherwise the document is asked.
    if (KXCanvasLayerContext* layerContext = context())
        if (auto* executionContext = KXCanvasActionExecutionContext::of(layerContext->actionExecutionContext()))
            return executionContext;
    auto* support = plat::query<KXUserObjectSupport>(representedObject());
    auto* document = support ? plat::query<KXStackDocument>(support->document()) : nullptr;
    return document
        ? KXCanvasActionExecutionContext::of(KXActionExecutionContextObject(document->actionExecutionContext()))
        : nullptr;
}

void KXInteractiveObjectsLayer::runActionsForItemEvent(plat::Object* item, const char* eventType)
{
    plat::Object* managerObject = KXActionExecutionManagerObject(actionExecutionManager());
    KXCanvasActionExecutionManager* manager = KXCanvasActionExecutionManager::of(managerObject);
    // Without an item or a manager nothing runs and no report is counted. A missing execution
    // context does not stop the run; it is passed on as null.
    if (!item || !manager) return;
    // Actions can change what is on screen, so the layer and the manager are held until the call
    // returns, even if the last outside reference goes meanwhile.
    plat::Ref<KXInteractiveObjectsLayer> keep(this);
    plat::Ref<plat::Object> keepManager(managerObject);
    // The actions run for the object the item serves: their copies find their card, stack and
    // document through it (an item knows none of them).
    plat::Object* node = item->queryQuorInterface(KXNodeAttributes::protocol());
    manager->runActionsForObjectWithEventTypeInContextForRequestor(
        node ? node : item, eventType, dynamic_cast<plat::Object*>(actionExecutionContext()), this);
}

void KXInteractiveObjectsLayer::actionsForObjectDidFinishForEventInActionExecutionManager(
    plat::Object* object, KXActionEvent*, KXActionExecutionManager*)
{
    // Reports name the object the actions ran for: the item for presses, the link for links.
    plat::Object* node = object ? object->queryQuorInterface(KXNodeAttributes::protocol()) : nullptr;
    // Reports are filed under the node when the object leads to one, else under the object itself.
    // Two reports, one naming an item and one naming the node it answers with, therefore give that
    // node a count of 2.
    if (!node) node = object;
    if (!node) return;
    // The entries hold weak references, so counting keeps no object alive. Entries whose object
    // has died are dropped here, which keeps the list from growing with them.
    std::erase_if(finishReports_, [](const FinishReports& r) { return !r.object.get(); });
    for (FinishReports& reports : finishReports_)
        if (reports.object.get() == node) {
            ++reports.count;
            return;
        }
    finishReports_.push_back(FinishReports { plat::WeakRef<plat::Object>(node), 1 });
}

size_t KXInteractiveObjectsLayer::finishReportCountForObject(plat::Object* node) const
{
    for (const FinishReports& reports : finishReports_)
        if (node && reports.object.get() == node) return reports.count;
    return 0;
}

// MARK: - Represented objects and items

size_t KXInteractiveObjectsLayer::countOfRepresentedObjects()
{
    const size_t base = KXObservingNodesCanvasSublayer::countOfRepresentedObjects();
    // The parent adds one only when the base has something to show. A base count of 4 with a
    // parent gives 5, while a base count of 0 stays 0. The index mapping in
    // objectInRepresentedObjectsAtIndex must agree with this.
    return base + (base && rootRepresentedNodeParent() ? 1 : 0);
}

plat::Object* KXInteractiveObjectsLayer::objectInRepresentedObjectsAtIndex(size_t index)
{
    plat::Object* parent = rootRepresentedNodeParent();
    if (!parent) return KXObservingNodesCanvasSublayer::objectInRepresentedObjectsAtIndex(index);
    // The parent lies at the bottom and takes index 0, which shifts the base's objects up by one:
    // index 3 here is index 2 there. Without a parent the indexes are the same.
    if (index == 0) return parent;
    return KXObservingNodesCanvasSublayer::objectInRepresentedObjectsAtIndex(index - 1);
}

plat::Ref<plat::Object> KXInteractiveObjectsLayer::queryCanvasItemForNode(plat::Object* node)
{
    if (!node) return nullptr;
    // The answer is used only if it really serves as a KXInteractivePlayerItem; for other nodes
    // the result is null.
    plat::Object* item = node->queryQuorInterface(KXInteractivePlayerItem::protocol());
    return KXInteractivePlayerItem::of(item) ? plat::Ref<plat::Object>(item) : nullptr;
}

bool KXInteractiveObjectsLayer::hitTestPointInItem(plat::Point point, plat::Object* item)
{
    // The shape first: a move tests every item, most of which the point misses, and reaching a
    // card object's attributes through its interfaces costs more than that test.
    KXCanvasItem* canvasItem = canvasItemInterface(item);
    if (!canvasItem || !canvasItem->hitTestPointInCanvasLayer(point, this)) return false;
    KXCardObjectAttributes* attributes = interactiveObjectsLayerCardObjectAttributesOf(item);
    if (attributes && attributes->isHiddenInPlayer()) return false;
    // Animation is a property of the represented object, not of the item. Objects that are not a
    // KXConcreteCardObject skip this test and count as hit.
    if (auto* animated = plat::objectCast<KXConcreteCardObject>(representedObjectForCanvasItem(item)))
        if (animated->isAnimatedObject() && !animated->isInteractiveInAnimation()) return false;
    return true;
}

plat::Object* KXInteractiveObjectsLayer::hitTestItemTotalCount(plat::Point point, size_t count)
{
    KXCanvasLayerContext* layerContext = context();
    // The scope must be a named local so that it lasts through the whole base walk below; a
    // temporary would end before the first item is tested.
    KXCanvasHitTester::PointScope scope(layerContext ? layerContext->canvasHitTester() : nullptr, point);
    return KXObservingNodesCanvasSublayer::hitTestItemTotalCount(point, count);
}

plat::Object* KXInteractiveObjectsLayer::hitTestItemAfterItem(plat::Point point, plat::Object* item)
{
    KXCanvasLayerContext* layerContext = context();
    KXCanvasHitTester::PointScope scope(layerContext ? layerContext->canvasHitTester() : nullptr, point);
    return KXObservingNodesCanvasSublayer::hitTestItemAfterItem(point, item);
}

bool KXInteractiveObjectsLayer::itemHasClickActions(plat::Object* item)
{
    KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item);
    // An item whose sending is disabled counts as having no click actions, so it does not get the
    // action cursor either.
    if (!playerItem || playerItem->sendingActionsIsDisabled()) return false;
    auto* actor = plat::query<KXUserObjectActor>(item);
    return actor && actor->hasQuorActionsForEventType(kKXClickActionEventType);
}

bool KXInteractiveObjectsLayer::itemHasQuorActions(plat::Object* item)
{
    auto* actor = item ? plat::query<KXUserObjectActor>(item) : nullptr;
    return actor && actor->hasQuorActions();
}

bool KXInteractiveObjectsLayer::itemIsDraggable(plat::Object* item)
{
    KXCardObjectAttributes* attributes = interactiveObjectsLayerCardObjectAttributesOf(item);
    return attributes && attributes->isDraggable();
}

bool KXInteractiveObjectsLayer::itemIsResizable(plat::Object* item)
{
    KXCardObjectAttributes* attributes = interactiveObjectsLayerCardObjectAttributesOf(item);
    return attributes && attributes->isResizable();
}

bool KXInteractiveObjectsLayer::itemIsRotatable(plat::Object* item)
{
    KXCardObjectAttributes* attributes = interactiveObjectsLayerCardObjectAttributesOf(item);
    return attributes && attributes->isRotatable();
}

bool KXInteractiveObjectsLayer::itemCouldBeHit(plat::Object* item)
{
    // Tests no point, unlike hitTestPointInItem, but asks that the item be registered with the
    // layer. The hidden and animation rules are the same in both and should change together.
    if (!item || indexOfCanvasItem(item) == KXCanvasNotFound) return false;
    KXCardObjectAttributes* attributes = interactiveObjectsLayerCardObjectAttributesOf(item);
    if (attributes && attributes->isHiddenInPlayer()) return false;
    if (auto* animated = plat::objectCast<KXConcreteCardObject>(representedObjectForCanvasItem(item)))
        if (animated->isAnimatedObject() && !animated->isInteractiveInAnimation()) return false;
    auto* support = plat::query<KXUserObjectSupport>(item);
    auto* stack = support ? plat::objectCast<KXStack>(support->stack()) : nullptr;
    // An item with no stack passes; only a stack whose visibility value is 1 rules its items out.
    return !(stack && stack->cardObjectsVisibility() == 1);
}

bool KXInteractiveObjectsLayer::dropOffSnappingEnabledForTarget(plat::Object* node)
{
    auto* options = node ? plat::query<KXMutableSnapOptionsAttributes>(node) : nullptr;
    return options && options->isDropOffSnappingEnabled();
}

bool KXInteractiveObjectsLayer::isDropOffTarget(plat::Object* node)
{
    auto* options = node ? plat::query<KXMutableSnapOptionsAttributes>(node) : nullptr;
    return options && options->isDropOffTarget();
}

// MARK: - Cursor

plat::Ref<KXCursor> KXInteractiveObjectsLayer::cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
    plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event)
{
    if (plat::Ref<KXCursor> cursor
        = KXObservingNodesCanvasSublayer::cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
            point, insideView, modifierFlags, info, event))
        return cursor;
    // Reached only when the base names no cursor, so a cursor from the base wins over the action
    // cursor. The hit-test info is used here as the hit item itself.
    if (info && itemHasClickActions(info)) return plat::Ref<KXCursor>(KXCursor::actionCursor());
    return defaultInteractiveModeCursor();
}

plat::Ref<KXCursor> KXInteractiveObjectsLayer::cursorAtPointModifierFlagsInHitItem(
    plat::Point point, uint32_t modifierFlags, plat::Object* item)
{
    KXCanvasActionExecutionContext* executionContext = actionExecutionContext();
    // A running recording overrides the cursors of the item and its ancestors.
    if (executionContext && executionContext->isRecording()) return plat::Ref<KXCursor>(KXCursor::microphoneCursor());
    // The item, then the items of its ancestors (a card object's card, the card's stack); the
    // walk is bounded so that a cyclic parent chain cannot hang it.
    plat::Ref<plat::Object> current = item;
    for (int depth = 0; current && depth < 8; ++depth) {
        if (plat::Ref<KXCursor> own
            = KXObservingNodesCanvasSublayer::cursorAtPointModifierFlagsInHitItem(point, modifierFlags, current.get()))
            return own;
        // Tested at each level after the item's own cursor, so an object without a cursor inside a
        // draggable parent shows the draggable one.
        if (itemIsDraggable(current.get())) return plat::Ref<KXCursor>(KXCursor::draggableCursor());
        plat::Object* parent = parentOfNode(representedObjectForCanvasItem(current.get()));
        // The climb goes from item to node, to the node's parent, and back to that parent's item.
        // It ends at the first parent that has no item, even if a higher ancestor has one.
        current = parent ? canvasItemForNodeIfExists(parent) : nullptr;
    }
    return nullptr;
}

plat::Ref<KXCursor> KXInteractiveObjectsLayer::defaultInteractiveModeCursor()
{
    return plat::Ref<KXCursor>(KXCursor::defaultPlayerCursor());
}

// MARK: - The active item

void KXInteractiveObjectsLayer::setActiveItem(plat::Object* item)
{
    // The caller may pass the remembered text item itself, and replacing lastActiveTextViewItem_
    // below could release its last reference. This one keeps it alive until the base has taken it.
    plat::Ref<plat::Object> keep(item);
    // Remembered only if it still qualifies at the moment it gives way; activating the same item
    // again changes nothing here.
    if (plat::Object* current = activeItem(); current && current != item && isCorrectInteractiveTextViewItem(current))
        lastActiveTextViewItem_ = current;
    plat::View* view = context() ? context()->renderingView() : nullptr;
    plat::Window* window = view ? view->window() : nullptr;
    // A sheet does more than refuse the new item: the base still gets null, so the item active
    // until now is deactivated too.
    if (window && window->attachedSheet()) item = nullptr;
    KXObservingNodesCanvasSublayer::setActiveItem(item);
}

void KXInteractiveObjectsLayer::didRegisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object)
{
    KXObservingNodesCanvasSublayer::didRegisterCanvasItemForRepresentedObject(item, object);
    if (!mouseOverInfo_ || !item) return;
    // An object that appears on top under a resting mouse is entered at the next move.
    auto* added = plat::query<KXNodeChild>(object);
    auto* current = plat::query<KXNodeChild>(mouseOverInfo_->node());
    if (!added || !hitTestPointInItem(mouseOverInfo_->location(), item)) return;
    // A higher index lies further up. With the mouse over index 2, an object added at 5 under the
    // mouse clears the record, while one added at 1 leaves it. A recorded node that has no index
    // is cleared as well.
    if (!current || added->quorIndex() > current->quorIndex()) mouseOverInfo_ = nullptr;
}

void KXInteractiveObjectsLayer::willUnregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object)
{
    // The record holds its node strongly, so it is dropped here, and the remembered text item with
    // it, before the base lets the item go. Otherwise keys could later be sent to an item no
    // longer on the card.
    if (mouseOverInfo_ && object && mouseOverInfo_->node() == object) mouseOverInfo_ = nullptr;
    if (item && item == lastActiveTextViewItem_.get()) lastActiveTextViewItem_ = nullptr;
    KXObservingNodesCanvasSublayer::willUnregisterCanvasItemForRepresentedObject(item, object);
}

// MARK: - Lifecycle

void KXInteractiveObjectsLayer::didStartRunning()
{
    // The base starts first; the items are woken after it. Only the root's direct children are
    // woken here, not the root or its parent.
    KXObservingNodesCanvasSublayer::didStartRunning();
    KXNodeContainer* root = rootRepresentedNode();
    const size_t count = root ? root->quorCount() : 0;
    for (size_t i = 0; i < count; ++i) {
        plat::Ref<plat::Object> item = canvasItemForNode(rootRepresentedNodeChildAtIndex(i));
        if (KXInteractivePlayerItem* playerItem = KXInteractivePlayerItem::of(item.get())) playerItem->awakeInPlayer();
    }
}

void KXInteractiveObjectsLayer::willStopRunning()
{
    // Done before the base stops, while the layer can still reach its rendering view and window,
    // which setActiveItem asks about a sheet.
    setActiveItem(nullptr);
    KXObservingNodesCanvasSublayer::willStopRunning();
}

void KXInteractiveObjectsLayer::contextWillChange()
{
    // The active item is given up under the old context, since setActiveItem looks up the window
    // through it.
    setActiveItem(nullptr);
    KXObservingNodesCanvasSublayer::contextWillChange();
}

KXUserObjectView* KXInteractiveObjectsLayer::nodeVisualizationDisabling() const
{
    // The rendering view is returned only if it is a KXUserObjectView; in a host with another kind
    // of view the result is null, which callers must expect.
    return plat::objectCast<KXUserObjectView>(context() ? context()->renderingView() : nullptr);
}
