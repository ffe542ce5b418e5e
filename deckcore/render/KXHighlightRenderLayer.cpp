/*
 * Draws the group's sublayers plainly, or through a tinted bitmap while the object is highlighted.
 * In the highlighted case drawing asks for a forced cache, and createBitmapRenderCache supplies it
 * by running the group's own drawing into a pixel buffer and tinting the result. The flag is read
 * from the object again at each of these steps; the layer keeps no copy of it. The tint has to
 * come last, because it takes its shape from the alpha that the sublayers left behind.
 */
#include "deckcore/render/KXHighlightRenderLayer.h"

#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/model/KXHighlightAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXPixelBufferRenderCache.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ControlTint.h"

#include <cmath>
#include <cstring>
#include <vector>

QUOR_DEFINE_CLASS(KXHighlightRenderLayer, "KXHighlightRenderLayer")

namespace {

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Paints the control tint at alpha 0.5 over the bitmap's pixels (the context's device space),
// through the alpha of what is drawn there: fully where it is opaque, not where it is clear.
void paintTintThroughAlpha(plat::BitmapContext* context, size_t width, size_t height)
{
    // Drawing still pending in the context must reach the bitmap before its memory is read
    // directly.
    context->flush();
    const auto* pixels = static_cast<const uint8_t*>(context->data());
    if (!pixels) return;
    // The bitmap holds Cairo's native 32-bit words, alpha in the high byte; the mask takes it
    // one byte per pixel.
    std::vector<uint8_t> alpha(width * height);
    for (size_t y = 0; y < height; ++y) {
        // Rows are stepped by the context's own stride, since they may be padded beyond 4 * width
        // bytes.
        const uint8_t* row = pixels + y * context->bytesPerRow();
        for (size_t x = 0; x < width; ++x) {
            uint32_t word = 0;
            // Copying the word whole keeps the shift independent of byte order: 0x80402010 gives
            // alpha 0x80, or 128.
            std::memcpy(&word, row + 4 * x, sizeof word);
            alpha[y * width + x] = uint8_t(word >> 24);
        }
    }
    // An image mask paints where its samples decode to 0: the decode (1, 0) makes opaque paint.
    static constexpr double decode[] = { 1.0, 0.0 };
    // The alpha bytes are packed, so a mask row is exactly width bytes long. A sample of 128
    // decodes to about 0.498 and lets about half the paint through, which with the tint's own 0.5
    // covers about a quarter.
    plat::Ref<plat::Image> mask = plat::Image::createMask(width, height, 8, 8, width,
        plat::DataProvider::createWithCopyOfBytes(alpha.data(), alpha.size()), decode, true);
    if (!mask) return;
    plat::Ref<plat::Color> tint = plat::currentControlTintColor()->copyWithAlpha(0.5);
    // The saved state keeps the tint from remaining as the context's fill colour.
    context->saveGState();
    context->setFillColorWithColor(tint.get());
    context->drawImage({ 0, 0, double(width), double(height) }, *mask);
    context->restoreGState();
}

} // namespace

// Both interfaces are looked up and cast before anything is constructed, so a layer made here has
// both attribute pointers set.
plat::Ref<KXHighlightRenderLayer> KXHighlightRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* highlight = implementationOf(quorObject, KXHighlightAttributes::protocol());
    plat::Object* size = implementationOf(quorObject, KXSizeAttributes::protocol());
    if (!plat::query<KXHighlightAttributes>(highlight) || !plat::query<KXSizeAttributes>(size)) return nullptr;
    return plat::make<KXHighlightRenderLayer>(quorObject, cachingPolicy, highlight, size);
}

// The raw attribute pointers are taken from the objects held in the two references, which
// therefore have to live as long as the layer does.
KXHighlightRenderLayer::KXHighlightRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* highlightImplementation, plat::Object* sizeImplementation)
    : KXGenericGroupRenderLayer(quorObject, 0, cachingPolicy)
    , highlightImplementation_(highlightImplementation)
    , sizeImplementation_(sizeImplementation)
    , highlightAttributes_(plat::query<KXHighlightAttributes>(highlightImplementation))
    , sizeAttributes_(plat::query<KXSizeAttributes>(sizeImplementation))
{
}

bool KXHighlightRenderLayer::isHighlighted()
{
    return highlightAttributes_ && highlightAttributes_->isHighlightedInInteractiveMode();
}

// The highlight is listed beside the group's attributes because it changes this layer's picture
// even when no sublayer changes.
void KXHighlightRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    KXGenericGroupRenderLayer::fillVisualizationAttributesSet(set);
    set->addAttributeForObject(&KXInteractiveHighlightAttribute::protocol(), quorObject());
}

// The region plays no part: a highlight calls for the cache whatever area is drawn.
bool KXHighlightRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force)
{
    return force || isHighlighted();
}

void KXHighlightRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    if (!isHighlighted()) {
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(region, delegate);
        return;
    }
    // The tint needs the drawing as one picture: drawn directly, it would tint each sublayer
    // over the others.
    drawRegionOfLayerFromForcedCache(this, region, delegate);
}

plat::Ref<KXRenderCache> KXHighlightRenderLayer::createBitmapRenderCache(const plat::AffineTransform& transform,
    const plat::Rect& cacheRect, float temporaryValidness, float persistentValidness,
    KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool share)
{
    // A cache can also be requested without a highlight, and then it is the group's ordinary
    // bitmap with no tint.
    if (!isHighlighted())
        return KXGenericGroupRenderLayer::createBitmapRenderCache(
            transform, cacheRect, temporaryValidness, persistentValidness, evaluator, delegate, share);
    return createHighlightedBitmapRenderCache(
        transform, cacheRect, temporaryValidness, persistentValidness, evaluator, delegate, share);
}

plat::Ref<KXRenderCache> KXHighlightRenderLayer::createHighlightedBitmapRenderCache(
    const plat::AffineTransform& transform, const plat::Rect& cacheRect, float temporaryValidness,
    float persistentValidness, KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool share)
{
    if (plat::rectIsEmpty(cacheRect)) return nullptr;
    // The project's largest bitmap side, as for every bitmap cache: a hostile size must not
    // become a gigabyte allocation.
    constexpr double kMaxSide = 32768;
    if (cacheRect.size.width > kMaxSide || cacheRect.size.height > kMaxSide) return nullptr;
    // Moves the cache rectangle's origin to the bitmap's (0, 0). With a scale of 2 and an origin
    // of (100, 40), the layer point (50, 20) maps to (100, 40) and then to (0, 0).
    plat::AffineTransform placed = transform;
    placed.tx -= cacheRect.origin.x;
    placed.ty -= cacheRect.origin.y;
    if (!plat::transformIsInvertible(placed)) return nullptr;
    // The bitmap's area is taken back to layer coordinates, the space in which sublayers are asked
    // to draw. With the same scale and origin, a 200 by 80 bitmap asks for the 100 by 40 area at
    // (50, 20).
    auto drawn = KXMutableRegion::regionWithRect({ 0, 0, cacheRect.size.width, cacheRect.size.height });
    drawn->applyAffineTransform(plat::transformInvert(placed));

    plat::GraphicsContext* current = plat::currentGraphicsContext();
    std::optional<plat::Value> profile, space;
    if (current) {
        profile = CGEContextGetAttachmentForKey(current, kCGEContextColorSyncProfileAttachmentKey);
        space = CGEContextGetAttachmentForKey(current, kCGEContextColorSpaceAttachmentKey);
    }

    // Rounding up keeps a partly covered last pixel: 100.2 becomes 101. The test before the cast
    // keeps out negative values and NaN, which size_t cannot hold.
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
    // The drawing context's colour attachments are passed on, so that code reading them from the
    // current context finds the same values while drawing into the bitmap.
    if (profile) CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSyncProfileAttachmentKey, *profile);
    if (space) CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSpaceAttachmentKey, *space);

    // Pixels that nothing draws on must have alpha 0, or the tint would show there.
    context->clearRect({ 0, 0, double(width), double(height) });
    {
        plat::AutoreleasePool pool;
        // Sublayers that draw to the current context reach the bitmap only while this scope lasts.
        plat::CurrentGraphicsContextScope scope(context.get());
        context->saveGState();
        context->concatCTM(placed);
        // The group's own drawing: this layer's would ask for this cache again.
        KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(drawn.get(), delegate);
        // The transform must be undone before tinting, because the mask is laid over the bitmap
        // pixel for pixel.
        context->restoreGState();
        paintTintThroughAlpha(context.get(), width, height);
    }
    context = nullptr;
    // The cache is given the shifted transform, the one that leads from the layer to this bitmap's
    // pixels, and not the caller's.
    auto cache = plat::make<KXPixelBufferRenderCache>(buffer, this, placed, temporaryValidness, persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator>(evaluator));
    if (share) shareRenderCacheWithValidationAttributes(cache.get(), validationAttributesForBitmapRenderCache());
    return cache;
}
