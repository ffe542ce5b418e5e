// The accessing interfaces of an effect's kind, for any object that holds an effect: an effect
// object answers them for its effect, a card object for its effect of its own. Each holds its
// object and asks it for the effect at every call, so that a change of effect is seen at once.
#pragma once

#include "deckcore/effects/KXEffectAttributes.h"

// How the holder's effect is read: the object given is the one the accessor was made with.
using KXEffectGetter = KXEffect* (*)(plat::Object* object);

class KXObjectCoreImageEffectAccessing : public plat::Object, public KXCoreImageEffectAccessing {
    QUOR_OBJECT(KXObjectCoreImageEffectAccessing, plat::Object)
public:
    KXObjectCoreImageEffectAccessing(plat::Object* object, KXEffectGetter effect)
        : object_(object)
        , effect_(effect)
    {
    }
    KXCIEffect* coreImageEffect() override;
    plat::Ref<KXCIEffect> coreImageEffectAdjustedToSize(plat::Size size) override;

protected:
    ~KXObjectCoreImageEffectAccessing() override = default;

private:
    plat::Ref<plat::Object> object_;
    KXEffectGetter effect_;
};

class KXObjectQuickTimeEffectAccessing : public plat::Object, public KXQuickTimeEffectAccessing {
    QUOR_OBJECT(KXObjectQuickTimeEffectAccessing, plat::Object)
public:
    KXObjectQuickTimeEffectAccessing(plat::Object* object, KXEffectGetter effect)
        : object_(object)
        , effect_(effect)
    {
    }
    KXQTEffect* quickTimeEffect() override;
    plat::Ref<KXQTEffect> quickTimeEffectAdjustedToSize(plat::Size size) override;

protected:
    ~KXObjectQuickTimeEffectAccessing() override = default;

private:
    plat::Ref<plat::Object> object_;
    KXEffectGetter effect_;
};

// The accessor of the kind of `object`'s current effect, autoreleased; null when the effect is
// not of that kind (or there is none).
plat::Object* KXMakeCoreImageEffectAccessing(plat::Object* object, KXEffectGetter effect);
plat::Object* KXMakeQuickTimeEffectAccessing(plat::Object* object, KXEffectGetter effect);
