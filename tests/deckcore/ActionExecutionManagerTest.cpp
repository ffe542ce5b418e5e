// The execution manager: one running queue per object and event, the end reports (notice and
// requestor), the idle notice, the stop family, and objects or the manager going while queues run.
#include "ActionTestSupport.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

using namespace actiontest;
using plat::Ref;

namespace {

using Names = std::vector<std::string>;

// Records each end report in the order it arrives. The object is kept as a raw pointer and may be
// gone by the time a test looks, so it is there to be compared and not to be dereferenced.
class Requestor : public plat::Object, public KXActionExecutionRequestor {
    QUOR_OBJECT(Requestor, plat::Object)
public:
    std::vector<std::pair<plat::Object*, std::string>> told;
    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager*) override
    {
        // The event's type is copied into a string, so the record does not depend on the event.
        told.emplace_back(object, event->eventType());
    }
};

} // namespace

// Runs hand the manager its requestor as a plain plat::Object. Adopting the protocol declares on
// the runtime class that this one takes end reports.
QUOR_DEFINE_CLASS(
    Requestor, "RunTestRequestor", [](plat::Class& c) { c.adopt(KXActionExecutionRequestor::protocol()); })

namespace {

class ActionExecutionManagerTest : public ::testing::Test {
protected:
    // The log is shared by all tests that use the support header, so it is cleared on both sides
    // of each test.
    void SetUp() override { resetActionLog(); }
    void TearDown() override
    {
        // The manager has to go before the log is cleared, because its going stops the queues
        // still running and that writes "stop" entries. Left to the member's own destruction,
        // those entries would land in the log after the reset.
        manager = nullptr;
        resetActionLog();
    }

    // Gives all the actions the same event. A test that needs different events sets them on the
    // actions and goes through the actor instead.
    Ref<ActingObject> objectWith(std::vector<Ref<KXAction>> actions, KXActionEvent* event = KXActionEvent::click())
    {
        auto object = plat::make<ActingObject>();
        object->setActions(std::move(actions), event);
        return object;
    }
    // A null requestor is a case of its own: the manager then falls back on the one the object had
    // earlier.
    void run(plat::Object* object, KXActionEvent* event = KXActionEvent::click(), plat::Object* requestor = nullptr)
    {
        manager->runActionsForObjectWithEventInContextForRequestor(object, event, context.get(), requestor);
    }
    // A reference to the shared log, so clearing it through this clears it for the test actions
    // too.
    Names& log() { return actionLog().entries; }

    // Empty rules for the whole life of the fixture, so that the shipped order cannot influence
    // what these tests log.
    KXActionQueue::ScopedActionsOrder order { {} };
    Ref<KXActionExecutionManager> manager = plat::make<KXActionExecutionManager>();
    Ref<TestContext> context = plat::make<TestContext>();
    Ref<Requestor> requestor = plat::make<Requestor>();
    NoticeRecorder recorder { { KXActionsForObjectDidFinishNotification,
        KXActionExecutionManagerDidBecomeIdleNotification, KXActionQueueDidFinishNotification } };
};

TEST_F(ActionExecutionManagerTest, ASecondClickStopsTheFirstQueueUnreported)
{
    // An action made with told set stays running until finishWaiting is called with its name. That
    // is what keeps a queue alive between two calls here.
    Ref<ActingObject> object = objectWith({ makeAction("A", { .told = true }) });
    run(object.get(), KXActionEvent::click(), requestor.get());
    // The same object and the same event, so the running queue is replaced. The old action is
    // stopped before the new one starts, as the log order shows.
    run(object.get(), KXActionEvent::click(), requestor.get());
    EXPECT_EQ(log(), (Names { "start A", "stop A", "start A" }));
    // The first queue ended (its own notice), but nobody was told of it.
    EXPECT_EQ(recorder.count(KXActionQueueDidFinishNotification), 1u);
    EXPECT_EQ(recorder.count(KXActionsForObjectDidFinishNotification), 0u);
    EXPECT_TRUE(requestor->told.empty());
    EXPECT_TRUE(manager->areAnyActionsRunning());

    // Only the second queue is left to finish, so two runs end in a single report.
    ASSERT_TRUE(finishWaiting("A"));
    EXPECT_EQ(recorder.count(KXActionsForObjectDidFinishNotification), 1u);
    ASSERT_EQ(requestor->told.size(), 1u);
    EXPECT_EQ(requestor->told[0].first, object.get());
    EXPECT_EQ(requestor->told[0].second, kKXClickActionEventType);
    // The idle notice comes after the object's own report, so whoever hears it can rely on the
    // report having been made.
    ASSERT_EQ(recorder.notices.back().name, KXActionExecutionManagerDidBecomeIdleNotification);
    EXPECT_EQ(recorder.notices.back().object.get(), manager.get());
    EXPECT_FALSE(manager->areAnyActionsRunning());
}

TEST_F(ActionExecutionManagerTest, NothingToRunIsReportedAtOnceWithoutIdleNotice)
{
    // Three ways of having nothing to run: no actions, leave actions switched off, and an object
    // without an actor. Each one is still reported, so a requestor that waits for the end is not
    // left waiting.
    Ref<ActingObject> bare = objectWith({});
    Ref<ActingObject> leaving = objectWith({ makeAction("L", { .told = true }) }, KXActionEvent::leave());
    manager->setLeaveActionsDisabled(true);
    run(bare.get(), KXActionEvent::click(), requestor.get());
    run(leaving.get(), KXActionEvent::leave(), requestor.get());
    run(plat::make<plat::Object>().get(), KXActionEvent::click(), requestor.get()); // no actor at all
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(recorder.count(KXActionsForObjectDidFinishNotification), 3u);
    // No queue ever ran, so the manager never stopped being idle and has no change to announce.
    EXPECT_EQ(recorder.count(KXActionExecutionManagerDidBecomeIdleNotification), 0u);
    ASSERT_EQ(requestor->told.size(), 3u);
    EXPECT_EQ(requestor->told[1],
        std::make_pair(static_cast<plat::Object*>(leaving.get()), std::string(kKXLeaveActionEventType)));
    EXPECT_EQ(recorder.notices[0].userInfo[KXActionsForObjectDidFinishEventKey].asObject(), KXActionEvent::click());

    // Leave actions run again once allowed.
    manager->setLeaveActionsDisabled(false);
    run(leaving.get(), KXActionEvent::leave());
    EXPECT_EQ(log(), (Names { "start L" }));
}

TEST_F(ActionExecutionManagerTest, ARunWithoutRequestorReportsToTheObjectsEarlierRequestor)
{
    Ref<ActingObject> object = objectWith({ makeAction("A", { .told = true }) });
    run(object.get(), KXActionEvent::click(), requestor.get());
    ASSERT_TRUE(finishWaiting("A"));
    // Passing null does not clear the earlier requestor, and it is remembered even though its
    // first queue has already finished.
    run(object.get(), KXActionEvent::click(), nullptr);
    EXPECT_EQ(manager->requestorForObject(object.get()), requestor.get());
    ASSERT_TRUE(finishWaiting("A"));
    EXPECT_EQ(requestor->told.size(), 2u);
    EXPECT_EQ(manager->requestorForObject(nullptr), nullptr);
}

TEST_F(ActionExecutionManagerTest, ClickAndArriveRunSideBySideAndTheManagerIdlesAfterBoth)
{
    // The two actions need different events, so each gets its own list and they are handed to the
    // actor directly.
    auto object = plat::make<ActingObject>();
    auto click = makeAction("C", { .told = true });
    click->setEvents({ Ref<KXActionEvent>(KXActionEvent::click()) });
    auto arrive = makeAction("R", { .told = true });
    arrive->setEvents({ Ref<KXActionEvent>(KXActionEvent::arrive()) });
    object->actor->setActions({ click, arrive });
    run(object.get(), KXActionEvent::click());
    run(object.get(), KXActionEvent::arrive());
    EXPECT_EQ(log(), (Names { "start C", "start R" }));
    // The question is answered by event equality: default equals click, so the running click queue
    // counts.
    EXPECT_TRUE(manager->areAnyActionsRunningForEvent(KXActionEvent::defaultEvent()));
    ASSERT_TRUE(finishWaiting("C"));
    EXPECT_FALSE(manager->areAnyActionsRunningForEvent(KXActionEvent::click()));
    EXPECT_TRUE(manager->areAnyActionsRunningForEvent(KXActionEvent::arrive()));
    // The click queue has ended but arrive still runs. The idle notice waits for the last queue.
    EXPECT_EQ(recorder.count(KXActionExecutionManagerDidBecomeIdleNotification), 0u);
    ASSERT_TRUE(finishWaiting("R"));
    EXPECT_EQ(recorder.count(KXActionExecutionManagerDidBecomeIdleNotification), 1u);
}

TEST_F(ActionExecutionManagerTest, TheStopFamilyStopsTheQueuesItNames)
{
    Ref<ActingObject> x = objectWith({ makeAction("X", { .told = true }) });
    Ref<ActingObject> y = objectWith({ makeAction("Y", { .told = true }) });
    auto other = plat::make<Requestor>();

    run(x.get(), KXActionEvent::click(), requestor.get());
    run(y.get(), KXActionEvent::click(), other.get());
    // Only X was started for this requestor, so Y runs on.
    manager->stopAllActionsQueuesForRequestor(requestor.get());
    EXPECT_EQ(log(), (Names { "start X", "start Y", "stop X" }));
    EXPECT_EQ(requestor->told.size(), 1u); // a stopped queue reports its end
    EXPECT_TRUE(other->told.empty());

    // Started again without a requestor, so that both queues run before the sparing call.
    run(x.get(), KXActionEvent::click());
    manager->stopAllActionQueuesExceptForObjects({ x.get() });
    EXPECT_EQ(log().back(), "stop Y");
    EXPECT_TRUE(manager->areAnyActionsRunning());
    manager->stopAllActionQueues();
    EXPECT_EQ(log().back(), "stop X");
    EXPECT_FALSE(manager->areAnyActionsRunning());
    // Just one idle notice after three stops: when X first stopped, Y was running, and when Y
    // stopped, X was running again. Only the last stop left nothing.
    EXPECT_EQ(recorder.count(KXActionExecutionManagerDidBecomeIdleNotification), 1u);
}

TEST_F(ActionExecutionManagerTest, StopsByStackReachTheStacksObjectsAndSparingObjectsSparesTheStack)
{
    plat::AutoreleasePool pool; // the model's temporaries go before the test ends
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    // The shape sits on the card and the card in the stack, so stopping by stack has to look two
    // levels down to find the shape's queue.
    stack->addChild(card.get());
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 10, 10 } }).get(), { 0, 0 });
    card->addChild(shape.get());
    auto actorWith = [](const char* name) {
        auto action = makeAction(name, { .told = true });
        action->setEvents({ Ref<KXActionEvent>(KXActionEvent::click()) });
        auto actor = plat::make<KXActor>();
        actor->setActions({ action });
        return actor;
    };
    stack->setActor(actorWith("Stack").get());
    shape->setActor(actorWith("Shape").get());
    Ref<ActingObject> elsewhere = objectWith({ makeAction("Elsewhere", { .told = true }) });

    for (plat::Object* object : std::vector<plat::Object*> { stack.get(), shape.get(), elsewhere.get() }) run(object);
    // The stack's own queue and the shape's both stop, while the object outside the stack keeps
    // running.
    manager->stopAllActionQueuesForStack(stack.get());
    EXPECT_EQ(log(), (Names { "start Stack", "start Shape", "start Elsewhere", "stop Stack", "stop Shape" }));

    // Only the log is cleared here. Elsewhere's queue is still running and is the one spared
    // below.
    log().clear();
    run(stack.get());
    run(shape.get());
    manager->stopAllActionQueuesExceptForObjects({ elsewhere.get() });
    // The stack was not named among the spared objects and still is not stopped; its shape is.
    EXPECT_EQ(log(), (Names { "start Stack", "start Shape", "stop Shape" }));
    // The plain stop makes no exception for a stack, so this ends both queues that are left.
    manager->stopAllActionQueues();
    EXPECT_FALSE(manager->areAnyActionsRunning());
}

TEST_F(ActionExecutionManagerTest, AnObjectLetGoWhileItsQueueRunsIsStillReported)
{
    // Kept only to compare addresses after the test's own reference has gone at the end of the
    // block.
    plat::Object* object = nullptr;
    {
        Ref<ActingObject> held = objectWith({ makeAction("A", { .told = true }) });
        object = held.get();
        run(held.get(), KXActionEvent::click(), requestor.get());
    }
    ASSERT_TRUE(finishWaiting("A"));
    ASSERT_EQ(requestor->told.size(), 1u);
    EXPECT_EQ(requestor->told[0].first, object);
    EXPECT_EQ(recorder.count(KXActionExecutionManagerDidBecomeIdleNotification), 1u);
}

TEST_F(ActionExecutionManagerTest, AManagerThatGoesStopsItsQueuesWithoutReports)
{
    Ref<ActingObject> object = objectWith({ makeAction("A", { .told = true }) });
    run(object.get(), KXActionEvent::click(), requestor.get());
    // Letting the manager go stops the action, but unlike stopping by requestor it tells nobody.
    // Code that counts on a report must keep the manager until the queues end.
    manager = nullptr;
    EXPECT_EQ(log(), (Names { "start A", "stop A" }));
    EXPECT_TRUE(requestor->told.empty());
    EXPECT_EQ(recorder.count(KXActionsForObjectDidFinishNotification), 0u);
}

} // namespace
