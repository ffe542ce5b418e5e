/*
 * Supplies the render layers that draw text objects and headlines. Each effect-level override
 * looks its layer up by identifier and passes along a callback that can create it. The hit-testing
 * variant inherits the text layer and changes only the show/hide level around it.
 */
#include "deckcore/text/KXTextObjectVisualizations.h"

#include "deckcore/render/KXPictureLayerMakers.h"
#include "deckcore/text/KXGenericTextRenderLayer.h"

QUOR_DEFINE_CLASS(KXTextObjectVisualization, "KXTextObjectVisualization")
QUOR_DEFINE_CLASS(KXHitTestingTextObjectVisualization, "KXHitTestingTextObjectVisualization")
QUOR_DEFINE_CLASS(KXHeadlineObjectVisualization, "KXHeadlineObjectVisualization")

namespace {

// Keeps the hit-testing show/hide layer apart from the one the plain text visualization identifies
// for the same options.
constexpr const char* kHitTestingSuffix = "-KXHitTestingVisualization";

} // namespace

// MARK: Text objects and headlines

plat::Ref<KXRenderLayer> KXTextObjectVisualization::precreateTextRenderLayerForVisualizationOptions(const plat::Value&)
{
    return KXGenericTextRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXTextObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The callback goes through the virtual method, so a subclass can supply another text layer
    // under the same identifier. It captures this and must not be kept beyond the visualization's
    // life.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXTextRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateTextRenderLayerForVisualizationOptions(o); }, options));
}

bool KXHitTestingTextObjectVisualization::canBeHidden()
{
    // The answer depends on the interface this visualization was requested for: false for editor
    // hit testing, true for the others.
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string KXHitTestingTextObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    // A base identifier "A" becomes "A-KXHitTestingVisualization".
    return KXTextObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

plat::Ref<KXRenderLayer>
KXHitTestingTextObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

plat::Ref<KXRenderLayer> KXHeadlineObjectVisualization::precreateVectorRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    const KXPictureLayerMakers& pictures = KXInstalledPictureLayerMakers();
    // The maker is an installable hook; while none is installed the result is null, so callers
    // must allow for a headline without a vector layer.
    return pictures.makeVectorLayer ? pictures.makeVectorLayer(quorObject()) : nullptr;
}

plat::Ref<KXRenderLayer> KXHeadlineObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXVectorRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateVectorRenderLayerForVisualizationOptions(o); }, options));
}
