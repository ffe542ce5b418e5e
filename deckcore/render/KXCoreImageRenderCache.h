// A render cache over a filter image (the output of an effect's filter chain, kept unrendered)
// and the rectangle of it that is shown. It holds no pixels of its own (size 0 for the budget)
// and renders the image on every draw.
//
// The rectangle is given in the image's coordinates and is drawn with its origin at the cache's
// pixel origin, so coverage is measured against the rectangle moved there: an image whose extent
// starts before its source (a blur) is covered where it is drawn.
#pragma once

#include "deckcore/render/KXGenericRenderCache.h"
#include "platform/graphics/FilterImage.h"

class KXCoreImageRenderCache : public KXGenericRenderCache {
    QUOR_OBJECT(KXCoreImageRenderCache, KXGenericRenderCache)
public:
    // A null evaluator takes `defaultValidnessEvaluator()`.
    KXCoreImageRenderCache(plat::Ref<plat::FilterImage> image, const plat::Rect& imageRect, KXRenderLayer* layer,
        const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator);

    // The bitmap evaluator for scaling, skewing, rotation and offset.
    static plat::Ref<KXRenderCacheValidnessEvaluator> defaultValidnessEvaluator();

    plat::FilterImage* image() const { return image_.get(); }
    const plat::Rect& imageRect() const { return imageRect_; }
    void drawRegion(const KXRegion* region) override;
    bool intersectsWithRegion(const KXRegion* region) override;
    // Inside the shown rectangle with the relative tolerance of cache coverage.
    bool containsRegion(const KXRegion* region) override;
    // The image rectangle where it is drawn: at the pixel origin.
    plat::Rect shownRect() const;

protected:
    ~KXCoreImageRenderCache() override = default;

private:
    plat::Ref<plat::FilterImage> image_;
    plat::Rect imageRect_;
};
