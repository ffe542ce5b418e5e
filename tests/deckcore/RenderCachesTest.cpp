// Validness evaluators and the render caches that hold pixels.
#include "deckcore/render/KXCoreImageRenderCache.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/graphics/KXPixelAlignment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using Evaluator = KXBitmapRenderCacheValidnessEvaluator;

// The content transform is the identity unless a test passes another, so the results depend on the
// given transform alone.
float evaluate(Evaluator* evaluator, const plat::AffineTransform& transform,
    const plat::AffineTransform& content = plat::transformIdentity())
{
    return evaluator->evaluateForAffineTransform(transform, 1.0f, content);
}

} // namespace

TEST(ValidnessEvaluators, ScaleFactorsPunishEnlargingFasterThanShrinking)
{
    // Enlarging by 1.05, 1.08 or 1.3 gives 2 minus the factor: 0.95, 0.92, 0.7. At 3 that would be
    // negative, and the expected value is 1/3. Shrinking costs less at first: 0.9 loses 0.05 and
    // 0.6 only 0.08, but 0.3 is rated as the factor itself. The 1.00004 counts as rounding error.
    const std::pair<float, float> rows[] = { { 1, 1 }, { 1.00004f, 1 }, { 1.05f, 0.95f }, { 1.08f, 0.92f },
        { 1.3f, 0.7f }, { 3, 1.0f / 3 }, { 0.9f, 0.95f }, { 0.6f, 0.92f }, { 0.3f, 0.3f } };
    for (auto [factor, expected] : rows)
        EXPECT_NEAR(
            Evaluator::KXBitmapRenderCacheValidnessEvaluator_bitmapValidnessForScaleFactor(factor), expected, 1e-6)
            << factor;
    // The worse axis decides: the unscaled one rates 1, the other 0.7. An average would give 0.85.
    EXPECT_FLOAT_EQ(Evaluator::bitmapValidnessForScaleFactor({ 1, 1.3 }), 0.7f);
}

TEST(ValidnessEvaluators, OffsetsRotationsAndSkews)
{
    // A shift by whole pixels moves a bitmap without resampling, and 0.003 off is near enough to
    // count as whole. At 10.3 the pixels fall between those of the target, which costs 0.05.
    EXPECT_EQ(Evaluator::bitmapValidnessForOffset({ 10.003, 4 }), 1.0f);
    EXPECT_EQ(Evaluator::bitmapValidnessForOffset({ 10.3, 4 }), 0.95f);
    EXPECT_EQ(Evaluator::bitmapValidnessForRotationAngle(1.5707964f), 1.0f);
    // The tolerance for angles is tight: a ten-thousandth of a radian off the quarter turn already
    // counts as resampling.
    EXPECT_EQ(Evaluator::bitmapValidnessForRotationAngle(1.5707964f - 0.0001f), 0.95f);
    // Rounding can put a multiple of the quarter turn slightly below or above the exact value, so
    // the remainder may come out near zero or near a full quarter; both have to pass.
    EXPECT_EQ(Evaluator::bitmapValidnessForRotationAngle(3 * 1.5707964f), 1.0f);
    EXPECT_EQ(Evaluator::bitmapValidnessForRotationAngle(0), 1.0f);
    EXPECT_EQ(Evaluator::bitmapValidnessForSkewAngle(0.00004f), 1.0f);
    EXPECT_EQ(Evaluator::bitmapValidnessForSkewAngle(0.1f), 0.95f);
}

// A remainder near 1 radian is nothing special about a bitmap: one radian (57°) resamples every
// pixel and must not rate as a quarter turn.
TEST(ValidnessEvaluators, OneRadianIsNotAQuarterTurn)
{
    EXPECT_EQ(Evaluator::bitmapValidnessForRotationAngle(1.0f), 0.95f);
    // The four flags stand in the order of the method's name: scaling, skewing, rotation, offset.
    // Only rotation is on here.
    auto rotation = Evaluator::validnessEvaluatorForScalingSkewingRotationOffset(false, false, true, false);
    EXPECT_EQ(evaluate(rotation.get(), plat::transformMakeRotation(1.0)), 0.95f);
    // A turn the other way gives a negative angle, which must rate like the positive quarter turn.
    EXPECT_EQ(evaluate(rotation.get(), plat::transformMakeRotation(-M_PI / 2)), 1.0f);
}

TEST(ValidnessEvaluators, EachEvaluatorLooksOnlyAtWhatItIsMadeFor)
{
    auto scaling = Evaluator::validnessEvaluatorForScalingSkewingRotationOffset(true, false, false, false);
    // A quarter turn leaves the first and fourth matrix elements at about 0. Taken as scale
    // factors these would mean a vanished image, so the scale has to be measured independently of
    // the rotation.
    EXPECT_FLOAT_EQ(evaluate(scaling.get(), plat::transformMakeRotation(M_PI / 2)), 1.0f);
    EXPECT_FLOAT_EQ(evaluate(scaling.get(), { 1.3, 0, 0, 1.3, 0.5, 0 }), 0.7f);

    auto integral
        = KXIntegralScaleBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
            true, false, false, false);
    // The integral evaluator forgives the enlargement by 1.2 entirely, while 1.3 gets the same 0.7
    // as from the plain one. The change lies somewhere between the two.
    EXPECT_FLOAT_EQ(evaluate(integral.get(), plat::transformMakeScale(1.2, 1.2)), 1.0f);
    EXPECT_FLOAT_EQ(evaluate(integral.get(), plat::transformMakeScale(1.3, 1.3)), 0.7f);

    auto offset = Evaluator::validnessEvaluatorForScalingSkewingRotationOffset(false, false, false, true);
    // Merging two plain evaluators gives one evaluator with the flags of both, not a group, which
    // is why the cast below can succeed. Flags that neither had stay off.
    auto merged = scaling->validnessEvaluatorByMergingWithValidnessEvaluator(offset.get());
    auto* both = plat::objectCast<Evaluator>(merged.get());
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->evaluatesForScaling() && both->evaluatesForOffset());
    EXPECT_FALSE(both->evaluatesForRotation() || both->evaluatesForSkewing());
    // A plain evaluator merged with an integral one is plain.
    auto plain = integral->validnessEvaluatorByMergingWithValidnessEvaluator(offset.get());
    // The receiver of the merge was the integral one, so it is not the receiver's class that
    // decides the result's class.
    EXPECT_FALSE(plain->isKindOf<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>());
    // Broken transforms leave nothing valid.
    EXPECT_EQ(evaluate(scaling.get(), { NAN, 0, 0, 1, 0, 0 }), 0.0f);
}

TEST(ValidnessEvaluators, GroupsAreUnorderedPairsThatAbsorbTheirLeaves)
{
    auto scaling = Evaluator::validnessEvaluatorForScalingSkewingRotationOffset(true, false, false, false);
    auto offset = Evaluator::validnessEvaluatorForScalingSkewingRotationOffset(false, false, false, true);
    auto one = plat::make<KXGroupRenderCacheValidnessEvaluator>(scaling, offset);
    auto other = plat::make<KXGroupRenderCacheValidnessEvaluator>(offset, scaling);
    EXPECT_TRUE(one->isEqual(other.get()));
    // A leaf that is already in the group changes nothing, so the group returns itself, the same
    // object. Repeated merging therefore doesn't nest groups ever deeper.
    EXPECT_EQ(one->validnessEvaluatorByMergingWithValidnessEvaluator(scaling.get()).get(), one.get());
    // The smaller answer of the two.
    EXPECT_FLOAT_EQ(one->evaluateForAffineTransform({ 1.3, 0, 0, 1.3, 0.5, 0 }, 1, {}), 0.7f * 1.0f);
    // At scale 1 the offset leaf decides with 0.95. In the check before, the scaling leaf's 0.7
    // was the smaller; multiplying the two would have given 0.665.
    EXPECT_FLOAT_EQ(one->evaluateForAffineTransform({ 1, 0, 0, 1, 0.5, 0 }, 1, {}), 0.95f);
}

namespace {

plat::Ref<CVEPixelBuffer> bgraBuffer(size_t width, size_t height)
{
    auto buffer = CVEPixelBuffer::create(width, height, CVEPixelFormatType32BGRA);
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    return buffer;
}

} // namespace

TEST(RenderCaches, PixelBuffersCoverTheirPixelsWithAHundredthToSpare)
{
    auto cache
        = plat::make<KXPixelBufferRenderCache>(bgraBuffer(100, 50), nullptr, plat::transformIdentity(), 1, 1, nullptr);
    // 100 × 50 pixels of 4 bytes make 20000.
    EXPECT_EQ(cache->cashSize(), 20000u);
    // The region passes the right edge by 0.005, which rounding in transforms can cause and which
    // must not turn a hit into a miss. The 0.02 of the next check is beyond the tolerance.
    EXPECT_TRUE(cache->containsRegion(KXRegion::regionWithRect({ 0, 0, 100.005, 50 }).get()));
    EXPECT_FALSE(cache->containsRegion(KXRegion::regionWithRect({ 0, 0, 100.02, 50 }).get()));
    // The tolerance also widens the test for touching: a region that starts 0.005 beyond the edge
    // still meets the cache, one that starts a whole pixel beyond does not.
    EXPECT_TRUE(cache->intersectsWithRegion(KXRegion::regionWithRect({ 100.005, 0, 5, 5 }).get()));
    EXPECT_FALSE(cache->intersectsWithRegion(KXRegion::regionWithRect({ 101, 0, 5, 5 }).get()));
    // Without a layer nothing is whole.
    EXPECT_FALSE(cache->containsWholeRenderLayer());
}

TEST(RenderCaches, FilterImageCachesUseARelativeTolerance)
{
    auto image = plat::FilterImage::createWithColor({ 0, 0, 1000, 1000 }, 1, 0, 0, 1);
    auto cache = plat::make<KXCoreImageRenderCache>(
        image, plat::Rect { 0, 0, 1000, 1000 }, nullptr, plat::transformIdentity(), 1, 1, nullptr);
    // At a width of 1000 an excess of 0.3 passes and 0.6 fails. Both are far more than the
    // hundredth that a pixel buffer allows.
    EXPECT_TRUE(cache->containsRegion(KXRegion::regionWithRect({ -0.3, 0, 1000.3, 1000 }).get()));
    EXPECT_FALSE(cache->containsRegion(KXRegion::regionWithRect({ -0.6, 0, 1000.6, 1000 }).get()));
    // The large extent doesn't count: a filter image cache is entered with no bytes at all.
    EXPECT_EQ(cache->cashSize(), 0u);
    // The test passes no evaluator, so the cache supplies its own, and that one has to watch all
    // four parts of a transform.
    auto* evaluator = plat::objectCast<KXBitmapRenderCacheValidnessEvaluator>(cache->validnessEvaluator());
    ASSERT_TRUE(evaluator);
    EXPECT_TRUE(evaluator->evaluatesForScaling() && evaluator->evaluatesForSkewing()
        && evaluator->evaluatesForRotation() && evaluator->evaluatesForOffset());
}

TEST(RenderCaches, OnlyRealChangesOfValidnessAreAnnounced)
{
    auto cache
        = plat::make<KXPixelBufferRenderCache>(bgraBuffer(4, 4), nullptr, plat::transformIdentity(), 1, 1, nullptr);
    std::vector<std::string> heard;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Only the address of key matters; it identifies the observer when it is removed.
    int key = 0;
    center.addObserver(
        &key, [&](const plat::Notification& n) { heard.push_back(n.name()); }, {}, cache.get());
    // The cache was made with both values at 1, so setting them to 1 again is no change and must
    // stay silent.
    cache->setTemporaryValidness(1);
    cache->setPersistentValidness(1);
    EXPECT_TRUE(heard.empty());
    cache->setTemporaryValidness(0.5f);
    cache->setPersistentValidness(0);
    // The observer writes into a local vector, so it has to be gone before the test ends.
    center.removeObserver(&key);
    EXPECT_EQ(heard,
        (std::vector<std::string> { KXRenderCacheDidChangeTemporaryValidnessNotification,
            KXRenderCacheDidChangePersistentValidnessNotification }));
}

TEST(RenderCaches, PixelAlignmentRoundsThroughDeviceSpace)
{
    auto context
        = plat::BitmapContext::create(nullptr, 20, 20, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // Translating before scaling maps x to 2x + 0.3 and y to 2y + 0.6 in device space. The
    // expected values below are these formulas turned round.
    context->translateCTM(0.3, 0.6);
    context->scaleCTM(2, 2);
    // (1, 1) lands at (2.3, 2.6) in device space, rounds to (2, 3) and goes back to (0.85, 1.2).
    plat::Point p = KXPixelAlignment_pointAlignPixel(context.get(), { 1, 1 });
    EXPECT_NEAR(p.x, (2 - 0.3) / 2, 1e-9);
    EXPECT_NEAR(p.y, (3 - 0.6) / 2, 1e-9);
    // Horizontally the rectangle runs from 0.3 to 2.5 in device space and is aligned to 0 and 3.
    // Back in user space this is an origin of -0.15 and a width of 1.5. Rounding the device width
    // of 2.2 by itself would give 2 and fall short of the right edge.
    plat::Rect r = KXPixelAlignment_rectAlignPixel(context.get(), { 0, 0, 1.1, 1 });
    EXPECT_NEAR(r.origin.x, -0.15, 1e-9);
    EXPECT_NEAR(r.size.width, 1.5, 1e-9);
    // Rotated contexts keep the rectangle.
    context->rotateCTM(0.5);
    // After a turn by half a radian the edges no longer run along pixel rows, so there is nothing
    // to align to. The rectangle comes back untouched, and the comparison can be exact.
    EXPECT_TRUE(
        plat::rectEqualToRect(KXPixelAlignment_rectAlignPixel(context.get(), { 0, 0, 1.1, 1 }), { 0, 0, 1.1, 1 }));
}
