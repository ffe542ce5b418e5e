// How a filter reads its input: the input's pixels addressed in extent coordinates (y up, as
// the extent is), beyond the pixels either the nearest edge pixel (an endless, clamped image) or
// transparent (a finite one).
//
//   plat::FilterSampler in(*image);
//   uint32_t p = in.pixelAt(x + 0.5, y + 0.5);   // the pixel covering that point
//   plat::SampledColor c = in.sample(x, y);      // bilinear between pixel centres
//
// Pixels are host-order premultiplied ARGB words; samples are premultiplied channels 0…255.
#pragma once

#include "platform/graphics/FilterImage.h"

#include <cstdint>
#include <vector>

namespace plat {

// Premultiplied channels on the 0…255 scale of the pixels, unrounded.
struct SampledColor {
    double alpha = 0, red = 0, green = 0, blue = 0;
};

inline SampledColor unpackPixel(uint32_t p)
{
    return { double(p >> 24), double((p >> 16) & 255), double((p >> 8) & 255), double(p & 255) };
}

// Rounds to bytes, alpha within 0…255 and every colour within 0…alpha (premultiplied pixels
// never hold more colour than coverage).
uint32_t packPixel(const SampledColor& color);

class FilterSampler {
public:
    // A sampler of nothing (every read transparent) for a null image.
    explicit FilterSampler(const FilterImage* image);

    bool clamps() const { return clamps_; }
    // The rectangle the pixels cover, in extent coordinates.
    const Rect& pixelExtent() const { return pixelExtent_; }
    long width() const { return width_; }
    long height() const { return height_; }

    // The pixel in column `column` and row `row` of the pixel grid, row 0 at the bottom; outside
    // the grid clamped to the edge or transparent.
    uint32_t pixel(long column, long row) const
    {
        if (column < 0 || row < 0 || column >= width_ || row >= height_) {
            if (!clamps_ || width_ == 0 || height_ == 0) return 0;
            column = column < 0 ? 0 : (column >= width_ ? width_ - 1 : column);
            row = row < 0 ? 0 : (row >= height_ ? height_ - 1 : row);
        }
        return pixels_[size_t(height_ - 1 - row) * size_t(width_) + size_t(column)];
    }
    // The pixel covering the point (x, y) of the extent.
    uint32_t pixelAt(double x, double y) const;
    // Bilinear between the four pixel centres around (x, y); centres lie at half-pixel offsets
    // from the grid's origin.
    SampledColor sample(double x, double y) const;

private:
    std::vector<uint32_t> pixels_; // rows top first, as images keep them
    Rect pixelExtent_;
    long width_ = 0, height_ = 0;
    bool clamps_ = false;
};

} // namespace plat
