/*
 * Wraps an object's content in nested layers: an effect layer or its placeholder inside, shadow
 * and opacity around that, and a show/hide layer outermost where the interface allows hiding. Each
 * expanded method gets the subtree from the next one inward and attaches it to its own layer, and
 * a null at one level makes the whole tree null. Layers are requested by an identifier together
 * with a function that makes them. The show/hide and effect layers come from installed makers,
 * which may be absent.
 */
#include "deckcore/render/KXObjectVisualizations.h"

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/render/KXEffectLayerMakers.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"

QUOR_DEFINE_CLASS(KXGenericOptionalLayersVisualization, "KXGenericOptionalLayersVisualization")

namespace {

// Keeps the palette's layers apart by name from those of other interfaces, because its shadow
// layer is made with a different setting.
constexpr const char* kPaletteSuffix = "-KXObjectListPaletteVisualization";

plat::Object* objectVisualizationsImplementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// The show/hide and shadow-and-opacity layers draw one content layer.
void setContentRenderLayer(KXRenderLayer* layer, KXRenderLayer* content)
{
    // The installed setter is tried first, and a true answer means the layer has been dealt with.
    // Otherwise the layer's class decides, and a layer of neither class is left as it is.
    const KXEffectLayerMakers& effects = KXInstalledEffectLayerMakers();
    if (effects.setShowHideTransitionContent && effects.setShowHideTransitionContent(layer, content)) return;
    if (auto* shadow = plat::objectCast<KXShadowAndOpacityRenderLayer>(layer))
        shadow->setContentRenderLayer(content);
    else if (auto* opacity = plat::objectCast<KXOpacityRenderLayer>(layer))
        opacity->setContentRenderLayer(content);
}

} // namespace

// MARK: Optional layers

bool KXGenericOptionalLayersVisualization::interfaceConformsTo(const plat::Protocol& protocol) const
{
    // Without a protocol the answer is false for every interface, so such a visualization can be
    // hidden and respects transparency.
    return visualizationProtocol() && visualizationProtocol()->conformsTo(protocol);
}

// Under an editor interface this is false, and the tree then starts at the shadow and opacity
// layer.
bool KXGenericOptionalLayersVisualization::canBeHidden()
{
    return !interfaceConformsTo(KXEditorVisualization::protocol());
}

bool KXGenericOptionalLayersVisualization::ignoresTransparency()
{
    return interfaceConformsTo(KXObjectListPaletteVisualization::protocol());
}

// Looks only at whether the interface is offered; whether an effect is set is left to
// hasEffectPerObject.
bool KXGenericOptionalLayersVisualization::supportsEffectPerObject()
{
    return objectVisualizationsImplementationOf(quorObject(), KXEffectPerObjectAttributes::protocol()) != nullptr;
}

// Needs both the effect interface and a set flag in the card object's attributes. An object that
// offers the first but not the second has no effect here.
bool KXGenericOptionalLayersVisualization::hasEffectPerObject()
{
    if (!supportsEffectPerObject()) return false;
    auto* attributes = plat::query<KXCardObjectAttributes>(quorObject());
    return attributes && attributes->hasEffectPerObject();
}

std::string KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    // For the palette this gives
    // KXShowHideTransitionRenderLayerIdentifier-KXObjectListPaletteVisualization, and for other
    // interfaces the name without the suffix.
    return std::string("KXShowHideTransitionRenderLayerIdentifier") + (ignoresTransparency() ? kPaletteSuffix : "");
}

std::string KXGenericOptionalLayersVisualization::shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return std::string("KXShadowAndOpacityRenderLayerIdentifier") + (ignoresTransparency() ? kPaletteSuffix : "");
}

std::string KXGenericOptionalLayersVisualization::opacityRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return "KXOpacityRenderLayerIdentifier";
}

std::string KXGenericOptionalLayersVisualization::effectRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    const std::string base = "KXEffectRenderLayerIdentifier";
    const KXEffectLayerMakers& effects = KXInstalledEffectLayerMakers();
    // The suffix depends on the object, so objects with different kinds of effect can get
    // differently named layers. Without the installed function they all use the base name.
    return effects.effectKindIdentifierSuffix ? base + effects.effectKindIdentifierSuffix(quorObject()) : base;
}

std::string KXGenericOptionalLayersVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return "KXEffectPlaceholderRenderLayerIdentifier";
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::precreateShowHideTransitionRenderLayerForVisualizationOptions(const plat::Value&)
{
    const KXEffectLayerMakers& effects = KXInstalledEffectLayerMakers();
    // With no maker installed this is null, and a visualization that can be hidden then has no
    // tree at all, while an editor's is unaffected.
    return effects.makeShowHideTransitionLayer ? effects.makeShowHideTransitionLayer(quorObject()) : nullptr;
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::precreateShadowAndOpacityRenderLayerForVisualizationOptions(const plat::Value&)
{
    // The palette passes false here and other interfaces true, which is why the identifier has to
    // differ as well.
    return KXShadowAndOpacityRenderLayer::make(quorObject(), !ignoresTransparency());
}

plat::Ref<KXRenderLayer> KXGenericOptionalLayersVisualization::precreateOpacityRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXOpacityRenderLayer::make(quorObject(), KXRenderLayerCachingPolicyDefault);
}

plat::Ref<KXRenderLayer> KXGenericOptionalLayersVisualization::precreateEffectRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    const KXEffectLayerMakers& effects = KXInstalledEffectLayerMakers();
    // A null from here leaves an object with an effect without a tree; the placeholder is not
    // tried in its place.
    return effects.makeEffectLayer ? effects.makeEffectLayer(quorObject()) : nullptr;
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::precreateEffectPlaceholderRenderLayerForVisualizationOptions(const plat::Value&)
{
    const KXEffectLayerMakers& effects = KXInstalledEffectLayerMakers();
    // Objects without an effect depend on this maker just as much, since the tree has an effect
    // level either way.
    return effects.makeEffectPlaceholderLayer ? effects.makeEffectPlaceholderLayer(quorObject()) : nullptr;
}

KXRenderLayer* KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    // The identifier and the maker must describe the same layer. The lambda goes through the
    // precreate method, so an override of that method is used here too.
    return renderLayerWithIdentifier(
        showHideTransitionRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateShowHideTransitionRenderLayerForVisualizationOptions(o); },
        options);
}

KXRenderLayer* KXGenericOptionalLayersVisualization::shadowAndOpacityRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    return renderLayerWithIdentifier(
        shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateShadowAndOpacityRenderLayerForVisualizationOptions(o); },
        options);
}

KXRenderLayer* KXGenericOptionalLayersVisualization::opacityRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    return renderLayerWithIdentifier(
        opacityRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateOpacityRenderLayerForVisualizationOptions(o); }, options);
}

KXGenericGroupRenderLayer* KXGenericOptionalLayersVisualization::effectRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    // The effect flag selects the identifier and the maker together. Either way the caller
    // receives a group it can put the content into, so the levels around it need not know whether
    // there is an effect.
    if (hasEffectPerObject())
        return expandableRenderLayerWithIdentifier(
            effectRenderLayerIdentifierForVisualizationOptions(options),
            [this](const plat::Value& o) { return precreateEffectRenderLayerForVisualizationOptions(o); }, options);
    return expandableRenderLayerWithIdentifier(
        effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateEffectPlaceholderRenderLayerForVisualizationOptions(o); },
        options);
}

plat::Ref<KXRenderLayer> KXGenericOptionalLayersVisualization::expandedRenderLayerTreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The inner tree is built first, so no show/hide layer is requested when there is nothing to
    // put in it.
    plat::Ref<KXRenderLayer> subtree = expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(options);
    // Where hiding is not allowed, the shadow and opacity layer itself becomes the root.
    if (!subtree || !canBeHidden()) return subtree;
    plat::Ref<KXRenderLayer> layer(showHideTransitionRenderLayerWithVisualizationOptions(options));
    if (!layer) return nullptr;
    setContentRenderLayer(layer.get(), subtree.get());
    return layer;
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The reference holds the layer while the levels inside it are built.
    plat::Ref<KXRenderLayer> layer(shadowAndOpacityRenderLayerWithVisualizationOptions(options));
    if (!layer) return nullptr;
    plat::Ref<KXRenderLayer> content = expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
    // A layer without content is not returned; the caller gets null and gives up its own level as
    // well.
    if (!content) return nullptr;
    setContentRenderLayer(layer.get(), content.get());
    return layer;
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXGenericGroupRenderLayer> effect(effectRenderLayerWithVisualizationOptions(options));
    if (!effect) return nullptr;
    // The innermost step: the object's own drawing comes from this method, and the levels above
    // only wrap it.
    plat::Ref<KXRenderLayer> content = expandedEffectRenderLayerSubtreeWithVisualizationOptions(options);
    if (!content) return nullptr;
    // The effect level is a group, so its content is added as a sublayer under a role, unlike the
    // outer layers, which take a single content layer.
    effect->addRenderSublayer(content.get(), KXEffectContentRenderLayerRole, false, true);
    return effect;
}
