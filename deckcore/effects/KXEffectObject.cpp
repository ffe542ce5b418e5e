/*
 * Keeps a live effect in step with the name and input values held in the node data. A name change,
 * loading and the first request for the effect go through createEffect, which makes the effect,
 * sets its defaults and centres it; loading and a first request then apply the stored values on
 * top. The undoable setters register their inverse, announce the change, carry it out and announce
 * it as done. A size observer corrects the centre inputs after a resize.
 */
#include "deckcore/effects/KXEffectObject.h"

#include "deckcore/actions/KXActor.h"
#include "deckcore/effects/KXCIEffect.h"
#include "deckcore/effects/KXEffectAccessingObjects.h"
#include "deckcore/effects/KXEffectObjectVisualization.h"
#include "deckcore/effects/KXQTEffect.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Vector.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

namespace {

constexpr float kSizeObservingPriority = 0.75f;

// The getter handed to the accessors. The unchecked cast holds because this file passes it only
// together with an effect object.
KXEffect* effectOf(plat::Object* object) { return static_cast<KXEffectObject*>(object)->effectForRender(); }

// A prefix test: "inputCenter" and "inputCenter1" both match, "inputRadius" does not.
bool isCenterKey(const std::string& key) { return key.rfind("inputCenter", 0) == 0; }

// A centre as the effects hand it back: a vector, or a stored point.
bool centerOf(const plat::Value& value, plat::Point& point)
{
    // A vector with fewer than two components is no centre; the caller's point is then left
    // untouched.
    if (auto* vector = value.asObject<plat::Vector>(); vector && vector->count() >= 2) {
        point = vector->pointValue();
        return true;
    }
    if (value.kind() == plat::Value::Kind::Point) {
        point = value.asPoint();
        return true;
    }
    return false;
}

} // namespace

QUOR_DEFINE_CLASS(KXEffectObject, "KXEffectObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXEffectObject(); });
    c.adopt(KXEffectAttributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    // The selector text must stay the same here, in didInitializeNode and in lastRelease, or the
    // size observer is not found.
    c.method("effectObjectSizeDidChange:", &KXEffectObject::effectObjectSizeDidChange);
})

plat::Dictionary KXEffectObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
}

void KXEffectObject::didInitializeNode()
{
    KXConcreteCardObject::didInitializeNode();
    // A move or resize changes the area the effect takes its source from.
    linkAttributeToAttribute(&KXEffectSourceAreaAttribute::protocol(), &KXGeometryAttribute::protocol());
    addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(this, plat::Sel("effectObjectSizeDidChange:"),
        KXAttributeDidChange, &KXSizeAttributes::protocol(), kSizeObservingPriority);
    // Remembered so that lastRelease removes the observer only if it was added, and only once.
    observesSize_ = true;
}

void KXEffectObject::lastRelease() const
{
    auto* self = const_cast<KXEffectObject*>(this);
    // A count of one means this release is the final one. The observer is removed before the base
    // class goes on, while the object can still be used as its own observer.
    if (retainCount() == 1 && observesSize_) {
        self->removeAttributeObserverSelector(self, plat::Sel("effectObjectSizeDidChange:"));
        self->observesSize_ = false;
    }
    KXConcreteCardObject::lastRelease();
}

void KXEffectObject::effectObjectSizeDidChange(KXAttributeNotification*) { adjustEffectCenters(false); }

// MARK: The effect

std::string KXEffectObject::effectName()
{
    KXEffectObjectData* data = effectObjectData();
    return data ? data->effectObjectName() : std::string();
}

void KXEffectObject::setEffectName(const std::string& name)
{
    KXEffectObjectData* data = effectObjectData();
    if (!data || data->effectObjectName() == name) return;
    // Holds the object alive through the calls below, which reach code outside this method.
    plat::Ref<KXEffectObject> keep(this);
    // The name is stored first because createEffect reads it from the node data, and so do the
    // name templates announced as changed afterwards.
    data->setEffectObjectName(name);
    createEffect();
    userObjectNameBaseTemplateDidChange();
}

void KXEffectObject::createEffect()
{
    KXEffectObjectData* data = effectObjectData();
    if (!data) return;
    KXEffect* current = data->liveEffect();
    // An effect already bearing the name is kept, with the input values it has.
    if (current && current->name() == data->effectObjectName()) return;
    plat::Ref<KXEffect> made
        = data->effectObjectName().empty() ? nullptr : KXEffect::effectWithName(data->effectObjectName());
    if (made) made->setDefaults();
    // Set even when null, so an empty or unknown name drops the previous effect. It must come
    // before the centring, which takes the effect from the node data.
    data->setLiveEffect(made.get());
    if (made) adjustEffectCenters(true);
}

// With reset, each centre input goes to the middle: (100, 50) for an object of 200 by 100. Without
// it, only a centre beyond the width or height is changed: at that size (250, 40) becomes (200,
// 40), while (150, 40) stays. Inputs whose value is neither a vector nor a point are skipped
// unless reset.
void KXEffectObject::adjustEffectCenters(bool reset)
{
    KXEffectObjectData* data = effectObjectData();
    KXEffect* effect = data ? data->liveEffect() : nullptr;
    if (!effect) return;
    auto* sizes = plat::query<KXSizeAttributes>(this);
    // Without size attributes the default size is used.
    const plat::Size size = sizes ? sizes->size() : plat::Size {};
    for (const std::string& key : effect->inputKeys()) {
        if (!isCenterKey(key)) continue;
        plat::Point center { size.width / 2, size.height / 2 };
        if (!reset) {
            plat::Point current;
            if (!centerOf(effect->valueForKey(key), current)) continue;
            if (!(current.x > size.width || current.y > size.height)) continue;
            center
                = { std::max(0.0, std::min(size.width, current.x)), std::max(0.0, std::min(size.height, current.y)) };
        }
        plat::Ref<plat::Vector> vector = plat::Vector::createWithPoint(center);
        // The live effect gets the new centre in either case; the stored value has a rule of its
        // own.
        effect->setValueForKey(plat::Value(vector), key);
        // A value already stored (a loaded one) wins over the centred default of a new effect.
        if (!reset || !data->attributes().find(key)) data->attributes().set(key, plat::Value(vector));
    }
}

void KXEffectObject::applyStoredValues()
{
    // Does nothing without a live effect, so createEffect has to come first.
    KXEffectObjectData* data = effectObjectData();
    KXEffect* effect = data ? data->liveEffect() : nullptr;
    if (effect) effect->setAttributes(data->attributes());
}

KXEffect* KXEffectObject::effectForRender()
{
    KXEffectObjectData* data = effectObjectData();
    if (!data) return nullptr;
    // Makes the effect on first use. A name that yields no effect leaves none behind, so the next
    // call tries again.
    if (!data->liveEffect() && !data->effectObjectName().empty()) {
        createEffect();
        // Follows createEffect because that leaves the effect with defaults and middle centres,
        // which the stored values then replace.
        applyStoredValues();
    }
    return data->liveEffect();
}

void KXEffectObject::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXConcreteCardObject::didLoadExtraDictionaryRepresentation(context);
    // The base class goes first. If a live effect of the stored name already exists, it is kept
    // and just receives the stored values.
    createEffect();
    applyStoredValues();
}

// MARK: Effect attributes

void KXEffectObject::setQuorEffectName(const std::string& name)
{
    const std::string old = effectName();
    // Returns before any undo step or announcement when nothing would change.
    if (name == old || !effectObjectData()) return;
    plat::Ref<KXEffectObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // Undoing calls this same method, which registers the opposite step in turn; that is what
        // makes redo work.
        undo->registerUndo(this, [this, old] { setQuorEffectName(old); });
        undo->setActionName(KXLocalizedUndoActionName("ChangeEffectName"));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXEffectNameAttribute::protocol());
    setEffectName(name);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXEffectNameAttribute::protocol());
    // A template-named object renames itself on the way, naming the step after that; the step is
    // the effect's change.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName("ChangeEffectName"));
}

void KXEffectObject::setQuorValueForKey(const plat::Value& value, const std::string& key)
{
    KXEffectObjectData* data = effectObjectData();
    if (!data || key.empty()) return;
    plat::Ref<KXEffectObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // The old value is read from the effect, not from the stored dictionary, so an input never
        // set by the user yields its current default. Undoing then stores that default as an
        // explicit value.
        plat::Value old = quorValueForKey(key);
        undo->registerUndo(this, [this, old, key] { setQuorValueForKey(old, key); });
        undo->setActionName(KXLocalizedUndoActionName("ChangeEffectAttributes"));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXEffectVisualAttribute::protocol());
    // Stored before the effect is asked for: if effectForRender has to make the effect, the new
    // value is already among the stored ones it applies.
    data->attributes().set(key, value);
    if (KXEffect* effect = effectForRender()) effect->setValueForKey(value, key);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXEffectVisualAttribute::protocol());
}

void KXEffectObject::setQuorEffectNameSettings(const std::string& name, const plat::Dictionary& settings)
{
    // The name comes first, since the values are meant for the new effect, which starts from its
    // defaults. Each setting then registers its own undo step and announces its own change.
    setQuorEffectName(name);
    for (const auto& [key, value] : settings) setQuorValueForKey(value, key);
}

plat::Value KXEffectObject::quorValueForKey(const std::string& key)
{
    // Answers from the live effect, so defaults the node data doesn't hold are included; a null
    // value means there is no effect or it gave none.
    KXEffect* effect = effectForRender();
    return effect ? effect->valueForKey(key) : plat::Value();
}

plat::Dictionary KXEffectObject::quorAttributes()
{
    KXEffect* effect = effectForRender();
    return effect ? effect->attributes() : plat::Dictionary();
}

std::vector<std::string> KXEffectObject::quorInputKeys()
{
    KXEffect* effect = effectForRender();
    return effect ? effect->inputKeys() : std::vector<std::string>();
}

plat::Dictionary KXEffectObject::attributes()
{
    KXEffectObjectData* data = effectObjectData();
    return data ? data->attributes() : plat::Dictionary();
}

void KXEffectObject::setAttributes(const plat::Dictionary& attributes)
{
    // Reaches the node data only: the live effect is not updated here, and no undo step or
    // announcement is made.
    if (KXEffectObjectData* data = effectObjectData()) data->setAttributes(attributes);
}

// MARK: Access for the render layers

KXCIEffect* KXEffectObject::coreImageEffect() { return plat::objectCast<KXCIEffect>(effectForRender()); }

KXQTEffect* KXEffectObject::quickTimeEffect() { return plat::objectCast<KXQTEffect>(effectForRender()); }

plat::Ref<KXEffect> KXEffectObject::effectPerObjectAdjustedToSize(plat::Size size)
{
    KXEffect* effect = effectForRender();
    if (!effect) return nullptr;
    // At most the matching family is adjusted; an effect of neither family is returned unchanged.
    // The result is the live effect itself, so the adjustment stays on it after the call.
    if (auto* ci = plat::objectCast<KXCIEffect>(effect)) ci->adjustToSize(size);
    if (auto* qt = plat::objectCast<KXQTEffect>(effect)) qt->adjustToSize(size);
    return plat::Ref<KXEffect>(effect);
}

plat::Ref<KXCIEffect> KXEffectObject::coreImageEffectAdjustedToSize(plat::Size size)
{
    // The family is checked first so that an effect of another family is not adjusted by a request
    // that answers null.
    if (!coreImageEffect()) return nullptr;
    return plat::objectCast<KXCIEffect>(effectPerObjectAdjustedToSize(size).get());
}

plat::Ref<KXQTEffect> KXEffectObject::quickTimeEffectAdjustedToSize(plat::Size size)
{
    if (!quickTimeEffect()) return nullptr;
    return plat::objectCast<KXQTEffect>(effectPerObjectAdjustedToSize(size).get());
}

plat::Ref<plat::Path> KXEffectObject::effectSourceAreaBoundingPath()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    // An object without geometry attributes gives the path of a default rectangle, not a null
    // path.
    plat::Rect bounds = geometry ? geometry->boundingRect() : plat::Rect {};
    return plat::Path::createWithRect(bounds);
}

std::vector<std::string> KXEffectObject::nameBaseTemplates()
{
    const std::string name = effectName();
    // Without an effect name there is no template to offer.
    if (name.empty()) return {};
    return { KXEffect::localizedNameForEffectName(name) };
}

plat::Object* KXEffectObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // Made at every query: the object's effect may change family.
    if (KXProtocolsEqual(&interface, &KXCoreImageEffectAccessing::protocol()))
        return KXMakeCoreImageEffectAccessing(this, effectOf);
    // As with the Core Image interface, a null answer is final: the base class is not asked for an
    // effect of another family.
    if (KXProtocolsEqual(&interface, &KXQuickTimeEffectAccessing::protocol()))
        return KXMakeQuickTimeEffectAccessing(this, effectOf);
    for (const plat::Protocol* visualization : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, visualization))
            return plat::autoreleased(KXEffectObjectVisualization::make(this, visualization));
    // An effect object has no actions.
    if (interface.conformsTo(KXActor::protocol())) return nullptr;
    // Reached only by interfaces not settled above; the actor test has to stay ahead of it, or the
    // base class could answer with an actor.
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}
