/*
 * Checks how the state of a restriction is found. The manager first asks the restrictions object
 * registered under the main bundle's identifier, and turns to the user defaults only when that
 * program has none. Registrations, the main bundle and the defaults are shared by the whole
 * process, so the fixture sets them up before each test and puts them back afterwards.
 */
#include "deckcore/app/KXRestrictionsManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

using testsupport::TemporaryFolder;

namespace {

plat::UserDefaults* defaults() { return plat::UserDefaults::standardUserDefaults(); }

// A main bundle with an identifier, and the print restriction's default cleared.
class Restrictions : public testing::Test {
protected:
    Restrictions()
    {
        // The defaults are made (and their domain fixed) before the main bundle changes.
        defaults()->removeObjectForKey(KXPrintCardsAndTextDisabled);
        plat::Dictionary info;
        // Has to equal the identifier member below, under which the tests register, or the manager
        // would not find their restrictions.
        info.set("CFBundleIdentifier", plat::Value("org.quorvane.test.restrictions"));
        EXPECT_TRUE(plat::PropertyList::writeFile(
            plat::Value(info), (folder.path / "Info.plist").string(), plat::PropertyListFormat::XML));
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(folder.path.string()));
    }
    // The bundle is let go in this body, before the folder member it was made from is destroyed. A
    // registration or default left behind would carry over into the next test.
    ~Restrictions() override
    {
        KXRestrictionsManager::unregisterRestrictionsForIdentifier(identifier);
        plat::Bundle::setMainBundle(nullptr);
        defaults()->removeObjectForKey(KXPrintCardsAndTextDisabled);
    }
    static plat::Ref<KXRestrictions> restrictions(plat::Dictionary states)
    {
        return plat::make<KXDictionaryRestrictions>(std::move(states));
    }

    TemporaryFolder folder;
    const std::string identifier = "org.quorvane.test.restrictions";
};

} // namespace

TEST_F(Restrictions, TheRegisteredObjectWinsOverTheDefaults)
{
    EXPECT_FALSE(KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled)) << "unset";
    defaults()->setBoolForKey(true, KXPrintCardsAndTextDisabled);
    EXPECT_TRUE(KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled)) << "from the defaults";

    // An empty object is enough to hide the default of true: a key it does not hold reads as false
    // and is not looked up in the defaults.
    ASSERT_TRUE(KXRestrictionsManager::registerRestrictions(restrictions({}).get(), identifier));
    EXPECT_FALSE(KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled));
    // Registering again under the same identifier replaces the empty object, with no unregistering
    // between.
    ASSERT_TRUE(KXRestrictionsManager::registerRestrictions(
        restrictions({ { KXOpenExternalLinksAndEMailDisabled, plat::Value(true) } }).get(), identifier));
    // Asks with the literal text, so the exact string behind the constant is fixed too.
    EXPECT_TRUE(KXRestrictionsManager::restrictionState("KXOpenExternalLinksAndEMailDiasabled"));

    // Another program's restrictions are not asked.
    KXRestrictionsManager::unregisterRestrictionsForIdentifier(identifier);
    ASSERT_TRUE(KXRestrictionsManager::registerRestrictions(
        restrictions({ { KXPrintCardsAndTextDisabled, plat::Value(false) } }).get(), "org.quorvane.other"));
    // The other program's object says false, yet the answer is true: with nothing registered for
    // this program, the default set above counts again.
    EXPECT_TRUE(KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled));
    KXRestrictionsManager::unregisterRestrictionsForIdentifier("org.quorvane.other");
}

TEST_F(Restrictions, RegistrationNeedsBothAndUnregisteringTheAbsentDoesNothing)
{
    auto printing = restrictions({ { KXPrintCardsAndTextDisabled, plat::Value(true) } });
    EXPECT_FALSE(KXRestrictionsManager::registerRestrictions(nullptr, identifier));
    EXPECT_FALSE(KXRestrictionsManager::registerRestrictions(printing.get(), ""));
    // A refused registration leaves nothing behind, so the state still comes from the cleared
    // default.
    EXPECT_FALSE(KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled));
    KXRestrictionsManager::unregisterRestrictionsForIdentifier("org.quorvane.absent");
    ASSERT_TRUE(KXRestrictionsManager::registerRestrictions(printing.get(), identifier));
    EXPECT_TRUE(KXRestrictionsManager::restrictionState(KXPrintCardsAndTextDisabled));
}
