// Serves the geometry behaviour of a node: the scale preference from its geometry behaviour unit,
// the resizing behaviour from the node's standalone resizing behaviour (required: without it the
// node gets no implementation), and the other capabilities from the node's
// KXGeometryBehaviorSubattributes (all granted, and no preference for resizing, without them).
#pragma once

#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXGeometryTransformAdaptation.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXGeometryBehaviorNodeUnit;

// Holds strong references to the node, the unit and the objects queried from the node, and keeps
// plain interface pointers for calling them. Instances should come from the factory, whose checks
// the inline getters depend on.
class KXMutableGeometryBehaviorAttributesImplementation : public KXWeaklyReferencedObject,
                                                          public KXNodeUnitBasedQuorImplementationCreating,
                                                          public KXMutableGeometryBehaviorAttributes {
    QUOR_OBJECT(KXMutableGeometryBehaviorAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null when the node is null, the unit is no geometry behaviour unit, or the node has no
    // standalone resizing behaviour.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    // `node` and `resizing` must not be null; `mutableResizing` and `subattributes` may be.
    KXMutableGeometryBehaviorAttributesImplementation(plat::Object* unit, KXNode* node, plat::Object* resizing,
        plat::Object* mutableResizing, plat::Object* subattributes);

    KXNode* node() const { return node_.get(); }
    // Null when the role no longer holds a geometry behaviour unit, so test the result on each
    // use.
    KXGeometryBehaviorNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    // Forwarded without a null test, unlike the sub_ getters further down, because the factory has
    // already required a resizing behaviour.
    bool prefersToMaintainSizeAspectRatio() const override { return resizing_->prefersToMaintainSizeAspectRatio(); }
    // Does nothing when the node offers only the read-only interface.
    void setPrefersToMaintainSizeAspectRatio(bool prefers) override;
    bool canBreakSizeAspectRatio() const override { return resizing_->canBreakSizeAspectRatio(); }
    bool canResizeHorizontally() const override { return resizing_->canResizeHorizontally(); }
    bool canResizeVertically() const override { return resizing_->canResizeVertically(); }

    bool prefersToMaintainSizeScaleAspectRatio() const override;
    void setPrefersToMaintainSizeScaleAspectRatio(bool prefers) override;

    // The test is `sub_ &&` here and `!sub_ ||` in the getters below, so a missing object answers
    // false for this preference but true for canRotate(); a present one decides each answer
    // itself.
    bool prefersResizingToScaling() const override { return sub_ && sub_->prefersResizingToScaling(); }
    bool canBreakSizeScaleAspectRatio() const override { return !sub_ || sub_->canBreakSizeScaleAspectRatio(); }
    bool canScaleHorizontally() const override { return !sub_ || sub_->canScaleHorizontally(); }
    bool canScaleVertically() const override { return !sub_ || sub_->canScaleVertically(); }
    bool canFlipHorizontally() const override { return !sub_ || sub_->canFlipHorizontally(); }
    bool canFlipVertically() const override { return !sub_ || sub_->canFlipVertically(); }
    bool canSkew() const override { return !sub_ || sub_->canSkew(); }
    bool canRotate() const override { return !sub_ || sub_->canRotate(); }
    bool canMoveHorizontally() const override { return !sub_ || sub_->canMoveHorizontally(); }
    bool canMoveVertically() const override { return !sub_ || sub_->canMoveVertically(); }

protected:
    ~KXMutableGeometryBehaviorAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    // Kept as passed in, possibly a proxy; nodeUnit() resolves it.
    plat::Ref<plat::Object> unit_;
    // Retained so that the three plain pointers below stay valid; the last two may be null.
    plat::Ref<plat::Object> resizingObject_, mutableResizingObject_, subObject_;
    KXStandaloneResizingBehaviorAttributes* resizing_ = nullptr;
    KXStandaloneMutableResizingBehaviorAttributes* mutableResizing_ = nullptr;
    KXGeometryBehaviorSubattributes* sub_ = nullptr;
};

// The permissions of an object's geometry behaviour (everything allowed for null).
KXGeometryPermissions KXGeometryPermissionsOf(KXGeometryBehaviorAttributes* behavior);
