/*
 * Pairs an offscreen bitmap with an image that reads the same memory, so drawing the layer means
 * flushing the bitmap and then drawing the image. create fills in the size, context and image
 * together, and the draw methods need them set. drawAtPoint is drawInRect with an unscaled
 * rectangle.
 */
#include "platform/graphics/GraphicsLayer.h"

#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(GraphicsLayer, "plat::GraphicsLayer")

Ref<GraphicsLayer> GraphicsLayer::create(const GraphicsContext&, Size size)
{
    constexpr double MaxSide = 32768;
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0
        || size.width > MaxSide || size.height > MaxSide)
        return nullptr;
    // A size of 10.5 by 20 gives 11 by 20 pixels and rows of 44 bytes.
    auto width = size_t(std::ceil(size.width)), height = size_t(std::ceil(size.height));
    auto context
        = BitmapContext::create(nullptr, width, height, 8, width * 4, ColorSpace::deviceRGB(), BitmapInfo::Native);
    if (!context) return nullptr;
    auto provider = DataProvider::createWithBytes(context->data(), width * 4 * height);
    auto image = Image::create(
        width, height, 8, 32, width * 4, ColorSpace::deviceRGB(), BitmapInfo::Native, std::move(provider));
    if (!image) return nullptr;
    auto layer = make<GraphicsLayer>();
    layer->size_ = size;
    layer->context_ = std::move(context);
    layer->image_ = std::move(image);
    return layer;
}

void GraphicsLayer::drawInRect(GraphicsContext& context, const Rect& rect) const
{
    // Drawing still pending in the context must reach its memory before the image reads it.
    context_->flush();
    // The pixels beyond the size (its fraction rounded up) are drawn as part of the rectangle
    // scaled alike, so a layer of 10.5 units covers 10.5 units of the rectangle's scale.
    double sx = rect.size.width / size_.width, sy = rect.size.height / size_.height;
    // With a size of 10.5 drawn into a width of 21, sx is 2 and the 11 pixels span 22 units; the
    // clip below cuts off the last one.
    Rect whole(rect.origin.x, rect.origin.y, double(context_->width()) * sx, double(context_->height()) * sy);
    context.saveGState();
    context.clipToRect(rect);
    context.drawImage(whole, *image_);
    context.restoreGState();
}

void GraphicsLayer::drawAtPoint(GraphicsContext& context, Point point) const
{
    drawInRect(context, Rect(point.x, point.y, size_.width, size_.height));
}

} // namespace plat
