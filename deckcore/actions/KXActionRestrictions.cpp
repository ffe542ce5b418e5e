/*
 * Answers whether a named restriction is in force, from one replaceable function pointer or else
 * the user defaults.
 */
#include "deckcore/actions/KXActionRestrictions.h"

#include "platform/foundation/UserDefaults.h"

namespace {

KXRestrictionStateLookup& restrictionLookup()
{
    // Ready on first use, even when a library installs its lookup while loading.
    static KXRestrictionStateLookup lookup = nullptr;
    return lookup;
}

} // namespace

void KXSetRestrictionStateLookup(KXRestrictionStateLookup lookup) { restrictionLookup() = lookup; }

bool KXActionRestrictionState(const std::string& name)
{
    if (KXRestrictionStateLookup lookup = restrictionLookup()) return lookup(name);
    return plat::UserDefaults::standardUserDefaults()->boolForKey(name);
}
