/*
 * Keeps a process-wide table of restrictions objects by bundle identifier and answers named
 * restrictions from it or from the user defaults. At static initialization it hands the action
 * code a lookup that calls restrictionState(), which consults the table anew on each call, so a
 * registration takes effect at the next question.
 */
#include "deckcore/app/KXRestrictionsManager.h"

#include "deckcore/actions/KXActionRestrictions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <map>

QUOR_DEFINE_CLASS(KXRestrictions, "KXRestrictions")
QUOR_DEFINE_CLASS(KXDictionaryRestrictions, "KXDictionaryRestrictions")

namespace {

std::map<std::string, plat::Ref<KXRestrictions>>& registered()
{
    // Allocated once and never deleted, so the table stays usable while other static objects are
    // being destroyed.
    static auto* map = new std::map<std::string, plat::Ref<KXRestrictions>>();
    return *map;
}

// The actions ask the restrictions through the manager.
[[maybe_unused]] const bool restrictionsInstalled = [] {
    KXSetRestrictionStateLookup([](const std::string& name) { return KXRestrictionsManager::restrictionState(name); });
    return true;
}();

} // namespace

bool KXDictionaryRestrictions::boolRestrictionState(const std::string& name) const
{
    const plat::Value* value = states_.find(name);
    return value && value->asBool();
}

bool KXRestrictionsManager::registerRestrictions(KXRestrictions* restrictions, const std::string& identifier)
{
    if (!restrictions || identifier.empty()) return false;
    registered()[identifier] = restrictions;
    return true;
}

void KXRestrictionsManager::unregisterRestrictionsForIdentifier(const std::string& identifier)
{
    registered().erase(identifier);
}

bool KXRestrictionsManager::restrictionState(const std::string& name)
{
    std::string identifier;
    if (plat::Bundle* main = plat::Bundle::mainBundle()) identifier = main->bundleIdentifier();
    // A registered object's answer is final: its false does not fall through to the user defaults.
    // Without a main bundle the identifier stays empty, a key registerRestrictions() refuses, so
    // the defaults answer.
    if (auto entry = registered().find(identifier); entry != registered().end())
        return entry->second->boolRestrictionState(name);
    return plat::UserDefaults::standardUserDefaults()->boolForKey(name);
}
