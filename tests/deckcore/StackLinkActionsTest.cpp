// The open-stack and other-card actions with a stack served over HTTP on the loopback address:
// the download to a temporary copy that the operation names and that goes when the action ends,
// addresses that cannot be loaded, and a server that stops answering.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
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

const std::string kStackBytes = "Stack bytes as the server sends them.\n";

// The routes of the tests:
//   /Remote.stack  200 with kStackBytes
//   /stall.stack   200 announcing more bytes than it sends, then silent until the client leaves
//                  or the server stops
struct StackServer : testsupport::LoopbackHTTPServer {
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
        for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        document->setNavigationController(controller.get());
        context->activate();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    void give(KXAction* action)
    {
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        plat::query<KXActor>(card(0))->setActions({ plat::Ref<KXAction>(action) });
    }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXPlayerNavigationController> controller = KXPlayerNavigationController::initWithDocument(document.get());
    // The document's own run context, which the player's controller runs actions in.
    plat::Ref<KXActionExecutionContext> context { document->actionExecutionContext() };
};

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
    action->setDestinationCardUID(KXUID::UID().get());
    return action;
}

// The stack copies in the process's temporary folder.
size_t temporaryStackCopies()
{
    size_t count = 0;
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
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // The cards left are in the shared history, which holds the stacks of unsaved documents.
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        DocumentTestBase::TearDown();
    }
    // Starts the action and runs the loop until it has finished; answers its finishes.
    int runToTheEnd(KXAction* action, KXActionExecutionContext* context)
    {
        int finishes = 0;
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action);
        action->startInContext(context);
        EXPECT_TRUE(quortest::runMainUntil([&] { return finishes > 0; }));
        // Nothing more is to come from it.
        bool drained = false;
        plat::RunLoop::current()->performBlock([&] { drained = true; });
        EXPECT_TRUE(quortest::runMainUntil([&] { return drained; }));
        plat::NotificationCenter::defaultCenter().removeObserver(this, KXQuorActionDidFinishNotification, action);
        return finishes;
    }

    StackServer server;
};

} // namespace

TEST_F(StackLinkActions, ARemoteStackIsDownloadedToACopyThatTheOperationNamesAndThatGoesWhenTheActionEnds)
{
    ASSERT_TRUE(server.ready());
    const size_t copiesBefore = temporaryStackCopies();
    for (const std::string kind : { "open stack", "other card" }) {
        Player player;
        plat::Ref<KXChangeCardAction> action = linkAction(kind, server.url("/Remote.stack"));
        player.give(action.get());
        std::string destination, bytesAtStart;
        std::vector<int> stages;
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [&](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                stages.push_back(operation->stage());
                if (operation->stage() != 1) return;
                destination = operation->destinationStackURL();
                std::ifstream in(KXPathOfFileURL(destination), std::ios::binary);
                bytesAtStart.assign(std::istreambuf_iterator<char>(in), {});
            },
            KXNavigationOperationStageDidChangeNotification);

        EXPECT_EQ(runToTheEnd(action.get(), player.context.get()), 1) << kind;
        plat::NotificationCenter::defaultCenter().removeObserver(this);

        EXPECT_EQ(bytesAtStart, kStackBytes) << kind;
        EXPECT_EQ(fs::path(KXPathOfFileURL(destination)).extension(), ".stack") << kind;
        EXPECT_FALSE(fs::exists(KXPathOfFileURL(destination))) << kind << ": the copy outlived the action";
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

            EXPECT_EQ(stageNotices, 0) << kind << " " << url;
            auto* alert = kind == "open stack"
                ? plat::objectCast<KXOpenStackAction>(action.get())->stackNotFoundAlert()
                : plat::objectCast<KXOtherCardAction>(action.get())->stackNotFoundAlert();
            EXPECT_EQ(alert->informativeText(), "OtherStackMissingAlertInformativeText") << kind << " " << url;
            EXPECT_EQ(temporaryStackCopies(), copiesBefore) << kind << " " << url;
        }
}

TEST_F(StackLinkActions, ADownloadThatReceivesNothingForSixtySecondsFails)
{
    ASSERT_TRUE(server.ready());
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    plat::ScopedClock use(clock);
    const size_t copiesBefore = temporaryStackCopies();
    Player player;
    plat::Ref<KXChangeCardAction> action = linkAction("open stack", server.url("/stall.stack"));
    player.give(action.get());

    EXPECT_EQ(runToTheEnd(action.get(), player.context.get()), 1);

    EXPECT_GE(clock->date().sinceReferenceDate - 1000, KXStackLinkDownload::StallSeconds);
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
    ASSERT_TRUE(openAgain->storedURL());
    EXPECT_EQ(openAgain->storedURL()->absoluteString(), "http://example.org/stacks/Tour.stack");
    EXPECT_EQ(openAgain->transition()->name(), "Fade");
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
    for (const Case& c : cases) EXPECT_EQ(linkAction("open stack", c.url)->isValid(), c.valid) << c.url;
    EXPECT_FALSE(plat::make<KXOpenStackAction>()->isValid()) << "no URL";

    // Without a URL, an other-card action is valid when its card is in the action's stack, and
    // never without a card named.
    auto other = plat::make<KXOtherCardAction>();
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
    player.document->setCurrentCard(player.card(1));
    auto open = linkAction("open stack", "");
    player.give(open.get());
    EXPECT_EQ(runToTheEnd(open.get(), player.context.get()), 1);
    EXPECT_EQ(player.document->currentCard(), player.card(0));

    auto other = plat::make<KXOtherCardAction>();
    other->setDestinationCardUID(player.card(1)->quorUID());
    player.give(other.get());
    EXPECT_EQ(runToTheEnd(other.get(), player.context.get()), 1);
    EXPECT_EQ(player.document->currentCard(), player.card(1));
}
