/*
 * Reads filter input by point and packs computed colours back into pixel words. The constructor
 * takes its own copy of the pixels, and both point reads turn extent coordinates into grid indexes
 * for `pixel`, which settles what lies beyond the edges.
 */
#include "platform/graphics/FilterSampler.h"

#include <algorithm>
#include <cmath>

namespace plat {

uint32_t packPixel(const SampledColor& color)
{
    auto byte = [](double v, double limit) {
        if (!(v > 0)) return 0L; // NaN reads as nothing
        return std::lround(std::min(v, limit));
    };
    // Alpha is rounded before it limits the colours: alpha 100.4 with red 100.6 packs as 100 and
    // 100.
    long a = byte(color.alpha, 255);
    return uint32_t(a) << 24 | uint32_t(byte(color.red, double(a))) << 16 | uint32_t(byte(color.green, double(a))) << 8
        | uint32_t(byte(color.blue, double(a)));
}

FilterSampler::FilterSampler(const FilterImage* image)
{
    if (!image || !image->image_) return;
    pixels_ = image->image_->copyPremultipliedPixels();
    pixelExtent_ = image->extent_;
    width_ = long(image->width_);
    height_ = long(image->height_);
    clamps_ = image->endless_;
    // Zero dimensions make `pixel` answer transparent before it indexes the short array, even when
    // clamping.
    if (pixels_.size() < size_t(width_) * size_t(height_)) width_ = height_ = 0;
}

uint32_t FilterSampler::pixelAt(double x, double y) const
{
    double column = std::floor(x - pixelExtent_.origin.x), row = std::floor(y - pixelExtent_.origin.y);
    if (!std::isfinite(column) || !std::isfinite(row)) return 0;
    // Far outside the grid every column reads as the edge (or nothing); keep the index small.
    column = std::clamp(column, -1.0, double(width_));
    row = std::clamp(row, -1.0, double(height_));
    return pixel(long(column), long(row));
}

SampledColor FilterSampler::sample(double x, double y) const
{
    double gx = x - pixelExtent_.origin.x - 0.5, gy = y - pixelExtent_.origin.y - 0.5;
    if (!std::isfinite(gx) || !std::isfinite(gy)) return {};
    // These limits leave both neighbours outside the grid, so the result is unchanged while the
    // casts to long stay in range.
    gx = std::clamp(gx, -2.0, double(width_) + 1);
    gy = std::clamp(gy, -2.0, double(height_) + 1);
    double fx = std::floor(gx), fy = std::floor(gy);
    // At 1.25 from the origin, gx is 0.75: column 0 weighs 0.25 and column 1 weighs 0.75.
    double tx = gx - fx, ty = gy - fy;
    long c = long(fx), r = long(fy);
    SampledColor p00 = unpackPixel(pixel(c, r)), p10 = unpackPixel(pixel(c + 1, r));
    SampledColor p01 = unpackPixel(pixel(c, r + 1)), p11 = unpackPixel(pixel(c + 1, r + 1));
    auto mix = [&](double SampledColor::*channel) {
        double bottom = p00.*channel + (p10.*channel - p00.*channel) * tx;
        double top = p01.*channel + (p11.*channel - p01.*channel) * tx;
        return bottom + (top - bottom) * ty;
    };
    return { mix(&SampledColor::alpha), mix(&SampledColor::red), mix(&SampledColor::green), mix(&SampledColor::blue) };
}

} // namespace plat
