/*
 * Supplies the brush layer at the effect level; the hit-testing class inherits the method and so
 * gets the same layer.
 */
#include "deckcore/objects/KXVectorBrushVisualization.h"

#include "deckcore/objects/KXGenericVectorBrushRenderLayer.h"

QUOR_DEFINE_CLASS(KXVectorBrushVisualization, "KXVectorBrushVisualization")
QUOR_DEFINE_CLASS(KXHitTestingVectorBrushVisualization, "KXHitTestingVectorBrushVisualization")

plat::Ref<KXRenderLayer> KXVectorBrushVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The callback captures `this` and reads `quorObject()` when run, so it must not outlive the
    // visualization.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXGenericVectorBrushRenderLayerIdentifier",
        [this](const plat::Value&) -> plat::Ref<KXRenderLayer> {
            return KXGenericVectorBrushRenderLayer::make(quorObject());
        },
        options));
}
