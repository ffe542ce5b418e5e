// The render cache controller: the budget, storable validness limits, misses, and caching only
// when it can last.
#include "RenderTestSupport.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// A pixel takes 4 bytes and rows have no padding, so a cache weighs side × side × 4 bytes: 16 for
// a side of 2, 64 for 4, and 4096 for 32. The budget tests count on these numbers.
plat::Ref<KXPixelBufferRenderCache> bitmapCache(
    KXRenderLayer* layer, size_t side, float temporary = 1, float persistent = 1)
{
    auto buffer = CVEPixelBuffer::create(side, side, CVEPixelFormatType32BGRA, side * 4);
    return plat::make<KXPixelBufferRenderCache>(
        buffer, layer, plat::transformIdentity(), temporary, persistent, nullptr);
}

// A budget small enough to fill: installed memory of 4000 bytes gives 1000.
struct SmallBudget {
    // The hook is shared by the whole process. Tests declare this object before their controller,
    // so the hook is in place before the controller exists and goes only after the controller's
    // variable has gone.
    SmallBudget()
    {
        KXGenericRenderCacheController::setInstalledMemoryHook([] { return uint64_t(4000); });
    }
    // An empty function takes the hook out, so later tests see the real memory size again.
    ~SmallBudget() { KXGenericRenderCacheController::setInstalledMemoryHook({}); }
};

} // namespace

TEST(RenderCacheController, TheBudgetIsAQuarterOfTheMemoryUpTo128MiB)
{
    // 256 MiB gives a quarter, 64 MiB. For 1 GiB the quarter would be 256 MiB and is cut to 128
    // MiB. 512 MiB is the exact point where the quarter meets the upper limit.
    EXPECT_EQ(KXGenericRenderCacheController::renderCacheBudgetForInstalledMemory(256ull << 20), 64u << 20);
    EXPECT_EQ(KXGenericRenderCacheController::renderCacheBudgetForInstalledMemory(1ull << 30), 134217728u);
    EXPECT_EQ(KXGenericRenderCacheController::renderCacheBudgetForInstalledMemory(536870912), 134217728u);
    KXGenericRenderCacheController::setInstalledMemoryHook([] { return uint64_t(256) << 20; });
    EXPECT_EQ(KXGenericRenderCacheController::renderCacheBudget(), 64u << 20);
    KXGenericRenderCacheController::setInstalledMemoryHook({});
    // Without a hook the result depends on the machine, so no more than a positive budget can be
    // expected.
    EXPECT_GT(KXGenericRenderCacheController::renderCacheBudget(), 0u);
}

TEST(RenderCacheController, ACacheAboveTheBudgetEvictsEveryListedOneAndStays)
{
    plat::AutoreleasePool pool;
    SmallBudget budget;
    auto controller = plat::make<KXGenericRenderCacheController>();
    auto layer = plat::make<RenderTestLayer>(nullptr);
    std::vector<plat::Ref<KXPixelBufferRenderCache>> small;
    for (int i = 0; i < 3; ++i) {
        small.push_back(bitmapCache(layer.get(), 4));
        controller->addRenderCache(small.back().get());
    }
    // Three caches of 64 bytes make 192, far below the budget of 1000, so none has been evicted
    // before the big one arrives.
    EXPECT_EQ(controller->totalRenderCashesSize(), 3u * 64);
    // At 4096 bytes this cache exceeds the budget even alone. It is not refused: the others make
    // way and it stays, so the total may exceed the budget when a single cache does.
    auto big = bitmapCache(layer.get(), 32);
    controller->addRenderCache(big.get());
    for (auto& cache : small) EXPECT_FALSE(controller->holdsRenderCache(cache.get()));
    EXPECT_TRUE(controller->holdsRenderCache(big.get()));
    // Only the big cache's size is left in the total, so each eviction must have subtracted the
    // evicted size.
    EXPECT_EQ(controller->totalRenderCashesSize(), 32u * 32 * 4);
}

// Discarding used to leave the discarded size in the total, and held caches never joined the
// eviction order: the total grew past the budget and every new cache evicted all the others.
TEST(RenderCacheController, TheTotalFollowsEveryCacheThatLeaves)
{
    plat::AutoreleasePool pool;
    SmallBudget budget;
    auto controller = plat::make<KXGenericRenderCacheController>();
    auto layer = plat::make<RenderTestLayer>(nullptr);
    // A thousand caches of 16 bytes would add up to 16000 if discarding left their sizes behind,
    // so even a small error for each cache shows in the final zero.
    for (int i = 0; i < 1000; ++i) {
        auto cache = bitmapCache(layer.get(), 2);
        controller->addRenderCache(cache.get());
        controller->discardRenderCache(cache.get());
    }
    EXPECT_EQ(controller->totalRenderCashesSize(), 0u);
    // Held caches are evicted oldest first once the budget is full (1000 bytes: 15 caches of 64).
    std::vector<plat::Ref<KXPixelBufferRenderCache>> caches;
    // Fifteen caches come to 960 bytes and a sixteenth would make 1024, so from then on each new
    // cache pushes out the oldest. After twenty, five have gone.
    for (int i = 0; i < 20; ++i) {
        // The vector keeps evicted caches alive too, so their pointers can still be handed to
        // holdsRenderCache.
        caches.push_back(bitmapCache(layer.get(), 4));
        controller->addRenderCache(caches.back().get());
        EXPECT_LE(controller->totalRenderCashesSize(), 1000u);
    }
    EXPECT_FALSE(controller->holdsRenderCache(caches[0].get()));
    EXPECT_TRUE(controller->holdsRenderCache(caches[19].get()));
    EXPECT_EQ(controller->heldRenderCacheCount(), 15u);
    // A layer that goes takes its caches' sizes with it.
    layer = nullptr;
    // The vector still refers to the caches, so they have not died. The controller must let go of
    // them because their layer went, which also means that a cache doesn't keep its layer alive.
    EXPECT_EQ(controller->totalRenderCashesSize(), 0u);
    EXPECT_EQ(controller->heldRenderCacheCount(), 0u);
}

TEST(RenderCacheController, StorableLimitsAreCountedAndOnlyRetainedOnesRelease)
{
    auto controller = plat::make<KXGenericRenderCacheController>();
    // The count after creation is taken as the base, so the checks measure only the references
    // that the limits add.
    const size_t base = controller->retainCount();
    // Each call both records a limit and takes a reference to the controller. The lowest recorded
    // limit applies: 0.5, 0.3 and 0.3 give 0.3.
    controller->retainWithStorableValidnessLimit(0.5f);
    controller->retainWithStorableValidnessLimit(0.3f);
    controller->retainWithStorableValidnessLimit(0.3f);
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 0.3f);
    // The 0.3 was recorded twice, so it still applies after one release; only the second release
    // brings back 0.5.
    controller->releaseWithStorableValidnessLimit(0.3f);
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 0.3f);
    controller->releaseWithStorableValidnessLimit(0.3f);
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 0.5f);
    // A limit never retained releases nothing: the controller is not freed under its holders.
    controller->releaseWithStorableValidnessLimit(0.7f);
    // Only the reference for 0.5 is left. Had the release of 0.7 been honoured, the count would be
    // back at the base while one holder remained.
    EXPECT_EQ(controller->retainCount(), base + 1);
    controller->releaseWithStorableValidnessLimit(0.5f);
    // With no limit recorded the value is 1, so only fully valid caches meet it.
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 1.0f);
    EXPECT_EQ(controller->retainCount(), base);
    // Limits outside 0…1 are taken at the nearer end.
    controller->retainWithStorableValidnessLimit(-3);
    // NaN compares with nothing, so it needs a fixed place, which is 0 as for -3. Releasing must
    // map the numbers in the same way, or it would find no matching limit and the reference would
    // stay.
    controller->retainWithStorableValidnessLimit(NAN);
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 0.0f);
    controller->releaseWithStorableValidnessLimit(-3);
    controller->releaseWithStorableValidnessLimit(NAN);
    EXPECT_FLOAT_EQ(controller->storableValidnessLimit(), 1.0f);
    EXPECT_EQ(controller->retainCount(), base);
}

TEST(RenderCacheController, HeldCachesThatMissAreDiscarded)
{
    plat::AutoreleasePool pool;
    auto controller = plat::make<KXGenericRenderCacheController>();
    // The caches below have a validness of 0.5 or 0.3. The limit of 1 that applies without this
    // call lies above both, while 0.1 lets the controller hold them.
    controller->retainWithStorableValidnessLimit(0.1f);
    auto layer = plat::make<RenderTestLayer>(nullptr); // bounds (0, 0, 10, 10)
    auto region = KXRegion::regionWithRect({ 0, 0, 10, 10 });

    // This cache covers 4 by 4 of the 10 by 10 region. Even a required validness of 0 can't make
    // up for missing area, and such a miss discards the cache at once.
    auto partial = bitmapCache(layer.get(), 4);
    controller->addRenderCache(partial.get());
    EXPECT_EQ(
        controller->renderCacheForRegion(region.get(), layer.get(), nullptr, 0, KXRenderCacheController::NoCreation),
        nullptr);
    EXPECT_FALSE(controller->holdsRenderCache(partial.get()));

    // Both caches cover the region but fall short of the required 0.9. They differ only in that
    // the second has a temporary validness of 0.3 below its persistent 0.5, and this alone spares
    // it from being discarded.
    auto weak = bitmapCache(layer.get(), 10, 0.5f, 0.5f);
    auto recovering = bitmapCache(layer.get(), 10, 0.3f, 0.5f);
    controller->addRenderCache(weak.get());
    controller->addRenderCache(recovering.get());
    // Ten misses for lack of validness are tolerated and the eleventh drops the cache, so it is
    // still held while miss is below 11.
    for (int miss = 1; miss <= 11; ++miss) {
        controller->renderCacheForRegion(region.get(), layer.get(), nullptr, 0.9f, KXRenderCacheController::NoCreation);
        EXPECT_EQ(controller->holdsRenderCache(weak.get()), miss < 11) << miss;
        EXPECT_TRUE(controller->holdsRenderCache(recovering.get())) << miss;
    }
    // A valid enough cache is found.
    EXPECT_EQ(
        controller->renderCacheForRegion(region.get(), layer.get(), nullptr, 0.2f, KXRenderCacheController::NoCreation),
        recovering.get());
    // This gives back the reference taken with the limit at the start; without it the controller
    // would outlive the test.
    controller->releaseWithStorableValidnessLimit(0.1f);
}

TEST(RenderCacheController, NoCacheIsMadeWhileADependencyChangesContinuously)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto object = renderTestObject({ 10, 10 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    auto controller = plat::make<KXGenericRenderCacheController>();
    // While the change is open the size may differ at each moment, and a cache made now would soon
    // be worthless. The end must name the same attribute, or the layer would stay uncached.
    object->beginContinuousChangeOfAttribute(&KXSizeAttribute::protocol());
    EXPECT_EQ(controller->renderCacheForRenderLayer(layer.get()), nullptr);
    object->endContinuousChangeOfAttribute(&KXSizeAttribute::protocol());
    KXRenderCache* made = controller->renderCacheForRenderLayer(layer.get());
    ASSERT_TRUE(made);
    EXPECT_TRUE(controller->holdsRenderCache(made));
    // A second request finds the held cache and makes no new one.
    EXPECT_EQ(controller->renderCacheForRenderLayer(layer.get()), made);
    // Not made when creation is forbidden, by option or by the controller.
    auto other = plat::make<RenderTestLayer>(nullptr);
    // A fresh layer is needed here: for the first one the held cache would be returned, and
    // nothing would show whether creation was forbidden.
    EXPECT_EQ(controller->renderCacheForRegion(nullptr, other.get(), nullptr, 1, KXRenderCacheController::NoCreation),
        nullptr);
    // The option forbids creation for one request, this switch for all that follow.
    controller->setMayCreateCaches(false);
    EXPECT_EQ(controller->renderCacheForRenderLayer(other.get()), nullptr);
    // A change of the object's size drops the cache (its validness falls below the limit).
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 12, 12 });
    // No limit is retained here, so 1 applies and the slightest loss of validness is enough. The
    // variable made holds no reference and must not be used after this point.
    EXPECT_EQ(controller->heldRenderCacheCount(), 0u);
}
