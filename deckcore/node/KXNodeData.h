// The stored attributes of a node: the object kinds of the model derive their own node-data
// classes from this one (a node names the class with `nodeDataClass`). Node data has a UID, by
// which card groups share one node data between the copies of an object on several cards, and an
// owner: the node that owns local node data, or the card-group controller for shared node data.
// The owner is not retained.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <set>
#include <string>
#include <vector>

// The stored key of the node data's UID.
inline constexpr const char* KXNodeDataUIDKey = "nodeDataUID";
// Accepted on loading only: hypertext links stored in the node data by older documents.
inline constexpr const char* KXHypertextLinkContainerKey = "hypertextLinkContainer";

class KXNodeData : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXNodeData, KXObject)
public:
    KXNodeData();

    // The owning node or card-group controller (adopts KXNodeDataOwner), or null.
    plat::Object* owner() const { return owner_.get(); }
    void setOwner(plat::Object* owner) { owner_ = owner; }
    bool hasOwner() const { return owner_.get() != nullptr; }

    // Made new with the node data; replaced when a stored one is loaded.
    KXUID* nodeDataUID() const { return nodeDataUID_.get(); }
    void setNodeDataUID(KXUID* uid);

    // Node-data key -> the object attribute's key it backs, or null for a key that backs none.
    // Subclasses add to their base's map or take entries out.
    virtual plat::Dictionary nodeDataKeysToNodeKeysMap() const;
    // The object keys of the node-data keys: keys that back none are left out, keys the map
    // does not hold pass unchanged.
    std::set<std::string> nodeKeysForNodeDataKeys(const std::vector<std::string>& keys) const;

    // A new node data of the same class made from the stored form (default operation): the same
    // node-data identifier, so that it stands for the same data in a card group.
    plat::Ref<plat::Object> copyObject() const override;
    // A copy with a node-data identifier of its own: the data of an object that stops sharing.
    plat::Ref<KXNodeData> localCopy() const;

    // Subclasses append their own keys to these.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The storing keys and "hypertextLinkContainer".
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXNodeData() override;

private:
    plat::WeakRef<plat::Object> owner_;
    plat::Ref<KXUID> nodeDataUID_;
};
