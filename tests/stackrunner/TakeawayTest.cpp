// The standalone player's controller: which stack of its bundle it plays, what it says and which
// status it leaves when there is none or it does not open, and the flags it answers.
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"
#include "stackrunner/KXStackTakeawayController.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Declares the one document type and its version limits in the form of an Info.plist entry. The
// fixture's bundle is a bare folder without such a file, so SetUp installs this as an override.
plat::Value documentTypes()
{
    return plat::Value(plat::Array { plat::Value(plat::Dictionary {
        { "CFBundleTypeName", plat::Value(KXDocumentType) },
        { "KXDocumentVersion", plat::Value("5.1") },
        { "KXDocumentCompatibilityVersion", plat::Value("5.0") },
        { "KXMinDocumentVersion", plat::Value("4.0") },
        { "KXMaxDocumentCompatibilityVersion", plat::Value("5.1") },
    }) });
}

// Builds a throwaway Player.app and makes one controller both the shared document controller and
// the application's delegate. Bundle, presenter, overrides and application are process-wide, so
// whatever SetUp installs TearDown has to take back, or later tests would see it.
class Takeaway : public testing::Test {
protected:
    void SetUp() override
    {
        // Stops before any path is derived: with an empty folder path, "Player.app" would be
        // relative and created in the working directory.
        ASSERT_FALSE(folder.path.empty());
        bundlePath = folder.path / "Player.app";
        stackFolder = bundlePath / "Contents" / "Stack";
        fs::create_directories(stackFolder);
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(bundlePath.string()));
        KXDocument::setDocumentTypeDeclarationOverride(documentTypes());
        KXDocument::setBuildVersionStringOverride("5.1");
        // Alerts go to the scripted presenter, which keeps them for the tests to read. The
        // previous one is remembered for TearDown.
        previousPresenter = KXAlert::setPresenter(&alerts);
        controller = plat::make<KXStackTakeawayController>();
        plat::DocumentController::setSharedDocumentController(controller.get());
        plat::Application::shared()->setDelegate(controller.get());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when the controller may
        // not have been made yet.
        if (controller) {
            // A copy of the list, because closing a document may change the controller's own list
            // during the loop.
            const auto documents = controller->documents();
            for (const auto& document : documents) {
                // Windows close before their document, and window() is called only where a window
                // is already loaded.
                for (const auto& windowController : document->windowControllers())
                    if (windowController->isWindowLoaded()) windowController->window()->close();
                document->close();
            }
        }
        plat::Application::resetSharedForTesting();
        KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(nullptr);
        plat::DocumentController::setSharedDocumentController(nullptr);
        // Has to happen here, since the scripted presenter is a member of the fixture and is
        // destroyed soon after.
        KXAlert::setPresenter(previousPresenter);
        KXDocument::setDocumentTypeDeclarationOverride(std::nullopt);
        KXDocument::setBuildVersionStringOverride(std::nullopt);
        plat::Bundle::setMainBundle(nullptr);
    }

    // A two-card stack package saved at `path`.
    static void saveStack(const fs::path& path)
    {
        auto stack = KXUserObject::defaultObject<KXStack>();
        // Two cards, so that going to the next card has somewhere to go.
        for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        auto saved = plat::make<KXDocumentStoring>();
        saved->setFileType(KXDocumentType);
        saved->setStack(stack.get());
        plat::Error error;
        // A fatal assertion leaves only this helper, not the test that called it; a caller that
        // depends on the file has to check for that, as ASSERT_NO_FATAL_FAILURE does below.
        ASSERT_TRUE(saved->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        saved->close();
    }
    // Replaces an existing file, and without bytes leaves it at zero length. The parent folder
    // must exist, because the stream does not create it and its failure is not reported.
    static void writeFile(const fs::path& path, const std::string& bytes = {})
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Declared first and therefore destroyed last, after the controller and anything else that may
    // still use files in it.
    testsupport::TemporaryFolder folder { "quor-takeaway" };
    fs::path bundlePath;
    fs::path stackFolder;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    plat::Ref<KXStackTakeawayController> controller;
};

TEST_F(Takeaway, TheBundledStackIsTheFirstStackEntryByTheBytesOfItsName)
{
    for (const char* name : { "b.stack", "a.stack", "z.txt" }) writeFile(stackFolder / name);
    fs::create_directories(stackFolder / "A.stack" / "Contents");
    // "0.folder" sorts before "A.stack", so a search that took the first entry of any name, or
    // looked inside folders, would return something else.
    fs::create_directories(stackFolder / "0.folder" / "inner.stack");
    plat::Error error;
    // Upper case sorts first; a package is taken by its name, a folder is not searched.
    EXPECT_EQ(
        KXStackTakeawayController::bundledStackPath(bundlePath.string(), &error), (stackFolder / "A.stack").string());

    // What remains is z.txt and 0.folder, neither of which counts as a stack.
    for (const char* name : { "b.stack", "a.stack" }) fs::remove(stackFolder / name);
    fs::remove_all(stackFolder / "A.stack");
    EXPECT_EQ(KXStackTakeawayController::bundledStackPath(bundlePath.string(), &error), "");
    EXPECT_NE(error.description().find("Contents/Stack"), std::string::npos) << error.description();

    fs::remove_all(stackFolder);
    // Cleared so that the checks below can't pass on the error from the previous call.
    error = {};
    EXPECT_EQ(KXStackTakeawayController::bundledStackPath(bundlePath.string(), &error), "");
    EXPECT_EQ(error.domain, plat::CocoaErrorDomain);
    EXPECT_EQ(error.code, 260);
    EXPECT_NE(error.description().find("Contents/Stack"), std::string::npos) << error.description();
}

TEST_F(Takeaway, TheBundledStackOpensAsAPlayerDocumentWithItsWindow)
{
    // The test checks a visible window, so it needs a running toolkit.
    ASSERT_TRUE(plat::toolkitIsRunning()) << "no display";
    ASSERT_NO_FATAL_FAILURE(saveStack(stackFolder / "Demo.stack"));
    writeFile(stackFolder / "Notes.txt");

    // Answering the untitled question is what opens the bundled stack. The answer is false because
    // no untitled document is wanted, and the stack is already open when the call returns.
    EXPECT_FALSE(controller->applicationShouldOpenUntitledFile());
    ASSERT_EQ(controller->documents().size(), 1u);
    auto* document = plat::objectCast<KXPlayerDocument>(controller->documents().front().get());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->filePath(), (stackFolder / "Demo.stack").string());
    ASSERT_FALSE(document->windowControllers().empty());
    EXPECT_TRUE(document->windowControllers().front()->window()->isVisible());
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(plat::Application::shared()->exitStatus(), 0);

    // The Go menu's commands reach the document through the controller.
    KXNode* second = document->stack()->quorChildAtIndex(1);
    EXPECT_TRUE(plat::Application::shared()->validateAction("goToNextCard:", nullptr));
    EXPECT_TRUE(plat::Application::shared()->validateAction("goToHome:", nullptr));
    // No target is given, so the application has to find one; the command gets to the document by
    // way of its delegate, the controller.
    EXPECT_TRUE(plat::Application::shared()->sendAction("goToNextCard:", nullptr, nullptr));
    // The card may change only after the main loop has turned, so the test waits for it instead of
    // comparing at once.
    EXPECT_TRUE(quortest::runMainUntil([&] { return document->currentCard() == second; }));
}

// The menu takes the program's name as the launch begins: a launch with a stack's path opens it
// without the untitled question, and showed "NewApplication" when the retitling waited for that.
TEST_F(Takeaway, TheMenuCarriesTheProgramsNameBeforeAnyStackOpens)
{
    const fs::path resources = bundlePath / "Contents" / "Resources";
    fs::create_directories(resources / "en.lproj");
    // A menu of one top-level item with a single entry; both titles contain the placeholder name,
    // once alone and once inside a longer text.
    writeFile(resources / "MainMenu.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><dict><key>attributes</key><dict>"
        "<key>title</key><string>NewApplication</string><key>menuItems</key><array><dict><key>attributes</key>"
        "<dict><key>title</key><string>Quit NewApplication</string><key>action</key><string>terminate:</string>"
        "</dict></dict></array></dict></dict></array></plist>\n");
    writeFile(resources / "en.lproj" / "InfoPlist.strings", "\"CFBundleName\" = \"Player\";\n");
    // Made anew, because the bundle from SetUp was created before these resource files existed.
    plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(bundlePath.string()));

    // Called by itself, with the untitled question never asked, so the retitling can't come from
    // there.
    controller->applicationWillFinishLaunching();
    plat::Menu* menu = plat::Application::shared()->mainMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items().size(), 1u);
    EXPECT_EQ(menu->items()[0]->title(), "Player");
    ASSERT_TRUE(menu->items()[0]->submenu());
    // The name is replaced inside the title as well: "Quit NewApplication" becomes "Quit Player".
    EXPECT_TRUE(menu->items()[0]->submenu()->itemWithTitle("Quit Player"));
}

TEST_F(Takeaway, ALaunchThatOpensNothingSaysWhyAndQuitsWithStatusOne)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* named; // what the alert names
    };
    const Case cases[] = {
        { "empty Stack folder", [](const fs::path&) {}, "Contents/Stack" },
        { "no Stack folder", [](const fs::path& stack) { fs::remove_all(stack); }, "Contents/Stack" },
        { "zero-byte stack", [](const fs::path& stack) { writeFile(stack / "X.stack"); }, "" },
        { "unreadable stack",
            [](const fs::path& stack) {
                // The single byte is no stack, so opening fails even for a user such as root whom
                // the permissions do not stop.
                writeFile(stack / "U.stack", "x");
                fs::permissions(stack / "U.stack", fs::perms::none);
            },
            "" },
        // The first by name fails: the program quits though a later one would open.
        { "damaged first stack",
            [](const fs::path& stack) {
                // Starts with the signature of a zip archive but has no archive behind it, so the
                // file fails on its contents and not on its first bytes.
                writeFile(stack / "A.stack", "PK\x03\x04 truncated");
                saveStack(stack / "B.stack");
            },
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row, so no stack from an earlier row can be picked up.
        fs::remove_all(stackFolder);
        fs::create_directories(stackFolder);
        c.prepare(stackFolder);
        // A new shared application drops the exit status left by the row before. It starts without
        // a delegate, so the controller is set again.
        plat::Application::resetSharedForTesting();
        plat::Application::shared()->setDelegate(controller.get());
        // The presenter keeps alerts from all the rows, so the count is compared with the one
        // before this launch.
        const size_t before = alerts.shown().size();

        EXPECT_FALSE(controller->applicationShouldOpenUntitledFile());
        EXPECT_TRUE(controller->documents().empty());
        ASSERT_EQ(alerts.shown().size(), before + 1);
        const auto& shown = alerts.shown().back();
        // Message and informative text are searched together, so the name may stand in either.
        EXPECT_NE((shown.message + shown.informative).find(c.named), std::string::npos) << shown.message;
        EXPECT_EQ(plat::Application::shared()->exitStatus(), 1);

        // Did-finish keeps the status and shows nothing more.
        controller->applicationDidFinishLaunching();
        EXPECT_EQ(alerts.shown().size(), before + 1);
        EXPECT_EQ(plat::Application::shared()->exitStatus(), 1);
    }
}

TEST_F(Takeaway, AFileFromTheCommandLineThatFailsIsShownOnceAndLeavesStatusOne)
{
    // Two kinds of failure: a file that is not there and one that exists with no contents. The
    // second is created inside the loop.
    for (const fs::path& path : { folder.path / "Missing.stack", stackFolder / "Empty.stack" }) {
        SCOPED_TRACE(path.string());
        if (path.filename() == "Empty.stack") writeFile(path);
        const size_t before = alerts.shown().size();
        // Takes the path of files handed to the program, not the search for a bundled stack, and
        // must report the failure itself.
        controller->applicationOpenFiles({ path.string() });
        EXPECT_TRUE(controller->documents().empty());
        EXPECT_EQ(alerts.shown().size(), before + 1);
        // Did-finish finds no document and quits without a second word.
        controller->applicationDidFinishLaunching();
        EXPECT_EQ(alerts.shown().size(), before + 1);
        EXPECT_EQ(plat::Application::shared()->exitStatus(), 1);
    }
}

TEST_F(Takeaway, TheFlagsAreThePlayers)
{
    EXPECT_TRUE(controller->isStackTakeawayController());
    // The setter has no effect on this controller: versioning stays ignored after an attempt to
    // turn it off.
    controller->setIgnoreVersioning(false);
    EXPECT_TRUE(controller->ignoreVersioning());
    EXPECT_FALSE(controller->allowNewDocument());
    EXPECT_FALSE(controller->allowOpenDocument());
    EXPECT_EQ(controller->productName(), std::nullopt);
    EXPECT_FALSE(controller->shouldCopyHomeStackFile());
    EXPECT_TRUE(controller->applicationShouldTerminateAfterLastWindowClosed());
    // The test creates nothing at this path, so the type has to come from the name alone.
    EXPECT_EQ(controller->typeForContentsOfURL("/x/Talk.stack"), KXDocumentType);
    // Compares addresses: a class is represented by one class object, so equal pointers mean the
    // same class.
    EXPECT_EQ(controller->documentClassForType(KXDocumentType), &KXPlayerDocument::classObject());
    // Older stacks are imported into the same player document.
    EXPECT_EQ(controller->typeForContentsOfURL("/x/Talk.stk"), KXNativeDocumentType);
    EXPECT_EQ(controller->documentClassForType(KXNativeDocumentType), &KXPlayerDocument::classObject());
    // The application controller's shared instance is the one that SetUp installed as shared
    // document controller.
    EXPECT_EQ(KXApplicationController::shared(), controller.get());
}

} // namespace
