// The blurs and the filters built on a blur or a neighbourhood: "CIGaussianBlur", "CIBoxBlur",
// "CIDiscBlur", "CIMotionBlur", "CIZoomBlur", "CIUnsharpMask", "CIBloom", "CIGloom",
// "CISharpenLuminance" and "CIEdges". Blurs grow their output by how far they reach.
#include "platform/graphics/FilterSupport.h"

#include <algorithm>
#include <cmath>

namespace plat::filters {

// Stands in for a Gaussian with three equal box passes. Variances add when blurs follow one
// another, so each pass carries a third of sigma². A plain box of radius r has variance r(r + 1) /
// 3; the radius is the largest whole one that does not exceed the target, and a fractional weight
// on the pixel just past each end makes up the rest. Sigma 0 gives radius 0 and no end weight,
// which leaves pixels as they are.
std::vector<BoxPass> gaussianPasses(double sigma)
{
    sigma = std::clamp(sigma, 0.0, kMaxSide); // no grid is wider; keeps the radius a small integer
    double variance = sigma * sigma / 3; // of each of the three
    long radius = long(std::floor((std::sqrt(12 * variance + 1) - 1) / 2));
    double r = double(radius);
    // Solves for the weight w that makes (sum of i² over −r…r + 2w(r + 1)²) / (2r + 1 + 2w) equal
    // the variance. For sigma 10 the variance is 33.33 and r is 9, so w = 19 × (90 − 100) / (6 ×
    // (33.33 − 100)) = 0.475. The divisor stays below zero because the variance is less than (r +
    // 1)².
    double endWeight = (2 * r + 1) * (r * (r + 1) - 3 * variance) / (6 * (variance - (r + 1) * (r + 1)));
    // Rounding can bring the weight out a hair below zero when the plain box already fits; the
    // maximum removes that.
    BoxPass pass { radius, std::max(0.0, endWeight) };
    return { pass, pass, pass };
}

namespace {

// One box pass along a line of `count` pixels `stride` floats apart. Beyond the line the edge
// pixel repeats; callers keep a margin wide enough that this never reaches what they keep.
void boxLine(float* line, long count, long stride, const BoxPass& pass, std::vector<double>& sums)
{
    // Entry i + 1 holds the total of pixels 0 to i for each channel, with a zero entry in front.
    // The sum over any window is then one subtraction, so the cost per pixel does not depend on
    // the radius.
    sums.assign(size_t(count + 1) * 4, 0);
    for (long i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) sums[size_t(i + 1) * 4 + c] = sums[size_t(i) * 4 + c] + line[i * stride + c];
    // The total weight of the box, both fractional ends included: radius 9 with end weight 0.475
    // gives 19.95. Dividing by it keeps flat areas at their value.
    double width = 2 * double(pass.radius) + 1 + 2 * pass.endWeight;
    auto clampIndex = [count](long i) { return std::clamp(i, 0L, count - 1); };
    // Results are collected apart from `line`, since later pixels still read the unblurred end
    // pixels and fractional ends from it.
    std::vector<float> out(size_t(count) * 4);
    for (long i = 0; i < count; ++i) {
        long lo = i - pass.radius, hi = i + pass.radius;
        // As i itself lies on the line, loIn cannot pass hiIn and the window is never empty. With
        // i = 1 and radius 3, lo is −2 and loIn is 0, so the end pixel is added twice more for the
        // two places that fall off the line.
        long loIn = std::max(lo, 0L), hiIn = std::min(hi, count - 1);
        for (int c = 0; c < 4; ++c) {
            double sum = sums[size_t(hiIn + 1) * 4 + c] - sums[size_t(loIn) * 4 + c];
            // The part of the box past either end reads the end pixel.
            sum += double(loIn - lo) * line[0 * stride + c] + double(hi - hiIn) * line[(count - 1) * stride + c];
            if (pass.endWeight > 0)
                sum += pass.endWeight * (line[clampIndex(lo - 1) * stride + c] + line[clampIndex(hi + 1) * stride + c]);
            out[size_t(i) * 4 + c] = float(sum / width);
        }
    }
    for (long i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) line[i * stride + c] = out[size_t(i) * 4 + c];
}

} // namespace

// Loads the area with a margin as wide as all passes reach together, blurs the rows and then the
// columns in place, and copies the middle out. Repeated edge pixels spoil the result only as far
// inward as the passes reach, which is exactly the margin thrown away. On failure `out` is left
// untouched, since it is written only after the load has succeeded.
bool blurWithPasses(const FilterSampler& in, const std::vector<BoxPass>& passes, const Rect& area, Plane& out)
{
    long reach = 0;
    // An end weight reads one pixel beyond the radius. Three passes of radius 9 with end weights
    // therefore reach 3 × 10 = 30 pixels.
    for (const auto& pass : passes) reach += pass.radius + (pass.endWeight > 0 ? 1 : 0);
    long width = 0, height = 0;
    if (!measureGrid(area, width, height)) return false;
    Plane work;
    if (!work.load(in, grown(area, double(reach), double(reach)))) return false;
    std::vector<double> sums;
    // The margin rows at top and bottom are blurred as well, because the column passes read them.
    for (long row = 0; row < work.height; ++row)
        for (const auto& pass : passes) boxLine(work.at(0, row), work.width, 4, pass, sums);
    // Neighbours in a column lie one whole row of four-channel pixels apart, hence the stride.
    for (long column = 0; column < work.width; ++column)
        for (const auto& pass : passes) boxLine(work.at(column, 0), work.height, work.width * 4, pass, sums);
    out.extent = area;
    out.width = width;
    out.height = height;
    out.values.assign(size_t(width) * size_t(height) * 4, 0.f);
    // Skipping `reach` rows and columns lines the padded grid up with `out`, so only pixels
    // untouched by edge repetition are kept.
    for (long row = 0; row < height; ++row) std::copy_n(work.at(reach, row + reach), size_t(width) * 4, out.at(0, row));
    return true;
}

namespace {

// Up to this sigma the true kernel is summed, at most 2 × 24 + 1 = 49 weights a pixel in each
// direction. Beyond it gaussianBlur turns to the box passes, whose cost does not rise with the
// radius.
constexpr double kLargestKernelSigma = 8;

// The sampled Gaussian over ±3 sigma along a line, normalised; the edge pixel repeats beyond
// the line, as for the boxes.
void kernelLine(float* line, long count, long stride, const std::vector<double>& weights, std::vector<float>& out)
{
    // The weights are odd in number, with the pixel's own weight at index `reach`.
    long reach = long(weights.size() / 2);
    // `out` is scratch space that the caller hands in again for each line, so it has to be resized
    // and cleared here; rows and columns may differ in length.
    out.assign(size_t(count) * 4, 0.f);
    for (long i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) {
            double total = 0;
            for (long k = -reach; k <= reach; ++k)
                total += weights[size_t(k + reach)] * line[std::clamp(i + k, 0L, count - 1) * stride + c];
            out[size_t(i) * 4 + c] = float(total);
        }
    for (long i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) line[i * stride + c] = out[size_t(i) * 4 + c];
}

} // namespace

// Picks between the sampled kernel and the box passes. Sigma 0 also goes to the boxes, which pass
// the pixels through unblurred, so the division by sigma² below does not meet a zero. Either way
// the result covers `area` exactly, and a caller who wants the blur's fringe must grow the area
// first.
bool gaussianBlur(const FilterSampler& in, double sigma, const Rect& area, Plane& out)
{
    if (!(sigma > 0) || sigma > kLargestKernelSigma) return blurWithPasses(in, gaussianPasses(sigma), area, out);
    // Sigma 2.5 reaches 7.5 pixels, rounded up to 8, which makes 17 weights.
    long reach = long(std::ceil(3 * sigma));
    std::vector<double> weights(size_t(2 * reach + 1));
    double sum = 0;
    for (long k = -reach; k <= reach; ++k)
        sum += weights[size_t(k + reach)] = std::exp(-double(k * k) / (2 * sigma * sigma));
    // The tails past 3 sigma are cut off and the samples are not scaled beforehand, so dividing by
    // their sum is what makes the weights add up to 1 and keeps the overall brightness.
    for (double& w : weights) w /= sum;
    long width = 0, height = 0;
    if (!measureGrid(area, width, height)) return false;
    Plane work;
    // The same margin scheme as in blurWithPasses: load wider by the reach, blur both ways, keep
    // the middle.
    if (!work.load(in, grown(area, double(reach), double(reach)))) return false;
    std::vector<float> line;
    for (long row = 0; row < work.height; ++row) kernelLine(work.at(0, row), work.width, 4, weights, line);
    for (long column = 0; column < work.width; ++column)
        kernelLine(work.at(column, 0), work.height, work.width * 4, weights, line);
    out.extent = area;
    out.width = width;
    out.height = height;
    out.values.assign(size_t(width) * size_t(height) * 4, 0.f);
    for (long row = 0; row < height; ++row) std::copy_n(work.at(reach, row + reach), size_t(width) * 4, out.at(0, row));
    return true;
}

// Packs a plane of floats, in the order alpha, red, green, blue, into an output image. The canvas
// measures its own grid from the plane's extent and the loops run over that grid, so the plane
// must hold values for the whole of its extent. Null when the canvas cannot be made.
Ref<FilterImage> finishPlane(const Plane& plane, bool endless)
{
    Canvas out;
    if (!out.make(plane.extent)) return nullptr;
    for (long row = 0; row < out.height; ++row)
        for (long column = 0; column < out.width; ++column) {
            const float* v = plane.at(column, row);
            out.set(column, row, packPixel({ v[0], v[1], v[2], v[3] }));
        }
    return out.finish(endless);
}

namespace {

// The input pixel at a column and row of a grid laid `dx`, `dy` whole pixels from the input's.
struct Offset {
    // Added to a grid column or row to get the input's. If the input starts at x = 100 and the
    // area at x = 70, dx is −30, and grid column 30 is input column 0. Rounding is harmless only
    // while the two grids lie whole pixels apart.
    long dx = 0, dy = 0;
    Offset(const FilterSampler& in, const Rect& area)
        : dx(std::lround(area.origin.x - in.pixelExtent().origin.x))
        , dy(std::lround(area.origin.y - in.pixelExtent().origin.y))
    {
    }
};

// Whether a grid over `area` reading `samples` input samples a pixel stays within the budget.
bool affordable(const Rect& area, double samples)
{
    // The product is formed in double, where large sides cannot overflow as they could in
    // integers. A grid of 1000 × 1000 with 41 samples a pixel counts as 41 million. An area that
    // cannot be measured is refused as well.
    long width = 0, height = 0;
    return measureGrid(area, width, height) && double(width) * double(height) * samples <= kMaxSamples;
}

class GaussianBlurFilter final : public Filter {
public:
    GaussianBlurFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 10, 0, NAN, 0, 100, FilterAttributeTypeDistance, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double sigma = std::max(0.0, numberValue("inputRadius"));
        double growth = gaussianGrowth(sigma);
        Plane out;
        // Two margins are at work: the growth added here stays in the output as the soft fringe,
        // while the one gaussianBlur adds for itself is loaded and dropped again.
        if (!gaussianBlur(in, sigma, grown(in.pixelExtent(), growth, growth), out)) return nullptr;
        return finishPlane(out, input->isEndless());
    }
};

class BoxBlurFilter final : public Filter {
public:
    BoxBlurFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 10, 1, NAN, 1, 100, FilterAttributeTypeDistance, 1) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        // The box has whole pixels only, so the radius is rounded first: 2.5 becomes 3, a square 7
        // pixels wide. The same rounded value grows the output, since a pixel farther out has no
        // input pixel in its box.
        double radius = std::round(std::max(0.0, numberValue("inputRadius")));
        // Tested before the conversion to `long` below, which is undefined for a value too large
        // to fit.
        if (radius > kMaxSide) return nullptr;
        // One pass without end weights is a plain mean over the square, unlike the three passes of
        // the Gaussian.
        BoxPass pass { long(radius), 0 };
        Plane out;
        if (!blurWithPasses(in, { pass }, grown(in.pixelExtent(), radius, radius), out)) return nullptr;
        return finishPlane(out, input->isEndless());
    }
};

class DiscBlurFilter final : public Filter {
public:
    DiscBlurFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 8, 0, NAN, 0, 100, FilterAttributeTypeDistance, 0) });
    }

protected:
    // The mean of the pixels whose centres lie within the radius of the pixel's centre, row by
    // row through running sums.
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double radius = std::max(0.0, numberValue("inputRadius"));
        if (radius > kMaxSide) return nullptr;
        long reach = long(std::floor(radius));
        Rect area = grown(in.pixelExtent(), double(reach), double(reach));
        // With running sums a pixel costs one subtraction for each row of the disc, not one read
        // for each pixel in it, so the budget is asked for 2 × reach + 1 samples.
        if (!affordable(area, double(2 * reach + 1))) return nullptr;
        Canvas out;
        if (!out.make(area)) return nullptr;
        Plane source;
        // The output is already grown by `reach`; the source is wider by `reach` again, so that
        // discs around the outermost output pixels stay inside it. Output column x is therefore
        // source column x + reach.
        if (!source.load(in, grown(out.extent, double(reach), double(reach)))) return nullptr;
        // Each row has its own running sums with a leading zero entry, hence the extra column.
        std::vector<double> sums(size_t(source.width + 1) * size_t(source.height) * 4, 0);
        auto sumAt = [&](long column, long row) {
            return &sums[(size_t(row) * size_t(source.width + 1) + size_t(column)) * 4];
        };
        for (long row = 0; row < source.height; ++row)
            for (long column = 0; column < source.width; ++column)
                for (int c = 0; c < 4; ++c)
                    sumAt(column + 1, row)[c] = sumAt(column, row)[c] + source.at(column, row)[c];
        std::vector<long> halfWidths(size_t(2 * reach + 1));
        // How far the disc extends sideways, by row. For radius 8 and dy = 5, √(64 − 25) = 6.24
        // gives 6, a span of 13 pixels. The root's argument cannot be negative, because |dy| is at
        // most the radius rounded down.
        for (long dy = -reach; dy <= reach; ++dy)
            halfWidths[size_t(dy + reach)] = long(std::floor(std::sqrt(radius * radius - double(dy * dy))));
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                double total[4] = {};
                double count = 0;
                for (long dy = -reach; dy <= reach; ++dy) {
                    long half = halfWidths[size_t(dy + reach)];
                    // As half is at most `reach`, left is at least 0 and right + 1 at most
                    // source.width, the last entry of the row's sums.
                    long sourceRow = row + reach + dy, left = column + reach - half, right = column + reach + half;
                    for (int c = 0; c < 4; ++c) total[c] += sumAt(right + 1, sourceRow)[c] - sumAt(left, sourceRow)[c];
                    // Counts the pixels really covered, so the mean is exact for the stepped shape
                    // of the disc. Radius 1 has rows of 1, 3 and 1 pixels, 5 in all; radius 0 has
                    // the pixel alone.
                    count += double(2 * half + 1);
                }
                out.set(
                    column, row, packPixel({ total[0] / count, total[1] / count, total[2] / count, total[3] / count }));
            }
        return out.finish(input->isEndless());
    }
};

// The mean of bilinear samples taken one pixel apart along a line through the pixel: both ways
// along the angle for a motion blur, towards the centre for a zoom blur.
class MotionBlurFilter final : public Filter {
public:
    MotionBlurFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 20, 0, NAN, 0, 100, FilterAttributeTypeDistance, 0),
            numberParameter("inputAngle", 0, NAN, NAN, -M_PI, M_PI, FilterAttributeTypeAngle, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double radius = std::max(0.0, numberValue("inputRadius")), angle = numberValue("inputAngle");
        if (radius > kMaxSide) return nullptr;
        double ux = std::cos(angle), uy = std::sin(angle);
        // Rounding up keeps neighbouring samples at most one pixel apart: radius 2.5 gives 3 steps
        // each way, 7 samples, spaced 0.83 pixels.
        long steps = long(std::ceil(radius));
        // The output grows only as far as the line extends along each axis, plus a pixel for the
        // bilinear samples. Radius 20 at angle 0 adds 21 pixels left and right but 1 above and
        // below.
        Rect area
            = grown(in.pixelExtent(), std::ceil(radius * std::fabs(ux)) + 1, std::ceil(radius * std::fabs(uy)) + 1);
        if (!affordable(area, double(2 * steps + 1))) return nullptr;
        Canvas out;
        if (!out.make(area)) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                Point p = out.centre(column, row);
                SampledColor total;
                for (long k = -steps; k <= steps; ++k) {
                    // Radius 0 leaves no steps; the test avoids 0 / 0 and the single sample falls
                    // on the pixel itself.
                    double t = steps ? radius * double(k) / double(steps) : 0;
                    SampledColor s = in.sample(p.x + ux * t, p.y + uy * t);
                    total = { total.alpha + s.alpha, total.red + s.red, total.green + s.green, total.blue + s.blue };
                }
                double n = double(2 * steps + 1);
                out.set(column, row, packPixel({ total.alpha / n, total.red / n, total.green / n, total.blue / n }));
            }
        return out.finish(input->isEndless());
    }
};

class ZoomBlurFilter final : public Filter {
public:
    ZoomBlurFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            vectorParameter("inputCenter", Vector::create(150, 150), FilterAttributeTypePosition, 2),
            numberParameter("inputAmount", 20, 0, NAN, 0, 200, FilterAttributeTypeDistance, 0) });
    }

protected:
    // The streak runs from the pixel towards the centre, `inputAmount` pixels long (shorter when
    // the centre is nearer).
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        Point centre = vectorValue("inputCenter")->pointValue();
        double amount = std::max(0.0, numberValue("inputAmount"));
        if (amount > kMaxSide) return nullptr;
        long steps = long(std::ceil(amount));
        // The growth is the full streak length on all sides, since the direction of the streak
        // differs from pixel to pixel.
        Rect area = grown(in.pixelExtent(), double(steps), double(steps));
        // The streak runs one way only, so it takes steps + 1 samples where the motion blur takes
        // 2 × steps + 1.
        if (!affordable(area, double(steps + 1))) return nullptr;
        Canvas out;
        if (!out.make(area)) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                Point p = out.centre(column, row);
                double dx = centre.x - p.x, dy = centre.y - p.y, distance = std::hypot(dx, dy);
                // Stops the streak at the centre instead of letting it run past. The number of
                // samples stays the same, so near the centre they lie closer together.
                double length = std::min(amount, distance);
                SampledColor total;
                for (long k = 0; k <= steps; ++k) {
                    // `t` is a fraction of the way to the centre, not a length. With amount 20,
                    // distance 50 and k = 10 it is 20 × 10 / 20 / 50 = 0.2, ten pixels along. At
                    // the centre itself the distance is 0, and every sample then falls on the
                    // pixel.
                    double t = steps && distance > 0 ? length * double(k) / double(steps) / distance : 0;
                    SampledColor s = in.sample(p.x + dx * t, p.y + dy * t);
                    total = { total.alpha + s.alpha, total.red + s.red, total.green + s.green, total.blue + s.blue };
                }
                double n = double(steps + 1);
                out.set(column, row, packPixel({ total.alpha / n, total.red / n, total.green / n, total.blue / n }));
            }
        return out.finish(input->isEndless());
    }
};

// Sharpening by the difference from a Gaussian blur of the same pixels: colour + intensity ×
// (colour − blurred), alpha kept.
class UnsharpMaskFilter final : public Filter {
public:
    UnsharpMaskFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 2.5, 0, NAN, 0, 100, FilterAttributeTypeDistance),
            numberParameter("inputIntensity", 0.5, 0, NAN, 0, 1, FilterAttributeTypeScalar) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double sigma = std::max(0.0, numberValue("inputRadius")), intensity = numberValue("inputIntensity");
        if (sigma > kMaxSide) return nullptr;
        Plane blurred;
        // Blurred over the input's own extent, so the plane, the canvas and the input share one
        // grid and the loop below uses the same column and row for all three. The output does not
        // grow.
        if (!gaussianBlur(in, sigma, in.pixelExtent(), blurred)) return nullptr;
        Canvas out;
        if (!out.make(in.pixelExtent())) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                SampledColor c = unpackPixel(in.pixel(column, row));
                const float* b = blurred.at(column, row);
                // b[0] is the blurred alpha and goes unused. A red of 200 over a blurred 100 at
                // intensity 0.5 becomes 200 + 0.5 × 100 = 250; one darker than its surroundings
                // moves down instead.
                out.set(column, row,
                    packPixel({ c.alpha, c.red + intensity * (c.red - b[1]), c.green + intensity * (c.green - b[2]),
                        c.blue + intensity * (c.blue - b[3]) }));
            }
        return out.finish(input->isEndless());
    }
};

// A glow: the Gaussian blur screened over the pixels, by intensity (every channel, so the
// glow also spreads past the edges): c + intensity × b × (1 − c / 255).
class BloomFilter final : public Filter {
public:
    BloomFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 10, 0, NAN, 0, 100, FilterAttributeTypeDistance),
            numberParameter("inputIntensity", 0.5, 0, 1, 0, 1, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double sigma = std::max(0.0, numberValue("inputRadius")), intensity = numberValue("inputIntensity");
        double growth = gaussianGrowth(sigma);
        Plane blurred;
        if (!gaussianBlur(in, sigma, grown(in.pixelExtent(), growth, growth), blurred)) return nullptr;
        // The blurred grid starts outside the input by the growth, so its columns and rows have to
        // be shifted before the input is read.
        Offset at(in, blurred.extent);
        for (long row = 0; row < blurred.height; ++row)
            for (long column = 0; column < blurred.width; ++column) {
                SampledColor c = unpackPixel(in.pixel(column + at.dx, row + at.dy));
                float* b = blurred.at(column, row);
                double original[4] = { c.alpha, c.red, c.green, c.blue };
                // Written back into the blurred plane, which is possible because each value
                // depends only on itself and the input. An original of 102 with blur 200 at
                // intensity 0.5 gives 102 + 100 × (1 − 0.4) = 162. An original of 255 stays as it
                // is, so with an intensity of at most 1 the sum does not pass 255.
                for (int k = 0; k < 4; ++k) b[k] = float(original[k] + intensity * b[k] * (1 - original[k] / 255));
            }
        return finishPlane(blurred, input->isEndless());
    }
};

// Dulled highlights: each colour drawn down towards the blur where it is brighter than it,
// c − intensity × max(0, c − b); alpha kept.
class GloomFilter final : public Filter {
public:
    GloomFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputRadius", 10, 0, NAN, 0, 100, FilterAttributeTypeDistance),
            numberParameter("inputIntensity", 0.5, 0, 1, 0, 1, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double sigma = std::max(0.0, numberValue("inputRadius")), intensity = numberValue("inputIntensity");
        if (sigma > kMaxSide) return nullptr;
        Plane blurred;
        if (!gaussianBlur(in, sigma, in.pixelExtent(), blurred)) return nullptr;
        Canvas out;
        if (!out.make(in.pixelExtent())) return nullptr;
        // At intensity 0.5 a colour of 200 over a blur of 100 drops to 150, while 100 over a blur
        // of 200 stays 100. An intensity of 1 gives the smaller of the two.
        auto dull = [intensity](double c, double b) { return c - intensity * std::max(0.0, c - b); };
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                SampledColor c = unpackPixel(in.pixel(column, row));
                const float* b = blurred.at(column, row);
                out.set(
                    column, row, packPixel({ c.alpha, dull(c.red, b[1]), dull(c.green, b[2]), dull(c.blue, b[3]) }));
            }
        return out.finish(input->isEndless());
    }
};

// Reads red, green and blue from bits 16, 8 and 0 and ignores alpha. The weights add up to 1, so
// the result has the same 0…255 range as the channels.
double luminance(uint32_t p)
{
    return 0.2125 * double((p >> 16) & 255) + 0.7154 * double((p >> 8) & 255) + 0.0721 * double(p & 255);
}

// Sharpening of the luminance alone: every colour moves by sharpness × (L − mean of L over the
// 3 × 3 pixels around), so hues stay; alpha kept.
class SharpenLuminanceFilter final : public Filter {
public:
    SharpenLuminanceFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputSharpness", 0.4, 0, NAN, 0, 2, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double sharpness = numberValue("inputSharpness");
        Canvas out;
        if (!out.make(in.pixelExtent())) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                // Holds the sum of nine luminances until it is divided below. The pixel itself is
                // among them: a luminance of 120 amid eight of 100 has the mean 102.2, so at
                // sharpness 0.4 each colour rises by 0.4 × 17.8 = 7.1.
                double mean = 0;
                for (long dy = -1; dy <= 1; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) mean += luminance(in.pixel(column + dx, row + dy));
                uint32_t p = in.pixel(column, row);
                double delta = sharpness * (luminance(p) - mean / 9);
                SampledColor c = unpackPixel(p);
                out.set(column, row, packPixel({ c.alpha, c.red + delta, c.green + delta, c.blue + delta }));
            }
        return out.finish(input->isEndless());
    }
};

// Edges as light on an opaque black ground: each colour is intensity × the length of its Sobel
// gradient over 4 (a step of height h reads h).
class EdgesFilter final : public Filter {
public:
    EdgesFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputIntensity", 1, 0, NAN, 0, 10, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        double intensity = numberValue("inputIntensity");
        Canvas out;
        if (!out.make(in.pixelExtent())) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                double result[3];
                for (int c = 0; c < 3; ++c) {
                    // Shifts of 16, 8 and 0 pick red, green and blue, in the order `result` is
                    // packed.
                    int shift = 16 - 8 * c;
                    auto v = [&](long dx, long dy) { return double((in.pixel(column + dx, row + dy) >> shift) & 255); };
                    // With 0 in the left and middle columns and 100 in the right one, gx is 100 +
                    // 200 + 100 = 400 and gy is 0, which reads 100 after the division by 4. A
                    // steady slope of h a pixel reads 2h, as the two outer columns lie two pixels
                    // apart.
                    double gx = v(1, -1) + 2 * v(1, 0) + v(1, 1) - v(-1, -1) - 2 * v(-1, 0) - v(-1, 1);
                    double gy = v(-1, 1) + 2 * v(0, 1) + v(1, 1) - v(-1, -1) - 2 * v(0, -1) - v(1, -1);
                    result[c] = intensity * std::sqrt(gx * gx + gy * gy) / 4;
                }
                out.set(column, row, packPixel({ 255, result[0], result[1], result[2] }));
            }
        return out.finish(input->isEndless());
    }
};

} // namespace

void registerBlurFilters()
{
    // The braces make an initializer list whose elements last only until this function returns, so
    // anything that keeps the categories needs its own copy. The three lists differ in their first
    // category alone.
    auto blur = { FilterCategoryBlur, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn };
    registerBuiltIn<GaussianBlurFilter>("CIGaussianBlur", "Gaussian Blur", blur);
    registerBuiltIn<BoxBlurFilter>("CIBoxBlur", "Box Blur", blur);
    registerBuiltIn<DiscBlurFilter>("CIDiscBlur", "Disc Blur", blur);
    registerBuiltIn<MotionBlurFilter>("CIMotionBlur", "Motion Blur", blur);
    registerBuiltIn<ZoomBlurFilter>("CIZoomBlur", "Zoom Blur", blur);
    auto sharpen = { FilterCategorySharpen, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn };
    registerBuiltIn<UnsharpMaskFilter>("CIUnsharpMask", "Unsharp Mask", sharpen);
    registerBuiltIn<SharpenLuminanceFilter>("CISharpenLuminance", "Sharpen Luminance", sharpen);
    auto stylize = { FilterCategoryStylize, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn };
    registerBuiltIn<BloomFilter>("CIBloom", "Bloom", stylize);
    registerBuiltIn<GloomFilter>("CIGloom", "Gloom", stylize);
    registerBuiltIn<EdgesFilter>("CIEdges", "Edges", stylize);
}

} // namespace plat::filters
