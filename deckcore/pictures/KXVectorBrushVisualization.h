// The visualizations of a vector brush object: the optional layers with a
// KXGenericVectorBrushRenderLayer (identifier "KXGenericVectorBrushRenderLayerIdentifier") at the
// effect level. The hit-testing one has no shadow-and-opacity layer, adds
// "-KXHitTestingVisualization" to the show/hide transition's identifier and is never hidden in
// the editor.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

class KXVectorBrushVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXVectorBrushVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateVectorBrushRenderLayerForVisualizationOptions(const plat::Value& options);

protected:
    ~KXVectorBrushVisualization() override = default;
};

class KXHitTestingVectorBrushVisualization : public KXVectorBrushVisualization {
    QUOR_OBJECT(KXHitTestingVectorBrushVisualization, KXVectorBrushVisualization)
public:
    using KXVectorBrushVisualization::KXVectorBrushVisualization;

    bool canBeHidden() override;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXHitTestingVectorBrushVisualization() override = default;
};
