/*
 * Paints brush strokes either by replaying the touches through the owner's tool or by drawing a
 * bitmap of one such replay. Drawing looks at the current transform first: when both axes have
 * unit scale the cached bitmap is used and built if missing, otherwise the strokes are replayed at
 * the actual scale. The bitmap is kept until it is replaced or invalidated, so a change of the
 * strokes or bounds has to be followed by invalidateCache().
 */
#include "deckcore/pictures/KXVectorBrushRenderer.h"

#include "basekit/graphics/CGEImage.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QUOR_DEFINE_CLASS(KXVectorBrushRenderer, "KXVectorBrushRenderer")

namespace {

// Whether a column length of the drawing transform is 1 within 0.0005 of the larger of 1 and
// itself.
bool isUnitScale(double length) { return std::fabs(length - 1) <= 0.0005 * std::max(1.0, std::fabs(length)); }

} // namespace

plat::Size KXVectorBrushRenderer::cacheBitmapSizeForBounds(const plat::Rect& bounds)
{
    // Sides are rounded up so that a partly covered pixel is kept: 100.2 by 50 gives 101 by 50.
    const double w = std::ceil(bounds.size.width), h = std::ceil(bounds.size.height);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > MaximumCacheSide || h > MaximumCacheSide)
        return {};
    return plat::Size(std::trunc(w), std::trunc(h));
}

void KXVectorBrushRenderer::drawInContext(plat::GraphicsContext* context)
{
    if (!owner_ || !context) return;
    BTBrushTool* tool = owner_->brushTool();
    if (!tool) return;
    tool->drawWithTouchProviderInContextWithBounds(owner_->touchProvider(), context, owner_->toolBoundingRect());
}

void KXVectorBrushRenderer::drawInRegion(const KXRegion*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    const plat::AffineTransform t = context->getCTM();
    const double sx = std::hypot(t.a, t.b);
    if (!isUnitScale(sx)) return drawInContext(context);
    // The determinant divided by the first column's length is the height perpendicular to it, so a
    // pure rotation keeps scale 1: a = 0, b = 1, c = -1, d = 0 gives 1 and still uses the bitmap.
    const double sy = t.a == 0 && t.b == 0 ? std::hypot(t.c, t.d) : std::fabs(t.a * t.d - t.b * t.c) / sx;
    if (!isUnitScale(sy)) return drawInContext(context);
    plat::Image* image = cacheImage();
    if (!image) {
        // Bounds too large (or empty) for a bitmap: the strokes are drawn as they are.
        if (owner_ && cacheBitmapSizeForBounds(owner_->toolBoundingRect()) == plat::Size()) drawInContext(context);
        return;
    }
    context->drawImage(plat::Rect(0, 0, double(image->width()), double(image->height())), *image);
}

plat::Image* KXVectorBrushRenderer::cacheImage()
{
    if (cacheImage_ || !owner_) return cacheImage_.get();
    const plat::Size size = cacheBitmapSizeForBounds(owner_->toolBoundingRect());
    if (size == plat::Size()) return nullptr;
    const size_t w = size_t(size.width), h = size_t(size.height);
    // Rounds the row up to a multiple of 16 bytes: 101 pixels need 404 bytes and get 416.
    const size_t rowBytes = (4 * w + 15) / 16 * 16;
    void* pixels = std::calloc(h, rowBytes);
    if (!pixels) return nullptr;
    // From here the provider owns the pixels and frees them through the callback, so the later
    // early return must not free them again.
    plat::Ref<plat::DataProvider> provider = plat::DataProvider::createWithBytes(
        pixels, h * rowBytes, [](const void* bytes, size_t) { std::free(const_cast<void*>(bytes)); });
    if (!provider) {
        std::free(pixels);
        return nullptr;
    }
    plat::Ref<plat::BitmapContext> context = plat::BitmapContext::create(
        pixels, w, h, 8, rowBytes, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return nullptr;
    {
        plat::CurrentGraphicsContextScope scope(context.get());
        drawInContext(context.get());
    }
    // Pending drawing has to reach the pixels before the image that shares them is made.
    context->flush();
    cacheImage_
        = CGEImageCreateAsBitmapContext(context.get(), provider.get(), nullptr, true, plat::RenderingIntent::Default);
    return cacheImage_.get();
}
