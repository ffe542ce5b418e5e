// An items leaf that makes its items on demand, one per represented object, and keeps them in a
// table until they are unregistered. Subclasses say what the represented objects are (hooks
// below); the objects come from the layer's root represented object, which follows the tree's.
//
// An object for which no item can be made keeps a shared placeholder (the stub item) so that it
// is not asked again; the placeholder counts as no item everywhere.
#pragma once

#include "deckcore/canvas/KXCanvasItemsSublayer.h"

#include <unordered_map>
#include <vector>

class KXObservingCanvasSublayer : public KXCanvasItemsSublayer {
    QUOR_OBJECT(KXObservingCanvasSublayer, KXCanvasItemsSublayer)
public:
    KXObservingCanvasSublayer() = default;

    // The shared placeholder, made once and kept.
    static plat::Object* stubCanvasItem();

    plat::Object* rootRepresentedObject() const { return rootObject_.get(); }
    void setRootRepresentedObject(plat::Object* object);
    void representedObjectDidChange() override { setRootRepresentedObject(representedObject()); }

    size_t numberOfCanvasItems() override { return countOfRepresentedObjects(); }
    plat::Object* canvasItemAtIndex(size_t index) override;

    plat::Object* canvasItemForRepresentedObject(plat::Object* object)
    {
        return canvasItemForRepresentedObjectCreateIfNeeded(object, true);
    }
    plat::Object* canvasItemForRepresentedObjectIfExists(plat::Object* object)
    {
        return canvasItemForRepresentedObjectCreateIfNeeded(object, false);
    }
    // Null for the stub.
    plat::Object* canvasItemForRepresentedObjectCreateIfNeeded(plat::Object* object, bool create);
    // `object` must have no entry yet (one that has is left as it is).
    void registerCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object);
    void unregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object);
    void unregisterCanvasItem(plat::Object* item)
    {
        unregisterCanvasItemForRepresentedObject(item, representedObjectForCanvasItem(item));
    }
    void unregisterCanvasItemForRepresentedObject(plat::Object* object);
    void unregisterAllCanvasItems();
    // The items of the table, without stubs.
    std::vector<plat::Ref<plat::Object>> registeredCanvasItems() const;
    // Only the registered items (none is made).
    void updateCanvasItemsIfNeeded() override;
    // For a registered item, its interface as found when it was registered (a hit test asks for
    // it for every item at every move, and the cast is dear); otherwise cast as the base does.
    KXCanvasItem* canvasItemInterface(plat::Object* item) override;

    // MARK: Hooks for subclasses
    virtual void observeNotificationsFromRootRepresentedObject(plat::Object*) { }
    virtual void stopObservingNotificationsFromRootRepresentedObject(plat::Object*) { }
    virtual bool storesStubItems() const { return true; }
    virtual size_t countOfRepresentedObjects() { return 0; }
    virtual plat::Object* objectInRepresentedObjectsAtIndex(size_t) { return nullptr; }
    // The item to make for an object, or null.
    virtual plat::Ref<plat::Object> queryCanvasItemForRepresentedObject(plat::Object*) { return nullptr; }
    virtual plat::Object* representedObjectForCanvasItem(plat::Object*) { return nullptr; }
    virtual bool invalidatesDisplayUponRegisterUnregister() const { return false; }
    virtual void didRegisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object);
    virtual void willUnregisterCanvasItemForRepresentedObject(plat::Object* item, plat::Object* object);

protected:
    ~KXObservingCanvasSublayer() override;
    // For subclasses that must stop observing before their own part goes.
    void stopObservingRootRepresentedObject();

private:
    void forgetInterfaceUnlessRegistered(const plat::Object* item);

    std::unordered_map<const plat::Object*, plat::Ref<plat::Object>> items_;
    // The item interface of each registered item (not of the stub), by item: an entry lives
    // exactly as long as the item's registration, which keeps the item alive.
    std::unordered_map<const plat::Object*, KXCanvasItem*> interfaces_;
    plat::Ref<plat::Object> rootObject_;
};
