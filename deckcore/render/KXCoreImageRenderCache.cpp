/*
 * Draws an unrendered filter image under the cache's transform and answers coverage questions
 * about it. What is shown is imageRect_ moved to the origin, and intersectsWithRegion and
 * containsRegion both test against that moved rectangle.
 */
#include "deckcore/render/KXCoreImageRenderCache.h"

#include "deckcore/render/KXRegion.h"
#include "platform/graphics/CurrentContext.h"

KXCoreImageRenderCache::KXCoreImageRenderCache(plat::Ref<plat::FilterImage> image, const plat::Rect& imageRect,
    KXRenderLayer* layer, const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
    plat::Ref<KXRenderCacheValidnessEvaluator> evaluator)
    : KXGenericRenderCache(layer, transform, temporaryValidness, persistentValidness,
        evaluator ? std::move(evaluator) : defaultValidnessEvaluator())
    , image_(std::move(image))
    , imageRect_(imageRect)
{
}

plat::Ref<KXRenderCacheValidnessEvaluator> KXCoreImageRenderCache::defaultValidnessEvaluator()
{
    return KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
        true, true, true, true);
}

void KXCoreImageRenderCache::drawRegion(const KXRegion*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !image_) return;
    context->saveGState();
    context->concatCTM(drawingAffineTransform());
    image_->drawAtPointFromRect(context, { 0, 0 }, imageRect_);
    context->restoreGState();
}

// An imageRect_ of 116 by 116 at (-8, -8) is shown at (0, 0) with the same size.
plat::Rect KXCoreImageRenderCache::shownRect() const { return { 0, 0, imageRect_.size.width, imageRect_.size.height }; }

bool KXCoreImageRenderCache::intersectsWithRegion(const KXRegion* region)
{
    if (!region) return false;
    // The transform is applied to a copy, because the caller's region has to stay as it is.
    auto moved = region->mutableCopyRegion();
    moved->applyAffineTransform(affineTransform());
    return moved->intersectsRect(shownRect());
}

bool KXCoreImageRenderCache::containsRegion(const KXRegion* region)
{
    // A null or empty region is reported as not contained, so it is never taken for covered.
    if (!region || region->isEmpty()) return false;
    return KXRenderCacheRectContainsRect(shownRect(), pixelBoundsOfRegion(region));
}

QUOR_DEFINE_CLASS(KXCoreImageRenderCache, "KXCoreImageRenderCache")
