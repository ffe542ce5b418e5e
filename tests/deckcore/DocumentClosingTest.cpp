// How a played document closes: the player's Close behind the leave actions (once, and at once
// when a navigation waits for them), a refused close that plays on, the history's last marked
// card, the run context taken from a replaced document and the movies' player visibility.
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "TestMainWindowController.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace actiontest;
using namespace documenttest;

namespace {

// A movie on a card, as far as its player visibility goes.
class ClosingTestMovie : public KXShadowedObject, public KXMovieObjectAttributes {
    QUOR_OBJECT(ClosingTestMovie, KXShadowedObject)
public:
    // The movie has no media: the refresh test below looks at nothing but the two hidden flags.
    KXNewMedia* media() override { return nullptr; }
};

// Asks the document's window controller, while the document tells it that it closes, whether
// commands may still run.
class ClosingProbe : public KXNavigationController {
    QUOR_OBJECT(ClosingProbe, KXNavigationController)
public:
    // The question is put before the base class runs, so the answer shows the state at the moment
    // the document announces its close, not what the base handling leaves behind.
    void willBeClosedWithDocument(KXDocument* document) override
    {
        commandsAllowed = window->validateUserInterfaceItem("goToNextCard:");
        KXNavigationController::willBeClosedWithDocument(document);
    }
    // Not owned. The test keeps the window alive and must set this before the document closes,
    // because the call above uses it unchecked.
    TestMainWindowController* window = nullptr;
    // Stays empty until the document announces its close, so a probe that was never called can be
    // told from one that was refused.
    std::optional<bool> commandsAllowed;
};

} // namespace

QUOR_DEFINE_CLASS(ClosingProbe, "DocumentClosingTest_ClosingProbe")
QUOR_DEFINE_CLASS(
    ClosingTestMovie, "ClosingTestMovie", [](plat::Class& c) { c.adopt(KXMovieObjectAttributes::protocol()); })

namespace {

// Each test plays a document from its first card, with a player navigation controller and an
// active run context. The history stack and the action log are shared beyond one test, so both are
// emptied before and after it.
class DocumentClosing : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        resetActionLog();
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        // The document already brings a card at index 0. This further card makes sure that there
        // is an index 1 to navigate to.
        document->stack()->addChild(KXUserObject::defaultObject<KXCard>().get());
        document->setCurrentCard(card(0));
        document->setNavigationController(controller.get());
        document->actionExecutionContext()->activate();
    }
    void TearDown() override
    {
        // A test may end with an action still waiting to be told to finish. The queues are stopped
        // first and a main loop pass lets pending work run out while the document still exists;
        // emptying the log earlier could let late entries into the next test.
        document->actionExecutionManager()->stopAllActionQueues();
        quortest::runMainPass();
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        resetActionLog();
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(index)); }
    // Gives the object one action that runs on the leave event and logs "start <name>". With told
    // set, the action lasts until finishWaiting is called with its name; otherwise it ends by
    // itself. An actor the object already has is kept and only its actions are set.
    void giveLeaveAction(KXUserObject* object, const std::string& name, bool told)
    {
        if (!object->actor()) object->setActor(plat::make<KXActor>().get());
        auto action = makeAction(name, { .told = told });
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::leave()) });
        object->actor()->setActions({ action });
    }
    // Counts exact matches, so a leave action run twice shows up as 2 and is not mistaken for a
    // single run.
    size_t logged(const std::string& entry) const
    {
        const auto& entries = actionLog().entries;
        return size_t(std::count(entries.begin(), entries.end(), entry));
    }

    // Members are destroyed in reverse order, so the pool, declared first, outlives the document
    // and the controller.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocumentStoring> document = makeDocument();
    // Built from the document, so it has to stay declared after it.
    plat::Ref<KXPlayerNavigationController> controller = KXPlayerNavigationController::initWithDocument(document.get());
};

TEST_F(DocumentClosing, ThePlayersCloseWaitsForTheLeaveActionsAndHappensOnce)
{
    // The card's action holds the close open until the test tells it to finish, while the stack's
    // action ends by itself.
    giveLeaveAction(card(0), "card leave", true);
    giveLeaveAction(document->stack(), "stack leave", false);
    document->closePlayer();
    // Comes while the first Close is still waiting. The counts of 1 below show that it joins that
    // close and starts no second round of leave actions.
    document->closePlayer();
    ASSERT_TRUE(quortest::runMainPass());
    // The two flags mark different moments: closing is set as soon as the close begins, closed
    // only once the leave actions have ended.
    EXPECT_FALSE(document->isClosed());
    EXPECT_TRUE(document->isDocumentClosing());

    ASSERT_TRUE(finishWaiting("card leave"));
    ASSERT_TRUE(quortest::runMainUntil([&] { return document->isClosed(); }));
    EXPECT_EQ(logged("start card leave"), 1u);
    EXPECT_EQ(logged("start stack leave"), 1u);

    // Closed: a further Close runs nothing.
    document->closePlayer();
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(logged("start card leave"), 1u);
}

TEST_F(DocumentClosing, TheRunContextClosesThePlayerAndADocumentWithoutNavigationClosesToo)
{
    // A "close player" action asks the context, which closes behind the leave actions.
    giveLeaveAction(card(0), "card leave", false);
    document->actionExecutionContext()->closePlayer();
    ASSERT_TRUE(quortest::runMainUntil([&] { return document->isClosed(); }));
    EXPECT_EQ(logged("start card leave"), 1u);

    // No navigation controller: nothing to wait for, and no crash.
    plat::Ref<KXDocumentStoring> bare = makeDocument();
    bare->actionExecutionContext()->closePlayer();
    EXPECT_TRUE(quortest::runMainUntil([&] { return bare->isClosed(); }));
}

TEST_F(DocumentClosing, ClosingWhileANavigationWaitsForLeaveActionsClosesAtOnce)
{
    // Nothing in this test tells the action to finish, so the navigation to index 1 is still
    // waiting at stage 1 when Close arrives.
    giveLeaveAction(card(0), "card leave", true);
    auto next = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition({}, 1, nullptr);
    ASSERT_TRUE(controller->startNavigationOperation(next.get()));
    ASSERT_EQ(next->stage(), 1);

    document->closePlayer();
    // Since the leave action never finishes, reaching the closed state shows that this close did
    // not wait for it.
    ASSERT_TRUE(quortest::runMainUntil([&] { return document->isClosed(); }));
    EXPECT_EQ(logged("start card leave"), 1u) << "the waiting leave actions are not run a second time";
    EXPECT_EQ(next->stage(), 14) << "the navigation was interrupted, not performed";
}

TEST_F(DocumentClosing, ARefusedClosePlaysOnAndTheNextCloseRunsTheLeaveActionsAgain)
{
    KXPresentationSync* sync = controller->presentationSync();
    KXAutomaticTimerActionsExecutionManager* timers = document->actionExecutionManager()->automaticTimerManager();
    // Starts the timers of the stack and the card, so the checks after the refusal have something
    // that a close could have stopped.
    sync->runAutomaticTimersAndArrivingActions();
    // The unsaved change makes the close ask the user, and the runner answers Cancel for every
    // close in this test.
    document->updateChangeCount(plat::Document::ChangeDone);
    plat::Document::setCloseAlertRunner([](plat::Document&) { return plat::Document::CloseChoice::Cancel; });

    std::optional<bool> answer;
    document->canCloseDocumentWithCompletion([&](bool shouldClose) { answer = shouldClose; });
    // The runner answers directly, so the completion has been called before
    // canCloseDocumentWithCompletion returns and no main loop pass is needed.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(timers->isAutomaticTimerActionsForStackRunning());
    EXPECT_TRUE(timers->isAutomaticTimerActionsForCardRunning());

    // Through the player's Close: its leave actions ran, the user refused; the next Close runs
    // them again rather than taking them as still running.
    giveLeaveAction(card(0), "card leave", false);
    document->closePlayer();
    ASSERT_TRUE(
        quortest::runMainUntil([&] { return logged("start card leave") == 1 && !document->isDocumentClosing(); }));
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(document->isClosed());
    EXPECT_FALSE(sync->isPerformingLeaveActions());
    document->closePlayer();
    ASSERT_TRUE(
        quortest::runMainUntil([&] { return logged("start card leave") == 2 && !document->isDocumentClosing(); }));
    // The refused close's turn, which holds the document until it has run.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(document->isClosed());
}

TEST_F(DocumentClosing, TheLastMarkedCardTakesTheClosingDocumentsPathOnlyWhenItIsThisStacks)
{
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
    auto other = makeDocument();
    other->setFilePath("/nowhere/Other.stack");
    auto otherCard = plat::objectCast<KXCard>(other->stack()->quorChildAtIndex(0));
    // The expected path depends on whose card was marked: the closing document's own card takes
    // the path that document has when it closes, while a card of another document keeps its own
    // document's path.
    const struct {
        const char* name;
        bool ownCard;
        std::string expected;
    } cases[] = { { "this untitled stack's card", true, "/nowhere/Saved Later.stack" },
        { "another document's card", false, "/nowhere/Other.stack" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the item left by the first case could answer for the second.
        history->removeAllItems();
        auto closing = makeDocument();
        KXCard* marked = c.ownCard ? plat::objectCast<KXCard>(closing->stack()->quorChildAtIndex(0)) : otherCard;
        marked->storeMarkedCard(true);
        history->pushCardWithTransition(marked, nullptr);
        // Saved after the visit: the item holds the stack, not yet a path.
        closing->setFilePath("/nowhere/Saved Later.stack");
        // In the first case the card was pushed while its document had no path, so the close has
        // to supply "/nowhere/Saved Later.stack". In the second the item belongs to
        // "/nowhere/Other.stack" and must not be overwritten.
        closing->close();
        ASSERT_TRUE(history->lastMarkedCard());
        EXPECT_EQ(history->lastMarkedCard()->cardDocumentPath(), c.expected);
    }
}

TEST_F(DocumentClosing, TakingDataFromItselfOrNothingKeepsItsRunContext)
{
    KXActionExecutionContext* own = document->actionExecutionContext();
    // The casts give the list one element type. Neither source has a context to hand over, so the
    // document must keep its own and the context must still point back at it.
    for (KXDocument* other : { (KXDocument*)document.get(), (KXDocument*)nullptr }) {
        document->takeDataFromDocument(other);
        EXPECT_EQ(document->actionExecutionContext(), own);
        EXPECT_EQ(own->document(), document.get());
    }
    auto replaced = makeDocument();
    // Held here so that the comparison below has a live context, whichever document owns it by
    // then.
    plat::Ref<KXActionExecutionContext> theirs(replaced->actionExecutionContext());
    document->takeDataFromDocument(replaced.get());
    EXPECT_EQ(document->actionExecutionContext(), theirs.get());
    // The context's link back to its document has to move along with it, or its actions would go
    // on addressing the replaced document.
    EXPECT_EQ(theirs->document(), document.get());
}

TEST_F(DocumentClosing, RefreshingMoviesShowsEachAsStored)
{
    // Each object starts with a player flag that differs from its stored one. The refresh must
    // turn the first movie's flag from false to true and the second's from true to false.
    auto hidden = KXUserObject::defaultObject<ClosingTestMovie>();
    hidden->setHidden(true);
    hidden->setHiddenInPlayer(false);
    auto shown = KXUserObject::defaultObject<ClosingTestMovie>();
    shown->setHiddenInPlayer(true);
    // Has the same flags as the second movie but does not adopt the movie protocol, so its player
    // flag must stay true.
    auto notAMovie = KXUserObject::defaultObject<KXShadowedObject>();
    notAMovie->setHiddenInPlayer(true);
    for (KXNode* object : { (KXNode*)hidden.get(), (KXNode*)shown.get(), (KXNode*)notAMovie.get() })
        card(0)->addChild(object);

    document->refreshMoviesHiddenStateForCard(card(0));
    EXPECT_TRUE(hidden->isHiddenInPlayer());
    EXPECT_FALSE(shown->isHiddenInPlayer());
    EXPECT_TRUE(notAMovie->isHiddenInPlayer());
}

} // namespace

TEST_F(DocumentClosing, TheWindowControllerRefusesCommandsFromTheStartOfTheClose)
{
    plat::Ref<KXDocumentStoring> closing = makeDocument();
    auto window = plat::make<TestMainWindowController>();
    closing->setMainWindowController(window.get());
    closing->addWindowController(window.get());
    auto probe = plat::make<ClosingProbe>();
    probe->window = window.get();
    probe->setDocument(closing.get());
    // Makes the probe the controller that the document tells about its close.
    closing->setNavigationController(probe.get());
    // Allowed before the close, so the refusal recorded by the probe can only come from the close
    // itself.
    ASSERT_TRUE(window->validateUserInterfaceItem("goToNextCard:"));

    closing->close();
    ASSERT_TRUE(probe->commandsAllowed.has_value());
    EXPECT_FALSE(*probe->commandsAllowed) << "the document was already closing";
    EXPECT_TRUE(closing->isClosed());
}
