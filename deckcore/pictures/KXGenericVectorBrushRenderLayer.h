// Draws a vector brush object through its brush renderer: flipped within the tool bounds, the
// renderer told the region. At a scale within 0.9999…1.0001 (both column lengths of the transform)
// the layer keeps no bitmap of its own (the renderer's cache serves), unless forced.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

class KXVectorBrushAttributes;

class KXGenericVectorBrushRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericVectorBrushRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object offers KXVectorBrushAttributes.
    static plat::Ref<KXGenericVectorBrushRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    KXGenericVectorBrushRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation);

    bool requiresTransparencyLayer() override { return true; }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    bool willCacheRenderingInRegionWithTransformationIntent(
        const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force) override;
    bool cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
        const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate,
        bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

protected:
    ~KXGenericVectorBrushRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_;
    KXVectorBrushAttributes* brushAttributes_;
};
