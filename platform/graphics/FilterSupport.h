// What the built-in filters share: the output grid, parameter declarations, the colour loop and
// the Gaussian passes. Private to platform/graphics.
#pragma once

#include "platform/graphics/Filter.h"
#include "platform/graphics/FilterSampler.h"

#include <cmath>
#include <vector>

namespace plat::filters {

constexpr double kMaxSide = 32768;
// Pixels of one grid a filter computes (its output, or a blur's working plane of four floats a
// pixel): beyond them a blur grown by a stored radius of thousands would take gigabytes.
constexpr double kMaxPixels = double(1 << 26);
// Samples a filter whose cost per pixel grows with a parameter (disc, motion and zoom blurs) may
// read in all; beyond it the output would take minutes.
constexpr double kMaxSamples = double(1LL << 32);

// The pixels a filter writes: a grid over `extent` (whole pixels wide and high), rows top first.
struct Canvas {
    Rect extent;
    long width = 0, height = 0;
    std::vector<uint32_t> pixels;

    // False (and nothing allocated) for an extent not finite, empty or beyond the side limit.
    bool make(const Rect& area);
    void set(long column, long row, uint32_t p)
    {
        pixels[size_t(height - 1 - row) * size_t(width) + size_t(column)] = p;
    }
    Point centre(long column, long row) const
    {
        return { extent.origin.x + column + 0.5, extent.origin.y + row + 0.5 };
    }
    // The finished image; for an endless input, endless (clamped at the computed pixels).
    Ref<FilterImage> finish(bool endless);
};

// `area` widened outwards to whole pixels of the grid whose pixel corners lie at `gridOrigin`.
Rect alignToGrid(const Rect& area, Point gridOrigin);
inline Rect grown(const Rect& r, double dx, double dy)
{
    return { r.origin.x - dx, r.origin.y - dy, r.size.width + 2 * dx, r.size.height + 2 * dy };
}

Filter::Parameter imageParameter(const char* key);
Filter::Parameter numberParameter(const char* key, double value, double min, double max, double sliderMin,
    double sliderMax, const char* type, double identity = NAN);
Filter::Parameter vectorParameter(const char* key, Ref<Vector> value, const char* type, size_t minimumCount);
Filter::Parameter colorParameter(const char* key, double red, double green, double blue, double alpha);

Dictionary classAttributes(const char* displayName, std::initializer_list<const char*> categories);

// The input's pixels, each colour unpremultiplied to 0…1 and handed to `f(red, green, blue)` to
// change in place, then clamped to 0…1 and premultiplied again; alpha is kept.
template <class F> Ref<FilterImage> mapColors(const FilterImage& input, F&& f)
{
    FilterSampler in(&input);
    Canvas out;
    if (!out.make(in.pixelExtent())) return nullptr;
    for (long row = 0; row < out.height; ++row)
        for (long column = 0; column < out.width; ++column) {
            uint32_t p = in.pixel(column, row);
            double a = double(p >> 24);
            if (a == 0) {
                out.set(column, row, 0);
                continue;
            }
            double r = double((p >> 16) & 255) / a, g = double((p >> 8) & 255) / a, b = double(p & 255) / a;
            f(r, g, b);
            auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::fmin(std::fmax(v, 0.0), 1.0); };
            out.set(column, row, packPixel({ a, unit(r) * a, unit(g) * a, unit(b) * a }));
        }
    return out.finish(input.isEndless());
}

// Interleaved premultiplied channels (alpha, red, green, blue) as floats, a grid of the input read
// through its sampler over `area` (whole pixels of the input's grid).
struct Plane {
    Rect extent;
    long width = 0, height = 0;
    std::vector<float> values;
    bool load(const FilterSampler& in, const Rect& area);
    float* at(long column, long row) { return &values[(size_t(row) * size_t(width) + size_t(column)) * 4]; }
    const float* at(long column, long row) const { return &values[(size_t(row) * size_t(width) + size_t(column)) * 4]; }
};

// Whole pixels of a grid over `area`; false for an area not finite, empty or beyond the side
// limit.
bool measureGrid(const Rect& area, long& width, long& height);

// One pass of a box over 2 × radius + 1 pixels plus `endWeight` of the next pixel each side.
struct BoxPass {
    long radius = 0;
    double endWeight = 0;
};
// The three passes whose variances add up to sigma² exactly (a box with fractional ends), so
// that together they stand for a Gaussian of that standard deviation.
std::vector<BoxPass> gaussianPasses(double sigma);
// The passes run across and then down, written over `area` (whole pixels of the input's grid);
// what lies outside the input reads through its sampler. False when the area is too large.
bool blurWithPasses(const FilterSampler& in, const std::vector<BoxPass>& passes, const Rect& area, Plane& out);
// The blur of the input over `area`; false as above. Small deviations use the sampled kernel
// itself (three boxes stand for it poorly when they are only a few pixels wide), larger ones the
// three boxes, whose cost does not grow with the deviation.
bool gaussianBlur(const FilterSampler& in, double sigma, const Rect& area, Plane& out);
// Pixels a blur of `sigma` adds on each side of its input: 3 sigma, whole.
inline double gaussianGrowth(double sigma) { return std::ceil(3 * sigma); }
// Writes a plane to a canvas over the same extent.
Ref<FilterImage> finishPlane(const Plane& plane, bool endless);

// Registers one of the built-in names (from within the one-time registration).
void registerBuiltIn(const char* name, Filter::Constructor constructor, Dictionary classAttributes);
template <class T>
void registerBuiltIn(const char* name, const char* displayName, std::initializer_list<const char*> categories)
{
    registerBuiltIn(
        name, [](const std::string&) -> Ref<Filter> { return make<T>(); }, classAttributes(displayName, categories));
}

void registerCompositingFilters();
void registerBlurFilters();
void registerColorFilters();
void registerDistortionFilters();

} // namespace plat::filters
