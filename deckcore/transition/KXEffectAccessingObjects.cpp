/*
 * Wraps an object together with a getter for its effect, so that the effect can be reached through
 * the Core Image or the QuickTime accessing interface. A wrapper calls the getter at each request
 * and casts the result, so it answers null once the effect is of another kind. The two making
 * functions run the same test first and create no wrapper when it fails.
 */
#include "deckcore/transition/KXEffectAccessingObjects.h"

#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXObjectCoreImageEffectAccessing, "KXObjectCoreImageEffectAccessing",
    [](plat::Class& c) { c.adopt(KXCoreImageEffectAccessing::protocol()); })
QUOR_DEFINE_CLASS(KXObjectQuickTimeEffectAccessing, "KXObjectQuickTimeEffectAccessing",
    [](plat::Class& c) { c.adopt(KXQuickTimeEffectAccessing::protocol()); })

KXCIEffect* KXObjectCoreImageEffectAccessing::coreImageEffect()
{
    return plat::objectCast<KXCIEffect>(effect_(object_.get()));
}

plat::Ref<KXCIEffect> KXObjectCoreImageEffectAccessing::coreImageEffectAdjustedToSize(plat::Size size)
{
    // The size is set on the object's own effect, not on a copy, so it stays there after the call.
    KXCIEffect* effect = coreImageEffect();
    if (effect) effect->adjustToSize(size);
    return plat::Ref<KXCIEffect>(effect);
}

KXQTEffect* KXObjectQuickTimeEffectAccessing::quickTimeEffect()
{
    return plat::objectCast<KXQTEffect>(effect_(object_.get()));
}

plat::Ref<KXQTEffect> KXObjectQuickTimeEffectAccessing::quickTimeEffectAdjustedToSize(plat::Size size)
{
    KXQTEffect* effect = quickTimeEffect();
    if (effect) effect->adjustToSize(size);
    return plat::Ref<KXQTEffect>(effect);
}

plat::Object* KXMakeCoreImageEffectAccessing(plat::Object* object, KXEffectGetter effect)
{
    if (!plat::objectCast<KXCIEffect>(effect(object))) return nullptr;
    // The pool owns the wrapper, so a caller that needs it beyond the pool's life must retain it.
    return plat::autoreleased(plat::make<KXObjectCoreImageEffectAccessing>(object, effect));
}

plat::Object* KXMakeQuickTimeEffectAccessing(plat::Object* object, KXEffectGetter effect)
{
    if (!plat::objectCast<KXQTEffect>(effect(object))) return nullptr;
    return plat::autoreleased(plat::make<KXObjectQuickTimeEffectAccessing>(object, effect));
}
