// The effects' layers as the visualizations of card objects use them: installed when the library
// loads, so that every visualization wraps its object's layers in them.
#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/effects/KXEffectRenderLayers.h"
#include "deckcore/effects/KXGenericEffectPlaceholderRenderLayer.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/render/KXEffectLayerMakers.h"

namespace {

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Asks for Core Image before QuickTime, the same order as
// KXGenericEffectRenderLayer::makeForEffectKind, so the suffix agrees with the layer made: an
// object offering both gets "-CoreImage". Keep the two orders in step.
std::string effectKindIdentifierSuffix(plat::Object* object)
{
    auto* coreImage
        = plat::query<KXCoreImageEffectAccessing>(implementationOf(object, KXCoreImageEffectAccessing::protocol()));
    // Answering the interface is not enough; the effect itself must exist, as the layers' make
    // methods also demand.
    if (coreImage && coreImage->coreImageEffect()) return "-CoreImage";
    auto* quickTime
        = plat::query<KXQuickTimeEffectAccessing>(implementationOf(object, KXQuickTimeEffectAccessing::protocol()));
    if (quickTime && quickTime->quickTimeEffect()) return "-QuickTime";
    return {};
}

// False means the layer is of another type and was left untouched.
bool setShowHideTransitionContent(KXRenderLayer* layer, KXRenderLayer* content)
{
    auto* transition = plat::objectCast<KXShowHideTransitionRenderLayer>(layer);
    if (!transition) return false;
    transition->setContentRenderLayer(content);
    return true;
}

// Initialising this constant runs the lambda at load time; the value itself is not read. The
// makers are filled in completely before they are handed over.
[[maybe_unused]] const bool installed = [] {
    KXEffectLayerMakers makers;
    makers.effectKindIdentifierSuffix = effectKindIdentifierSuffix;
    makers.makeShowHideTransitionLayer = [](plat::Object* object) -> plat::Ref<KXRenderLayer> {
        return KXShowHideTransitionRenderLayer::make(object);
    };
    makers.setShowHideTransitionContent = setShowHideTransitionContent;
    makers.makeEffectLayer = [](plat::Object* object) -> plat::Ref<KXRenderLayer> {
        return KXGenericEffectRenderLayer::makeForEffectKind(object);
    };
    // Unlike makeEffectLayer, this does not ask the object whether it has an effect.
    makers.makeEffectPlaceholderLayer = [](plat::Object* object) -> plat::Ref<KXRenderLayer> {
        return plat::make<KXGenericEffectPlaceholderRenderLayer>(object, KXRenderLayerCachingPolicyNeverCache);
    };
    KXSetEffectLayerMakers(makers);
    return true;
}();

} // namespace
