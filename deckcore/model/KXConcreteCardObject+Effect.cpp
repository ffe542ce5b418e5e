// The interfaces through which the rendering reaches a card object's effect of its own: the
// effect attributes (no source area: the effect takes the object's own drawing) and the
// accessing interface of the effect's kind. They are made at every query, and only while the
// object's kind offers effects per object and an effect is set, so that a change of effect is
// seen at once.
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/transition/KXEffectAttributes.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

class KXCardObjectEffectAttributes : public plat::Object, public KXEffectAttributes {
    QUOR_OBJECT(KXCardObjectEffectAttributes, plat::Object)
public:
    explicit KXCardObjectEffectAttributes(KXConcreteCardObject* object)
        : object_(object)
    {
    }
    // The effect's changes are announced on the object.
    KXAttributeObserving* attributeObservingController() override { return object_->attributeObservingController(); }
    plat::Ref<plat::Path> effectSourceAreaBoundingPath() override { return nullptr; }

protected:
    ~KXCardObjectEffectAttributes() override = default;

private:
    plat::Ref<KXConcreteCardObject> object_;
};

class KXCardObjectCoreImageEffectAccessing : public plat::Object, public KXCoreImageEffectAccessing {
    QUOR_OBJECT(KXCardObjectCoreImageEffectAccessing, plat::Object)
public:
    explicit KXCardObjectCoreImageEffectAccessing(KXConcreteCardObject* object)
        : object_(object)
    {
    }
    KXCIEffect* coreImageEffect() override { return plat::objectCast<KXCIEffect>(object_->effectPerObject()); }
    plat::Ref<KXCIEffect> coreImageEffectAdjustedToSize(plat::Size size) override
    {
        KXCIEffect* effect = coreImageEffect();
        if (effect) effect->adjustToSize(size);
        return plat::Ref<KXCIEffect>(effect);
    }

protected:
    ~KXCardObjectCoreImageEffectAccessing() override = default;

private:
    plat::Ref<KXConcreteCardObject> object_;
};

class KXCardObjectQuickTimeEffectAccessing : public plat::Object, public KXQuickTimeEffectAccessing {
    QUOR_OBJECT(KXCardObjectQuickTimeEffectAccessing, plat::Object)
public:
    explicit KXCardObjectQuickTimeEffectAccessing(KXConcreteCardObject* object)
        : object_(object)
    {
    }
    KXQTEffect* quickTimeEffect() override { return plat::objectCast<KXQTEffect>(object_->effectPerObject()); }
    plat::Ref<KXQTEffect> quickTimeEffectAdjustedToSize(plat::Size size) override
    {
        KXQTEffect* effect = quickTimeEffect();
        if (effect) effect->adjustToSize(size);
        return plat::Ref<KXQTEffect>(effect);
    }

protected:
    ~KXCardObjectQuickTimeEffectAccessing() override = default;

private:
    plat::Ref<KXConcreteCardObject> object_;
};

} // namespace

QUOR_DEFINE_CLASS(KXCardObjectEffectAttributes, "KXCardObjectEffectAttributes",
    [](plat::Class& c) { c.adopt(KXEffectAttributes::protocol()); })
QUOR_DEFINE_CLASS(KXCardObjectCoreImageEffectAccessing, "KXCardObjectCoreImageEffectAccessing",
    [](plat::Class& c) { c.adopt(KXCoreImageEffectAccessing::protocol()); })
QUOR_DEFINE_CLASS(KXCardObjectQuickTimeEffectAccessing, "KXCardObjectQuickTimeEffectAccessing",
    [](plat::Class& c) { c.adopt(KXQuickTimeEffectAccessing::protocol()); })

plat::Object* KXConcreteCardObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    const bool effectInterface = KXProtocolsEqual(&interface, &KXEffectAttributes::protocol())
        || KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol())
        || KXProtocolsEqual(&interface, &KXQuickTimeEffectAccessing::protocol());
    if (!effectInterface) return KXCardObject::queryNewQuorInterface(interface);
    // An effect object answers these for its own effect.
    if (plat::Object* own = KXCardObject::queryNewQuorInterface(interface)) return own;
    KXEffect* effect = supportsEffectPerObject() ? effectPerObject() : nullptr;
    if (!effect) return nullptr;
    if (KXProtocolsEqual(&interface, &KXEffectAttributes::protocol()))
        return plat::autoreleased(plat::make<KXCardObjectEffectAttributes>(this));
    if (KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol()))
        return plat::objectCast<KXCIEffect>(effect)
            ? plat::autoreleased(plat::make<KXCardObjectCoreImageEffectAccessing>(this))
            : nullptr;
    return plat::objectCast<KXQTEffect>(effect)
        ? plat::autoreleased(plat::make<KXCardObjectQuickTimeEffectAccessing>(this))
        : nullptr;
}
