// The interfaces through which the rendering reaches a card object's effect of its own: the
// effect attributes (no source area: the effect takes the object's own drawing) and the
// accessing interface of the effect's kind. They are made at every query, and only while the
// object's kind offers effects per object and an effect is set, so that a change of effect is
// seen at once.
#include "deckcore/effects/KXEffectAccessingObjects.h"
#include "deckcore/effects/KXEffectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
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

KXEffect* effectPerObjectOf(plat::Object* object)
{
    return static_cast<KXConcreteCardObject*>(object)->effectPerObject();
}

} // namespace

QUOR_DEFINE_CLASS(KXCardObjectEffectAttributes, "KXCardObjectEffectAttributes",
    [](plat::Class& c) { c.adopt(KXEffectAttributes::protocol()); })

bool KXConcreteCardObject::queryNewEffectInterface(const plat::Protocol& interface, plat::Object** answer)
{
    const bool effectInterface = KXProtocolsEqual(&interface, &KXEffectAttributes::protocol())
        || KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol())
        || KXProtocolsEqual(&interface, &KXQuickTimeEffectAccessing::protocol());
    if (!effectInterface) return false;
    *answer = nullptr;
    // An effect object answers these for its own effect.
    if (plat::Object* own = KXCardObject::queryNewQuorInterface(interface)) {
        *answer = own;
        return true;
    }
    KXEffect* effect = supportsEffectPerObject() ? effectPerObject() : nullptr;
    if (!effect) return true;
    if (KXProtocolsEqual(&interface, &KXEffectAttributes::protocol()))
        *answer = plat::autoreleased(plat::make<KXCardObjectEffectAttributes>(this));
    else if (KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol()))
        *answer = KXMakeCoreImageEffectAccessing(this, effectPerObjectOf);
    else
        *answer = KXMakeQuickTimeEffectAccessing(this, effectPerObjectOf);
    return true;
}
