// The layers that draw an object's content with its drop shadow and at its opacity.
//
// Every card object that can have a shadow or a transparency is drawn under a small fixed
// subtree that its visualization puts between the show/hide-transition layer and the effect
// layer. The content layer handed over with setContentRenderLayer becomes a sublayer of two
// parents: of the mask layer at the bottom of the shadow branch and of the opacity layer.
//
//   KXShadowAndOpacityRenderLayer                       top: shadow first, then content
//     [0] ShadowOpacityRenderLayer  (shadow enabled)    sets the shadow's alpha
//           ShadowRenderLayer                           fills black through the mask
//             ShadowMaskRenderLayer                     renders and blurs the coverage
//               content
//     [1] KXOpacityRenderLayer  (or the content itself without opacity)
//           content
//
//   auto top = KXShadowAndOpacityRenderLayer::make(object, true);   // null without the interfaces
//   top->setContentRenderLayer(objectLayer);
//
// An invisible shadow (alpha within 2⁻⁹ of 0) or content (opacity within 0.001 of 0) costs
// nothing; an opacity within 2⁻⁹ of 1 draws straight through; content that needs a transparency
// layer is composited through a forced render cache, so that it shows as one translucent picture.
// KXOpacityRenderLayer also serves alone, for visualizations that need opacity only.
#pragma once

#include "deckcore/render/KXShadowMaskRenderLayer.h"

class KXOpacityAttributes;

inline constexpr const char* KXShadowOpacityRenderLayerRole = "KXShadowOpacityRenderLayerRole";
inline constexpr const char* KXOpacityRenderLayerRole = "KXOpacityRenderLayerRole";
inline constexpr const char* KXContentRenderLayerRole = "KXContentRenderLayerRole";
inline constexpr const char* KXShadowRenderLayerRole = "KXShadowRenderLayerRole";
inline constexpr const char* KXShadowMaskRenderLayerRole = "KXShadowMaskRenderLayerRole";
inline constexpr const char* KXOpacityContentRenderLayerRole = "KXOpacityContentRenderLayerRole";

class KXOpacityRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXOpacityRenderLayer, KXGenericRenderLayer)
public:
    // Null when the object has no opacity attributes.
    static plat::Ref<KXOpacityRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXRenderLayer* contentRenderLayer() const { return content_.get(); }
    void setContentRenderLayer(KXRenderLayer* layer);

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override { return content_ ? 1 : 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override { return index == 0 ? content_.get() : nullptr; }
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    // Also empty while the opacity is within 0.001 of 0.
    bool isEmpty() override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // Only when forced and not empty.
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    KXOpacityRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* opacityImplementation);

protected:
    ~KXOpacityRenderLayer() override;

private:
    float opacity();

    plat::Ref<plat::Object> opacityImplementation_;
    KXOpacityAttributes* opacityAttributes_;
    plat::Ref<KXRenderLayer> content_;
};

// Fills black through the mask its mask layer delivers.
class KXShadowAndOpacityRenderLayer_ShadowRenderLayer : public KXGenericRenderLayer,
                                                        public KXRenderLayerObserver,
                                                        public KXShadowAndOpacityRenderLayer_ShadowMaskConsumer {
    QUOR_OBJECT(KXShadowAndOpacityRenderLayer_ShadowRenderLayer, KXGenericRenderLayer)
public:
    explicit KXShadowAndOpacityRenderLayer_ShadowRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer* shadowMaskRenderLayer() const { return mask_.get(); }
    KXRenderLayer* contentRenderLayer() const { return mask_ ? mask_->contentRenderLayer() : nullptr; }
    void setContentRenderLayer(KXRenderLayer* layer);

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override { return contentRenderLayer() ? 1 : 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override { return !mask_ || mask_->isEmpty(); }
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
        const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>&) override
    {
        return false;
    }
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }

    void KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(
        plat::Image* mask, const plat::AffineTransform& transform) override;

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

protected:
    ~KXShadowAndOpacityRenderLayer_ShadowRenderLayer() override;

private:
    plat::Ref<KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer> mask_;
    plat::Ref<plat::Image> shadowMask_;
    plat::AffineTransform shadowMaskTransform_ = plat::transformIdentity();
};

// Sets the alpha of the shadow: the shadow colour's alpha, times the object's opacity when made
// with opacity.
class KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer : public KXGenericRenderLayer,
                                                               public KXRenderLayerObserver {
    QUOR_OBJECT(KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer, KXGenericRenderLayer)
public:
    // Null without shadow attributes, or with opacity without opacity attributes.
    static plat::Ref<KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer> make(
        plat::Object* quorObject, bool withOpacity, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXShadowAndOpacityRenderLayer_ShadowRenderLayer* shadowRenderLayer() const { return shadow_.get(); }
    KXRenderLayer* contentRenderLayer() const { return shadow_ ? shadow_->contentRenderLayer() : nullptr; }
    void setContentRenderLayer(KXRenderLayer* layer);

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override { return contentRenderLayer() ? 1 : 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override { return !shadow_ || shadow_->isEmpty(); }
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfConcreteAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
        plat::Object* shadowImplementation, plat::Object* opacityImplementation);

protected:
    ~KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer() override;

private:
    plat::Ref<plat::Object> shadowImplementation_, opacityImplementation_;
    KXShadowAttributes* shadowAttributes_;
    KXOpacityAttributes* opacityAttributes_;
    plat::Ref<KXShadowAndOpacityRenderLayer_ShadowRenderLayer> shadow_;
};

class KXShadowAndOpacityRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXShadowAndOpacityRenderLayer, KXGenericRenderLayer)
public:
    // Null without shadow attributes, or with opacity without opacity attributes. The
    // visualizations make it with policy 0 and with opacity unless they ignore transparency.
    static plat::Ref<KXShadowAndOpacityRenderLayer> make(
        plat::Object* quorObject, bool withOpacity, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXRenderLayer* contentRenderLayer() const;
    // The children are made with the first non-null content and kept; null content is passed
    // down and the children stay.
    void setContentRenderLayer(KXRenderLayer* layer);
    KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer* shadowOpacityRenderLayer() const
    {
        return shadowOpacity_.get();
    }
    KXOpacityRenderLayer* opacityRenderLayer() const { return opacity_.get(); }
    bool isShadowEnabled();

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override;
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    // YES for the content's index while the shadow draws below it.
    bool transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(uint32_t index) override { return index == 1; }
    bool isEmpty() override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
        const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>&) override
    {
        return false;
    }
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    KXShadowAndOpacityRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* shadowImplementation,
        plat::Ref<KXOpacityRenderLayer> opacityLayer);

protected:
    ~KXShadowAndOpacityRenderLayer() override;

private:
    // The opacity layer, or the content itself without one.
    KXRenderLayer* contentCarrier() const;

    plat::Ref<plat::Object> shadowImplementation_;
    KXShadowAttributes* shadowAttributes_;
    plat::Ref<KXShadowAndOpacityRenderLayer_ShadowOpacityRenderLayer> shadowOpacity_;
    plat::Ref<KXOpacityRenderLayer> opacity_;
    // The content when there is no opacity layer to hold it.
    plat::Ref<KXRenderLayer> content_;
};
