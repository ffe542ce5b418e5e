// The storyboard's and the media strip's animations hand their items the raw progress, reading
// the items afresh at each step.
#include "deckcore/editor/KXStoryboardAnimation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <memory>

using namespace plat;

namespace {

struct Item : KXAnimatedItem {
    std::vector<double> seen;
    void animateWithProgress(double progress) override { seen.push_back(progress); }
};

class Cache : public Object, public KXStoryboardItemsCache {
    QUOR_OBJECT(Cache, Object)
public:
    size_t numberOfItems() override { return items.size(); }
    KXAnimatedItem* objectInStoryboardItemsAtIndex(size_t index) override { return items[index]; }
    std::vector<Item*> items;
};

// Hands out a different set at each step: all items at even steps, the first only at odd ones.
struct Source : KXMediaStripAnimationDataSource {
    std::vector<Item*> items;
    int steps = 0;
    std::vector<KXAnimatedItem*> itemsEnumeratorForAnimation(KXMediaStripAnimation*) override
    {
        std::vector<KXAnimatedItem*> out(items.begin(), steps++ % 2 ? items.begin() + 1 : items.end());
        return out;
    }
};

class StoryboardAnimationTest : public ::testing::Test {
protected:
    void runToEnd(Animation* animation)
    {
        animation->startAnimation();
        while (animation->isAnimating()) RunLoop::current()->runInMode(DefaultRunLoopMode, 10, true);
    }
    AutoreleasePool pool;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    ScopedClock use { clock };
};

} // namespace

QUOR_DEFINE_CLASS(Cache, "StoryboardAnimationTest_Cache")

TEST_F(StoryboardAnimationTest, ItemsGetTheRawProgressWhileTheCurveEases)
{
    Item first, second;
    auto cache = make<Cache>();
    cache->items = { &first, &second };
    auto animation = KXStoryboardAnimation::create(cache.get(), 0.5);
    EXPECT_EQ(animation->animationCurve(), AnimationCurve::EaseInOut);
    EXPECT_EQ(animation->runLoopModesForAnimating(),
        (std::vector<std::string> { DefaultRunLoopMode, EventTrackingRunLoopMode, ModalPanelRunLoopMode }));
    runToEnd(animation.get());
    ASSERT_GE(first.seen.size(), 20u);
    EXPECT_EQ(first.seen, second.seen);
    EXPECT_EQ(first.seen.back(), 1.0);
    // The progress rises linearly in time: about a third at a third of the steps, not the eased value.
    const double third = first.seen[first.seen.size() / 3];
    EXPECT_NEAR(third, 1.0 / 3, 0.05);

    // An empty cache, or none, advances without calling anybody.
    cache->items.clear();
    runToEnd(animation.get());
    animation->setItems(nullptr);
    runToEnd(animation.get());
    EXPECT_EQ(second.seen.size(), first.seen.size());
}

TEST_F(StoryboardAnimationTest, TheMediaStripAsksForItsItemsAtEveryStep)
{
    Item first, second;
    Source source;
    source.items = { &first, &second };
    auto animation = KXMediaStripAnimation::create(&source, 0.25);
    runToEnd(animation.get());
    ASSERT_GE(source.steps, 4);
    EXPECT_EQ(first.seen.size(), size_t(source.steps));
    EXPECT_EQ(second.seen.size(), size_t((source.steps + 1) / 2));
    EXPECT_EQ(first.seen.back(), 1.0);
}
