/*
 * A group layer that holds at most one content layer, at index 0, and replaces it as a whole.
 */
#include "deckcore/transition/KXTransitionRenderLayers.h"

KXShowHideTransitionRenderLayer::KXShowHideTransitionRenderLayer(plat::Object* quorObject)
    : KXGenericGroupRenderLayer(quorObject, 1)
{
}

void KXShowHideTransitionRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    if (layer == contentRenderLayer()) return;
    // Removal and addition form one operation group. The old layer has to go first, because
    // contentRenderLayer answers the sublayer at index 0.
    beginRenderSublayersOperationGroup();
    removeAllRenderSublayers();
    if (layer) addRenderSublayer(layer, KXShowHideTransitionContentRenderLayerRole, false, false);
    endRenderSublayersOperationGroup();
}

plat::Ref<KXRenderLayer> KXShowHideTransitionRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXShowHideTransitionRenderLayer>(quorObject());
}

QUOR_DEFINE_CLASS(KXShowHideTransitionRenderLayer, "KXShowHideTransitionRenderLayer")
