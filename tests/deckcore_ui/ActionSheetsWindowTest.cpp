// The run context's panels and sheets on a real window: the open panel choosing a folder and the
// save panel as sheets of the window (their answers arriving from the run loop), the page-setup
// dialog accepted and cancelled, and the testing-functions name sheet, which an empty name cannot
// close.
#include "../ui/UITestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXTestingFunctionsAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTestingFunctions.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/PageLayout.h"
#include "platform/ui/SavePanel.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/FileChooserDriving.h"
#include "tests/support/PrintBackendForTesting.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

using namespace plat;

namespace {

// The context of a document played in the test's window.
class WindowedSheetContext : public KXActionExecutionContext {
    QUOR_OBJECT(WindowedSheetContext, KXActionExecutionContext)
public:
    // The panels under test hang on the window answered here, so SetUp gives the context its
    // window before a test shows one.
    plat::Object* currentWindowWithSheet() const override { return window.get(); }
    Ref<plat::Window> window;
};

// The page-setup dialog on the screen, or null.
GtkWidget* shownPageSetup()
{
    // A dialog can be among the toplevels without being on the screen, so being mapped is required
    // as well. TearDown relies on this too, to see that a dialog has gone.
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next)
        if (GTK_IS_PAGE_SETUP_UNIX_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    // Frees the list alone; the windows in it belong to GTK, and the one found is returned without
    // a reference of its own.
    g_list_free(windows);
    return found;
}

} // namespace

QUOR_DEFINE_CLASS(WindowedSheetContext, "WindowedSheetContext")

namespace {

class ActionSheetsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        filechooser::keepChooserSettingsInMemory();
        document->setFileType(KXDocumentType);
        // The smallest document that can be played: one stack with one card, which is also the
        // current card.
        stack->addChild(card.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = make<WindowedSheetContext>();
        context->setDocument(document.get());
        context->window = plat::Window::create(Rect(100, 100, 480, 360), WindowStyle::Titled);
        // A fatal failure in SetUp skips the test's body, so no test opens a sheet on a window
        // that never came up; TearDown still runs.
        ASSERT_TRUE(quortest::showAndWait(*context->window));
        context->activate();
    }
    void TearDown() override
    {
        KXActionExecutionContext::setSheetRunnerForTesting({});
        // Dialogs get turns of the run loop to disappear while their parent window still exists.
        // The answer is not checked, so a dialog that stays up does not fail the test here.
        quortest::runUntil([] { return !filechooser::shownChooser() && !shownPageSetup(); });
        context->deactivate();
        context->window->orderOut();
        context->window->close();
    }

    testsupport::TemporaryFolder folder;
    Ref<KXDocument> document = make<KXDocument>();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    Ref<WindowedSheetContext> context;
};

} // namespace

TEST_F(ActionSheetsWindow, TheOpenPanelChoosesAFolderAsASheetOfTheWindow)
{
    const std::filesystem::path pictures = folder.path / "Pictures";
    std::filesystem::create_directories(pictures / "Holiday");
    // Shared, because the chooser is answered later from the run loop, and the record is filled
    // there and read here.
    auto seen = std::make_shared<filechooser::Seen>();
    // Must be arranged before the panel is shown. The folder picked, Holiday, lies inside the one
    // the panel starts in, so the answer cannot be mistaken for the starting folder.
    filechooser::answerNextChooser({ (pictures / "Holiday").string(), nullptr }, seen);
    auto panel = OpenPanel::openPanel();
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    // Means that no answer has come yet; the wait below ends with an answer of zero or more.
    int code = -1;
    context->showOpenPanelSheetForDirectoryFileTypes(
        panel.get(), pictures.string(), "", std::nullopt, [&](OpenPanel*, int answer) { code = answer; });
    // The call must return before the user has answered, so the handler has not run at this point.
    EXPECT_EQ(code, -1);
    ASSERT_TRUE(quortest::runUntil([&] { return code >= 0; }));
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->currentFolder, pictures.string());
    ASSERT_TRUE(seen->transientFor);
    // The chooser knows its parent as a GTK widget and the test has a platform window, so the two
    // are compared by the GDK window beneath them.
    EXPECT_EQ(gtk_widget_get_window(GTK_WIDGET(seen->transientFor)), quortest::gdkWindowOf(*context->window));
    EXPECT_TRUE(seen->modal);
    EXPECT_EQ(code, OpenPanel::OKButton);
    ASSERT_EQ(panel->urls().size(), 1u);
    EXPECT_EQ(panel->urls()[0], (pictures / "Holiday").string());
}

TEST_F(ActionSheetsWindow, TheSavePanelAnswersThePathTheUserTyped)
{
    auto seen = std::make_shared<filechooser::Seen>();
    const std::string typed = (folder.path / "typed").string();
    // The name field has the keyboard: a path typed there is the answer.
    filechooser::answerNextChooser({ std::nullopt,
                                       [&](GtkWidget* dialog) {
                                           // Replaces the suggested "first.txt" in the name field
                                           // and then accepts, as a user would who types a name
                                           // and confirms it.
                                           gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "typed");
                                           gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                                           return false;
                                       } },
        seen);
    auto panel = SavePanel::savePanel();
    // The typed name has no extension, so "typed" must come back as "typed.txt" in the starting
    // folder, with nothing left of the suggested name.
    panel->setAllowedFileTypes({ "txt" });
    int code = -1;
    context->showSavePanelSheetForDirectoryFile(
        panel.get(), folder.path.string(), "first.txt", [&](SavePanel*, int answer) { code = answer; });
    ASSERT_TRUE(quortest::runUntil([&] { return code >= 0; }));
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->currentFolder, folder.path.string());
    EXPECT_EQ(code, SavePanel::OKButton);
    // The allowed type's extension completes the name.
    EXPECT_EQ(panel->url(), typed + ".txt");
}

TEST_F(ActionSheetsWindow, PageSetupAcceptedChangesTheSettingsAndCancelledKeepsThem)
{
    struct Delegate : KXDocumentPrintingDelegate {
        // The new count is at least 1, so it converts to true, and one expression both counts the
        // call and answers it.
        bool documentDidEndPageSetupDialog() override { return ++accepted; }
        bool documentDidCancelPrinting() override { return ++cancelled; }
        int accepted = 0, cancelled = 0;
    } delegate;
    // The dialog's paper list asks the print backends for their printers: only the file printer.
    PrintBackendForTesting backends;
    PrintDialogLeaksIgnored dialogLeaks;
    // Cancel has to come first: the document has no orientation yet, so finding none afterwards
    // shows that nothing was stored. After an accepted dialog the earlier setting would still be
    // there.
    for (const gint response : { GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK }) {
        context->displayPageSetupDialogWithDelegate(&delegate);
        // The dialog comes up from the run loop, so it is waited for before it is looked up.
        ASSERT_TRUE(quortest::runUntil([] { return shownPageSetup() != nullptr; }));
        GtkWidget* dialog = shownPageSetup();
        GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
        ASSERT_TRUE(parent);
        EXPECT_EQ(gtk_widget_get_window(GTK_WIDGET(parent)), quortest::gdkWindowOf(*context->window));
        // The user turns the page.
        GtkPageSetup* setup = gtk_page_setup_unix_dialog_get_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(dialog));
        // The setup belongs to the dialog, so the change is made on a copy and handed back through
        // the dialog's own setter.
        GtkPageSetup* turned = gtk_page_setup_copy(setup);
        gtk_page_setup_set_orientation(turned, GTK_PAGE_ORIENTATION_LANDSCAPE);
        gtk_page_setup_unix_dialog_set_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(dialog), turned);
        // Drops the reference that came with the copy. The setup it was copied from is borrowed
        // and is not released.
        g_object_unref(turned);
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        // The counts add up over both turns: after the cancel the sum must be 1 + 0 = 1, and after
        // the acceptance 1 + 1 = 2.
        ASSERT_TRUE(quortest::runUntil(
            [&] { return delegate.accepted + delegate.cancelled == 1 + (response == GTK_RESPONSE_OK); }));
        // Null when the key is absent, which is how an untouched setting shows.
        const plat::Value* orientation = document->printSettings().find("NSOrientation");
        if (response == GTK_RESPONSE_CANCEL) {
            EXPECT_EQ(delegate.cancelled, 1);
            EXPECT_FALSE(orientation);
        } else {
            EXPECT_EQ(delegate.accepted, 1);
            ASSERT_TRUE(orientation);
            EXPECT_EQ(orientation->asInt(), 1);
            // The default paper differs between systems, so the sides are compared with each other
            // instead of with fixed sizes: on a page turned to landscape the width is the longer
            // one.
            EXPECT_GT(document->printSettings()["NSPaperSizeWidth"].asDouble(),
                document->printSettings()["NSPaperSizeHeight"].asDouble());
        }
    }
}

TEST_F(ActionSheetsWindow, AnEmptyNameKeepsTheNameSheetUp)
{
    KXTestingFunctions* answers = plat::query<KXTestingFunctions>(stack.get());
    ASSERT_TRUE(answers);
    document->setFilePath((folder.path / "Quiz.stack").string());
    auto action = make<KXTestingFunctionsAction>();
    action->setTestingFunctionType(KXTestingFunctionsAction::AskUserName);
    action->setEvents({ Ref<KXActionEvent>(KXActionEvent::click()) });
    card->actor()->setActions({ action });
    // The observer is tied to this one action, so other actions that finish do not count.
    int finishes = 0;
    NotificationCenter::defaultCenter().addObserver(
        this, [&](const Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());

    action->startInContext(context.get());
    plat::Window* sheet = action->askUserNameWindow();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(context->window->attachedSheet(), sheet);
    EXPECT_EQ(sheet->defaultButton(), action->defaultButton());
    // The name field is still empty, so this press must neither close the sheet nor finish the
    // action.
    action->defaultButton()->performClick();
    // The condition never holds, so the loop runs for the full 0.2 seconds. A close or finish put
    // off to the loop would happen in that time and fail the checks below.
    quortest::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(context->window->attachedSheet(), sheet);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(answers->userName(), "");

    action->userNameField()->setString("Ada");
    action->defaultButton()->performClick();
    // No turn of the loop lies between the press and these checks: with a name given, the sheet
    // closes, the name is stored and the finish is announced within the press itself.
    EXPECT_FALSE(context->window->attachedSheet());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(answers->userName(), "Ada");
    // The observer writes to a local count, so it must be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(this);
}
