// Serves the resizing behaviour of a node: the preference from its resizing behaviour unit, the
// capabilities from the node's KXResizingBehaviorSubattributes (all granted without them).
// Cached by the node for the four resizing behaviour interfaces until it is freed.
#pragma once

#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXResizingBehaviorNodeUnit;

class KXMutableResizingBehaviorAttributesImplementation : public KXWeaklyReferencedObject,
                                                          public KXNodeUnitBasedQuorImplementationCreating,
                                                          public KXStandaloneMutableResizingBehaviorAttributes {
    QUOR_OBJECT(KXMutableResizingBehaviorAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a resizing behaviour unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    KXMutableResizingBehaviorAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    KXResizingBehaviorNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    bool prefersToMaintainSizeAspectRatio() const override;
    void setPrefersToMaintainSizeAspectRatio(bool prefers) override;
    bool canBreakSizeAspectRatio() const override { return !sub_ || sub_->canBreakSizeAspectRatio(); }
    bool canResizeHorizontally() const override { return !sub_ || sub_->canResizeHorizontally(); }
    bool canResizeVertically() const override { return !sub_ || sub_->canResizeVertically(); }

protected:
    ~KXMutableResizingBehaviorAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
    plat::Ref<plat::Object> subObject_;
    KXResizingBehaviorSubattributes* sub_ = nullptr;
};
