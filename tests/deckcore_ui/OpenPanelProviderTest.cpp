// The open-panel provider on the real file chooser: the folder chosen for a kind is where the
// next panel of that kind starts, in this run and the next.
#include "../ui/UITestSupport.h"
#include "deckcore/app/KXApplication.h"
#include "deckcore/app/KXOpenPanelProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Window.h"
#include "tests/support/FileChooserDriving.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// These tests drive the real file chooser through scripted answers and check which folder a panel
// starts in and what is remembered afterwards. A choice passes from the chooser to the provider's
// kind-to-folder map and, for a kind that has a setter, on to the shared paths provider and the
// user defaults. Each test runs with home, configuration and preferences under a temporary folder.
// An answer has to be queued before its panel opens, because the modal call returns only once the
// panel is done.
class OpenPanelProviderTest : public ::testing::Test {
protected:
    // The environment is redirected during construction, before SetUp touches the user defaults.
    // The initializers read root_.path, so they depend on root_ being declared ahead of the three
    // variables.
    OpenPanelProviderTest()
        : preferences_("QUOR_PREFERENCES_FOLDER", (root_.path / "preferences").c_str())
        , home_("HOME", (root_.path / "home").c_str())
        , config_("XDG_CONFIG_HOME", (root_.path / "config").c_str())
    {
    }

    void SetUp() override
    {
        filechooser::keepChooserSettingsInMemory();
        ASSERT_FALSE(root_.path.empty());
        // Drops defaults held from an earlier test, so that the next use reads from this test's
        // preferences folder.
        plat::UserDefaults::resetStandardUserDefaults();
        pictures_ = (root_.path / "chosen_pictures").string();
        std::filesystem::create_directories(pictures_);
        // The default folders of the kinds exist, as on a desktop.
        for (const char* folder : { "home/Pictures", "home/Videos", "home/Music", "home/Documents" })
            std::filesystem::create_directories(root_.path / folder);
        picture_ = pictures_ + "/photo.png";
        std::ofstream(picture_) << "not really a picture";
    }

    void TearDown() override
    {
        // Lets a chooser that is still closing go away before the defaults are reset and the
        // members it may depend on are destroyed.
        quortest::runUntil([] { return !filechooser::shownChooser(); });
        plat::UserDefaults::resetStandardUserDefaults();
    }

    // Opens a panel of the kind, reads where it starts and cancels it.
    filechooser::Seen startOf(KXOpenPanelProvider* provider, const std::string& kind)
    {
        // Shared with the queued answer, which fills it in while chooseFileOfType is running; the
        // copy returned is taken after that.
        auto seen = std::make_shared<filechooser::Seen>();
        // No path means cancel, so the call below gives nullopt. A cancelled panel leaves the
        // remembered folder alone, which lets a test probe the same kind repeatedly.
        filechooser::answerNextChooser({ std::nullopt, nullptr }, seen);
        EXPECT_EQ(provider->chooseFileOfType(kind), std::nullopt);
        EXPECT_TRUE(seen->shown);
        return *seen;
    }

    // Keep this member first: members are built in declaration order and destroyed in reverse, so
    // the folder exists before the variables that point into it and outlives them.
    testsupport::TemporaryFolder root_;
    testsupport::ScopedEnv preferences_, home_, config_;
    std::string pictures_, picture_;
};

TEST_F(OpenPanelProviderTest, ChosenPictureFolderIsWhereTheNextPanelsStartAlsoInTheNextRun)
{
    const std::string movies = (root_.path / "movies").string();
    std::filesystem::create_directories(movies);
    // Set before the provider is made, and different from pictures_, so the later movie panel
    // shows whether choosing a picture disturbed another kind.
    KXPathsProvider::sharedPathsProvider()->setMoviesFolder(movies);
    auto provider = plat::make<KXOpenPanelProvider>();
    auto seen = std::make_shared<filechooser::Seen>();
    filechooser::answerNextChooser({ picture_, nullptr }, seen);
    EXPECT_EQ(provider->chooseFileOfType(KXImageFileType), picture_);
    EXPECT_FALSE(seen->forcedCancel);
    // The map holds the folder, not the file: choosing chosen_pictures/photo.png stores
    // chosen_pictures.
    EXPECT_EQ(provider->fileTypeToFolderMap().at(KXImageFileType), pictures_);
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey(KXPathsProviderPicturesFolderKey), pictures_);

    EXPECT_EQ(startOf(provider.get(), KXImageFileType).currentFolder, pictures_);
    // Another kind keeps its own folder.
    EXPECT_EQ(startOf(provider.get(), KXMovieFileType).currentFolder, movies);

    // The next run: the defaults read again from their file, a provider of its own.
    plat::UserDefaults::resetStandardUserDefaults();
    auto next = plat::make<KXOpenPanelProvider>();
    EXPECT_EQ(startOf(next.get(), KXImageFileType).currentFolder, pictures_);
}

TEST_F(OpenPanelProviderTest, UsersDocumentsOfferEveryFileAndTextsTheirTypes)
{
    auto provider = plat::make<KXOpenPanelProvider>();
    // Each run is announced as a modal run.
    std::vector<std::string> notices;
    auto& center = plat::NotificationCenter::defaultCenter();
    // The address of notices serves as the observer's identity, which lets one removeObserver call
    // drop both registrations.
    for (const char* name : { KXWillRunModalWindowNotification, KXDidEndModalWindowNotification })
        center.addObserver(
            &notices, [&notices](const plat::Notification& n) { notices.push_back(n.name()); }, name);
    EXPECT_EQ(startOf(provider.get(), kKXUsersDocumentsFileType).filterCount, 0);
    // Must come before the next panels, whose notifications would be appended too, and before
    // notices, captured by reference, goes out of scope.
    center.removeObserver(&notices);
    EXPECT_EQ(
        notices, (std::vector<std::string> { KXWillRunModalWindowNotification, KXDidEndModalWindowNotification }));
    // The two text types, rtf and txt, share a single filter, hence 1 and not 2.
    EXPECT_EQ(startOf(provider.get(), KXTextFileType).filterCount, 1);
    EXPECT_EQ(startOf(provider.get(), "KXNoSuchKind").filterCount, 0);
}

TEST_F(OpenPanelProviderTest, KindsTypesAndSetters)
{
    using Types = std::optional<std::vector<std::string>>;
    // Two results differ here: nullopt for the users' documents, and a present but empty list for
    // the any-file and unknown kinds. The vector is spelled out below so that the expected
    // optional holds a value.
    EXPECT_EQ(KXOpenPanelProvider::supportedTypesForFileType(kKXUsersDocumentsFileType), std::nullopt);
    EXPECT_EQ(KXOpenPanelProvider::supportedTypesForFileType(KXTextFileType), Types({ "rtf", "txt" }));
    EXPECT_EQ(KXOpenPanelProvider::supportedTypesForFileType(kKXApplicationsFileType), Types({ "app" }));
    EXPECT_EQ(KXOpenPanelProvider::supportedTypesForFileType(KXAnyFileType), Types(std::vector<std::string> {}));
    EXPECT_EQ(KXOpenPanelProvider::supportedTypesForFileType("KXNoSuchKind"), Types(std::vector<std::string> {}));

    EXPECT_EQ(KXOpenPanelProvider::setterSelectorForFileType(KXImageFileType), &KXPathsProvider::setPicturesFolder);
    EXPECT_EQ(KXOpenPanelProvider::setterSelectorForFileType(kKXGoogleEarthFileType),
        &KXPathsProvider::setGoogleEarthDocumentsFolder);
    EXPECT_EQ(KXOpenPanelProvider::setterSelectorForFileType("KXNoSuchKind"), nullptr);

    // The map starts with the eight kinds that have a folder; the Google Earth kind and any
    // other enter when a folder is set for them, and only a kind with a setter reaches the
    // defaults.
    auto provider = plat::make<KXOpenPanelProvider>();
    EXPECT_EQ(provider->fileTypeToFolderMap().size(), 8u);
    EXPECT_EQ(provider->fileTypeToFolderMap().count(kKXGoogleEarthFileType), 0u);
    provider->setTypeToFolderMapValue(pictures_, kKXGoogleEarthFileType);
    provider->setTypeToFolderMapValue(pictures_, "KXNoSuchKind");
    EXPECT_EQ(provider->fileTypeToFolderMap().at(kKXGoogleEarthFileType), pictures_);
    EXPECT_EQ(provider->fileTypeToFolderMap().at("KXNoSuchKind"), pictures_);
    // Read back from the shared object, which shows that the value set on the provider left its
    // own map.
    EXPECT_EQ(KXPathsProvider::sharedPathsProvider()->googleEarthDocumentsFolder(), pictures_);
}

TEST_F(OpenPanelProviderTest, SheetTellsItsCallerThePathAndContextUnlessTheDelegateWent)
{
    plat::Ref<plat::Window> parent = plat::Window::create(plat::Rect(100, 100, 500, 400), plat::WindowStyle::Titled);
    ASSERT_TRUE(parent);
    ASSERT_TRUE(quortest::showAndWait(*parent));
    auto provider = plat::make<KXOpenPanelProvider>();
    int context = 7;
    struct Heard {
        int calls = 0;
        plat::Object* delegate = nullptr;
        std::optional<std::string> path;
        void* context = nullptr;
    } heard;
    // Counts every call, even one with no path, so a cancelled panel that still reported would be
    // noticed.
    auto record = [&heard](plat::Object* delegate, const std::optional<std::string>& path, void* contextInfo) {
        ++heard.calls;
        heard.delegate = delegate;
        heard.path = path;
        heard.context = contextInfo;
    };

    // Held in a local for the whole wait, since the sheet reports only while its delegate is
    // alive.
    auto delegate = plat::make<plat::Object>();
    auto seen = std::make_shared<filechooser::Seen>();
    filechooser::answerNextChooser({ picture_, nullptr }, seen);
    provider->beginSheetForWindow(parent.get(), delegate.get(), record, KXImageFileType, nullptr, &context);
    // beginSheetForWindow returns before the answer is in; the result arrives while the loop runs,
    // so nothing in heard can be checked earlier.
    ASSERT_TRUE(quortest::runUntil([&] { return heard.calls > 0; }, 30));
    EXPECT_EQ(heard.delegate, delegate.get());
    EXPECT_EQ(heard.path, picture_);
    EXPECT_EQ(heard.context, &context);
    EXPECT_EQ(provider->fileTypeToFolderMap().at(KXImageFileType), pictures_);

    // A delegate that has gone by the end hears nothing.
    heard = {};
    auto gone = plat::make<plat::Object>();
    bool ended = false;
    filechooser::answerNextChooser({ std::nullopt,
                                       [&](GtkWidget*) {
                                           // Releases the test's only reference while the chooser
                                           // is still up, so the delegate is gone before the sheet
                                           // ends.
                                           gone = nullptr;
                                           ended = true;
                                           return true;
                                       } },
        std::make_shared<filechooser::Seen>());
    provider->beginSheetForWindow(parent.get(), gone.get(), record, KXImageFileType, nullptr, &context);
    // Both conditions are needed: ended turns true inside the callback, when the chooser has yet
    // to close. The callback also refers to locals of this test, so it has to have run before they
    // go.
    ASSERT_TRUE(quortest::runUntil([&] { return ended && !filechooser::shownChooser(); }, 30));
    // The answer would have been handed over by now: one pass lets anything queued run.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(heard.calls, 0);
    parent->orderOut();
}

} // namespace
