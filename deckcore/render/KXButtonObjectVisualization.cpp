/*
 * Gives the button's visualizations their layer identifiers and the class of their background
 * layer. An identifier joins a generic name with the name of the visualization's protocol, so the
 * same kind of layer gets different identifiers under differently named protocols. The background
 * class comes from a virtual method that the editor, player and prototype variants each override.
 */
#include "deckcore/render/KXButtonObjectVisualization.h"

#include "deckcore/render/KXButtonObjectBackgroundRenderLayer.h"

QUOR_DEFINE_CLASS(KXButtonObjectVisualization, "KXButtonObjectVisualization")
QUOR_DEFINE_CLASS(KXButtonObjectEditorVisualization, "KXButtonObjectEditorVisualization")
QUOR_DEFINE_CLASS(KXButtonObjectPlayerVisualization, "KXButtonObjectPlayerVisualization")
QUOR_DEFINE_CLASS(KXButtonObjectPrototypeVisualization, "KXButtonObjectPrototypeVisualization")

// The button's layers come with its visualization; until then a button draws only its optional
// layers.

std::string KXButtonObjectVisualization::KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(
    const std::string& generic)
{
    // A generic name "group" under a protocol named "P" gives "group-P"; without a protocol the
    // generic name stands alone.
    const plat::Protocol* interface = visualizationProtocol();
    return interface ? generic + "-" + interface->name() : generic;
}

std::string KXButtonObjectVisualization::buttonGroupRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    // The options play no part: the identifier depends on the visualization's protocol alone.
    return KXButtonObjectVisualization_visualizationIdentifierWithGenericIdentifier(KXButtonGroupRenderLayerIdentifier);
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::precreateButtonGroupRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return {};
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::precreateButtonObjectBackgroundRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return {};
}

plat::Ref<KXRenderLayer> KXButtonObjectVisualization::precreateContentCellRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return {};
}

// Answers a reference, so an override has to name a class and cannot answer none.
const plat::Class& KXButtonObjectVisualization::backgroundRenderLayerClass() const
{
    return KXButtonObjectBackgroundRenderLayer::classObject();
}

const plat::Class& KXButtonObjectEditorVisualization::backgroundRenderLayerClass() const
{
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
