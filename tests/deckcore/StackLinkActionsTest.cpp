// The open-stack and other-card actions with a stack served over HTTP on the loopback address:
// the download to a temporary copy that the operation names and that goes when the action ends,
// addresses that cannot be loaded, and a server that stops answering.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionGroup.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/OpenPanel.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace documenttest;
namespace fs = std::filesystem;

namespace {

// The text is deliberately no stack: the download succeeds and can be compared byte for byte,
// while opening the copy fails.
const std::string kStackBytes = "Stack bytes as the server sends them.\n";

// The routes of the tests:
//   /Remote.stack  200 with kStackBytes
//   /stall.stack   200 announcing more bytes than it sends, then silent until the client leaves
//                  or the server stops
struct StackServer : testsupport::LoopbackHTTPServer {
    // A path that is not in this table, such as the /Missing.stack some tests ask for, gets the
    // server's error page.
    StackServer()
        : testsupport::LoopbackHTTPServer({
            { "/Remote.stack", { ok(kStackBytes, "application/octet-stream") } },
            { "/stall.stack", { partial(), true } },
        })
    {
    }
};

// A document of two cards shown by the player's navigation controller, with a run context.
struct Player {
    Player()
    {
        // Two cards are the least that let a test tell staying on a card from moving to another.
        for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        document->setNavigationController(controller.get());
        context->activate();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    // Replaces whatever actions card 0 had, so after a second call the card holds the later action
    // alone. The action also loses its earlier events and answers to a click.
    void give(KXAction* action)
    {
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        plat::query<KXActor>(card(0))->setActions({ plat::Ref<KXAction>(action) });
    }

    // Members are built in the order declared. The controller and the context are both made from
    // the document, so it has to stay ahead of them.
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXPlayerNavigationController> controller = KXPlayerNavigationController::initWithDocument(document.get());
    // The document's own run context, which the player's controller runs actions in.
    plat::Ref<KXActionExecutionContext> context { document->actionExecutionContext() };
};

// Any kind other than "open stack" gives an other-card action. An empty url leaves the action
// without a URL, which is not the same as an address that fails to load.
plat::Ref<KXChangeCardAction> linkAction(const std::string& kind, const std::string& url)
{
    plat::Ref<KXURL> address = url.empty() ? nullptr : KXURL::URLWithString(url);
    if (kind == "open stack") {
        auto action = plat::make<KXOpenStackAction>();
        action->setURL(address.get());
        return action;
    }
    auto action = plat::make<KXOtherCardAction>();
    action->setURL(address.get());
    // A fresh UID names no card of any stack here. Tests that need a real destination set it
    // themselves.
    action->setDestinationCardUID(KXUID::UID().get());
    return action;
}

// The stack copies in the process's temporary folder.
size_t temporaryStackCopies()
{
    size_t count = 0;
    // With the error code passed in, a folder that cannot be opened gives an empty range instead
    // of an exception, so the count is 0, as it is when there is no folder path.
    std::error_code error;
    if (std::optional<std::string> folder = KXTemporaryFilesManager::tempFolderPath())
        for (const auto& entry : fs::directory_iterator(*folder, error))
            if (entry.path().extension() == ".stack") ++count;
    return count;
}

class StackLinkActions : public DocumentTestBase {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test before its own removeObserver. Dropping all observers of
        // the fixture here keeps callbacks from reaching locals that no longer exist.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // The cards left are in the shared history, which holds the stacks of unsaved documents.
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        DocumentTestBase::TearDown();
    }
    // Starts the action and runs the loop until it has finished; answers its finishes.
    int runToTheEnd(KXAction* action, KXActionExecutionContext* context)
    {
        // The observer is in place before the start, since an action may finish within
        // startInContext. It listens to this action alone, so finishes of others are not counted.
        int finishes = 0;
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action);
        action->startInContext(context);
        EXPECT_TRUE(quortest::runMainUntil([&] { return finishes > 0; }));
        // Nothing more is to come from it.
        bool drained = false;
        // A second finish that is already waiting on the loop gets its turn before this returns.
        // The answer would then be 2 and the callers' check for 1 would fail.
        plat::RunLoop::current()->performBlock([&] { drained = true; });
        EXPECT_TRUE(quortest::runMainUntil([&] { return drained; }));
        // The callback refers to the local finishes, so it has to go now. Naming the notification
        // and the action leaves the test's other observers, such as those for stages, in place.
        plat::NotificationCenter::defaultCenter().removeObserver(this, KXQuorActionDidFinishNotification, action);
        return finishes;
    }

    // The server belongs to the fixture, and every test gets a fixture of its own, so no test sees
    // another's requests.
    StackServer server;
};

} // namespace

TEST_F(StackLinkActions, ARemoteStackIsDownloadedToACopyThatTheOperationNamesAndThatGoesWhenTheActionEnds)
{
    ASSERT_TRUE(server.ready());
    // The folder may already hold copies, so the tests compare with the count taken beforehand and
    // not with zero.
    const size_t copiesBefore = temporaryStackCopies();
    for (const std::string kind : { "open stack", "other card" }) {
        Player player;
        plat::Ref<KXChangeCardAction> action = linkAction(kind, server.url("/Remote.stack"));
        player.give(action.get());
        std::string destination, bytesAtStart;
        std::vector<int> stages;
        // The operation does not exist before the action starts, so the observer names no sender
        // and takes the operation from the notification.
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [&](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                stages.push_back(operation->stage());
                // The address and the bytes are taken at stage 1 alone; later notices add their
                // stage and change nothing else.
                if (operation->stage() != 1) return;
                destination = operation->destinationStackURL();
                // The file has to be read inside the callback, because the copy is gone by the
                // time the action has finished.
                std::ifstream in(KXPathOfFileURL(destination), std::ios::binary);
                bytesAtStart.assign(std::istreambuf_iterator<char>(in), {});
            },
            KXNavigationOperationStageDidChangeNotification);

        EXPECT_EQ(runToTheEnd(action.get(), player.context.get()), 1) << kind;
        // The callback writes to this round's locals, so it must not live on into the round for
        // the other kind.
        plat::NotificationCenter::defaultCenter().removeObserver(this);

        EXPECT_EQ(bytesAtStart, kStackBytes) << kind;
        EXPECT_EQ(fs::path(KXPathOfFileURL(destination)).extension(), ".stack") << kind;
        EXPECT_FALSE(fs::exists(KXPathOfFileURL(destination))) << kind << ": the copy outlived the action";
        // The count also catches a copy left behind under a name other than the one the operation
        // gave.
        EXPECT_EQ(temporaryStackCopies(), copiesBefore) << kind;
        // The bytes are no stack: the move fails at 11 and the user stays on the card.
        EXPECT_EQ(stages, (std::vector<int> { 1, 2, 7, 11, 14 })) << kind;
        EXPECT_EQ(player.document->currentCard(), player.card(0)) << kind;
    }
}

TEST_F(StackLinkActions, AddressesThatCannotBeLoadedEndTheActionWithTheStackNotFoundAlert)
{
    ASSERT_TRUE(server.ready());
    const size_t copiesBefore = temporaryStackCopies();
    const std::string cases[] = {
        "gopher://127.0.0.1/Old.stack", // a scheme that is not loaded
        "http://", // no address at all
        "http://127.0.0.1:1/Refused.stack", // nothing listens there
        server.url("/Missing.stack"), // the server's error page is no stack
        "file:///nonexistent/Missing.stack", // a file that is not there
    };
    // Two kinds and five addresses make ten runs. Each has its own player, so one failure leaves
    // nothing behind for the next.
    for (const std::string kind : { "open stack", "other card" })
        for (const std::string& url : cases) {
            Player player;
            plat::Ref<KXChangeCardAction> action = linkAction(kind, url);
            player.give(action.get());
            int stageNotices = 0;
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [&](const plat::Notification&) { ++stageNotices; },
                KXNavigationOperationStageDidChangeNotification);

            EXPECT_EQ(runToTheEnd(action.get(), player.context.get()), 1) << kind << " " << url;
            plat::NotificationCenter::defaultCenter().removeObserver(this);

            // Without a stage notice no move was begun: the address is found unusable before any
            // operation changes stage.
            EXPECT_EQ(stageNotices, 0) << kind << " " << url;
            // Both action classes have a stackNotFoundAlert() of their own, so the cast follows
            // the kind.
            auto* alert = kind == "open stack"
                ? plat::objectCast<KXOpenStackAction>(action.get())->stackNotFoundAlert()
                : plat::objectCast<KXOtherCardAction>(action.get())->stackNotFoundAlert();
            EXPECT_EQ(alert->informativeText(), KXAlertsText("OtherStackMissingAlertInformativeText"))
                << kind << " " << url;
            EXPECT_EQ(temporaryStackCopies(), copiesBefore) << kind << " " << url;
        }
}

TEST_F(StackLinkActions, ADownloadThatReceivesNothingForSixtySecondsFails)
{
    ASSERT_TRUE(server.ready());
    // The clock is shared so that the test can still read it after the run. It is installed before
    // the player and the action are made, so both live entirely under it.
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock use(clock);
    const size_t copiesBefore = temporaryStackCopies();
    Player player;
    // This route announces more bytes than it sends and then falls silent without closing, so
    // neither an error nor the end of the data can finish the download.
    plat::Ref<KXChangeCardAction> action = linkAction("open stack", server.url("/stall.stack"));
    player.give(action.get());

    EXPECT_EQ(runToTheEnd(action.get(), player.context.get()), 1);

    // The clock began at 1000, so it must now stand at 1000 plus StallSeconds or later. The lower
    // bound shows that the download did not give up early.
    EXPECT_GE(clock->date().sinceReferenceDate - 1000, KXStackLinkDownload::StallSeconds);
    // The part that did arrive must not stay behind as a temporary copy.
    EXPECT_EQ(temporaryStackCopies(), copiesBefore);
    EXPECT_EQ(player.document->currentCard(), player.card(0));
}

TEST_F(StackLinkActions, StoredFormsKeepTheLinkTheCardAndTheTransition)
{
    auto open = plat::make<KXOpenStackAction>();
    open->setURL(KXURL::URLWithString("http://example.org/stacks/Tour.stack").get());
    auto fade = KXTransition::transitionWithName("Fade");
    fade->setDuration(1.5);
    open->setTransition(fade.get());
    plat::Value stored = extraDictionaryRepresentation(open.get());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_TRUE(stored.asDictionary().contains("URL-EXMultiRepresentations"));
    auto openAgain = objectWithExtraDictionary<KXOpenStackAction>(stored);
    ASSERT_TRUE(openAgain);
    // storedURL() is the link as kept in the document, while URL() may answer another place where
    // the stack was found.
    ASSERT_TRUE(openAgain->storedURL());
    EXPECT_EQ(openAgain->storedURL()->absoluteString(), "http://example.org/stacks/Tour.stack");
    EXPECT_EQ(openAgain->transition()->name(), "Fade");
    // 1.5 has an exact binary form, so comparing without a tolerance is sound if storing keeps the
    // value.
    EXPECT_EQ(openAgain->transition()->duration(), 1.5);

    auto other = plat::make<KXOtherCardAction>();
    plat::Ref<KXUID> card = KXUID::UID();
    other->setDestinationCardUID(card.get());
    other->setURL(KXURL::fileURLWithPath("/stacks/Old.stk").get());
    other->setCardIdOldFileFormat(12);
    auto otherAgain = objectWithExtraDictionary<KXOtherCardAction>(extraDictionaryRepresentation(other.get()));
    ASSERT_TRUE(otherAgain);
    EXPECT_TRUE(KXSameUID(otherAgain->destinationCardUID(), card.get()));
    EXPECT_EQ(otherAgain->storedURL()->absoluteString(), KXFileURLWithPath("/stacks/Old.stk"));
    EXPECT_EQ(otherAgain->cardIdOldFileFormat(), 12);
    EXPECT_TRUE(otherAgain->hasLinkToOFFStack());
    EXPECT_EQ(otherAgain->unrefreshingUIDs().size(), 1u);

    // Older documents stored the card id under "_cardIdOldFileFormat".
    plat::Dictionary older = extraDictionaryRepresentation(other.get()).asDictionary();
    // The current key has to go, so that the older one is what supplies the value. 7 differs from
    // the 12 set above, which shows where the id was read from.
    older.remove("cardIdOldFileFormat");
    older.set("_cardIdOldFileFormat", plat::Value(int64_t(7)));
    auto olderAgain = objectWithExtraDictionary<KXOtherCardAction>(plat::Value(older));
    ASSERT_TRUE(olderAgain);
    EXPECT_EQ(olderAgain->cardIdOldFileFormat(), 7);
    // A new action names no old card.
    EXPECT_EQ(plat::make<KXOtherCardAction>()->cardIdOldFileFormat(), KXOtherCardAction::NoCardId);
}

TEST_F(StackLinkActions, ValidityAsksTheServerAndLooksForTheCard)
{
    ASSERT_TRUE(server.ready());
    Player player;
    struct Case {
        std::string url;
        bool valid;
    };
    const Case cases[] = {
        { server.url("/Remote.stack"), true },
        { server.url("/Missing.stack"), false }, // an error page
        { "gopher://127.0.0.1/Remote.stack", false },
        { "file:///nonexistent/Missing.stack", false },
    };
    // These actions are neither started nor given to a card: isValid() itself asks the server or
    // looks for the file, and the URL decides the answer.
    for (const Case& c : cases) EXPECT_EQ(linkAction("open stack", c.url)->isValid(), c.valid) << c.url;
    EXPECT_FALSE(plat::make<KXOpenStackAction>()->isValid()) << "no URL";

    // Without a URL, an other-card action is valid when its card is in the action's stack, and
    // never without a card named.
    auto other = plat::make<KXOtherCardAction>();
    // Being on card 0 gives the action a stack to search. The three checks then go from no card
    // named, through a UID the stack does not have, to the second card's own.
    player.give(other.get());
    EXPECT_FALSE(other->isValid());
    other->setDestinationCardUID(KXUID::UID().get());
    EXPECT_FALSE(other->isValid());
    other->setDestinationCardUID(player.card(1)->quorUID());
    EXPECT_TRUE(other->isValid());
}

TEST_F(StackLinkActions, WithoutAURLTheyStayInTheStack)
{
    // An open-stack action with no URL goes to the first card; an other-card action to its card.
    Player player;
    // The start is on the second card, since a move to the first could not be seen from the first.
    player.document->setCurrentCard(player.card(1));
    auto open = linkAction("open stack", "");
    player.give(open.get());
    EXPECT_EQ(runToTheEnd(open.get(), player.context.get()), 1);
    EXPECT_EQ(player.document->currentCard(), player.card(0));

    // The run before ended on card 0, so reaching card 1 is again a real move. give() takes the
    // open-stack action off the card.
    auto other = plat::make<KXOtherCardAction>();
    other->setDestinationCardUID(player.card(1)->quorUID());
    player.give(other.get());
    EXPECT_EQ(runToTheEnd(other.get(), player.context.get()), 1);
    EXPECT_EQ(player.document->currentCard(), player.card(1));
}

// MARK: Finding a moved stack

TEST_F(StackLinkActions, AStackMovedBesideTheDocumentIsFound)
{
    // The stack and the one it links to were in /Old; both now are in /Lessons.
    Player player;
    fs::create_directories(folder.path / "Lessons");
    // The document's path tells where to look. Main.stack itself is not written, as its folder is
    // all that matters here.
    player.document->setFilePath((folder.path / "Lessons" / "Main.stack").string());
    const fs::path moved = folder.path / "Lessons" / "Other.stack";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // actions look for it.
    std::ofstream(moved) << "stack";
    for (const char* kind : { "open stack", "other card" }) {
        auto action = linkAction(kind, KXFileURLWithPath((folder.path / "Old" / "Other.stack").string()));
        player.give(action.get());
        auto* open = plat::objectCast<KXOpenStackAction>(action.get());
        // The link says Old/Other.stack and the file is at Lessons/Other.stack: the file name is
        // kept and the folder becomes the document's. A null open marks the other-card action.
        plat::Ref<KXURL> found = open ? open->URL() : plat::objectCast<KXOtherCardAction>(action.get())->URL();
        ASSERT_TRUE(found) << kind;
        EXPECT_EQ(found->path(), moved.string()) << kind;
        // The stored link stays as it was.
        KXURL* stored = open ? open->storedURL() : plat::objectCast<KXOtherCardAction>(action.get())->storedURL();
        // Looking for the stack must not rewrite the link, so the document is not changed by
        // merely asking for URL().
        EXPECT_EQ(stored->path(), (folder.path / "Old" / "Other.stack").string()) << kind;
    }
    // Nothing beside it: the stored link.
    fs::remove(moved);
    // Now the file is in neither folder. The answer is the link as stored, not null, so a caller
    // still has an address to name.
    auto open = linkAction("open stack", KXFileURLWithPath((folder.path / "Old" / "Other.stack").string()));
    player.give(open.get());
    EXPECT_EQ(
        plat::objectCast<KXOpenStackAction>(open.get())->URL()->path(), (folder.path / "Old" / "Other.stack").string());
}

// Three answers are tried with both kinds, six runs in all: locating a stack, cancelling the
// panel, and declining in the alert so that no panel opens. A new link must reach both the running
// copy and the action on the card, and must leave nothing to undo.
TEST_F(StackLinkActions, TheLocatePanelSetsTheRunningAndTheStoredLinkWithoutUndo)
{
    struct Case {
        int alertAnswer;
        int panelAnswer; // -1: no panel expected
        bool relinked;
    };
    const Case cases[] = {
        { KXAlert::FirstButtonReturn, plat::OpenPanel::OKButton, true },
        { KXAlert::FirstButtonReturn, plat::OpenPanel::CancelButton, false },
        { KXAlert::SecondButtonReturn, -1, false },
    };
    KXScriptedAlertPresenter alerts;
    // The presenter is a local of this test, so the previous one is put back at the end, before
    // alerts goes away.
    KXAlertPresenter* previousPresenter = KXAlert::setPresenter(&alerts);
    const std::string located = (folder.path / "Located.stack").string();
    // The file exists but holds no stack. The relinking can thus be checked without the player
    // moving to another document.
    std::ofstream(located) << "no stack";
    for (const char* kind : { "open stack", "other card" })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + " answering " + std::to_string(c.alertAnswer));
            Player player;
            const std::string missing = (folder.path / "Missing" / "Gone.stack").string();
            auto stored = linkAction(kind, KXFileURLWithPath(missing));
            player.give(stored.get());
            // The run works on a copy, as the queue's group holds it.
            auto group = KXActionGroup::initWithCallingObject(player.card(0));
            group->addSubAction(stored.get());
            auto* running = plat::objectCast<KXChangeCardAction>(group->subActions().front().get());
            // The group must hold a copy. If it held the same object, the check of two links below
            // would look at one link twice.
            ASSERT_NE(running, stored.get());
            plat::UndoManager* undo = stored->undoManager();
            ASSERT_TRUE(undo);
            // Setting up may have registered undo steps. They are cleared so that canUndo() at the
            // end speaks for the relinking alone.
            undo->removeAllActions();

            std::vector<plat::Object*> panels;
            KXActionExecutionContext::setSheetRunnerForTesting([&](plat::Object* panel, std::function<void(int)> end) {
                panels.push_back(panel);
                // The panel is given the located file even when it will be cancelled, so that case
                // shows that the answer, not the chosen file, decides about the new link.
                if (auto* open = plat::objectCast<plat::OpenPanel>(panel)) open->setURLs({ located });
                // The panel is answered at once, within the call that runs it, so the test has no
                // panel to wait for.
                end(c.panelAnswer);
            });
            int finishes = 0;
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, running);
            running->startInContext(player.context.get());
            // The alert comes up after the load has failed, which may take turns of the loop, so
            // the test waits for it before answering.
            ASSERT_TRUE(quortest::runMainUntil([&] { return alerts.openSheetCount() == 1; }));
            EXPECT_EQ(alerts.shown().back().message,
                plat::format(KXAlertsText("OtherStackMissingAlertMessage"), { "Gone.stack" }));
            ASSERT_TRUE(alerts.endSheet(c.alertAnswer));
            ASSERT_TRUE(quortest::runMainUntil([&] { return finishes > 0; }));
            // A located stack that is no stack ends with the damaged-stack alert.
            while (alerts.openSheetCount() > 0) alerts.endSheet();
            // One more pass lets a late second finish arrive before the count is checked.
            EXPECT_TRUE(quortest::runMainPass());
            EXPECT_EQ(finishes, 1);
            // An answer of -1 stands for a panel that must not open, so the count is 0 there and 1
            // in the other cases.
            EXPECT_EQ(panels.size(), c.panelAnswer < 0 ? 0u : 1u);
            const std::string expected = c.relinked ? located : missing;
            // When a stack was located both links must name it; otherwise both must still name the
            // missing one.
            for (KXAction* action : { static_cast<KXAction*>(running), static_cast<KXAction*>(stored.get()) }) {
                auto* open = plat::objectCast<KXOpenStackAction>(action);
                KXURL* url = open ? open->storedURL() : plat::objectCast<KXOtherCardAction>(action)->storedURL();
                EXPECT_EQ(url->path(), expected) << (action == running ? "running" : "stored");
            }
            EXPECT_FALSE(undo->canUndo());
            plat::NotificationCenter::defaultCenter().removeObserver(this);
            // The runner refers to panels and c of this round, so it is taken out before they go.
            KXActionExecutionContext::setSheetRunnerForTesting({});
            // The shared history outlives the player, so it is emptied before the next round
            // brings a new document.
            KXHistoryStack::sharedHistoryStack()->removeAllItems();
        }
    KXAlert::setPresenter(previousPresenter);
}
