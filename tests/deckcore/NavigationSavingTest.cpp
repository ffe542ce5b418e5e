// Saving before leaving a stack and changing stacks: the question about an edited document and
// each answer, a destination already open elsewhere, and a destination that cannot be opened.
#include "NavigationTestSupport.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

// Gives each test a stack file B with two cards to travel to and replaces the alert presenter with
// a scripted one, so that questions can be answered from code. A test starts a move with goToB,
// answers what is asked, waits with idle, and then calls forget to undo what a successful move
// leaves behind.
class NavigationSaving : public NavigationTestBase {
protected:
    void SetUp() override
    {
        NavigationTestBase::SetUp();
        previousPresenter = KXAlert::setPresenter(&alerts);
        // This deck is only needed to write the file. It goes at the end of SetUp, so B exists on
        // disk without being held open by it.
        NavDeck destination(2);
        ASSERT_TRUE(destination.saveAs(folder / "B.stack"));
        bURL = KXFileURLWithPath(folder / "B.stack");
    }
    void TearDown() override
    {
        // The presenter is set as a plain pointer to a member of this fixture, so the previous one
        // must be back before the fixture is destroyed.
        KXAlert::setPresenter(previousPresenter);
        NavigationTestBase::TearDown();
    }
    // Starts an operation to B's first card and runs until it ends or waits for a sheet.
    plat::Ref<KXNavigationOperation> goToB(NavDeck& deck)
    {
        auto operation
            = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(bURL, 0, nullptr);
        EXPECT_TRUE(deck.navigation()->startNavigationOperation(operation.get()));
        // Waiting for the end alone would not do: an operation that shows a sheet stays running
        // until the test answers it.
        EXPECT_TRUE(quortest::runMainUntil(
            [&] { return !deck.navigation()->isNavigationOperationRunning() || alerts.openSheetCount() > 0; }));
        return operation;
    }
    // The document a move opened lets go of the controller and leaves the open documents.
    static void forget(KXNavigationController* navigation, NavDeck& source)
    {
        KXDocument* reached = navigation->document();
        // After a cancelled or failed move the controller still has the source document, and there
        // is nothing to undo.
        if (!reached || reached == source.document.get()) return;
        reached->setNavigationController(nullptr);
        plat::DocumentController::sharedDocumentController()->removeDocument(reached);
    }
    static bool idle(KXNavigationController* navigation)
    {
        return quortest::runMainUntil([&] { return !navigation->isNavigationOperationRunning(); });
    }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    std::string bURL;
};

} // namespace

// Runs the same departure once per answer, each time with a new deck that was never saved and is
// marked as edited.
TEST_F(NavigationSaving, AnEditedUntitledDocumentLeavingItsStackIsAskedAndEachAnswerLeadsOn)
{
    struct Case {
        const char* what;
        int answer; // -1: press the "Save" button
        std::optional<std::string> panel; // the save panel's answer, when it runs
        std::vector<int> stagesAfterAsking;
    };
    // A move that goes through ends at 13 and one that is called off ends at 14. Saving passes 5
    // and 6 first: with a path from the panel it joins the "don't save" route at 7, without one it
    // goes to 14.
    const Case cases[] = {
        { "don't save", KXAlert::ThirdButtonReturn, std::nullopt, { 7, 11, 12, 13 } },
        { "cancel", 0, std::nullopt, { 14 } },
        { "save, panel answered", -1, "Saved.stack", { 5, 6, 7, 11, 12, 13 } },
        { "save, panel cancelled", -1, std::nullopt, { 5, 6, 14 } },
        // A sheet closed some other way must not leave the operation waiting for ever.
        { "another answer", -1000, std::nullopt, { 14 } },
    };
    for (const Case& c : cases) {
        NavDeck deck(2);
        deck.document->updateChangeCount(plat::Document::ChangeDone);
        // A successful move hands the controller on to the destination document, so the test keeps
        // its own reference instead of asking the deck again.
        plat::Ref<KXNavigationController> navigation(deck.navigation());
        int panels = 0;
        const std::string saved = folder / "Saved.stack";
        // The runner captures loop variables by reference, so it is cleared before the round ends.
        plat::Document::setSavePanelRunner([&](plat::Document&, plat::Document::SaveOperation) {
            ++panels;
            return c.panel ? std::optional<std::string>(saved) : std::nullopt;
        });
        StageRecorder recorder;
        plat::Ref<KXNavigationOperation> operation = goToB(deck);
        ASSERT_EQ(alerts.openSheetCount(), 1u) << c.what;
        // The operation stands at stage 4 for as long as the sheet is open.
        EXPECT_EQ(operation->stage(), 4) << c.what;
        const auto& asked = alerts.shown().back();
        EXPECT_EQ(asked.message, "NavigationSaveDocumentAlertText");
        EXPECT_EQ(asked.buttons,
            (std::vector<std::string> {
                "NavigationSaveDocumentSaveButtonTitle", "Cancel", "NavigationSaveDocumentDontSaveTitle" }));
        EXPECT_EQ(asked.codes, (std::vector<int> { 1, 0, 1002 })) << "Save 1, Cancel 0, Don't Save untagged";

        // Drops the stages up to the question, leaving only those the answer leads to.
        recorder.entries.clear();
        // Save is pressed as a button, the first one; the other answers are given as raw codes,
        // which allows one that belongs to no button.
        if (c.answer == -1)
            ASSERT_TRUE(alerts.pressSheetButton(0));
        else
            ASSERT_TRUE(alerts.endSheet(c.answer));
        ASSERT_TRUE(idle(navigation.get())) << c.what;
        EXPECT_EQ(recorder.stages(), c.stagesAfterAsking) << c.what;
        EXPECT_EQ(panels, c.answer == -1 ? 1 : 0) << c.what;
        EXPECT_EQ(std::filesystem::exists(saved), c.panel.has_value()) << c.what;
        // The next round checks whether this file exists, so a saved copy must not remain.
        // Removing a path that is not there is no error.
        std::filesystem::remove_all(saved);
        plat::Document::setSavePanelRunner({});
        forget(navigation.get(), deck);
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
}

// Two halves, each lacking one condition for the question: an edited document that stays in its
// stack, and an unedited one that leaves it. The untitled state alone does not lead to a question.
TEST_F(NavigationSaving, NothingIsAskedWithinTheStackOrWithoutEdits)
{
    NavDeck edited(3);
    edited.document->updateChangeCount(plat::Document::ChangeDone);
    edited.document->goToNextCard(nullptr);
    ASSERT_TRUE(idle(edited.navigation()));
    EXPECT_EQ(edited.currentIndex(), 1);

    NavDeck unedited(2);
    plat::Ref<KXNavigationController> navigation(unedited.navigation());
    plat::Ref<KXNavigationOperation> operation = goToB(unedited);
    ASSERT_TRUE(idle(navigation.get()));
    EXPECT_EQ(operation->stage(), 13);
    // The record covers both halves, since nothing clears it in between.
    EXPECT_TRUE(alerts.shown().empty());
    forget(navigation.get(), unedited);
}

// B is opened a second time and registered with the shared controller before the move starts, so
// that the operation finds its destination already in use.
TEST_F(NavigationSaving, ADestinationOpenElsewhereIsToldAboutFirst)
{
    struct Case {
        const char* what;
        bool edited;
        const char* type;
        int answer;
        std::vector<std::string> buttons;
        int stage;
        int panels;
    };
    const Case cases[] = {
        { "continue", false, KXDocumentType, KXAlert::FirstButtonReturn, { "Continue", "Cancel" }, 13, 0 },
        { "cancel", false, KXDocumentType, KXAlert::SecondButtonReturn, { "Continue", "Cancel" }, 14, 0 },
        // Saving a destination of another type goes through the save panel; never waits at 9.
        { "save another type", true, KXNativeDocumentType, KXAlert::ThirdButtonReturn,
            { "Continue", "Cancel", "SaveAndContinue" }, 14, 1 },
    };
    for (const Case& c : cases) {
        plat::Error error;
        plat::Ref<KXDocumentStoring> open = documenttest::openDocument(folder / "B.stack", &error);
        ASSERT_TRUE(open) << error.description();
        open->setFileType(c.type);
        if (c.edited) open->updateChangeCount(plat::Document::ChangeDone);
        plat::DocumentController::sharedDocumentController()->addDocument(open.get());
        int panels = 0;
        plat::Document::setSavePanelRunner([&](plat::Document&, plat::Document::SaveOperation) {
            ++panels;
            return std::optional<std::string>(); // cancelled
        });
        // Queued before the move starts, because this alert is modal and is not left open for the
        // test to answer as the sheet is.
        alerts.scriptModalAnswers({ c.answer });

        NavDeck deck(2);
        plat::Ref<KXNavigationController> navigation(deck.navigation());
        plat::Ref<KXNavigationOperation> operation = goToB(deck);
        ASSERT_TRUE(idle(navigation.get())) << c.what;
        ASSERT_FALSE(alerts.shown().empty()) << c.what;
        EXPECT_EQ(alerts.shown().back().message, "NavigationToDocumentAlertText") << c.what;
        EXPECT_EQ(alerts.shown().back().buttons, c.buttons) << c.what;
        EXPECT_EQ(operation->stage(), c.stage) << c.what;
        EXPECT_EQ(panels, c.panels) << c.what;
        forget(navigation.get(), deck);
        plat::DocumentController::sharedDocumentController()->removeDocument(open.get());
        plat::Document::setSavePanelRunner({});
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
}

// Tries the same broken link twice, first plainly and then on behalf of an action, and compares
// the wording of the two alerts.
TEST_F(NavigationSaving, ADamagedDestinationIsToldAndTheUserStaysOnTheCard)
{
    folder_fixture::writeFile(folder / "Broken.stack", "not a stack");
    const std::string url = KXFileURLWithPath(folder / "Broken.stack");
    // Texts with their placeholders, so that what fills them shows.
    const std::string bundle = folder / "Texts.app";
    folder_fixture::writeFile(bundle + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>CFBundleDevelopmentRegion</key><string>English</string></dict></plist>");
    folder_fixture::writeFile(bundle + "/Contents/Resources/English.lproj/Alerts.strings",
        "\"OpenDamagedStackAlertMessage\" = \"The stack %@ is damaged.\";\n"
        "\"KXGoToActionTargetStackDamagedMessageText\" = \"The %@ leads to a damaged stack.\";\n"
        "\"KXGoToActionTargetStackDamagedInformativeText\" = \"Repair %@.\";\n");
    folder_fixture::ScopedEnv language("LANGUAGE", std::string("en"));
    KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(plat::Bundle::bundleWithPath(bundle));
    // The destructor takes the bundle away even when a fatal check leaves the test early;
    // otherwise later tests would see these texts.
    struct Reset {
        ~Reset() { KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(nullptr); }
    } reset;

    // From a menu command: the file is named; from a change-card action: the action.
    NavDeck deck(2);
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(url, 0, nullptr);
    ASSERT_TRUE(deck.navigation()->startNavigationOperation(operation.get()));
    ASSERT_TRUE(idle(deck.navigation()));
    EXPECT_EQ(operation->stage(), 14);
    EXPECT_EQ(deck.currentIndex(), 0);
    // The controller has not changed documents, so the same deck can be used for the second
    // attempt.
    EXPECT_EQ(deck.navigation()->document(), deck.document.get());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "The stack Broken.stack is damaged.");
    // The strings file above has no entry for this text, so the alert shows the key itself.
    EXPECT_EQ(alerts.shown()[0].informative, "OpenDamagedStackAlertInformativeText");
    EXPECT_EQ(alerts.shown()[0].style, KXAlert::ApplicationIconStyle);

    auto byAction = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(url, 0, nullptr);
    plat::Dictionary info;
    // The action travels in the operation's user info, and its presence there selects the other
    // wording.
    info.set(KXNavigationOperationActionKey, plat::Value(plat::Ref<plat::Object>(plat::make<KXNextCardAction>())));
    byAction->setUserInfo(std::move(info));
    ASSERT_TRUE(deck.navigation()->startNavigationOperation(byAction.get()));
    ASSERT_TRUE(idle(deck.navigation()));
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown()[1].message,
        "The " + plat::make<KXNextCardAction>()->localizedName() + " leads to a damaged stack.");
    // The informative text names the stack without its extension, while the menu command's message
    // has "Broken.stack" in full.
    EXPECT_EQ(alerts.shown()[1].informative, "Repair Broken.");
    EXPECT_EQ(deck.currentIndex(), 0);
}
