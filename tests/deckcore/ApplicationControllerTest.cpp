// The application controller every program shares: build versions, the autosaved copy's file,
// the launch's untitled question, command validation, error presentation and the opening of a
// stack in the window of another.
#include "DocumentTestSupport.h"
#include "FolderFixture.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/NSBundle+KXBundle.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Shows where version strings are shortened: the five characters of "5.0.1" stay whole, the six of
// "5.0.10" are cut at the first dot to "5", and "123456" has no dot to be cut at. A value that is
// not a string gives no version at all, the number 512 included.
TEST(BuildVersion, ShortVersionsStayWholeLongOnesKeepTheirFirstPart)
{
    struct Case {
        plat::Value version;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { plat::Value("5.0.1"), "5.0.1" },
        { plat::Value("512.3.7"), "512" },
        { plat::Value("5.0.10"), "5" },
        { plat::Value("123456"), "123456" },
        { plat::Value(), std::nullopt },
        { plat::Value(int64_t(512)), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.description());
        EXPECT_EQ(KX_buildVersionOfValue(c.version), c.expected);
    }

    folder_fixture::TemporaryFolder folder;
    const fs::path contents = folder.path / "Some.app" / "Contents";
    fs::create_directories(contents);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the bundle reads it.
    std::ofstream(contents / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                              "<plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                                              "<string>512.3.7</string></dict></plist>\n";
    plat::Bundle* bundle = plat::Bundle::bundleWithPath((folder.path / "Some.app").string());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(KX_buildVersion(*bundle), "512");
}

TEST(AutosavedCopy, OnlyASuffixEndingTheStemLeadsToTheSavedFile)
{
    folder_fixture::TemporaryFolder folder;
    const fs::path notes = folder.path / "Notes (Autosaved)";
    fs::create_directories(notes);
    // "Talk notes.stack" is there as a trap: cutting " (Autosaved)" out of the middle of "Talk
    // (Autosaved) notes.stack" would lead to a file that exists.
    for (const fs::path& file : { folder.path / "Talk.stack", notes / "Talk.stack", folder.path / "Talk notes.stack" })
        std::ofstream(file) << "x";
    // Neither this copy nor "Alone.stack" is created, so the given path has to come back without
    // help from the disk.
    const fs::path alone = folder.path / "Alone (Autosaved).stack";
    struct Case {
        fs::path given;
        fs::path opened;
    };
    const Case cases[] = {
        { folder.path / "Talk (AUTOSAVED).stack", folder.path / "Talk.stack" },
        { folder.path / "Talk (Autosaved).stack", folder.path / "Talk.stack" },
        // No saved file: the copy itself.
        { alone, alone },
        // The words in a folder's name, or inside the name, are part of the name.
        { notes / "Talk.stack", notes / "Talk.stack" },
        { folder.path / "Talk (Autosaved) notes.stack", folder.path / "Talk (Autosaved) notes.stack" },
        { folder.path / "Notes (Autosaved)", folder.path / "Notes (Autosaved)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.string());
        EXPECT_EQ(KXApplicationController::pathWithoutAutosavedSuffix(c.given.string()), c.opened.string());
    }
}

// Gives each test its own recording controller, folder and scripted alerts. The shared controller,
// the presenter and the two document overrides reach beyond one fixture, so the destructor undoes
// what the constructor set.
class ApplicationController : public testing::Test {
protected:
    ApplicationController()
    {
        controller = plat::make<RecordingController>();
        plat::DocumentController::setSharedDocumentController(controller.get());
        previousPresenter = KXAlert::setPresenter(&alerts);
        KXDocument::setDocumentTypeDeclarationOverride(documenttest::declaration("4.0", "5.1"));
        KXDocument::setBuildVersionStringOverride("5.1");
    }
    ~ApplicationController() override
    {
        // Walks a copy, because closing a document can take it out of the controller's own list.
        for (const auto& document : std::vector(controller->documents())) document->close();
        // The presenter in use is a member of this fixture, so it is replaced before the members
        // are destroyed.
        KXAlert::setPresenter(previousPresenter);
        plat::DocumentController::setSharedDocumentController(nullptr);
        KXDocument::setDocumentTypeDeclarationOverride(std::nullopt);
        KXDocument::setBuildVersionStringOverride(std::nullopt);
    }

    // Records the replacements it is told about.
    class RecordingController : public KXApplicationController {
    public:
        void applicationDidReplaceDocumentWithDocument(KXDocument* replaced, KXDocument* opened) override
        {
            replacements.emplace_back(replaced, opened);
        }
        // Plain pointers that keep no document alive; the test compares them with documents it
        // holds itself.
        std::vector<std::pair<KXDocument*, KXDocument*>> replacements;
    };

    // A saved stack of `cards` cards.
    fs::path saveStack(const std::string& name, int cards)
    {
        auto document = documenttest::makeDocument();
        // Adds only what is lacking, so cards a new document already has count toward the total,
        // and none are removed if it has more.
        KXStack* stack = document->stack();
        while (int(stack->quorChildren().size()) < cards) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        const fs::path path = folder.path / name;
        plat::Error error;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed save is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
        return path;
    }

    // Declared first and therefore destroyed last, after the controller and the alerts.
    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    plat::Ref<RecordingController> controller;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

TEST_F(ApplicationController, StartupActionTwoWithoutRecentDocumentsOpensNothing)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    for (int64_t action : { 2, 0, 1 }) {
        SCOPED_TRACE(action);
        // The standard defaults outlive the test, hence the removal below; the loop uses EXPECT
        // only, so a failed check cannot skip it.
        defaults->setIntegerForKey(action, KXStartupActionKey);
        EXPECT_FALSE(controller->applicationOpenUntitledFile());
        EXPECT_TRUE(controller->documents().empty());
    }
    defaults->removeObjectForKey(KXStartupActionKey);
    // Without a modal window the untitled question is asked.
    EXPECT_TRUE(controller->applicationShouldOpenUntitledFile());
}

TEST_F(ApplicationController, CloseAllAndMinimizeAllNeedDocumentWindows)
{
    EXPECT_FALSE(controller->validateUserInterfaceItem("performCloseAll:"));
    EXPECT_FALSE(controller->validateUserInterfaceItem("performMiniaturizeAll:"));
    // A document without a window does not count either.
    auto document = documenttest::makeDocument();
    controller->addDocument(document.get());
    EXPECT_FALSE(controller->validateUserInterfaceItem("performCloseAll:"));
    EXPECT_TRUE(controller->validateUserInterfaceItem("techSupportForQuorvane:"));
    EXPECT_TRUE(controller->validateUserInterfaceItem("newDocument:"));
}

TEST_F(ApplicationController, RemovingADocumentIsAnnouncedBeforeAndAfter)
{
    auto document = documenttest::makeDocument();
    controller->addDocument(document.get());
    std::vector<std::pair<std::string, size_t>> heard; // name, open documents at the time
    auto& center = plat::NotificationCenter::defaultCenter();
    for (const char* name : { KXDocumentWillRemoveFromDocumentControllerNotification,
             KXDocumentDidRemoveFromDocumentControllerNotification })
        center.addObserver(
            &heard,
            [&](const plat::Notification& n) {
                // The document is still passed with the second notice, when the controller no
                // longer lists it; the test's own reference keeps it alive.
                EXPECT_EQ(n.object(), document.get());
                heard.emplace_back(n.name(), controller->documents().size());
            },
            name);
    controller->removeDocument(document.get());
    // Both handlers refer to locals by reference, so they are removed, by the one key they were
    // registered under, before those locals go.
    center.removeObserver(&heard);
    // One document is still listed when the first notice goes out and none at the second, which
    // pins down the order around the removal.
    EXPECT_EQ(heard,
        (std::vector<std::pair<std::string, size_t>> { { KXDocumentWillRemoveFromDocumentControllerNotification, 1 },
            { KXDocumentDidRemoveFromDocumentControllerNotification, 0 } }));
}

TEST_F(ApplicationController, ErrorsOfTheSystemsDomainsAreShownAndMarkTheirPresentation)
{
    // The code's sentence of the "Alerts" table names the file.
    plat::Error damaged(plat::CocoaErrorDomain, plat::FileReadCorruptFileError, "The file is damaged.");
    // Only the stem of this path reaches the alert: "/stacks/Trip.stack" becomes "Trip", and the
    // error's own sentence is not used.
    damaged.userInfo.set(plat::FilePathErrorKey, plat::Value("/stacks/Trip.stack"));
    controller->presentError(damaged);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "The file \"Trip\" is damaged or incomplete.");
    EXPECT_FALSE(controller->resolvingError());
    // The cancelled import is never shown.
    controller->presentError(plat::Error(KXSpecificErrorDomain, KXUserCancelledErrorCode));
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(ApplicationController, AStackOpensInTheWindowOfAnotherWhichCloses)
{
    const fs::path first = saveStack("First.stack", 1);
    // Three cards against one tell later which of the two files was read.
    const fs::path second = saveStack("Second.stack", 3);
    plat::Error error;
    plat::Ref<KXDocumentStoring> shown = documenttest::openDocument(first, &error);
    ASSERT_TRUE(shown) << error.description();
    // Listed by hand, so that the count of one after the opening shows both the arrival of the new
    // document and the removal of this one.
    controller->addDocument(shown.get());

    plat::Ref<KXDocument> opened = controller->openDocumentWithContentsOfURL(second.string(), shown.get(), &error);
    ASSERT_TRUE(opened) << error.description();
    // Made of the shown document's class, read from the file, and the only document left.
    EXPECT_EQ(&opened->isa(), &shown->isa());
    EXPECT_EQ(opened->filePath(), second.string());
    EXPECT_EQ(opened->stack()->quorChildren().size(), 3u);
    EXPECT_TRUE(shown->isClosed());
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_EQ(controller->documents()[0].get(), opened.get());
    EXPECT_EQ(controller->lastCreatedDocument(), opened.get());
    EXPECT_EQ(controller->sharedMainWindowController(), nullptr);
    // Reported once, with the replaced document first and the opened one second.
    ASSERT_EQ(controller->replacements.size(), 1u);
    EXPECT_EQ(controller->replacements[0].first, shown.get());
    EXPECT_EQ(controller->replacements[0].second, opened.get());
}

TEST_F(ApplicationController, AStackThatCannotBeReadLeavesTheShownOneInPlace)
{
    const fs::path first = saveStack("First.stack", 1);
    const fs::path damaged = folder.path / "Damaged.stack";
    // This file exists with contents that are no stack, while the other path names no file, so
    // both reading and finding are made to fail.
    std::ofstream(damaged) << "not a stack";
    plat::Error error;
    plat::Ref<KXDocumentStoring> shown = documenttest::openDocument(first, &error);
    ASSERT_TRUE(shown);
    controller->addDocument(shown.get());

    for (const fs::path& path : { damaged, folder.path / "Missing.stack" }) {
        SCOPED_TRACE(path.string());
        // Cleared for each path, or the error of the first would satisfy the domain check of the
        // second.
        error = {};
        EXPECT_FALSE(controller->openDocumentWithContentsOfURL(path.string(), shown.get(), &error));
        EXPECT_FALSE(error.domain.empty());
        // The shown document may be closed only after the new one has been read; on failure it
        // stays open and listed, and no replacement is reported.
        EXPECT_FALSE(shown->isClosed());
        ASSERT_EQ(controller->documents().size(), 1u);
        EXPECT_EQ(controller->documents()[0].get(), shown.get());
        EXPECT_TRUE(controller->replacements.empty());
    }
}

TEST_F(ApplicationController, TheFileTypesOfStacks)
{
    // Both files hold the same single character, so the type can only come from the name, and the
    // extension counts in capitals too.
    for (const char* name : { "Talk.STACK", "notes.txt" }) std::ofstream(folder.path / name) << "x";
    EXPECT_EQ(controller->typeForContentsOfURL((folder.path / "Talk.STACK").string()), KXDocumentType);
    EXPECT_EQ(controller->typeForContentsOfURL((folder.path / "notes.txt").string()), "");
    // The base controller's flags.
    EXPECT_FALSE(controller->isStackTakeawayController());
    EXPECT_EQ(controller->productName(), "Quorvane 5");
    controller->setIgnoreVersioning(true);
    EXPECT_TRUE(controller->ignoreVersioning());
    // The fixture's constructor registered this controller as the shared one.
    EXPECT_EQ(KXApplicationController::shared(), controller.get());
}

} // namespace
