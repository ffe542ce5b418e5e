// The support of nodes that live outside any document: no undo manager, no script controller,
// no card-group controller, no delegate, and notifications posted. A node added here takes it
// as its own support until it is removed or the support goes away; the shared instance serves
// short-lived nodes that must behave as attached while they are configured.
#pragma once

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeSupport.h"
#include "platform/runtime/Class.h"

#include <vector>

class KXGenericNodeSupport : public plat::Object, public KXNodeSupport {
    QUOR_OBJECT(KXGenericNodeSupport, plat::Object)
public:
    KXGenericNodeSupport() = default;
    // The process-wide instance, made on first use.
    static KXGenericNodeSupport* sharedNodeSupport();
    static plat::Ref<KXGenericNodeSupport> nodeSupport() { return plat::make<KXGenericNodeSupport>(); }

    plat::UndoManager* undoManager() override { return nullptr; }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return nullptr; }
    plat::Object* cardGroupController() override { return nullptr; }
    bool isAttributesNotificationPostingDisabled() override { return false; }

    // Retains the node and makes this its support.
    void addNode(KXNode* node);
    // Adds the node only when it has no effective support yet; answers whether it did.
    bool addNodeIfSupportIsNeeded(KXNode* node);
    // Clears the support of a node added here and drops it; false for any other node.
    bool removeNode(KXNode* node);
    void removeAllNodes();
    const std::vector<plat::Ref<KXNode>>& nodes() const { return nodes_; }

    // A proxy that sends each message to all the nodes (cached; null without nodes).
    plat::Object* allObjectsProxy();
    // The node itself when there is one, null without nodes, else the proxy.
    plat::Object* allObjectsInterface();
    void invalidateAllObjectsProxy() { allObjectsProxy_ = nullptr; }

protected:
    ~KXGenericNodeSupport() override;

private:
    std::vector<plat::Ref<KXNode>> nodes_;
    plat::Ref<plat::Object> allObjectsProxy_;
};
