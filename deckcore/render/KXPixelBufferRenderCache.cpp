/*
 * Draws a layer's cached bitmap from a pixel buffer and answers whether the cache touches or
 * covers a region. The image for drawing is made from the buffer on first need and then kept,
 * while both region tests measure against the same slightly enlarged buffer bounds.
 */
#include "deckcore/render/KXPixelBufferRenderCache.h"

#include "basekit/graphics/CGEImage.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/graphics/KXPixelAlignment.h"
#include "platform/graphics/CurrentContext.h"

KXPixelBufferRenderCache::KXPixelBufferRenderCache(plat::Ref<CVEPixelBuffer> pixelBuffer, KXRenderLayer* layer,
    const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
    plat::Ref<KXRenderCacheValidnessEvaluator> evaluator)
    : KXGenericRenderCache(layer, transform, temporaryValidness, persistentValidness, std::move(evaluator))
    , pixelBuffer_(std::move(pixelBuffer))
{
}

plat::Image* KXPixelBufferRenderCache::image()
{
    // One attempt per cache: if the buffer cannot back an image, the null result is kept and later
    // draws do not try again.
    if (!imageTried_ && pixelBuffer_) {
        imageTried_ = true;
        image_ = CGEImageCreateWithPixelBuffer(
            pixelBuffer_.get(), CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
    }
    return image_.get();
}

void KXPixelBufferRenderCache::drawRegion(const KXRegion*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    plat::Image* picture = image();
    if (!context || !picture) return;
    context->concatCTM(drawingAffineTransform());
    // Alignment comes after the transform is concatenated, because it reads the context that the
    // image will be drawn in.
    plat::Rect rect
        = KXPixelAlignment_rectAlignPixel(context, { 0, 0, double(picture->width()), double(picture->height()) });
    context->drawImage(rect, *picture);
}

plat::Rect KXPixelBufferRenderCache::slackBounds() const
{
    // A 100 by 50 buffer spans -0.01 to 100.01 across and -0.01 to 50.01 down, so rounding at an
    // edge does not decide the test.
    double w = pixelBuffer_ ? double(pixelBuffer_->width()) : 0, h = pixelBuffer_ ? double(pixelBuffer_->height()) : 0;
    return { -0.01, -0.01, w + 0.02, h + 0.02 };
}

bool KXPixelBufferRenderCache::intersectsWithRegion(const KXRegion* region)
{
    if (!region) return false;
    // The transform is applied to a copy, so the caller's region stays as it was.
    auto moved = region->mutableCopyRegion();
    moved->applyAffineTransform(affineTransform());
    return moved->intersectsRect(slackBounds());
}

bool KXPixelBufferRenderCache::containsRegion(const KXRegion* region)
{
    // An empty region counts as not contained, although its bounds might fit.
    if (!region || region->isEmpty()) return false;
    return plat::rectContainsRect(slackBounds(), pixelBoundsOfRegion(region));
}

QUOR_DEFINE_CLASS(KXPixelBufferRenderCache, "KXPixelBufferRenderCache")
