#include "deckcore/pictures/KXGenericVectorBrushRenderLayer.h"

#include "deckcore/model/KXVectorBrushAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXGenericVectorBrushRenderLayer, "KXGenericVectorBrushRenderLayer")

plat::Ref<KXGenericVectorBrushRenderLayer> KXGenericVectorBrushRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation
        = quorObject ? quorObject->queryQuorInterface(KXVectorBrushAttributes::protocol()) : nullptr;
    if (!plat::query<KXVectorBrushAttributes>(implementation)) return nullptr;
    return plat::make<KXGenericVectorBrushRenderLayer>(quorObject, cachingPolicy, implementation);
}

KXGenericVectorBrushRenderLayer::KXGenericVectorBrushRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , brushAttributes_(plat::query<KXVectorBrushAttributes>(implementation))
{
}

bool KXGenericVectorBrushRenderLayer::willCacheRenderingInRegionWithTransformationIntent(
    const KXRegion* region, const KXTransformationIntent*, int, bool force)
{
    return willCacheRenderingInRegionForce(region, force);
}

bool KXGenericVectorBrushRenderLayer::cacheRenderingInRegion(const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent, float acceptableValidnessLimit,
    KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // Unscaled, the renderer draws its own bitmap: another one here would only copy it.
    auto unscaled = [](double length) { return length >= 0.9999 && length <= 1.0001; };
    if (!force && unscaled(std::hypot(transform.a, transform.b)) && unscaled(std::hypot(transform.c, transform.d)))
        return false;
    return KXGenericRenderLayer::cacheRenderingInRegion(
        region, transform, intent, acceptableValidnessLimit, delegate, force, share, resultCache);
}

void KXGenericVectorBrushRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    KXBrushRenderer* renderer = brushAttributes_->brushRenderer();
    if (!context || !renderer) return;
    const plat::Rect bounds = brushAttributes_->quorToolBoundingRect();
    // The touches' space has y growing upwards; the object's grows downwards.
    context->saveGState();
    context->concatCTM(plat::AffineTransform { 1, 0, 0, -1, 0, 2 * bounds.origin.y + bounds.size.height });
    renderer->drawInRegion(region);
    context->restoreGState();
}

plat::Ref<KXRegion> KXGenericVectorBrushRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(brushAttributes_->quorToolBoundingRect());
}

void KXGenericVectorBrushRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXBrushThicknessAttribute::protocol(), quorObject());
}

void KXGenericVectorBrushRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXBrushVisualAttribute::protocol(), quorObject());
}
