// An image as filter chains produce it: premultiplied native pixels (BitmapInfo::Native) laid
// over an extent in its own coordinates whose origin may be negative (a blur grows its input on
// every side). It is what the system draws where the original drew an unrendered filter image:
// a part of it, given as a rectangle of the extent, drawn with its lower left at a point.
//
//   auto image = plat::FilterImage::create({-2, -2, 14, 14}, pixels, bytesPerRow);
//   image->drawAtPointFromRect(context, {0, 0}, {0, 0, 10, 10});
//
// Filters (subsystem 17) make and extend these; the render caches only hold and draw them.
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

    const Rect& extent() const { return extent_; }
    size_t pixelsWide() const { return width_; }
    size_t pixelsHigh() const { return height_; }
    // The pixels, one host-order premultiplied ARGB word each, rows top row first (what filters
    // read to make their output).
    std::vector<uint32_t> copyPremultipliedPixels() const;

    // Draws the part `fromRect` (extent coordinates) of the image so that its lower left lies
    // at `point` in the context's user space; what lies outside the extent is transparent.
    void drawAtPointFromRect(GraphicsContext* context, Point point, const Rect& fromRect) const;

    FilterImage() = default;

protected:
    ~FilterImage() override = default;

private:
    Rect extent_;
    size_t width_ = 0, height_ = 0;
    Ref<Image> image_;
};

} // namespace plat
