/*
 * Builds the layer tree of a cel movie out of a single image layer. The show/hide request forwards
 * to the shadow-and-opacity one, which forwards to the effect one, so a change to the effect
 * subtree reaches all three.
 */
#include "deckcore/celmovie/KXCelMovieObjectVisualization.h"

#include "deckcore/pictures/KXImageRenderLayers.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectVisualization, "KXCelMovieObjectVisualization")

plat::Ref<KXRenderLayer> KXCelMovieObjectVisualization::precreateImageRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericImageRenderLayer::make(quorObject());
}

// The whole tree is the one image layer, shared by every visualization of the object.
plat::Ref<KXRenderLayer> KXCelMovieObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The lambda runs the virtual precreate method, so a subclass can supply another layer class
    // by overriding that method and leave the tree alone.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXImageRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateImageRenderLayerForVisualizationOptions(o); }, options));
}

plat::Ref<KXRenderLayer>
KXCelMovieObjectVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedEffectRenderLayerSubtreeWithVisualizationOptions(options);
}

plat::Ref<KXRenderLayer>
KXCelMovieObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}
