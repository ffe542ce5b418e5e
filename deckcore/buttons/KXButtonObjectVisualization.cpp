/*
 * Puts together the layer subtree that draws a button and names its layers. The effect subtree
 * fetches a group layer by identifier, then fetches the background and the content cell in the
 * same way and adds them to the group in that order. Each fetch passes along a function that calls
 * a virtual precreate method, so a subclass can replace a layer without touching the assembly. The
 * three subclasses override just the class of the background layer.
 */
#include "deckcore/buttons/KXButtonObjectVisualization.h"

#include "deckcore/buttons/KXButtonObjectBackgroundRenderLayer.h"
#include "deckcore/buttons/KXContentCellRenderLayer.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"

QUOR_DEFINE_CLASS(KXButtonObjectVisualization, "KXButtonObjectVisualization")
QUOR_DEFINE_CLASS(KXButtonObjectEditorVisualization, "KXButtonObjectEditorVisualization")
QUOR_DEFINE_CLASS(KXButtonObjectPlayerVisualization, "KXButtonObjectPlayerVisualization")
QUOR_DEFINE_CLASS(KXButtonObjectPrototypeVisualization, "KXButtonObjectPrototypeVisualization")

std::string KXButtonObjectVisualization::KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(
    const std::string& generic)
{
    // A visualization without an interface gets the generic identifier back unchanged. With an
    // interface named KXEditorVisualization, "KXButtonGroupRenderLayerIdentifier" becomes
    // "KXButtonGroupRenderLayerIdentifier-KXEditorVisualization".
    const plat::Protocol* interface = visualizationProtocol();
    return interface ? generic + "-" + interface->name() : generic;
}

std::string KXButtonObjectVisualization::buttonGroupRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    return KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(KXButtonGroupRenderLayerIdentifier);
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::precreateButtonGroupRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return plat::make<KXGenericGroupRenderLayer>(quorObject());
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::precreateButtonObjectBackgroundRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // The class comes from a virtual call, so the editor, player and prototype visualizations get
    // their own background from this one method.
    return KXButtonObjectBackgroundRenderLayer::makeOfClass(backgroundRenderLayerClass(), quorObject());
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::precreateContentCellRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXContentCellRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXGenericGroupRenderLayer> group(expandableRenderLayerWithIdentifier(
        buttonGroupRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateButtonGroupRenderLayerForVisualizationOptions(o); }, options));
    // Without a group there is nothing to hang the parts on, so neither of them is asked for.
    if (!group) return nullptr;
    // The background lies below the title and icon; a part that cannot be made is left out.
    if (KXRenderLayer* background = renderLayerWithIdentifier(
            KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(
                KXButtonObjectBackgroundRenderLayerIdentifier),
            [this](
                const plat::Value& o) { return precreateButtonObjectBackgroundRenderLayerForVisualizationOptions(o); },
            options))
        group->addRenderSublayer(background, KXButtonBackgroundRenderLayerRole, false, true);
    // The content cell is looked up under its bare identifier, unlike the group and the
    // background, so that visualizations with different interfaces ask for the same one. It has to
    // be added after the background to lie above it.
    if (KXRenderLayer* content = renderLayerWithIdentifier(
            KXContentCellRenderLayerIdentifier,
            [this](const plat::Value& o) { return precreateContentCellRenderLayerForVisualizationOptions(o); },
            options))
        group->addRenderSublayer(content, KXContentCellRenderLayerRole, false, true);
    return group;
}

plat::Ref<KXRenderLayer>
KXButtonObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Goes straight to the shadow-and-opacity subtree, so no layer is made here for the
    // transition.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

std::string KXButtonObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    // The base class is named explicitly: an unqualified call would come back to this override and
    // never end. The two identifier methods below follow the same pattern.
    return KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(
        KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options));
}

std::string KXButtonObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(
        KXGenericOptionalLayersVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options));
}

std::string KXButtonObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(const plat::Value& options)
{
    return KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(
        KXGenericOptionalLayersVisualization::effectRenderLayerIdentifierForVisualizationOptions(options));
}

const plat::Class& KXButtonObjectVisualization::backgroundRenderLayerClass() const
{
    return KXButtonObjectBackgroundRenderLayer::classObject();
}

const plat::Class& KXButtonObjectEditorVisualization::backgroundRenderLayerClass() const
{
    // This class and the two below must stay usable by makeOfClass, which receives them from the
    // precreate method of the base visualization.
    return KXButtonObjectBackgroundRenderlayerInEditor::classObject();
}

const plat::Class& KXButtonObjectPlayerVisualization::backgroundRenderLayerClass() const
{
    return KXButtonObjectBackgroundRenderlayerInPlayer::classObject();
}

const plat::Class& KXButtonObjectPrototypeVisualization::backgroundRenderLayerClass() const
{
    return KXButtonObjectPrototypeBackgroundRenderLayer::classObject();
}
