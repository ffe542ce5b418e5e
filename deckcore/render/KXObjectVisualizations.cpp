#include "deckcore/render/KXObjectVisualizations.h"

#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/effects/KXEffectRenderLayers.h"
#include "deckcore/effects/KXGenericEffectPlaceholderRenderLayer.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/pictures/KXMutableClipPathsRenderLayer.h"
#include "deckcore/pictures/KXVectorRenderLayers.h"
#include "deckcore/render/KXHighlightRenderLayer.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/text/KXGenericTextRenderLayer.h"

QUOR_DEFINE_CLASS(KXGenericOptionalLayersVisualization, "KXGenericOptionalLayersVisualization")
QUOR_DEFINE_CLASS(KXImageObjectVisualization, "KXImageObjectVisualization")
QUOR_DEFINE_CLASS(KXImageObjectPlayerVisualization, "KXImageObjectPlayerVisualization")
QUOR_DEFINE_CLASS(KXImageObjectCropVisualization, "KXImageObjectCropVisualization")
QUOR_DEFINE_CLASS(KXHitTestingImageObjectVisualization, "KXHitTestingImageObjectVisualization")
QUOR_DEFINE_CLASS(KXVectorGraphicsObjectVisualization, "KXVectorGraphicsObjectVisualization")
QUOR_DEFINE_CLASS(KXHitTestingVectorGraphicsObjectVisualization, "KXHitTestingVectorGraphicsObjectVisualization")
QUOR_DEFINE_CLASS(KXTextObjectVisualization, "KXTextObjectVisualization")
QUOR_DEFINE_CLASS(KXHitTestingTextObjectVisualization, "KXHitTestingTextObjectVisualization")
QUOR_DEFINE_CLASS(KXHeadlineObjectVisualization, "KXHeadlineObjectVisualization")

namespace {

constexpr const char* kPaletteSuffix = "-KXObjectListPaletteVisualization";
constexpr const char* kPlayerSuffix = "-KXPlayerVisualization";
constexpr const char* kHitTestingSuffix = "-KXHitTestingVisualization";
constexpr const char* kCropSuffix = "-KXImageObjectCropVisualization";

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// The show/hide and shadow-and-opacity layers draw one content layer.
void setContentRenderLayer(KXRenderLayer* layer, KXRenderLayer* content)
{
    if (auto* transition = plat::objectCast<KXShowHideTransitionRenderLayer>(layer))
        transition->setContentRenderLayer(content);
    else if (auto* shadow = plat::objectCast<KXShadowAndOpacityRenderLayer>(layer))
        shadow->setContentRenderLayer(content);
    else if (auto* opacity = plat::objectCast<KXOpacityRenderLayer>(layer))
        opacity->setContentRenderLayer(content);
}

} // namespace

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
    return implementationOf(quorObject(), KXEffectPerObjectAttributes::protocol()) != nullptr;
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

std::string KXGenericOptionalLayersVisualization::effectRenderLayerIdentifierForVisualizationOptions(const plat::Value&)
{
    const std::string base = "KXEffectRenderLayerIdentifier";
    auto* coreImage = plat::query<KXCoreImageEffectAccessing>(
        implementationOf(quorObject(), KXCoreImageEffectAccessing::protocol()));
    if (coreImage && coreImage->coreImageEffect()) return base + "-CoreImage";
    auto* quickTime = plat::query<KXQuickTimeEffectAccessing>(
        implementationOf(quorObject(), KXQuickTimeEffectAccessing::protocol()));
    if (quickTime && quickTime->quickTimeEffect()) return base + "-QuickTime";
    return base;
}

std::string KXGenericOptionalLayersVisualization::effectPlaceholderRenderLayerIdentifierForVisualizationOptions(
    const plat::Value&)
{
    return "KXEffectPlaceholderRenderLayerIdentifier";
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::precreateShowHideTransitionRenderLayerForVisualizationOptions(const plat::Value&)
{
    return KXShowHideTransitionRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::precreateShadowAndOpacityRenderLayerForVisualizationOptions(const plat::Value&)
{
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
    return KXGenericEffectRenderLayer::makeForEffectKind(quorObject());
}

plat::Ref<KXRenderLayer>
KXGenericOptionalLayersVisualization::precreateEffectPlaceholderRenderLayerForVisualizationOptions(const plat::Value&)
{
    return plat::make<KXGenericEffectPlaceholderRenderLayer>(quorObject(), KXRenderLayerCachingPolicyNeverCache);
}

KXRenderLayer* KXGenericOptionalLayersVisualization::showHideTransitionRenderLayerWithVisualizationOptions(
    const plat::Value& options)
{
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
    plat::Ref<KXRenderLayer> subtree = expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(options);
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
    plat::Ref<KXRenderLayer> layer(shadowAndOpacityRenderLayerWithVisualizationOptions(options));
    if (!layer) return nullptr;
    plat::Ref<KXRenderLayer> content = expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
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
    plat::Ref<KXGenericGroupRenderLayer> clip(expandableRenderLayerWithIdentifier(
        multiClipRenderLayerIdentifierForVisualizationOptions(options),
        [object](const plat::Value&) { return KXMutableClipPathsRenderLayer::make(object); }, options));
    if (!clip) return nullptr;
    plat::Ref<KXRenderLayer> image(renderLayerWithIdentifier(
        "KXImageRenderLayerIdentifier",
        [object](const plat::Value&) { return KXGenericImageRenderLayer::make(object); }, options));
    if (!image) return nullptr;
    clip->addRenderSublayer(image.get(), KXImageRenderLayerRole, false, true);
    if (drawsBorder())
        if (KXRenderLayer* border = renderLayerWithIdentifier(
                "KXImageBorderRenderLayerIdentifier",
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

plat::Ref<KXRenderLayer> KXImageObjectPlayerVisualization::precreateHighlightRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXHighlightRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXImageObjectPlayerVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXGenericGroupRenderLayer> highlight(expandableRenderLayerWithIdentifier(
        "KXHighlightRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateHighlightRenderLayerForVisualizationOptions(o); }, options));
    if (!highlight) return nullptr;
    plat::Ref<KXRenderLayer> effect
        = KXImageObjectVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
    if (!effect) return nullptr;
    highlight->addRenderSublayer(effect.get(), KXEffectRenderLayerRole, false, true);
    return highlight;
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

// MARK: Text objects and headlines

plat::Ref<KXRenderLayer> KXTextObjectVisualization::precreateTextRenderLayerForVisualizationOptions(const plat::Value&)
{
    return KXGenericTextRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXTextObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXTextRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateTextRenderLayerForVisualizationOptions(o); }, options));
}

bool KXHitTestingTextObjectVisualization::canBeHidden()
{
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string KXHitTestingTextObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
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
    return KXGenericVectorRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXHeadlineObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXVectorRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateVectorRenderLayerForVisualizationOptions(o); }, options));
}
