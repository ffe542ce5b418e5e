// The colour filters: "CIColorControls", "CIColorInvert", "CIColorMonochrome", "CISepiaTone",
// "CIColorPosterize", "CIHueAdjust", "CIExposureAdjust" and "CIGammaAdjust". Each works on every
// pixel alone, on its colour unpremultiplied to 0…1, then clamped and premultiplied again;
// alpha is kept and transparent pixels stay so. Outputs have the input's extent.
#include "platform/graphics/Color.h"
#include "platform/graphics/FilterSupport.h"

#include <cmath>

namespace plat::filters {

namespace {

// Rec. 709 luma weights, as Core Image's colour filters use them.
constexpr double kRed = 0.2125, kGreen = 0.7154, kBlue = 0.0721;

// Saturation mixes with the luma, brightness adds, contrast scales around one half.
class ColorControlsFilter final : public Filter {
public:
    ColorControlsFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputSaturation", 1, 0, NAN, 0, 2, FilterAttributeTypeScalar, 1),
            numberParameter("inputBrightness", 0, NAN, NAN, -1, 1, FilterAttributeTypeScalar, 0),
            numberParameter("inputContrast", 1, 0, NAN, 0.25, 4, FilterAttributeTypeScalar, 1) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        double saturation = numberValue("inputSaturation"), brightness = numberValue("inputBrightness");
        double contrast = numberValue("inputContrast");
        return mapColors(*imageValue("inputImage"), [&](double& r, double& g, double& b) {
            // Taken before the loop, which overwrites r, g and b one after another; all three must
            // mix with the same luma.
            double luma = kRed * r + kGreen * g + kBlue * b;
            for (double* c : { &r, &g, &b }) {
                // Nothing is clamped between the steps, so contrast can bring back what brightness
                // pushed out of range. A colour of 0.8 with luma 0.5, saturation 2 and brightness
                // 0.1 reaches 1.2, and contrast 0.5 turns that into 0.85; clamping to 1 first
                // would give 0.75.
                double v = luma + (*c - luma) * saturation + brightness;
                *c = (v - 0.5) * contrast + 0.5;
            }
        });
    }
};

class ColorInvertFilter final : public Filter {
public:
    ColorInvertFilter() { declareParameters({ imageParameter("inputImage") }); }

protected:
    // On premultiplied pixels the inverse of a colour is alpha − colour, exactly.
    Ref<FilterImage> makeOutputImage() const override
    {
        // Goes over the packed pixels itself instead of through mapColors, which spares the round
        // trip through unpremultiplied colour and its rounding.
        FilterImage* input = imageValue("inputImage");
        FilterSampler in(input);
        Canvas out;
        if (!out.make(in.pixelExtent())) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                uint32_t p = in.pixel(column, row), a = p >> 24;
                // The minimum keeps the unsigned subtraction from wrapping should a colour exceed
                // its alpha. With alpha 128 a red of 100 becomes 28; with alpha 0 every channel
                // stays 0.
                uint32_t r = a - std::min(a, (p >> 16) & 255), g = a - std::min(a, (p >> 8) & 255);
                uint32_t b = a - std::min(a, p & 255);
                out.set(column, row, a << 24 | r << 16 | g << 8 | b);
            }
        return out.finish(input->isEndless());
    }
};

// The luma times the colour, mixed with the original by intensity.
class ColorMonochromeFilter final : public Filter {
public:
    ColorMonochromeFilter()
    {
        declareParameters({ imageParameter("inputImage"), colorParameter("inputColor", 0.6, 0.45, 0.3, 1),
            numberParameter("inputIntensity", 1, NAN, NAN, 0, 1, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        RGBA tint = colorValue("inputColor")->rgba();
        double intensity = numberValue("inputIntensity");
        return mapColors(*imageValue("inputImage"), [&](double& r, double& g, double& b) {
            // Computed once from the untouched colour, since the lines below change r, g and b in
            // turn. With luma 0.5, a tint red of 0.6 and intensity 0.5, a red of 0.9 moves halfway
            // to 0.3 and ends at 0.6. The tint's alpha plays no part.
            double luma = kRed * r + kGreen * g + kBlue * b;
            r += (luma * tint.red - r) * intensity;
            g += (luma * tint.green - g) * intensity;
            b += (luma * tint.blue - b) * intensity;
        });
    }
};

// The usual sepia matrix, mixed with the original by intensity.
class SepiaToneFilter final : public Filter {
public:
    SepiaToneFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputIntensity", 1, NAN, NAN, 0, 1, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        double intensity = numberValue("inputIntensity");
        return mapColors(*imageValue("inputImage"), [&](double& r, double& g, double& b) {
            // All three sums are formed before any channel is changed, because each reads the
            // whole original colour. The rows do not add up to 1: at full intensity white gives
            // 1.351, 1.203 and 0.937, and the later clamp brings the first two to 1.
            double sr = 0.393 * r + 0.769 * g + 0.189 * b;
            double sg = 0.349 * r + 0.686 * g + 0.168 * b;
            double sb = 0.272 * r + 0.534 * g + 0.131 * b;
            r += (sr - r) * intensity;
            g += (sg - g) * intensity;
            b += (sb - b) * intensity;
        });
    }
};

// Each colour rounded to the nearest of levels + 1 steps: round(c × levels) / levels.
class ColorPosterizeFilter final : public Filter {
public:
    ColorPosterizeFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputLevels", 6, 1, NAN, 2, 30, FilterAttributeTypeScalar) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        double levels = numberValue("inputLevels");
        // Written as a negation so that a NaN is turned away along with zero and negative levels,
        // before the division below.
        if (!(levels > 0)) return nullptr;
        return mapColors(*imageValue("inputImage"), [&](double& r, double& g, double& b) {
            // With 6 levels, 0.4 becomes round(2.4) / 6 = 0.333. A fractional count can overshoot:
            // 1 at 2.5 levels gives 3 / 2.5 = 1.2, which the clamp takes back to 1.
            for (double* c : { &r, &g, &b }) *c = std::round(*c * levels) / levels;
        });
    }
};

// A rotation of the colour about the grey axis by the angle.
class HueAdjustFilter final : public Filter {
public:
    HueAdjustFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputAngle", 0, NAN, NAN, -M_PI, M_PI, FilterAttributeTypeAngle, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        double angle = numberValue("inputAngle");
        // The angle is in radians. The rotation matrix has only three distinct entries, which move
        // one place along from row to row.
        double cosine = std::cos(angle), sine = std::sin(angle), third = (1 - cosine) / 3;
        double root = std::sqrt(1.0 / 3) * sine;
        // The three add up to cosine + 3 × third = 1, so a grey comes out unchanged. At 120
        // degrees the cosine is −0.5 and both `third` and `root` are 0.5, which makes `same` and
        // `next` 0 and `previous` 1: red moves to green, green to blue and blue to red.
        double same = cosine + third, next = third - root, previous = third + root;
        return mapColors(*imageValue("inputImage"), [&](double& r, double& g, double& b) {
            // The new channels go into temporaries because every row of the matrix needs the old
            // r, g and b.
            double nr = same * r + next * g + previous * b;
            double ng = previous * r + same * g + next * b;
            double nb = next * r + previous * g + same * b;
            r = nr, g = ng, b = nb;
        });
    }
};

class ExposureAdjustFilter final : public Filter {
public:
    ExposureAdjustFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputEV", 0, NAN, NAN, -10, 10, FilterAttributeTypeScalar, 0) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        // Each whole step doubles or halves the colour: 1 gives a factor of 2, −1 a factor of 0.5.
        // Worked out once, ahead of the pixels. A colour of 0.6 at 1 becomes 1.2 and is clamped to
        // 1.
        double factor = std::exp2(numberValue("inputEV"));
        return mapColors(
            *imageValue("inputImage"), [&](double& r, double& g, double& b) { r *= factor, g *= factor, b *= factor; });
    }
};

class GammaAdjustFilter final : public Filter {
public:
    GammaAdjustFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            numberParameter("inputPower", 1, NAN, NAN, 0.25, 4, FilterAttributeTypeScalar, 1) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        double power = numberValue("inputPower");
        return mapColors(*imageValue("inputImage"), [&](double& r, double& g, double& b) {
            // For positive powers 0 and 1 stay where they are and the values between bend: 0.5 at
            // power 2 becomes 0.25, at power 0.5 about 0.71. Power 0 turns every colour to 1,
            // black included, since pow(0, 0) is 1.
            r = std::pow(r, power), g = std::pow(g, power), b = std::pow(b, power);
        });
    }
};

} // namespace

// The filter classes are local to this file, so a new one also needs a line here to be reachable.
// The two lists separate filters that adjust a colour from those that replace its look, and differ
// only in the first category.
void registerColorFilters()
{
    auto adjust
        = { FilterCategoryColorAdjustment, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn };
    auto effect = { FilterCategoryColorEffect, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn };
    registerBuiltIn<ColorControlsFilter>("CIColorControls", "Color Controls", adjust);
    registerBuiltIn<HueAdjustFilter>("CIHueAdjust", "Hue Adjust", adjust);
    registerBuiltIn<ExposureAdjustFilter>("CIExposureAdjust", "Exposure Adjust", adjust);
    registerBuiltIn<GammaAdjustFilter>("CIGammaAdjust", "Gamma Adjust", adjust);
    registerBuiltIn<ColorInvertFilter>("CIColorInvert", "Color Invert", effect);
    registerBuiltIn<ColorMonochromeFilter>("CIColorMonochrome", "Color Monochrome", effect);
    registerBuiltIn<SepiaToneFilter>("CISepiaTone", "Sepia Tone", effect);
    registerBuiltIn<ColorPosterizeFilter>("CIColorPosterize", "Color Posterize", effect);
}

} // namespace plat::filters
