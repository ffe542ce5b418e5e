// A stand-in for a render layer of the effects subsystem that the visualizations put around an
// object's own layers (the show/hide layers are in KXShowHideTransitionRenderLayers.h).
//
// KXGenericEffectPlaceholderRenderLayer stands where the effect layer of an object with an
// effect of its own would be, for objects without one, and holds the object's own layers.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

class KXGenericEffectPlaceholderRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericEffectPlaceholderRenderLayer, KXGenericGroupRenderLayer)
public:
    // The visualizations make it with caching policy 1 (never cache).
    KXGenericEffectPlaceholderRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyNeverCache);
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

protected:
    ~KXGenericEffectPlaceholderRenderLayer() override = default;
};
