// The visualizations of the button object. Each builds, inside the optional layers of every card
// object (shadow and opacity, effect), a group layer holding the button's background layer (below)
// and its content-cell layer (title and icon, KXContentCellRenderLayer) above it:
//
//   group "KXButtonGroupRenderLayerIdentifier-<interface>"
//     role "KXButtonBackgroundRenderLayerRole": background "KXButtonObjectBackgroundRenderLayerIdentifier-<interface>"
//     role "KXContentCellRenderLayerRole":      content cell "KXContentCellRenderLayerIdentifier" (shared)
//
// Identifiers with the interface suffix are "%s-%s" of the generic identifier and the name of the
// visualization's interface, so the editor's and the player's layers are their own while the
// content cell is shared. A button has no show-hide transition layer of its own (that subtree is
// the shadow-and-opacity one). The visualizations differ only in their background layer's class:
// KXButtonObjectVisualization (KXVisualization) KXButtonObjectBackgroundRenderLayer, the editor's
// (KXEditorVisualization, KXObjectListPaletteVisualization, hit testing) ...InEditor, the
// player's ...InPlayer, the prototype's (a placing preview) KXButtonObjectPrototypeBackgroundRenderLayer.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

inline constexpr const char* KXButtonGroupRenderLayerIdentifier = "KXButtonGroupRenderLayerIdentifier";
inline constexpr const char* KXButtonObjectBackgroundRenderLayerIdentifier
    = "KXButtonObjectBackgroundRenderLayerIdentifier";
inline constexpr const char* KXContentCellRenderLayerIdentifier = "KXContentCellRenderLayerIdentifier";
inline constexpr const char* KXButtonBackgroundRenderLayerRole = "KXButtonBackgroundRenderLayerRole";
inline constexpr const char* KXContentCellRenderLayerRole = "KXContentCellRenderLayerRole";

class KXButtonObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXButtonObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    bool ignoresTransparency() override { return false; }
    // "<generic>-<name of the visualization's interface>".
    std::string KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(const std::string& generic);
    virtual std::string buttonGroupRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    // A new group layer, background layer (of backgroundRenderLayerClass) and content-cell layer
    // for the object; null when the object lacks what the layer needs.
    virtual plat::Ref<KXRenderLayer> precreateButtonGroupRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateButtonObjectBackgroundRenderLayerForVisualizationOptions(
        const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateContentCellRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual const plat::Class& backgroundRenderLayerClass() const;

    // The group with the background and the content cell; null without a group.
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    // The shadow-and-opacity subtree: no show-hide transition layer of its own.
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectPlaceholderRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;

protected:
    ~KXButtonObjectVisualization() override = default;
};

class KXButtonObjectEditorVisualization : public KXButtonObjectVisualization {
    QUOR_OBJECT(KXButtonObjectEditorVisualization, KXButtonObjectVisualization)
public:
    using KXButtonObjectVisualization::KXButtonObjectVisualization;
    const plat::Class& backgroundRenderLayerClass() const override;

protected:
    ~KXButtonObjectEditorVisualization() override = default;
};

class KXButtonObjectPlayerVisualization : public KXButtonObjectVisualization {
    QUOR_OBJECT(KXButtonObjectPlayerVisualization, KXButtonObjectVisualization)
public:
    using KXButtonObjectVisualization::KXButtonObjectVisualization;
    const plat::Class& backgroundRenderLayerClass() const override;

protected:
    ~KXButtonObjectPlayerVisualization() override = default;
};

// The preview of a button being placed: system-style buttons draw their face, shape-style buttons
// no background.
class KXButtonObjectPrototypeVisualization : public KXButtonObjectVisualization {
    QUOR_OBJECT(KXButtonObjectPrototypeVisualization, KXButtonObjectVisualization)
public:
    using KXButtonObjectVisualization::KXButtonObjectVisualization;
    const plat::Class& backgroundRenderLayerClass() const override;

protected:
    ~KXButtonObjectPrototypeVisualization() override = default;
};
