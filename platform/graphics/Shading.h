// Shadings: a colour function laid along an axis (axial) or between two circles (radial),
// optionally extended beyond either end. Drawn with `GraphicsContext::drawShading`, which
// fills the clip.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Function.h"
#include "platform/graphics/Geometry.h"

#include <vector>

namespace plat {

class Shading : public Object {
    QUOR_OBJECT(Shading, Object)
public:
    enum class Type { Axial, Radial };

    // `function` maps t in 0…1 to the space's components plus alpha (alpha 1 when it gives
    // only the components). Null without a space, a function or for a pattern space.
    static Ref<Shading> createAxial(
        Ref<ColorSpace> space, Point start, Point end, Ref<Function> function, bool extendStart, bool extendEnd);
    static Ref<Shading> createRadial(Ref<ColorSpace> space, Point start, double startRadius, Point end,
        double endRadius, Ref<Function> function, bool extendStart, bool extendEnd);

    Type type() const { return type_; }
    ColorSpace* colorSpace() const { return space_.get(); }
    Function* function() const { return function_.get(); }
    Point startPoint() const { return start_; }
    Point endPoint() const { return end_; }
    double startRadius() const { return r0_; }
    double endRadius() const { return r1_; }
    bool extendsStart() const { return extendStart_; }
    bool extendsEnd() const { return extendEnd_; }

    // The colour at t (0…1) in sRGB.
    RGBA colorAt(double t) const;
    // Colour stops that follow the function closely: (t, colour) pairs from 0 to 1.
    std::vector<std::pair<double, RGBA>> stops() const;

    Shading() = default;

private:
    Type type_ = Type::Axial;
    Ref<ColorSpace> space_;
    Ref<Function> function_;
    Point start_, end_;
    double r0_ = 0, r1_ = 0;
    bool extendStart_ = false, extendEnd_ = false;
};

} // namespace plat
