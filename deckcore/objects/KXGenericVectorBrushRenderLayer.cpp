/*
 * Makes a render layer for an object that offers KXVectorBrushAttributes and takes the layer's
 * bounds from the object's tool bounding rectangle.
 */
#include "deckcore/objects/KXGenericVectorBrushRenderLayer.h"

#include "deckcore/objects/KXVectorBrushAttributes.h"

QUOR_DEFINE_CLASS(KXGenericVectorBrushRenderLayer, "KXGenericVectorBrushRenderLayer")

plat::Ref<KXGenericVectorBrushRenderLayer> KXGenericVectorBrushRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation
        = quorObject ? quorObject->queryQuorInterface(KXVectorBrushAttributes::protocol()) : nullptr;
    // Tested before construction because calculateBoundingRegion uses the queried pointer without
    // a check.
    if (!plat::query<KXVectorBrushAttributes>(implementation)) return nullptr;
    return plat::make<KXGenericVectorBrushRenderLayer>(quorObject, cachingPolicy, implementation);
}

// The same object is stored twice: implementation_ holds the reference that keeps it alive, and
// brushAttributes_ is the typed raw pointer, valid only as long as that reference is held.
KXGenericVectorBrushRenderLayer::KXGenericVectorBrushRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , brushAttributes_(plat::query<KXVectorBrushAttributes>(implementation))
{
}

// Drawing through the renderer comes with the brush.
void KXGenericVectorBrushRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) { }

plat::Ref<KXRegion> KXGenericVectorBrushRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(brushAttributes_->quorToolBoundingRect());
}
