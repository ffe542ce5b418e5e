#include "deckcore/app/KXRestrictionsManager.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

QUOR_DEFINE_CLASS(KXRestrictionsManager, "KXRestrictionsManager")

KXRestrictionsManager* KXRestrictionsManager::sharedManager()
{
    static plat::Ref<KXRestrictionsManager> shared = plat::make<KXRestrictionsManager>();
    return shared.get();
}

void KXRestrictionsManager::registerRestrictionsForBundleIdentifier(
    const plat::Dictionary& restrictions, const std::string& identifier)
{
    if (restrictions.empty())
        registered_.erase(identifier);
    else
        registered_[identifier] = restrictions;
}

bool KXRestrictionsManager::restrictionState(const std::string& name) const
{
    std::string identifier;
    if (plat::Bundle* main = plat::Bundle::mainBundle()) identifier = main->bundleIdentifier();
    if (auto set = registered_.find(identifier); set != registered_.end()) {
        const plat::Value* value = set->second.find(name);
        return value && value->asBool();
    }
    return plat::UserDefaults::standardUserDefaults()->boolForKey(name);
}
