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
// An object without shadow attributes (or, unless the palette ignores transparency, without
// opacity attributes) has no tree: its shadow-and-opacity layer cannot be made.
//
// The members: KXImageObjectVisualization (clip-path group holding the picture and its border),
// its player (with the highlight layer), crop and hit-testing variants; KXVectorGraphicsObjectVisualization and its
// hit-testing variant; KXTextObjectVisualization (the text render layer) and its hit-testing variant;
// KXHeadlineObjectVisualization (the glyph outlines through the generic vector layer).
#pragma once

#include "deckcore/effects/KXEffectRenderLayers.h"
#include "deckcore/render/KXGenericVisualization.h"

inline constexpr const char* KXImageRenderLayerRole = "KXImageRenderLayerRole";
inline constexpr const char* KXImageBorderRenderLayerRole = "KXImageBorderRenderLayerRole";
inline constexpr const char* KXEffectRenderLayerRole = "KXEffectRenderLayerRole";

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
    // "KXOpacityRenderLayerIdentifier": a plain opacity layer for kinds that need opacity only,
    // shared by every visualization of the object.
    virtual std::string opacityRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    virtual std::string effectPlaceholderRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);

    // New layers for the shared identifiers (the object kinds may make others).
    virtual plat::Ref<KXRenderLayer> precreateShowHideTransitionRenderLayerForVisualizationOptions(
        const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateShadowAndOpacityRenderLayerForVisualizationOptions(
        const plat::Value& options);
    // A KXOpacityRenderLayer (policy 0); null without opacity attributes.
    virtual plat::Ref<KXRenderLayer> precreateOpacityRenderLayerForVisualizationOptions(const plat::Value& options);
    // The filter-chain effect layer, else the QuickTime one.
    virtual plat::Ref<KXRenderLayer> precreateEffectRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateEffectPlaceholderRenderLayerForVisualizationOptions(
        const plat::Value& options);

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
