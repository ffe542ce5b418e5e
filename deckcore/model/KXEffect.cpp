/*
 * Makes effects from names and holds the base behaviour of one effect. The static functions hand
 * the same process-wide storage to the registry base class, so a name registered through any of
 * them is found by the same lookup. An instance keeps its declared inputs in a list and its
 * current values in a separate dictionary. setDefaults copies the first into the second and
 * setAttributes lays stored values over them, so they must run in that order: setDefaults discards
 * whatever was set before.
 */
#include "deckcore/model/KXEffect.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(
    KXEffect, "KXEffect", [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXEffect(); }); })

KXObjectRegistryStorage* KXEffect::sharedStorage()
{
    // Built on the first call and never deleted, so code that registers during static
    // initialisation finds it ready whatever the order.
    static KXObjectRegistryStorage* storage = new KXObjectRegistryStorage();
    return storage;
}

plat::Ref<KXEffect> KXEffect::effectWithName(const std::string& name)
{
    return plat::objectCast<KXEffect>(objectWithName(sharedStorage(), name));
}

std::vector<std::string> KXEffect::effectNames() { return objectNames(sharedStorage()); }

std::vector<std::string> KXEffect::effectNamesInCategory(const std::string& category)
{
    return objectNamesInCategory(sharedStorage(), category);
}

std::vector<std::string> KXEffect::effectNamesInCategories(const std::vector<std::string>* categories)
{
    return objectNamesInCategories(sharedStorage(), categories);
}

void KXEffect::registerEffectName(
    const std::string& name, KXObjectConstructor* constructor, plat::Dictionary classAttributes)
{
    registerObjectName(sharedStorage(), name, constructor, std::move(classAttributes));
}

void KXEffect::registerRegistrar(KXObjectRegistrar* registrar)
{
    KXObjectRegistry::registerRegistrar(sharedStorage(), registrar);
}

std::string KXEffect::localizedNameForEffectName(const std::string& name)
{
    plat::Ref<KXEffect> effect = effectWithName(name);
    return effect ? effect->displayName() : name;
}

std::string KXEffect::localizedNameForCategory(const std::string&) { return {}; }

plat::Value KXEffect::convertAttribute(const plat::Value& value, const std::string&) { return value; }

// Every effect class lives in the core, so its texts are the core's "Effects" table; a name
// without an entry is shown as it is.
std::string KXEffect::displayName() const
{
    // Asks the virtual name(), so a subclass that answers its own name gets its own text; an empty
    // name skips the table lookup.
    std::string own = name();
    if (own.empty()) return own;
    return DeckcoreID::localizedStringFromTable(own, "Effects");
}

std::vector<std::string> KXEffect::inputKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : inputs_) keys.push_back(key);
    return keys;
}

void KXEffect::setDefaults()
{
    // Clearing first also drops values under keys that are not inputs: with the input radius = 5
    // and values radius = 9, extra = 1, only radius = 5 remains.
    values_.clear();
    for (const auto& [key, value] : inputs_) values_.set(key, value);
}

void KXEffect::setAttributes(const plat::Dictionary& attributes)
{
    // Keys missing from `attributes` keep their current value. Conversion goes through the virtual
    // convertedAttribute because the static convertAttribute cannot be overridden.
    for (const auto& [key, value] : attributes) setValueForKey(convertedAttribute(value, key), key);
}

void KXEffect::setInputImage(plat::Object*) { }

plat::Ref<plat::Object> KXEffect::outputImage() { return nullptr; }

plat::Value KXEffect::valueForKey(const std::string& key) const { return values_[key]; }

void KXEffect::setValueForKey(const plat::Value& value, const std::string& key) { values_.set(key, value); }

void KXEffect::registerEffect(const std::string& name, std::function<plat::Ref<KXEffect>()> make)
{
    registerEffectName(name,
        KXObjectConstructor::withFunction([make = std::move(make)](const std::string& made) -> plat::Ref<plat::Object> {
            // A null result from `make` is passed on as null; otherwise the effect takes the name
            // it was requested by, replacing one set inside `make`.
            plat::Ref<KXEffect> effect = make();
            if (effect) effect->setName(made);
            return effect;
        }).get(),
        {});
}

bool KXEffect::isEffectRegistered(const std::string& name) { return sharedStorage()->registryMap.contains(name); }
