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

    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;

protected:
    ~KXGenericVectorBrushRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_;
    KXVectorBrushAttributes* brushAttributes_;
};
