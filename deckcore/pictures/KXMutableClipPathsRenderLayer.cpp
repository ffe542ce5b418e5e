/*
 * Clips a group's sublayers to the paths of one object and reports bounds narrowed to match. The
 * object's clip-path and geometry interfaces are looked up once, in make, and held by the layer;
 * drawing and bounds then read the current paths each time they run. Paths are in unit-square
 * coordinates, so both go through the same relative-to-object transform.
 */
#include "deckcore/pictures/KXMutableClipPathsRenderLayer.h"

#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/render/KXRegion.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

QUOR_DEFINE_CLASS(KXMutableClipPathsRenderLayer, "KXMutableClipPathsRenderLayer")

plat::Ref<KXMutableClipPathsRenderLayer> KXMutableClipPathsRenderLayer::make(plat::Object* quorObject)
{
    // An object lacking either interface gets no layer, so the other methods use clipPaths_ and
    // geometry_ without a null test.
    if (!quorObject) return nullptr;
    plat::Object* clipPaths = quorObject->queryQuorInterface(KXMutableClipPathsAttributes::protocol());
    plat::Object* geometry = quorObject->queryQuorInterface(KXGeometryAttributes::protocol());
    if (!plat::query<KXMutableClipPathsAttributes>(clipPaths) || !plat::query<KXGeometryAttributes>(geometry))
        return nullptr;
    return plat::make<KXMutableClipPathsRenderLayer>(quorObject, clipPaths, geometry);
}

KXMutableClipPathsRenderLayer::KXMutableClipPathsRenderLayer(
    plat::Object* quorObject, plat::Object* clipPaths, plat::Object* geometry)
    : KXGenericGroupRenderLayer(quorObject)
    , clipPathsImplementation_(clipPaths)
    , geometryImplementation_(geometry)
    , clipPaths_(plat::query<KXMutableClipPathsAttributes>(clipPaths))
    , geometry_(plat::query<KXGeometryAttributes>(geometry))
{
}

void KXMutableClipPathsRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The enclosing group's saved state ends the clip after the sublayers.
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        const plat::AffineTransform r = clipPaths_->relativeToObjectAffineTransform();
        // Without an inverse the coordinates could not be put back after clipping, so the
        // transform is tested before the context is touched.
        if (plat::transformIsFinite(r) && plat::transformIsInvertible(r)) {
            context->concatCTM(r);
            context->clipToRect({ 0, 0, 1, 1 });
            for (const auto& clipPath : clipPaths_->clipPaths()) {
                if (!clipPath) continue;
                auto path = plat::MutablePath::create();
                clipPath->addToGraphicsPath(*path);
                // Each clip narrows the one already set, so the order of the paths does not
                // matter. beginPath drops a path left in the context, which would otherwise join
                // this one.
                context->beginPath();
                context->addPath(*path);
                context->clip();
            }
            // Only the coordinates go back; the clip stays in force while the sublayers draw in
            // object coordinates.
            context->concatCTM(plat::transformInvert(r));
        } else {
            // A frame without area (or not a number) shows nothing.
            context->clipToRect({ 0, 0, 0, 0 });
        }
    }
    KXGenericGroupRenderLayer::predrawRegionWithDelegate(region, delegate);
}

plat::Ref<KXRegion> KXMutableClipPathsRenderLayer::calculateBoundingRegion()
{
    const plat::AffineTransform r = clipPaths_->relativeToObjectAffineTransform();
    plat::Rect bounds = geometry_->boundingRect();
    // With a transform that scales by 200 and 100, a path box from 0.25 to 0.75 on both axes
    // becomes 100 by 50 before it is intersected. Boxes stand in for outlines, so the result can
    // exceed the area really shown.
    for (const auto& clipPath : clipPaths_->clipPaths())
        if (clipPath) bounds = plat::rectIntersection(bounds, plat::rectApplyTransform(clipPath->bounds(), r));
    plat::Ref<KXMutableRegion> clipped = KXMutableRegion::regionWithRect(bounds);
    clipped->intersectRegion(KXGenericGroupRenderLayer::calculateBoundingRegion().get());
    return clipped->copyRegion();
}

bool KXMutableClipPathsRenderLayer::unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (clipPaths_->clipPaths().empty())
        return KXGenericGroupRenderLayer::unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
            attributes, object, info, region);
    KXRegion* own = boundingRegion();
    if (!own || own->isEmpty()) return false;
    // A null region is filled with a mutable copy, so that later additions to it do not change the
    // layer's own bounds.
    if (region)
        region->addRegion(own);
    else
        region = own->mutableCopyRegion();
    return true;
}

void KXMutableClipPathsRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXClipPathsAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(set);
}

void KXMutableClipPathsRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXClipPathsAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

void KXMutableClipPathsRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXClipPathsAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

// Built anew from the object, the copy starts without sublayers.
plat::Ref<KXRenderLayer> KXMutableClipPathsRenderLayer::copyRemovingRenderSublayers() { return make(quorObject()); }
