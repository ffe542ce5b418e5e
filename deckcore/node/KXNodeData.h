// The stored attributes of a node: the object kinds of the model derive their own node-data
// classes from this one (a node names the class with `nodeDataClass`). Node data has a UID, by
// which card groups share one node data between the copies of an object on several cards, and an
// owner: the node that owns local node data, or the card-group controller for shared node data.
// The owner is not retained.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"
#include "deckcore/util/objects/KXUID.h"

#include <string>
#include <vector>

// The stored key of the node data's UID.
inline constexpr const char* KXNodeDataUIDKey = "nodeDataUID";

class KXNodeData : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXNodeData, KXObject)
public:
    KXNodeData();

    // The owning node or card-group controller (adopts KXNodeDataOwner), or null.
    plat::Object* owner() const { return owner_.get(); }
    void setOwner(plat::Object* owner) { owner_ = owner; }

    // Made new with the node data; replaced when a stored one is loaded.
    KXUID* nodeDataUID() const { return nodeDataUID_.get(); }
    void setNodeDataUID(KXUID* uid);

    // Subclasses append their own keys to these.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXNodeData() override;

private:
    plat::WeakRef<plat::Object> owner_;
    plat::Ref<KXUID> nodeDataUID_;
};
