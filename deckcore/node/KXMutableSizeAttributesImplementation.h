// Serves the size interfaces of a node from the unit that stores its size. Made by the node's
// interface query (through the unit's implementation class); it registers itself as the node's
// cached implementation of all four size interfaces, so later queries answer it without asking
// the unit again, until it is freed.
//
// It keeps what the node holds for the role (the unit's proxy), so it goes on serving the node
// after the role's unit was replaced.
#pragma once

#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;

class KXMutableSizeAttributesImplementation : public KXWeaklyReferencedObject,
                                              public KXNodeUnitBasedQuorImplementationCreating,
                                              public KXStandaloneMutableSizeAttributes {
    QUOR_OBJECT(KXMutableSizeAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` stores a size (KXSizeNodeStorage).
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXMutableSizeAttributesImplementation(plat::Object* nodeStorage, KXNode* node);

    plat::Size size() const override;
    double width() const override { return size().width; }
    double height() const override { return size().height; }
    // The node's natural size when it answers KXDefaultSizeSubattributes, else its size.
    plat::Size defaultSize() const override;
    void setSize(plat::Size size) override;

    KXNode* node() const { return node_.get(); }
    plat::Object* nodeStorage() const { return nodeStorage_.get(); }
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

protected:
    ~KXMutableSizeAttributesImplementation() override;

private:
    KXSizeNodeStorage* storage() const;

    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> nodeStorage_;
    plat::Ref<plat::Object> defaultSizeSubattributesObject_; // keeps the answer below alive
    KXDefaultSizeSubattributes* defaultSizeSubattributes_ = nullptr;
};
