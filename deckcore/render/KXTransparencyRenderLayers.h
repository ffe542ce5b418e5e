// Group layers that apply an effect to a whole group of sublayers rather than to one object's
// content, and the layer that makes such a group one picture when it needs to be.
//
// A graphics context applies an alpha or a shadow to every primitive on its own: overlapping
// sublayers drawn at half opacity show through each other, and each casts its own shadow over
// the others. So the two effect layers open a transparency-layer request on the current context
// while their sublayers draw (NSGraphicsContext+KXTransparencyRenderLayer.h), and every
// KXTransparencyRenderLayer inside them whose sublayers overlap answers by drawing itself into a
// bitmap render cache and that cache as one image, which the alpha or shadow then applies to.
//
//   auto opacity = KXGenericOpacityRenderLayer::make(object);      // null without opacity
//   auto composite = plat::make<KXTransparencyRenderLayer>(object);
//   composite->addRenderSublayer(a, "A", false, false);
//   composite->addRenderSublayer(b, "B", false, true);           // b overlaps a
//   opacity->addRenderSublayer(composite.get(), "Composite", false, false);
//
// None of the visualizations builds these yet (card objects get their shadow and opacity from
// KXShadowAndOpacityRenderLayer.h); they are here for visualizations that shade whole groups.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

class KXOpacityAttributes;
class KXShadowAttributes;
class KXShadow;

// Composites its sublayers into one picture when an enclosing effect layer asks for it and they
// overlap; draws them straight through otherwise.
class KXTransparencyRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXTransparencyRenderLayer, KXGenericGroupRenderLayer)
public:
    using KXGenericGroupRenderLayer::KXGenericGroupRenderLayer;

    // NO: the layer makes its own composite, so its ancestors need none on its account.
    bool requiresTransparencyLayer() override { return false; }
    // When forced, or when the sublayers overlap in a way that needs a composite.
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    bool cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
        const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate,
        bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    // Under an open request, with overlapping sublayers: from a forced cache (nothing when none
    // can be made); otherwise the sublayers directly.
    void drawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

protected:
    ~KXTransparencyRenderLayer() override = default;

private:
    bool isCreatingRenderCache_ = false;
};

// Draws its sublayers at the object's opacity.
class KXGenericOpacityRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericOpacityRenderLayer, KXGenericGroupRenderLayer)
public:
    // Null when the object has no opacity attributes.
    static plat::Ref<KXGenericOpacityRenderLayer> make(plat::Object* quorObject, uint32_t renderSublayerCapacity = 0,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    // A change of the object's own opacity dirties the whole bounding region.
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    // Nothing at an opacity up to 2⁻⁹ (or not a number); within 2⁻⁹ of 1 straight through;
    // otherwise at that alpha, inside a transparency-layer request.
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    KXGenericOpacityRenderLayer(plat::Object* quorObject, uint32_t renderSublayerCapacity, int32_t cachingPolicy,
        plat::Object* opacityImplementation);

protected:
    ~KXGenericOpacityRenderLayer() override = default;

private:
    plat::Ref<plat::Object> opacityImplementation_;
    KXOpacityAttributes* opacityAttributes_;
};

// Draws its sublayers with the object's shadow, through the graphics context's own shadow (not
// the mask layers of KXShadowMaskRenderLayer.h). The shadow's offset and blur are card points;
// the layer turns them into device units for the context.
class KXGenericShadowRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericShadowRenderLayer, KXGenericGroupRenderLayer)
public:
    // Null when the object has no geometry or no shadow attributes.
    static plat::Ref<KXGenericShadowRenderLayer> make(plat::Object* quorObject, uint32_t renderSublayerCapacity = 0,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    // The shadow as the context takes it under `cardToDevice` (card vectors to device vectors):
    // the offset (sw, −sh) mapped without translation, the blur radius r as the two axis blurs
    // in device units combined, sqrt(2 / (1/(r·|(a, b)|)² + 1/(r·|(c, d)|)²)). Null when the
    // result is not finite or beyond a million units: such a shadow cannot be drawn.
    static plat::Ref<KXShadow> deviceShadowForShadow(const KXShadow* shadow, const plat::AffineTransform& cardToDevice);

    bool isShadowEnabled();
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    // The sublayers' bounding region without the shadow, kept until it changes.
    KXRegion* contentBoundingRegion();
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    // The content region grown by the blur and moved by the offset, and back (both grow).
    plat::Ref<KXMutableRegion> shadowRegionForContentRegion(const KXRegion* region);
    plat::Ref<KXMutableRegion> contentRegionForShadowRegion(const KXRegion* region);
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void KXGenericShadowRenderLayer_contentBoundingRegionDidChange(KXAttributeNotification* notification);

    KXGenericShadowRenderLayer(plat::Object* quorObject, uint32_t renderSublayerCapacity, int32_t cachingPolicy,
        plat::Object* geometryImplementation, plat::Object* shadowImplementation);

protected:
    ~KXGenericShadowRenderLayer() override;

private:
    void KXGenericShadowRenderLayer_linkContentBoundingRegionToAttributes();
    plat::Ref<KXMutableRegion> shadowRegion(const KXRegion* region, double sign);

    plat::Ref<plat::Object> geometryImplementation_, shadowImplementation_;
    KXGeometryAttributes* geometryAttributes_;
    KXShadowAttributes* shadowAttributes_;
    plat::Ref<KXRegion> contentBoundingRegion_;
    plat::Ref<KXMutableMultipleObjectsAttributeSet> contentBoundingRegionAttributes_;
};
