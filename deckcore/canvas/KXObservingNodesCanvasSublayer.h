// An observing items leaf whose represented objects are the children of the tree's represented
// node (and, when a subclass says so, that node itself first): one item per card object of a
// card. It follows the node's children: a child about to be removed loses its item first; items
// of new children are made when first drawn or hit-tested.
#pragma once

#include "deckcore/canvas/KXObservingCanvasSublayer.h"

class KXNode;
class KXNodeContainer;
class KXAttributeNotification;

class KXObservingNodesCanvasSublayer : public KXObservingCanvasSublayer {
    QUOR_OBJECT(KXObservingNodesCanvasSublayer, KXObservingCanvasSublayer)
public:
    KXObservingNodesCanvasSublayer() = default;

    // The tree's represented object as a node container, or null.
    KXNodeContainer* rootRepresentedNode() const;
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
};
