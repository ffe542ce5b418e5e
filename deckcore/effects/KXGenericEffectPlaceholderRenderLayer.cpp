/*
 * Stands in for an object's effect layers and asks its observers to expand it again when the
 * object's effect name changes. The constructor chooses one source of change notifications, and
 * the destructor unsubscribes from that same source with the same selector, change kind and
 * attribute. Both attribute set methods add the object's effect visual attribute before handing
 * over to the group layer.
 */
#include "deckcore/effects/KXGenericEffectPlaceholderRenderLayer.h"

#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"

namespace {

constexpr float kPlaceholderObservingPriority = 0.25f;

// Registration and removal share this one selector, whose text must equal the method name given to
// the class definition below.
const plat::Sel& effectNameDidChangeSelector()
{
    static const plat::Sel selector("KXGenericEffectPlaceholderRenderLayer_effectNameDidChange:");
    return selector;
}

} // namespace

QUOR_DEFINE_CLASS(KXGenericEffectPlaceholderRenderLayer, "KXGenericEffectPlaceholderRenderLayer", [](plat::Class& c) {
    c.method("KXGenericEffectPlaceholderRenderLayer_effectNameDidChange:",
        &KXGenericEffectPlaceholderRenderLayer::KXGenericEffectPlaceholderRenderLayer_effectNameDidChange);
})

KXGenericEffectPlaceholderRenderLayer::KXGenericEffectPlaceholderRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, uint32_t renderSublayerCapacity)
    : KXGenericGroupRenderLayer(quorObject, renderSublayerCapacity, cachingPolicy)
{
    plat::Object* implementation
        = quorObject ? quorObject->queryQuorInterface(KXEffectAttributes::protocol()) : nullptr;
    auto* attributes = implementation ? plat::query<KXEffectAttributes>(implementation) : nullptr;
    // The implementation is kept only when it really answers the effect attributes. Otherwise
    // effectAttributes() stays null and the object itself is observed, if it supports observing;
    // failing that, the layer never hears of a name change.
    if (attributes) {
        effectAttributesImplementation_ = implementation;
        observed_ = attributes->attributeObservingController();
    } else if (quorObject) {
        observed_ = plat::query<KXAttributeObserving>(quorObject);
    }
    if (observed_)
        observed_->addObserverSelectorOfChangesOfAttributeWithPriority(this, effectNameDidChangeSelector(),
            KXActualDidAttributeChanges, &KXEffectNameAttribute::protocol(), kPlaceholderObservingPriority);
}

KXGenericEffectPlaceholderRenderLayer::~KXGenericEffectPlaceholderRenderLayer()
{
    if (observed_)
        observed_->removeObserverSelectorOfChangesOfAttribute(
            this, effectNameDidChangeSelector(), KXActualDidAttributeChanges, &KXEffectNameAttribute::protocol());
}

void KXGenericEffectPlaceholderRenderLayer::KXGenericEffectPlaceholderRenderLayer_effectNameDidChange(
    KXAttributeNotification*)
{
    // An observer may replace this layer while handling the call and drop the last reference to
    // it, so it is held until the notification has gone round.
    plat::Ref<KXGenericEffectPlaceholderRenderLayer> keep(this);
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

void KXGenericEffectPlaceholderRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectVisualAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
}

void KXGenericEffectPlaceholderRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXEffectVisualAttribute::protocol(), quorObject());
    KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(set);
}

plat::Ref<KXRenderLayer> KXGenericEffectPlaceholderRenderLayer::copyRemovingRenderSublayers()
{
    // The copy runs the constructor again and so subscribes for itself, independently of this
    // layer's lifetime. The sublayer capacity falls back to 0.
    return plat::make<KXGenericEffectPlaceholderRenderLayer>(quorObject(), cachingPolicy());
}
