// An image as filter chains produce it: premultiplied native pixels (BitmapInfo::Native) laid
// over an extent in its own coordinates whose origin may be negative (a blur grows its input on
// every side). It is what the system draws where the original drew an unrendered filter image:
// a part of it, given as a rectangle of the extent, drawn with its lower left at a point.
//
//   auto image = plat::FilterImage::create({-2, -2, 14, 14}, pixels, bytesPerRow);
//   image->drawAtPointFromRect(context, {0, 0}, {0, 0, 10, 10});
//
// Filters make and extend these; the render caches only hold and draw them.
//
// An image may also be endless: `createClamped` keeps an image's pixels and answers an infinite
// extent, every point outside the pixels repeating the nearest edge pixel, so that a filter
// reading beyond the edges (a blur) sees the edges carried outwards. An endless image has no
// pixels of its own to give and draws nothing; "CICrop" makes it finite again.
#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <vector>

namespace plat {

class FilterImage : public Object {
    QUOR_OBJECT(FilterImage, Object)
public:
    // `pixels` holds ceil(width) × ceil(height) native pixels, rows top row first; null when the
    // extent is empty, not finite, too large (over 32768 a side) or the bytes are too few.
    static Ref<FilterImage> create(const Rect& extent, std::vector<uint8_t> pixels, size_t bytesPerRow);
    // An image of one colour (premultiplied components 0…1) over the extent.
    static Ref<FilterImage> createWithColor(const Rect& extent, double red, double green, double blue, double alpha);
    // `pixels` as host-order premultiplied ARGB words, width × height of them, rows top row first;
    // null as for `create`.
    static Ref<FilterImage> createWithPixels(const Rect& extent, const std::vector<uint32_t>& pixels);
    // The image's pixels over an infinite extent, clamped at the edges; the image itself when it
    // is endless already, null for null.
    static Ref<FilterImage> createClamped(const FilterImage* image);

    bool isEndless() const { return endless_; }

    // The infinite rectangle (rectInfinite) for an endless image.
    const Rect& extent() const;
    // The rectangle the pixels cover: the extent, or for an endless image the pixels it clamps.
    const Rect& pixelExtent() const { return extent_; }
    // 0 for an endless image.
    size_t pixelsWide() const { return endless_ ? 0 : width_; }
    size_t pixelsHigh() const { return endless_ ? 0 : height_; }
    // The pixels, one host-order premultiplied ARGB word each, rows top row first; empty for an
    // endless image (filters read one through a FilterSampler).
    std::vector<uint32_t> copyPremultipliedPixels() const;

    // Draws the part `fromRect` (extent coordinates) of the image so that its lower left lies
    // at `point` in the context's user space; what lies outside the extent is transparent. An
    // endless image draws nothing.
    void drawAtPointFromRect(GraphicsContext* context, Point point, const Rect& fromRect) const;

    FilterImage() = default;

protected:
    ~FilterImage() override = default;

private:
    friend class FilterSampler;
    Rect extent_;
    size_t width_ = 0, height_ = 0;
    Ref<Image> image_;
    bool endless_ = false;
};

} // namespace plat
