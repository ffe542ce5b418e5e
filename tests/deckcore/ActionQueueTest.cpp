// The queue: which actions run and in which groups, the order the "ActionsOrder" rules give,
// limited mode, and its start and end notices.
#include "ActionTestSupport.h"
#include "deckcore/actions/KXActionGroup.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/library/KXGoogleEarthAction.h"
#include "deckcore/library/KXOpenLocationAction.h"
#include "deckcore/util/objects/KXUID.h"

#include <gtest/gtest.h>

using namespace actiontest;
using plat::Ref;

namespace {

using Names = std::vector<std::string>;

// Builds one entry of the order dictionary. With both flags true the kind named first runs before
// the second, and with only the first flag true it runs after it.
plat::Value rule(bool synchronous, bool higher)
{
    plat::Dictionary d;
    d.set("synchronous", synchronous);
    d.set("hasHigherPriority", higher);
    return plat::Value(std::move(d));
}

// order[first][second] = {synchronous, hasHigherPriority}, for each entry.
struct Rule {
    const char* first;
    const char* second;
    // When false the entry gives no order at all, whatever the other flag says.
    bool synchronous;
    bool higher;
};
// Builds the nested dictionary from a flat list, so that a case can be written as one row for each
// rule.
plat::Dictionary rules(const std::vector<Rule>& list)
{
    plat::Dictionary all;
    for (const auto& r : list) {
        // Takes up the row already there for this first kind. Starting from an empty one each time
        // would lose the earlier rules of a kind that is named first more than once.
        plat::Dictionary row = all[r.first].isDictionary() ? all[r.first].asDictionary() : plat::Dictionary();
        row.set(r.second, rule(r.synchronous, r.higher));
        all.set(r.first, plat::Value(std::move(row)));
    }
    return all;
}

// The names of the sub-actions of each group.
std::vector<Names> groupNames(KXActionQueue* queue)
{
    // Test actions are listed by their given name and others by their type, so one expected list
    // can mix both.
    std::vector<Names> groups;
    for (const auto& group : queue->actionGroups()) {
        Names names;
        for (const auto& action : group->subActions())
            if (auto* test = plat::objectCast<TestAction>(action.get()))
                names.push_back(test->name());
            else
                names.push_back(action->actionType());
        groups.push_back(names);
    }
    return groups;
}

class ActionQueueTest : public ::testing::Test {
protected:
    void SetUp() override { resetActionLog(); }
    void TearDown() override { resetActionLog(); }

    // Builds the queue directly rather than asking the actor, so an empty queue comes back for
    // inspection. Each call replaces the actions the shared object had before.
    Ref<KXActionQueue> queueFor(std::vector<Ref<KXAction>> actions, KXActionEvent* event = KXActionEvent::click())
    {
        object->setActions(std::move(actions), event);
        return KXActionQueue::initWithActionEventAndActorCallingObject(event, object->actor.get(), object.get());
    }

    Ref<ActingObject> object = plat::make<ActingObject>();
    Ref<TestContext> context = plat::make<TestContext>();
};

struct OrderCase {
    const char* what;
    std::vector<Rule> rules;
    // Makes A a DerivedTestAction, whose base is FirstTestAction, to see whether a rule for the
    // base reaches it.
    bool firstIsDerived;
    Names expected;
};

TEST_F(ActionQueueTest, OrderRulesSortTheOrderedGroup)
{
    // A (first kind), B (other kind), C (third kind), in this stored order.
    const char* first = "RunTestFirstAction";
    const char* other = "RunTestOtherAction";
    const char* third = "RunTestThirdAction";
    const char* derived = "RunTestDerivedAction";
    // Stored A, B, C comes out as C, B, A without rules. With "A before C" the result is B, A, C:
    // C has moved behind A. A rule that already agrees with the reversed order, such as "A after
    // C", changes nothing.
    const OrderCase cases[] = {
        { "no rule: reverse stored order", {}, false, { "C", "B", "A" } },
        { "A before C", { { first, third, true, true } }, false, { "B", "A", "C" } },
        { "A after C", { { first, third, true, false } }, false, { "C", "B", "A" } },
        { "written as C before A", { { third, first, true, true } }, false, { "C", "B", "A" } },
        { "written as C after A", { { third, first, true, false } }, false, { "B", "A", "C" } },
        { "not synchronous: no order", { { third, first, false, false } }, false, { "C", "B", "A" } },
        { "a kind uses its base's rule", { { first, third, true, true } }, true, { "B", "A", "C" } },
        { "the exact kinds win over the base", { { first, third, true, true }, { derived, third, true, false } }, true,
            { "C", "B", "A" } },
        { "a cycle still lists every action",
            { { first, other, true, true }, { other, third, true, true }, { third, first, true, true } }, false,
            { "A", "B", "C" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be in force before the queue is made, because the groups are read from the queue
        // without starting it.
        KXActionQueue::ScopedActionsOrder order(rules(c.rules));
        // Both branches are converted to the base reference, since the conditional needs one
        // common type.
        Ref<KXAction> a = c.firstIsDerived ? Ref<KXAction>(makeAction<DerivedTestAction>("A"))
                                           : Ref<KXAction>(makeAction<FirstTestAction>("A"));
        Ref<KXActionQueue> queue = queueFor({ a, makeAction<OtherTestAction>("B"), makeAction<ThirdTestAction>("C") });
        ASSERT_TRUE(queue);
        // Comparing with a single list also checks that the three actions share one group.
        EXPECT_EQ(groupNames(queue.get()), std::vector<Names> { c.expected });
    }
}

TEST_F(ActionQueueTest, ARuleFoundTheOtherWayRoundAnswersWithItsPriorityInverted)
{
    KXActionQueue::ScopedActionsOrder order(rules({ { "RunTestThirdAction", "RunTestFirstAction", true, true } }));
    auto a = makeAction<FirstTestAction>("A");
    auto c = makeAction<ThirdTestAction>("C");
    // The only rule is written from third to first with priority true. Asked from first to third
    // it is still found, but the answer says false, so that both directions describe the same
    // order.
    plat::Value found = KXActionQueue::orderForSourceActionDestinationAction(a.get(), c.get());
    ASSERT_TRUE(found.isDictionary());
    EXPECT_FALSE(found["hasHigherPriority"].asBool());
    EXPECT_TRUE(KXActionQueue::orderForSourceActionDestinationAction(c.get(), a.get())["hasHigherPriority"].asBool());
    EXPECT_TRUE(
        KXActionQueue::orderForSourceActionDestinationAction(a.get(), makeAction<OtherTestAction>("B").get()).isNull());
    // Listed from the exact class down to the root. This is the order in which a more specific
    // rule comes before its base's, as in the case where the exact kinds win.
    EXPECT_EQ(KXActionQueue::allTypesForAction(makeAction<DerivedTestAction>("D").get()),
        (Names { "RunTestDerivedAction", "RunTestFirstAction", "RunTestAction", "KXNBAAction", "KXAction" }));
}

TEST_F(ActionQueueTest, TheShippedRulesAreReadFromTheResources)
{
    // No rules are put in place in this test, so the dictionary is the one from the resources.
    const plat::Value& shipped = KXActionQueue::actionsOrderDictionary();
    ASSERT_TRUE(shipped.isDictionary());
    EXPECT_TRUE(shipped["KXSetVolumeAction"]["KXPlayMovieAction"]["hasHigherPriority"].asBool());
}

TEST_F(ActionQueueTest, InvalidActionsAreLeftOutUnlessTheyCanStartInvalid)
{
    KXActionQueue::ScopedActionsOrder order({});
    // Of A, B and C only A drops out: B is invalid as well but may start that way. The remaining
    // two appear in reverse stored order.
    Ref<KXActionQueue> queue = queueFor({ makeAction<FirstTestAction>("A", { .invalid = true }),
        makeAction<OtherTestAction>("B", { .invalid = true, .startsInvalid = true }),
        makeAction<ThirdTestAction>("C") });
    EXPECT_EQ(groupNames(queue.get()), (std::vector<Names> { { "C", "B" } }));
    // Nothing valid: an empty queue, which the actor does not hand out.
    EXPECT_TRUE(queueFor({ makeAction("A", { .invalid = true }) })->isEmpty());
    // Uses the actions left on the object by the call just above, whose only action is invalid.
    EXPECT_FALSE(object->actor->actionQueueForEventCallingObject(KXActionEvent::click(), object.get()));
}

// The kinds the queue sets aside, by the classes of the action library.
TEST_F(ActionQueueTest, SoundChangeCardAndQuitRunInGroupsOfTheirOwn)
{
    KXActionQueue::ScopedActionsOrder order({});
    // A sound action is valid when it has something to do: here, a sound to stop.
    auto sound = [] {
        Ref<KXPlaySoundAction> action = objectCast<KXPlaySoundAction>(KXAction::actionOfType("KXPlaySoundAction"));
        // A fresh identifier is enough: the action needs some sound to stop in order to be valid,
        // not one that is playing.
        action->addSoundUIDToStopWithFadeOutTime(KXUID::UID().get(), 0);
        return Ref<KXAction>(action.get());
    };
    // Two sound actions go in, but the first group shows a single entry. The volume action is not
    // set aside and stays with the message in the middle group.
    Ref<KXActionQueue> queue = queueFor({ KXAction::actionOfType("KXShowMessageAction"), sound(),
        KXAction::actionOfType("KXNextCardAction"), KXAction::actionOfType("KXSetVolumeAction"), sound() });
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->actionGroups().size(), 3u);
    EXPECT_EQ(groupNames(queue.get()),
        (std::vector<Names> {
            { "KXPlaySoundAction" }, { "KXSetVolumeAction", "KXShowMessageAction" }, { "KXNextCardAction" } }));
    // The sound is not waited for; the rest are.
    EXPECT_FALSE(queue->actionGroups()[0]->isSynchronous());
    // The middle group is waited for before the card change, which would otherwise start while the
    // message is still up.
    EXPECT_TRUE(queue->actionGroups()[1]->isSynchronous());
    EXPECT_TRUE(queue->actionGroups()[2]->isSynchronous());
}

TEST_F(ActionQueueTest, AnOpenLocationOrMapPlacemarkThatQuitsRunsLastInPlaceOfTheQuitAction)
{
    KXActionQueue::ScopedActionsOrder order({});
    auto location = plat::make<KXOpenLocationAction>();
    // This flag alone moves the action out of the ordinary group and into the last one.
    location->setQuitAfterLaunch(true);
    Ref<KXActionQueue> queue
        = queueFor({ KXAction::actionOfType("KXQuitAction"), location, makeAction<FirstTestAction>("A") });
    ASSERT_TRUE(queue);
    // The quit action is missing from the groups altogether, since the location action takes its
    // place.
    EXPECT_EQ(groupNames(queue.get()), (std::vector<Names> { { "A" }, { "KXOpenLocationAction" } }));
    // Without the flag it is an ordinary action, and the quit action takes the last group.
    location->setQuitAfterLaunch(false);
    // The same location action is used again with the flag off: it goes back among the ordinary
    // actions, in reverse stored order, and the quit action returns.
    queue = queueFor({ KXAction::actionOfType("KXQuitAction"), location, makeAction<FirstTestAction>("A") });
    EXPECT_EQ(groupNames(queue.get()), (std::vector<Names> { { "A", "KXOpenLocationAction" }, { "KXQuitAction" } }));
    // The map placemark's flag is its inner open-location action's.
    auto map = plat::make<KXGoogleEarthAction>();
    map->setQuitAfterLaunch(true);
    queue = queueFor({ KXAction::actionOfType("KXQuitAction"), map, makeAction<FirstTestAction>("A") });
    EXPECT_EQ(groupNames(queue.get()), (std::vector<Names> { { "A" }, { "KXGoogleEarthAction" } }));
}

TEST_F(ActionQueueTest, TheQueueAnnouncesItsStartAndItsEndOnce)
{
    KXActionQueue::ScopedActionsOrder order({});
    // Made before the queue, so that no notice can be missed. It hears these two names from any
    // queue.
    NoticeRecorder recorder({ KXActionQueueWillStartNotification, KXActionQueueDidFinishNotification });
    // A waits to be finished and B does not. Without rules B starts first, and A then keeps the
    // queue running.
    Ref<KXActionQueue> queue
        = queueFor({ makeAction<FirstTestAction>("A", { .told = true }), makeAction<OtherTestAction>("B") });
    queue->startInContext(context.get());
    EXPECT_EQ(actionLog().entries, (Names { "start B", "start A" }));
    EXPECT_TRUE(queue->isRunning());
    // Only the start has been announced so far; the end must wait for A even though B is done.
    ASSERT_EQ(recorder.notices.size(), 1u);
    ASSERT_TRUE(finishWaiting("A"));
    ASSERT_EQ(recorder.notices.size(), 2u);
    EXPECT_EQ(recorder.notices[1].name, KXActionQueueDidFinishNotification);
    EXPECT_EQ(recorder.notices[1].object.get(), queue.get());
    EXPECT_FALSE(queue->isRunning());
}

TEST_F(ActionQueueTest, TheCopiesRunForTheCallingObject)
{
    KXActionQueue::ScopedActionsOrder order({});
    // Kept by the test so that the running action can be compared with the stored one.
    Ref<KXAction> stored = makeAction("A", { .told = true });
    Ref<KXActionQueue> queue = queueFor({ stored });
    queue->startInContext(context.get());
    ASSERT_EQ(actionLog().waiting.size(), 1u);
    KXAction* running = actionLog().waiting[0].get();
    // The queue runs a copy, so whatever the run does to its action stays off the stored one.
    EXPECT_NE(running, stored.get());
    EXPECT_EQ(running->quorObject(), object.get());
    // Ends the waiting action without finishWaiting; no context or sender is needed for it.
    queue->stop(nullptr);
    EXPECT_FALSE(queue->isRunning());
}

struct LimitedCase {
    const char* what;
    KXActionEvent* event;
    bool takeaway;
    // Expected of the queue and of the context alike while the queue runs.
    bool holdsWhileRunning;
};

TEST_F(ActionQueueTest, LimitedModeIsHeldWhileAGroupThatNeedsItIsLeft)
{
    KXActionQueue::ScopedActionsOrder order({});
    // One context serves all three cases, so each has to leave limited mode behind or the next
    // would start wrong.
    const LimitedCase cases[] = {
        { "a leave queue", KXActionEvent::leave(), false, true },
        { "a click queue of plain actions", KXActionEvent::click(), false, false },
        { "a click queue that takes the player away", KXActionEvent::click(), true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Ref<KXAction>> actions { makeAction("A", { .told = true }) };
        if (c.takeaway) {
            auto away = plat::make<TakeawayTestAction>();
            // Made without makeAction, so the name that finishWaiting looks for is set by key.
            away->setExtraValueForUndefinedKey(plat::Value("T"), "testName");
            actions.push_back(away);
        }
        Ref<KXActionQueue> queue = queueFor(actions, c.event);
        ASSERT_TRUE(queue);
        queue->startInContext(context.get());
        EXPECT_EQ(queue->holdsContextLimitedMode(), c.holdsWhileRunning);
        EXPECT_EQ(context->isInLimitedMode(), c.holdsWhileRunning);
        if (c.takeaway) {
            // The takeaway action waits as well, so this case needs two finishes, T and then A,
            // before the queue ends.
            ASSERT_TRUE(finishWaiting("T"));
        }
        ASSERT_TRUE(finishWaiting("A"));
        EXPECT_FALSE(queue->isRunning());
        // Checked on both sides, because the queue's own mark and the context's state could
        // disagree.
        EXPECT_FALSE(queue->holdsContextLimitedMode());
        EXPECT_FALSE(context->isInLimitedMode());
    }
}

TEST_F(ActionQueueTest, AQueueThatGoesWhileHoldingLimitedModeGivesItBack)
{
    KXActionQueue::ScopedActionsOrder order({});
    Ref<KXActionQueue> queue = queueFor({ makeAction("A", { .told = true }) }, KXActionEvent::leave());
    queue->startInContext(context.get());
    ASSERT_TRUE(context->isInLimitedMode());
    // Neither stop nor a finish is called. The queue's going has to give limited mode back by
    // itself, or the context would be stuck in it.
    queue = nullptr; // its document went
    EXPECT_FALSE(context->isInLimitedMode());
    // The action that was still running is stopped too and not left behind without its queue.
    EXPECT_EQ(actionLog().entries, (Names { "start A", "stop A" }));
}

} // namespace
