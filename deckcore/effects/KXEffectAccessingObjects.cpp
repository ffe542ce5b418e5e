/*
 * Gives the rendering an accessor for an effect's kind, and hands out that effect fitted to a
 * size. The two make functions build an accessor only when the holder's current effect is of the
 * matching kind; the accessor then calls the getter again on each request. Fitting changes the
 * holder's own effect rather than a copy: first the effect's adjustment, then the holder's stored
 * settings.
 */
#include "deckcore/effects/KXEffectAccessingObjects.h"

#include "deckcore/effects/KXEffectSettings.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXObjectCoreImageEffectAccessing, "KXObjectCoreImageEffectAccessing",
    [](plat::Class& c) { c.adopt(KXCoreImageEffectAccessing::protocol()); })
QUOR_DEFINE_CLASS(KXObjectQuickTimeEffectAccessing, "KXObjectQuickTimeEffectAccessing",
    [](plat::Class& c) { c.adopt(KXQuickTimeEffectAccessing::protocol()); })

namespace {

// The holder's stored settings of its effect, fitted to the size, set on the effect. Holders
// without stored settings (an effect object normally) leave the effect as it is.
void adjustEffectToSize(plat::Object* holder, KXEffect* effect, plat::Size size)
{
    // A holder that is no card object casts to null, and its effect then keeps what adjustToSize
    // gave it.
    auto* object = plat::objectCast<KXConcreteCardObject>(holder);
    KXConcreteCardObjectData* data = object ? object->cardObjectData() : nullptr;
    if (!data || !data->effectSettings()) return;
    std::optional<plat::Dictionary> fitted
        = KXEffectSettings::sharedSettings()->adjustedSettingsForNameCategoryFrameSize(
            &*data->effectSettings(), effect->name(), effect->category(), size);
    // No fitted settings means the effect stays as it is; an empty dictionary is not set in their
    // place.
    if (fitted) effect->setAttributes(*fitted);
}

} // namespace

KXCIEffect* KXObjectCoreImageEffectAccessing::coreImageEffect()
{
    return plat::objectCast<KXCIEffect>(effect_(object_.get()));
}

plat::Ref<KXCIEffect> KXObjectCoreImageEffectAccessing::coreImageEffectAdjustedToSize(plat::Size size)
{
    // The effect is read afresh, so this is null once the holder has switched to another kind
    // after the accessor was made.
    KXCIEffect* effect = coreImageEffect();
    if (!effect) return nullptr;
    effect->adjustToSize(size);
    // Runs after adjustToSize so that the holder's stored settings have the last word.
    adjustEffectToSize(object_.get(), effect, size);
    return plat::Ref<KXCIEffect>(effect);
}

KXQTEffect* KXObjectQuickTimeEffectAccessing::quickTimeEffect()
{
    return plat::objectCast<KXQTEffect>(effect_(object_.get()));
}

plat::Ref<KXQTEffect> KXObjectQuickTimeEffectAccessing::quickTimeEffectAdjustedToSize(plat::Size size)
{
    KXQTEffect* effect = quickTimeEffect();
    if (!effect) return nullptr;
    effect->adjustToSize(size);
    adjustEffectToSize(object_.get(), effect, size);
    return plat::Ref<KXQTEffect>(effect);
}

plat::Object* KXMakeCoreImageEffectAccessing(plat::Object* object, KXEffectGetter effect)
{
    // The kind is tested before anything is made, so a caller can take a null answer as "not this
    // kind".
    if (!plat::objectCast<KXCIEffect>(effect(object))) return nullptr;
    return plat::autoreleased(plat::make<KXObjectCoreImageEffectAccessing>(object, effect));
}

plat::Object* KXMakeQuickTimeEffectAccessing(plat::Object* object, KXEffectGetter effect)
{
    if (!plat::objectCast<KXQTEffect>(effect(object))) return nullptr;
    return plat::autoreleased(plat::make<KXObjectQuickTimeEffectAccessing>(object, effect));
}
