#include "deckcore/transition/KXTransitionRenderLayers.h"

KXGenericEffectPlaceholderRenderLayer::KXGenericEffectPlaceholderRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy)
    : KXGenericGroupRenderLayer(quorObject, 0, cachingPolicy)
{
}

plat::Ref<KXRenderLayer> KXGenericEffectPlaceholderRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXGenericEffectPlaceholderRenderLayer>(quorObject(), cachingPolicy());
}

QUOR_DEFINE_CLASS(KXGenericEffectPlaceholderRenderLayer, "KXGenericEffectPlaceholderRenderLayer")
