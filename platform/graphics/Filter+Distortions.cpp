// The distortions, which move pixels about a centre within a radius and read the input
// bilinearly at the moved place ("CITwirlDistortion", "CIVortexDistortion",
// "CIPinchDistortion", "CIBumpDistortion", "CICircleSplashDistortion"), and "CIPixellate".
// Distortions keep the input's extent; outside the radius a pixel stays as it is.
#include "platform/graphics/FilterSupport.h"

#include <algorithm>
#include <cmath>

namespace plat::filters {

namespace {

// The output over the input's pixels, each read at `source(centre of the pixel)`.
template <class Source> Ref<FilterImage> distort(const FilterImage& input, Source&& source)
{
    FilterSampler in(&input);
    Canvas out;
    if (!out.make(in.pixelExtent())) return nullptr;
    for (long row = 0; row < out.height; ++row)
        for (long column = 0; column < out.width; ++column) {
            Point q = source(out.centre(column, row));
            out.set(column, row, packPixel(in.sample(q.x, q.y)));
        }
    return out.finish(input.isEndless());
}

Filter::Parameter centreParameter()
{
    return vectorParameter("inputCenter", Vector::create(150, 150), FilterAttributeTypePosition, 2);
}

// Twirl and vortex: a rotation about the centre by an angle that falls from `inputAngle` at
// the centre to 0 at the radius, linearly for the twirl, by the square for the vortex.
class RotatingDistortion final : public Filter {
public:
    RotatingDistortion(bool vortex, double angle, double sliderAngle)
        : vortex_(vortex)
    {
        declareParameters({ imageParameter("inputImage"), centreParameter(),
            numberParameter("inputRadius", 300, 0, NAN, 0, vortex ? 800 : 500, FilterAttributeTypeDistance),
            numberParameter("inputAngle", angle, NAN, NAN, -sliderAngle, sliderAngle, FilterAttributeTypeAngle, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        Point c = vectorValue("inputCenter")->pointValue();
        double radius = numberValue("inputRadius"), angle = numberValue("inputAngle");
        return distort(*imageValue("inputImage"), [&](Point p) {
            double dx = p.x - c.x, dy = p.y - c.y, d = std::hypot(dx, dy);
            if (!(d < radius)) return p;
            double fall = 1 - d / radius, theta = angle * (vortex_ ? fall * fall : fall);
            double cosine = std::cos(theta), sine = std::sin(theta);
            return Point(c.x + dx * cosine - dy * sine, c.y + dx * sine + dy * cosine);
        });
    }

private:
    bool vortex_;
};

// A pixel at distance d < radius reads at distance radius × (d / radius)^(1 − scale / 2) along
// the same ray: farther out for a positive scale (the middle shrinks), nearer for a negative one.
class PinchDistortion final : public Filter {
public:
    PinchDistortion()
    {
        declareParameters({ imageParameter("inputImage"), centreParameter(),
            numberParameter("inputRadius", 300, 0, NAN, 0, 1000, FilterAttributeTypeDistance),
            numberParameter("inputScale", 0.5, 0, 2, 0, 2, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        Point c = vectorValue("inputCenter")->pointValue();
        double radius = numberValue("inputRadius"), exponent = 1 - numberValue("inputScale") / 2;
        return distort(*imageValue("inputImage"), [&](Point p) {
            double dx = p.x - c.x, dy = p.y - c.y, d = std::hypot(dx, dy);
            if (!(d < radius) || d == 0) return p;
            double f = radius * std::pow(d / radius, exponent) / d;
            return Point(c.x + dx * f, c.y + dy * f);
        });
    }
};

// A pixel at distance d < radius reads at (1 − scale × (1 − (d / radius)²)²) of its distance: the
// middle swells for a positive scale and sinks for a negative one, smoothly at the rim.
class BumpDistortion final : public Filter {
public:
    BumpDistortion()
    {
        declareParameters({ imageParameter("inputImage"), centreParameter(),
            numberParameter("inputRadius", 300, 0, NAN, 0, 600, FilterAttributeTypeDistance),
            numberParameter("inputScale", 0.5, NAN, NAN, -1, 1, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        Point c = vectorValue("inputCenter")->pointValue();
        double radius = numberValue("inputRadius"), scale = numberValue("inputScale");
        return distort(*imageValue("inputImage"), [&](Point p) {
            double dx = p.x - c.x, dy = p.y - c.y, d = std::hypot(dx, dy);
            if (!(d < radius)) return p;
            double t = 1 - (d / radius) * (d / radius), f = 1 - scale * t * t;
            return Point(c.x + dx * f, c.y + dy * f);
        });
    }
};

// Inside the radius the image stays; outside, every pixel takes the colour of the rim on its ray.
class CircleSplashDistortion final : public Filter {
public:
    CircleSplashDistortion()
    {
        declareParameters({ imageParameter("inputImage"), centreParameter(),
            numberParameter("inputRadius", 150, 0, NAN, 0, 1000, FilterAttributeTypeDistance, 0.1) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        Point c = vectorValue("inputCenter")->pointValue();
        double radius = numberValue("inputRadius");
        return distort(*imageValue("inputImage"), [&](Point p) {
            double dx = p.x - c.x, dy = p.y - c.y, d = std::hypot(dx, dy);
            if (!(d > radius)) return p;
            double f = std::max(0.0, radius) / d;
            return Point(c.x + dx * f, c.y + dy * f);
        });
    }
};

// Square cells of `inputScale` pixels, laid with a corner on the centre; each cell takes the
// input pixel under its middle. The extent widens to whole cells.
class PixellateFilter final : public Filter {
public:
    PixellateFilter()
    {
        declareParameters({ imageParameter("inputImage"), centreParameter(),
            numberParameter("inputScale", 8, 1, NAN, 1, 100, FilterAttributeTypeDistance, 1) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        Point c = vectorValue("inputCenter")->pointValue();
        double scale = numberValue("inputScale");
        if (!(scale > 0) || scale > kMaxSide) return nullptr;
        const Rect& pixels = in.pixelExtent();
        auto cellStart = [&](double v, double origin) { return origin + std::floor((v - origin) / scale) * scale; };
        auto cellEnd = [&](double v, double origin) { return origin + std::ceil((v - origin) / scale) * scale; };
        double x0 = cellStart(pixels.minX(), c.x), y0 = cellStart(pixels.minY(), c.y);
        Rect cells { x0, y0, cellEnd(pixels.maxX(), c.x) - x0, cellEnd(pixels.maxY(), c.y) - y0 };
        Canvas out;
        if (!out.make(alignToGrid(cells, pixels.origin))) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                Point p = out.centre(column, row);
                double mx = c.x + (std::floor((p.x - c.x) / scale) + 0.5) * scale;
                double my = c.y + (std::floor((p.y - c.y) / scale) + 0.5) * scale;
                out.set(column, row, in.pixelAt(mx, my));
            }
        return out.finish(input->isEndless());
    }
};

} // namespace

void registerDistortionFilters()
{
    auto distortion
        = { FilterCategoryDistortionEffect, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn };
    registerBuiltIn(
        "CITwirlDistortion",
        [](const std::string&) -> Ref<Filter> { return make<RotatingDistortion>(false, M_PI, 4 * M_PI); },
        classAttributes("Twirl Distortion", distortion));
    registerBuiltIn(
        "CIVortexDistortion",
        [](const std::string&) -> Ref<Filter> { return make<RotatingDistortion>(true, 56.55, 94.25); },
        classAttributes("Vortex Distortion", distortion));
    registerBuiltIn<PinchDistortion>("CIPinchDistortion", "Pinch Distortion", distortion);
    registerBuiltIn<BumpDistortion>("CIBumpDistortion", "Bump Distortion", distortion);
    registerBuiltIn<CircleSplashDistortion>("CICircleSplashDistortion", "Circle Splash Distortion", distortion);
    registerBuiltIn<PixellateFilter>("CIPixellate", "Pixellate",
        { FilterCategoryStylize, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn });
}

} // namespace plat::filters
