/*
 * Darkens a picture with value noise, as a platform filter whose numeric inputs come from a
 * description dictionary. Registration ties the name to `create`, which turns the described
 * numbers into declared parameters and keeps their limits on the filter; `makeOutputImage` later
 * clamps the current values to those limits and computes the pixels. The described inputs are
 * shared by the whole process behind a mutex, while the noise itself holds no state, so equal
 * seed, scale and coordinates give equal grain.
 */
#include "deckcore/effects/KXCINoiseFilter.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/graphics/FilterSampler.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdint>
#include <mutex>

QUOR_DEFINE_CLASS(KXCINoiseFilter, "KXCINoiseFilter")

namespace {

// The inputs the description declares as numbers: key, limits and default, in key order.
struct NoiseInput {
    std::string key;
    // NAN marks a limit the description leaves out; `create` then declares no such attribute and
    // `within` leaves that side open.
    double minimum = NAN, maximum = NAN, value = 0;
};

bool isNumericPort(const plat::Dictionary& port)
{
    const plat::Value* type = port.find("type");
    return type && type->isString() && (type->asString() == "number" || type->asString() == "index");
}

// A missing key and a value of another type both give NAN, so callers need only `std::isfinite` to
// tell whether there is a number.
double numberIn(const plat::Dictionary& port, const char* key)
{
    const plat::Value* value = port.find(key);
    return value && value->isNumber() ? value->asDouble() : NAN;
}

std::vector<NoiseInput> readInputs()
{
    std::vector<NoiseInput> inputs;
    plat::Value description = DeckcoreID::extraDictionaryNamed(KXCINoiseFilter::kName);
    if (!description.isDictionary()) return inputs;
    for (const auto& [key, port] : description.asDictionary()) {
        if (!port.isDictionary() || !isNumericPort(port.asDictionary())) continue;
        NoiseInput input { key, numberIn(port.asDictionary(), "minimum"), numberIn(port.asDictionary(), "maximum"),
            numberIn(port.asDictionary(), "default") };
        // Without a default the minimum serves, else 0: a port with minimum 1 and no default
        // starts at 1.
        if (!std::isfinite(input.value)) input.value = std::isfinite(input.minimum) ? input.minimum : 0;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

struct DescribedInputs {
    std::mutex lock;
    std::vector<NoiseInput> inputs;
};

DescribedInputs& described()
{
    static DescribedInputs shared;
    return shared;
}

// The description's inputs, read until some are found and then kept: every filter made (one per
// effect of this name) takes the same ones.
std::vector<NoiseInput> describedInputs()
{
    // The lock is held through the reading, so two first callers don't both read. The result is a
    // copy, which the caller can walk after the lock is gone, even if a reset clears the shared
    // list.
    DescribedInputs& kept = described();
    std::lock_guard guard(kept.lock);
    if (kept.inputs.empty()) kept.inputs = readInputs();
    return kept.inputs;
}

// A value of 0…1 for each lattice point of a seed.
double latticeValue(int64_t x, int64_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so negative lattice coordinates are fine here. The
    // shifts carry high bits down into the low 24 that make the result; dividing by 0xFFFFFF lets
    // both 0 and 1 occur.
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full
        ^ uint64_t(seed) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

// Value noise: the lattice values of the cell around the point, blended smoothly.
double valueNoise(double x, double y, uint32_t seed)
{
    // `floor`, not truncation, keeps the fractions in 0…1 left of zero: x = -0.25 lies in cell -1
    // at 0.75.
    double fx = std::floor(x), fy = std::floor(y);
    double tx = x - fx, ty = y - fy;
    // Smoothstep has zero slope at both ends, so neighbouring cells meet without a crease: 0.25
    // becomes 0.0625 * 2.5 = 0.15625, and 0.5 stays 0.5.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto ix = int64_t(fx), iy = int64_t(fy);
    double top = latticeValue(ix, iy, seed) * (1 - tx) + latticeValue(ix + 1, iy, seed) * tx;
    double bottom = latticeValue(ix, iy + 1, seed) * (1 - tx) + latticeValue(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

// The fallback replaces a non-finite value before the limits apply, so it is clamped too: NAN with
// fallback 4 and minimum 5 gives 5. The maximum comes last and wins if the limits cross.
double within(double value, const plat::Dictionary& attributes, double fallback)
{
    if (!std::isfinite(value)) value = fallback;
    const plat::Value* low = attributes.find(plat::FilterAttributeMin);
    const plat::Value* high = attributes.find(plat::FilterAttributeMax);
    if (low && low->isNumber()) value = std::fmax(value, low->asDouble());
    if (high && high->isNumber()) value = std::fmin(value, high->asDouble());
    return value;
}

} // namespace

void KXCINoiseFilter::registerFilter()
{
    // The static's initialiser runs once even with concurrent callers, so the name is registered
    // once and its display name stays as localised then. The description's inputs are read only
    // when a filter is made.
    static const bool registered = [] {
        plat::Array categories { plat::Value(plat::FilterCategoryStillImage) };
        plat::Filter::registerFilterName(
            kName, [](const std::string&) -> plat::Ref<plat::Filter> { return create(); },
            plat::Dictionary { { plat::FilterAttributeFilterDisplayName,
                                   plat::Value(DeckcoreID::localizedStringFromTable(kName, "Effects")) },
                { plat::FilterAttributeFilterCategories, plat::Value(std::move(categories)) } });
        return true;
    }();
    (void)registered;
}

// Filters already made keep the parameters and limits they were given.
void KXCINoiseFilter::resetDescriptionForTesting()
{
    DescribedInputs& kept = described();
    std::lock_guard guard(kept.lock);
    kept.inputs.clear();
}

plat::Ref<KXCINoiseFilter> KXCINoiseFilter::create()
{
    std::vector<NoiseInput> inputs = describedInputs();
    // With no numeric input described there is no filter, and callers get null.
    if (inputs.empty()) return nullptr;
    auto filter = plat::make<KXCINoiseFilter>();
    std::vector<Parameter> parameters;
    // The picture input is declared here because `readInputs` takes only numeric ports.
    parameters.push_back({ "inputImage", ParameterKind::Image, {},
        { { plat::FilterAttributeType, plat::FilterAttributeTypeImage } }, 0 });
    for (const NoiseInput& input : inputs) {
        plat::Dictionary attributes { { plat::FilterAttributeType, plat::Value(plat::FilterAttributeTypeScalar) } };
        if (std::isfinite(input.minimum)) {
            attributes.set(plat::FilterAttributeMin, input.minimum);
            attributes.set(plat::FilterAttributeSliderMin, input.minimum);
        }
        if (std::isfinite(input.maximum)) {
            attributes.set(plat::FilterAttributeMax, input.maximum);
            attributes.set(plat::FilterAttributeSliderMax, input.maximum);
        }
        // Kept beside the declared parameter because `makeOutputImage` looks here both for the
        // limits and for whether the key was described at all.
        filter->customAttributes_.set(input.key, attributes);
        parameters.push_back({ input.key, ParameterKind::Number, plat::Value(input.value), attributes, 0 });
    }
    filter->declareParameters(std::move(parameters));
    filter->setDefaults();
    return filter;
}

plat::Ref<plat::FilterImage> KXCINoiseFilter::makeOutputImage() const
{
    const plat::FilterImage* input = imageValue("inputImage");
    // An input the description doesn't list yields its fallback without asking the filter for a
    // value.
    auto limited = [&](const char* key, double fallback) {
        const plat::Value* attributes = customAttributes_.find(key);
        if (!attributes) return fallback;
        return within(numberValue(key), attributes->asDictionary(), fallback);
    };
    // At least 1, whatever the description allows, so the divisions by `scale` below can't meet
    // zero.
    const double scale = std::fmax(limited("inputScale", 4), 1);
    const double contrast = std::fmin(std::fmax(limited("inputContrast", 0.5), 0.0), 1.0);
    // Going through int64_t drops the fraction and lets a negative seed wrap, which a direct
    // conversion from double leaves undefined: 3.9 gives 3, -1 gives 4294967295.
    const auto seed = uint32_t(int64_t(limited("inputSeed", 0)));

    plat::FilterSampler in(input);
    const plat::Rect area = in.pixelExtent();
    const auto width = long(area.size.width), height = long(area.size.height);
    // The same bound on one grid as the built-in filters keep.
    if (width <= 0 || height <= 0 || double(width) * double(height) > double(1 << 26)) return nullptr;
    // The bound above caps this buffer at 67108864 pixels of four bytes, 256 MiB.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (long row = 0; row < height; ++row)
        for (long column = 0; column < width; ++column) {
            // Extent coordinates, so the grain stays put when the picture is cut differently.
            double x = area.origin.x + column + 0.5, y = area.origin.y + row + 0.5;
            // A factor from 1 - contrast to 1, so noise only darkens: contrast 0.5 and noise value
            // 0.8 give 0.6, taking a red of 0.5 to 0.3. Alpha is left as it was.
            double noise = 1 - contrast * valueNoise(x / scale, y / scale, seed);
            plat::SampledColor c = plat::unpackPixel(in.pixel(column, row));
            // Rows are stored in reverse of the sampler's order: with height 3, row 0 fills the
            // buffer's last row, index 2.
            pixels[size_t(height - 1 - row) * size_t(width) + size_t(column)]
                = plat::packPixel({ c.alpha, c.red * noise, c.green * noise, c.blue * noise });
        }
    plat::Ref<plat::FilterImage> out = plat::FilterImage::createWithPixels(area, pixels);
    // Only the finite pixel extent was computed; for an endless input its edges are extended
    // again, so the result is endless too.
    return input->isEndless() ? plat::FilterImage::createClamped(out.get()) : out;
}
