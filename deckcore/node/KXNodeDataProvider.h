// Where shared node data and shared node units come from, and who uses a node data.
//
// The objects of a card group stand on several cards and share one node data (and the units that
// allow sharing); the stack's card-group controller keeps them and hands them out by UID. A node
// asks its support's card-group controller, or, while it has no support, the provider it was made
// with (`KXNode::setExplicitNodeDataProvider`).
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <vector>

class KXNode;
class KXNodeData;
class KXNodeUnit;
class KXUID;

class KXNodeDataProvider {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXNodeDataProvider() = default;
    // Null when the provider does not know the UID.
    virtual KXNodeData* nodeDataWithUID(const KXUID* uid) = 0;
    virtual KXNodeUnit* nodeUnitWithUID(const KXUID* uid) = 0;
};

class KXNodeDataOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXNodeDataOwner() = default;
    // Every object that uses the node data with that UID (a node answers itself alone).
    virtual std::vector<plat::Ref<KXNode>> objectsWithNodeDataUID(const KXUID* uid) = 0;
    // One object that uses the node data (a node answers itself).
    virtual KXNode* anyOwningObjectForNodeData(const KXNodeData* nodeData) = 0;
};
