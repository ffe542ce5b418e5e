// The visualizations of picture objects: KXImageObjectVisualization (clip-path group holding the
// picture and its border), its player (with the highlight layer), crop and hit-testing variants;
// KXVectorGraphicsObjectVisualization and its hit-testing variant. The optional layers around
// them are KXGenericOptionalLayersVisualization's.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

inline constexpr const char* KXImageRenderLayerRole = "KXImageRenderLayerRole";
inline constexpr const char* KXImageBorderRenderLayerRole = "KXImageBorderRenderLayerRole";

// MARK: Picture objects

class KXImageObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXImageObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    virtual std::string multiClipRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    // Whether the border is drawn (the crop visualization leaves it out).
    virtual bool drawsBorder() { return true; }
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXImageObjectVisualization() override = default;
};

// In the player the shadow and show/hide layers are the player's own, and the highlight layer
// ("KXHighlightRenderLayerIdentifier") lies inside the shadow and opacity, around the effect
// layer (role "KXEffectRenderLayerRole"): the tint covers the effected picture and is shadowed
// and made transparent with it. Without a highlight layer there is no tree.
class KXImageObjectPlayerVisualization : public KXImageObjectVisualization {
    QUOR_OBJECT(KXImageObjectPlayerVisualization, KXImageObjectVisualization)
public:
    using KXImageObjectVisualization::KXImageObjectVisualization;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    // A KXHighlightRenderLayer (policy 0); null without highlight or size attributes.
    virtual plat::Ref<KXRenderLayer> precreateHighlightRenderLayerForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXImageObjectPlayerVisualization() override = default;
};

// While the crop is edited: no border, no shadow, never hidden.
class KXImageObjectCropVisualization : public KXImageObjectVisualization {
    QUOR_OBJECT(KXImageObjectCropVisualization, KXImageObjectVisualization)
public:
    using KXImageObjectVisualization::KXImageObjectVisualization;
    bool canBeHidden() override { return false; }
    bool drawsBorder() override { return false; }
    std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectPlaceholderRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string multiClipRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXImageObjectCropVisualization() override = default;
};

class KXHitTestingImageObjectVisualization : public KXImageObjectVisualization {
    QUOR_OBJECT(KXHitTestingImageObjectVisualization, KXImageObjectVisualization)
public:
    using KXImageObjectVisualization::KXImageObjectVisualization;
    bool canBeHidden() override;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXHitTestingImageObjectVisualization() override = default;
};

// MARK: Vector graphics objects

class KXVectorGraphicsObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXVectorGraphicsObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    virtual std::string vectorGraphicsRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateVectorGraphicsRenderLayerForVisualizationOptions(
        const plat::Value& options);
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXVectorGraphicsObjectVisualization() override = default;
};

class KXHitTestingVectorGraphicsObjectVisualization : public KXVectorGraphicsObjectVisualization {
    QUOR_OBJECT(KXHitTestingVectorGraphicsObjectVisualization, KXVectorGraphicsObjectVisualization)
public:
    using KXVectorGraphicsObjectVisualization::KXVectorGraphicsObjectVisualization;
    bool canBeHidden() override;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string vectorGraphicsRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectPlaceholderRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> precreateVectorGraphicsRenderLayerForVisualizationOptions(
        const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXHitTestingVectorGraphicsObjectVisualization() override = default;
};
