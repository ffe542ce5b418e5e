/*
 * Keeps a table from represented objects to canvas items, filled on demand by lookups and emptied
 * when the root object changes. A lookup that misses asks a subclass hook for an item and
 * registers the answer, or the shared stub when there is none. A second table holds item
 * interfaces and has to change in step with the first. Registration hooks run after an item enters
 * the table; they redraw if the subclass wants it.
 */
#include "deckcore/canvas/KXObservingCanvasSublayer.h"

QUOR_DEFINE_CLASS(KXObservingCanvasSublayer, "KXObservingCanvasSublayer")

plat::Object* KXObservingCanvasSublayer::stubCanvasItem()
{
    // The leaked reference keeps the stub alive for good, so comparing pointers with it stays
    // valid.
    static plat::Object* stub = plat::make<plat::Object>().leak();
    return stub;
}

KXObservingCanvasSublayer::~KXObservingCanvasSublayer() { stopObservingRootRepresentedObject(); }

void KXObservingCanvasSublayer::stopObservingRootRepresentedObject()
{
    // The root is cleared before the hook runs, so a second call, such as the base destructor's
    // after a subclass's, does nothing.
    if (plat::Ref<plat::Object> old = std::exchange(rootObject_, nullptr))
        stopObservingNotificationsFromRootRepresentedObject(old.get());
}

void KXObservingCanvasSublayer::setRootRepresentedObject(plat::Object* object)
{
    if (object == rootObject_.get()) return;
    // Holds the layer through the hooks, which may release the last outside reference to it.
    plat::Ref<KXObservingCanvasSublayer> self(this);
    if (rootObject_) {
        // Observation of the old root ends before its items go, and the new root is stored before
        // its hook runs.
        stopObservingNotificationsFromRootRepresentedObject(rootObject_.get());
        unregisterAllCanvasItems();
    }
    rootObject_ = object;
    if (object) observeNotificationsFromRootRepresentedObject(object);
}

plat::Object* KXObservingCanvasSublayer::canvasItemAtIndex(size_t index)
{
    plat::Object* object = objectInRepresentedObjectsAtIndex(index);
    return object ? canvasItemForRepresentedObject(object) : nullptr;
}

plat::Object* KXObservingCanvasSublayer::canvasItemForRepresentedObjectCreateIfNeeded(plat::Object* object, bool create)
{
    if (!object) return nullptr;
    // For an object without an item, the first creating call stores the stub and returns null;
    // later calls find the stub here and return null without asking the hook again.
    if (auto it = items_.find(object); it != items_.end())
        return it->second.get() == stubCanvasItem() ? nullptr : it->second.get();
    if (!create) return nullptr;
    plat::Ref<plat::Object> item = queryCanvasItemForRepresentedObject(object);
    if (!item && storesStubItems()) item = stubCanvasItem();
    if (!item) return nullptr;
    registerCanvasItemForRepresentedObject(item.get(), object);
    return item.get() == stubCanvasItem() ? nullptr : item.get();
}

void KXObservingCanvasSublayer::registerCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object)
{
    if (!item || !object || items_.contains(object)) return;
    items_.emplace(object, item);
    if (item == stubCanvasItem()) return;
    // One item may stand for two objects; it is noted once, and forgotten with its last entry.
    interfaces_.emplace(item, KXCanvasItem::of(item));
    didRegisterCanvasItemForRepresentedObject(item, object);
}

void KXObservingCanvasSublayer::unregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object)
{
    auto it = items_.find(object);
    if (it == items_.end() || it->second.get() != item) return;
    // Keeps the item alive past the erase, since the table may hold its last reference. The erase
    // goes by key because the hook may have changed the table and made the iterator stale.
    plat::Ref<plat::Object> keep = it->second;
    if (item != stubCanvasItem()) willUnregisterCanvasItemForRepresentedObject(item, object);
    items_.erase(object);
    forgetInterfaceUnlessRegistered(item);
}

void KXObservingCanvasSublayer::forgetInterfaceUnlessRegistered(const plat::Object* item)
{
    auto it = interfaces_.find(item);
    if (it == interfaces_.end()) return;
    for (const auto& entry : items_)
        if (entry.second.get() == item) return;
    interfaces_.erase(it);
}

KXCanvasItem* KXObservingCanvasSublayer::canvasItemInterface(plat::Object* item)
{
    if (auto it = interfaces_.find(item); it != interfaces_.end()) return it->second;
    return KXCanvasItem::of(item);
}

void KXObservingCanvasSublayer::unregisterCanvasItemForRepresentedObject(plat::Object* object)
{
    auto it = items_.find(object);
    if (it != items_.end()) unregisterCanvasItemForRepresentedObject(it->second.get(), object);
}

void KXObservingCanvasSublayer::unregisterAllCanvasItems()
{
    // The hooks see an already empty table, while the local copy keeps the items alive until the
    // loop ends.
    auto items = std::exchange(items_, {});
    interfaces_.clear();
    for (const auto& [object, item] : items)
        if (item.get() != stubCanvasItem())
            willUnregisterCanvasItemForRepresentedObject(item.get(), const_cast<plat::Object*>(object));
}

std::vector<plat::Ref<plat::Object>> KXObservingCanvasSublayer::registeredCanvasItems() const
{
    std::vector<plat::Ref<plat::Object>> items;
    for (const auto& entry : items_)
        if (entry.second.get() != stubCanvasItem()) items.push_back(entry.second);
    return items;
}

void KXObservingCanvasSublayer::updateCanvasItemsIfNeeded()
{
    // Walks a copy that holds references, so an update may register or unregister items.
    for (const auto& item : registeredCanvasItems()) updateCanvasItemIfNeeded(item.get());
}

void KXObservingCanvasSublayer::didRegisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object*)
{
    if (invalidatesDisplayUponRegisterUnregister()) invalidateDisplayForCanvasItem(item);
}

void KXObservingCanvasSublayer::willUnregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object*)
{
    // An item that is going away must not stay the active one.
    if (item == activeItem()) setActiveItem(nullptr);
    if (invalidatesDisplayUponRegisterUnregister()) invalidateDisplayForCanvasItem(item);
}
