// The render layer base: invalidation of shared caches by change kind, validators, observers,
// bounding regions; and how a layer caches itself.
#include "RenderTestSupport.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <functional>

namespace {

// A 2 × 2 buffer is enough, as the tests that use it look at validness and ownership and not at
// pixels.
plat::Ref<KXRenderCache> makeCache(KXRenderLayer* layer)
{
    return plat::make<KXPixelBufferRenderCache>(
        CVEPixelBuffer::create(2, 2, CVEPixelFormatType32BGRA), layer, plat::transformIdentity(), 1, 1, nullptr);
}

// Writes down what it hears in order of arrival. The word is stored before the callback runs, so a
// callback that raises or removes observers still leaves its trace.
struct RecordingObserver : KXRenderLayerObserver {
    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { heard.push_back("attributes"); }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*) override { heard.push_back("mask"); }
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override
    {
        heard.push_back("bounds");
        if (onBounds) onBounds(layer);
    }
    void renderLayerWantsToReexpand(KXRenderLayer*) override { heard.push_back("reexpand"); }
    std::vector<std::string> heard;
    // Lets a test act in the middle of a notification; when empty, the observer only records.
    std::function<void(KXRenderLayer*)> onBounds;
};

} // namespace

TEST(RenderLayers, SharedCachesFollowTheKindOfChange)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 10, 10 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    // One change kind with the two validness values it should leave behind. The flag stands apart
    // from the kind because a missing notification is a case of its own.
    struct Row {
        uint32_t kind;
        bool withNotification;
        float temporary, persistent;
    };
    // Start: temporary 0.7, persistent 0.9.
    const Row rows[] = { { KXAttributeDidChange, true, 0, 0 }, { 0, false, 0, 0 },
        { KXAttributeDidChangeTemporarily, true, 0, 0.9f }, { KXAttributeDidRestore, true, 0.9f, 0.9f },
        { KXAttributeWillChange, true, 0.7f, 0.9f }, { KXAttributeDidEndChangeContinuously, true, 0.7f, 0.9f } };
    // Each row gets a new cache, as the call changes it. A lasting change clears both values, and
    // so does a null notification. A temporary change clears only the temporary value. A restore
    // lifts the temporary value from 0.7 back to the persistent 0.9. An announcement of a change,
    // or the end of a continuous one, leaves both alone.
    for (const Row& row : rows) {
        auto cache = makeCache(layer.get());
        cache->setTemporaryValidness(0.7f);
        cache->setPersistentValidness(0.9f);
        KXAttributeNotification* notification = row.withNotification
            ? KXAttributeNotification::notificationWithChangeAttributeObjectUserInfo(
                row.kind, &KXSizeAttribute::protocol(), object.get())
            : nullptr;
        layer->invalidateRenderCacheWithAttributeChangeNotification(cache.get(), notification);
        // validness() reads the temporary value, which is why it is compared with that column.
        EXPECT_FLOAT_EQ(cache->validness(), row.temporary) << row.kind;
        EXPECT_FLOAT_EQ(cache->persistentValidness(), row.persistent) << row.kind;
    }
}

TEST(RenderLayers, ACacheSharedTwiceHasOneValidatorThatGoesWithIt)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 10, 10 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    auto cache = makeCache(layer.get());
    layer->shareRenderCacheWithValidationAttributes(cache.get(), layer->visualizationAttributes());
    // Sharing the same cache again must not add a second entry.
    layer->shareRenderCacheWithValidationAttributes(cache.get(), layer->visualizationAttributes());
    EXPECT_EQ(layer->sharedRenderCaches().size(), 1u);

    // The validator hears the object's size change once and zeroes the cache.
    int changes = 0;
    int key = 0;
    // The address of the key serves only as the observer's identity, used again to remove it. The
    // last argument limits the observer to this one cache.
    plat::NotificationCenter::defaultCenter().addObserver(
        &key, [&](const plat::Notification&) { ++changes; }, KXRenderCacheDidChangeTemporaryValidnessNotification,
        cache.get());
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 20, 20 });
    // Removed while the counter it captures by reference is still alive, and before the later size
    // change.
    plat::NotificationCenter::defaultCenter().removeObserver(&key);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(cache->validness(), 0.0f);

    // This drops the last reference. The layer's list does not keep the cache alive, so its entry
    // must go together with the cache.
    cache = nullptr;
    EXPECT_TRUE(layer->sharedRenderCaches().empty());
    // Nothing is left listening for the gone cache.
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 30, 30 });
}

TEST(RenderLayers, ACacheOutlivingItsLayerIsWorthNothing)
{
    auto layer = plat::make<RenderTestLayer>(nullptr);
    auto cache = makeCache(layer.get());
    // The only reference to the layer goes here while the cache stays. The cache must then answer
    // null for its layer and zero for both values, not reach for a layer that is gone.
    layer = nullptr;
    EXPECT_EQ(cache->renderLayer(), nullptr);
    EXPECT_EQ(cache->validness(), 0.0f);
    EXPECT_EQ(cache->persistentValidness(), 0.0f);
    EXPECT_FALSE(cache->containsWholeRenderLayer());
}

// Observers are told in turn, and one of them may raise or change the list on the way. The first
// raises, the second takes out the third, and the third must then hear nothing although it was
// there at the start.
TEST(RenderLayers, AThrowingObserverIsLoggedAndTheNextStillHears)
{
    auto layer = plat::make<RenderTestLayer>(nullptr);
    RecordingObserver first, second, third;
    first.onBounds = [](KXRenderLayer*) { plat::Exception::raise("TestException", "observer failed"); };
    layer->addObserver(&first);
    layer->addObserver(&second);
    layer->addObserver(&third);
    // The second removes the third before its turn.
    second.onBounds = [&](KXRenderLayer* l) { l->removeObserver(&third); };
    // No one has asked for the region yet, so there is nothing kept to drop and no one is told.
    layer->boundingRegionDidChange();
    EXPECT_TRUE(second.heard.empty()) << "nothing to drop before the region was asked for";
    // Asking for the region makes the layer keep it, so the next change is one worth announcing.
    layer->boundingRegion();
    // Captured from here on, so the log holds only what the second change writes.
    testing::internal::CaptureStderr();
    layer->boundingRegionDidChange();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Exception was raised while notifying an render layer observer. Ignored."), std::string::npos);
    EXPECT_NE(log.find("observer failed"), std::string::npos);
    // Heard exactly once, although the observer before it raised.
    EXPECT_EQ(second.heard, (std::vector<std::string> { "bounds" }));
    EXPECT_TRUE(third.heard.empty());
}

TEST(RenderLayers, BoundingRegionsFollowTheirAttributesAndAnswerOnlyForWhatTheLayerUses)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 10, 10 });
    auto other = renderTestObject({ 5, 5 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    RecordingObserver observer;
    layer->addObserver(&observer);
    EXPECT_TRUE(plat::rectEqualToRect(layer->boundingRegion()->boundingRect(), { 0, 0, 10, 10 }));
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 20, 10 });
    // Setting the size on the object is enough: the layer follows the attribute without being told
    // by the test, and announces it once.
    EXPECT_EQ(observer.heard, (std::vector<std::string> { "bounds" }));
    EXPECT_TRUE(plat::rectEqualToRect(layer->boundingRegion()->boundingRect(), { 0, 0, 20, 10 }));

    plat::Ref<KXMutableRegion> untouched;
    EXPECT_FALSE(
        layer->unionBoundingRegionOfAttributeOfQuorObject(&KXSizeAttribute::protocol(), other.get(), {}, untouched));
    // For an object the layer does not use, the answer is false and the region passed in stays
    // null. A caller may therefore look at it only after a true answer.
    EXPECT_FALSE(untouched);
    plat::Ref<KXMutableRegion> changed;
    // Width is asked for though the test changed the size as a whole: the layer counts the
    // narrower attribute as one it depends on. The area answered is the object's current 20 × 10.
    EXPECT_TRUE(
        layer->unionBoundingRegionOfAttributeOfQuorObject(&KXWidthAttribute::protocol(), object.get(), {}, changed));
    EXPECT_TRUE(plat::rectEqualToRect(changed->boundingRect(), { 0, 0, 20, 10 }));
    // The observer is declared after the layer and so is destroyed first; it is taken out before
    // that happens.
    layer->removeObserver(&observer);
}

namespace {

// Asks a layer which transform it would bake into a bitmap for a given drawing transform. The
// other outputs are passed as null, so only the transform is worked out for the caller.
plat::AffineTransform cachingTransformFor(const plat::AffineTransform& drawing, bool aligning = false)
{
    struct AligningLayer : RenderTestLayer {
        using RenderTestLayer::RenderTestLayer;
        bool aligning = false;
        void getRenderCacheValidness(float* v, plat::Ref<KXRenderCacheValidnessEvaluator>* e, bool* s, bool* k, bool* r,
            bool* a, const KXRegion* region, const plat::AffineTransform& t, const KXTransformationIntent* i) override
        {
            // The base fills in everything first and the override then replaces only the aligning
            // answer. Any output may be null, hence the check before writing.
            RenderTestLayer::getRenderCacheValidness(v, e, s, k, r, a, region, t, i);
            if (a) *a = aligning;
        }
    };
    auto layer = plat::adopt(new AligningLayer(nullptr));
    layer->aligning = aligning;
    plat::AffineTransform result;
    layer->getRenderCacheValidnessCachingTransform(nullptr, nullptr, &result, nullptr, drawing, nullptr);
    return result;
}

// Compares each of the six numbers with a small tolerance, since sines and cosines of quarter
// turns are not exactly 0 or 1. If either side holds a value that is not a number, the answer is
// false.
bool nearly(const plat::AffineTransform& a, const plat::AffineTransform& b)
{
    return std::fabs(a.a - b.a) < 1e-5 && std::fabs(a.b - b.b) < 1e-5 && std::fabs(a.c - b.c) < 1e-5
        && std::fabs(a.d - b.d) < 1e-5 && std::fabs(a.tx - b.tx) < 1e-5 && std::fabs(a.ty - b.ty) < 1e-5;
}

} // namespace

TEST(RenderLayerCaching, BitmapsBakeInScaleAndQuarterTurns)
{
    // Turning by 90 degrees and scaling by 2 gives { 0, 2, -2, 0 }. Pixels map onto pixels in a
    // quarter turn, so it can be baked in whole.
    auto quarter = plat::transformScale(plat::transformMakeRotation(M_PI / 2), 2, 2);
    EXPECT_TRUE(nearly(cachingTransformFor(quarter), { 0, 2, -2, 0, 0, 0 }));
    // At 30 degrees only the scale of 2 is baked in. The turn is left for when the bitmap is
    // drawn.
    auto thirty = plat::transformScale(plat::transformMakeRotation(M_PI / 6), 2, 2);
    EXPECT_TRUE(nearly(cachingTransformFor(thirty), { 2, 0, 0, 2, 0, 0 }));
    EXPECT_TRUE(nearly(cachingTransformFor({ 1, 0, 0, 1, 10.4, 3.7 }), plat::transformIdentity()));
    // An aligning layer keeps the fraction of the offset: 10.4 leaves 0.4 and 3.7 leaves 0.7. The
    // whole pixels are dropped, so moving by whole pixels asks for the same bitmap.
    EXPECT_TRUE(nearly(cachingTransformFor({ 1, 0, 0, 1, 10.4, 3.7 }, true), { 1, 0, 0, 1, 0.4, 0.7 }));
    // Singular and broken transforms give something finite or nothing, never a crash.
    cachingTransformFor({ 0, 0, 0, 0, 0, 0 });
    cachingTransformFor({ NAN, 0, 0, INFINITY, 0, 0 });
}

TEST(RenderLayerCaching, TheScreenLimitsUnforcedCaches)
{
    plat::AutoreleasePool pool;
    {
        plat::setScreenMetricsProvider({});
        // The limit is kept between calls, so a figure from an earlier screen has to be cleared
        // before testing without one.
        KXGenericRenderLayer::resetMaxBitmapCacheArea();
        auto layer = plat::make<RenderTestLayer>(nullptr);
        plat::Ref<KXRenderCache> cache;
        EXPECT_FALSE(layer->cacheRenderingInRegion(
            KXRegion::regionWithRect({ 0, 0, 10, 10 }).get(), {}, nullptr, 0, nullptr, false, false, &cache));
    }
    RenderTestScreen screen;
    EXPECT_FLOAT_EQ(KXGenericRenderLayer::maxBitmapCacheArea(), 1568160.0f);
    auto layer = plat::make<RenderTestLayer>(nullptr);
    // 1300 × 1300 is 1,690,000, just over the limit of 1,568,160. The same region is therefore
    // refused below and accepted once the cache is forced.
    layer->frame = { 0, 0, 1300, 1300 };
    auto big = KXRegion::regionWithRect(layer->frame);
    plat::Ref<KXRenderCache> cache;
    EXPECT_FALSE(layer->cacheRenderingInRegion(big.get(), {}, nullptr, 0, nullptr, false, false, &cache));
    EXPECT_TRUE(layer->cacheRenderingInRegion(big.get(), {}, nullptr, 0, nullptr, true, false, &cache));
    EXPECT_TRUE(cache);

    auto never = plat::make<RenderTestLayer>(nullptr, KXRenderLayerCachingPolicyNeverCache);
    // Emptied so that the check below cannot be met by, or fail on, the cache made just before.
    cache = nullptr;
    EXPECT_FALSE(never->cacheRenderingInRegion(
        KXRegion::regionWithRect({ 0, 0, 10, 10 }).get(), {}, nullptr, 0, nullptr, false, true, &cache));
    EXPECT_FALSE(cache);
    // An empty region makes no cache but counts as done.
    EXPECT_TRUE(layer->cacheRenderingInRegion(KXRegion::region().get(), {}, nullptr, 0, nullptr, false, false, &cache));
    EXPECT_FALSE(cache);
    // Hostile sizes are refused even when forced.
    EXPECT_TRUE(layer->cacheRenderingInRegion(
        KXRegion::regionWithRect({ 0, 0, 1e7, 1e7 }).get(), {}, nullptr, 0, nullptr, true, false, &cache));
    // The call answered true and still gave no cache: true means there is nothing more to do.
    // Callers have to look at the cache itself before using it.
    EXPECT_FALSE(cache);
}

TEST(RenderLayerCaching, ACacheMadeDuringATemporaryChangeIsDroppedWhenItEnds)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto object = renderTestObject({ 10, 10 });
    auto layer = plat::make<RenderTestLayer>(object.get());
    // Starts a temporary change and leaves it open, so that the cache is made while the object is
    // in its passing state.
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChangeTemporarily, &KXSizeAttribute::protocol());
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChangeTemporarily, &KXSizeAttribute::protocol());
    plat::Ref<KXRenderCache> cache;
    ASSERT_TRUE(layer->cacheRenderingInRegion(layer->boundingRegion(), {}, nullptr, 0, nullptr, false, true, &cache));
    ASSERT_TRUE(cache);
    // The cache shows the state of the moment, so its temporary value is full. Its persistent
    // value is zero, because the picture will not hold once the change ends.
    EXPECT_EQ(cache->validness(), 1.0f);
    EXPECT_EQ(cache->persistentValidness(), 0.0f);
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillRestore, &KXSizeAttribute::protocol());
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidRestore, &KXSizeAttribute::protocol());
    // A restore sets the temporary value to the persistent one, which is zero here, so the cache
    // is worth nothing from then on.
    EXPECT_EQ(cache->validness(), 0.0f);
}

TEST(RenderLayerCaching, DrawingFromTheCacheEqualsDrawingDirectly)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto layer = plat::make<RenderTestLayer>(nullptr);
    // The edges at 2.5 and 22.75 fall inside pixels, so the cache must reproduce partly covered
    // columns too. With whole numbers a shifted or resampled bitmap could go unnoticed.
    layer->frame = { 2.5, 3, 20.25, 11 };
    const plat::AffineTransform placement { 1, 0, 0, 1, 7, 5 };

    auto direct = renderTestBitmap(40, 30);
    direct->concatCTM(placement);
    {
        plat::CurrentGraphicsContextScope scope(direct.get());
        layer->drawRegionWithDelegate(layer->boundingRegion(), nullptr);
    }
    auto cached = renderTestBitmap(40, 30);
    cached->concatCTM(placement);
    plat::Ref<KXRenderCache> cache;
    {
        plat::CurrentGraphicsContextScope scope(cached.get());
        // The cache is made for the context's current transform, so it is drawn back under the one
        // it was built for.
        ASSERT_TRUE(layer->cacheRenderingInRegion(
            layer->boundingRegion(), cached->getCTM(), nullptr, 1, nullptr, false, false, &cache));
        ASSERT_TRUE(cache);
        // Full validness means that the bitmap fits this transform as it is, without scaling or
        // turning.
        EXPECT_FLOAT_EQ(cache->validnessForAffineTransform(cached->getCTM()), 1.0f);
        cached->saveGState();
        cache->drawRegion(layer->boundingRegion());
        cached->restoreGState();
    }
    // A difference of one level is allowed, as the partly covered edges are rounded once more on
    // their way through the bitmap.
    EXPECT_LE(testsupport::largestDifference(direct.get(), cached.get()), 1);
}
