/*
 * Checks how notifications reach observers, first straight through a center and then by way of a
 * queue. The center tests post directly and compare the lines that labelled callbacks append to a
 * log, so wrong order and missing calls both show. The queue tests share a fixture in which
 * notifications can wait until the main run loop makes a pass in a fitting mode; they then arrive
 * at the fixture's own center, whose one observer writes them down. A virtual clock is in use
 * there, so the tests do not depend on real time.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// The callbacks hold this object's address, so a Log must stay where it is for as long as a center
// may call them.
struct Log {
    std::vector<std::string> lines;
    NotificationCenter::Callback record(std::string who)
    {
        return [this, who](const Notification& n) { lines.push_back(who + ":" + n.name()); };
    }
};

} // namespace

// MARK: The centre

TEST(NotificationCenter, DeliversByNameAndObjectInRegistrationOrder)
{
    NotificationCenter center;
    auto sender = make<Object>();
    auto other = make<Object>();
    Log log;
    // Only the addresses of these variables matter: they tell the observers apart, and their
    // values are never read.
    int a, b, c, d;
    center.addObserver(&a, log.record("a"), "Changed", sender.get());
    center.addObserver(&b, log.record("b"), "Changed");
    center.addObserver(&c, log.record("c"), {}, sender.get());
    center.addObserver(&d, log.record("d"));

    struct Case {
        const char* name;
        Object* object;
        std::vector<std::string> expected;
    };
    // A registration without a name or object accepts whatever is posted in that respect. Posting
    // "Changed" from other skips the two observers tied to sender, and posting with a null object
    // also reaches only those registered without an object.
    for (const Case& k : std::vector<Case> {
             { "Changed", sender.get(), { "a:Changed", "b:Changed", "c:Changed", "d:Changed" } },
             { "Changed", other.get(), { "b:Changed", "d:Changed" } },
             { "Changed", nullptr, { "b:Changed", "d:Changed" } },
             { "Moved", sender.get(), { "c:Moved", "d:Moved" } },
             { "Moved", nullptr, { "d:Moved" } },
         }) {
        log.lines.clear();
        center.postNotificationName(k.name, k.object);
        EXPECT_EQ(log.lines, k.expected) << k.name << " " << k.object;
    }
    EXPECT_TRUE(center.hasObserversFor("Changed", sender.get()));
}

TEST(NotificationCenter, CarriesObjectAndUserInfo)
{
    NotificationCenter center;
    auto sender = make<Object>();
    Value seen;
    Object* seenObject = nullptr;
    // A null observer address is allowed here, and the callback is still called.
    center.addObserver(nullptr, [&](const Notification& n) {
        seen = n.userInfo();
        seenObject = n.object();
    });
    center.postNotificationName("Info", sender.get(), Value::dict({ { "level", 3 } }));
    EXPECT_EQ(seenObject, sender.get());
    EXPECT_EQ(seen["level"].asInt(), 3);
}

TEST(NotificationCenter, RemovesByObserverNameAndObject)
{
    NotificationCenter center;
    auto sender = make<Object>();
    Log log;
    int a, b;
    // One observer holds three registrations, and the labels show which of them was called.
    center.addObserver(&a, log.record("a1"), "One");
    center.addObserver(&a, log.record("a2"), "Two", sender.get());
    center.addObserver(&a, log.record("a3"), "Two");
    NotificationCenter::Token t = center.addObserver(&b, log.record("b"), "Two");

    center.removeObserver(&a, "Two", sender.get()); // only a2
    center.postNotificationName("Two", sender.get());
    EXPECT_EQ(log.lines, (std::vector<std::string> { "a3:Two", "b:Two" }));

    log.lines.clear();
    // The token removes just the registration it was returned for. The next call gives no object
    // and removes the observer's remaining "Two" entry, while its "One" entry stays.
    center.removeObserverToken(t);
    center.removeObserver(&a, "Two");
    center.postNotificationName("One");
    center.postNotificationName("Two");
    EXPECT_EQ(log.lines, (std::vector<std::string> { "a1:One" }));

    log.lines.clear();
    // With neither name nor object given, everything left for this observer goes.
    center.removeObserver(&a);
    center.postNotificationName("One");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(center.hasObserversFor("One"));
}

TEST(NotificationCenter, ObserversChangedDuringADelivery)
{
    NotificationCenter center;
    Log log;
    int a, b, c, late;
    center.addObserver(&a, [&](const Notification& n) {
        log.lines.push_back("a:" + n.name());
        // Without this condition the second post would register late once more.
        if (n.name() == "First") {
            center.removeObserver(&b); // later in this delivery: skipped
            center.addObserver(&late, log.record("late")); // hears only the next one
        }
    });
    center.addObserver(&b, log.record("b"));
    center.addObserver(&c, [&](const Notification& n) {
        log.lines.push_back("c:" + n.name());
        center.removeObserver(&c); // removing itself while being called
    });

    // "First" calls a, which removes b and adds late, and then c, which removes itself; "Second"
    // therefore finds only a and late.
    center.postNotificationName("First");
    EXPECT_EQ(log.lines, (std::vector<std::string> { "a:First", "c:First" }));
    log.lines.clear();
    center.postNotificationName("Second");
    EXPECT_EQ(log.lines, (std::vector<std::string> { "a:Second", "late:Second" }));
}

TEST(NotificationCenter, DefaultCenterIsOne)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

// MARK: The queue

namespace {

// Declaration order matters: the clock exists before it is put to use and the center before the
// queue built on it, and destruction runs the other way round.
class NotificationQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date { 0 });
    ScopedClock useClock { clock };
    AutoreleasePool pool;
    NotificationCenter center;
    NotificationQueue queue { center };
    RunLoop* loop = RunLoop::main();
    Ref<Object> first = make<Object>();
    Ref<Object> second = make<Object>();
    std::vector<std::string> posted;
    int observer = 0;

    void SetUp() override
    {
        // Writes a line such as "A/1#3": the name, the sender as 1, 2 or - for anything else, and
        // # with the user info when there is any.
        center.addObserver(&observer, [this](const Notification& n) {
            posted.push_back(n.name()
                + (n.object() == first.get()         ? "/1"
                        : n.object() == second.get() ? "/2"
                                                     : "/-")
                + (n.userInfo().isNull() ? "" : "#" + n.userInfo().description()));
        });
    }
    // Callers pass the raw pointer of a temporary that ends with their statement, so the queue
    // itself has to keep what it will post later.
    Ref<Notification> note(const char* name, Object* object, Value info = {})
    {
        return make<Notification>(name, object, std::move(info));
    }
    // Runs one pass of the default mode, with a timer so that the loop has something to wait for.
    void runOnePass(const std::string& mode = DefaultRunLoopMode)
    {
        // The timer is due one second ahead of the virtual clock, well within the limit of 10
        // passed below.
        auto t = Timer::make(Date { clock->date().sinceReferenceDate + 1 }, 0, [](Timer*) {});
        loop->addTimer(t.get(), mode);
        loop->runInMode(mode, 10, false);
        // The main loop does not belong to the fixture, so the timer must not be left in it for a
        // later pass.
        t->invalidate();
    }
};

} // namespace

TEST_F(NotificationQueueTest, CoalescesByNameSenderOrBoth)
{
    struct Case {
        uint32_t mask;
        std::vector<std::string> expected;
    };
    using namespace NotificationCoalescing;
    // A coalescing enqueue drops the queued entries that match and adds the new one at the end.
    // With OnSender, B/1#3 drops A/1#1 and is itself dropped by A/1#4, which leaves A/2#2 and
    // A/1#4. With both bits set, name and sender must both match, so only A/1#1 goes.
    for (const Case& k : std::vector<Case> {
             { None, { "A/1#1", "A/2#2", "B/1#3", "A/1#4" } },
             { OnName, { "B/1#3", "A/1#4" } },
             { OnSender, { "A/2#2", "A/1#4" } },
             { OnName | OnSender, { "A/2#2", "B/1#3", "A/1#4" } },
         }) {
        posted.clear();
        queue.enqueueNotification(note("A", first.get(), 1).get(), PostingStyle::ASAP, k.mask);
        queue.enqueueNotification(note("A", second.get(), 2).get(), PostingStyle::ASAP, k.mask);
        queue.enqueueNotification(note("B", first.get(), 3).get(), PostingStyle::ASAP, k.mask);
        queue.enqueueNotification(note("A", first.get(), 4).get(), PostingStyle::ASAP, k.mask);
        // Enqueueing with ASAP posts nothing until the loop runs.
        EXPECT_TRUE(posted.empty());
        runOnePass();
        EXPECT_EQ(posted, k.expected) << "mask " << k.mask;
        EXPECT_EQ(queue.queuedCount(), 0u);
    }
}

TEST_F(NotificationQueueTest, PostingStylesAndModes)
{
    // Queued first but expected after "Soon": here the posting style decides the order, not the
    // order of enqueueing.
    queue.enqueueNotification(note("Idle", first.get()).get(), PostingStyle::WhenIdle);
    queue.enqueueNotification(note("Soon", first.get()).get(), PostingStyle::ASAP);
    queue.enqueueNotification(
        note("Modal", first.get()).get(), PostingStyle::ASAP, NotificationCoalescing::None, { ModalPanelRunLoopMode });
    queue.enqueueNotification(
        note("Named", first.get()).get(), PostingStyle::ASAP, NotificationCoalescing::None, { "Named" });
    // Now posts before the call returns, without a pass of the loop.
    queue.enqueueNotification(note("Now", first.get()).get(), PostingStyle::Now);
    EXPECT_EQ(posted, (std::vector<std::string> { "Now/1" }));

    // The pass starts with what is due as soon as possible; idle ones wait for the loop to wait.
    std::vector<std::string> whenWaiting;
    // Copies what has been posted when the loop is about to wait, which shows that the idle
    // notification went out before the wait and not after it.
    auto watcher = make<RunLoopObserver>(
        RunLoopActivity::BeforeWaiting, false, 100, [&](RunLoopObserver*, uint32_t) { whenWaiting = posted; });
    loop->addObserver(watcher.get(), DefaultRunLoopMode);
    runOnePass();
    EXPECT_EQ(whenWaiting, (std::vector<std::string> { "Now/1", "Soon/1", "Idle/1" }));
    // The notifications limited to other modes are still held back after a default pass.
    EXPECT_EQ(posted, whenWaiting);

    runOnePass(ModalPanelRunLoopMode);
    runOnePass("Named");
    EXPECT_EQ(posted, (std::vector<std::string> { "Now/1", "Soon/1", "Idle/1", "Modal/1", "Named/1" }));
}

TEST_F(NotificationQueueTest, DequeuesMatchingAndPostsNowAfterCoalescing)
{
    using namespace NotificationCoalescing;
    queue.enqueueNotification(note("A", first.get()).get(), PostingStyle::WhenIdle, None);
    queue.enqueueNotification(note("A", second.get()).get(), PostingStyle::WhenIdle, None);
    queue.enqueueNotification(note("B", second.get()).get(), PostingStyle::WhenIdle, None);
    // Only the name is compared, so the null sender of this pattern does not matter and both A
    // entries go.
    queue.dequeueNotificationsMatching(note("A", nullptr).get(), OnName);
    EXPECT_EQ(queue.queuedCount(), 1u);

    // Posting now removes the queued notification it stands for.
    queue.enqueueNotification(note("B", second.get(), 9).get(), PostingStyle::Now, OnName);
    EXPECT_EQ(queue.queuedCount(), 0u);
    // The 9 shows that the new notification was posted, as the queued one had no user info.
    EXPECT_EQ(posted, (std::vector<std::string> { "B/2#9" }));

    // None has opposite effects in these two calls: enqueueing with it drops nothing, while
    // dequeueing with it matches everything.
    queue.enqueueNotification(note("C", first.get()).get(), PostingStyle::ASAP, None);
    queue.dequeueNotificationsMatching(note("X", nullptr).get(), None); // no criterion: everything
    EXPECT_EQ(queue.queuedCount(), 0u);
}
