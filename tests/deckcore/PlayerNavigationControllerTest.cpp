// The player's navigation controller: the stages of a card change around the leave actions, an
// operation replaced while it waits for them, starts made while one finishes, moves into another
// stack and what stays when the destination has no card, and closing while an operation runs.
#include "NavigationTestSupport.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/actions/KXChangeCardAction.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "platform/foundation/Clock.h"
#include "tests/support/MainLoopWaiting.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace navtest;

namespace {

// Shared set-up for the tests below. The fixture itself is the observer for the notices a test
// listens to, so one removeObserver call drops all of them.
class PlayerNavigationController : public NavigationTestBase {
protected:
    void SetUp() override
    {
        NavigationTestBase::SetUp();
        // The presenter is process-wide and alerts is a member of this fixture, so the one it
        // displaces is kept and put back in TearDown; otherwise a pointer to a destroyed member
        // would stay installed.
        previousPresenter = KXAlert::setPresenter(&alerts);
    }
    void TearDown() override
    {
        KXAlert::setPresenter(previousPresenter);
        // The observers capture locals of the test body by reference, and those are already gone
        // here. They are removed before the base class tears down, so that no notice posted from
        // there can reach them.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        NavigationTestBase::TearDown();
    }
    // False means the wait gave up with the operation still running. Tests that leave for another
    // stack hold the controller in their own reference and wait on that instead of on the deck.
    static bool idle(NavDeck& deck)
    {
        return quortest::runMainUntil([&] { return !deck.player()->isNavigationOperationRunning(); });
    }
    // An empty URL means the stack the controller already shows; a file URL leads to another one.
    // The null last argument asks for no transition.
    static plat::Ref<KXNavigationOperation> toIndex(uint32_t index, const std::string& url = {})
    {
        return KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(url, index, nullptr);
    }
    static const std::vector<std::string>& log() { return actiontest::actionLog().entries; }
    // Looks for the whole entry, which is a verb and the action's name, such as "stop hold 0".
    static bool logged(const std::string& entry) { return std::find(log().begin(), log().end(), entry) != log().end(); }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

} // namespace

TEST_F(PlayerNavigationController, ACardChangeWaitsForTheLeaveActionsAndPassesItsStages)
{
    NavDeck deck(3);
    // The last argument makes the action stay unfinished until finishWaiting is called with its
    // name. That holds the operation at stage 1 long enough to look at it.
    NavDeck::giveAction(deck.card(0), KXActionEvent::leave(), "leave 0", true);
    StageRecorder recorder;
    auto operation = toIndex(1);
    ASSERT_TRUE(deck.player()->startNavigationOperation(operation.get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));
    EXPECT_EQ(operation->stage(), 1) << "waits for the leave action";
    EXPECT_EQ(deck.currentIndex(), 0);

    ASSERT_TRUE(actiontest::finishWaiting("leave 0"));
    ASSERT_TRUE(idle(deck));
    // The recorder was made before the start, so it sees stage 1 as well. 13 is the end of a card
    // change that was carried out; the tests below meet 14 where one was replaced, interrupted or
    // found no card.
    EXPECT_EQ(recorder.stages(), (std::vector<int> { 1, 2, 7, 11, 12, 13 }));
    EXPECT_EQ(recorder.finishes(), 1u);
    EXPECT_EQ(deck.currentIndex(), 1);
    EXPECT_EQ(operation->destinationCard(), deck.card(1));
    EXPECT_FALSE(deck.document->actionExecutionContext()->isTransitionPlaying());
}

TEST_F(PlayerNavigationController, ARequestWhileTheLeaveActionsRunReplacesTheWaitingOneAndEndsIt)
{
    // A next-card action starts A, which waits for the card's leave action; the menu's "last card"
    // replaces it. A ends at 14 (so its action ends and lowers the count of navigating actions)
    // without a did-finish notice; B goes on once the leave action is stopped.
    NavDeck deck(3);
    auto next = plat::make<KXNextCardAction>();
    next->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
    // The leave action runs until it is told to finish. This test never tells it, so the operation
    // can go on only because the replacement stops the action.
    auto hold = actiontest::makeAction("hold", { .told = true });
    hold->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::leave()) });
    plat::query<KXActor>(deck.card(0))->setActions({ plat::Ref<KXAction>(next), hold });
    KXNavigationOperation* first = nullptr;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification& n) {
            // The action makes its operation itself and hands it to nobody, so the test picks it
            // up from the first stage notice. Later notices, including those of the replacing
            // operation, leave it unchanged.
            if (!first) first = plat::objectCast<KXNavigationOperation>(n.object());
        },
        KXNavigationOperationStageDidChangeNotification);
    next->startInContext(deck.document->actionExecutionContext());
    ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));
    ASSERT_TRUE(first);
    // The observer kept a bare pointer. This reference keeps the operation alive once the
    // controller has let go of it, so that its final stage can still be read.
    plat::Ref<KXNavigationOperation> replaced(first);
    ASSERT_EQ(replaced->stage(), 1);
    ASSERT_EQ(KXChangeCardAction::navigatingCount(), 1);

    // The stack plays on (its timers run) while the operation waits.
    deck.player()->presentationSync()->runAutomaticTimersAndArrivingActions();
    KXAutomaticTimerActionsExecutionManager* timers = deck.document->actionExecutionManager()->automaticTimerManager();
    // A precondition for the check at the end: that the timers are still running then says
    // something only if they were running before the replacement.
    ASSERT_TRUE(timers->isAutomaticTimerActionsForStackRunning());

    StageRecorder recorder;
    // Made after the first operation had started and before the request that replaces it, so it
    // catches an end announced by either of the two.
    actiontest::NoticeRecorder finished({ KXNavigationControllerDidFinishNavigationOperationNotification });
    // Past stage 1 a request is dropped.
    bool droppedLater = true;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification& n) {
            // Runs inside the notice for stage 7, when the replacing operation is past its leave
            // actions. The request must be answered with false, and the final index of 2 rather
            // than 1 shows that it was not kept for later either.
            if (plat::objectCast<KXNavigationOperation>(n.object())->stage() == 7)
                droppedLater = !deck.player()->startNavigationOperation(toIndex(1).get());
        },
        KXNavigationOperationStageDidChangeNotification);
    deck.document->goToLastCard(nullptr);
    ASSERT_TRUE(idle(deck));

    EXPECT_EQ(replaced->stage(), 14);
    EXPECT_EQ(deck.currentIndex(), 2) << "the last request is carried out";
    EXPECT_TRUE(droppedLater);
    ASSERT_EQ(finished.notices.size(), 1u) << "only the replacing operation announces its end";
    const plat::Value* info = finished.notices[0].userInfo.asDictionary().find(KXNavigationOperationKey);
    ASSERT_TRUE(info);
    EXPECT_NE(info->asObject(), replaced.get());
    EXPECT_EQ(KXChangeCardAction::navigatingCount(), 0) << "the replaced operation's action has ended";
    // Only the waiting leave actions stopped: the new operation stays in the stack, so nothing
    // would start the stack's timers again.
    EXPECT_TRUE(timers->isAutomaticTimerActionsForStackRunning());

    // So change-card actions run again.
    auto again = plat::make<KXNextCardAction>();
    again->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
    plat::query<KXActor>(deck.card(2))->setActions({ plat::Ref<KXAction>(again) });
    again->startInContext(deck.document->actionExecutionContext());
    // The next card after the last is the first: from index 2 of three cards the action arrives at
    // 0.
    ASSERT_TRUE(quortest::runMainUntil([&] { return deck.currentIndex() == 0; }));
    EXPECT_TRUE(idle(deck));
}

TEST_F(PlayerNavigationController, AStartWhileAnOperationFinishesRunsOnTheNextPass)
{
    // A listener of the end asks for the next card: it must not run inside the finishing, whose
    // notices for the card just reached would follow its own.
    NavDeck deck(3);
    bool answered = false, once = true;
    std::vector<int64_t> cardsAtStart;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification&) {
            // Only the first end makes a request. The requested operation announces its own end
            // too, and without this guard that notice would ask for yet another change.
            if (!std::exchange(once, false)) return;
            auto next = toIndex(2);
            answered = deck.player()->startNavigationOperation(next.get());
            // Stage 0 is an operation that has not begun. It is read straight after the request,
            // while the finishing that sent this notice is still on the stack.
            cardsAtStart.push_back(next->stage());
        },
        KXNavigationControllerDidFinishNavigationOperationNotification);
    StageRecorder recorder;
    ASSERT_TRUE(deck.player()->startNavigationOperation(toIndex(1).get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return deck.currentIndex() == 1; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(cardsAtStart, std::vector<int64_t> { 0 }) << "kept, not started, within the finishing";
    // The kept request starts on a later pass, so the test waits for the card it leads to before
    // asking whether the controller is idle.
    ASSERT_TRUE(quortest::runMainUntil([&] { return deck.currentIndex() == 2; }));
    EXPECT_TRUE(idle(deck));
    EXPECT_EQ(recorder.finishes(), 2u);
}

TEST_F(PlayerNavigationController, TheSameCardByUIDIsChangedToAgain)
{
    NavDeck deck(2);
    StageRecorder recorder;
    // The destination is the card already shown. The stages below are the full list of an ordinary
    // change, so the request is not cut short because source and destination are equal.
    auto same = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
        "", deck.card(0)->quorUID(), nullptr);
    ASSERT_TRUE(deck.player()->canPerformNavigationOperation(same.get()));
    ASSERT_TRUE(deck.player()->startNavigationOperation(same.get()));
    ASSERT_TRUE(idle(deck));
    EXPECT_EQ(recorder.stages(), (std::vector<int> { 1, 2, 7, 11, 12, 13 }));
    EXPECT_EQ(deck.currentIndex(), 0);
}

TEST_F(PlayerNavigationController, AMoveToAnotherStackTakesTheControllerAndLandsOnItsCard)
{
    // B: a saved stack of two cards whose stack has a click action; A leaves for it with a UID
    // B does not have, and lands on B's first card.
    NavDeck b(2);
    NavDeck::giveAction(b.stack.get(), KXActionEvent::click(), "B stack");
    ASSERT_TRUE(b.saveAs(folder / "B.stack"));
    // The log is compared as a whole further down, so whatever preparing B wrote to it must go
    // first.
    actiontest::resetActionLog();
    NavDeck a(2);
    NavDeck::giveAction(a.card(0), KXActionEvent::leave(), "leave A card");
    NavDeck::giveAction(a.stack.get(), KXActionEvent::leave(), "leave A stack");
    ASSERT_TRUE(a.saveAs(folder / "A.stack"));
    // The controller moves from A's document to the one read from the file, so the test holds it
    // by its own reference and waits on it rather than on the deck.
    plat::Ref<KXPlayerNavigationController> controller(a.player());

    // A freshly made UID belongs to no card of B. The player's controller then falls back on the
    // first card, whereas the base controller in the next test gives up.
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
        KXFileURLWithPath(folder / "B.stack"), KXUID::UID().get(), nullptr);
    ASSERT_TRUE(controller->canPerformNavigationOperation(operation.get()));
    ASSERT_TRUE(controller->startNavigationOperation(operation.get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !controller->isNavigationOperationRunning(); }));

    EXPECT_EQ(operation->stage(), 13);
    KXDocument* reached = controller->document();
    ASSERT_TRUE(reached);
    EXPECT_NE(reached, a.document.get());
    EXPECT_EQ(reached->filePath(), folder / "B.stack");
    EXPECT_EQ(reached->navigationController(), controller.get());
    ASSERT_TRUE(reached->currentCard());
    EXPECT_EQ(reached->existingStack()->indexOfQuorChild(reached->currentCard()), 0u);
    EXPECT_EQ(reached->actionExecutionContext(), a.document->actionExecutionContext()) << "the context moved along";
    EXPECT_EQ(operation->sourceDocument(), a.document.get());
    EXPECT_EQ(operation->sourceCard(), a.card(0));
    // The card's leave actions, then the stack's, then on arrival the new stack's.
    EXPECT_TRUE(quortest::runMainUntil([&] { return log().size() >= 3; }));
    // The order matters as much as the entries: the card is left before its stack, and the new
    // stack's click action starts only after both. It may start after the operation has ended,
    // hence the wait for three entries.
    EXPECT_EQ(log(), (std::vector<std::string> { "start leave A card", "start leave A stack", "start B stack" }));
    // The controller now sits on the reached document, so the test ends what may still run and
    // detaches it there.
    controller->interruptAllNavigationOperations();
    reached->setNavigationController(nullptr);
}

TEST_F(PlayerNavigationController, AStackWithoutTheCardNeverReplacesTheOneShown)
{
    // The base controller has no first card to fall back on: the card is looked for before the
    // stack read takes the window, so the source document keeps its controller and its card.
    NavDeck b(2);
    ASSERT_TRUE(b.saveAs(folder / "B.stack"));
    // The second argument gives the deck the base navigation controller instead of the player's,
    // which is why it is fetched with navigation() below.
    NavDeck a(2, false);
    ASSERT_TRUE(a.saveAs(folder / "A.stack"));
    plat::Ref<KXNavigationController> controller(a.navigation());
    auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
        KXFileURLWithPath(folder / "B.stack"), KXUID::UID().get(), nullptr);
    ASSERT_TRUE(controller->startNavigationOperation(operation.get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !controller->isNavigationOperationRunning(); }));

    EXPECT_EQ(operation->stage(), 14);
    EXPECT_EQ(controller->document(), a.document.get());
    EXPECT_EQ(a.document->navigationController(), controller.get());
    EXPECT_EQ(a.currentIndex(), 0);
    // The stack read to look for the card does not stay behind as an open document.
    EXPECT_TRUE(plat::DocumentController::sharedDocumentController()->documents().empty());
}

TEST_F(PlayerNavigationController, ACardGoneFromThisStackIsToldAndLeavesTheHistory)
{
    NavDeck deck(3);
    ASSERT_TRUE(deck.saveAs(folder / "Deck.stack"));
    deck.document->setCurrentCard(deck.card(1));
    // The history entry is made while the card still exists. Removing the card afterwards leaves
    // the entry in place, so canGoBack still answers true below and only going back discovers that
    // the card is gone.
    KXHistoryStack::sharedHistoryStack()->pushCardWithTransition(deck.card(1), nullptr);
    deck.document->setCurrentCard(deck.card(0));
    deck.stack->removeChild(deck.card(1));
    ASSERT_TRUE(deck.player()->canGoBack());

    deck.document->goBack(nullptr);
    ASSERT_TRUE(idle(deck));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Cannot find card");
    EXPECT_EQ(deck.currentIndex(), 0);
    // Back does not lead to the missing card again and again.
    EXPECT_FALSE(deck.player()->canGoBack());
}

TEST_F(PlayerNavigationController, ClosingTheDocumentInterruptsAnOperationThatStaysInTheStack)
{
    // Waiting for the leave actions, or at stage 11 without leaving the stack: interrupted.
    for (int stage : { 1, 11 }) {
        NavDeck deck(3);
        NavDeck::giveAction(deck.card(0), KXActionEvent::leave(), "hold", true);
        bool closedAt11 = false;
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [&](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                // The close comes from inside the stage 11 notice, in the middle of the change.
                // The flag keeps it to one call.
                if (stage == 11 && operation->stage() == 11 && !closedAt11) {
                    closedAt11 = true;
                    deck.player()->willBeClosedWithDocument(deck.document.get());
                }
            },
            KXNavigationOperationStageDidChangeNotification);
        auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
            "", deck.card(2)->quorUID(), nullptr);
        // Names the deck's own stack as the destination, so that at stage 11 the operation counts
        // as one that does not leave the stack.
        operation->setDestinationStack(deck.stack.get());
        StageRecorder recorder;
        ASSERT_TRUE(deck.player()->startNavigationOperation(operation.get()));
        if (stage == 1) {
            ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));
            // No loop runs between this call and the checks: the interruption has to end the
            // operation at 14 before the call returns.
            deck.player()->willBeClosedWithDocument(deck.document.get());
        } else {
            ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));
            // Stage 11 lies behind the leave actions, so the held one must be released before the
            // observer can get its turn.
            ASSERT_TRUE(actiontest::finishWaiting("hold"));
            ASSERT_TRUE(idle(deck));
        }
        EXPECT_EQ(operation->stage(), 14) << stage;
        EXPECT_EQ(recorder.finishes(), 1u) << stage;
        EXPECT_FALSE(deck.player()->isNavigationOperationRunning()) << stage;
        // The observer refers to this round's deck and flag, which go at the end of the loop body.
        // The log is reset as well, so that the action held in the first round cannot satisfy the
        // second round's wait.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        actiontest::resetActionLog();
    }
}

TEST_F(PlayerNavigationController, AnUntitledDocumentReplacesThisOneOnlyWhenItMayClose)
{
    // The document is asked whether it can close; yes closes it and opens an untitled one, no
    // keeps the user where they were. Either way the operation ends.
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    controller->setDocumentFactory([](const std::string&) { return documenttest::makeDocument(); });
    controller->setDefaultType(KXDocumentType);
    for (bool mayClose : { false, true }) {
        NavDeck deck(2);
        // With unsaved changes the document asks before it closes, and the runner below gives the
        // answer in place of the user.
        deck.document->updateChangeCount(plat::Document::ChangeDone);
        plat::Document::setCloseAlertRunner([&](plat::Document&) {
            return mayClose ? plat::Document::CloseChoice::DontSave : plat::Document::CloseChoice::Cancel;
        });
        StageRecorder recorder;
        // Keeps the controller alive when the answer lets the deck's document close.
        plat::Ref<KXPlayerNavigationController> navigation(deck.player());
        navigation->performCommand(plat::Sel("goToUntitledDocument:"), nullptr);
        ASSERT_TRUE(quortest::runMainUntil([&] { return !navigation->isNavigationOperationRunning(); }));
        // The operation ends at 14 even when the untitled document opens, since no destination
        // card was reached; the documents tell the two outcomes apart.
        EXPECT_EQ(recorder.stages().back(), 14) << mayClose;
        EXPECT_EQ(recorder.finishes(), 1u) << mayClose;
        EXPECT_EQ(deck.document->isClosed(), mayClose);
        EXPECT_EQ(controller->documents().size(), mayClose ? 1u : 0u) << "an untitled document opened";
        if (!mayClose) {
            EXPECT_EQ(deck.currentIndex(), 0);
        }
        // Walks over a copy, because removeDocument changes the controller's own list.
        for (const auto& opened : std::vector<plat::Ref<plat::Document>>(controller->documents()))
            controller->removeDocument(opened.get());
    }
    // The runner is global and refers to the loop variable, which no longer exists here.
    plat::Document::setCloseAlertRunner({});
}

TEST_F(PlayerNavigationController, AMoveCancelledAfterLeavingTheCardLeavesTheHistoryAndTheTimersAsTheyWere)
{
    // The card is left at stage 11 (history pushed, timers paused and stopped), then the
    // destination card turns out to be missing: Back still leads where it led before, and the
    // card's 0.1 s timer keeps firing.
    constexpr double kStart = 1000;
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { kStart });
    // Installed before the deck is made, so that its timers are set by the virtual clock. That
    // clock moves only when advanced, so the whole cancelled move below takes no time.
    plat::ScopedClock useClock { clock };
    NavDeck deck(3);
    KXAutomaticTimerActionsExecutionManager* timers = deck.document->actionExecutionManager()->automaticTimerManager();
    std::vector<double> fired;
    auto ticking = KXUserObject::defaultObject<KXShadowedObject>();
    // Takes the place of the real runner: it notes when the ticking object fires, in seconds since
    // the start, and starts no action. It therefore has to post the finish notice itself, with the
    // event in its user info.
    timers->setActionsRunner([&](plat::Object* object, KXActionEvent* event, KXActionExecutionContext*, plat::Object*) {
        if (object == ticking.get()) fired.push_back(plat::Clock::now().sinceReferenceDate - kStart);
        plat::Dictionary info;
        info.set(KXActionsForObjectDidFinishEventKey, plat::Value(plat::Ref<plat::Object>(event)));
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXActionsForObjectDidFinishNotification, object, plat::Value(info));
    });
    ticking->setActor(plat::make<KXActor>().get());
    KXAutomaticTimer* timer = ticking->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    timer->setRunActionsAutomatically(true);
    timer->setDelayBeforeRunActionsAutomatically(0.1);
    deck.card(0)->addChild(ticking.get());
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
    // Gives Back a place to lead to before the move. Leaving card 0 pushes a second entry, and the
    // cancel must take that one away again and leave this one.
    history->pushCardWithTransition(deck.card(1), nullptr);
    deck.player()->presentationSync()->runAutomaticTimersAndArrivingActions();

    auto missing = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
        "", KXUID::UID().get(), nullptr);
    ASSERT_TRUE(deck.player()->startNavigationOperation(missing.get()));
    ASSERT_TRUE(idle(deck));
    ASSERT_EQ(missing->stage(), 14);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Cannot find card");

    ASSERT_EQ(history->backItems().size(), 1u) << "the card still shown is not a place to go back to";
    EXPECT_TRUE(KXSameUID(history->backItems()[0]->cardUID(), deck.card(1)->quorUID()));

    // The clock moves from timer to timer up to 0.15 s after the cancel.
    plat::RunLoop* loop = plat::RunLoop::main();
    for (const double target = kStart + 0.15;;) {
        // Jumps to the next timer, but not past the target. With the 0.1 s timer next, the clock
        // goes to 1000.1 and the timer fires; its next date lies beyond 1000.15, so the clock then
        // stops there and the loop ends after a last pass.
        const double step = std::min(loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate, target);
        // A timer may already be due, and then the clock stays where it is instead of being moved
        // back.
        if (plat::Clock::now().sinceReferenceDate < step) clock->advanceTo(plat::Date { step });
        loop->runInMode(plat::DefaultRunLoopMode, 0, false);
        if (step >= target) break;
    }
    ASSERT_EQ(fired.size(), 1u) << "the card's timers run again";
    EXPECT_NEAR(fired[0], 0.1, 1e-6);
    timers->stopAllAutomaticActionTimers();
    // The runner refers to locals of this test, so it is taken out once the timers have stopped.
    timers->setActionsRunner(nullptr);

    deck.document->goBack(nullptr);
    ASSERT_TRUE(idle(deck));
    EXPECT_EQ(deck.currentIndex(), 1);
}

TEST_F(PlayerNavigationController, ReplacingAMoveToAnotherStackByANextCardLeavesTheStacksLeaveActionsOut)
{
    NavDeck b(1);
    ASSERT_TRUE(b.saveAs(folder / "B.stack"));
    // A is saved, so that leaving it asks nothing.
    NavDeck a(3);
    NavDeck::giveAction(a.card(0), KXActionEvent::leave(), "hold 0", true);
    // Used by the second half, which starts from card 1 and needs an action that holds the
    // operation there.
    NavDeck::giveAction(a.card(1), KXActionEvent::leave(), "hold 1", true);
    NavDeck::giveAction(a.stack.get(), KXActionEvent::leave(), "leave A stack");
    ASSERT_TRUE(a.saveAs(folder / "A.stack"));
    actiontest::resetActionLog();
    auto away = toIndex(0, KXFileURLWithPath(folder / "B.stack"));
    ASSERT_TRUE(a.player()->startNavigationOperation(away.get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));

    a.document->goToNextCard(nullptr);
    ASSERT_TRUE(idle(a));
    // An extra pass lets a late leave action of the stack reach the log before its absence is
    // checked.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(away->stage(), 14);
    EXPECT_EQ(a.player()->document(), a.document.get());
    EXPECT_EQ(a.currentIndex(), 1);
    EXPECT_TRUE(logged("stop hold 0"));
    EXPECT_FALSE(logged("start leave A stack")) << "the operation carried out stays in the stack";

    // Replaced the other way round, the stack is left and its leave actions run.
    actiontest::resetActionLog();
    // The deck is at card 1 now, so this operation waits for "hold 1", and the move to B replaces
    // it while it stays within the stack.
    ASSERT_TRUE(a.player()->startNavigationOperation(toIndex(2).get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));
    plat::Ref<KXPlayerNavigationController> controller(a.player());
    ASSERT_TRUE(controller->startNavigationOperation(toIndex(0, KXFileURLWithPath(folder / "B.stack")).get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !controller->isNavigationOperationRunning(); }));
    EXPECT_TRUE(logged("start leave A stack"));
    EXPECT_EQ(controller->document()->filePath(), folder / "B.stack");
    controller->interruptAllNavigationOperations();
    controller->document()->setNavigationController(nullptr);
}

TEST_F(PlayerNavigationController, TheStackLeftForAnotherHasItsRunningActionsStoppedByItsOwnManager)
{
    // After the move the controller serves B's document; what still runs for A's stack is A's
    // manager's to stop.
    NavDeck b(1);
    ASSERT_TRUE(b.saveAs(folder / "B.stack"));
    NavDeck a(2);
    // Held open, so that the stack's action is still running when the controller leaves for B.
    NavDeck::giveAction(a.stack.get(), KXActionEvent::click(), "A stack playing", true);
    ASSERT_TRUE(a.saveAs(folder / "A.stack"));
    actiontest::resetActionLog();
    // Started through A's own manager and for the stack, not for a card, so leaving the card alone
    // gives no reason to stop it.
    a.document->actionExecutionManager()->runActionsForObjectWithEventInContextForRequestor(
        a.stack.get(), KXActionEvent::click(), a.document->actionExecutionContext(), nullptr);
    ASSERT_TRUE(quortest::runMainUntil([&] { return !actiontest::actionLog().waiting.empty(); }));

    plat::Ref<KXPlayerNavigationController> controller(a.player());
    ASSERT_TRUE(controller->startNavigationOperation(toIndex(0, KXFileURLWithPath(folder / "B.stack")).get()));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !controller->isNavigationOperationRunning(); }));
    ASSERT_NE(controller->document(), a.document.get());
    // By now the controller's document is B's, so asking that document's manager to stop the
    // action would not reach what A's manager started.
    EXPECT_TRUE(logged("stop A stack playing"));
    controller->document()->setNavigationController(nullptr);
}
