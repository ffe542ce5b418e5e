/*
 * Gives the stored state of a card object its coding keys and keeps the effect in step with its
 * settings. A new name builds a fresh effect, while new settings are written into the present one,
 * and both paths end in the same copying step. Name and settings can therefore arrive in either
 * order.
 */
#include "deckcore/model/KXConcreteCardObjectData.h"

QUOR_DEFINE_CLASS(KXConcreteCardObjectData, "KXConcreteCardObjectData", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXConcreteCardObjectData(); });
    using D = KXConcreteCardObjectData;
    c.property("resizable", &D::resizable, &D::setResizable);
    c.property("rotatableInPlayer", &D::rotatableInPlayer, &D::setRotatableInPlayer);
    c.property("draggable", &D::draggable, &D::setDraggable);
    // Loading goes through setHidden, so a stored hidden flag also sets the player's flag, which
    // has no key here.
    c.property("hidden", &D::hidden, &D::setHidden);
    c.property("locked", &D::locked, &D::setLocked);
    c.property("quorIgnoredInLayoutGuiding", &D::quorIgnoredInLayoutGuiding, &D::setQuorIgnoredInLayoutGuiding);
    c.property("dropOffOnly", &D::dropOffOnly, &D::setDropOffOnly);
    c.property("noClick", &D::noClick, &D::setNoClick);
    c.property("groupObjectFlag", &D::groupObjectFlag, &D::setGroupObjectFlag);
    c.key<D>(
        "effectName", [](const D& d) { return d.effect() ? plat::Value(d.effectName()) : plat::Value(); },
        [](D& d, const plat::Value& name) { d.setEffectName(plat::fromValue<std::string>(name)); });
    c.key<D>(
        "effectSettings",
        [](const D& d) { return d.effectSettings() ? plat::Value(*d.effectSettings()) : plat::Value(); },
        [](D& d, const plat::Value& settings) {
            if (settings.isNull())
                d.setEffectSettings(std::nullopt);
            else
                d.setEffectSettings(plat::fromValue<plat::Dictionary>(settings));
        });
})

void KXConcreteCardObjectData::setEffectNameSettings(const std::string& name, std::optional<plat::Dictionary> settings)
{
    effect_ = nullptr;
    effectSettings_ = std::move(settings);
    if (name.empty()) return;
    effect_ = KXEffect::effectWithName(name);
    if (!effect_) return;
    // Defaults must come before the settings: inputs the settings do not mention keep their
    // default, and the reverse order would overwrite the given values.
    effect_->setDefaults();
    applyEffectSettings();
}

// The settings travel as a copy, so replacing the member inside the call does not disturb them.
void KXConcreteCardObjectData::setEffectName(const std::string& name) { setEffectNameSettings(name, effectSettings_); }

void KXConcreteCardObjectData::setEffectSettings(std::optional<plat::Dictionary> settings)
{
    // Defaults are not set again here, so inputs missing from the new settings keep their present
    // value, and null settings leave the effect unchanged.
    effectSettings_ = std::move(settings);
    applyEffectSettings();
}

void KXConcreteCardObjectData::applyEffectSettings()
{
    if (!effect_ || !effectSettings_) return;
    for (const std::string& key : effect_->inputKeys())
        if (const plat::Value* value = effectSettings_->find(key)) effect_->setValueForKey(*value, key);
}

plat::Dictionary KXConcreteCardObjectData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXUserObjectData::nodeDataKeysToNodeKeysMap();
    map.remove("groupObjectFlag");
    return map;
}

std::vector<std::string> KXConcreteCardObjectData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXUserObjectData::keysForExtraStoringWithCodingContext(context);
    // An object style gets the inherited keys only, without flags or effect.
    if (EXIsObjectStyleCoding(context)) return keys;
    extraAppendKeys(keys,
        { "resizable", "rotatableInPlayer", "draggable", "locked", "quorIgnoredInLayoutGuiding", "dropOffOnly",
            "noClick", "groupObjectFlag", "hidden", "effectName", "effectSettings" });
    return keys;
}
