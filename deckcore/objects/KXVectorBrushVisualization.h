// The visualizations of a vector brush object: the optional layers with a
// KXGenericVectorBrushRenderLayer (identifier "KXGenericVectorBrushRenderLayerIdentifier") at the
// effect level. The hit-testing one adds "-KXHitTestingVisualization" to the show/hide
// transition's identifier and is never hidden in the editor.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

class KXVectorBrushVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXVectorBrushVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXVectorBrushVisualization() override = default;
};

class KXHitTestingVectorBrushVisualization : public KXVectorBrushVisualization {
    QUOR_OBJECT(KXHitTestingVectorBrushVisualization, KXVectorBrushVisualization)
public:
    using KXVectorBrushVisualization::KXVectorBrushVisualization;

protected:
    ~KXHitTestingVectorBrushVisualization() override = default;
};
