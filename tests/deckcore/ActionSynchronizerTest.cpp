// The synchronizer: synchronous actions hold the list, asynchronous ones do not; a finish inside
// a start goes on within the call; a sheet holds the next start; stops; refused actions.
#include "ActionTestSupport.h"
#include "deckcore/actions/KXActionSynchronizer.h"

#include <gtest/gtest.h>

using namespace actiontest;
using plat::Ref;

namespace {

// The counter tells the end of the whole list apart from the finish of one action, and keeps the
// names in the order of the finishes, which may differ from the order of the starts.
struct EndCounter : KXActionSynchronizerDelegate {
    int ends = 0;
    std::vector<std::string> finished;
    void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer*) override { ++ends; }
    void actionSynchronizerDidFinishAction(KXActionSynchronizer*, KXAction* action) override
    {
        // The cast is unchecked, so a list run through this fixture may hold only actions of type
        // TestAction, as makeAction gives by default.
        finished.push_back(static_cast<TestAction*>(action)->name());
    }
};

class ActionSynchronizerTest : public ::testing::Test {
protected:
    void SetUp() override { resetActionLog(); }
    void TearDown() override
    {
        // The delegate is a plain member of the fixture. It is taken off before the log lets go of
        // its waiting actions, so nothing set off by their release can reach it.
        if (synchronizer) synchronizer->setDelegate(nullptr);
        resetActionLog();
    }
    void run(std::vector<Ref<KXAction>> actions)
    {
        // The delegate must be set before the start: with actions that finish inside their start,
        // or with no actions, the list ends within startInContext and the end would go uncounted.
        synchronizer = KXActionSynchronizer::initWithActions(std::move(actions));
        synchronizer->setDelegate(&counter);
        synchronizer->startInContext(context.get());
    }
    std::vector<std::string>& log() { return actionLog().entries; }

    Ref<TestContext> context = plat::make<TestContext>();
    EndCounter counter;
    Ref<KXActionSynchronizer> synchronizer;
};

using Log = std::vector<std::string>;

TEST_F(ActionSynchronizerTest, AsynchronousActionsStartInOneCallAndTheListEndsOnceAfterTheLast)
{
    Made async { .told = true, .synchronous = false };
    run({ makeAction("A", async), makeAction("B", async), makeAction("C", async) });
    EXPECT_EQ(log(), (Log { "start A", "start B", "start C" }));
    EXPECT_TRUE(synchronizer->isRunning());
    // Finishes in another order than the starts.
    ASSERT_TRUE(finishWaiting("B"));
    ASSERT_TRUE(finishWaiting("C"));
    // Two of the three runs are finished, but A still runs, so the list has not ended.
    EXPECT_EQ(counter.ends, 0);
    ASSERT_TRUE(finishWaiting("A"));
    EXPECT_EQ(counter.ends, 1);
    EXPECT_EQ(counter.finished, (Log { "B", "C", "A" }));
    EXPECT_FALSE(synchronizer->isRunning());
}

TEST_F(ActionSynchronizerTest, ASynchronousActionHoldsTheNextStartUntilItsFinish)
{
    // A is synchronous by default and told, so its start returns with the run unfinished and B
    // stays in actionsToStart, which therefore holds one action.
    run({ makeAction("A", { .told = true }), makeAction("B", { .told = true, .synchronous = false }) });
    EXPECT_EQ(log(), (Log { "start A" }));
    ASSERT_EQ(synchronizer->actionsToStart().size(), 1u);
    ASSERT_TRUE(finishWaiting("A"));
    EXPECT_EQ(log(), (Log { "start A", "start B" }));
    ASSERT_TRUE(finishWaiting("B"));
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, FinishesInsideTheirStartsRunTheWholeListWithinTheCall)
{
    // None is told, so each calls notifyDidFinish from inside its own start and the synchronizer
    // is entered again before that start returns. The list must still end once, not once per
    // level.
    run({ makeAction("A"), makeAction("B", { .synchronous = false }), makeAction("C") });
    EXPECT_EQ(log(), (Log { "start A", "start B", "start C" }));
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, ASecondFinishOfOneStartDoesNotStartTheNextAction)
{
    run({ makeAction("A", { .told = true }), makeAction("B", { .told = true }), makeAction("C") });
    // This reference keeps A usable after finishWaiting has taken it out of the log.
    Ref<KXAction> first = synchronizer->actions()[0];
    ASSERT_TRUE(finishWaiting("A"));
    // B is running now. If this repeated finish of A were taken for the finish of B, C would start
    // here.
    first->notifyDidFinish();
    EXPECT_EQ(log(), (Log { "start A", "start B" }));
    ASSERT_TRUE(finishWaiting("B"));
    EXPECT_EQ(log(), (Log { "start A", "start B", "start C" }));
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, AnOpenSheetHoldsTheNextStartUntilItEnds)
{
    context->sheetRunning = true;
    run({ makeAction("A"), makeAction("B") });
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(synchronizer->isWaitingForSheet());
    // Asked again while waiting: still one wait, so the end of the sheet starts the list once.
    synchronizer->runNextAction();
    context->endSheet();
    EXPECT_EQ(log(), (Log { "start A", "start B" }));
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, ASheetOpenedWhileAnActionRunsHoldsTheActionAfterIt)
{
    run({ makeAction("A", { .told = true }), makeAction("B") });
    // The sheet opens after A has started, so it is the finish of A that meets it, and B must not
    // start inside finishWaiting.
    context->sheetRunning = true;
    ASSERT_TRUE(finishWaiting("A"));
    EXPECT_EQ(log(), (Log { "start A" }));
    context->endSheet();
    EXPECT_EQ(log(), (Log { "start A", "start B" }));
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, StopStopsTheRunningActionsAndNothingLaterStarts)
{
    // A is asynchronous, so B starts beside it; B is synchronous and holds C back. The stop
    // therefore finds two running actions and one not yet started.
    Made unstoppable { .told = true, .synchronous = false, .stoppable = false };
    run({ makeAction("A", unstoppable), makeAction("B", { .told = true }), makeAction("C") });
    // Stopping B calls its notifyDidFinish, which would normally start C. The log shows that a
    // stopped synchronizer starts nothing on a finish.
    synchronizer->stop(nullptr);
    // B is stopped and ends at once; A cannot be stopped and runs on, and ends the list.
    EXPECT_EQ(log(), (Log { "start A", "start B", "stop B" }));
    EXPECT_EQ(counter.ends, 0);
    ASSERT_TRUE(finishWaiting("A"));
    EXPECT_EQ(counter.ends, 1);
    EXPECT_EQ(log(), (Log { "start A", "start B", "stop B" }));
}

TEST_F(ActionSynchronizerTest, StopWhileWaitingWithNothingRunningEndsAtOnce)
{
    context->sheetRunning = true;
    run({ makeAction("A") });
    // The list is held by the sheet and no run is left whose finish could end it, so stop itself
    // has to report the end.
    synchronizer->stop(nullptr);
    EXPECT_EQ(counter.ends, 1);
    EXPECT_FALSE(synchronizer->isWaitingForSheet());
    context->endSheet(); // heard by nobody: nothing starts, nothing ends twice
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, RefusedActionsAreSkippedWithTheContextsNotice)
{
    context->refuses = true;
    // The context answers no to canRunAction, so A gets no start and hence no finish; the list
    // must move past it by itself to reach its end.
    run({ makeAction("A") });
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(context->refused, (Log { "A" }));
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(ActionSynchronizerTest, AnEmptyListEndsAtOnce)
{
    // With no action there is no finish to wait for, so the end comes from within startInContext.
    run({});
    EXPECT_EQ(counter.ends, 1);
}

} // namespace
