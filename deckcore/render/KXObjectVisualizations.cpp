#include "deckcore/render/KXObjectVisualizations.h"

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/objects/KXMutableClipPathsRenderLayer.h"
#include "deckcore/render/KXImageRenderLayers.h"
#include "deckcore/render/KXVectorRenderLayers.h"

QUOR_DEFINE_CLASS(KXGenericOptionalLayersVisualization, "KXGenericOptionalLayersVisualization")
QUOR_DEFINE_CLASS(KXImageObjectVisualization, "KXImageObjectVisualization")
QUOR_DEFINE_CLASS(KXImageObjectPlayerVisualization, "KXImageObjectPlayerVisualization")
QUOR_DEFINE_CLASS(KXImageObjectCropVisualization, "KXImageObjectCropVisualization")
QUOR_DEFINE_CLASS(KXHitTestingImageObjectVisualization, "KXHitTestingImageObjectVisualization")
QUOR_DEFINE_CLASS(KXVectorGraphicsObjectVisualization, "KXVectorGraphicsObjectVisualization")
QUOR_DEFINE_CLASS(KXHitTestingVectorGraphicsObjectVisualization, "KXHitTestingVectorGraphicsObjectVisualization")

namespace {

constexpr const char* kPaletteSuffix = "-KXObjectListPaletteVisualization";
constexpr const char* kPlayerSuffix = "-KXPlayerVisualization";
constexpr const char* kHitTestingSuffix = "-KXHitTestingVisualization";
constexpr const char* kCropSuffix = "-KXImageObjectCropVisualization";

plat::Ref<KXRenderLayer> plainGroup(plat::Object* object)
{
    return plat::make<KXGenericGroupRenderLayer>(object);
}

} // namespace

// MARK: Factory

KXOptionalRenderLayerFactory KXOptionalRenderLayerFactory::defaults()
{
    KXOptionalRenderLayerFactory factory;
    factory.showHideTransition = plainGroup;
    factory.shadowAndOpacity = [](plat::Object* object, bool) { return plainGroup(object); };
    factory.opacity = plainGroup;
    factory.effect = plainGroup;
    factory.effectPlaceholder
        = [](plat::Object* object) { return plat::make<KXGenericGroupRenderLayer>(object, 0, KXRenderLayerCachingPolicyNeverCache); };
    factory.effectIdentifierSuffix = [](plat::Object*) { return std::string(); };
    factory.setContentRenderLayer = [](KXRenderLayer* layer, KXRenderLayer* content) {
        auto* group = plat::objectCast<KXGenericGroupRenderLayer>(layer);
        if (!group || !content) return;
        if (group->renderSublayerCount() == 1 && group->renderSublayerAtIndex(0) == content) return;
        group->beginRenderSublayersOperationGroup();
        group->removeAllRenderSublayers();
        group->addRenderSublayer(content, KXContentRenderLayerRole, false, true);
        group->endRenderSublayersOperationGroup();
    };
    return factory;
}

KXOptionalRenderLayerFactory& KXOptionalRenderLayerFactory::shared()
{
    static auto* factory = new KXOptionalRenderLayerFactory(defaults());
    return *factory;
}

// MARK: Optional layers

bool KXGenericOptionalLayersVisualization::interfaceConformsTo(const plat::Protocol& protocol) const
{
    return visualizationProtocol() && visualizationProtocol()->conformsTo(protocol);
}

bool KXGenericOptionalLayersVisualization::canBeHidden()
{
    return !interfaceConformsTo(KXEditorVisualization::protocol());
}

bool KXGenericOptionalLayersVisualization::ignoresTransparency()
{
    return interfaceConformsTo(KXObjectListPaletteVisualization::protocol());
}

bool KXGenericOptionalLayersVisualization::supportsEffectPerObject()
{
    return quorObject() && dynamic_cast<KXEffectPerObjectAttributes*>(quorObject());
}

bool KXGenericOptionalLayersVisualization::hasEffectPerObject()
{
    if (!supportsEffectPerObject()) return false;
    auto* attributes = plat::query<KXCardObjectAttributes>(quorObject());
    return attributes && attributes->hasEffectPerObject();
}

std::string KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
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

std::string KXGenericOptionalLayersVisualization::effectRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    auto& suffix = KXOptionalRenderLayerFactory::shared().effectIdentifierSuffix;
    return std::string("KXEffectRenderLayerIdentifier") + (suffix ? suffix(quorObject()) : "");
}

std::string KXGenericOptionalLayersVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return "KXEffectPlaceholderRenderLayerIdentifier";
}

KXRenderLayer* KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    auto& make = KXOptionalRenderLayerFactory::shared().showHideTransition;
    return renderLayerWithIdentifier(showHideTransitionRenderLayerIdentifierForVisualizationOptions(options),
        [&](const plat::Value&) { return make ? make(quorObject()) : nullptr; }, options);
}

KXRenderLayer* KXGenericOptionalLayersVisualization::shadowAndOpacityRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    auto& make = KXOptionalRenderLayerFactory::shared().shadowAndOpacity;
    const bool withOpacity = !ignoresTransparency();
    return renderLayerWithIdentifier(shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(options),
        [&](const plat::Value&) { return make ? make(quorObject(), withOpacity) : nullptr; }, options);
}

KXRenderLayer* KXGenericOptionalLayersVisualization::opacityRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    auto& make = KXOptionalRenderLayerFactory::shared().opacity;
    return renderLayerWithIdentifier(opacityRenderLayerIdentifierForVisualizationOptions(options),
        [&](const plat::Value&) { return make ? make(quorObject()) : nullptr; }, options);
}

KXGenericGroupRenderLayer* KXGenericOptionalLayersVisualization::effectRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
    auto& factory = KXOptionalRenderLayerFactory::shared();
    if (hasEffectPerObject())
        return expandableRenderLayerWithIdentifier(effectRenderLayerIdentifierForVisualizationOptions(options),
            [&](const plat::Value&) { return factory.effect ? factory.effect(quorObject()) : nullptr; }, options);
    return expandableRenderLayerWithIdentifier(effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options),
        [&](const plat::Value&) { return factory.effectPlaceholder ? factory.effectPlaceholder(quorObject()) : nullptr; },
        options);
}

plat::Ref<KXRenderLayer> KXGenericOptionalLayersVisualization::expandedRenderLayerTreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXRenderLayer> subtree = expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(options);
    if (!subtree || !canBeHidden()) return subtree;
    plat::Ref<KXRenderLayer> layer(showHideTransitionRenderLayerWithVisualizationOptions(options));
    if (!layer) return nullptr;
    if (auto& set = KXOptionalRenderLayerFactory::shared().setContentRenderLayer) set(layer.get(), subtree.get());
    return layer;
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXRenderLayer> layer(shadowAndOpacityRenderLayerWithVisualizationOptions(options));
    if (!layer) return nullptr;
    plat::Ref<KXRenderLayer> content = expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
    if (!content) return nullptr;
    if (auto& set = KXOptionalRenderLayerFactory::shared().setContentRenderLayer) set(layer.get(), content.get());
    return layer;
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXGenericGroupRenderLayer> effect(effectRenderLayerWithVisualizationOptions(options));
    if (!effect) return nullptr;
    plat::Ref<KXRenderLayer> content = expandedEffectRenderLayerSubtreeWithVisualizationOptions(options);
    if (!content) return nullptr;
    effect->addRenderSublayer(content.get(), KXEffectContentRenderLayerRole, false, true);
    return effect;
}

// MARK: Picture objects

std::string KXImageObjectVisualization::multiClipRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    return "KXMultiClipRenderLayerIdentifier";
}

plat::Ref<KXRenderLayer> KXImageObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Object* object = quorObject();
    plat::Ref<KXGenericGroupRenderLayer> clip(
        expandableRenderLayerWithIdentifier(multiClipRenderLayerIdentifierForVisualizationOptions(options),
            [object](const plat::Value&) { return KXMutableClipPathsRenderLayer::make(object); }, options));
    if (!clip) return nullptr;
    plat::Ref<KXRenderLayer> image(renderLayerWithIdentifier("KXImageRenderLayerIdentifier",
        [object](const plat::Value&) { return KXGenericImageRenderLayer::make(object); }, options));
    if (!image) return nullptr;
    clip->addRenderSublayer(image.get(), KXImageRenderLayerRole, false, true);
    if (drawsBorder())
        if (KXRenderLayer* border = renderLayerWithIdentifier("KXImageBorderRenderLayerIdentifier",
                [object](const plat::Value&) {
                    return KXImageBorderRenderLayer::make(object, KXRenderLayerCachingPolicyAlwaysCache);
                },
                options))
            clip->addRenderSublayer(border, KXImageBorderRenderLayerRole, false, true);
    return clip;
}

std::string KXImageObjectPlayerVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return std::string("KXShowHideTransitionRenderLayerIdentifier") + kPlayerSuffix;
}

std::string KXImageObjectPlayerVisualization::shadowAndOpacityRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return std::string("KXShadowAndOpacityRenderLayerIdentifier") + kPlayerSuffix;
}

std::string KXImageObjectCropVisualization::effectRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(options) + kCropSuffix;
}

std::string KXImageObjectCropVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options)
        + kCropSuffix;
}

std::string KXImageObjectCropVisualization::multiClipRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::multiClipRenderLayerIdentifierForVisualizationOptions(options) + kCropSuffix;
}

plat::Ref<KXRenderLayer>
KXImageObjectCropVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

bool KXHitTestingImageObjectVisualization::canBeHidden()
{
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string KXHitTestingImageObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXImageObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

plat::Ref<KXRenderLayer>
KXHitTestingImageObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

// MARK: Vector graphics objects

std::string KXVectorGraphicsObjectVisualization::vectorGraphicsRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return "KXVectorGraphicsObjectRenderLayerIdentifier";
}

plat::Ref<KXRenderLayer> KXVectorGraphicsObjectVisualization::precreateVectorGraphicsRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXVectorGraphicsObjectRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXVectorGraphicsObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        vectorGraphicsRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateVectorGraphicsRenderLayerForVisualizationOptions(o); },
        options));
}

bool KXHitTestingVectorGraphicsObjectVisualization::canBeHidden()
{
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string
KXHitTestingVectorGraphicsObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

std::string KXHitTestingVectorGraphicsObjectVisualization::vectorGraphicsRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::vectorGraphicsRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

std::string KXHitTestingVectorGraphicsObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::effectRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

std::string
KXHitTestingVectorGraphicsObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return KXVectorGraphicsObjectVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

plat::Ref<KXRenderLayer>
KXHitTestingVectorGraphicsObjectVisualization::precreateVectorGraphicsRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXHitTestingVectorGraphicsObjectRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXHitTestingVectorGraphicsObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}
