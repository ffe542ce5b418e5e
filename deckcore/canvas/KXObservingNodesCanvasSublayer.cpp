/*
 * Ties the item table to the children of a represented node. When a root is observed, its
 * container and child interfaces are cached and two selectors are added to its attribute
 * controller, one called before the children change and one after. The first unregisters items of
 * children about to be removed, and the second passes added children to a subclass hook without
 * making items. Index lookups go through the cached container, with the root node placed first if
 * the subclass asks for it.
 */
#include "deckcore/canvas/KXObservingNodesCanvasSublayer.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"

QUOR_DEFINE_CLASS(KXObservingNodesCanvasSublayer, "KXObservingNodesCanvasSublayer", [](plat::Class& c) {
    // These names must match the selectors built below, through which the notifications arrive.
    c.method("rootRepresentedNodeWillChangeChildren:",
        &KXObservingNodesCanvasSublayer::rootRepresentedNodeWillChangeChildren);
    c.method(
        "rootRepresentedNodeDidChangeChildren:", &KXObservingNodesCanvasSublayer::rootRepresentedNodeDidChangeChildren);
})

namespace {

// Before the generic children observers of the views, so that items go before anyone redraws.
constexpr float kChildrenPriority = -0.25f;
// Built once and shared by adding and removing, so both name the same observer.
const plat::Sel& willChangeChildren()
{
    static const plat::Sel sel("rootRepresentedNodeWillChangeChildren:");
    return sel;
}
const plat::Sel& didChangeChildren()
{
    static const plat::Sel sel("rootRepresentedNodeDidChangeChildren:");
    return sel;
}

// Goes through the object's container interface to its attributes; null at any step means there is
// nothing to observe.
KXAttributeObserving* controllerOf(plat::Object* object)
{
    auto* attributes
        = object ? plat::query<KXAttributes>(object->queryQuorInterface(KXNodeContainer::protocol())) : nullptr;
    return attributes ? attributes->attributeObservingController() : nullptr;
}

// Gives an empty list when the user info is no dictionary or the entry is no array, and skips
// elements that hold no object. The pointers are not retained, so they are for use during the
// notification only.
std::vector<plat::Object*> objectsUnder(const plat::Value& userInfo, const char* key)
{
    std::vector<plat::Object*> objects;
    const plat::Value& list = userInfo.isDictionary() ? userInfo[key] : plat::Value::null();
    if (!list.isArray()) return objects;
    for (const plat::Value& element : list.asArray())
        if (plat::Object* object = element.asObject()) objects.push_back(object);
    return objects;
}

} // namespace

// The base destructor stops observing again, but finds the root already cleared.
KXObservingNodesCanvasSublayer::~KXObservingNodesCanvasSublayer()
{
    // The base can no longer reach this class's hooks once this part is gone.
    stopObservingRootRepresentedObject();
}

KXNodeContainer* KXObservingNodesCanvasSublayer::rootRepresentedNode() const
{
    plat::Object* object = representedObject();
    // The tree's represented object can differ from the observed root for a while; then the
    // interface is queried afresh and the cache is left alone.
    if (rootNodeInterfacesAreCurrent(object)) return container_;
    return plat::query<KXNodeContainer>(object);
}

plat::Object* KXObservingNodesCanvasSublayer::rootRepresentedNodeParent() const
{
    plat::Object* object = representedObject();
    // The interface is kept, not the parent: a card may move to another stack while shown.
    KXNodeChild* child = rootNodeInterfacesAreCurrent(object) ? child_ : plat::query<KXNodeChild>(object);
    return child ? child->quorParent() : nullptr;
}

void KXObservingNodesCanvasSublayer::cacheRootNodeInterfaces(plat::Object* object)
{
    dropRootNodeInterfaces();
    if (!object) return;
    interfacesRoot_ = object;
    // The answering object is retained beside the raw interface pointer, because it need not be
    // the node itself.
    containerObject_ = object->queryQuorInterface(KXNodeContainer::protocol());
    container_ = plat::query<KXNodeContainer>(object);
    childObject_ = object->queryQuorInterface(KXNodeChild::protocol());
    child_ = plat::query<KXNodeChild>(object);
}

void KXObservingNodesCanvasSublayer::dropRootNodeInterfaces()
{
    // Raw pointers are cleared before the references that keep their targets alive.
    container_ = nullptr;
    child_ = nullptr;
    containerObject_ = nullptr;
    childObject_ = nullptr;
    interfacesRoot_ = nullptr;
}

plat::Object* KXObservingNodesCanvasSublayer::rootRepresentedNodeChildAtIndex(size_t index)
{
    KXNodeContainer* container = rootRepresentedNode();
    // An index past the end gives null, which also covers callers holding an outdated count.
    return container && index < container->quorCount() ? container->quorChildAtIndex(index) : nullptr;
}

size_t KXObservingNodesCanvasSublayer::countOfRepresentedObjects()
{
    KXNodeContainer* container = rootRepresentedNode();
    if (!container) return 0;
    // With three children and the root represented, the count is 4: index 0 is the root, index 3
    // is child 2, and index 4 asks for child 3, which is out of range and gives null.
    return container->quorCount() + (hasRepresentationForRootNode() ? 1 : 0);
}

plat::Object* KXObservingNodesCanvasSublayer::objectInRepresentedObjectsAtIndex(size_t index)
{
    if (!hasRepresentationForRootNode()) return rootRepresentedNodeChildAtIndex(index);
    if (index == 0) return representedObject();
    return rootRepresentedNodeChildAtIndex(index - 1);
}

plat::Object* KXObservingNodesCanvasSublayer::representedObjectForCanvasItem(plat::Object* item)
{
    // Unregistering by item uses this result as the table key, so it has to be the same pointer
    // the item was registered under, or no entry is found.
    return item ? item->queryQuorInterface(KXNodeAttributes::protocol()) : nullptr;
}

void KXObservingNodesCanvasSublayer::observeNotificationsFromRootRepresentedObject(plat::Object* object)
{
    // Cached before the controller check, so a root without a controller still gets fast lookups.
    cacheRootNodeInterfaces(object);
    KXAttributeObserving* controller = controllerOf(object);
    if (!controller) return;
    controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, willChangeChildren(),
        KXActualWillAttributeChanges, &KXNodeContainerChildrenAttribute::protocol(), kChildrenPriority);
    controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, didChangeChildren(),
        KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol(), kChildrenPriority);
}

void KXObservingNodesCanvasSublayer::stopObservingNotificationsFromRootRepresentedObject(plat::Object* object)
{
    // Dropped even when there is no controller. The removals below must match the selectors,
    // change kinds and attribute used when adding.
    dropRootNodeInterfaces();
    KXAttributeObserving* controller = controllerOf(object);
    if (!controller) return;
    controller->removeObserverSelectorOfChangesOfAttribute(
        this, willChangeChildren(), KXActualWillAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
    controller->removeObserverSelectorOfChangesOfAttribute(
        this, didChangeChildren(), KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
}

void KXObservingNodesCanvasSublayer::rootRepresentedNodeWillChangeChildren(KXAttributeNotification* notification)
{
    if (!notification) return;
    // Runs while the children are still in place. A child that never got an item is passed over,
    // and a stub entry is dropped like any other.
    for (plat::Object* node : objectsUnder(notification->userInfo(), KXNodeChildrenForRemovalKey))
        unregisterCanvasItemForNode(node);
}

void KXObservingNodesCanvasSublayer::rootRepresentedNodeDidChangeChildren(KXAttributeNotification* notification)
{
    if (!notification) return;
    std::vector<plat::Object*> added = objectsUnder(notification->userInfo(), KXNodeChildrenForAdditionKey);
    // The hook is skipped for a pure removal, so overrides can count on at least one node.
    if (!added.empty()) rootRepresentedNodeDidAddNodes(added);
}
