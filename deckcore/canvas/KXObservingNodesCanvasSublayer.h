// An observing items leaf whose represented objects are the children of the tree's represented
// node (and, when a subclass says so, that node itself first): one item per card object of a
// card. It follows the node's children: a child about to be removed loses its item first; items
// of new children are made when first drawn or hit-tested.
#pragma once

#include "deckcore/canvas/KXObservingCanvasSublayer.h"

class KXNode;
class KXNodeChild;
class KXNodeContainer;
class KXAttributeNotification;

class KXObservingNodesCanvasSublayer : public KXObservingCanvasSublayer {
    QUOR_OBJECT(KXObservingNodesCanvasSublayer, KXObservingCanvasSublayer)
public:
    KXObservingNodesCanvasSublayer() = default;

    // The tree's represented object as a node container, or null.
    KXNodeContainer* rootRepresentedNode() const;
    // The parent of the tree's represented node (the stack of a card), or null.
    plat::Object* rootRepresentedNodeParent() const;
    // True makes the root node itself represented object 0.
    virtual bool hasRepresentationForRootNode() const { return false; }
    plat::Object* rootRepresentedNodeChildAtIndex(size_t index);

    size_t countOfRepresentedObjects() override;
    plat::Object* objectInRepresentedObjectsAtIndex(size_t index) override;
    plat::Ref<plat::Object> queryCanvasItemForRepresentedObject(plat::Object* object) override
    {
        return queryCanvasItemForNode(object);
    }
    // The node the item stands for (its node-attributes interface).
    plat::Object* representedObjectForCanvasItem(plat::Object* item) override;
    void observeNotificationsFromRootRepresentedObject(plat::Object* object) override;
    void stopObservingNotificationsFromRootRepresentedObject(plat::Object* object) override;

    // MARK: Hooks for subclasses
    // The item to make for a node, or null.
    virtual plat::Ref<plat::Object> queryCanvasItemForNode(plat::Object*) { return nullptr; }
    virtual void rootRepresentedNodeDidAddNodes(const std::vector<plat::Object*>&) { }

    // MARK: Node-named operations
    plat::Object* canvasItemForNode(plat::Object* node) { return canvasItemForRepresentedObject(node); }
    plat::Object* canvasItemForNodeIfExists(plat::Object* node) { return canvasItemForRepresentedObjectIfExists(node); }
    void unregisterCanvasItemForNode(plat::Object* node) { unregisterCanvasItemForRepresentedObject(node); }

    // Registered in the class record: the children's notifications.
    void rootRepresentedNodeWillChangeChildren(KXAttributeNotification* notification);
    void rootRepresentedNodeDidChangeChildren(KXAttributeNotification* notification);

protected:
    ~KXObservingNodesCanvasSublayer() override;

private:
    // Item lookups run for every index on every mouse move, so the root's node interfaces are
    // looked up once, when the root is observed, and dropped when it goes. They are used only
    // while the tree's represented object is still that root (a layer moved to another tree
    // before it hears of the change asks again); `interfacesRoot_` holds the root so that the
    // comparison cannot match another object at a reused address.
    void cacheRootNodeInterfaces(plat::Object* object);
    void dropRootNodeInterfaces();
    bool rootNodeInterfacesAreCurrent(plat::Object* object) const { return object && object == interfacesRoot_.get(); }

    plat::Ref<plat::Object> interfacesRoot_;
    // The objects answering the interfaces, kept alive with them.
    plat::Ref<plat::Object> containerObject_;
    plat::Ref<plat::Object> childObject_;
    KXNodeContainer* container_ = nullptr;
    KXNodeChild* child_ = nullptr;
};
