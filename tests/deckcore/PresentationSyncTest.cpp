// The presentation sync over a document's own action engine, with a small owner of its own as
// data source and delegate: when a navigation may go on (leave actions of the card, then of the
// stack on the next pass), closing the document behind its leave actions, replacing and
// cancelling an operation, and what leaving and arriving at a card do to its objects and timers.
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/player/KXPresentationSync.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "tests/support/MainLoopWaiting.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace actiontest;
using namespace documenttest;

namespace {

// Answers the document's stack, card, manager and a run context; notes what it is told.
class SyncTestOwner : public plat::Object, public KXPresentationSyncDataSource, public KXPresentationSyncDelegate {
    QUOR_OBJECT(SyncTestOwner, plat::Object)
public:
    // Borrowed pointers: the fixture holds the references and fills both in SetUp. The answers
    // below read them at the moment they are asked, so both must be set before the sync gets this
    // owner as its data source.
    KXDocument* document = nullptr;
    KXActionExecutionContext* context = nullptr;
    // One word for each delegate call, in the order the calls come. The tests compare the whole
    // list, so an extra, absent or reordered call fails them.
    std::vector<std::string> heard;

    KXStack* currentStackForPresentationSync(KXPresentationSync*) override { return document->existingStack(); }
    KXCard* currentCardForPresentationSync(KXPresentationSync*) override { return document->currentCard(); }
    KXActionExecutionManager* actionExecutionManagerForPresentationSync(KXPresentationSync*) override
    {
        return document->actionExecutionManager();
    }
    KXActionExecutionContext* actionExecutionContextForPresentationSync(KXPresentationSync*) override
    {
        return context;
    }
    void readyToPerformGoToStack(KXPresentationSync*) override { heard.push_back("stack"); }
    void readyToPerformGoToCard(KXPresentationSync*) override { heard.push_back("card"); }
    void readyToPerformNavigationOperation(KXPresentationSync*) override { heard.push_back("ready"); }
};

// A card object that plays, and that needs setting up before its card shows.
class SyncTestPlayable : public KXShadowedObject, public KXPlayableObjectAttributes, public KXNodePrimarySetup {
    QUOR_OBJECT(SyncTestPlayable, KXShadowedObject)
public:
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object*) override { playing = true; }
    void quorStop() override { playing = false; }
    // Only notes the card, so a test can tell both which card the setup was for and how often it
    // was asked for.
    void performPrimarySetupOnCard(KXCard* card) override { setUpOn.push_back(card); }

    bool playing = false;
    std::vector<KXCard*> setUpOn;
};

} // namespace

QUOR_DEFINE_CLASS(SyncTestOwner, "SyncTestOwner")
QUOR_DEFINE_CLASS(SyncTestPlayable, "SyncTestPlayable", [](plat::Class& c) {
    // The class lists both interfaces here as well as among its C++ bases; the two lists have to
    // be kept in step.
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXNodePrimarySetup::protocol());
})

namespace {

// gtest builds a new fixture for each test, so document, context, owner and sync are never shared
// between tests. Requests go into the sync, the owner answers its questions and hears its calls,
// and the shared action log shows which actions started or were stopped. That log outlives a
// fixture, which is why it is reset on both sides of a test.
class PresentationSync : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        resetActionLog();
        // The card to arrive at, reached as card(1). The current card is then set to card(0), the
        // one the tests leave.
        auto second = KXUserObject::defaultObject<KXCard>();
        document->stack()->addChild(second.get());
        document->setCurrentCard(card(0));
        context->activate();
        owner->document = document.get();
        owner->context = context.get();
        sync->setDataSource(owner.get());
        sync->setDelegate(owner.get());
    }
    void TearDown() override
    {
        // Queues and timers stop first, then one pass of the main loop lets work that is already
        // posted run while the sync still has its owner. Only after that are data source and
        // delegate taken away.
        manager()->stopAllActionQueues();
        manager()->automaticTimerManager()->stopAllAutomaticActionTimers();
        quortest::runMainPass();
        sync->setDataSource(nullptr);
        sync->setDelegate(nullptr);
        resetActionLog();
        DocumentTestBase::TearDown();
    }

    KXCard* card(size_t index) { return plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(index)); }
    KXActionExecutionManager* manager() { return document->actionExecutionManager(); }
    KXAutomaticTimerActionsExecutionManager* timers() { return manager()->automaticTimerManager(); }
    // One action of `object` for `event`, finishing at once or when told.
    void giveAction(KXUserObject* object, KXActionEvent* event, const std::string& name, bool told = false)
    {
        // An actor that is already there is kept, but its action list is set as a whole. Calling
        // this again for the same object, as the loops below do, therefore leaves one action and
        // not two.
        if (!object->actor()) object->setActor(plat::make<KXActor>().get());
        auto action = makeAction(name, { .told = told });
        action->setEvents({ plat::Ref<KXActionEvent>(event) });
        object->actor()->setActions({ action });
    }
    // Looks for a whole entry such as "start card leave" anywhere since the last reset; it says
    // nothing about order or number.
    bool logged(const std::string& entry) const
    {
        const auto& entries = actionLog().entries;
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // Members are destroyed in reverse order, so the pool, declared first, drains last, after
    // sync, owner, context and document have let go of their references. The context is also built
    // from the document and has to stay below it.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(document.get());
    plat::Ref<SyncTestOwner> owner = plat::make<SyncTestOwner>();
    plat::Ref<KXPresentationSync> sync = plat::make<KXPresentationSync>();
};

TEST_F(PresentationSync, NothingToWaitForIsReadyWithinTheRequest)
{
    const struct {
        const char* name;
        // The order of the cases matters: the action given in the second stays on card(0), so the
        // case without leave actions has to come first. That action would finish only when told,
        // so had it started, "ready" could not be heard within the request.
        bool leaveAction, switchedOff;
    } cases[] = { { "no leave actions", false, false }, { "leave actions switched off", true, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->heard.clear();
        if (c.leaveAction) giveAction(card(0), KXActionEvent::leave(), "card leave", true);
        manager()->setLeaveActionsDisabled(c.switchedOff);
        // The target is announced before the operation is requested. No stack is announced here,
        // so "stack" must not be heard.
        sync->willGoToCard();
        sync->requestNavigationOperation();
        EXPECT_EQ(owner->heard, (std::vector<std::string> { "card", "ready" }));
        EXPECT_FALSE(sync->isPerformingLeaveActions());
        EXPECT_FALSE(logged("start card leave"));
        // Ends this operation, so that the next case begins with a new one.
        sync->navigationOperationCompleted();
        manager()->setLeaveActionsDisabled(false);
    }
}

TEST_F(PresentationSync, LeavingTheStackRunsItsLeaveActionsOnTheNextPassThenIsReady)
{
    // With the switch off, the card is ready at once; the stack's leave actions still run on the
    // next pass, the switch being back on by then.
    for (bool switchedOff : { false, true }) {
        SCOPED_TRACE(switchedOff ? "switched off" : "switched on");
        owner->heard.clear();
        resetActionLog();
        // The card's action waits to be told while the stack's finishes at once. This lets the
        // test stop between the two, and the one pass below is enough to get from the stack's
        // start to "ready".
        giveAction(card(0), KXActionEvent::leave(), "card leave", true);
        giveAction(document->stack(), KXActionEvent::leave(), "stack leave");
        manager()->setLeaveActionsDisabled(switchedOff);
        sync->willGoToStack();
        sync->willGoToCard();
        sync->requestNavigationOperation();
        manager()->setLeaveActionsDisabled(false);
        if (!switchedOff) {
            // The card's action is still running, so not even "card" may be heard yet.
            EXPECT_TRUE(owner->heard.empty());
            ASSERT_TRUE(finishWaiting("card leave"));
        }
        EXPECT_EQ(owner->heard, std::vector<std::string> { "card" });
        EXPECT_FALSE(logged("start stack leave")) << "not within the card's end";
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_TRUE(logged("start stack leave"));
        EXPECT_EQ(owner->heard, (std::vector<std::string> { "card", "stack", "ready" }));
        sync->navigationOperationCompleted();
    }
}

TEST_F(PresentationSync, ClosingWaitsForTheLeaveActionsOnceAndNotBehindAWaitingNavigation)
{
    int closes = 0, secondCloses = 0;
    giveAction(card(0), KXActionEvent::leave(), "card leave", true);
    giveAction(document->stack(), KXActionEvent::leave(), "stack leave");

    // No navigation: the card's, then the stack's leave actions, then the document may close.
    // A second closing meanwhile is not heard.
    sync->documentWillCloseWithDelegate([&] { ++closes; });
    EXPECT_TRUE(sync->isDocumentClosing());
    // Asked for while the first closing waits. Its callback is dropped, not queued: secondCloses
    // is still 0 after the first closing is done.
    sync->documentWillCloseWithDelegate([&] { ++secondCloses; });
    ASSERT_TRUE(finishWaiting("card leave"));
    // The card is done, but the stack's leave actions wait for the next pass, so the document may
    // not close yet.
    EXPECT_EQ(closes, 0);
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_TRUE(logged("start stack leave"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(secondCloses, 0);
    EXPECT_FALSE(sync->isDocumentClosing());
    EXPECT_FALSE(sync->isPerformingLeaveActions()) << "a close the user refuses later runs them again";

    // A navigation waits for the card's leave actions: the document closes at once.
    sync->willGoToCard();
    sync->requestNavigationOperation();
    ASSERT_TRUE(sync->isPerformingLeaveActions());
    // The callback runs inside this call: the card's action is not told to finish and no pass runs
    // in between, yet closes goes from 1 to 2.
    sync->documentWillCloseWithDelegate([&] { ++closes; });
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(sync->isDocumentClosing());
    EXPECT_FALSE(sync->isPerformingLeaveActions());
}

TEST_F(PresentationSync, StoppingLeaveActionsEndsTheWaitAndKeepsTheTimersWhileEndingThePresentationStopsThem)
{
    sync->runAutomaticTimersAndArrivingActions();
    // Checked before anything is stopped; otherwise the later checks on running timers would prove
    // little.
    ASSERT_TRUE(timers()->isAutomaticTimerActionsForStackRunning());
    giveAction(card(0), KXActionEvent::leave(), "card leave", true);
    sync->willGoToCard();
    sync->requestNavigationOperation();
    ASSERT_TRUE(owner->heard.empty());

    // A replacing operation that stays in the stack relies on the stack's timers going on.
    sync->stopLeaveActions();
    EXPECT_TRUE(logged("stop card leave"));
    // A stopped wait ends as a finished one does: the delegate hears "card" and then "ready", and
    // the navigation can go on.
    EXPECT_EQ(owner->heard, (std::vector<std::string> { "card", "ready" }));
    EXPECT_TRUE(timers()->isAutomaticTimerActionsForStackRunning());
    EXPECT_TRUE(timers()->isAutomaticTimerActionsForCardRunning());

    sync->endPresentation();
    EXPECT_FALSE(timers()->isAutomaticTimerActionsForStackRunning());
    EXPECT_FALSE(timers()->isAutomaticTimerActionsForCardRunning());
}

TEST_F(PresentationSync, AfterACancelTheCardsObjectTimersRunAgainButItsArriveTimerDoesNot)
{
    constexpr double kStart = 1000;
    // Time stands still unless the test advances it, so the run times below are exact and can be
    // compared for equality.
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { kStart });
    plat::ScopedClock useClock { clock };
    std::map<std::string, std::vector<double>> runs;
    // Takes the place of really running the actions: it notes who ran and when, counted from
    // kStart. Since nothing else would report the end, it posts the finish notification itself,
    // with the object as sender and the event in the info.
    timers()->setActionsRunner(
        [&](plat::Object* object, KXActionEvent* event, KXActionExecutionContext*, plat::Object*) {
            const char* who = object == card(0) ? "card" : object == document->stack() ? "stack" : "object";
            runs[who].push_back(plat::Clock::now().sinceReferenceDate - kStart);
            plat::Dictionary info;
            info.set(KXActionsForObjectDidFinishEventKey, plat::Value(plat::Ref<plat::Object>(event)));
            plat::NotificationCenter::defaultCenter().postNotificationName(
                KXActionsForObjectDidFinishNotification, object, plat::Value(info));
        });
    // Moves the clock from one timer to the next up to `seconds` after the start.
    auto runUntil = [&](double seconds) {
        const double target = kStart + seconds;
        plat::RunLoop* loop = plat::RunLoop::main();
        for (;;) {
            // For a target of 1.5 with timers due at 0.5 and 1, the steps are 0.5, 1 and then 1.5.
            // Jumping straight to the target would make both timers run at 1.5.
            const double step = std::min(loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate, target);
            // A timer that is already overdue gives a step in the past; the clock is not set back
            // for it.
            if (plat::Clock::now().sinceReferenceDate < step) clock->advanceTo(plat::Date { step });
            loop->runInMode(plat::DefaultRunLoopMode, 0, false);
            // Reaching the target is not enough: a run may have set another timer due at or before
            // it, so the loop goes on until the next one lies later.
            if (step >= target && loop->nextTimerDate(plat::DefaultRunLoopMode).sinceReferenceDate > target) return;
        }
    };
    card(0)->setActor(plat::make<KXActor>().get());
    KXAutomaticTimer* arrive = card(0)->actor()->automaticTimerForActionEvent(KXActionEvent::arrive());
    arrive->setRunActionsAutomatically(true);
    // Half a second against the object's full second keeps the two runs apart in time.
    arrive->setDelayBeforeRunActionsAutomatically(0.5);
    auto object = KXUserObject::defaultObject<SyncTestPlayable>();
    object->setActor(plat::make<KXActor>().get());
    KXAutomaticTimer* repeating = object->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    repeating->setRunActionsAutomatically(true);
    repeating->setDelayBeforeRunActionsAutomatically(1);
    card(0)->addChild(object.get());

    sync->runAutomaticTimersAndArrivingActions();
    runUntil(1.5);
    EXPECT_EQ(runs["card"], std::vector<double> { 0.5 });
    EXPECT_EQ(runs["object"], std::vector<double> { 1 });

    // Stage 11 left the card, then the operation was cancelled.
    sync->willLeaveCard(card(0));
    runUntil(3);
    // The card was left at 1.5. A timer still going would have run by 3, so the count staying at 1
    // shows that it was held.
    EXPECT_EQ(runs["object"].size(), 1u);
    sync->resumeAfterCancel(card(0));
    EXPECT_FALSE(timers()->isPaused());
    EXPECT_TRUE(timers()->isAutomaticTimerActionsForCardRunning());
    runUntil(4.5);
    // The object's delay starts anew on resuming: 3 plus 1 gives 4, and the time spent away does
    // not count.
    EXPECT_EQ(runs["object"], (std::vector<double> { 1, 4 }));
    EXPECT_EQ(runs["card"], std::vector<double> { 0.5 }) << "the arrive actions ran when the card was reached";
    // The runner refers to local variables of this test, and TearDown still runs a pass of the
    // main loop after they are gone.
    timers()->setActionsRunner(nullptr);
}

TEST_F(PresentationSync, LeavingACardStopsItsPlayersAndDropsItsTemporaryObjectsArrivingSetsTheNextUp)
{
    auto playing = KXUserObject::defaultObject<SyncTestPlayable>();
    playing->playing = true;
    card(0)->addChild(playing.get());
    auto temporary = KXUserObject::defaultObject<KXShadowedObject>();
    card(0)->addTemporaryQuorChild(temporary.get());
    auto kept = KXUserObject::defaultObject<KXShadowedObject>();
    card(1)->addTemporaryQuorChild(kept.get());
    auto next = KXUserObject::defaultObject<SyncTestPlayable>();
    card(1)->addChild(next.get());
    // Building the scene may have left undo steps; with those cleared, canUndo below speaks only
    // of leaving the card.
    document->undoManager()->removeAllActions();

    // Both halves of leaving run before anything is checked, so the test does not settle which of
    // them stops players or drops temporary objects.
    sync->willLeaveCard(card(0));
    sync->didLeaveCard(card(0));
    EXPECT_FALSE(playing->playing);
    EXPECT_EQ(temporary->quorParent(), nullptr);
    EXPECT_EQ(document->stack()->temporaryObjects(), std::vector<KXNode*> { kept.get() })
        << "another card's temporary objects stay";
    EXPECT_FALSE(document->undoManager()->canUndo()) << "nothing the user did";

    sync->willArriveCard(card(1));
    EXPECT_EQ(next->setUpOn, std::vector<KXCard*> { card(1) });
    // This object can be set up too, but it sits on card(0), and only the objects of the card
    // arrived at are asked.
    EXPECT_TRUE(playing->setUpOn.empty());
}

TEST_F(PresentationSync, TheStacksDefaultActionsRunOnArrivingFromAnotherStackNotWhenThePresentationStarts)
{
    giveAction(document->stack(), KXActionEvent::defaultEvent(), "stack default");
    sync->runAutomaticTimersAndArrivingActions();
    // Also makes the last check meaningful: the log is not reset in between, so the entry found
    // there must come from didArriveStack.
    EXPECT_FALSE(logged("start stack default"));
    sync->didArriveStack(document->stack());
    EXPECT_TRUE(logged("start stack default"));
}

} // namespace
