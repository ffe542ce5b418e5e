// The group layer that tints a picture while it is pressed in the player. The player
// visualization of an image object puts it inside the shadow and opacity and around the
// effect layer with the picture, so the tint covers the effected picture and is itself shadowed
// and made transparent with the object.
//
// Not highlighted, it is an ordinary group. While the object's highlight flag is set it always
// draws from a bitmap cache of its own: the sublayers drawn into the bitmap, then the control
// tint at alpha 0.5 painted through the bitmap's alpha, so transparent pixels stay untinted and
// half-transparent ones get half the tint. That cache is an ordinary bitmap cache of the layer:
// the highlight is announced as a temporary change, so the cache made while it lasts is never
// valid after it ends, while the caches made before are valid again.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

class KXHighlightAttributes;
class KXSizeAttributes;

class KXHighlightRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXHighlightRenderLayer, KXGenericGroupRenderLayer)
public:
    // Null unless the object offers KXHighlightAttributes and KXSizeAttributes.
    static plat::Ref<KXHighlightRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    KXHighlightRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* highlightImplementation,
        plat::Object* sizeImplementation);

    bool isHighlighted();

    // The group's attributes and the object's KXInteractiveHighlightAttribute.
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    // Forced, or while highlighted.
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    // While highlighted: from a cache forced for the region under the current transform (nothing
    // when none could be made).
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    // While highlighted: the sublayers and the tint over them; otherwise the group's bitmap.
    plat::Ref<KXRenderCache> createBitmapRenderCache(const plat::AffineTransform& transform,
        const plat::Rect& cacheRect, float temporaryValidness, float persistentValidness,
        KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool share) override;

protected:
    ~KXHighlightRenderLayer() override = default;

private:
    plat::Ref<KXRenderCache> createHighlightedBitmapRenderCache(const plat::AffineTransform& transform,
        const plat::Rect& cacheRect, float temporaryValidness, float persistentValidness,
        KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool share);

    plat::Ref<plat::Object> highlightImplementation_;
    plat::Ref<plat::Object> sizeImplementation_;
    KXHighlightAttributes* highlightAttributes_ = nullptr;
    KXSizeAttributes* sizeAttributes_ = nullptr;
};
