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
// The show/hide transition and effect layers are the effects' (KXEffectLayerMakers.h). The
// members for each kind are in the kind's folder: the pictures' (KXPictureObjectVisualizations.h)
// and the text's (KXTextObjectVisualizations.h).
#pragma once

#include "deckcore/render/KXEffectLayerMakers.h"
#include "deckcore/render/KXGenericVisualization.h"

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
