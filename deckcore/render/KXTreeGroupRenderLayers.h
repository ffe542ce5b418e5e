// Group layers tied to the node tree of their object.
//
// KXGenericInternalGroupRenderLayer holds the layers of its object's own sub-objects (a card's
// objects, a group object's members): it asks for a rebuild when the children change, answers
// which area a change of the sub-objects dirties (only the named sub-objects' areas when the
// change says which), and suspends autogrouping while the children themselves change
// continuously, since the tree is rebuilt anyway.
//
// KXGenericExternalGroupRenderLayer holds layers of its object's siblings inside the object's
// subtree: it undoes the object's geometry so that they draw where they are on the card, and
// follows the object from parent to parent.
//
// KXGenericClipRenderLayer clips its sublayers to its object's clip path.
//
// Each answers null when its object lacks the interface it needs.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "platform/graphics/Path.h"

class KXNodeContainer;
class KXNodeChild;
class KXNode;

// The clip path of an object, in its own coordinates (none: null).
class KXClipPathAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXClipAttributes : public virtual KXAttributes, public virtual KXClipPathAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Path> clipPath() = 0;
};

class KXGenericInternalGroupRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericInternalGroupRenderLayer, KXGenericGroupRenderLayer)
public:
    static plat::Ref<KXGenericInternalGroupRenderLayer> make(plat::Object* quorObject,
        uint32_t renderSublayerCapacity = 0, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void disableAutogroupingOfRenderSublayersForEfficientCaching() override;
    void enableAutogroupingOfRenderSublayersForEfficientCaching() override;
    void setAutogroupsRenderSublayersForEfficientCaching(bool autogroups) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void KXGenericInternalGroupRenderLayer_subobjectsDidChange(KXAttributeNotification* notification);
    void KXGenericInternalGroupRenderLayer_subobjectsWillBeginChangeContinuously(KXAttributeNotification* notification);
    void KXGenericInternalGroupRenderLayer_subobjectsDidChangeContinuously(KXAttributeNotification* notification);
    void KXGenericInternalGroupRenderLayer_subobjectsDidEndChangeContinuously(KXAttributeNotification* notification);

    KXGenericInternalGroupRenderLayer(
        plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* containerImplementation);

protected:
    ~KXGenericInternalGroupRenderLayer() override;

private:
    KXAttributeObserving* containerController();
    void observeContinuousChanges(bool observe);

    plat::Ref<plat::Object> containerImplementation_;
    KXNodeContainer* nodeContainer_;
    bool isAutoGroupingOfRenderSublayersForEfficientCachingCanceled_ = false;
    bool isWaitingForContinuousSubobjectsChange_ = false;
};

class KXGenericExternalGroupRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericExternalGroupRenderLayer, KXGenericGroupRenderLayer)
public:
    static plat::Ref<KXGenericExternalGroupRenderLayer> make(plat::Object* quorObject,
        uint32_t renderSublayerCapacity = 0, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void KXGenericExternalGroupRenderLayer_siblingsDidChange(KXAttributeNotification* notification);
    void KXGenericExternalGroupRenderLayer_superobjectDidChange(KXAttributeNotification* notification);
    void KXGenericExternalGroupRenderLayer_superobjectWillChange(KXAttributeNotification* notification);

    KXGenericExternalGroupRenderLayer(plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy,
        plat::Object* geometryImplementation, plat::Object* childImplementation);

protected:
    ~KXGenericExternalGroupRenderLayer() override;

private:
    void observeSiblings(bool observe);

    plat::Ref<plat::Object> geometryImplementation_;
    plat::Ref<plat::Object> childImplementation_;
    KXGeometryAttributes* geometryAttributes_;
    KXNodeChild* nodeChild_;
    plat::Ref<KXNode> observedParent_;
};

class KXGenericClipRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericClipRenderLayer, KXGenericGroupRenderLayer)
public:
    static plat::Ref<KXGenericClipRenderLayer> make(plat::Object* quorObject, uint32_t renderSublayerCapacity = 0,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    KXGenericClipRenderLayer(
        plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* clipImplementation);

private:
    plat::Ref<plat::Path> clipPath() { return clipAttributes_ ? clipAttributes_->clipPath() : nullptr; }

    plat::Ref<plat::Object> clipImplementation_;
    KXClipAttributes* clipAttributes_;
};
