// The actions that act on the document, show a message, print the card or record a quiz answer,
// and the run context's panels and sheets, without a display: alerts go through a scripted
// presenter, panels and sheets through the context's stand-in, printing to PDF files.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/app/KXRestrictionsManager.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXDocumentActions.h"
#include "deckcore/library/KXPrintCardAction.h"
#include "deckcore/library/KXShowMessageAction.h"
#include "deckcore/library/KXTestingFunctionsAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTestingFunctions.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/scripting/KXTestingFunctionsManager.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/ui/DefaultPrinter.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/PageLayout.h"
#include "platform/ui/PrintOperation.h"
#include "platform/ui/SavePanel.h"
#include "platform/ui/Window.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>
#include <map>

using namespace documenttest;
namespace fs = std::filesystem;

namespace {

// A run context whose player shows in full screen.
class FullScreenContext : public KXActionExecutionContext {
    // Overrides nothing but the full-screen answer, so a test can send an action down its
    // full-screen path without a real window. Unlike the fixture's context it does not come from
    // the document, and a test has to give it one with setDocument.
    QUOR_OBJECT(FullScreenContext, KXActionExecutionContext)
public:
    bool isFullscreen() const override { return true; }
};

// What the tablet export keeps: media by key, media added.
class RecordingExportContext : public plat::Object, public KXExportContext {
    QUOR_OBJECT(RecordingExportContext, plat::Object)
public:
    bool shouldTerminateExport() const override { return false; }
    void addMedia(KXNewMedia* media) override { added.emplace_back(media); }
    // Gives back a borrowed pointer that the map's reference keeps alive, or null for a key that
    // was never converted. Null is what tells an exporting action that it has to make the media
    // itself.
    KXNewMedia* convertedMediaForKey(const std::string& key) const override
    {
        auto it = converted.find(key);
        return it == converted.end() ? nullptr : it->second.get();
    }
    // A second media under the same key replaces the first, so the size of the map counts distinct
    // keys and not calls.
    void setConvertedMediaForKey(KXNewMedia* media, const std::string& key) override { converted[key] = media; }
    const std::string& documentType() const override { return type; }
    // Answers null for every UID, in step with addUIDWithMediaName, which drops what it is given.
    // A test that needs names to be remembered has to fill in both methods.
    const std::string* mediaNameForUID(const KXUID*) const override { return nullptr; }
    void addUIDWithMediaName(const KXUID*, const std::string&) override { }

    // Public so that tests can look at the keys directly. The icon test counts the entries to show
    // that two messages with the same style share one picture.
    std::map<std::string, plat::Ref<KXNewMedia>> converted;
    std::vector<plat::Ref<KXNewMedia>> added;
    std::string type = "KXiPadDocumentType";
};

} // namespace

// The unnamed namespace is closed before these definitions and opened again after them, so the
// macros expand at global scope. The second one also adopts the export protocol for its class,
// because KXExportContext is a separate base beside plat::Object.
QUOR_DEFINE_CLASS(FullScreenContext, "FullScreenContext")
QUOR_DEFINE_CLASS(
    RecordingExportContext, "RecordingExportContext", [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })

namespace {

class DocumentMessagePrintActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        // The base comes first because the rest builds on it. The card and button are then linked
        // below the stack before the document receives the stack and its current card, so the
        // context is fetched from a document that already has its content.
        DocumentTestBase::SetUp();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        button = KXUserObject::defaultObject<KXButtonObject>();
        card->addChild(button.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        // The call hands back the presenter that was in place. It has to be kept, since TearDown
        // reinstalls it and the scripted one is a member that dies with the fixture.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // Each finish adds an entry, also when the same action finishes again, so tests can tell
        // one finish from two. The observer is registered under this fixture's address, which is
        // the key TearDown uses to remove it.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
        // Sends printed files into the test's own folder. The print tests look for PDF files
        // there, so without this their checks for "nothing printed" would look in the wrong place.
        plat::PrintOperation::setDestinationFolder(folder.path.string());
        // Read before any test body runs, because the home stack tests change this shared
        // controller and TearDown needs the earlier value.
        homeStackBefore = KXHomeStackController::sharedHomeStackController()->homeStackURL();
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it has to be gone before the fixture is
        // destroyed; otherwise a later action's finish would write into a dead object.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXAlert::setPresenter(previousPresenter);
        KXActionExecutionContext::setSheetRunnerForTesting({});
        plat::setDefaultPrinterQueryForTesting({});
        plat::PrintOperation::setPrintPanelRunner({});
        plat::PrintOperation::setDestinationFolder({});
        // The restriction lives in the user defaults, which outlast a test. Left set, it would
        // stop printing in the tests that run after this one.
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXPrintCardsAndTextDisabled);
        // The false argument puts the home stack back for the running process without writing it
        // to the defaults.
        KXHomeStackController::sharedHomeStackController()->setHomeStackURLStoreInDefaults(
            homeStackBefore.get(), false);
        context->deactivate();
        DocumentTestBase::TearDown();
    }

    // The action, held by the button's actor (so that it finds its object, card and stack).
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        // A click event and the button's actor give the action a place in the document. The new
        // list holds this one action and replaces the earlier one, so a test that attaches several
        // in turn keeps the older ones alive through the returned references.
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        button->actor()->setActions({ action });
        return action;
    }
    // Compares addresses and never follows them. A count is therefore only meaningful while the
    // test still holds a reference to the action.
    size_t finishes(KXAction* action) const { return size_t(std::count(finished.begin(), finished.end(), action)); }
    // Runs the loop until the action has finished once, then one more turn: nothing more comes.
    void runUntilFinished(KXAction* action)
    {
        // Fits the first run of an action only. On a second run the count is already 1, so the
        // wait would return at once; such a test waits for a count of 2 itself.
        EXPECT_TRUE(quortest::runMainUntil([&] { return finishes(action) > 0; }));
        EXPECT_TRUE(quortest::runMainPass());
        // The extra turn above gives a late second notification the chance to arrive, which would
        // make this count 2.
        EXPECT_EQ(finishes(action), 1u);
    }
    void saveDocument()
    {
        // Saving gives the document a file path, which the home stack tests compare and the answer
        // recorder needs to record without asking. A failed ASSERT leaves only this helper, and
        // the test body goes on.
        plat::Error error;
        ASSERT_TRUE(document->saveToURL(
            (folder.path / "Quiz.stack").string(), KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
    }
    // The stack's own answer recorder.
    KXTestingFunctionsManager* answers() { return KXTestingFunctionsManager::managerOfStack(stack.get()); }
    // Swaps the shared document controller, which decides whether the program counts as the
    // standalone player. Call it before starting the action under test.
    void useApplication(bool standalonePlayer)
    {
        auto controller = plat::make<TakeawayController>();
        controller->takeaway = standalonePlayer;
        plat::DocumentController::setSharedDocumentController(controller.get());
    }

    // The document and the stack are made when the fixture is constructed, before SetUp runs. The
    // card, button and context stay null until SetUp fills them.
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    plat::Ref<KXButtonObject> button;
    plat::Ref<KXActionExecutionContext> context;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    std::vector<plat::Object*> finished;
    plat::Ref<KXURL> homeStackBefore;
};

} // namespace

// MARK: Panels and sheets of the run context

TEST_F(DocumentMessagePrintActions, WithoutAWindowPanelsAndSheetsAnswerCancelOnTheNextTurn)
{
    // The case rests on there being no window to attach a sheet to. If the context had one, the
    // calls below would take another path.
    ASSERT_FALSE(context->currentWindowWithSheet());
    std::vector<std::string> heard;
    auto open = plat::OpenPanel::openPanel();
    context->showOpenPanelSheetForDirectoryFileTypes(
        open.get(), folder.path.string(), "", std::nullopt, [&](plat::OpenPanel* panel, int code) {
            EXPECT_EQ(panel, open.get());
            heard.push_back("open " + std::to_string(code));
        });
    auto save = plat::SavePanel::savePanel();
    context->showSavePanelSheetForDirectoryFile(save.get(), "", "typed.txt",
        [&](plat::SavePanel*, int code) { heard.push_back("save " + std::to_string(code)); });
    auto sheet = plat::make<plat::Window>();
    context->beginModalSheet(sheet.get(), [&](int code) { heard.push_back("sheet " + std::to_string(code)); });
    // Nothing inside the calls: a caller sets itself up after asking.
    EXPECT_TRUE(heard.empty());
    // The callbacks write to a local vector, so the test waits until the three answers are in
    // before it goes on.
    ASSERT_TRUE(quortest::runMainUntil([&] { return heard.size() == 3; }));
    // The answers come in the order of the calls. A plain sheet ends with a code of its own here,
    // which differs from the 0 of the two panels.
    EXPECT_EQ(heard, (std::vector<std::string> { "open 0", "save 0", "sheet -1001" }));
    EXPECT_TRUE(open->urls().empty());
    // The suggested name reaches the panel even though the panel is never shown.
    EXPECT_EQ(save->nameFieldStringValue(), "typed.txt");
    EXPECT_FALSE(context->isModalSheetRunning(sheet.get()));
}

TEST_F(DocumentMessagePrintActions, AStandInAnswersPanelsAndEndsSheetsOnce)
{
    std::vector<std::pair<plat::Object*, std::function<void(int)>>> shown;
    KXActionExecutionContext::setSheetRunnerForTesting(
        [&](plat::Object* panel, std::function<void(int)> end) { shown.emplace_back(panel, std::move(end)); });
    const std::string chosen = (folder.path / "Pictures").string();
    auto open = plat::OpenPanel::openPanel();
    open->setCanChooseDirectories(true);
    open->setCanChooseFiles(false);
    // Starts below both button codes, so the wait for a value of 0 or more can tell "not answered
    // yet" from Cancel.
    int openCode = -1;
    std::string openPath;
    context->showOpenPanelSheetForDirectoryFileTypes(
        open.get(), folder.path.string(), "", std::nullopt, [&](plat::OpenPanel* panel, int code) {
            openCode = code;
            openPath = panel->urls().empty() ? "" : panel->urls().front();
        });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, open.get());
    EXPECT_EQ(open->directory(), folder.path.string());
    // The choice has to be on the panel before it is ended, as the callback reads the paths from
    // the panel itself.
    open->setURLs({ chosen });
    shown[0].second(plat::OpenPanel::OKButton);
    shown[0].second(plat::OpenPanel::CancelButton); // a second end is no answer
    ASSERT_TRUE(quortest::runMainUntil([&] { return openCode >= 0; }));
    // One more turn after the answer, so that a wrongly delivered second end would have
    // overwritten openCode with Cancel before the next check.
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(openCode, plat::OpenPanel::OKButton);
    EXPECT_EQ(openPath, chosen);

    // A save panel ended with OK but nothing chosen answers Cancel.
    auto save = plat::SavePanel::savePanel();
    int saveCode = -1;
    context->showSavePanelSheetForDirectoryFile(
        save.get(), "", "", [&](plat::SavePanel*, int code) { saveCode = code; });
    ASSERT_EQ(shown.size(), 2u);
    shown[1].second(plat::SavePanel::OKButton);
    ASSERT_TRUE(quortest::runMainUntil([&] { return saveCode >= 0; }));
    EXPECT_EQ(saveCode, plat::SavePanel::CancelButton);

    // A sheet ends by its own end as well as by the stand-in's.
    auto sheet = plat::make<plat::Window>();
    int sheetCode = 0;
    context->beginModalSheet(sheet.get(), [&](int code) { sheetCode = code; });
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(context->isModalSheetRunning(sheet.get()));
    // Ending the sheet through the context answers inside the call: the code is checked on the
    // next line with no turn of the loop between them.
    context->endModalSheet(sheet.get(), 7);
    EXPECT_EQ(sheetCode, 7);
    shown[2].second(9);
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(sheetCode, 7);
    EXPECT_FALSE(context->isModalSheetRunning(sheet.get()));
}

TEST_F(DocumentMessagePrintActions, PageSetupAcceptedBecomesTheDocumentsSettings)
{
    std::function<void(int)> end;
    plat::PageLayout* layout = nullptr;
    // Runs again for each display, so layout and end always belong to the latest dialog. The test
    // may only use them after a new display call has set them.
    KXActionExecutionContext::setSheetRunnerForTesting([&](plat::Object* shown, std::function<void(int)> finish) {
        layout = plat::objectCast<plat::PageLayout>(shown);
        end = std::move(finish);
    });
    struct Delegate : KXDocumentPrintingDelegate {
        // The callbacks count and report in one step: the count is at least 1 after the increment,
        // so the result converts to true.
        bool documentDidEndPageSetupDialog() override { return ++accepted; }
        bool documentDidCancelPrinting() override { return ++cancelled; }
        int accepted = 0, cancelled = 0;
    } delegate;

    context->displayPageSetupDialogWithDelegate(&delegate);
    ASSERT_TRUE(layout);
    // Changes a local copy and hands it back to the layout. The copy is used again for the second
    // dialog, so both runs offer the same 842 by 595 page and differ only in how they end.
    plat::Dictionary settings = layout->printSettings();
    settings.set("NSPaperSizeWidth", plat::Value(842.0));
    settings.set("NSPaperSizeHeight", plat::Value(595.0));
    layout->setPrintSettings(settings);
    end(plat::PageLayout::CancelButton);
    ASSERT_TRUE(quortest::runMainUntil([&] { return delegate.cancelled == 1; }));
    // A cancelled dialog must leave the document without the key, although the layout itself had
    // already taken the new width.
    EXPECT_FALSE(document->printSettings().find("NSPaperSizeWidth"));

    context->displayPageSetupDialogWithDelegate(&delegate);
    layout->setPrintSettings(settings);
    end(plat::PageLayout::OKButton);
    ASSERT_TRUE(quortest::runMainUntil([&] { return delegate.accepted == 1; }));
    // Still 1 from the first dialog, which shows that accepting does not also report a cancel.
    EXPECT_EQ(delegate.cancelled, 1);
    ASSERT_TRUE(document->printSettings().find("NSPaperSizeWidth"));
    EXPECT_EQ(document->printSettings()["NSPaperSizeWidth"].asDouble(), 842.0);
}

// MARK: Save now, clear change flag, make home stack

TEST_F(DocumentMessagePrintActions, SaveNowFinishesRightAfterAskingWhateverTheSaveDoes)
{
    int asked = 0;
    plat::Document::setSavePanelRunner([&](plat::Document&, plat::Document::SaveOperation) {
        ++asked;
        return std::optional<std::string>(); // the user cancels
    });
    auto action = attached(plat::make<KXSaveNowAction>());
    action->startInContext(context.get());
    EXPECT_EQ(asked, 1);
    // Checked straight after the start with no turn of the loop. The cancelled save neither holds
    // the action back nor stops it from finishing.
    EXPECT_EQ(finishes(action.get()), 1u);
    EXPECT_FALSE(action->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
}

TEST_F(DocumentMessagePrintActions, ClearChangeFlagForgetsTheEditsUnlessUndoRegistrationIsOff)
{
    auto action = attached(plat::make<KXClearChangeFlagAction>());
    plat::UndoManager* undo = document->undoManager();
    // With registration off, the first run has to leave the edited flag set. The edit is marked
    // directly through the change count, so it does not depend on undo.
    undo->disableUndoRegistration();
    document->updateChangeCount(plat::Document::ChangeDone);
    action->startInContext(context.get());
    EXPECT_TRUE(document->isDocumentEdited());
    undo->enableUndoRegistration();
    action->startInContext(context.get());
    EXPECT_FALSE(document->isDocumentEdited());
    // Both runs count, including the one that cleared nothing, so the actions after this one are
    // not held up.
    EXPECT_EQ(finishes(action.get()), 2u);
    EXPECT_TRUE(action->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
    // The action may be part of a web export and still has nothing to write there, which a null
    // value expresses.
    EXPECT_TRUE(action->HTML5DictionaryRepresentationInContext(nullptr).isNull());
}

TEST_F(DocumentMessagePrintActions, MakeHomeStackInTheStandalonePlayerShowsItsModalAlert)
{
    // The controller and the saved file are both needed before the start. With a path in place,
    // the refusal can only come from the player, and the path comparison at the end has a real
    // path to compare with.
    useApplication(true);
    saveDocument();
    auto action = attached(plat::make<KXMakeHomeStackAction>());
    action->startInContext(context.get());
    // The action has finished without any button being pressed, because the alert is modal and no
    // sheet is left to wait for.
    EXPECT_EQ(finishes(action.get()), 1u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_FALSE(alerts.shown()[0].sheet);
    EXPECT_EQ(alerts.shown()[0].message, "The action \"I'm Home Stack\" cannot run here.");
    EXPECT_EQ(alerts.shown()[0].style, KXAlert::ApplicationIconStyle);
    EXPECT_NE(KXHomeStackController::sharedHomeStackController()->homeStackPath(), document->filePath());
}

TEST_F(DocumentMessagePrintActions, MakeHomeStackMakesASavedDocumentTheHomeStackForThisRunOnly)
{
    useApplication(false);
    saveDocument();
    // Taken before the run as the reference value. The action must change the controller's home
    // stack and leave this stored preference as it was.
    const plat::Value stored = plat::UserDefaults::standardUserDefaults()->objectForKey(
        KXHomeStackController::homeStackPathPreferencesKey());
    auto action = attached(plat::make<KXMakeHomeStackAction>());
    EXPECT_TRUE(action->isSynchronous());
    action->startInContext(context.get());
    EXPECT_EQ(finishes(action.get()), 1u);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(KXHomeStackController::sharedHomeStackController()->homeStackPath(), document->filePath());
    EXPECT_EQ(
        plat::UserDefaults::standardUserDefaults()->objectForKey(KXHomeStackController::homeStackPathPreferencesKey()),
        stored);
}

TEST_F(DocumentMessagePrintActions, MakeHomeStackOfAnUnsavedDocumentEndsWithTheSheetWhenTheSaveIsCancelled)
{
    useApplication(false);
    plat::Document::setSavePanelRunner(
        [](plat::Document&, plat::Document::SaveOperation) { return std::optional<std::string>(); });
    auto action = attached(plat::make<KXMakeHomeStackAction>());
    action->startInContext(context.get());
    // The message sheet shows on a later turn than the start, so one turn has to pass before it
    // can be counted.
    EXPECT_TRUE(quortest::runMainPass());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    EXPECT_EQ(alerts.shown().back().message, "The stack was not made the home stack.");
    // The action stays unfinished while its sheet is open and finishes when the sheet ends.
    // Finishing earlier would let the following actions run under an open sheet.
    EXPECT_EQ(finishes(action.get()), 0u);
    alerts.endSheet();
    EXPECT_EQ(finishes(action.get()), 1u);
}

// MARK: Show message

TEST_F(DocumentMessagePrintActions, ANewMessageIsAWarningWithOneUntitledButtonUntilDismissed)
{
    auto action = attached(plat::make<KXShowMessageAction>());
    EXPECT_TRUE(action->isSynchronous());
    EXPECT_FALSE(action->canChangeSynchronousFlag());
    action->startInContext(context.get());
    ASSERT_EQ(alerts.shown().size(), 1u);
    // Refers into the presenter's list, so it is read only before the next alert is shown. Later
    // checks fetch the last entry again.
    const auto& shown = alerts.shown()[0];
    EXPECT_TRUE(shown.sheet);
    EXPECT_EQ(shown.style, KXAlert::WarningStyle);
    EXPECT_EQ(shown.message, "");
    // One button with an empty title, which is not the same as no button: the user must still have
    // something to press.
    EXPECT_EQ(shown.buttons, (std::vector<std::string> { "" }));
    EXPECT_EQ(finishes(action.get()), 0u);
    alerts.pressSheetButton(0);
    EXPECT_EQ(finishes(action.get()), 1u);

    // In full screen (and when asked for) the panel is modal.
    auto fullScreen = plat::make<FullScreenContext>();
    // The context is made by hand and has no document until this line, while the action needs one
    // to show its message for.
    fullScreen->setDocument(document.get());
    action->setMessageString("Well done");
    action->startInContext(fullScreen.get());
    EXPECT_FALSE(alerts.shown().back().sheet);
    EXPECT_EQ(alerts.shown().back().message, "Well done");
    action->setRunAsModalDialog(true);
    action->startInContext(context.get());
    EXPECT_FALSE(alerts.shown().back().sheet);
    // One finish from the pressed sheet button and one from each of the two modal runs, which
    // needed no press.
    EXPECT_EQ(finishes(action.get()), 3u);
}

TEST_F(DocumentMessagePrintActions, MessageStylesHaveTheirStoredNames)
{
    const struct {
        int32_t style;
        const char* name;
    } cases[] = { { 0, "KXWarningAlertStyle" }, { 1, "KXInformationalAlertStyle" }, { 2, "KXCriticalAlertStyle" },
        { 3, "KXMascotAlertStyle" }, { 4, "KXCustomMascotAlertStyle" }, { 5, "KXApplicationAlertStyle" },
        { 9, "KXWarningAlertStyle" }, { -1, "KXWarningAlertStyle" } };
    // Styles 9 and -1 lie outside 0 to 5 and take the warning name. They are left out of the way
    // back, because that name reads as 0 and the original number cannot be recovered from it.
    for (const auto& c : cases) {
        EXPECT_EQ(KXShowMessageAction::stringForXMLStoringFromMessageStyle(c.style), c.name) << c.style;
        if (c.style >= 0 && c.style <= 5) {
            EXPECT_EQ(KXShowMessageAction::messageStyleFromStringForXMLStoring(c.name), c.style);
        }
    }
    EXPECT_EQ(KXShowMessageAction::messageStyleFromStringForXMLStoring("KXNoSuchStyle"), 0);

    // A stored style 9 is kept, and written to the tablet package as a warning.
    auto action = attached(plat::make<KXShowMessageAction>());
    // The setter does not limit the value. Only the written name falls back to the warning, and
    // writing must not change the stored 9.
    action->setMessageStyle(9);
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    ASSERT_TRUE(element.attribute("messageStyle"));
    EXPECT_EQ(*element.attribute("messageStyle"), "KXWarningAlertStyle");
    EXPECT_EQ(action->messageStyle(), 9);
}

TEST_F(DocumentMessagePrintActions, MessageSettingsAreUndoableAndTheTextAsksForValidation)
{
    auto action = attached(plat::make<KXShowMessageAction>());
    plat::Value userInfo;
    // Listens to the message text of this one action. The later style change is another attribute,
    // so userInfo still holds what the text change sent.
    plat::Ref<KXAttributeCallbackObserver> observer = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification* n) { userInfo = n->userInfo(); },
        KXAttributeDidChange, &KXMessageStringAttribute::protocol(), action.get(), 0);
    action->setMessageString("Hello");
    EXPECT_TRUE(userInfo[KXValidateMessageString].asBool());
    action->setMessageStyle(KXShowMessageAction::CriticalStyle);
    plat::UndoManager* undo = document->undoManager();
    ASSERT_TRUE(undo->canUndo());
    // A single undo is enough to bring the style back from critical to warning. The message text
    // is not checked after it.
    undo->undo();
    EXPECT_EQ(action->messageStyle(), KXShowMessageAction::WarningStyle);
    // The callback writes to the local userInfo, so the observer has to stop before the test
    // returns.
    observer->invalidate();
}

TEST_F(DocumentMessagePrintActions, TheTabletPackageWritesOneIconPerStyle)
{
    auto export_ = plat::make<RecordingExportContext>();
    auto first = plat::make<KXShowMessageAction>();
    auto second = plat::make<KXShowMessageAction>();
    first->setMessageString("A < B");
    const KXXMLElement a = first->XMLElementRepresentationInContext(export_.get());
    // Uses the same export context as the first action. The second action finds the icon under its
    // key and refers to it, so both references carry the same id and the map keeps one entry.
    const KXXMLElement b = second->XMLElementRepresentationInContext(export_.get());
    const KXXMLElement* refA = a.firstChild("iconMediaRef");
    const KXXMLElement* refB = b.firstChild("iconMediaRef");
    ASSERT_TRUE(refA && refB);
    EXPECT_EQ(*refA->attribute("refId"), *refB->attribute("refId"));
    EXPECT_EQ(export_->converted.size(), 1u);
    EXPECT_TRUE(export_->converted.count("KXWarningAlertStyle_icon.png"));
    // The attribute holds the text as typed. The web form further down holds the same text
    // escaped, as "A &lt; B", so the two must not share one conversion.
    EXPECT_EQ(*a.attribute("message"), "A < B");
    EXPECT_EQ(*a.attribute("runAsModalDialog"), "0");

    // The custom style without a picture has no icon to write.
    second->setMessageStyle(KXShowMessageAction::CustomMascotStyle);
    EXPECT_FALSE(second->XMLElementRepresentationInContext(export_.get()).firstChild("iconMediaRef"));

    // Read back.
    auto read = plat::make<KXShowMessageAction>();
    // Reading works without a context. The icon comes back as the UID named in the reference,
    // which is why the id is compared and not a picture.
    read->importFromXMLElementRepresentationInContext(a, nullptr);
    EXPECT_EQ(read->messageString(), "A < B");
    EXPECT_EQ(read->messageStyle(), KXShowMessageAction::WarningStyle);
    ASSERT_TRUE(read->messageIconImageUID());
    EXPECT_EQ(read->messageIconImageUID()->stringValue(), *refA->attribute("refId"));

    // The web form.
    plat::Value web = first->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_TRUE(web.isDictionary());
    EXPECT_EQ(web["type"], plat::Value("KXShowMessageAction"));
    EXPECT_EQ(web["style"], plat::Value("0"));
    EXPECT_EQ(web["messageString"], plat::Value("A &lt; B"));
    // A search from position 0 that must match at 0 is a test for the prefix. The rest of the path
    // is left open.
    EXPECT_EQ(web["src"].asString().rfind("Resources/", 0), 0u);
}

TEST_F(DocumentMessagePrintActions, StoredFormsReadBackAndBadValuesLeaveTheDefaults)
{
    auto action = plat::make<KXShowMessageAction>();
    // Each value set here differs from its default, so a field that copying forgot would show up
    // as the default.
    action->setMessageStyle(KXShowMessageAction::InformationalStyle);
    action->setMessageString("Next");
    action->setButtonTitle("Go");
    action->setRunAsModalDialog(true);
    plat::Ref<KXShowMessageAction> copy = plat::objectCast<KXShowMessageAction>(action->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->messageStyle(), 1);
    EXPECT_EQ(copy->messageString(), "Next");
    EXPECT_EQ(copy->buttonTitle(), "Go");
    EXPECT_TRUE(copy->runAsModalDialog());

    struct Case {
        const char* type;
        plat::Dictionary bad;
    } cases[] = {
        { "KXShowMessageAction",
            { { "messageStyle", plat::Value("warning") }, { "messageString", plat::Value::array({}) },
                { "buttonTitle", plat::Value(int64_t(3)) }, { "runAsModalDialog", plat::Value::dict({}) },
                { "messageIconImageUID", plat::Value("not a UID") } } },
        { "KXPrintCardAction",
            { { "showPageSetupDialog", plat::Value::array({}) }, { "showPrintDialog", plat::Value::dict({}) },
                { "centerPrintout", plat::Value() } } },
        { "KXTestingFunctionsAction", { { "testingFunctionType", plat::Value(1e300) } } },
        { "KXTestingFunctionsAction", { { "testingFunctionType", plat::Value(NAN) } } },
    };
    for (const Case& c : cases) {
        // The bad entries are put into an otherwise valid record with a class name and a click
        // event, so a failure can be traced to the bad field alone.
        plat::Dictionary stored = c.bad;
        stored.set("EXClassName", plat::Value(c.type));
        stored.set("events", plat::Value::array({ kKXClickActionEventType }));
        plat::Ref<KXAction> loaded
            = plat::objectCast<KXAction>(objectWithExtraDictionary(KXAction::classObject(), plat::Value(stored)));
        // Bad values must not make the whole action fail to load, or a stack would lose it.
        ASSERT_TRUE(loaded) << c.type;
        EXPECT_EQ(loaded->actionType(), c.type);
        // The cast gives null for another class, so each case goes through just the one block that
        // fits its type.
        if (auto* message = plat::objectCast<KXShowMessageAction>(loaded.get())) {
            EXPECT_EQ(message->messageStyle(), 0);
            EXPECT_EQ(message->messageString(), "");
            EXPECT_EQ(message->buttonTitle(), "");
            EXPECT_FALSE(message->runAsModalDialog());
            EXPECT_FALSE(message->messageIconMedia());
        }
        if (auto* print = plat::objectCast<KXPrintCardAction>(loaded.get())) {
            EXPECT_FALSE(print->showPageSetupDialog() || print->showPrintDialog() || print->centerPrintout());
        }
        if (auto* testing = plat::objectCast<KXTestingFunctionsAction>(loaded.get())) {
            EXPECT_EQ(testing->testingFunctionType(), 0);
        }
    }
}

// MARK: Print card

TEST_F(DocumentMessagePrintActions, PrintingRestrictedPrintsNothingAndEndsAtOnce)
{
    plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, KXPrintCardsAndTextDisabled);
    int panels = 0;
    plat::PrintOperation::setPrintPanelRunner([&](plat::PrintOperation&) {
        ++panels;
        return std::optional<std::string>();
    });
    auto action = attached(plat::make<KXPrintCardAction>());
    // Asks for the panel on purpose: the restriction has to win over the action's own setting, so
    // the panel count stays 0.
    action->setShowPrintDialog(true);
    action->startInContext(context.get());
    EXPECT_EQ(finishes(action.get()), 1u);
    EXPECT_EQ(panels, 0);
    for (const auto& entry : fs::directory_iterator(folder.path)) EXPECT_NE(entry.path().extension(), ".pdf");
}

TEST_F(DocumentMessagePrintActions, WithoutAUsablePrinterThePrintPanelShowsAllTheSame)
{
    const struct {
        const char* printer; // make and model of the default printer; "" none
        // The panel is expected when there is no printer or when the action asks for it. With an
        // empty name and no request it still shows, and with "Laser 9000" and no request it does
        // not.
        bool showPrintDialog;
        bool panel;
    } cases[]
        = { { "", false, true }, { "", true, true }, { "Laser 9000", false, false }, { "Laser 9000", true, true } };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + (c.showPrintDialog ? " asked" : ""));
        const std::string printer = c.printer;
        // Captures the name by value, because the query stays installed after this turn of the
        // loop has ended.
        plat::setDefaultPrinterQueryForTesting([printer] { return printer; });
        int panels = 0;
        // A new name for each run, "panel 0.pdf", "panel 1.pdf" and so on, so a PDF left by an
        // earlier run cannot pass for this one.
        const fs::path chosen = folder.path / ("panel " + std::to_string(run++) + ".pdf");
        plat::PrintOperation::setPrintPanelRunner([&](plat::PrintOperation&) {
            ++panels;
            return std::optional<std::string>(chosen.string());
        });
        auto action = attached(plat::make<KXPrintCardAction>());
        action->setShowPrintDialog(c.showPrintDialog);
        action->startInContext(context.get());
        EXPECT_EQ(finishes(action.get()), 1u);
        EXPECT_EQ(panels, c.panel ? 1 : 0);
        // Without the panel nobody picks this path, so there is no such file to open and only the
        // counts are checked.
        if (c.panel) {
            plat::Ref<plat::PDFDocument> pdf = plat::PDFDocument::createWithFile(chosen.string());
            ASSERT_TRUE(pdf);
            EXPECT_EQ(pdf->numberOfPages(), 1u);
        }
    }
}

TEST_F(DocumentMessagePrintActions, PageSetupCancelledPrintsNothing)
{
    // A usable printer keeps the printer panel out of this test. Without one, the accepted run
    // would show it.
    plat::setDefaultPrinterQueryForTesting([] { return std::string("Laser 9000"); });
    std::function<void(int)> end;
    KXActionExecutionContext::setSheetRunnerForTesting(
        [&](plat::Object*, std::function<void(int)> finish) { end = std::move(finish); });
    auto action = attached(plat::make<KXPrintCardAction>());
    action->setShowPageSetupDialog(true);
    action->startInContext(context.get());
    ASSERT_TRUE(end);
    end(plat::PageLayout::CancelButton);
    runUntilFinished(action.get());
    EXPECT_FALSE(fs::exists(folder.path / "Untitled.pdf"));

    // Accepted, the card prints (no printer panel: there is a printer and none was asked for).
    end = nullptr;
    action->startInContext(context.get());
    ASSERT_TRUE(end);
    end(plat::PageLayout::OKButton);
    // The same action finishes for the second time here, so the wait is for a count of 2.
    EXPECT_TRUE(quortest::runMainUntil([&] { return finishes(action.get()) == 2; }));
    size_t pdfs = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) pdfs += entry.path().extension() == ".pdf";
    // One file after both runs: the accepted one printed and the cancelled one left nothing, under
    // whatever name.
    EXPECT_EQ(pdfs, 1u);
}

TEST_F(DocumentMessagePrintActions, PrintCardExchangeAndWebForms)
{
    auto action = plat::make<KXPrintCardAction>();
    // Two settings on and the third left off, so a mix-up between the attributes would show when
    // they are written and read back.
    action->setShowPrintDialog(true);
    action->setCenterPrintout(true);
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actPrintCard");
    EXPECT_EQ(*element.attribute("showPageSetupDialog"), "0");
    EXPECT_EQ(*element.attribute("showPrintDialog"), "1");
    EXPECT_EQ(*element.attribute("centerPrintout"), "1");
    auto read = plat::make<KXPrintCardAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_TRUE(read->showPrintDialog() && read->centerPrintout() && !read->showPageSetupDialog());
    // The answer depends on the kind of document: the same action is refused for this type and
    // accepted for the web type.
    EXPECT_FALSE(action->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));
    EXPECT_TRUE(action->canBeExportedToHTML5DocumentType("KXWebDocumentType"));
    plat::Value web = action->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["showPrintDialog"], plat::Value("1"));
    EXPECT_EQ(web["centerPrintout"], plat::Value("1"));
    EXPECT_EQ(web["showPageSetupDialog"], plat::Value("0"));
}

// MARK: Testing functions

TEST_F(DocumentMessagePrintActions, AnswersAreRecordedForTheCardTheLaterOneKept)
{
    // The file has to exist first. For an unsaved document the action asks before it records, as
    // the next test shows.
    saveDocument();
    auto correct = attached(plat::make<KXTestingFunctionsAction>());
    correct->setTestingFunctionType(KXTestingFunctionsAction::RecordCorrectAnswer);
    correct->startInContext(context.get());
    const std::string cardUID = card->quorUID()->stringValue();
    // Asking the stack for the protocol and asking the manager class must lead to the same object,
    // or answers would be recorded in one place and read from another.
    EXPECT_EQ(plat::query<KXTestingFunctions>(stack.get()), answers());
    ASSERT_EQ(answers()->cardUIDsToAnswersMap().count(cardUID), 1u);
    // The answer is filed under the card and names the button as its object. The action reaches
    // both through the actor it was attached to.
    EXPECT_EQ(answers()->cardUIDsToAnswersMap().at(cardUID).objectUID->stringValue(), button->quorUID()->stringValue());
    EXPECT_TRUE(answers()->cardUIDsToAnswersMap().at(cardUID).correct);

    auto incorrect = attached(plat::make<KXTestingFunctionsAction>());
    incorrect->setTestingFunctionType(KXTestingFunctionsAction::RecordIncorrectAnswer);
    incorrect->startInContext(context.get());
    EXPECT_FALSE(answers()->cardUIDsToAnswersMap().at(cardUID).correct);
    // Still one answer after two recordings, since the card's UID is the key and the later result
    // replaces the earlier one.
    EXPECT_EQ(answers()->numberOfAnswers(), 1u);

    // Another type does nothing but finish; so does the name sheet that cannot show.
    auto other = attached(plat::make<KXTestingFunctionsAction>());
    // 7 is no type that records an answer. The action has to finish anyway, so that the rest of
    // the list is not held up.
    other->setTestingFunctionType(7);
    other->startInContext(context.get());
    other->setTestingFunctionType(KXTestingFunctionsAction::AskUserName);
    other->startInContext(context.get());
    EXPECT_EQ(answers()->userName(), "");
    EXPECT_TRUE(alerts.shown().empty());
    // One finish each for the correct and incorrect actions and two for the other one, which ran
    // twice: 1 + 1 + 2 = 4.
    EXPECT_EQ(finishes(correct.get()) + finishes(incorrect.get()) + finishes(other.get()), 4u);
}

TEST_F(DocumentMessagePrintActions, AnUnsavedDocumentAsksOnEveryRunAndOnlyContinueRecords)
{
    auto action = attached(plat::make<KXTestingFunctionsAction>());
    action->setTestingFunctionType(KXTestingFunctionsAction::RecordCorrectAnswer);
    action->startInContext(context.get());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string> { "Continue", "Cancel" }));
    // Index 1 is Cancel in the button list checked above. The action finishes all the same, but no
    // answer is kept.
    alerts.pressSheetButton(1);
    EXPECT_EQ(finishes(action.get()), 1u);
    EXPECT_EQ(answers()->numberOfAnswers(), 0u);

    // Starts the same action again. A new sheet must open, so the earlier choice is not
    // remembered; the count is 1 because the first sheet has closed.
    action->startInContext(context.get());
    ASSERT_EQ(alerts.openSheetCount(), 1u);
    // Index 0 is Continue, which records the answer although the document still has no file.
    alerts.pressSheetButton(0);
    EXPECT_EQ(finishes(action.get()), 2u);
    EXPECT_EQ(answers()->numberOfAnswers(), 1u);
}
