// The group render layer that optional-layer visualizations put where an object's effect layers
// will go. It holds the object's effect attributes (when the object answers them) and asks for the
// layer tree to be rebuilt when the object's effect name changes, so that the effect layer of the
// new family takes its place. Objects that answer no effect attributes (a card object without an
// effect of its own) still get the layer: their effect name changes are followed on the object.
// Main thread only.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

class KXAttributeNotification;
class KXAttributeObserving;
class KXEffectAttributes;

class KXGenericEffectPlaceholderRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericEffectPlaceholderRenderLayer, KXGenericGroupRenderLayer)
public:
    // The visualizations make it with caching policy 1 (never cache).
    KXGenericEffectPlaceholderRenderLayer(plat::Object* quorObject,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyNeverCache, uint32_t renderSublayerCapacity = 0);

    // The object's effect attributes implementation, or null.
    plat::Object* effectAttributes() const { return effectAttributesImplementation_.get(); }

    // KXEffectVisualAttribute of the object, then the group's own.
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void KXGenericEffectPlaceholderRenderLayer_effectNameDidChange(KXAttributeNotification* notification);

protected:
    ~KXGenericEffectPlaceholderRenderLayer() override;

private:
    plat::Ref<plat::Object> effectAttributesImplementation_;
    KXAttributeObserving* observed_ = nullptr;
};
