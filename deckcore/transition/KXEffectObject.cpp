/*
 * Keeps an effect's name and input values in the node data and builds the live effect from them on
 * request. The live effect acts as a cache: a new name drops it, and a new input value goes both
 * to the data and to it. Both setters put their change between a will-change and a did-change
 * notice. Interface queries reach the same live effect through a getter passed to the accessing
 * wrappers.
 */
#include "deckcore/transition/KXEffectObject.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXEffectObjectVisualization.h"
#include "deckcore/transition/KXEffectAccessingObjects.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// The cast is unchecked. It holds because this getter is handed out only together with a
// KXEffectObject, the `this` of queryNewQuorInterface.
KXEffect* effectOf(plat::Object* object) { return static_cast<KXEffectObject*>(object)->effect(); }

} // namespace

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
    // Defaults go in before the stored values so that the stored ones win: a stored 4 replaces a
    // default of 10, and an input never stored keeps its default. A name that makes no effect
    // leaves the live effect null, so the next call tries again.
    if (!data->liveEffect() && !data->effectObjectName().empty()) {
        plat::Ref<KXEffect> made = KXEffect::effectWithName(data->effectObjectName());
        if (made) {
            made->setDefaults();
            for (const auto& [key, value] : data->attributes()) made->setValueForKey(value, key);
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
    // Holds the object through both notices, in case an observer lets go of the last other
    // reference.
    plat::Ref<KXEffectObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXEffectNameAttribute::protocol());
    data->setEffectObjectName(name);
    // The live effect was made for the old name. Without it, the next effect() call builds one
    // from the new name and applies whatever values are stored.
    data->setLiveEffect(nullptr);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXEffectNameAttribute::protocol());
}

void KXEffectObject::setEffectValueForInputKey(const plat::Value& value, const std::string& key)
{
    KXEffectObjectData* data = effectObjectData();
    if (!data) return;
    plat::Ref<KXEffectObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXEffectVisualAttribute::protocol());
    // Stored before effect() is called, so an effect built by that call already receives the
    // value; one that existed before gets it from the next line. With no effect to be made, the
    // value still waits in the data.
    data->attributes().set(key, value);
    if (KXEffect* live = effect()) live->setValueForKey(value, key);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXEffectVisualAttribute::protocol());
}

plat::Ref<plat::Path> KXEffectObject::effectSourceAreaBoundingPath()
{
    // Without geometry the path is that of a zero rectangle, not null.
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    plat::Rect bounds = geometry ? geometry->boundingRect() : plat::Rect {};
    return plat::Path::createWithRect(bounds);
}

// The first protocol that matches decides the answer. An accessing interface of the wrong kind
// therefore gives null without asking the base class.
plat::Object* KXEffectObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // Made at every query: the object's effect may change kind.
    if (KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol()))
        return KXMakeCoreImageEffectAccessing(this, effectOf);
    if (KXProtocolsEqual(&interface, &KXQuickTimeEffectAccessing::protocol()))
        return KXMakeQuickTimeEffectAccessing(this, effectOf);
    for (const plat::Protocol* visualization : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, visualization))
            return plat::autoreleased(KXEffectObjectVisualization::make(this, visualization));
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}
