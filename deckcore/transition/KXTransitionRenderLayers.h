// Stand-ins for the render layers of the transitions subsystem that the visualizations put
// around an object's own layers.
//
// KXShowHideTransitionRenderLayer draws its content layer through the object's show/hide
// transition; until the transitions come it draws the content as it is.
//
// KXGenericEffectPlaceholderRenderLayer stands where the effect layer of an object with an
// effect of its own would be, for objects without one, and holds the object's own layers.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

inline constexpr const char* KXShowHideTransitionContentRenderLayerRole = "KXShowHideTransitionContentRenderLayerRole";

class KXShowHideTransitionRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXShowHideTransitionRenderLayer, KXGenericGroupRenderLayer)
public:
    explicit KXShowHideTransitionRenderLayer(plat::Object* quorObject);

    KXRenderLayer* contentRenderLayer() { return renderSublayerCount() ? renderSublayerAtIndex(0) : nullptr; }
    // Null removes the content.
    void setContentRenderLayer(KXRenderLayer* layer);
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

protected:
    ~KXShowHideTransitionRenderLayer() override = default;
};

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
