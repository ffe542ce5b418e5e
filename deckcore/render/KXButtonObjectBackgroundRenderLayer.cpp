/*
 * Ties a button's background layer to two objects: the one the generic layer is built for, and the
 * one asked for the button attributes, which may differ. The second is kept as a plain object and
 * queried for its interface on each call. The three variants share this constructor and differ
 * from the base through their override of preferredBackgroundRenderLayer.
 */
#include "deckcore/render/KXButtonObjectBackgroundRenderLayer.h"

#include "deckcore/model/KXButtonObjectAttributes.h"

QUOR_DEFINE_CLASS(KXButtonObjectBackgroundRenderLayer, "KXButtonObjectBackgroundRenderLayer")
QUOR_DEFINE_CLASS(KXButtonObjectBackgroundRenderlayerInEditor, "KXButtonObjectBackgroundRenderlayerInEditor")
QUOR_DEFINE_CLASS(KXButtonObjectBackgroundRenderlayerInPlayer, "KXButtonObjectBackgroundRenderlayerInPlayer")
QUOR_DEFINE_CLASS(KXButtonObjectPrototypeBackgroundRenderLayer, "KXButtonObjectPrototypeBackgroundRenderLayer")

// The style switching comes with the button's visualization; until then no layer is made.

plat::Ref<KXButtonObjectBackgroundRenderLayer> KXButtonObjectBackgroundRenderLayer::make(plat::Object*, int32_t)
{
    return {};
}

KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* buttonAttributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , buttonAttributesOwner_(buttonAttributes)
{
}

KXButtonObjectAttributes* KXButtonObjectBackgroundRenderLayer::buttonAttributes() const
{
    // The interface pointer is borrowed: only buttonAttributesOwner_ is held, so use it while this
    // layer lives.
    return plat::query<KXButtonObjectAttributes>(buttonAttributesOwner_.get());
}

KXGenericRenderLayer* KXButtonObjectBackgroundRenderLayer::currentBackgroundRenderLayer()
{
    // Borrowed from the member reference, and null while that is unset.
    return currentBackgroundRenderLayer_.get();
}

plat::Ref<KXGenericRenderLayer> KXButtonObjectBackgroundRenderLayer::preferredBackgroundRenderLayer() { return {}; }
plat::Ref<KXGenericRenderLayer> KXButtonObjectBackgroundRenderlayerInEditor::preferredBackgroundRenderLayer()
{
    return {};
}
plat::Ref<KXGenericRenderLayer> KXButtonObjectBackgroundRenderlayerInPlayer::preferredBackgroundRenderLayer()
{
    return {};
}
plat::Ref<KXGenericRenderLayer> KXButtonObjectPrototypeBackgroundRenderLayer::preferredBackgroundRenderLayer()
{
    return {};
}
