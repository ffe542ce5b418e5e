// The caches of the show/hide layers: the inner layer's caching transform and cache (renderer,
// pool and an empty side), the middle layer's capture of the content (or the reuse of a proposed
// content cache that lines up), and the re-mapping that keeps a running transition's images when
// the object's bounds change.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/media/KXStreamDrawable.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionRenderer.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// How far a proposed content cache may lie from the capture's axes and offsets and still serve.
constexpr double kAlignmentTolerance = 5e-5;

void observe(KXRenderLayer* layer, KXRenderLayerObserver* observer, bool start)
{
    if (!layer) return;
    if (start)
        layer->addObserver(observer);
    else
        layer->removeObserver(observer);
}

// The rotation of the x axis in [0, 2π); the y axis's turned back by a quarter when x has none.
double rotationAngle(const plat::AffineTransform& t)
{
    // With a = 0, b = −1 atan2 gives −π/2, which the next line turns into 3π/2. The y axis stands
    // in only when a and b are both 0, where atan2 of the x axis would say nothing about the
    // direction.
    double theta = (t.a == 0 && t.b == 0) ? std::atan2(t.d, t.c) - kPi / 2 : std::atan2(t.b, t.a);
    if (theta < 0) theta += 2 * kPi;
    return theta;
}

// The angle between the axes' deviation from a right angle, folded into [−π/2, π/2] and rounded
// toward 0 to single precision.
double skewAngle(const plat::AffineTransform& t)
{
    // The dot product of the axes over the determinant is the tangent of the deviation. For a = 1,
    // b = 0, c = 1, d = 1 both are 1, giving π/4. A mere mirror (1, 0, 0, −1) has dot product 0
    // and determinant −1, giving π, which the folding below brings to 0: mirrored is not skewed.
    double skew = std::atan2(t.a * t.c + t.b * t.d, t.a * t.d - t.b * t.c);
    if (skew > kPi / 2) skew -= kPi;
    if (skew < -kPi / 2) skew += kPi;
    float rounded = float(skew);
    // The conversion to float may round away from 0; one step back towards 0 keeps the result from
    // exceeding the exact angle.
    if (std::fabs(double(rounded)) > std::fabs(skew)) rounded = std::nextafter(rounded, 0.0f);
    return rounded;
}

bool isAxisAligned(const plat::AffineTransform& t)
{
    if (std::fabs(skewAngle(t)) > kAlignmentTolerance) return false;
    // The angle is counted in units of π. Turns of 0 and π give whole numbers and pass; a turn of
    // π/2 gives 0.5, which rounds to 1 and lies π/2 away, so such a transform does not count as
    // aligned here.
    double quarterTurns = rotationAngle(t) / kPi;
    return std::fabs(quarterTurns - std::round(quarterTurns)) * kPi <= kAlignmentTolerance;
}

// Whether the buffer of a content cache made under `cached` can stand for a capture under
// `content` while the destination draws under `current`.
bool linesUp(
    const plat::AffineTransform& cached, const plat::AffineTransform& content, const plat::AffineTransform& current)
{
    // Captures are made under transforms with a positive x scale and a negative y scale (see
    // `cachingTransformForTransform`), so their determinant is negative. A cache with any other
    // orientation, or with skew or rotation, holds pixels laid out differently from a capture.
    if (plat::transformDeterminant(cached) >= 0) return false;
    if (std::fabs(skewAngle(cached)) > kAlignmentTolerance) return false;
    const double rotation = rotationAngle(cached);
    if (rotation < 0 || rotation > kAlignmentTolerance) return false;
    // Subpixel offsets are compared only for an aligned destination, where buffer pixels can fall
    // exactly on device pixels and a different fraction would show. Offsets of 10.25 and 3.25 both
    // leave 0.25 and agree; 10.25 and 3.5 do not.
    if (!isAxisAligned(current)) return true;
    return std::fabs(std::fmod(content.tx, 1.0) - std::fmod(cached.tx, 1.0)) <= kAlignmentTolerance
        && std::fabs(std::fmod(content.ty, 1.0) - std::fmod(cached.ty, 1.0)) <= kAlignmentTolerance;
}

} // namespace

// MARK: - Inner layer

KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* cardObjectAttributes, plat::Object* attributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , cardObjectImplementation_(cardObjectAttributes)
    , transitionImplementation_(attributes)
    , cardObjectAttributes_(plat::query<KXCardObjectAttributes>(cardObjectAttributes))
    , showHideTransitionAttributes_(plat::query<KXShowHideTransitionAttributes>(attributes))
    , noAttributes_(plat::make<KXMultipleObjectsAttributeSet>())
{
}

KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    ~KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer()
{
    // The layer is registered with its content as an observer, so it has to sign off before it
    // goes.
    observe(content_.get(), this, false);
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::isRunning()
{
    // All three are needed: content to draw, attributes to ask, and a transition at this moment.
    // The sublayer methods below show the content only while this holds.
    return content_ && showHideTransitionAttributes_ && showHideTransitionAttributes_->transition();
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::isHidden()
{
    return cardObjectAttributes_ && cardObjectAttributes_->isHiddenInPlayer();
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::setContentRenderLayer(
    KXRenderLayer* layer)
{
    if (layer == content_.get()) return;
    // Signing off and the notices below may make others release this layer, so it holds itself.
    // The old content is held in `old` until its observer has been removed.
    plat::Ref<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer> keep(this);
    plat::Ref<KXRenderLayer> old = std::move(content_);
    observe(old.get(), this, false);
    content_ = layer;
    observe(content_.get(), this, true);
    // The visualization, mask and bounding region are all derived from the content, so each is
    // announced as changed, and only after the new content is in place for those who ask again.
    visualizationAttributesSetDidChange(nullptr);
    visualizationMaskAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

plat::Ref<CVEPixelBufferPool>
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::createPixelBufferPoolWithWidthHeight(
    size_t width, size_t height)
{
    // Sides beyond 32 bits are no pool's: the pool refuses them as it refuses any beyond its limit.
    if (width > UINT32_MAX || height > UINT32_MAX) return nullptr;
    const plat::Dictionary attributes
        = KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t(width), uint32_t(height));
    return CVEPixelBufferPool::create(nullptr, &attributes);
}

plat::AffineTransform
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::cachingTransformForTransform(
    const plat::AffineTransform& t)
{
    // Takes rotation and skew out of the transform and keeps the lengths of the axes and the
    // subpixel offset, so that one set of images serves the object at any angle. Here f is the
    // offset's y after turning the x axis back onto the horizontal.
    const double phi = -rotationAngle(t);
    const double f = t.ty * std::cos(phi) + t.tx * std::sin(phi);
    const double det = t.a * t.d - t.b * t.c;
    // The turned offset's x, less the part the skew adds at height f. fmod drops whole pixels,
    // which the caller replaces by its own placing within the buffer.
    const double g = std::fmod(t.tx * std::cos(phi) - t.ty * std::sin(phi) - (t.a * t.c + t.b * t.d) * f / det, 1.0);
    const double h = std::fmod(f, 1.0);
    // The y scale is always negative, so the offset's sign is turned when the given transform was
    // not mirrored. A scale of 2 with offset (10.25, 4.5) has determinant 4 and gives (2, 0, 0,
    // −2, 0.25, −0.5).
    return { std::hypot(t.a, t.b), 0, 0, -std::hypot(t.c, t.d), g, det >= 0 ? -h : h };
}

std::vector<plat::Ref<KXRenderLayer>>
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::renderSublayers()
{
    if (!isRunning()) return {};
    return { content_ };
}

KXRenderLayer* KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::renderSublayerAtIndex(
    uint32_t index)
{
    return index == 0 && isRunning() ? content_.get() : nullptr;
}

std::string KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::roleOfRenderSublayerAtIndex(
    uint32_t index)
{
    return renderSublayerAtIndex(index) ? KXShowHideTransitionRendererContentRenderLayerRole : "";
}

plat::Ref<KXRenderLayer>
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::copyRemovingRenderSublayers()
{
    // The copy shares the object and its attributes but has no content; until
    // `setContentRenderLayer` is called on it, it has no sublayer and an empty bounding region.
    return plat::make<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer>(
        quorObject(), cachingPolicy(), cardObjectImplementation_.get(), transitionImplementation_.get());
}

KXMultipleObjectsAttributeSet* KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    continuousChangeSensitiveVisualizationAttributes()
{
    return noAttributes_.get();
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (!content_) return;
    // The frame attribute is not added: a tick changes only the time, and the start and end images
    // stay good for the whole run. Without content nothing is added, as nothing is drawn.
    set->addAttributeForObject(&KXShowHideTransitionAttribute::protocol(), quorObject());
    content_->addVisualizationAttributesToSet(set);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (!content_) return;
    set->addAttributeForObject(&KXShowHideTransitionAttribute::protocol(), quorObject());
    content_->addVisualizationMaskAttributesToSet(set);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::fillBoundingRegionAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXShowHideTransitionAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion>
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::calculateBoundingRegion()
{
    // A copy is handed out, so that the result does not change along with the content's own
    // region. Without content or region the result is empty, not null.
    KXRegion* region = content_ ? content_->boundingRegion() : nullptr;
    return region ? region->copyRegion() : KXRegion::region();
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
        const NSEProtocolSet* attributes, plat::Object* object, const plat::Value&, plat::Ref<KXMutableRegion>& region)
{
    if (!content_ || !attributes || !object) return false;
    // A change counts only if it touches an attribute this layer draws by for that very object.
    // The whole bounding region is then added, since a transition may alter the picture anywhere
    // in it. The caller's region is made on first need.
    plat::Ref<NSEProtocolSet> own = visualizationAttributes()->attributesForObject(object);
    if (!own || !attributes->intersectsProtocolSet(own.get())) return false;
    if (!region) region = KXMutableRegion::region();
    region->addRegion(boundingRegion());
    return true;
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::getRenderCacheValidness(
    float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion*, const plat::AffineTransform&,
    const KXTransformationIntent*)
{
    // Rotation and skew are reported as not counting, because `cachingTransformForTransform`
    // removes them before anything is drawn; scale does count, since it fixes the size of the
    // buffers.
    if (validness) *validness = 1.0f;
    if (evaluator)
        *evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
            true, false, false, false);
    if (includeScaling) *includeScaling = true;
    if (includeSkewing) *includeSkewing = false;
    if (includeRotation) *includeRotation = false;
    if (includeDevicePointAligning) *includeDevicePointAligning = true;
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::cacheRenderingInRegion(
    const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent,
    float acceptableValidnessLimit, KXRenderLayerDelegate* delegate, bool force, bool share,
    plat::Ref<KXRenderCache>* resultCache)
{
    if (!force && cachingPolicy() == KXRenderLayerCachingPolicyNeverCache) return false;
    // The policy to cache always acts like a forced request from here on. The policy never to
    // cache gives way only to a caller that forces.
    if (cachingPolicy() == KXRenderLayerCachingPolicyAlwaysCache) force = true;
    if (!willCacheRenderingInRegionWithTransformationIntent(region, intent, 0, force)) return false;
    float validness = 0;
    plat::Ref<KXRenderCacheValidnessEvaluator> evaluator;
    getRenderCacheValidness(&validness, &evaluator, nullptr, nullptr, nullptr, nullptr, region, transform, intent);
    // The validness is 1 here, so only a limit above 1 refuses. The cache is then made under the
    // caching transform, not the one given.
    if (acceptableValidnessLimit > validness) return false;
    return cacheRenderingInRegionWithAffineTransform(region, cachingTransformForTransform(transform), validness,
        evaluator.get(), delegate, force, share, resultCache);
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    cacheRenderingInRegionWithAffineTransform(const KXRegion*, const plat::AffineTransform& cachingTransform,
        float validness, KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate*, bool force, bool share,
        plat::Ref<KXRenderCache>* resultCache)
{
    // Without `resultCache` the caller only asks whether caching would work. A forced request is
    // answered at once; an unforced one passes the size checks first and is answered after them,
    // before a renderer or pool is made.
    if (!resultCache && force) return true;
    // A destination that squashes the object to a line (or worse) has nothing to cache, and its
    // caching transform would not be a number.
    if (!plat::transformIsFinite(cachingTransform) || plat::transformDeterminant(cachingTransform) == 0) return false;
    plat::Ref<KXRegion> bounds(boundingRegion());
    if (!bounds) return false;
    auto moved = bounds->mutableCopyRegion();
    moved->applyAffineTransform(cachingTransform);
    // Rounded outwards to whole pixels. Bounds of 100 × 50 at the origin under (2, 0, 0, −2, 0.25,
    // −0.5) cover x 0.25 to 200.25 and y −100.5 to −0.5, so the rectangle starts at (0, −101) and
    // measures 201 × 101.
    const plat::Rect integral = plat::rectIntegral(moved->boundingRect());
    // Written as a negated comparison so that a size that is not a number is refused along with 0.
    if (!(integral.size.width > 0) || !(integral.size.height > 0)) return false;
    const double width = std::ceil(integral.size.width), height = std::ceil(integral.size.height);
    // Beyond the cache limit nothing is cached, forced or not: the buffers are made here and an
    // object of any size must not become a pool of gigabytes.
    if (float(width * height) > maxBitmapCacheArea()) return false;
    if (!resultCache) return true;

    KXTransition* transition = showHideTransitionAttributes_ ? showHideTransitionAttributes_->transition() : nullptr;
    KXTransitionEffect* effect = transition ? transition->effect() : nullptr;
    // The renderer and the pool get the same size, so that the images set later match the
    // renderer's area.
    plat::Ref<KXQuartzTransitionRenderer> renderer
        = effect ? effect->createQuartzRendererForSize({ width, height }) : nullptr;
    if (!renderer) return false;
    plat::Ref<CVEPixelBufferPool> pool = createPixelBufferPoolWithWidthHeight(size_t(width), size_t(height));
    if (!pool) return false;

    // The side the object comes from or goes to: nothing at all.
    if (plat::Ref<CVEPixelBuffer> empty = pool->createPixelBuffer()) {
        if (empty->lockBaseAddress(0)) {
            // The buffer is cleared here instead of relying on what the pool hands out, and over
            // its whole data size, so that any padding at the row ends is covered too. The address
            // is asked for only while the buffer is locked.
            if (void* base = empty->baseAddress()) std::memset(base, 0, empty->dataSize());
            empty->unlockBaseAddress(0);
        }
        // A hidden object is on its way out, so the empty picture is the end; otherwise it is the
        // start. The middle layer fills in the opposite side with the content, and both must
        // choose by the same `isHidden` rule or one side would be set twice.
        if (isHidden())
            renderer->setEndImage(empty.get());
        else
            renderer->setStartImage(empty.get());
    }

    // Moves the rounded rectangle's corner to the buffer's origin. In the example of 201 × 101
    // pixels from (0, −101) the offset (0.25, −0.5) becomes (0.25, 100.5), and the object covers y
    // 0.5 to 100.5 of the buffer.
    plat::AffineTransform placed = cachingTransform;
    placed.tx -= integral.origin.x;
    placed.ty -= integral.origin.y;
    auto cache = plat::make<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache>(renderer, pool,
        this, placed, validness, persistentValidnessForTemporaryValidness(validness, bounds.get()),
        plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
    // The bounds in the object's own coordinates, before the caching transform. `remapRenderCache`
    // compares them with later bounds; a cache without this rectangle is invalidated in the
    // ordinary way.
    cache->setAttachmentForKey(plat::Value(bounds->boundingRect()), KXObjectCacheRectKey);
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    *resultCache = cache;
    return true;
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    invalidateRenderCacheWithAttributeChangeNotification(KXRenderCache* cache, KXAttributeNotification* notification)
{
    NSEProtocolSet* attributes = notification ? notification->attributeProtocolSet() : nullptr;
    const plat::Value kept = cache ? cache->attachmentForKey(KXObjectCacheRectKey) : plat::Value();
    // A change of the transition alone calls for other images, so it takes the ordinary
    // invalidation. So does a notice without attributes, since it does not tell what has changed.
    const bool transitionOnly = attributes && attributes->count() == 1
        && attributes->containsProtocol(&KXShowHideTransitionAttribute::protocol());
    if (!cache || !attributes || transitionOnly || kept.kind() != plat::Value::Kind::Rect) {
        KXGenericRenderLayer::invalidateRenderCacheWithAttributeChangeNotification(cache, notification);
        return;
    }
    // The images stay; they are stretched onto the object's new bounds. Other observers of the
    // same change may not have dropped the bounds they keep yet, so the new bounds are read when
    // the cache is next asked for anything.
    if (auto* own
        = plat::objectCast<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache>(cache))
        own->setNeedsRemapping();
    // A notice that names the transition among other attributes still has to invalidate, in
    // addition to the mark set above.
    if (attributes->containsProtocol(&KXShowHideTransitionAttribute::protocol()))
        KXGenericRenderLayer::invalidateRenderCacheWithAttributeChangeNotification(cache, notification);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::remapRenderCache(KXRenderCache* cache)
{
    const plat::Value kept = cache ? cache->attachmentForKey(KXObjectCacheRectKey) : plat::Value();
    if (kept.kind() != plat::Value::Kind::Rect) return;
    const plat::Rect old = kept.asRect();
    KXRegion* bounds = boundingRegion();
    const plat::Rect now = bounds ? bounds->boundingRect() : plat::Rect {};
    if (now == old) return;
    // The factors lead from the new bounds back to the old ones, for which the images were made.
    // An old rectangle of 100 × 50 at (0, 0) and a new one of 200 × 50 at (20, 10) give 0.5 and 1
    // with offset (−10, −10), so x 20 becomes 0 and x 220 becomes 100. A side of 0 takes factor 1
    // to avoid dividing by it.
    const double sx = now.size.width != 0 ? old.size.width / now.size.width : 1;
    const double sy = now.size.height != 0 ? old.size.height / now.size.height : 1;
    const plat::AffineTransform remap { sx, 0, 0, sy, old.origin.x - now.origin.x * sx,
        old.origin.y - now.origin.y * sy };
    // The remapping comes first and the cache's own transform second: new coordinates go to old
    // ones and from there to pixels. The new bounds are then stored, so that the next change is
    // measured from them and not applied twice.
    cache->setAffineTransform(plat::transformConcat(remap, cache->affineTransform()));
    cache->setAttachmentForKey(plat::Value(now), KXObjectCacheRectKey);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::Ref<KXRenderLayer> keep(this);
    // This layer is drawn only through its cache, whose `drawRegion` paints nothing but hands the
    // renderer, pool and transforms to whoever has attached slots to the context.
    drawRegionOfLayerFromForcedCache(this, region, delegate);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    // The content's sets are part of this layer's own, so its changes are passed on as changes of
    // this layer; the same goes for the mask and the bounding region below.
    visualizationAttributesSetDidChange(nullptr);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::
    renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::renderLayerDidChangeBoundingRegion(
    KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer::renderLayerWantsToReexpand(
    KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// MARK: - Middle layer's cache

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::cacheRenderingInRegionWithAffineTransform(
    const KXRegion* region, const plat::AffineTransform&, float validness, KXRenderCacheValidnessEvaluator* evaluator,
    KXRenderLayerDelegate* delegate, bool, bool share, plat::Ref<KXRenderCache>* resultCache)
{
    if (!resultCache) return true;
    if (!isRunning() || !region) return false;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Only an outer layer drawing now takes what the cache carries.
    if (!KXShowHideTransitionSlotsAttachment::slotsForKey(context, KXCGEContextQuartzTransitionRendererConsumerKey))
        return false;
    plat::Ref<KXRenderLayer> keep(this);
    KXShowHideTransitionSlots slots;
    {
        // The inner layer's cache finds these slots on the context and fills them when it is
        // drawn. Only three are asked for; the transform for the actual drawing is left to the
        // outer layer. The block ends the attachment before the content is captured.
        KXShowHideTransitionSlotsAttachment attached(context, &slots,
            KXShowHideTransitionSlotsAttachment::Renderer | KXShowHideTransitionSlotsAttachment::PixelBufferPool
                | KXShowHideTransitionSlotsAttachment::ContentAffineTransform);
        // The renderer layer is sublayer 0, while the content takes index 1 when `captureContent`
        // asks for its delegate.
        KXGenericGroupRenderLayer::drawRegionOfRenderSublayer(rendererLayer_.get(), 0, region,
            plat::transformIdentity(), delegate, [region]() -> std::optional<const KXRegion*> { return region; });
    }
    // The slots stay empty when the inner layer could not cache, for instance because the object
    // is beyond the cache limit.
    if (!slots.renderer || !slots.pixelBufferPool) return false;

    if (plat::Ref<CVEPixelBuffer> content
        = captureContent(slots.pixelBufferPool.get(), slots.contentAffineTransform, region, delegate)) {
        // The object vanishes from its picture, or comes out of nothing into it.
        if (isHidden())
            slots.renderer->setStartImage(content.get());
        else
            slots.renderer->setEndImage(content.get());
    }
    // The same cache class as the inner layer's, now with both sides in the renderer as far as the
    // buffers could be made. Renderer and pool are shared with the inner cache, not copied, and
    // the region's validness is worked out anew for this layer.
    auto cache = plat::make<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache>(slots.renderer,
        slots.pixelBufferPool, this, slots.contentAffineTransform, validness,
        persistentValidnessForTemporaryValidness(validness, region),
        plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    *resultCache = cache;
    return true;
}

plat::Ref<CVEPixelBuffer> KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::captureContent(
    CVEPixelBufferPool* pool, const plat::AffineTransform& contentTransform, const KXRegion* region,
    KXRenderLayerDelegate* delegate)
{
    plat::Ref<KXRenderLayer> content(contentRenderLayer());
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // The content transform has to be invertible, or the object would be squashed to a line in the
    // capture.
    if (!content || !context || !plat::transformIsInvertible(contentTransform)) return nullptr;
    plat::Ref<KXRegion> bounds(content->boundingRegion());
    if (!bounds || bounds->isEmpty()) return nullptr;
    plat::Ref<KXRenderLayerDelegate> contentDelegate
        = delegate ? delegate->delegateForRenderSublayerAtIndex(1) : nullptr;
    if (contentDelegate && !contentDelegate->renderLayerShouldBeRenderedInRegion(bounds.get())) return nullptr;

    // Asked under the transform the capture will have, so that a cache offered fits it.
    KXRenderCachingInfo info;
    if (contentDelegate) {
        context->saveGState();
        // Multiplying by the inverse of the current transform leaves exactly `contentTransform` in
        // force: with a current scale of 2 and a content scale of 3, the factor added is 1.5. The
        // state is restored at once, as nothing is drawn here.
        context->concatCTM(plat::transformConcat(contentTransform, plat::transformInvert(context->getCTM())));
        info = contentDelegate->renderLayerDrawingWillBeCachedInRegion(bounds.get());
        context->restoreGState();
    }

    plat::Ref<KXRenderCache> cache;
    plat::Ref<CVEPixelBuffer> buffer;
    const plat::AffineTransform current = context->getCTM();
    for (const plat::Ref<KXRenderCache>& proposed : info.proposedRenderCaches) {
        // The first proposed cache that has a pixel buffer and lines up is taken, and its buffer
        // is used as it is. This saves drawing the content again, and `captures_` does not count
        // it.
        auto* pixels = plat::objectCast<KXPixelBufferRenderCache>(proposed.get());
        if (!pixels || !pixels->pixelBuffer() || !linesUp(pixels->affineTransform(), contentTransform, current))
            continue;
        cache = proposed;
        buffer = pixels->pixelBuffer();
        break;
    }

    if (!buffer && (buffer = pool->createPixelBuffer())) {
        if (plat::Ref<plat::BitmapContext> bitmap = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0)) {
            ++captures_;
            // Cleared before the transform is added, so that the rectangle is in buffer pixels and
            // covers the whole buffer.
            bitmap->clearRect({ 0, 0, double(buffer->width()), double(buffer->height()) });
            bitmap->concatCTM(contentTransform);
            {
                plat::AutoreleasePool autoreleased;
                plat::CurrentGraphicsContextScope scope(bitmap.get());
                // The content transform has a negative y scale, so the drawing code must be told
                // that the context is flipped; otherwise what depends on the direction would come
                // out upside down.
                plat::setCurrentGraphicsContextFlipped(true);
                bitmap->saveGState();
                if (!contentDelegate
                    || contentDelegate->renderLayerShouldBeDrawnInRegionIntoRenderCache(bounds.get(), true))
                    content->drawRegionWithDelegate(bounds.get(), contentDelegate.get());
                // The delegate gets this call even when it has just declined the drawing, so its
                // calls stay paired.
                if (contentDelegate) contentDelegate->renderLayerIsDrawnInRegionIntoRenderCache(bounds.get(), true);
                bitmap->restoreGState();
            }
            bitmap = nullptr;
            float contentValidness = 1;
            plat::Ref<KXRenderCacheValidnessEvaluator> contentEvaluator;
            content->getRenderCacheValidness(&contentValidness, &contentEvaluator, nullptr, nullptr, nullptr, nullptr,
                bounds.get(), contentTransform, nullptr);
            auto* generic = plat::objectCast<KXGenericRenderLayer>(content.get());
            // Only a generic layer can work out a persistent validness; for other layers the
            // temporary one serves as both. Sharing below also needs a generic layer, and is left
            // out when the delegate asked for an exclusive cache.
            const float persistent = generic
                ? generic->persistentValidnessForTemporaryValidness(contentValidness, bounds.get())
                : contentValidness;
            auto made = plat::make<KXPixelBufferRenderCache>(
                buffer, content.get(), contentTransform, contentValidness, persistent, contentEvaluator);
            if (generic && !info.exclusive)
                generic->shareRenderCacheWithValidationAttributes(
                    made.get(), generic->validationAttributesForBitmapRenderCache());
            cache = made;
        } else {
            // Without a context the buffer holds nothing drawn, so it is dropped and the caller
            // leaves that side of the renderer unset.
            buffer = nullptr;
        }
    }
    if (contentDelegate) {
        // Reported with the cache used, whether proposed or newly made, or with null when the
        // capture failed, so the delegate can finish what it began when it was asked about
        // caching.
        contentDelegate->renderLayerDrawingIsCachedInRegionIntoRenderCache(bounds.get(), cache.get());
        contentDelegate->renderLayerIsRenderedInRegion(region);
    }
    return buffer;
}

// MARK: - Cache

KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache(
        plat::Ref<KXQuartzTransitionRenderer> renderer, plat::Ref<CVEPixelBufferPool> pool, KXRenderLayer* layer,
        const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator)
    : KXGenericRenderCache(layer, transform, temporaryValidness, persistentValidness, std::move(evaluator))
    , renderer_(std::move(renderer))
    , pool_(std::move(pool))
{
}

KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::
    ~KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache()
    = default;

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::remapIfNeeded()
{
    if (!needsRemapping_) return;
    // Cleared before the layer is called, so that anything the remapping asks of this cache does
    // not start it again.
    needsRemapping_ = false;
    // The middle layer's caches are of this class too; for them the cast gives null and the
    // transform stays as it is.
    if (auto* layer
        = plat::objectCast<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer>(renderLayer()))
        layer->remapRenderCache(this);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::drawRegion(const KXRegion*)
{
    // Comes before the transforms are read, since a pending change of bounds would otherwise hand
    // out the placing for the old ones.
    remapIfNeeded();
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Each slot is looked up by itself, because a consumer may have asked for only some of them:
    // the middle layer takes three, and anything not asked for is left alone.
    if (auto* slots
        = KXShowHideTransitionSlotsAttachment::slotsForKey(context, KXCGEContextQuartzTransitionRendererConsumerKey))
        slots->renderer = renderer_;
    if (auto* slots = KXShowHideTransitionSlotsAttachment::slotsForKey(
            context, KXCGEContextQuartzTransitionRendererPixelBufferPoolConsumerKey))
        slots->pixelBufferPool = pool_;
    if (auto* slots = KXShowHideTransitionSlotsAttachment::slotsForKey(
            context, KXCGEContextQuartzTransitionRendererContentAffineTransformConsumerKey))
        slots->contentAffineTransform = affineTransform();
    if (auto* slots = KXShowHideTransitionSlotsAttachment::slotsForKey(
            context, KXCGEContextQuartzTransitionRendererAffineTransformConsumerKey))
        slots->affineTransform = drawingAffineTransform();
}

plat::Rect KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::slackBounds() const
{
    const plat::Size size = renderer_ ? renderer_->rendererSize() : plat::Size {};
    // A margin of 0.01 pixel on each side absorbs rounding in the transforms: for 201 × 101 the
    // area runs from −0.01 to 201.01 and 101.01. Without it a region that fits exactly could be
    // judged to stick out.
    return { -0.01, -0.01, size.width + 0.02, size.height + 0.02 };
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::intersectsWithRegion(
    const KXRegion* region)
{
    remapIfNeeded();
    if (!region) return false;
    auto moved = region->mutableCopyRegion();
    // The region arrives in the layer's coordinates and is moved into buffer pixels, where
    // `slackBounds` lies. The remapping above has to come first, as it changes this transform.
    moved->applyAffineTransform(affineTransform());
    return moved->intersectsRect(slackBounds());
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::containsRegion(const KXRegion* region)
{
    remapIfNeeded();
    // An empty region counts as not contained, so a caller cannot take the cache as covering
    // something when nothing was asked for.
    if (!region || region->isEmpty()) return false;
    return plat::rectContainsRect(slackBounds(), pixelBoundsOfRegion(region));
}

std::string KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache::description() const
{
    return plat::format("<%@: %@>{%@, %@}",
        { isa().name(), KXRenderAddressString(this), renderer_ ? renderer_->description() : std::string("nil"),
            pool_ ? pool_->description() : std::string("nil") });
}

QUOR_DEFINE_CLASS(KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer,
    "KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer")
QUOR_DEFINE_CLASS(KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache,
    "KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache")
