// The audio library's notification centre: which registrations a post reaches, and what changes
// made during a delivery do.
#include "deckcore/audio/CANotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Checks a notification centre by registering observers with it, posting, and comparing the
// strings their callbacks append to a shared log. A post goes to a static callback, which casts
// its data pointer back to the observer, records "tag:name" and may then run a hook that changes
// the centre in the middle of the delivery. The last test uses a spinning callback and two threads
// in place of the log. Each test makes its own centre, so no registration passes from one test to
// the next.
struct Log {
    std::vector<std::string> calls;
};

struct Observer {
    Observer(const char* tag, Log* log, CANotificationCenter* center = nullptr,
        std::function<void(Observer&, const CANotification&)> then = {})
        : tag(tag)
        , log(log)
        , center(center)
        , then(std::move(then))
    {
    }
    const char* tag;
    Log* log;
    CANotificationCenter* center;
    // Runs after the call is logged, so a hook that throws or removes its observer still leaves
    // its entry. When empty, the observer only logs.
    std::function<void(Observer&, const CANotification&)> then;

    // Static because the centre is given a plain function and a data pointer. The pointer
    // registered with it must be an Observer, since the cast is unchecked. A notification without
    // a name is logged as "*".
    static void first(void* data, const CANotification& n)
    {
        auto* self = static_cast<Observer*>(data);
        self->log->calls.push_back(std::string(self->tag) + ":" + n.GetName().value_or("*"));
        if (self->then) self->then(*self, n);
    }
    // Logs a fixed suffix instead of the name, so an expected list shows which of two callbacks
    // registered for one key was kept.
    static void second(void* data, const CANotification&)
    {
        auto* self = static_cast<Observer*>(data);
        self->log->calls.push_back(std::string(self->tag) + ":second");
    }
};

// Stand for two senders. Their addresses are what is passed, so it does not matter that both hold
// 0.
const int objectA = 0, objectB = 0;

} // namespace

TEST(CANotificationCenter, PostsReachTheFourKeysAndAddingTwiceKeepsTheFirstCallback)
{
    CANotificationCenter center;
    Log log;
    Observer exact { "exact", &log }, anyName { "anyName", &log }, anyObject { "anyObject", &log }, all { "all", &log };
    center.AddObserver(&exact, &Observer::first, "Change", &objectA);
    center.AddObserver(&exact, &Observer::second, "Change", &objectA); // kept: the first callback
    center.AddObserver(&anyName, &Observer::first, CANotificationCenter::EveryName, &objectA);
    center.AddObserver(&anyObject, &Observer::first, "Change", CANotificationCenter::EveryObject);
    // Both wildcards together: this observer hears posts of any name from any object.
    center.AddObserver(&all, &Observer::first, CANotificationCenter::EveryName, CANotificationCenter::EveryObject);

    center.PostNotification("Change", &objectA);
    // The log is compared unsorted, so the order is checked too: exact key, then object only, then
    // name only, then neither. Had the second callback replaced the first, the list would start
    // with "exact:second".
    EXPECT_EQ(
        log.calls, (std::vector<std::string> { "exact:Change", "anyName:Change", "anyObject:Change", "all:Change" }));
    log.calls.clear();
    center.PostNotification("Other", &objectB);
    // "Other" from objectB matches neither the name "Change" nor objectA, which leaves only the
    // registration with two wildcards.
    EXPECT_EQ(log.calls, (std::vector<std::string> { "all:Other" }));

    // Removing without a name removes every registration of the observer, object or not.
    log.calls.clear();
    center.RemoveObserver(&anyName, CANotificationCenter::EveryName, &objectB);
    // The wildcard object reaches the registration made for objectA, so "exact" is missing from
    // the next post.
    center.RemoveObserver(&exact, "Change", CANotificationCenter::EveryObject);
    center.PostNotification("Change", &objectA);
    EXPECT_EQ(log.calls, (std::vector<std::string> { "anyObject:Change", "all:Change" }));
}

TEST(CANotificationCenter, ChangesDuringADeliveryWaitForItsEnd)
{
    CANotificationCenter center;
    Log log;
    Observer late { "late", &log };
    // Removes only the exact key. The hook runs again on the second post, where that key is
    // already gone and the removal changes nothing.
    Observer leaving { "leaving", &log, &center,
        [](Observer& self, const CANotification&) { self.center->RemoveObserver(&self, "Change", &objectA); } };
    Observer adding { "adding", &log, &center, [&](Observer& self, const CANotification&) {
                         // Adds an observer under the very key being delivered. It must not be
                         // called before the next post.
                         self.center->AddObserver(&late, &Observer::first, "Change", &objectA);
                         // Removed and added again during the delivery: stays, with its first callback.
                         self.center->RemoveObserver(&self, "Change", &objectA);
                         // Names the other callback on purpose: if the removal had taken effect at
                         // once, the second post would log "adding:second".
                         self.center->AddObserver(&self, &Observer::second, "Change", &objectA);
                         // Makes the changes happen once; on the second post this observer only
                         // logs.
                         self.then = nullptr;
                     } };
    center.AddObserver(&leaving, &Observer::first, "Change", &objectA);
    // A second route to the same observer: without the rule checked below, the first post could
    // log "leaving" twice.
    center.AddObserver(&leaving, &Observer::first, CANotificationCenter::EveryName, CANotificationCenter::EveryObject);
    center.AddObserver(&adding, &Observer::first, "Change", &objectA);

    center.PostNotification("Change", &objectA);
    // "leaving" removed itself under its exact key: for the rest of this delivery it is not called
    // under the wildcard key either; that registration stays for the next post.
    std::vector<std::string> first = log.calls;
    // Sorted because this test checks who was called, not in which order.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string> { "adding:Change", "leaving:Change" }));
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "late:Change"), 0);

    log.calls.clear();
    center.PostNotification("Change", &objectA);
    std::sort(log.calls.begin(), log.calls.end());
    // "late" is now in, "leaving" comes through its wildcard key alone, and "adding" still has its
    // first callback.
    EXPECT_EQ(log.calls, (std::vector<std::string> { "adding:Change", "late:Change", "leaving:Change" }));
}

TEST(CANotificationCenter, ACallbackThatRaisesLeavesTheCentreUsable)
{
    CANotificationCenter center;
    Log log;
    Observer thrower { "thrower", &log, &center, [](Observer& self, const CANotification&) {
                          // Made during the delivery, so it is still pending when the throw ends
                          // that delivery.
                          self.center->RemoveObserver(&self, CANotificationCenter::EveryName, nullptr);
                          throw std::runtime_error("observer failed");
                      } };
    center.AddObserver(&thrower, &Observer::first, "Change", &objectA);
    // The exception passes through the centre to the poster. The entry logged before the throw is
    // why the log is cleared next.
    EXPECT_THROW(center.PostNotification("Change", &objectA), std::runtime_error);
    log.calls.clear();
    center.PostNotification("Change", &objectA); // the removal made before the throw took effect
    EXPECT_TRUE(log.calls.empty());
    // A new observer shows that the centre no longer believes a delivery is running: the addition
    // counts for the very next post.
    Observer later { "later", &log };
    center.AddObserver(&later, &Observer::first, "Change", &objectA);
    center.PostNotification("Change", &objectA);
    EXPECT_EQ(log.calls, std::vector<std::string> { "later:Change" });
}

TEST(CANotificationCenter, ARemovalOnAnotherThreadWaitsForTheDeliveryInProgress)
{
    // The sound layer posts on its thread while owners remove on theirs: once the removal
    // returns, the observer is neither being called nor called again.
    CANotificationCenter center;
    // Handshake between the three threads: the callback sets the first, the test sets the second
    // to let it go, and the remover sets the third.
    std::atomic<bool> inCallback { false }, release { false }, removed { false };
    std::atomic<int> calls { 0 };
    struct Blocking {
        std::atomic<bool>* inCallback;
        std::atomic<bool>* release;
        std::atomic<int>* calls;
        static void call(void* data, const CANotification&)
        {
            auto* self = static_cast<Blocking*>(data);
            // Counted before the flag is raised, so the call is already included once the test
            // sees the callback running.
            ++*self->calls;
            *self->inCallback = true;
            while (!*self->release) std::this_thread::yield();
        }
    } blocking { &inCallback, &release, &calls };
    center.AddObserver(&blocking, &Blocking::call, "Change", &objectA);
    std::thread poster([&] { center.PostNotification("Change", &objectA); });
    while (!inCallback) std::this_thread::yield();
    // The flag is set only after the removal has returned, so reading it true means the removal is
    // over.
    std::thread remover([&] {
        center.RemoveObserver(&blocking, CANotificationCenter::EveryName, nullptr);
        removed = true;
    });
    // The removal cannot finish while the callback runs.
    for (int i = 0; i < 1000 && !removed; ++i) std::this_thread::yield();
    EXPECT_FALSE(removed);
    // Must come before the joins: the poster spins in the callback until then, and the remover
    // waits for the poster.
    release = true;
    poster.join();
    remover.join();
    center.PostNotification("Change", &objectA);
    // Still 1: the post made after the removal reached nobody.
    EXPECT_EQ(calls, 1);
}
