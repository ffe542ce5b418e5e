#include "deckcore/model/KXEffect.h"

#include <map>

QUOR_DEFINE_CLASS(
    KXEffect, "KXEffect", [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXEffect(); }); })

namespace {

std::map<std::string, std::function<plat::Ref<KXEffect>()>>& registry()
{
    static std::map<std::string, std::function<plat::Ref<KXEffect>()>> makers;
    return makers;
}

} // namespace

plat::Ref<KXEffect> KXEffect::effectWithName(const std::string& name)
{
    auto found = registry().find(name);
    if (found == registry().end()) return nullptr;
    plat::Ref<KXEffect> effect = found->second();
    if (effect) effect->setName(name);
    return effect;
}

void KXEffect::registerEffect(const std::string& name, std::function<plat::Ref<KXEffect>()> maker)
{
    registry()[name] = std::move(maker);
}

bool KXEffect::isEffectRegistered(const std::string& name) { return registry().contains(name); }

std::vector<std::string> KXEffect::inputKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : inputs_) keys.push_back(key);
    return keys;
}

void KXEffect::setDefaults()
{
    values_.clear();
    for (const auto& [key, value] : inputs_) values_.set(key, value);
}
