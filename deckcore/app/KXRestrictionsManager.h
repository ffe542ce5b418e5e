// The restrictions put on the program: a program registers a restrictions object under its
// bundle identifier, and the object registered for the main bundle's identifier answers each
// named restriction; without one, the boolean user default of that name does (false when
// unset). Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <string>

// Printing cards and texts is turned off.
inline constexpr const char* KXPrintCardsAndTextDisabled = "KXPrintCardsAndTextDisabled";
// Opening web pages and composing mail is turned off. The name is spelt as stored settings
// spell it.
inline constexpr const char* KXOpenExternalLinksAndEMailDisabled = "KXOpenExternalLinksAndEMailDiasabled";

// What a restrictions object answers.
class KXRestrictions : public plat::Object {
    QUOR_OBJECT(KXRestrictions, plat::Object)
public:
    virtual bool boolRestrictionState(const std::string& name) const = 0;

protected:
    KXRestrictions() = default;
    ~KXRestrictions() override = default;
};

// Restrictions given as a dictionary of booleans; a name it does not hold is not restricted.
class KXDictionaryRestrictions : public KXRestrictions {
    QUOR_OBJECT(KXDictionaryRestrictions, KXRestrictions)
public:
    KXDictionaryRestrictions() = default;
    explicit KXDictionaryRestrictions(plat::Dictionary states)
        : states_(std::move(states))
    {
    }
    bool boolRestrictionState(const std::string& name) const override;

protected:
    ~KXDictionaryRestrictions() override = default;

private:
    plat::Dictionary states_;
};

class KXRestrictionsManager {
public:
    KXRestrictionsManager() = delete;

    // Registers `restrictions` (retained) for a bundle identifier, replacing any before it.
    // Both are required: false, and nothing changes, when either is missing.
    static bool registerRestrictions(KXRestrictions* restrictions, const std::string& identifier);
    // Forgets the restrictions of an identifier (an identifier without any: nothing happens).
    static void unregisterRestrictionsForIdentifier(const std::string& identifier);
    // Whether the restriction `name` is in force.
    static bool restrictionState(const std::string& name);
};
