// The visualizations of card objects.
//
// KXGenericOptionalLayersVisualization wraps an object's own layers in the layers every card
// object may need, from the outside in:
//
//   show/hide transition (not in editor interfaces) → shadow and opacity → effect or effect
//   placeholder → the object's own layers (expandedEffectRenderLayerSubtree, supplied by a kind)
//
// Each step is an overridable operation, and every layer is shared per identifier and object
// (KXGenericVisualization), so all visualizations of an object that use an identifier share that
// layer and its caches; a suffix keeps a variant apart. In the object-list palette the show/hide
// and shadow layers carry "-KXObjectListPaletteVisualization" and the shadow layer draws without
// the object's opacity.
//
// The wrapping layers come from KXOptionalRenderLayerFactory: until the shadow, opacity, effect
// and transition layers are built, its defaults are plain groups that draw their content as it is.
//
// The members: KXImageObjectVisualization (clip-path group holding the picture and its border),
// its player, crop and hit-testing variants; KXVectorGraphicsObjectVisualization and its
// hit-testing variant.
#pragma once

#include "deckcore/render/KXGenericVisualization.h"

#include <functional>

// Role of the object's own subtree inside the effect layer.
inline constexpr const char* KXEffectContentRenderLayerRole = "KXEffectContentRenderLayerRole";
// Role of a wrapping layer's content in the default (group) wrapping layers.
inline constexpr const char* KXContentRenderLayerRole = "KXContentRenderLayerRole";
inline constexpr const char* KXImageRenderLayerRole = "KXImageRenderLayerRole";
inline constexpr const char* KXImageBorderRenderLayerRole = "KXImageBorderRenderLayerRole";
inline constexpr const char* KXEffectRenderLayerRole = "KXEffectRenderLayerRole";

// Makes the layers that wrap an object's content. Each maker answers a new layer for the object
// or null when none can be made.
struct KXOptionalRenderLayerFactory {
    using Maker = std::function<plat::Ref<KXRenderLayer>(plat::Object* object)>;
    Maker showHideTransition;
    // `withOpacity` false: the shadow only (the palette ignores transparency).
    std::function<plat::Ref<KXRenderLayer>(plat::Object* object, bool withOpacity)> shadowAndOpacity;
    Maker opacity;
    // The effect layer of an object with an effect of its own (must be a group layer).
    Maker effect;
    // Stands in for the effect layer of an object without one (must be a group layer).
    Maker effectPlaceholder;
    // "-CoreImage", "-QuickTime" or "" by the kind of the object's effect.
    std::function<std::string(plat::Object* object)> effectIdentifierSuffix;
    // Makes `content` the layer drawn by a show/hide or shadow-and-opacity layer.
    std::function<void(KXRenderLayer* layer, KXRenderLayer* content)> setContentRenderLayer;

    // The factory the visualizations use; tests and the layers' own code may replace makers.
    static KXOptionalRenderLayerFactory& shared();
    // Plain group layers throughout.
    static KXOptionalRenderLayerFactory defaults();
};

class KXGenericOptionalLayersVisualization : public KXGenericVisualization {
    QUOR_OBJECT(KXGenericOptionalLayersVisualization, KXGenericVisualization)
public:
    using KXGenericVisualization::KXGenericVisualization;

    // Hooks of the object kinds.
    virtual plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(const plat::Value&)
    {
        return nullptr;
    }
    virtual bool canBeHidden();
    virtual bool ignoresTransparency();
    bool supportsEffectPerObject();
    bool hasEffectPerObject();

    virtual std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual std::string shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual std::string opacityRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual std::string effectPlaceholderRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);

    KXRenderLayer* showHideTransitionRenderLayerWithVisualizationOptions(const plat::Value& options);
    KXRenderLayer* shadowAndOpacityRenderLayerWithVisualizationOptions(const plat::Value& options);
    KXRenderLayer* opacityRenderLayerWithVisualizationOptions(const plat::Value& options);
    KXGenericGroupRenderLayer* effectRenderLayerWithVisualizationOptions(const plat::Value& options);

    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options);

protected:
    ~KXGenericOptionalLayersVisualization() override = default;
    bool interfaceConformsTo(const plat::Protocol& protocol) const;
};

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

// In the player the shadow and show/hide layers are the player's own.
class KXImageObjectPlayerVisualization : public KXImageObjectVisualization {
    QUOR_OBJECT(KXImageObjectPlayerVisualization, KXImageObjectVisualization)
public:
    using KXImageObjectVisualization::KXImageObjectVisualization;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;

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
