/*
 * Builds gradients from raw components or colour objects and answers their colours in sRGB. Both
 * factories end in createWithColorComponents(), which checks the spans and stores the stops sorted
 * by location, their components packed side by side. colorAt() blends in the gradient's own space
 * and converts afterwards, and stops() samples it where needed to give drawing code a list it can
 * blend directly.
 */
#include "platform/graphics/Gradient.h"

#include <algorithm>
#include <numeric>

namespace plat {

QUOR_DEFINE_CLASS(Gradient, "plat::Gradient")

namespace {

// A colour of the space (its components, then alpha at `alphaIndex`) in sRGB.
RGBA rgbaOf(const ColorSpace& space, const double* components, size_t alphaIndex)
{
    double rgb[3];
    space.convertToSRGB(components, rgb);
    return { rgb[0], rgb[1], rgb[2], std::clamp(components[alphaIndex], 0.0, 1.0) };
}

} // namespace

Ref<Gradient> Gradient::createWithColorComponents(
    Ref<ColorSpace> space, std::span<const double> components, std::span<const double> locations, size_t count)
{
    if (!space || count == 0 || space->model() == ColorSpaceModel::Pattern) return {};
    size_t n = space->numberOfComponents() + 1;
    if (components.size() < count * n || (!locations.empty() && locations.size() < count)) return {};
    auto g = make<Gradient>();
    g->space_ = std::move(space);
    // Stops are kept sorted by location (a stable sort keeps equal locations in order).
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    auto location = [&](size_t i) {
        if (!locations.empty()) return locations[i];
        // Even spacing: three colours land at 0, 0.5 and 1. A single colour takes 0, since the
        // division would be 0 / 0.
        return count == 1 ? 0.0 : double(i) / double(count - 1);
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return location(a) < location(b); });
    for (size_t i : order) {
        // Clamping after the sort cannot put two locations out of order. The components are copied
        // by the same index, so stop k owns the n values from k * n on.
        g->locations_.push_back(std::clamp(location(i), 0.0, 1.0));
        g->components_.insert(
            g->components_.end(), components.begin() + ptrdiff_t(i * n), components.begin() + ptrdiff_t((i + 1) * n));
    }
    return g;
}

Ref<Gradient> Gradient::createWithColors(
    Ref<ColorSpace> space, std::span<const Ref<Color>> colors, std::span<const double> locations)
{
    if (!space) space = ColorSpace::sRGB();
    std::vector<double> components;
    for (const auto& c : colors) {
        // One missing or unconvertible colour fails the whole gradient; leaving it out would pair
        // the later colours with the wrong locations.
        if (!c) return {};
        auto converted = c->convertedTo(space);
        if (!converted) return {};
        components.insert(components.end(), converted->components().begin(), converted->components().end());
    }
    return createWithColorComponents(std::move(space), components, locations, colors.size());
}

RGBA Gradient::colorAt(double t) const
{
    size_t n = space_->numberOfComponents() + 1;
    size_t count = locations_.size();
    std::vector<double> c(n);
    if (t <= locations_.front() || count == 1) {
        std::copy_n(components_.begin(), n, c.begin());
    } else if (t >= locations_.back()) {
        std::copy_n(components_.end() - ptrdiff_t(n), n, c.begin());
    } else {
        // The first location above t; with t strictly between the end locations, k lies in 1 to
        // count - 1. For locations 0, 0.5, 1 and t = 0.75, k is 2 and f is 0.5. Where inner stops
        // share a location, the last of them gives the colour there.
        size_t k = size_t(std::upper_bound(locations_.begin(), locations_.end(), t) - locations_.begin());
        double l0 = locations_[k - 1], l1 = locations_[k];
        double f = l1 > l0 ? (t - l0) / (l1 - l0) : 1;
        for (size_t i = 0; i < n; ++i) c[i] = components_[(k - 1) * n + i] * (1 - f) + components_[k * n + i] * f;
    }
    return rgbaOf(*space_, c.data(), n - 1);
}

std::vector<std::pair<double, RGBA>> Gradient::stops() const
{
    std::vector<std::pair<double, RGBA>> out;
    size_t n = space_->numberOfComponents() + 1;
    size_t count = locations_.size();
    // Straight blends in the gradient's space are straight in sRGB only for sRGB-like spaces;
    // other spaces get intermediate stops.
    int steps = space_->isSRGBCompatible() || space_->isDeviceSpace() ? 1 : 16;
    for (size_t k = 0; k < count; ++k) {
        out.emplace_back(locations_[k], rgbaOf(*space_, components_.data() + k * n, n - 1));
        if (k + 1 < count && steps > 1)
            for (int s = 1; s < steps; ++s) {
                // Fifteen samples go between two neighbours, so two stops in such a space become
                // 17 entries.
                double t = locations_[k] + (locations_[k + 1] - locations_[k]) * s / steps;
                out.emplace_back(t, colorAt(t));
            }
    }
    return out;
}

} // namespace plat
