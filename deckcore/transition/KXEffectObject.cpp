#include "deckcore/transition/KXEffectObject.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXEffectObjectVisualization.h"
#include "deckcore/transition/KXVisualEffects.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// The accessing interfaces are made at every query: the object's effect may change kind.
class KXEffectObjectCoreImageEffectAccessing : public plat::Object, public KXCoreImageEffectAccessing {
    QUOR_OBJECT(KXEffectObjectCoreImageEffectAccessing, plat::Object)
public:
    explicit KXEffectObjectCoreImageEffectAccessing(KXEffectObject* object)
        : object_(object)
    {
    }
    KXCIEffect* coreImageEffect() override { return plat::objectCast<KXCIEffect>(object_->effect()); }
    plat::Ref<KXCIEffect> coreImageEffectAdjustedToSize(plat::Size size) override
    {
        KXCIEffect* effect = coreImageEffect();
        if (effect) effect->adjustToSize(size);
        return plat::Ref<KXCIEffect>(effect);
    }

protected:
    ~KXEffectObjectCoreImageEffectAccessing() override = default;

private:
    plat::Ref<KXEffectObject> object_;
};

class KXEffectObjectQuickTimeEffectAccessing : public plat::Object, public KXQuickTimeEffectAccessing {
    QUOR_OBJECT(KXEffectObjectQuickTimeEffectAccessing, plat::Object)
public:
    explicit KXEffectObjectQuickTimeEffectAccessing(KXEffectObject* object)
        : object_(object)
    {
    }
    KXQTEffect* quickTimeEffect() override { return plat::objectCast<KXQTEffect>(object_->effect()); }
    plat::Ref<KXQTEffect> quickTimeEffectAdjustedToSize(plat::Size size) override
    {
        KXQTEffect* effect = quickTimeEffect();
        if (effect) effect->adjustToSize(size);
        return plat::Ref<KXQTEffect>(effect);
    }

protected:
    ~KXEffectObjectQuickTimeEffectAccessing() override = default;

private:
    plat::Ref<KXEffectObject> object_;
};

} // namespace

QUOR_DEFINE_CLASS(KXEffectObjectCoreImageEffectAccessing, "KXEffectObjectCoreImageEffectAccessing",
    [](plat::Class& c) { c.adopt(KXCoreImageEffectAccessing::protocol()); })
QUOR_DEFINE_CLASS(KXEffectObjectQuickTimeEffectAccessing, "KXEffectObjectQuickTimeEffectAccessing",
    [](plat::Class& c) { c.adopt(KXQuickTimeEffectAccessing::protocol()); })
QUOR_DEFINE_CLASS(KXEffectObject, "KXEffectObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXEffectObject(); });
    c.adopt(KXEffectAttributes::protocol());
})

plat::Dictionary KXEffectObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
}

KXEffect* KXEffectObject::effect()
{
    KXEffectObjectData* data = effectObjectData();
    if (!data) return nullptr;
    if (!data->liveEffect() && !data->effectObjectName().empty()) {
        KXRegisterStandInVisualEffects();
        plat::Ref<KXEffect> made = KXEffect::effectWithName(data->effectObjectName());
        if (made) {
            made->setDefaults();
            for (const auto& [key, value] : data->attributes()) made->setValueForInputKey(value, key);
            data->setLiveEffect(made.get());
        }
    }
    return data->liveEffect();
}

std::string KXEffectObject::effectName()
{
    KXEffectObjectData* data = effectObjectData();
    return data ? data->effectObjectName() : std::string();
}

void KXEffectObject::setEffectName(const std::string& name)
{
    KXEffectObjectData* data = effectObjectData();
    if (!data || data->effectObjectName() == name) return;
    plat::Ref<KXEffectObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXEffectNameAttribute::protocol());
    data->setEffectObjectName(name);
    data->setLiveEffect(nullptr);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXEffectNameAttribute::protocol());
}

void KXEffectObject::setEffectValueForInputKey(const plat::Value& value, const std::string& key)
{
    KXEffectObjectData* data = effectObjectData();
    if (!data) return;
    plat::Ref<KXEffectObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXEffectVisualAttribute::protocol());
    data->attributes().set(key, value);
    if (KXEffect* live = effect()) live->setValueForInputKey(value, key);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXEffectVisualAttribute::protocol());
}

plat::Ref<plat::Path> KXEffectObject::effectSourceAreaBoundingPath()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    plat::Rect bounds = geometry ? geometry->boundingRect() : plat::Rect {};
    return plat::Path::createWithRect(bounds);
}

plat::Object* KXEffectObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    if (KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol()))
        return plat::objectCast<KXCIEffect>(effect())
            ? plat::autoreleased(plat::make<KXEffectObjectCoreImageEffectAccessing>(this))
            : nullptr;
    if (KXProtocolsEqual(&interface, &KXQuickTimeEffectAccessing::protocol()))
        return plat::objectCast<KXQTEffect>(effect())
            ? plat::autoreleased(plat::make<KXEffectObjectQuickTimeEffectAccessing>(this))
            : nullptr;
    for (const plat::Protocol* visualization : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, visualization))
            return plat::autoreleased(KXEffectObjectVisualization::make(this, visualization));
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}
