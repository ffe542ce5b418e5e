/*
 * Builds filter images and draws parts of them. The colour and word-array factories only lay out a
 * byte buffer and hand it to `create`, which wraps it in a platform image kept beside the extent;
 * `createClamped` makes a second object over the same image and marks it endless. That mark
 * changes what the readers answer: the extent becomes infinite, the pixel copy empty and drawing
 * does nothing.
 */
#include "platform/graphics/FilterImage.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

constexpr double kMaxSide = 32768;

bool usableExtent(const Rect& extent)
{
    for (double v : { extent.origin.x, extent.origin.y, extent.size.width, extent.size.height })
        if (!std::isfinite(v)) return false;
    // A side above zero rounds up to at least one pixel, so the factories never work with a zero
    // width or height. The origin bound keeps coordinates where a double still resolves small
    // fractions of a pixel.
    return extent.size.width > 0 && extent.size.height > 0 && extent.size.width <= kMaxSide
        && extent.size.height <= kMaxSide && std::fabs(extent.origin.x) <= 1e9 && std::fabs(extent.origin.y) <= 1e9;
}

} // namespace

Ref<FilterImage> FilterImage::create(const Rect& extent, std::vector<uint8_t> pixels, size_t bytesPerRow)
{
    if (!usableExtent(extent)) return nullptr;
    size_t width = size_t(std::ceil(extent.size.width)), height = size_t(std::ceil(extent.size.height));
    // The width test runs first and so keeps `bytesPerRow` above zero for the division, which
    // stands in for a product that could overflow. Rows count whole, padding included: 10 × 2
    // pixels at 48 bytes a row need 96 bytes, while 88 give 88 / 48 = 1 row and null.
    if (bytesPerRow < width * 4 || pixels.size() / bytesPerRow < height) return nullptr;
    Data data(std::move(pixels));
    auto image = Image::create(width, height, 8, 32, bytesPerRow, ColorSpace::sRGB(), BitmapInfo::Native,
        DataProvider::createWithData(std::move(data)));
    if (!image) return nullptr;
    auto result = make<FilterImage>();
    result->extent_ = extent;
    result->width_ = width;
    result->height_ = height;
    result->image_ = std::move(image);
    return result;
}

Ref<FilterImage> FilterImage::createWithColor(const Rect& extent, double red, double green, double blue, double alpha)
{
    if (!usableExtent(extent)) return nullptr;
    size_t width = size_t(std::ceil(extent.size.width)), height = size_t(std::ceil(extent.size.height));
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    uint32_t pixel = uint32_t(byte(alpha)) << 24 | uint32_t(byte(red)) << 16 | uint32_t(byte(green)) << 8 | byte(blue);
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < width * height; ++i) std::memcpy(&pixels[i * 4], &pixel, 4);
    return create(extent, std::move(pixels), width * 4);
}

Ref<FilterImage> FilterImage::createWithPixels(const Rect& extent, const std::vector<uint32_t>& pixels)
{
    if (!usableExtent(extent)) return nullptr;
    size_t width = size_t(std::ceil(extent.size.width)), height = size_t(std::ceil(extent.size.height));
    if (pixels.size() < width * height) return nullptr;
    std::vector<uint8_t> bytes(width * height * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return create(extent, std::move(bytes), width * 4);
}

Ref<FilterImage> FilterImage::createClamped(const FilterImage* image)
{
    if (!image) return nullptr;
    if (image->endless_) return Ref<FilterImage>(const_cast<FilterImage*>(image));
    auto result = make<FilterImage>();
    result->extent_ = image->extent_;
    result->width_ = image->width_;
    result->height_ = image->height_;
    result->image_ = image->image_;
    result->endless_ = true;
    return result;
}

const Rect& FilterImage::extent() const
{
    // Static because the method returns a reference, which has to outlive the call.
    static const Rect infinite = rectInfinite();
    return endless_ ? infinite : extent_;
}

std::vector<uint32_t> FilterImage::copyPremultipliedPixels() const
{
    return image_ && !endless_ ? image_->copyPremultipliedPixels() : std::vector<uint32_t> {};
}

void FilterImage::drawAtPointFromRect(GraphicsContext* context, Point point, const Rect& fromRect) const
{
    if (!context || !image_ || endless_) return;
    Rect part = rectIntersection(rectStandardize(fromRect), extent_);
    if (rectIsNull(part) || rectIsEmpty(part)) return;
    context->saveGState();
    // The destination is the asked rectangle moved to the point; the whole image is laid so that
    // the rectangle's origin lands there and the clip keeps the rest out.
    Rect from = rectStandardize(fromRect);
    context->clipToRect({ point.x + (part.origin.x - from.origin.x), point.y + (part.origin.y - from.origin.y),
        part.size.width, part.size.height });
    // With extent {-2, -2, 14, 14}, `fromRect` {0, 0, 10, 10} and point (5, 5), the image is
    // placed at 5 - (0 + 2) = 3 and clipped to 10 × 10 from 5. The size is in whole pixels, so a
    // fractional extent is cut by the clip, not squeezed.
    Rect placed { point.x - (from.origin.x - extent_.origin.x), point.y - (from.origin.y - extent_.origin.y),
        double(width_), double(height_) };
    context->drawImage(placed, *image_);
    context->restoreGState();
}

QUOR_DEFINE_CLASS(FilterImage, "FilterImage")

} // namespace plat
