// How a layer decides to be cached, which part of the drawing transform its bitmap bakes in,
// and how the bitmap is drawn and wrapped into a pixel-buffer render cache.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScreenMetrics.h"

#include <cmath>
#include <numbers>

namespace {

// Single precision, like the angles in getRenderCacheValidnessCachingTransform that are compared
// with it.
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// One value for every layer. Zero means no screen area has been found yet; once positive it is
// reused, even if the screens change, until resetMaxBitmapCacheArea().
float keptMaxBitmapCacheArea = 0;

} // namespace

bool KXGenericRenderLayer::willCacheRenderingInRegionWithTransformationIntent(
    const KXRegion* region, const KXTransformationIntent* intent, int, bool force)
{
    // A bitmap made while the object is being scaled would be wrong in the next frame.
    if (force || !intent || intent->scaling != 1) return willCacheRenderingInRegionForce(region, force);
    return false;
}

// The default answer: a bitmap is fully valid and bakes in scaling alone. The evaluator's flags
// name the same parts as the include flags, so an override should change both together. Each out
// pointer may be null.
void KXGenericRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion*, const plat::AffineTransform&,
    const KXTransformationIntent*)
{
    if (validness) *validness = 1.0f;
    if (evaluator)
        *evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
            true, false, false, false);
    if (includeScaling) *includeScaling = true;
    if (includeSkewing) *includeSkewing = false;
    if (includeRotation) *includeRotation = false;
    if (includeDevicePointAligning) *includeDevicePointAligning = false;
}

// Splits the linear part of the transform into scales, shear, rotation and flip, then puts back
// just the parts getRenderCacheValidness asks for. Without a cachingTransform pointer it merely
// forwards the question.
void KXGenericRenderLayer::getRenderCacheValidnessCachingTransform(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, plat::AffineTransform* cachingTransform,
    const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    if (!cachingTransform) {
        getRenderCacheValidness(validness, evaluator, nullptr, nullptr, nullptr, nullptr, region, transform, intent);
        return;
    }
    bool scaling = false, skewing = false, rotation = false, aligning = false;
    getRenderCacheValidness(validness, evaluator, &scaling, &skewing, &rotation, &aligning, region, transform, intent);

    float a = float(transform.a), b = float(transform.b), c = float(transform.c), d = float(transform.d);
    float tx = float(transform.tx), ty = float(transform.ty);
    // The scales are the lengths of the transformed x and y axes. For a = 2, d = 3, b = c = 0 this
    // gives sx = 2, sy = 3 and det = 6; a negative det means the picture is mirrored.
    float sx = std::hypot(a, b), sy = std::hypot(c, d);
    float det = a * d - b * c;
    bool abZero = a == 0 && b == 0;
    bool flipped = !abZero && det < 0;
    // The tangent of this angle is the shear. With a = 1, b = 0, c = 1, d = 1 the dot product and
    // det are both 1, so s is 45 degrees and k is 1.
    float s = (skewing && !abZero) ? std::atan2(a * c + b * d, det) : 0.0f;
    float k = std::tan(s);
    // The x axis gives the rotation; if it has collapsed to zero, the y axis less a quarter turn
    // stands in. Negative angles are then moved up by a full turn.
    float theta = !abZero ? std::atan2(b, a) : std::atan2(d, c) - kHalfPi;
    if (theta < 0) theta += kTwoPi;
    if (!rotation) {
        // Quarter turns are always baked in: they copy pixels exactly.
        float r = std::fmod(theta, kHalfPi);
        // Rounding can leave a quarter turn just above or just below a multiple of 90 degrees, so
        // the remainder is tested at both ends. At 30 degrees r is about 0.52, neither test holds
        // and the rotation is dropped.
        bool quarter = (r >= -0.001f && r <= 0.001f) || (kHalfPi - r >= -0.001f && kHalfPi - r <= 0.001f);
        if (!quarter) theta = 0;
    }
    float cosT = std::cos(theta), sinT = std::sin(theta);
    // Rotation times shear without the scales: the first axis has length 1 and the second is
    // multiplied by u. The translation is left alone.
    auto unitLinear = [&](float u, plat::AffineTransform& out) {
        out.a = cosT;
        out.b = sinT;
        out.c = (cosT * k - sinT) * u;
        out.d = (sinT * k + cosT) * u;
    };
    // The identity stands when no part is asked for.
    plat::AffineTransform result = plat::transformIdentity();
    if (scaling) {
        if (skewing && rotation) {
            // With scaling, shear and rotation all wanted the linear part is taken as it is, which
            // avoids rounding from splitting and rebuilding it.
            result = { a, b, c, d, 0, 0 };
        } else {
            // sy also contains the stretch caused by the shear. For c = 1, d = 1 and k = 1, sy is
            // 1.414 and dividing by 1.414 gives back the true scale of 1. Mirroring is carried by
            // the sign of the second axis.
            float syPrime = sy / std::hypot(k, 1.0f);
            if (flipped) syPrime = -syPrime;
            result = { cosT * sx, sinT * sx, (cosT * k - sinT) * syPrime, (sinT * k + cosT) * syPrime, 0, 0 };
        }
        if (aligning) {
            // Whole device pixels only move the bitmap, so just the fraction is kept: 10.25
            // becomes 0.25 and -10.25 becomes -0.25.
            result.tx = std::fmod(tx, 1.0f);
            result.ty = std::fmod(ty, 1.0f);
        }
    } else if (aligning) {
        float u = 1 / std::hypot(k, 1.0f);
        unitLinear(flipped ? -u : u, result);
        // The bitmap is unscaled here, so the device fraction is divided by the scale: 0.5 at
        // scale 2 becomes 0.25. A collapsed axis gives 0 instead of a division by zero.
        result.tx = sx != 0 ? std::fmod(tx, 1.0f) / sx : 0;
        result.ty = sy != 0 ? std::fmod(ty, 1.0f) / sy : 0;
    } else if (skewing || rotation) {
        float u = 1 / std::hypot(k, 1.0f);
        unitLinear(flipped ? -u : u, result);
    }
    // Doubles carry the float results without further rounding.
    *cachingTransform = result;
}

// The caching policy is turned into force or an influence value, the hooks may then decline, and
// the validness must reach the caller's limit before a bitmap is made. A forced call skips the
// policy, so it caches even under the never-cache policy.
bool KXGenericRenderLayer::cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
    const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate, bool force,
    bool share, plat::Ref<KXRenderCache>* resultCache)
{
    int influence = 0;
    if (!force) {
        switch (cachingPolicy_) {
        case KXRenderLayerCachingPolicyNeverCache:
            return false;
        case KXRenderLayerCachingPolicyAlwaysCache:
            // From here on this counts as a forced call, so the area limit is skipped as well.
            force = true;
            break;
        case KXRenderLayerCachingPolicyCacheIfAnySublayerCaches:
            influence = 1;
            break;
        case KXRenderLayerCachingPolicyCacheIfAllSublayersCache:
            influence = 2;
            break;
        default:
            break;
        }
    }
    // In this class willCacheRenderingInRegionForce returns force unchanged, so an unforced
    // request stops here unless a subclass overrides a hook. The influence value is only passed
    // on; the base hook ignores it.
    if (!willCacheRenderingInRegionWithTransformationIntent(region, intent, influence, force)) return false;
    float validness = 0;
    plat::Ref<KXRenderCacheValidnessEvaluator> evaluator;
    plat::AffineTransform cachingTransform = plat::transformIdentity();
    getRenderCacheValidnessCachingTransform(&validness, &evaluator, &cachingTransform, region, transform, intent);
    if (acceptableValidnessLimit > validness) return false;
    return cacheRenderingInRegionWithAffineTransform(
        region, cachingTransform, validness, evaluator.get(), delegate, force, share, resultCache);
}

bool KXGenericRenderLayer::cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
    const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
    KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    // A forced request without a place for the result is only a question, so no bitmap is drawn to
    // answer it.
    if (!resultCache && force) return true;
    if (!region || !plat::transformIsFinite(cachingTransform)) return false;
    // Works on a copy, so the caller's region stays where it is.
    auto moved = region->mutableCopyRegion();
    moved->applyAffineTransform(cachingTransform);
    plat::Rect bounds = plat::rectIntegral(moved->boundingRect());
    if (plat::rectIsNull(bounds) || !std::isfinite(bounds.size.width) || !std::isfinite(bounds.size.height))
        return false;
    // On a single 1920 by 1080 screen the limit is about 2,509,056, so 2000 by 1000 passes and
    // 2000 by 1500 is refused.
    if (!force && float(bounds.size.width * bounds.size.height) > maxBitmapCacheArea()) return false;
    float persistent = persistentValidnessForTemporaryValidness(validness, region);
    plat::Ref<KXRenderCache> cache
        = createBitmapRenderCache(cachingTransform, bounds, validness, persistent, evaluator, delegate, share);
    if (resultCache) *resultCache = cache;
    // True even if createBitmapRenderCache returned null, so callers must check the cache itself.
    return true;
}

// Draws the layer into a new pixel buffer and wraps it in a cache. The result is null for an empty
// or oversized rectangle, a transform without an inverse, or a buffer or context that can't be
// made.
plat::Ref<KXRenderCache> KXGenericRenderLayer::createBitmapRenderCache(const plat::AffineTransform& transform,
    const plat::Rect& cacheRect, float temporaryValidness, float persistentValidness,
    KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool share)
{
    if (plat::rectIsEmpty(cacheRect)) return nullptr;
    // Larger bitmaps than any screen could show are refused even when forced; a hostile size
    // must not become a gigabyte allocation.
    constexpr double kMaxSide = 32768;
    if (cacheRect.size.width > kMaxSide || cacheRect.size.height > kMaxSide) return nullptr;
    plat::AffineTransform placed = transform;
    // Moves the corner of cacheRect to pixel (0, 0). With an origin of (40, -10), tx drops by 40
    // and ty grows by 10.
    placed.tx -= cacheRect.origin.x;
    placed.ty -= cacheRect.origin.y;
    if (!plat::transformIsInvertible(placed)) return nullptr;
    // The whole bitmap mapped back into the layer's coordinates. Drawing this instead of the
    // requested region also fills the pixels gained by rounding the bounds. It needs the inverse
    // checked just above.
    auto drawn = KXMutableRegion::regionWithRect({ 0, 0, cacheRect.size.width, cacheRect.size.height });
    drawn->applyAffineTransform(plat::transformInvert(placed));

    plat::GraphicsContext* current = plat::currentGraphicsContext();
    // Colour settings of the context being drawn into, handed to the bitmap's context below.
    // Without a current context both stay unset.
    std::optional<plat::Value> profile, space;
    if (current) {
        profile = CGEContextGetAttachmentForKey(current, kCGEContextColorSyncProfileAttachmentKey);
        space = CGEContextGetAttachmentForKey(current, kCGEContextColorSpaceAttachmentKey);
    }

    size_t width = cacheRect.size.width > 0 ? size_t(std::ceil(cacheRect.size.width)) : 0;
    size_t height = cacheRect.size.height > 0 ? size_t(std::ceil(cacheRect.size.height)) : 0;
    plat::Ref<CVEPixelBuffer> buffer = CVEPixelBuffer::create(width, height, CVEPixelFormatType32BGRA);
    if (!buffer) return nullptr;
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    if (space)
        if (auto* colorSpace = space->asObject<plat::ColorSpace>())
            buffer->setColorSpace(plat::Ref<plat::ColorSpace>(colorSpace));
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
    if (!context) return nullptr;
    if (profile) CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSyncProfileAttachmentKey, *profile);
    if (space) CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSpaceAttachmentKey, *space);

    // The rectangle is in pixels, so the clear has to come before concatCTM changes the
    // coordinates. Pixels the layer doesn't paint stay transparent.
    context->clearRect({ 0, 0, double(width), double(height) });
    context->concatCTM(placed);
    {
        // Declared before the scope and so destroyed after it: the previous context is current
        // again before the pool drains.
        plat::AutoreleasePool pool;
        plat::CurrentGraphicsContextScope scope(context.get());
        context->saveGState();
        drawRegionWithDelegate(drawn.get(), delegate);
        context->restoreGState();
    }
    context = nullptr;
    // The cache receives the placed transform, which maps layer coordinates to pixels of this
    // buffer, not the one passed in.
    auto cache = plat::make<KXPixelBufferRenderCache>(buffer, this, placed, temporaryValidness, persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    return cache;
}

float KXGenericRenderLayer::maxBitmapCacheArea()
{
    if (keptMaxBitmapCacheArea > 0) return keptMaxBitmapCacheArea;
    double largest = 0;
    for (const plat::Rect& frame : plat::currentScreenMetrics().frames)
        largest = std::max(largest, std::fabs(frame.size.width * frame.size.height));
    // 1.21 is 1.1 times 1.1, so a bitmap a tenth wider and higher than the largest screen is about
    // the limit.
    float area = float(largest * 1.21);
    // A zero area is returned but not kept, so the screens are asked again next time. Until then
    // unforced bitmaps with any area are refused.
    if (area > 0) keptMaxBitmapCacheArea = area;
    return area;
}

void KXGenericRenderLayer::resetMaxBitmapCacheArea() { keptMaxBitmapCacheArea = 0; }

// Forces a cache with a limit of 1, so a layer reporting a lower validness yields none. The
// delegate is told of the outcome even when the cache is null, and then nothing is drawn.
void KXGenericRenderLayer::drawRegionOfLayerFromForcedCache(
    KXRenderLayer* layer, const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    bool exclusive = delegate ? delegate->renderLayerWillCacheDrawingInRegion(region).exclusive : false;
    plat::Ref<KXRenderCache> cache;
    layer->cacheRenderingInRegion(region, currentQuorCGAffineTransform(plat::currentGraphicsContext()), nullptr, 1.0f,
        delegate, true, !exclusive, &cache);
    if (delegate) delegate->renderLayerDidCacheDrawingInRegionIntoRenderCache(region, cache.get());
    if (cache) cache->drawRegion(region);
}
