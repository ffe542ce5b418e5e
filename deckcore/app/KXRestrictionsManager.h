// The restrictions an administrator puts on the application: a set registered for the main
// bundle's identifier answers a restriction; without one, the user default of that name does.
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <map>
#include <string>

// Printing cards and texts is turned off.
inline constexpr const char* KXPrintCardsAndTextDisabled = "KXPrintCardsAndTextDisabled";

class KXRestrictionsManager : public plat::Object {
    QUOR_OBJECT(KXRestrictionsManager, plat::Object)
public:
    static KXRestrictionsManager* sharedManager();
    KXRestrictionsManager() = default;

    // Registers (an empty dictionary: removes) the restriction set of a bundle identifier.
    void registerRestrictionsForBundleIdentifier(const plat::Dictionary& restrictions, const std::string& identifier);
    bool restrictionState(const std::string& name) const;

protected:
    ~KXRestrictionsManager() override = default;

private:
    std::map<std::string, plat::Dictionary> registered_;
};
