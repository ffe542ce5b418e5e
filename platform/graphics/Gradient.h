// Gradients: colours at locations from 0 to 1, blended in straight lines between neighbours
// in the gradient's colour space. Drawn with `GraphicsContext::drawLinearGradient` and
// `drawRadialGradient`.
#pragma once

#include "platform/graphics/Color.h"

#include <span>
#include <vector>

namespace plat {

// Whether a gradient drawing continues beyond its start or end with the end colours.
enum GradientDrawingOptions : unsigned {
    GradientDrawsBeforeStartLocation = 1u << 0,
    GradientDrawsAfterEndLocation = 1u << 1,
};

class Gradient : public Object {
    QUOR_OBJECT(Gradient, Object)
public:
    // `components` holds `count` colours of the space's components plus alpha; `locations`
    // holds `count` values or is empty for evenly spaced colours. Null for fewer than one
    // colour or spans that do not fit.
    static Ref<Gradient> createWithColorComponents(
        Ref<ColorSpace> space, std::span<const double> components, std::span<const double> locations, size_t count);
    // Colours of any space, converted into `space` (sRGB when null).
    static Ref<Gradient> createWithColors(
        Ref<ColorSpace> space, std::span<const Ref<Color>> colors, std::span<const double> locations);

    ColorSpace* colorSpace() const { return space_.get(); }
    size_t count() const { return locations_.size(); }
    const std::vector<double>& locations() const { return locations_; }
    // The colour at t in sRGB (clamped to the first and last stop).
    RGBA colorAt(double t) const;
    // Colour stops for drawing (t, colour), sorted, from the first location to the last.
    std::vector<std::pair<double, RGBA>> stops() const;

    Gradient() = default;

private:
    Ref<ColorSpace> space_;
    std::vector<double> components_; // count × (n + 1)
    std::vector<double> locations_;
};

} // namespace plat
