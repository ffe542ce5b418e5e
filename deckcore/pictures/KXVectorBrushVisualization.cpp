/*
 * Supplies the render layer that shows a brush object's strokes at the effect level of the layer
 * tree, and a hit-testing variant that alters the levels around it. The base class asks for the
 * subtrees, and these overrides decide what each level returns.
 */
#include "deckcore/pictures/KXVectorBrushVisualization.h"

#include "deckcore/pictures/KXGenericVectorBrushRenderLayer.h"

QUOR_DEFINE_CLASS(KXVectorBrushVisualization, "KXVectorBrushVisualization")
QUOR_DEFINE_CLASS(KXHitTestingVectorBrushVisualization, "KXHitTestingVectorBrushVisualization")

plat::Ref<KXRenderLayer> KXVectorBrushVisualization::precreateVectorBrushRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericVectorBrushRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXVectorBrushVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The creation callback is passed along with the identifier, so making the layer is left to
    // renderLayerWithIdentifier.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXGenericVectorBrushRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateVectorBrushRenderLayerForVisualizationOptions(o); }, options));
}

bool KXHitTestingVectorBrushVisualization::canBeHidden()
{
    // The answer depends on the interface the visualization was created for.
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string KXHitTestingVectorBrushVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorBrushVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + "-KXHitTestingVisualization";
}

plat::Ref<KXRenderLayer>
KXHitTestingVectorBrushVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Goes straight to the next level, so no show/hide transition layer is put in between.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}
