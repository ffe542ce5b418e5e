// The document's menu commands: navigation with and without leave actions, the "go to card"
// sheet, the validation of the navigation and print commands, printing to PDF, and where the save
// commands write.
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "TestMainWindowController.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/app/KXRestrictionsManager.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/ui/Event.h"
#include "platform/ui/PrintOperation.h"
#include "tests/support/GoToCardSheetDriving.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

// DocumentClosingTest.cpp makes the same controller without defining its class, so this one
// definition serves both.
QUOR_DEFINE_CLASS(TestMainWindowController, "TestMainWindowController")

namespace fs = std::filesystem;
using namespace documenttest;

namespace {

// Each test starts on the first card of a three-card stack, with a test window controller and
// scripted alerts in place of shown ones. Tests that count leave actions call
// playWithLoggedLeaveActions first, which brings in the player's navigation controller and gives
// the cards their actions.
class DocumentCommands : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        for (const char* title : { "One", "Two", "Three" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::string(title));
            stack->addChild(card.get());
        }
        document->setFileType(KXDocumentType);
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        document->setMainWindowController(window.get());
        // The presenter belongs to this fixture while the setting outlives it, so the one it
        // replaces is kept and put back in TearDown.
        previousPresenter = KXAlert::setPresenter(&alerts);
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        actiontest::resetActionLog();
    }
    void TearDown() override
    {
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        actiontest::resetActionLog();
        KXAlert::setPresenter(previousPresenter);
        // The print runner, the print folder, the user default and the bundle path are static or
        // shared. Left set, they would change how later tests print, validate commands and save.
        plat::PrintOperation::setPrintPanelRunner({});
        plat::PrintOperation::setDestinationFolder({});
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXPrintCardsAndTextDisabled);
        KXDocument::setApplicationBundlePathOverride(std::nullopt);
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    size_t currentIndex() { return stack->indexOfQuorChild(document->currentCard()); }
    KXActionExecutionManager* manager() { return document->actionExecutionManager(); }
    // The player's controller navigates, and every card has a leave action logged as
    // "start leave <title>": commands without leave actions must not run them.
    void playWithLoggedLeaveActions()
    {
        document->setNavigationController(KXPlayerNavigationController::initWithDocument(document.get()).get());
        document->actionExecutionContext()->activate();
        for (size_t i = 0; i < stack->quorCount(); ++i) {
            auto action = actiontest::makeAction("leave " + card(i)->quorTitle());
            action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::leave()) });
            plat::query<KXActor>(card(i))->setActions({ action });
        }
    }
    // Adds up the runs of all cards since the log was last emptied. Searching back from position 0
    // matches only at the start of an entry, so "start leave One" counts and an entry with those
    // words further in does not.
    size_t leaveRuns() const
    {
        size_t count = 0;
        for (const std::string& entry : actiontest::actionLog().entries) count += entry.rfind("start leave", 0) == 0;
        return count;
    }
    // Waits until no operation runs (the leave actions end on later passes).
    void settle()
    {
        // A wait that gives up is recorded as a failure, but the test carries on, so the checks
        // after it still report where the navigation stood.
        EXPECT_TRUE(
            quortest::runMainUntil([&] { return !document->navigationController()->isNavigationOperationRunning(); }));
    }
    // Prints through the panel into `name` in the test's folder; the pages written, or -1.
    int printedPages(const std::function<bool()>& print, const std::string& name)
    {
        const std::string path = (folder.path / name).string();
        // The path is captured by value because the runner stays installed after this function has
        // returned.
        plat::PrintOperation::setPrintPanelRunner([path](plat::PrintOperation&) { return path; });
        // A print that reports failure and a file that cannot be opened as a PDF both give -1,
        // which no expected page count equals.
        if (!print()) return -1;
        plat::Ref<plat::PDFDocument> pdf = plat::PDFDocument::createWithFile(path);
        return pdf ? int(pdf->numberOfPages()) : -1;
    }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    // Takes the place of the stack the document came with, so the cards are known: indices 0, 1
    // and 2 hold One, Two and Three.
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<TestMainWindowController> window = plat::make<TestMainWindowController>();
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

} // namespace

TEST_F(DocumentCommands, AProtectedStackDisablesTheGoToCommandsButHome)
{
    document->goToNextCard(nullptr); // a history to go back and forward in
    document->goToNextCard(nullptr);
    // The moves go from 0 to 1 to 2 and back to 1, which leaves an entry in each direction.
    // Otherwise goBack: or goForward: would be disabled for lack of history, not because of the
    // password.
    document->goBack(nullptr);
    ASSERT_EQ(currentIndex(), 1u);
    const char* goTo[] = { "goBack:", "goForward:", "goBackWithoutLeaveActions:", "goForwardWithoutLeaveActions:",
        "goToNextCard:", "goToPreviousCard:", "goToNextCardWithoutLeaveActions:",
        "goToPreviousCardWithoutLeaveActions:", "goToLastCard:", "goToFirstCard:", "goToLastCardWithoutLeaveActions:",
        "goToFirstCardWithoutLeaveActions:", "goToSpecificCard:", "goToSpecificCardWithoutLeaveActions:",
        "advanceToNextCardWithoutLeaveActions:" };
    for (const char* command : goTo) EXPECT_TRUE(document->validateUserInterfaceItem(command)) << command;

    stack->setQuorPassword(std::string("secret"));
    ASSERT_TRUE(document->isStackProtected());
    for (const char* command : goTo) EXPECT_FALSE(document->validateUserInterfaceItem(command)) << command;
    // Home stays open to the user because it leads out of the protected stack.
    EXPECT_TRUE(document->validateUserInterfaceItem("goToHome:"));
    EXPECT_TRUE(document->validateUserInterfaceItem("goToHomeWithoutLeaveActions:"));

    // Unprotected again: a running navigation operation or an empty history disables them too.
    stack->setQuorPassword(std::nullopt);
    ASSERT_FALSE(document->isStackProtected());
    // The operation is set but never started: having one is enough for the controller to count as
    // navigating.
    document->navigationController()->setNavigationOperation(plat::make<KXNavigationOperation>().get());
    EXPECT_FALSE(document->validateUserInterfaceItem("goToNextCard:"));
    document->navigationController()->setNavigationOperation(nullptr);
    // Goes from index 1 to 2, the newest entry, so there is nothing left to go forward to.
    document->goForward(nullptr);
    EXPECT_FALSE(document->validateUserInterfaceItem("goForward:"));
    // An open sheet blocks the page layout command as well as navigation.
    window->setSheetRunning(true);
    EXPECT_FALSE(document->validateUserInterfaceItem("advanceToNextCardWithoutLeaveActions:"));
    EXPECT_FALSE(document->validateUserInterfaceItem("runPageLayout:"));
}

TEST_F(DocumentCommands, CommandsWithoutLeaveActionsPutTheSwitchBackAsItWas)
{
    // Each command goes where its plain form goes, without the card's leave action.
    playWithLoggedLeaveActions();
    // Start and expected indices in the stack of three. Next from 2 gives 0 and previous from 0
    // gives 2, so both wrap round the ends.
    const struct {
        const char* command;
        size_t from, to;
    } cases[] = {
        { "goToNextCardWithoutLeaveActions:", 2, 0 }, { "goToPreviousCardWithoutLeaveActions:", 0, 2 },
        { "goToLastCardWithoutLeaveActions:", 0, 2 }, { "goToFirstCardWithoutLeaveActions:", 2, 0 },
        { "advanceToNextCardWithoutLeaveActions:", 0, 1 },
        { "goToHomeWithoutLeaveActions:", 1, 1 }, // no home stack: nothing happens
    };
    // Both starting values are tried because a command has to put back what it found. One that
    // simply turned leave actions on again afterwards would pass with false and fail with true.
    for (bool before : { false, true }) {
        for (const auto& c : cases) {
            // Sets the start card directly, without a navigation, so this step adds no leave run
            // to the count.
            document->setCurrentCard(card(c.from));
            manager()->setLeaveActionsDisabled(before);
            ASSERT_TRUE(document->performCommand(c.command, nullptr));
            settle();
            // The log is not emptied between cases, so 0 here covers every command run so far.
            EXPECT_EQ(leaveRuns(), 0u) << c.command;
            EXPECT_EQ(currentIndex(), c.to) << c.command;
            // An action that had turned them off keeps them off.
            EXPECT_EQ(manager()->isLeaveActionsDisabled(), before) << c.command;
        }
    }
    // The plain form runs the leave action.
    manager()->setLeaveActionsDisabled(false);
    document->setCurrentCard(card(0));
    document->goToNextCard(nullptr);
    settle();
    EXPECT_EQ(leaveRuns(), 1u);
    EXPECT_EQ(currentIndex(), 1u);
    // A command name the document does not know is answered with false.
    EXPECT_FALSE(document->performCommand("goSomewhereElse:", nullptr));
}

TEST_F(DocumentCommands, TheGoToCardSheetCarriesTheLeaveActionsStateToItsAnswer)
{
    using namespace gotocard;
    playWithLoggedLeaveActions();
    // Opens the sheet and returns at once. The navigation comes later, with the answer, so the
    // wish to skip leave actions has to be remembered by then.
    document->goToSpecificCardWithoutLeaveActions(nullptr);
    KXGoToSpecificCardController* sheet = document->goToSpecificCardController();
    ASSERT_TRUE(sheet && sheet->isRunning());
    EXPECT_EQ(sheet->stack(), stack.get());
    EXPECT_EQ(sheet->cardCount(), 3u);
    EXPECT_EQ(sheet->cardIndexField()->string(), "One"); // the current card's title
    EXPECT_FALSE(manager()->isLeaveActionsDisabled()); // reset while the sheet is open
    // Titles are compared without regard to case, so this finds Three at index 2.
    answer(sheet, "tHREE");
    EXPECT_FALSE(sheet->isRunning());
    settle();
    // The switch was already back to normal when the answer came, yet no leave action ran: the
    // state was carried from the opening of the sheet to its navigation.
    EXPECT_EQ(leaveRuns(), 0u);
    EXPECT_EQ(currentIndex(), 2u);
    EXPECT_FALSE(manager()->isLeaveActionsDisabled());

    // A number from 1; the current card is gone to again (its leave action runs); an unknown
    // card is told and nothing happens; Cancel answers nothing.
    size_t finishes = 0;
    // Going to the card already shown leaves the index unchanged, so finished navigations are
    // counted to tell a repeated visit from no visit.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++finishes; },
        KXNavigationControllerDidFinishNavigationOperationNotification);
    document->goToSpecificCard(nullptr);
    EXPECT_EQ(sheet->cardIndexField()->string(), "Three");
    // Counted from 1, so "3" is index 2, the card already shown. One finished navigation and one
    // leave run show that it was gone to all the same.
    answer(sheet, "3");
    settle();
    EXPECT_EQ(finishes, 1u);
    EXPECT_EQ(leaveRuns(), 1u);
    EXPECT_EQ(currentIndex(), 2u);
    document->goToSpecificCard(nullptr);
    // Matches no title and is not a number, so the user gets an alert and the count of finished
    // navigations stays at 1.
    answer(sheet, "Four");
    EXPECT_EQ(finishes, 1u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Cannot find card");
    document->goToSpecificCard(nullptr);
    // Card 1 exists, so only the Cancel can explain why no navigation follows.
    typeIntoField(sheet, "1");
    pressCancel(sheet);
    EXPECT_FALSE(sheet->isRunning());
    settle();
    EXPECT_EQ(finishes, 1u);
    EXPECT_EQ(currentIndex(), 2u);
    // The observer writes to the local counter by reference, so it must be gone before the test
    // returns.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DocumentCommands, PrintingFollowsItsSettingsAndTheRestriction)
{
    plat::Error error;
    // Empty settings print the whole stack, one page for each of its three cards.
    EXPECT_EQ(
        printedPages([&] { return document->printDocumentWithSettingsShowPrintPanel({}, true, &error); }, "stack.pdf"),
        3)
        << error.description();
    // One print so far, and the window was asked once to save its editing state.
    EXPECT_EQ(window->savedEditingStateCount(), 1);
    EXPECT_EQ(printedPages(
                  [&] {
                      // The current card key cuts the three pages down to one.
                      return document->printDocumentWithSettingsShowPrintPanel(
                          { { KXDocumentPrintCurrentCardKey, plat::Value(true) },
                              { KXDocumentDontCenterPrintoutKey, plat::Value(true) } },
                          true, &error);
                  },
                  "current.pdf"),
        1);
    EXPECT_EQ(printedPages(
                  [&] {
                      // printCard: reports no result, so the lambda answers true and leaves the
                      // verdict to the page count.
                      document->printCard(nullptr);
                      return true;
                  },
                  "card.pdf"),
        1);
    window->setSelectionAccessor(true);
    // One selected object with text is what enables Print Text, and its text fills a single page.
    window->setSelectedObjectText(std::string("Hello"));
    EXPECT_TRUE(document->validateUserInterfaceItem("printText:"));
    EXPECT_EQ(printedPages(
                  [&] {
                      document->printText(nullptr);
                      return true;
                  },
                  "text.pdf"),
        1);
    // A cancelled panel prints nothing.
    plat::PrintOperation::setPrintPanelRunner([](plat::PrintOperation&) { return std::nullopt; });
    // A cancel gives false like a failed print, and the error code is what tells the two apart.
    EXPECT_FALSE(document->printDocumentWithSettingsShowPrintPanel({}, true, &error));
    EXPECT_EQ(error.code, plat::UserCancelledError);

    // The baseline before the restriction is set. "Hello" is still selected, so printText: is
    // allowed here too.
    for (const char* command : { "printDocument:", "printCard:", "printText:" })
        EXPECT_TRUE(document->validateUserInterfaceItem(command)) << command;
    // No restrictions object is registered: the user default decides.
    plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, KXPrintCardsAndTextDisabled);
    for (const char* command : { "printDocument:", "printCard:", "printText:" })
        EXPECT_FALSE(document->validateUserInterfaceItem(command)) << command;
    // Removed before the selection checks, or their refusals would come from the restriction
    // rather than from the selection.
    plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXPrintCardsAndTextDisabled);
    // Print Text needs exactly one selected object with text, or an active text field.
    window->setSelectedObjectText(std::string("Two objects"), 2);
    EXPECT_FALSE(document->validateUserInterfaceItem("printText:"));
    window->setSelectedObjectText(std::nullopt);
    // No object offers text now, so only the field being edited can enable the command.
    window->setActiveTextFieldText(std::string("Typing"));
    EXPECT_TRUE(document->validateUserInterfaceItem("printText:"));
    document->setCurrentCard(nullptr);
    EXPECT_FALSE(document->validateUserInterfaceItem("printCard:"));
}

TEST_F(DocumentCommands, WithoutAPanelAPrintGoesBesideTheEarlierOnes)
{
    plat::PrintOperation::setDestinationFolder(folder.path.string());
    document->setFilePath((folder.path / "Tour.stack").string());
    plat::Error error;
    ASSERT_TRUE(document->printDocumentWithSettingsShowPrintPanel({}, false, &error)) << error.description();
    // The first print takes its name from Tour.stack and writes Tour.pdf. This one finds that name
    // in use and writes "Tour 2.pdf" instead of replacing it.
    ASSERT_TRUE(document->printDocumentWithSettingsShowPrintPanel({}, false, &error)) << error.description();
    EXPECT_TRUE(fs::exists(folder.path / "Tour.pdf"));
    EXPECT_TRUE(fs::exists(folder.path / "Tour 2.pdf"));
}

TEST_F(DocumentCommands, RestoringPrintSettingsKeepsKnownKeysAndAddsNoUndo)
{
    // Starts from the document's present attributes, so setting them back changes only the print
    // entry.
    plat::Dictionary attributes = document->attributes();
    // Page sizes and margins are known keys. The job's saving URL is not one to take from a stack,
    // since it names a file to write to, so it must not reach the print settings.
    attributes.set(KXDocumentPrintInfoDictionaryAttributeKey,
        plat::Value(plat::Dictionary { { "NSPaperSizeWidth", plat::Value(400) },
            { "NSPaperSizeHeight", plat::Value(300) }, { "NSLeftMargin", plat::Value(10) },
            { "NSRightMargin", plat::Value(10) }, { "NSTopMargin", plat::Value(20) },
            { "NSBottomMargin", plat::Value(20) }, { "NSPrintJobSavingURL", plat::Value("/etc/passwd") } }));
    document->setAttributes(attributes);
    document->loadPrintInfo();
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(document->printSettings().find("NSPrintJobSavingURL"));
    // The document size is the paper less its margins: 400 - 10 - 10 = 380 wide and 300 - 20 - 20
    // = 260 high.
    EXPECT_EQ(document->documentSize().width, 380);
    EXPECT_EQ(document->documentSize().height, 260);
}

TEST_F(DocumentCommands, AnOldFormatStackSavesAsAPackageBesideIt)
{
    // The old format is a plain file without an extension, so the package can lie beside it as
    // Trip.stack.
    const fs::path old = folder.path / "Trip";
    std::ofstream(old) << "an older stack";
    document->setFilePath(old.string());
    document->setFileType(KXNativeDocumentType);
    int panels = 0;
    // Answers without a path, as a cancelled panel does. A panel in the first save would therefore
    // make it fail as well as raise the count.
    plat::Document::setSavePanelRunner([&](plat::Document& shown, plat::Document::SaveOperation) {
        ++panels;
        EXPECT_EQ(shown.runningSavePanel()->fileType, KXDocumentType);
        return std::optional<std::string>();
    });
    std::optional<bool> saved;
    document->saveDocumentWithCompletion([&](bool ok, const plat::Error&) { saved = ok; });
    // A completion that was never called leaves the optional empty, which fails here just as false
    // does.
    ASSERT_EQ(saved, true);
    EXPECT_EQ(panels, 0);
    // The document moves on to the new package with the new type, while the old file stays on
    // disk.
    EXPECT_EQ(document->filePath(), (folder.path / "Trip.stack").string());
    EXPECT_EQ(document->fileType(), KXDocumentType);
    EXPECT_TRUE(fs::exists(old));
    EXPECT_TRUE(openDocument(folder.path / "Trip.stack", nullptr));

    // When "Trip.stack" is there already, the user chooses.
    document->setFilePath(old.string());
    document->setFileType(KXNativeDocumentType);
    saved.reset();
    document->saveDocumentWithCompletion([&](bool ok, const plat::Error&) { saved = ok; });
    // The taken name brings up one panel, and its cancel ends the save with false and leaves the
    // document's type as it was.
    EXPECT_EQ(saved, false);
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(document->fileType(), KXNativeDocumentType);
}

TEST_F(DocumentCommands, StacksOfTheApplicationAreSavedElsewhere)
{
    auto controller = plat::make<documenttest::TakeawayController>();
    // Ties the older type to "stk", the extension that the save panel check further down expects
    // to see replaced.
    controller->registerTypeForExtension(KXNativeDocumentType, "stk");
    plat::DocumentController::setSharedDocumentController(controller.get());
    const fs::path app = folder.path / "App";
    fs::create_directories(app / "Stacks");
    // Makes the App folder count as the application's bundle, so stacks below it are the
    // application's own.
    KXDocument::setApplicationBundlePathOverride(app.string());
    const fs::path inside = app / "Stacks" / "Tour.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(inside.string(), KXDocumentType, plat::Document::SaveAsOperation, &error));
    // Taken before the redirected save, to show afterwards that the application's copy was not
    // touched.
    const std::string before = treeListing(inside);

    std::vector<std::string> offered;
    const fs::path chosen = folder.path / "Mine.stack";
    plat::Document::setSavePanelRunner([&](plat::Document& shown, plat::Document::SaveOperation operation) {
        EXPECT_EQ(operation, plat::Document::SaveAsOperation);
        EXPECT_TRUE(shown.runningSavePanel()->accessoryView);
        offered = shown.runningSavePanel()->allowedFileTypes;
        return std::optional<std::string>(chosen.string());
    });
    std::optional<bool> saved;
    // A plain save of a stack inside the bundle becomes a Save As with a panel, and the document
    // takes the chosen path.
    document->saveDocumentWithCompletion([&](bool ok, const plat::Error&) { saved = ok; });
    EXPECT_EQ(saved, true);
    EXPECT_EQ(document->filePath(), chosen.string());
    EXPECT_EQ(treeListing(inside), before);

    // A save panel offered "stk" offers "stack".
    document->setFileType(KXNativeDocumentType);
    // Without a path the save has to ask, so the runner above is called again and records the
    // offered types.
    document->setFilePath({});
    document->saveDocumentWithCompletion([&](bool, const plat::Error&) {});
    EXPECT_EQ(offered, (std::vector<std::string> { "stack" }));

    // The standalone player saves its own stack in place.
    controller->takeaway = true;
    document->setFileType(KXDocumentType);
    document->setFilePath(inside.string());
    // Takes the place of the answering runner, so a panel in either of the remaining saves fails
    // the test.
    plat::Document::setSavePanelRunner([](plat::Document&, plat::Document::SaveOperation) {
        ADD_FAILURE() << "no panel in the standalone player";
        return std::optional<std::string>();
    });
    saved.reset();
    document->saveDocumentWithCompletion([&](bool ok, const plat::Error&) { saved = ok; });
    EXPECT_EQ(saved, true);
    EXPECT_FALSE(document->defaultSavePanelAccessoryViewController());

    // A program outside any bundle answers the root folder, which makes no stack the application's.
    controller->takeaway = false;
    // Every absolute path begins with "/", so without an exception for the root the stack, still
    // at its path under App, would count as the application's and bring up a panel.
    KXDocument::setApplicationBundlePathOverride("/");
    saved.reset();
    document->saveDocumentWithCompletion([&](bool ok, const plat::Error&) { saved = ok; });
    EXPECT_EQ(saved, true);
}

TEST_F(DocumentCommands, ASwipeOnACardViewGoesToTheNextOrPreviousCardWithoutLeaveActions)
{
    auto controller = plat::make<KXApplicationController>();
    plat::DocumentController::setSharedDocumentController(controller.get());
    // The shared controller has to know the document while the view handles swipes; it is taken
    // out again at the end.
    controller->addDocument(document.get());
    auto view = KXCardView::create({ 0, 0, 640, 480 });
    view->setCard(card(1));
    auto swipe = [&](double deltaX) {
        plat::Event::Fields fields;
        fields.type = plat::EventType::Swipe;
        fields.deltaX = deltaX;
        view->swipeWithEvent(plat::Event::create(fields).get());
    };
    // Fingers moving left (a negative delta) bring the next card, without leave actions.
    playWithLoggedLeaveActions();
    // Starts on the middle card, so neither direction has to wrap round the stack.
    document->setCurrentCard(card(1));
    // From index 1 a delta of -1 leads to 2, then +1 leads back to 1. A delta of 0 has no
    // direction and leaves the card as it is.
    swipe(-1);
    settle();
    EXPECT_EQ(currentIndex(), 2u);
    swipe(1);
    settle();
    EXPECT_EQ(currentIndex(), 1u);
    swipe(0);
    settle();
    EXPECT_EQ(currentIndex(), 1u);
    // The cards do have leave actions here, so 0 means that the swipes skipped them.
    EXPECT_EQ(leaveRuns(), 0u);
    controller->removeDocument(document.get());
}
