#include "deckcore/celmovie/KXCelMovieObjectVisualization.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectVisualization, "KXCelMovieObjectVisualization")

plat::Ref<KXRenderLayer> KXCelMovieObjectVisualization::precreateImageRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return {};
}

plat::Ref<KXRenderLayer> KXCelMovieObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value&)
{
    return {};
}

plat::Ref<KXRenderLayer>
KXCelMovieObjectVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(const plat::Value&)
{
    return {};
}

plat::Ref<KXRenderLayer>
KXCelMovieObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(const plat::Value&)
{
    return {};
}
