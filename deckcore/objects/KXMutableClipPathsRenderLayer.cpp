/*
 * Limits what a group of layers draws to the unit square, mapped through the object's relative
 * transform, and to its clip paths. The clip is set up before the base class's predraw step, so it
 * is in force for what follows. The bounding region is cut to the same mapped square.
 */
#include "deckcore/objects/KXMutableClipPathsRenderLayer.h"

#include "deckcore/objects/KXImageAttributes.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Path.h"

QUOR_DEFINE_CLASS(KXMutableClipPathsRenderLayer, "KXMutableClipPathsRenderLayer")

plat::Ref<KXMutableClipPathsRenderLayer> KXMutableClipPathsRenderLayer::make(plat::Object* quorObject)
{
    plat::Object* implementation
        = quorObject ? quorObject->queryQuorInterface(KXMutableClipPathsAttributes::protocol()) : nullptr;
    // `attributes_` is used later without a null check, so an implementation that lacks the
    // interface must stop here.
    if (!plat::query<KXMutableClipPathsAttributes>(implementation)) return nullptr;
    return plat::make<KXMutableClipPathsRenderLayer>(quorObject, implementation);
}

KXMutableClipPathsRenderLayer::KXMutableClipPathsRenderLayer(plat::Object* quorObject, plat::Object* implementation)
    : KXGenericGroupRenderLayer(quorObject)
    , implementation_(implementation)
    , attributes_(plat::query<KXMutableClipPathsAttributes>(implementation))
{
}

void KXMutableClipPathsRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The enclosing group's saved state ends the clip after the sublayers.
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    const plat::AffineTransform m = attributes_->relativeToObjectAffineTransform();
    // The inverse is needed below to undo the matrix; without one, no clip is set and the group
    // goes on as usual.
    if (context && plat::transformIsFinite(m) && plat::transformIsInvertible(m)) {
        context->concatCTM(m);
        // With a matrix that scales by 200 and 100, this square covers 200 by 100 in the object's
        // coordinates.
        context->clipToRect({ 0, 0, 1, 1 });
        for (const auto& clipPath : attributes_->clipPaths()) {
            if (!clipPath) continue;
            auto path = plat::MutablePath::create();
            clipPath->addToGraphicsPath(*path);
            context->beginPath();
            context->addPath(*path);
            // Each clip intersects the one before, so several paths leave just their common area.
            context->clip();
        }
        // Undoes the matrix by hand because restoring a saved state would drop the clip too.
        context->concatCTM(plat::transformInvert(m));
    }
    KXGenericGroupRenderLayer::predrawRegionWithDelegate(region, delegate);
}

plat::Ref<KXRegion> KXMutableClipPathsRenderLayer::calculateBoundingRegion()
{
    plat::Ref<KXRegion> region = KXGenericGroupRenderLayer::calculateBoundingRegion();
    const plat::AffineTransform m = attributes_->relativeToObjectAffineTransform();
    if (region->isEmpty() || !plat::transformIsFinite(m)) return region;
    // Clip paths are not counted here, so the region can be larger than the area that shows.
    plat::Ref<KXMutableRegion> clipped = KXMutableRegion::regionWithRect(plat::rectApplyTransform({ 0, 0, 1, 1 }, m));
    clipped->intersectRegion(region.get());
    return clipped->copyRegion();
}

plat::Ref<KXRenderLayer> KXMutableClipPathsRenderLayer::copyRemovingRenderSublayers() { return make(quorObject()); }
