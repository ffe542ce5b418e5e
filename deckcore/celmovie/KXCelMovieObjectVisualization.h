// The visualization of cel and animated-picture movies: one shared image layer
// ("KXImageRenderLayerIdentifier") drawing the current frame in the image rectangle, with no
// effect, shadow, opacity or show/hide layers in any visualization kind; never hidden.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

class KXCelMovieObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXCelMovieObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    bool canBeHidden() override { return false; }
    virtual plat::Ref<KXRenderLayer> precreateImageRenderLayerForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXCelMovieObjectVisualization() override = default;
};
