/*
 * Keeps what a render cache knows about its pixels: the transform from layer to pixel coordinates,
 * two validness values, an optional evaluator and keyed attachments. Coverage questions move a
 * layer region through that transform and compare it with the image's pixel rectangle, while
 * drawing and validness for a new transform go through its inverse. The layer is held as a plain
 * pointer, so the cache registers with it as a weak referencer and falls to zero validness once
 * the layer reports that it is going.
 */
#include "deckcore/render/KXGenericRenderCache.h"

#include "deckcore/render/KXRegion.h"
#include "deckcore/util/graphics/KXPixelAlignment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>

KXGenericRenderCache::KXGenericRenderCache(KXRenderLayer* layer, const plat::AffineTransform& transform,
    float temporaryValidness, float persistentValidness, plat::Ref<KXRenderCacheValidnessEvaluator> evaluator)
    : layer_(layer)
    , transform_(transform)
    , temporaryValidness_(temporaryValidness)
    , persistentValidness_(persistentValidness)
    , evaluator_(std::move(evaluator))
{
    // Registration is what brings the dereferenceObject call that clears the plain pointer; the
    // destructor undoes it, but only while the pointer is still set.
    if (layer_) layer_->registerWeakReferencer(this);
}

KXGenericRenderCache::~KXGenericRenderCache()
{
    if (layer_) layer_->unregisterWeakReferencer(this);
}

void KXGenericRenderCache::setAffineTransform(const plat::AffineTransform& transform)
{
    transform_ = transform;
    // The inverse is derived from transform_, so it is dropped here and recomputed at the next
    // drawingAffineTransform call.
    drawingTransformKnown_ = false;
}

const plat::AffineTransform& KXGenericRenderCache::drawingAffineTransform()
{
    if (!drawingTransformKnown_) {
        drawingTransform_ = plat::transformInvert(transform_);
        drawingTransformKnown_ = true;
    }
    return drawingTransform_;
}

bool KXGenericRenderCache::containsWholeRenderLayer()
{
    if (!containsWholeRenderLayerKnown_) {
        // containsRegion is virtual, so the subclass that holds the pixels decides. Without a
        // layer the answer is false, and that too is kept.
        containsWholeRenderLayer_ = layer_ && containsRegion(layer_->boundingRegion());
        containsWholeRenderLayerKnown_ = true;
    }
    return containsWholeRenderLayer_;
}

void KXGenericRenderCache::setTemporaryValidness(float validness)
{
    if (validness == temporaryValidness_) return;
    // Stored before posting, so that an observer reading validness() during the notification gets
    // the new value. An equal value posts nothing.
    temporaryValidness_ = validness;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXRenderCacheDidChangeTemporaryValidnessNotification, this);
}

void KXGenericRenderCache::setPersistentValidness(float validness)
{
    if (validness == persistentValidness_) return;
    persistentValidness_ = validness;
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXRenderCacheDidChangePersistentValidnessNotification, this);
}

float KXGenericRenderCache::validnessForAffineTransform(const plat::AffineTransform& transform)
{
    if (!evaluator_) return temporaryValidness_;
    // Goes from cache pixels back to the layer, then on to the requested device space. A cache
    // made at scale 2 and asked about scale 4 gives 0.5 * 4 = 2, so its pixels would be enlarged
    // twofold; asked about scale 2 it gives the identity.
    plat::AffineTransform toDevice = plat::transformConcat(drawingAffineTransform(), transform);
    return evaluator_->evaluateForAffineTransform(toDevice, temporaryValidness_, transform_);
}

plat::Value KXGenericRenderCache::attachmentForKey(const std::string& key) const
{
    const plat::Value* value = attachments_.find(key);
    return value ? *value : plat::Value();
}

void KXGenericRenderCache::setAttachmentForKey(plat::Value value, const std::string& key)
{
    // A null value removes the key, so attachmentForKey answers null both for a removed key and
    // for one never set.
    if (value.isNull())
        attachments_.remove(key);
    else
        attachments_.set(key, std::move(value));
}

void KXGenericRenderCache::dereferenceObject(KXWeaklyReferencedObject* object)
{
    if (object != layer_) return;
    // Clearing the pointer also keeps the destructor from unregistering with a layer that is gone.
    // The validnesses are set directly, so no change notifications are posted from here.
    layer_ = nullptr;
    temporaryValidness_ = 0;
    persistentValidness_ = 0;
}

plat::Rect KXGenericRenderCache::pixelBoundsOfRegion(const KXRegion* region) const
{
    if (!region) return {};
    auto moved = region->mutableCopyRegion();
    moved->applyAffineTransform(transform_);
    return moved->boundingRect();
}

bool KXRenderCacheRectContainsRect(const plat::Rect& outer, const plat::Rect& inner)
{
    auto n = [](double v) { return v != 0 ? std::fabs(v) : 1.0; };
    double x = inner.origin.x, y = inner.origin.y, w = inner.size.width, h = inner.size.height;
    double X = outer.origin.x, Y = outer.origin.y, W = outer.size.width, H = outer.size.height;
    // The extent is |origin| + size, so the tolerance grows with distance from zero; a zero extent
    // counts as 1. With an outer width of 1000 from 0, an inner width of 1000.4 gives ex = 0.5002
    // and is contained, while 1000.6 gives 0.5003 and is not.
    double ex = 0.0005 * std::max(n(std::fabs(x) + w), n(std::fabs(X) + W));
    double ey = 0.0005 * std::max(n(std::fabs(y) + h), n(std::fabs(Y) + H));
    return x >= X - ex && x + w <= X + W + ex && y >= Y - ey && y + h <= Y + H + ey;
}

KXGenericImageRenderCache::KXGenericImageRenderCache(plat::Ref<plat::Image> image, KXRenderLayer* layer,
    const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
    plat::Ref<KXRenderCacheValidnessEvaluator> evaluator)
    : KXGenericRenderCache(layer, transform, temporaryValidness, persistentValidness, std::move(evaluator))
    , image_(std::move(image))
{
}

bool KXGenericImageRenderCache::containsRegion(const KXRegion* region)
{
    if (!image_ || !region) return false;
    return KXRenderCacheRectContainsRect(
        { 0, 0, double(image_->width()), double(image_->height()) }, pixelBoundsOfRegion(region));
}

bool KXGenericImageRenderCache::intersectsWithRegion(const KXRegion* region)
{
    if (!image_ || !region) return false;
    // Works on a copy, leaving the caller's region unmoved, and tests the moved region itself,
    // where containsRegion uses only its bounding rectangle.
    auto moved = region->mutableCopyRegion();
    moved->applyAffineTransform(affineTransform());
    return moved->intersectsRect({ 0, 0, double(image_->width()), double(image_->height()) });
}

void KXGenericImageRenderCache::drawRegion(const KXRegion*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !image_) return;
    context->saveGState();
    context->concatCTM(drawingAffineTransform());
    // Must follow concatCTM: the origin is aligned under the context's current matrix, which has
    // to include the cache's own transform by then. The region argument is ignored and the whole
    // image is drawn, so any clipping is up to the caller.
    plat::Point origin = KXPixelAlignment_pointAlignPixel(context, { 0, 0 });
    context->drawImage({ origin, { double(image_->width()), double(image_->height()) } }, *image_);
    context->restoreGState();
}

QUOR_DEFINE_CLASS(KXRenderCache, "KXRenderCache")
QUOR_DEFINE_CLASS(
    KXGenericRenderCache, "KXGenericRenderCache", [](plat::Class& c) { c.adopt(KXWeakReferencer::protocol()); })
QUOR_DEFINE_CLASS(KXGenericImageRenderCache, "KXGenericImageRenderCache")
