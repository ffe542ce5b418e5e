/*
 * Checks how the home stack's URL is chosen, stored and announced, and which programs have one at
 * all. The fixture gives each case two real stack files and cleared preferences, because the
 * controller reads and writes the process-wide user defaults. The first two cases compare what a
 * controller answers with the raw preference, so a URL in force for one run can be told from a
 * stored one. The last case uses no files: it swaps the shared document controller and asks the
 * static query again.
 */
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXHomeStackController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// This key holds a plain file path, unlike the current preference, which holds an absolute URL
// string.
constexpr const char* kLegacyKey = "KXHomeStackURL";

plat::UserDefaults* defaults() { return plat::UserDefaults::standardUserDefaults(); }

std::string storedURL()
{
    plat::Value value = defaults()->objectForKey(KXHomeStackPathPreferencesKey);
    return value.isString() ? value.asString() : std::string("(unset)");
}

// Two stack files, both home-stack preferences cleared, and the changes posted by `home`
// counted.
class HomeStack : public testing::Test {
protected:
    HomeStack()
    {
        std::ofstream(folder.path / "A.stack") << "a";
        std::ofstream(folder.path / "B.stack") << "b";
        defaults()->removeObjectForKey(KXHomeStackPathPreferencesKey);
        defaults()->removeObjectForKey(kLegacyKey);
        // Only posts whose sender is `home` count, so the further controllers made in a case
        // cannot disturb `posts`. `home` is a member, so it already exists when the constructor's
        // body registers for it.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++posts; }, KXHomeStackURLDidChangeNotification, home.get());
    }
    ~HomeStack() override
    {
        // The callback captures `this`, so it must be gone before the members it counts into are
        // destroyed.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        defaults()->removeObjectForKey(KXHomeStackPathPreferencesKey);
        defaults()->removeObjectForKey(kLegacyKey);
    }
    plat::Ref<KXURL> url(const char* name) const { return KXURL::fileURLWithPath((folder.path / name).string()); }

    TemporaryFolder folder;
    plat::Ref<KXHomeStackController> home = plat::make<KXHomeStackController>();
    int posts = 0;
};

} // namespace

TEST_F(HomeStack, StoringTheSameURLAgainDoesNothingAndStoringAnotherPostsOnce)
{
    home->setHomeStackURL(url("A.stack").get());
    EXPECT_EQ(storedURL(), url("A.stack")->absoluteString());
    EXPECT_EQ(posts, 1);
    home->setHomeStackURL(url("A.stack").get());
    EXPECT_EQ(posts, 1) << "already stored";

    // For this run only: the stored one stays, and a new run (a new controller) goes back to it.
    home->setHomeStackURLStoreInDefaults(url("B.stack").get(), false);
    EXPECT_TRUE(home->homeStackURL()->isEqual(url("B.stack").get()));
    EXPECT_EQ(storedURL(), url("A.stack")->absoluteString());
    EXPECT_EQ(posts, 1);
    // A fresh controller has only the preference to go by, so it answers A.stack while `home`
    // still answers B.stack.
    EXPECT_TRUE(plat::make<KXHomeStackController>()->homeStackURL()->isEqual(url("A.stack").get()));

    // The one in force, but another one stored: it is stored now.
    home->setHomeStackURL(url("B.stack").get());
    // B.stack was already in force, so a setter that compared only with the URL in force would
    // skip this write. The count goes from 1 to 2.
    EXPECT_EQ(storedURL(), url("B.stack")->absoluteString());
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(home->homeStackPath(), (folder.path / "B.stack").string());
}

TEST_F(HomeStack, TheOldPathIsReadOnlyWhileTheURLIsUnsetAndNeverWritten)
{
    const std::string legacyPath = (folder.path / "A.stack").string();
    defaults()->setStringForKey(legacyPath, kLegacyKey);
    EXPECT_TRUE(home->homeStackURLFromPreferences()->isEqual(url("A.stack").get()));

    home->setHomeStackURL(url("B.stack").get());
    EXPECT_EQ(storedURL(), url("B.stack")->absoluteString());
    EXPECT_EQ(defaults()->objectForKey(kLegacyKey).asString(), legacyPath) << "the old key is left as it was";
    EXPECT_TRUE(home->homeStackURLFromPreferences()->isEqual(url("B.stack").get()));

    // A stored URL that is not taken (not a file, or not found) falls back to the default home
    // stack (none here), never to the old path.
    for (const char* stored : { "http://example.com/A.stack", "file:///nowhere/at/all.stack", "not a url" }) {
        // The old key still names A.stack, which exists, so falling back to it would give a URL
        // different from the default one.
        defaults()->setStringForKey(stored, KXHomeStackPathPreferencesKey);
        EXPECT_EQ(home->homeStackURLFromPreferences(), home->defaultHomeStackURL()) << stored;
    }
}

TEST_F(HomeStack, OnlyProgramsThatOpenStacksHaveAHomeStack)
{
    class Player : public KXApplicationController {
    public:
        bool isStackTakeawayController() const override { return takeaway; }
        bool takeaway = false;
    };
    auto controller = plat::make<Player>();
    plat::DocumentController::setSharedDocumentController(controller.get());
    // The query reads the shared controller at each call, so flipping `takeaway` changes the
    // answer without installing the controller again.
    EXPECT_TRUE(KXHomeStackController::isHomeStackSupportedByCurrentEnvironment());
    controller->takeaway = true;
    EXPECT_FALSE(KXHomeStackController::isHomeStackSupportedByCurrentEnvironment());
    plat::DocumentController::setSharedDocumentController(nullptr);
    EXPECT_FALSE(KXHomeStackController::isHomeStackSupportedByCurrentEnvironment()) << "a plain document controller";
}
