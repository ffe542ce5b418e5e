// The distributed centre inside one process: which observers hear a post, on which thread, and
// removal. These hold with or without a bus.
#include "platform/foundation/Thread.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

using plat::DistributedNotification;
using plat::DistributedNotificationCenter;
using plat::Value;

namespace {

// Observers that count what they hear, keyed by a label; removed when the test ends.
class Observers {
public:
    // The registered lambdas hold a pointer to this object, so they have to be gone before it is.
    ~Observers()
    {
        for (auto& [label, key] : keys_) DistributedNotificationCenter::defaultCenter().removeObserver(key.get());
    }
    // Using a label again adds a registration to the same observer, because the key is made only
    // the first time.
    void add(const std::string& label, std::optional<std::string> name, std::optional<std::string> object)
    {
        auto& key = keys_[label];
        // Only the address of this char counts, as the observer's identity; on the heap it stays
        // the same while the map grows.
        if (!key) key = std::make_unique<char>();
        DistributedNotificationCenter::defaultCenter().addObserver(
            key.get(),
            [this, label](const DistributedNotification& notification) {
                ++counts[label];
                offMainThread += !plat::Thread::isMainThread();
                last = notification;
            },
            std::move(name), std::move(object));
    }
    // An unknown label throws here, where operator[] would add an empty key.
    const void* key(const std::string& label) { return keys_.at(label).get(); }

    std::map<std::string, int> counts;
    int offMainThread = 0;
    DistributedNotification last;

private:
    std::map<std::string, std::unique_ptr<char>> keys_;
};

} // namespace

// Registers by name, by object and by both, then counts who hears each of five posts. Afterwards
// it removes registrations step by step and posts again.
TEST(DistributedNotification, ObserversHearPostsByNameByObjectAndByBothUntilRemoved)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    const std::string name = "quortest.local.Name", other = "quortest.local.Other";
    Observers observers;
    observers.add("name", name, std::nullopt);
    observers.add("object", std::nullopt, "checker-1");
    observers.add("both", name, "checker-1");
    observers.add("both", other, "checker-2"); // a second registration of the same observer

    struct Post {
        std::string name, object;
    };
    for (const Post& post : { Post { name, "checker-1" }, Post { name, "checker-2" }, Post { other, "checker-1" },
             Post { other, "checker-2" }, Post { "quortest.local.Unheard", "" } })
        center.postNotificationName(post.name, post.object);
    // Posts from the main thread are heard before the post returns.
    EXPECT_EQ(observers.counts["name"], 2);
    // Of the five posts "name" hears the first and second, "object" the first and third, and
    // "both" the first and fourth; the fifth matches nobody.
    EXPECT_EQ(observers.counts["object"], 2);
    EXPECT_EQ(observers.counts["both"], 2);
    EXPECT_EQ(observers.offMainThread, 0);

    // Removing one registration leaves the observer's others.
    center.removeObserver(observers.key("both"), name, std::nullopt);
    // The removal named no object, yet it took the registration made for "checker-1": a missing
    // object matches any. So "both" hears only the second of these posts and goes from 2 to 3.
    center.postNotificationName(name, "checker-1");
    center.postNotificationName(other, "checker-2");
    EXPECT_EQ(observers.counts["both"], 3);

    // With the key alone, all that is left of the observer's registrations goes.
    center.removeObserver(observers.key("both"));
    center.removeObserver(observers.key("name"));
    center.postNotificationName(name, "checker-1");
    center.postNotificationName(other, "checker-2");
    EXPECT_EQ(observers.counts["both"], 3);
    // "name" heard one more post before its removal, 2 + 1 = 3. "object" is still registered and
    // heard "checker-1" twice more, 2 + 2 = 4.
    EXPECT_EQ(observers.counts["name"], 3);
    EXPECT_EQ(observers.counts["object"], 4);
}

TEST(DistributedNotification, UserInfoReachesObserversAsPosted)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    Observers observers;
    observers.add("any", "quortest.local.Info", std::nullopt);
    const Value info = Value::dict({ { "KXUpdates", Value::array({ "1.0", "2.0" }) } });
    center.postNotificationName("quortest.local.Info", "id", info);
    // Stops here if nothing was heard, as last would then be an empty notification.
    ASSERT_EQ(observers.counts["any"], 1);
    EXPECT_EQ(observers.last.name, "quortest.local.Info");
    EXPECT_EQ(observers.last.object, "id");
    EXPECT_EQ(observers.last.userInfo, info);
    // A post without object and user info must show up as empty values, not as those of the post
    // before.
    center.postNotificationName("quortest.local.Info");
    EXPECT_TRUE(observers.last.userInfo.isNull());
    EXPECT_EQ(observers.last.object, "");
}

TEST(DistributedNotification, PostsFromAnotherThreadAreHeardOnTheMainThread)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    Observers observers;
    observers.add("any", "quortest.local.Thread", std::nullopt);
    // The posts are joined before the main loop runs, so they have to be kept until then.
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            center.postNotificationName("quortest.local.Thread", "from-thread", Value::dict({ { "i", i } }));
    });
    poster.join();
    EXPECT_EQ(observers.counts["any"], 0); // not called on the posting thread
    ASSERT_TRUE(quortest::runMainUntil([&] { return observers.counts["any"] == 3; }));
    EXPECT_EQ(observers.offMainThread, 0);
    // The last one heard is the last one posted, i = 2.
    EXPECT_EQ(observers.last.userInfo, Value::dict({ { "i", 2 } }));
    // Nothing more arrives later (a pass of the loop hands over what was left).
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(observers.counts["any"], 3);
}

// Changes the list of observers while a post is being delivered. This relies on the first one
// registered being called first; otherwise the second would be heard once.
TEST(DistributedNotification, AnObserverMayRemoveItselfWhileCalled)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    int first = 0, second = 0;
    char firstKey = 0, secondKey = 0;
    center.addObserver(
        &firstKey,
        [&](const DistributedNotification&) {
            ++first;
            // Only the address of the key is passed, so the observer can take itself out from
            // within its own call.
            center.removeObserver(&firstKey);
            center.removeObserver(&secondKey); // the one after it is not called either
        },
        "quortest.local.Remove", std::nullopt);
    center.addObserver(
        &secondKey, [&](const DistributedNotification&) { ++second; }, "quortest.local.Remove", std::nullopt);
    center.postNotificationName("quortest.local.Remove");
    // Neither observer is left by now, so this post changes no count.
    center.postNotificationName("quortest.local.Remove");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}
