#include "deckcore/effects/KXEffectObjectData.h"

#include "deckcore/effects/KXEffectInputValue.h"

QUOR_DEFINE_CLASS(KXEffectObjectData, "KXEffectObjectData", [](plat::Class& c) {
    using D = KXEffectObjectData;
    // Replaces the per-object effect's key of card objects.
    c.key<D>(
        "effectName",
        [](const D& d) { return d.effectObjectName().empty() ? plat::Value() : plat::Value(d.effectObjectName()); },
        [](D& d, const plat::Value& name) {
            if (name.isString()) d.setEffectObjectName(name.asString());
        });
    // Numbers, flags and texts go into the collection as stored objects of their own, which a
    // conformed collection would otherwise leave out.
    c.key<D>(
        "attributes", [](const D& d) { return KXEffectInputValue::storedInputs(d.attributes()); },
        [](D& d, const plat::Dictionary& attributes) {
            d.setAttributes(KXEffectInputValue::loadedInputs(attributes));
        });
})

plat::Dictionary KXEffectObjectData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXConcreteCardObjectData::nodeDataKeysToNodeKeysMap();
    map.set("attributes", extraKeyForCollection("attributes"));
    return map;
}

std::vector<std::string> KXEffectObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXConcreteCardObjectData::keysForExtraStoringWithCodingContext(context);
    // The card-object level already lists "effectName" (the per-object effect) outside a style;
    // here it names this object's own effect, written once.
    keys.erase(std::remove(keys.begin(), keys.end(), "effectName"), keys.end());
    keys.erase(std::remove(keys.begin(), keys.end(), "effectSettings"), keys.end());
    if (!EXIsObjectStyleCoding(context)) keys.push_back("effectName");
    keys.push_back(extraKeyForCollection("attributes"));
    return keys;
}
