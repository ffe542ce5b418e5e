// Filters: each built-in filter against a plain loop of its formula on a small fixture with
// transparent and partly covered pixels, the blurs against a direct Gaussian, the registry, the
// refusal of values of the wrong kind, and the limits past which a filter gives no output.
#include "platform/graphics/Filter.h"

#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Pixels of a filter image addressed by column and row from the bottom, as the extent runs.
struct Grid {
    // Where the pixels lie in image coordinates; its origin may be negative and is not used by the
    // lookups, which count from the grid's lower left corner.
    Rect extent;
    long width = 0, height = 0;
    // Premultiplied ARGB with the top row first, as the image hands them out.
    std::vector<uint32_t> pixels;
    // Decides what lies beyond the pixels: transparent when false, the nearest edge pixel when
    // true. Tests of endless images set it by hand.
    bool clamps = false;

    // Rows count from the bottom while the storage starts at the top, so the row is flipped. In a
    // 7 × 5 grid, column 2 of row 0 is at index (5 - 1 - 0) * 7 + 2 = 30.
    uint32_t at(long column, long row) const
    {
        if (column < 0 || row < 0 || column >= width || row >= height) {
            if (!clamps) return 0;
            // Needs at least one pixel each way; with a width of 0 the upper bound would be below
            // the lower one, which std::clamp does not allow.
            column = std::clamp(column, 0L, width - 1);
            row = std::clamp(row, 0L, height - 1);
        }
        return pixels[size_t(height - 1 - row) * size_t(width) + size_t(column)];
    }
    // Channel 0 is alpha, then red, green and blue: c = 1 shifts by 16. The value is still
    // premultiplied and runs from 0 to 255.
    double channel(long column, long row, int c) const { return double((at(column, row) >> (24 - 8 * c)) & 255); }
    // Bilinear between pixel centres, (x, y) relative to the grid's origin.
    double sample(double x, double y, int c) const
    {
        // Pixel centres lie at half coordinates, hence the shift by 0.5. At x = 2.5 gx is 2 and tx
        // is 0, which gives column 2 alone; x = 3 gives tx = 0.5, an even mix of columns 2 and 3.
        // Using floor keeps this right left of the origin, where a cast would round towards zero.
        double gx = x - 0.5, gy = y - 0.5, fx = std::floor(gx), fy = std::floor(gy), tx = gx - fx, ty = gy - fy;
        long i = long(fx), j = long(fy);
        double bottom = channel(i, j, c) * (1 - tx) + channel(i + 1, j, c) * tx;
        double top = channel(i, j + 1, c) * (1 - tx) + channel(i + 1, j + 1, c) * tx;
        return bottom * (1 - ty) + top * ty;
    }
};

// The grid starts out transparent beyond its edges. An endless image reports no pixels, so the
// tests crop one before they take its grid.
Grid gridOf(const FilterImage& image)
{
    return { image.extent(), long(image.pixelsWide()), long(image.pixelsHigh()), image.copyPremultipliedPixels() };
}

// Rounds and limits a premultiplied colour. The colour channels are held to the rounded alpha, as
// a premultiplied one cannot exceed it: alpha 100 with red 120, green 50 and blue -3 gives 100,
// 100, 50 and 0.
uint32_t pack(double a, double r, double g, double b)
{
    auto byte = [](double v, double limit) { return uint32_t(std::lround(std::clamp(v, 0.0, limit))); };
    uint32_t alpha = byte(a, 255);
    return alpha << 24 | byte(r, alpha) << 16 | byte(g, alpha) << 8 | byte(b, alpha);
}

// 7 × 5: opaque colours, half-covered pixels, a transparent column and an opaque white corner.
Ref<FilterImage> fixture(Rect extent = { 0, 0, 7, 5 })
{
    // The size follows the extent, so callers can move the fixture, but they keep it 7 × 5 because
    // the expected extents are written with those numbers.
    long width = long(extent.size.width), height = long(extent.size.height);
    std::vector<uint32_t> pixels(size_t(width * height));
    for (long row = 0; row < height; ++row)
        for (long column = 0; column < width; ++column) {
            // Rows count from the top here. Even rows are opaque and odd ones half covered, except
            // for column 2, which is fully transparent and catches divisions by alpha.
            double a = column == 2 ? 0 : (row % 2 ? 128 : 255);
            double r = (column * 37 + row * 11) % 256, g = (column * 13 + row * 71) % 256, b = (row * 53 + 90) % 256;
            // The top right pixel is white, so filters that brighten have a value that is already
            // at the limit.
            if (column == width - 1 && row == 0) r = g = b = 255;
            // Colours are multiplied by the coverage: column 1 of row 1 has red 37 + 11 = 48 and
            // alpha 128, which is stored as 48 * 128 / 255, rounded to 24.
            pixels[size_t(row * width + column)] = pack(a, r * a / 255, g * a / 255, b * a / 255);
        }
    return FilterImage::createWithPixels(extent, pixels);
}

// Gives the worst difference in any single channel. The tests compare it with a tolerance of 0, 1
// or 2 steps.
int largestDifference(const Grid& a, const Grid& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Two bytes differ by 255 at most, so 256 exceeds every tolerance, and the loop below never
    // runs over grids of different size.
    if (a.width != b.width || a.height != b.height) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a.pixels[i] >> shift) & 255) - int((b.pixels[i] >> shift) & 255)));
    return worst;
}

using Params = std::vector<std::pair<std::string, Value>>;

// Makes a new filter, so unnamed inputs keep their defaults. The result is null for an unknown
// name, which is also reported, and when the filter gives no output. Pairs hold the key first,
// whereas the setter takes the value first.
Ref<FilterImage> apply(const std::string& name, const Ref<FilterImage>& input, const Params& params = {})
{
    auto filter = Filter::filterWithName(name);
    EXPECT_TRUE(filter) << name;
    if (!filter) return nullptr;
    filter->setValueForKey(input, "inputImage");
    for (const auto& [key, value] : params) filter->setValueForKey(value, key);
    return filter->outputImage();
}

// What each output pixel should be, from the input grid and the pixel's column and row in the
// output's grid (`dx`, `dy` whole pixels from the input's).
using Reference = std::function<uint32_t(const Grid& in, long column, long row)>;

// Builds the wanted output by asking the reference for each pixel. Column and row count from the
// lower left of the given extent, so a reference for a filter that grows the image has to subtract
// the growth before it reads the input.
Grid expected(const Grid& in, Rect extent, const Reference& reference)
{
    Grid out { extent, long(extent.size.width), long(extent.size.height), {} };
    out.pixels.resize(size_t(out.width * out.height));
    // Pixels are visited from the bottom row up and stored top row first, the reverse of the flip
    // in Grid::at.
    for (long row = 0; row < out.height; ++row)
        for (long column = 0; column < out.width; ++column)
            out.pixels[size_t((out.height - 1 - row) * out.width + column)] = reference(in, column, row);
    return out;
}

// A direct Gaussian of the grid (transparent beyond it) at a point of its own grid.
double gaussian(const Grid& in, double sigma, long column, long row, int c)
{
    // At four sigma along an axis the weight is down to exp(-8), about 0.0003, so cutting there is
    // far below one step. The cost grows with the square: sigma 8.5 reaches 34 pixels and takes 69
    // * 69 samples for each channel of a pixel. Sigma must be above 0, or the exponent becomes 0 /
    // 0.
    long reach = long(std::ceil(4 * sigma));
    double total = 0, weights = 0;
    for (long dy = -reach; dy <= reach; ++dy)
        for (long dx = -reach; dx <= reach; ++dx) {
            double w = std::exp(-double(dx * dx + dy * dy) / (2 * sigma * sigma));
            total += w * in.channel(column + dx, row + dy, c);
            weights += w;
        }
    // Dividing by the weights actually summed makes up for the tail cut off. Pixels beyond the
    // grid still count with their weight, so an image that does not clamp fades at its edges.
    return total / weights;
}

} // namespace

// Checks that each listed name gives a filter that knows its own name and is in the registry's
// list, then looks at keys, attributes and defaults in detail on two of them.
TEST(Filter, RegistryMakesFiltersByNameWithCoreImageAttributes)
{
    EXPECT_FALSE(Filter::filterWithName("CINoSuchFilter"));
    const char* names[] = { "CICrop", "CIAffineClamp", "CISourceOverCompositing", "CIColorControls", "CIGaussianBlur",
        "CIBoxBlur", "CIDiscBlur", "CIMotionBlur", "CIZoomBlur", "CIColorInvert", "CIColorMonochrome", "CISepiaTone",
        "CIColorPosterize", "CIHueAdjust", "CIExposureAdjust", "CIGammaAdjust", "CIPixellate", "CIEdges",
        "CISharpenLuminance", "CIUnsharpMask", "CIBloom", "CIGloom", "CITwirlDistortion", "CIPinchDistortion",
        "CIBumpDistortion", "CIVortexDistortion", "CICircleSplashDistortion" };
    // An empty list of categories sets no condition and returns the names of all filters.
    auto all = Filter::filterNamesInCategories({});
    for (const char* name : names) {
        auto filter = Filter::filterWithName(name);
        ASSERT_TRUE(filter) << name;
        EXPECT_EQ(filter->name(), name);
        EXPECT_EQ(filter->attributes()[FilterAttributeFilterName].asString(), name);
        EXPECT_EQ(filter->outputKeys(), std::vector<std::string> { "outputImage" });
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    }

    auto blur = Filter::filterWithName("CIGaussianBlur");
    // The order is part of the expectation: the image comes first, then the parameter.
    EXPECT_EQ(blur->inputKeys(), (std::vector<std::string> { "inputImage", "inputRadius" }));
    Dictionary attributes = blur->attributes();
    EXPECT_EQ(attributes["inputImage"][FilterAttributeClass].asString(), "CIImage");
    EXPECT_EQ(attributes["inputRadius"][FilterAttributeClass].asString(), "NSNumber");
    EXPECT_EQ(attributes["inputRadius"][FilterAttributeDefault].asDouble(), 10);
    EXPECT_EQ(attributes["inputRadius"][FilterAttributeMin].asDouble(), 0);
    EXPECT_EQ(attributes["inputRadius"][FilterAttributeType].asString(), FilterAttributeTypeDistance);
    EXPECT_EQ(attributes[FilterAttributeFilterDisplayName].asString(), "Gaussian Blur");
    EXPECT_EQ(blur->valueForKey("inputRadius").asDouble(), 10); // defaults are set on making
    auto twirl = Filter::filterWithName("CITwirlDistortion");
    // The default centre is a fixed point and does not depend on an image, as none has been set
    // yet.
    EXPECT_EQ(twirl->valueForKey("inputCenter"), Value(Vector::create(150, 150)));
    EXPECT_DOUBLE_EQ(twirl->valueForKey("inputAngle").asDouble(), M_PI);

    EXPECT_EQ(Filter::filterNamesInCategories({ FilterCategoryBlur }),
        (std::vector<std::string> { "CIBoxBlur", "CIDiscBlur", "CIGaussianBlur", "CIMotionBlur", "CIZoomBlur" }));
    // Several categories narrow the result: no filter is both a blur and a colour effect, so
    // nothing is left.
    EXPECT_EQ(Filter::filterNamesInCategories({ FilterCategoryBlur, FilterCategoryColorEffect }).size(), 0u);
}

// The registry is shared by the whole process, so the test has to end with the built-in filter
// restored; other tests in this program use CIColorInvert too.
TEST(Filter, RegisteredNamesReplaceAndCarryTheirClassAttributes)
{
    // The maker returns a filter of another kind, which makes it visible below whether the name or
    // the filter behind it answers.
    Filter::registerFilterName(
        "CIColorInvert", [](const std::string&) { return Filter::filterWithName("CISepiaTone"); },
        Dictionary { { FilterAttributeFilterCategories, Value::array({ "QuorTestCategory" }) } });
    auto replaced = Filter::filterWithName("CIColorInvert");
    ASSERT_TRUE(replaced);
    // The filter goes by the name it was asked for, while its keys on the next line are those of
    // the sepia filter that the maker returned.
    EXPECT_EQ(replaced->name(), "CIColorInvert");
    EXPECT_EQ(replaced->inputKeys(), (std::vector<std::string> { "inputImage", "inputIntensity" }));
    EXPECT_EQ(Filter::filterNamesInCategories({ "QuorTestCategory" }), std::vector<std::string> { "CIColorInvert" });
    Filter::unregisterFilterName("CIColorInvert");
    // Unregistering does not bring the built-in filter back by itself; that takes the explicit
    // restore below.
    EXPECT_FALSE(Filter::filterWithName("CIColorInvert"));
    Filter::restoreBuiltInFilterName("CIColorInvert");
    ASSERT_TRUE(Filter::filterWithName("CIColorInvert"));
    // A single key shows that the built-in filter is back, since the sepia filter would also list
    // inputIntensity.
    EXPECT_EQ(Filter::filterWithName("CIColorInvert")->inputKeys(), std::vector<std::string> { "inputImage" });
}

// A refused value leaves the input as it was, without an error to the caller, so the test compares
// the value before and after.
TEST(Filter, ValuesOfTheWrongKindAreRefusedNotConverted)
{
    // Each row pairs an input with a value that looks close to right: a number as text, a vector
    // with too few entries, a point or a vector in place of the expected object.
    struct Case {
        const char* filter;
        const char* key;
        Value value;
    } cases[] = {
        { "CIGaussianBlur", "inputRadius", Value("4") },
        { "CIGaussianBlur", "inputRadius", Value(Vector::create(4)) },
        { "CIGaussianBlur", "inputImage", Value(3) },
        { "CIZoomBlur", "inputCenter", Value(Vector::create(10)) }, // too few numbers for a point
        { "CIZoomBlur", "inputCenter", Value(Point(10, 10)) },
        { "CICrop", "inputRectangle", Value(Vector::create(0, 0, 4)) },
        { "CIColorMonochrome", "inputColor", Value(Vector::create(1, 0, 0, 1)) },
        { "CIAffineClamp", "inputTransform", Value(AffineTransform { 2, 0, 0, 2, 0, 0 }) }, // identity only
        { "CIAffineClamp", "inputTransform", Value(1) },
    };
    for (const auto& c : cases) {
        auto filter = Filter::filterWithName(c.filter);
        // The filter is new, so this is the default, and a value that was converted or cleared
        // would differ from it.
        Value before = filter->valueForKey(c.key);
        filter->setValueForKey(c.value, c.key);
        EXPECT_EQ(filter->valueForKey(c.key), before) << c.filter << " " << c.key;
    }

    // Only inputs are keys: nothing else of the filter is reached, and "outputImage" is read-only.
    auto blur = Filter::filterWithName("CIGaussianBlur");
    for (const char* key : { "name", "attributes", "inputKeys", "setDefaults" }) {
        blur->setValueForKey(Value(1), key);
        EXPECT_TRUE(blur->valueForKey(key).isNull()) << key;
    }
    // No input image is set yet, so a value read back here could only be the one just written.
    blur->setValueForKey(Value(fixture()), "outputImage");
    EXPECT_TRUE(blur->valueForKey("outputImage").isNull());
    blur->setValueForKey(Value(fixture()), "inputImage");
    EXPECT_TRUE(blur->valueForKey("outputImage").asObject<FilterImage>());

    // Right kinds are taken; null resets a number to its default and clears an image.
    blur->setValueForKey(Value(true), "inputRadius");
    // A boolean counts as a number: true is taken as radius 1.
    EXPECT_EQ(blur->valueForKey("inputRadius").asDouble(), 1);
    blur->setValueForKey(Value(), "inputRadius");
    EXPECT_EQ(blur->valueForKey("inputRadius").asDouble(), 10);
    blur->setValueForKey(Value(), "inputImage");
    EXPECT_FALSE(blur->outputImage());
}

// Colour filters work on colours without their alpha. The expected pixel is divided by alpha,
// changed, limited to 0 to 1 and multiplied by alpha again, and the extent stays that of the
// input.
TEST(Filter, ColorFiltersFollowTheirFormulaOnUnpremultipliedColour)
{
    using Change = std::function<void(double&, double&, double&)>;
    // The weights for luminance add up to 1, so a grey has its own value as luminance.
    const double kR = 0.2125, kG = 0.7154, kB = 0.0721;
    // The change works in place on red, green and blue between 0 and 1; it may leave that range,
    // as the limit is applied afterwards.
    struct Case {
        const char* name;
        Params params;
        Change change;
    } cases[] = {
        { "CIColorControls", { { "inputSaturation", 0.4 }, { "inputBrightness", 0.1 }, { "inputContrast", 1.5 } },
            [&](double& r, double& g, double& b) {
                double l = kR * r + kG * g + kB * b;
                // The order counts: saturation around the luminance, then brightness, then
                // contrast around 0.5. A grey of 0.5 becomes (0.5 + 0.1 - 0.5) * 1.5 + 0.5 = 0.65.
                for (double* c : { &r, &g, &b }) *c = (l + (*c - l) * 0.4 + 0.1 - 0.5) * 1.5 + 0.5;
            } },
        { "CIColorInvert", {}, [](double& r, double& g, double& b) { r = 1 - r, g = 1 - g, b = 1 - b; } },
        { "CIColorMonochrome", { { "inputColor", Value(Color::createSRGB(1, 0.5, 0.25)) }, { "inputIntensity", 0.75 } },
            [&](double& r, double& g, double& b) {
                double l = kR * r + kG * g + kB * b;
                // The target is the luminance times the given colour, and each channel goes three
                // quarters of the way towards it.
                r += (l - r) * 0.75, g += (l * 0.5 - g) * 0.75, b += (l * 0.25 - b) * 0.75;
            } },
        { "CISepiaTone", { { "inputIntensity", 0.5 } },
            [](double& r, double& g, double& b) {
                // All three sums are formed before any channel changes, because each of them needs
                // the old red, green and blue.
                double sr = 0.393 * r + 0.769 * g + 0.189 * b, sg = 0.349 * r + 0.686 * g + 0.168 * b;
                double sb = 0.272 * r + 0.534 * g + 0.131 * b;
                r += (sr - r) / 2, g += (sg - g) / 2, b += (sb - b) / 2;
            } },
        { "CIColorPosterize", { { "inputLevels", 3 } },
            [](double& r, double& g, double& b) {
                // Three levels give four possible values, 0, 1/3, 2/3 and 1: a channel of 0.4
                // becomes 1.2, rounds to 1 and ends at 1/3.
                for (double* c : { &r, &g, &b }) *c = std::round(*c * 3) / 3;
            } },
        { "CIHueAdjust", { { "inputAngle", 2 * M_PI / 3 } }, // a third of a turn: red to green to blue
            [](double& r, double& g, double& b) {
                // The new values go through temporaries, since writing red first would spoil the
                // value that green takes over.
                double nr = b, ng = r, nb = g;
                r = nr, g = ng, b = nb;
            } },
        { "CIExposureAdjust", { { "inputEV", 0.5 } },
            [](double& r, double& g, double& b) { r *= std::sqrt(2), g *= std::sqrt(2), b *= std::sqrt(2); } },
        { "CIGammaAdjust", { { "inputPower", 2.2 } },
            [](double& r, double& g, double& b) { r = std::pow(r, 2.2), g = std::pow(g, 2.2), b = std::pow(b, 2.2); } },
    };
    auto input = fixture();
    Grid in = gridOf(*input);
    for (const auto& c : cases) {
        auto output = apply(c.name, input, c.params);
        ASSERT_TRUE(output) << c.name;
        EXPECT_EQ(output->extent(), input->extent()) << c.name;
        Grid want = expected(in, input->extent(), [&](const Grid& g, long column, long row) {
            double a = g.channel(column, row, 0);
            // A transparent pixel has no colour to recover and stays transparent; dividing by its
            // alpha would give NaN.
            if (a == 0) return 0u;
            double r = g.channel(column, row, 1) / a, gr = g.channel(column, row, 2) / a,
                   b = g.channel(column, row, 3) / a;
            c.change(r, gr, b);
            // Limits the colour before it is multiplied by alpha, so an inverted or brightened
            // channel cannot pass full intensity.
            auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
            return pack(a, unit(r) * a, unit(gr) * a, unit(b) * a);
        });
        // One step is allowed for rounding.
        EXPECT_LE(largestDifference(gridOf(*output), want), 1) << c.name;
    }
}

TEST(Filter, GaussianBlurIsWithinTwoOfADirectGaussianAndGrowsByThreeSigma)
{
    // The origin is away from zero, so a filter that ignored it or grew the image in one direction
    // would give the wrong extent.
    auto input = fixture({ -3, 2, 7, 5 });
    Grid in = gridOf(*input);
    for (double sigma : { 0.6, 1.5, 3.0, 7.5, 8.5 }) {
        auto output = apply("CIGaussianBlur", input, { { "inputRadius", sigma } });
        ASSERT_TRUE(output);
        // For sigma 1.5 the growth is ceil(4.5) = 5, and the input of 7 × 5 at (-3, 2) becomes 17
        // × 15 at (-8, -3).
        double growth = std::ceil(3 * sigma);
        EXPECT_EQ(output->extent(), Rect(-3 - growth, 2 - growth, 7 + 2 * growth, 5 + 2 * growth)) << sigma;
        Grid want = expected(in, output->extent(), [&](const Grid& g, long column, long row) {
            // The output's first column lies that many pixels left of the input's, so the growth
            // is taken off to get the input's column.
            long x = column - long(growth), y = row - long(growth);
            return pack(gaussian(g, sigma, x, y, 0), gaussian(g, sigma, x, y, 1), gaussian(g, sigma, x, y, 2),
                gaussian(g, sigma, x, y, 3));
        });
        EXPECT_LE(largestDifference(gridOf(*output), want), 2) << sigma;
    }
    // Radius 0 leaves the pixels as they are.
    auto same = apply("CIGaussianBlur", input, { { "inputRadius", 0 } });
    // The radius is passed explicitly because the default is 10. Nothing may change here, not even
    // by one step, and the size must stay the same.
    EXPECT_EQ(largestDifference(gridOf(*same), in), 0);
}

// Each filter is compared with a direct loop over its neighbourhood. The references read
// transparent pixels beyond the input, so the borders are checked together with the inside.
TEST(Filter, NeighbourhoodFiltersFollowTheirFormula)
{
    auto input = fixture();
    Grid in = gridOf(*input);
    // Averages premultiplied samples, with alpha as one of the four channels. Samples beyond the
    // image count in the divisor too, and rounding happens once, at the end.
    auto average = [](const std::vector<std::array<double, 4>>& samples) {
        std::array<double, 4> total {};
        for (const auto& s : samples)
            for (int c = 0; c < 4; ++c) total[c] += s[c] / double(samples.size());
        return pack(total[0], total[1], total[2], total[3]);
    };
    auto pixelAt = [](const Grid& g, long x, long y) {
        return std::array<double, 4> { g.channel(x, y, 0), g.channel(x, y, 1), g.channel(x, y, 2), g.channel(x, y, 3) };
    };
    auto sampleAt = [](const Grid& g, double x, double y) {
        return std::array<double, 4> { g.sample(x, y, 0), g.sample(x, y, 1), g.sample(x, y, 2), g.sample(x, y, 3) };
    };
    // Works on the premultiplied channels, so a half-covered pixel counts as darker.
    auto luminance = [](const Grid& g, long x, long y) {
        return 0.2125 * g.channel(x, y, 1) + 0.7154 * g.channel(x, y, 2) + 0.0721 * g.channel(x, y, 3);
    };
    struct Case {
        const char* name;
        Params params;
        // How many pixels the output extends beyond the input on each side; 0 means that the
        // filter keeps the extent.
        double growX, growY;
        // Filters that contain a Gaussian get 2 steps, as the blur test allows; the others get 1.
        int tolerance;
        Reference reference; // column and row relative to the input's grid
    } cases[] = {
        { "CIBoxBlur", { { "inputRadius", 2 } }, 2, 2, 1,
            [&](const Grid& g, long x, long y) {
                // Radius 2 covers 5 × 5 pixels, 25 samples of equal weight.
                std::vector<std::array<double, 4>> s;
                for (long dy = -2; dy <= 2; ++dy)
                    for (long dx = -2; dx <= 2; ++dx) s.push_back(pixelAt(g, x + dx, y + dy));
                return average(s);
            } },
        { "CIDiscBlur", { { "inputRadius", 2.5 } }, 2, 2, 1,
            [&](const Grid& g, long x, long y) {
                std::vector<std::array<double, 4>> s;
                for (long dy = -2; dy <= 2; ++dy)
                    for (long dx = -2; dx <= 2; ++dx)
                        if (dx * dx + dy * dy <= 6.25) s.push_back(pixelAt(g, x + dx, y + dy));
                return average(s);
            } },
        { "CIMotionBlur", { { "inputRadius", 3 }, { "inputAngle", M_PI / 6 } }, 4, 3, 1,
            [&](const Grid& g, long x, long y) {
                std::vector<std::array<double, 4>> s;
                // Seven samples, one pixel apart along the angle and centred on the pixel. The
                // farthest lies 2.6 across and 1.5 up; rounded up, with one more pixel for the
                // bilinear neighbour, that matches the growth of 4 and 3.
                for (long k = -3; k <= 3; ++k)
                    s.push_back(sampleAt(g, x + 0.5 + k * std::cos(M_PI / 6), y + 0.5 + k * std::sin(M_PI / 6)));
                return average(s);
            } },
        { "CIZoomBlur", { { "inputCenter", Value(Vector::create(3, 1)) }, { "inputAmount", 2 } }, 2, 2, 1,
            [&](const Grid& g, long x, long y) {
                double px = x + 0.5, py = y + 0.5, dx = 3 - px, dy = 1 - py, d = std::hypot(dx, dy);
                // The path towards the centre is cut to the distance left, so samples never go
                // past it. The pixel at (2, 0) is 0.71 away and its last sample lands on the
                // centre itself.
                double length = std::min(2.0, d);
                std::vector<std::array<double, 4>> s;
                for (long k = 0; k <= 2; ++k) {
                    // t is a fraction of the way to the centre: 0, half and all of the length. The
                    // check on d avoids a division by zero for a pixel exactly there.
                    double t = d > 0 ? length * double(k) / 2 / d : 0;
                    s.push_back(sampleAt(g, px + dx * t, py + dy * t));
                }
                return average(s);
            } },
        { "CIUnsharpMask", { { "inputRadius", 1.5 }, { "inputIntensity", 0.8 } }, 0, 0, 2,
            [&](const Grid& g, long x, long y) {
                auto c = pixelAt(g, x, y);
                // Pushes a channel away from its blurred value: 100 over a blur of 90 becomes 108.
                // Alpha is passed on unchanged, and pack keeps the result within it.
                auto sharp = [&](int k) { return c[k] + 0.8 * (c[k] - gaussian(g, 1.5, x, y, k)); };
                return pack(c[0], sharp(1), sharp(2), sharp(3));
            } },
        { "CIBloom", { { "inputRadius", 1.5 }, { "inputIntensity", 0.7 } }, 5, 5, 2,
            [&](const Grid& g, long x, long y) {
                auto c = pixelAt(g, x, y);
                // The brighter the pixel, the less is added: a channel of 0 with a blur of 100
                // becomes 70, and one of 255 stays. Alpha glows as well, which is why the output
                // grows, by ceil(3 * 1.5) = 5.
                auto glow = [&](int k) { return c[k] + 0.7 * gaussian(g, 1.5, x, y, k) * (1 - c[k] / 255); };
                return pack(glow(0), glow(1), glow(2), glow(3));
            } },
        { "CIGloom", { { "inputRadius", 1.5 }, { "inputIntensity", 0.7 } }, 0, 0, 2,
            [&](const Grid& g, long x, long y) {
                auto c = pixelAt(g, x, y);
                // Only pixels brighter than their surroundings are darkened: 100 over a blur of 60
                // becomes 72, while a channel below its blur is kept.
                auto dull = [&](int k) { return c[k] - 0.7 * std::max(0.0, c[k] - gaussian(g, 1.5, x, y, k)); };
                return pack(c[0], dull(1), dull(2), dull(3));
            } },
        { "CISharpenLuminance", { { "inputSharpness", 1.2 } }, 0, 0, 1,
            [&](const Grid& g, long x, long y) {
                double mean = 0;
                for (long dy = -1; dy <= 1; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) mean += luminance(g, x + dx, y + dy) / 9;
                // The difference from the mean of the 3 × 3 pixels is added alike to red, green
                // and blue, so the differences between the channels stay until pack limits them.
                double delta = 1.2 * (luminance(g, x, y) - mean);
                auto c = pixelAt(g, x, y);
                return pack(c[0], c[1] + delta, c[2] + delta, c[3] + delta);
            } },
        { "CIEdges", { { "inputIntensity", 2 } }, 0, 0, 1,
            [&](const Grid& g, long x, long y) {
                double out[3];
                for (int k = 1; k <= 3; ++k) {
                    auto v = [&](long dx, long dy) { return g.channel(x + dx, y + dy, k); };
                    // Differences between the right and left columns, and below between the upper
                    // and lower rows, with the middle counted twice. A vertical step from 0 to 100
                    // gives gx = 400 and an output of 2 * 400 / 4 = 200.
                    double gx = v(1, -1) + 2 * v(1, 0) + v(1, 1) - v(-1, -1) - 2 * v(-1, 0) - v(-1, 1);
                    double gy = v(-1, 1) + 2 * v(0, 1) + v(1, 1) - v(-1, -1) - 2 * v(0, -1) - v(1, -1);
                    out[k - 1] = 2 * std::hypot(gx, gy) / 4;
                }
                // The result is opaque everywhere, also where the input is transparent; a flat
                // area becomes black.
                return pack(255, out[0], out[1], out[2]);
            } },
    };
    for (const auto& c : cases) {
        auto output = apply(c.name, input, c.params);
        ASSERT_TRUE(output) << c.name;
        Rect extent(-c.growX, -c.growY, 7 + 2 * c.growX, 5 + 2 * c.growY);
        EXPECT_EQ(output->extent(), extent) << c.name;
        Grid want = expected(in, extent, [&](const Grid& g, long column, long row) {
            return c.reference(g, column - long(c.growX), row - long(c.growY));
        });
        EXPECT_LE(largestDifference(gridOf(*output), want), c.tolerance) << c.name;
    }
}

// A distortion is described backwards: for each output pixel the reference works out the point of
// the input it shows. That leaves no holes in the output.
TEST(Filter, DistortionsMovePixelsWithinTheRadiusAndKeepTheRest)
{
    auto input = fixture();
    Grid in = gridOf(*input);
    using Move = std::function<Point(double dx, double dy, double d)>; // from the centre (3, 2.5), radius 2.6
    const double radius = 2.6;
    // Turns an offset around the centre and returns a point of the input's grid, not an offset.
    auto rotate = [](double dx, double dy, double theta) {
        return Point(
            3 + dx * std::cos(theta) - dy * std::sin(theta), 2.5 + dx * std::sin(theta) + dy * std::cos(theta));
    };
    struct Case {
        const char* name;
        Params params;
        // Gets the offset from the centre and its length. In each of these rows the shift fades to
        // nothing at the radius, so the changed area joins the untouched rest without a jump.
        Move move; // where a pixel inside the radius reads
    } cases[] = {
        { "CITwirlDistortion", { { "inputAngle", 1.5 } },
            [&](double dx, double dy, double d) { return rotate(dx, dy, 1.5 * (1 - d / radius)); } },
        { "CIVortexDistortion", { { "inputAngle", 4.0 } },
            [&](double dx, double dy, double d) { return rotate(dx, dy, 4 * (1 - d / radius) * (1 - d / radius)); } },
        { "CIPinchDistortion", { { "inputScale", 0.8 } },
            [&](double dx, double dy, double d) {
                // The factor is above 1 inside the radius, so pixels read from farther out: at d =
                // 1.3 it is 2 * 0.5^0.6, about 1.32. At the centre it would divide by zero, hence
                // the separate case.
                double f = d == 0 ? 1 : radius * std::pow(d / radius, 1 - 0.4) / d;
                return Point(3 + dx * f, 2.5 + dy * f);
            } },
        { "CIBumpDistortion", { { "inputScale", -0.6 } },
            [&](double dx, double dy, double d) {
                // The factor falls from 1.6 near the centre to 1 at the radius; at d = 1.3, t is
                // 0.75 and f about 1.34.
                double t = 1 - (d / radius) * (d / radius), f = 1 + 0.6 * t * t;
                return Point(3 + dx * f, 2.5 + dy * f);
            } },
    };
    for (const auto& c : cases) {
        // The row is constant, so its parameters are copied before the centre and radius shared by
        // all rows are added.
        Params params = c.params;
        params.push_back({ "inputCenter", Value(Vector::create(3, 2.5)) });
        params.push_back({ "inputRadius", radius });
        auto output = apply(c.name, input, params);
        ASSERT_TRUE(output) << c.name;
        EXPECT_EQ(output->extent(), input->extent()) << c.name;
        Grid want = expected(in, input->extent(), [&](const Grid& g, long x, long y) {
            // Distances are measured from the middle of the pixel, hence the 0.5: the pixel at (3,
            // 2) has the offset (0.5, 0).
            double dx = x + 0.5 - 3, dy = y + 0.5 - 2.5, d = std::hypot(dx, dy);
            if (d >= radius) return g.at(x, y); // untouched, exactly
            Point q = c.move(dx, dy, d);
            return pack(g.sample(q.x, q.y, 0), g.sample(q.x, q.y, 1), g.sample(q.x, q.y, 2), g.sample(q.x, q.y, 3));
        });
        EXPECT_LE(largestDifference(gridOf(*output), want), 1) << c.name;
    }

    // The splash keeps the inside and carries the rim outwards along each ray.
    auto splash = apply("CICircleSplashDistortion", input,
        { { "inputCenter", Value(Vector::create(3, 2.5)) }, { "inputRadius", 1.2 } });
    ASSERT_TRUE(splash);
    Grid want = expected(in, input->extent(), [&](const Grid& g, long x, long y) {
        double dx = x + 0.5 - 3, dy = y + 0.5 - 2.5, d = std::hypot(dx, dy);
        if (d <= 1.2) return g.at(x, y);
        // Reads the point where the ray from the centre crosses the circle. The pixel at (6, 2) is
        // 3.5 to the right of the centre and reads (4.2, 2.5). The division is reached only with d
        // above 1.2.
        double qx = 3 + dx * 1.2 / d, qy = 2.5 + dy * 1.2 / d;
        return pack(g.sample(qx, qy, 0), g.sample(qx, qy, 1), g.sample(qx, qy, 2), g.sample(qx, qy, 3));
    });
    EXPECT_LE(largestDifference(gridOf(*splash), want), 1);
}

TEST(Filter, PixellateTakesEachCellsMiddlePixelOverWholeCells)
{
    auto input = fixture();
    Grid in = gridOf(*input);
    auto output = apply("CIPixellate", input, { { "inputCenter", Value(Vector::create(1, 1)) }, { "inputScale", 3 } });
    ASSERT_TRUE(output);
    // Cell borders lie at 1 plus multiples of 3, so at -2, 1, 4 and 7. The input reaches from 0 to
    // 7 and from 0 to 5, and both ranges widen to -2 and 7.
    EXPECT_EQ(output->extent(), Rect(-2, -2, 9, 9)); // whole cells from −2 to 7 both ways
    Grid want = expected(in, output->extent(), [&](const Grid& g, long column, long row) {
        long x = column - 2, y = row - 2;
        // Finds the pixel's cell and then the pixel at its middle. For x = 5, 4.5 / 3 falls in
        // cell 1, whose middle is 1 + 1.5 * 3 = 5.5, pixel 5. For x = -2 the middle is pixel -1,
        // which lies outside and reads as transparent.
        long mx = long(std::floor(1 + (std::floor((x + 0.5 - 1) / 3) + 0.5) * 3));
        long my = long(std::floor(1 + (std::floor((y + 0.5 - 1) / 3) + 0.5) * 3));
        return g.at(mx, my);
    });
    // Pixels are copied and not mixed, so no rounding is allowed for.
    EXPECT_EQ(largestDifference(gridOf(*output), want), 0);
}

TEST(Filter, CompositingClampAndCrop)
{
    auto image = fixture();
    auto background = FilterImage::createWithColor({ -2, 1, 4, 6 }, 0.2, 0.4, 0.6, 0.8);
    auto over = Filter::filterWithName("CISourceOverCompositing");
    over->setValueForKey(image, "inputImage");
    EXPECT_FALSE(over->outputImage()); // no background
    over->setValueForKey(background, "inputBackgroundImage");
    auto composite = over->outputImage();
    ASSERT_TRUE(composite);
    // The union of both extents: -2 to 7 across and 0 to 7 up, although neither image covers all
    // of it.
    EXPECT_EQ(composite->extent(), Rect(-2, 0, 9, 7));
    Grid top = gridOf(*image), bottom = gridOf(*background);
    Grid want = expected(top, composite->extent(), [&](const Grid& g, long column, long row) {
        long x = column - 2, y = row;
        auto a = [&](int k) { return g.channel(x, y, k); };
        // The background starts at the same left edge as the composite but one row higher, so its
        // row is shifted and its column is not.
        auto b = [&](int k) { return bottom.channel(column, row - 1, k); };
        // What shows of the background is the part the upper pixel leaves uncovered. Both sides
        // are premultiplied, so the products can simply be added.
        double keep = 1 - a(0) / 255;
        return pack(a(0) + b(0) * keep, a(1) + b(1) * keep, a(2) + b(2) * keep, a(3) + b(3) * keep);
    });
    EXPECT_LE(largestDifference(gridOf(*composite), want), 1);

    // The clamp is endless; a crop of it is finite and repeats the edges beyond the pixels.
    auto clamp = Filter::filterWithName("CIAffineClamp");
    clamp->setValueForKey(image, "inputImage");
    auto endless = clamp->outputImage();
    ASSERT_TRUE(endless);
    EXPECT_TRUE(endless->isEndless());
    auto crop = Filter::filterWithName("CICrop");
    crop->setValueForKey(endless, "inputImage");
    // With nothing to cut off, the very same image object comes back, not a copy.
    EXPECT_EQ(crop->outputImage(), endless); // the default rectangle is everything
    crop->setValueForKey(Vector::create(-2, 1.5, 10, 2.2), "inputRectangle");
    auto cropped = crop->outputImage();
    ASSERT_TRUE(cropped);
    EXPECT_FALSE(cropped->isEndless());
    // The height runs from 1.5 to 3.7, which touches the pixel rows 1 to 3.
    EXPECT_EQ(cropped->extent(), Rect(-2, 1, 10, 3)); // widened to whole pixels
    Grid clamped = gridOf(*image);
    // From here on this grid repeats its edges, which is what the crop of the endless image must
    // show in the columns left and right of the pixels.
    clamped.clamps = true;
    Grid edge = expected(
        clamped, cropped->extent(), [](const Grid& g, long column, long row) { return g.at(column - 2, row + 1); });
    EXPECT_EQ(largestDifference(gridOf(*cropped), edge), 0);

    // A crop that misses a finite image gives nothing.
    crop->setValueForKey(image, "inputImage");
    crop->setValueForKey(Vector::create(20, 20, 4, 4), "inputRectangle");
    // The rectangle starts at (20, 20), clear of the 7 × 5 image.
    EXPECT_FALSE(crop->outputImage());
}

TEST(Filter, EndlessInputsGiveEndlessOutputsThatStayExactInside)
{
    auto image = fixture();
    auto endless = FilterImage::createClamped(image.get());
    // One filter each of four kinds, with default parameters: a blur, a colour change, a
    // distortion and the pixel cells.
    for (const char* name : { "CIGaussianBlur", "CIColorInvert", "CITwirlDistortion", "CIPixellate" }) {
        auto output = apply(name, endless);
        ASSERT_TRUE(output) << name;
        EXPECT_TRUE(output->isEndless()) << name;
    }
    // Blurring the clamped image and cutting to the image's extent: the edges carried outwards,
    // as if the blur saw them repeated.
    auto blurred = apply("CIGaussianBlur", endless, { { "inputRadius", 2 } });
    auto crop = Filter::filterWithName("CICrop");
    crop->setValueForKey(blurred, "inputImage");
    // The endless result has no pixels to compare, so it is cut to a finite rectangle first.
    crop->setValueForKey(Vector::createWithRect(image->extent()), "inputRectangle");
    auto cut = crop->outputImage();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->extent(), image->extent());
    Grid clamped = gridOf(*image);
    clamped.clamps = true;
    // The clamped grid makes the direct Gaussian read repeated edge pixels, where the earlier blur
    // test lets it read transparent ones.
    Grid want = expected(clamped, image->extent(), [&](const Grid& g, long x, long y) {
        return pack(gaussian(g, 2, x, y, 0), gaussian(g, 2, x, y, 1), gaussian(g, 2, x, y, 2), gaussian(g, 2, x, y, 3));
    });
    EXPECT_LE(largestDifference(gridOf(*cut), want), 2);
    // Over a clamped background, a finite image composites exactly also beyond the pixels.
    auto over = Filter::filterWithName("CISourceOverCompositing");
    // A fully transparent image adds nothing, so the composite must equal the background
    // everywhere, including under these four pixels.
    over->setValueForKey(FilterImage::createWithColor({ 1, 1, 2, 2 }, 0, 0, 0, 0), "inputImage");
    over->setValueForKey(endless, "inputBackgroundImage");
    auto composite = over->outputImage();
    ASSERT_TRUE(composite);
    crop->setValueForKey(composite, "inputImage");
    // Reaches 4 pixels beyond the image on every side: 7 + 8 = 15 and 5 + 8 = 13.
    crop->setValueForKey(Vector::create(-4, -4, 15, 13), "inputRectangle");
    Grid far = gridOf(*crop->outputImage());
    Grid wantFar = expected(
        clamped, { -4, -4, 15, 13 }, [](const Grid& g, long column, long row) { return g.at(column - 4, row - 4); });
    EXPECT_EQ(largestDifference(far, wantFar), 0);
}

// A value that is not finite, or an output too large to make, must give null, not a cut or partial
// image. The last check shows that the largest side still allowed does work.
TEST(Filter, LimitsGiveNoOutput)
{
    auto small = fixture();
    // As wide as an image may be; a blur of radius 1 would add 3 pixels on each side and go over.
    std::vector<uint32_t> row(32768, 0xFF204060);
    auto widest = FilterImage::createWithPixels({ 0, 0, 32768, 1 }, row);
    ASSERT_TRUE(widest);
    const double nan = std::nan(""), inf = INFINITY;
    // A null input stands for an input image that is never set. Radius 5000 is an example of the
    // limit on the total: growing by 15000 on each side gives about 30000 × 30000 pixels, below
    // 32768 a side but some 3.6 GB.
    struct Case {
        const char* name;
        Ref<FilterImage> input;
        Params params;
    } cases[] = {
        { "CIGaussianBlur", small, { { "inputRadius", nan } } },
        { "CIGaussianBlur", small, { { "inputRadius", inf } } },
        { "CIGaussianBlur", small, { { "inputRadius", 1e6 } } }, // the output would be too wide
        { "CIGaussianBlur", widest, { { "inputRadius", 1 } } },
        { "CIBoxBlur", small, { { "inputRadius", 1e300 } } },
        { "CIDiscBlur", small, { { "inputRadius", 1e9 } } },
        // Within the side limit, but gigabytes of pixels or minutes of samples.
        { "CIGaussianBlur", small, { { "inputRadius", 5000 } } },
        { "CIDiscBlur", small, { { "inputRadius", 3000 } } },
        { "CIMotionBlur", small, { { "inputRadius", 3000 }, { "inputAngle", M_PI / 4 } } },
        { "CIZoomBlur", small, { { "inputAmount", 3000 } } },
        { "CIMotionBlur", small, { { "inputAngle", nan } } },
        { "CIZoomBlur", small, { { "inputCenter", Value(Vector::create(nan, 0)) } } },
        { "CIPixellate", small, { { "inputScale", 0 } } },
        { "CIPixellate", small, { { "inputScale", nan } } },
        { "CIColorPosterize", small, { { "inputLevels", 0 } } },
        { "CIColorControls", small, { { "inputContrast", inf } } },
        { "CITwirlDistortion", small, { { "inputRadius", nan } } },
        { "CICrop", small, { { "inputRectangle", Value(Vector::create(0, 0, nan, 4)) } } },
        { "CIGaussianBlur", nullptr, {} },
    };
    for (const auto& c : cases) {
        auto filter = Filter::filterWithName(c.name);
        if (c.input) filter->setValueForKey(c.input, "inputImage");
        for (const auto& [key, value] : c.params) filter->setValueForKey(value, key);
        // The message names the first parameter, so a row without parameters needs the check
        // before the index.
        EXPECT_FALSE(filter->outputImage()) << c.name << " " << (c.params.empty() ? "" : c.params[0].first);
    }
    // At the limit itself the output is made.
    EXPECT_TRUE(apply("CIColorInvert", widest));
}

TEST(Filter, VectorsAreEqualByCountAndValues)
{
    EXPECT_FALSE(Vector::createWithValues(nullptr, 0));
    double five[] = { 1, 2, 3, 4, 5 };
    // A vector holds one to four numbers; none and five are both refused with null.
    EXPECT_FALSE(Vector::createWithValues(five, 5));
    auto point = Vector::create(1, 2);
    EXPECT_EQ(point->count(), 2u);
    // An index past the count reads as 0, yet the count still matters for equality: (1, 2) and (1,
    // 2, 0) are different.
    EXPECT_EQ(point->valueAtIndex(3), 0);
    EXPECT_EQ(point->pointValue(), Point(1, 2));
    EXPECT_EQ(Vector::createWithRect({ 1, 2, 3, 4 })->rectValue(), Rect(1, 2, 3, 4));
    EXPECT_TRUE(*point == *Vector::create(1, 2));
    EXPECT_FALSE(*point == *Vector::create(1, 2, 0)); // the count counts
    // Values compare as floating point numbers do, so NaN is not even equal to itself, and 0
    // equals -0.
    EXPECT_FALSE(*Vector::create(NAN) == *Vector::create(NAN));
    EXPECT_TRUE(*Vector::create(0.0) == *Vector::create(-0.0));
    // Equal vectors must have equal hashes. 0 and -0 differ in their bits, so a hash of the raw
    // bytes would break this.
    EXPECT_EQ(Vector::create(0.0)->hash(), Vector::create(-0.0)->hash());
    EXPECT_EQ(point->description(), "[1 2]");
}
