// The visualizations of text objects and headlines. The optional layers around them are
// KXGenericOptionalLayersVisualization's.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

// MARK: Text objects and headlines

// The text render layer of "KXTextRenderLayerIdentifier", shared by every visualization of the
// object; opacity is kept even in the object-list palette.
class KXTextObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXTextObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    bool ignoresTransparency() override { return false; }
    virtual plat::Ref<KXRenderLayer> precreateTextRenderLayerForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXTextObjectVisualization() override = default;
};

// No shadow-and-opacity layer; a show/hide layer of its own except in the editor.
class KXHitTestingTextObjectVisualization : public KXTextObjectVisualization {
    QUOR_OBJECT(KXHitTestingTextObjectVisualization, KXTextObjectVisualization)
public:
    using KXTextObjectVisualization::KXTextObjectVisualization;
    bool canBeHidden() override;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXHitTestingTextObjectVisualization() override = default;
};

// The headline's glyph outlines filled with its background graphics and stroked in its outline
// colour, through the generic vector layer of "KXVectorRenderLayerIdentifier".
class KXHeadlineObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXHeadlineObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    bool ignoresTransparency() override { return false; }
    virtual plat::Ref<KXRenderLayer> precreateVectorRenderLayerForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXHeadlineObjectVisualization() override = default;
};
