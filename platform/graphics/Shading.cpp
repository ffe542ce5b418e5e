/*
 * Builds axial and radial shadings and turns their colour function into sRGB colours. Both
 * factories refuse unusable input with a null result, so the later sampling can rely on a space
 * and a function that fit together. stops() runs colorAt() over 0 to 1 and thins the result into a
 * short gradient list.
 */
#include "platform/graphics/Shading.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(Shading, "plat::Shading")

namespace {

// Extra outputs are allowed: the first one past the space's components is read as alpha. Fewer
// would leave the colour conversion reading past the output array.
bool usable(const ColorSpace* space, const Function* function)
{
    return space && function && space->model() != ColorSpaceModel::Pattern && function->inputs() >= 1
        && function->outputs() >= space->numberOfComponents();
}

} // namespace

Ref<Shading> Shading::createAxial(
    Ref<ColorSpace> space, Point start, Point end, Ref<Function> function, bool extendStart, bool extendEnd)
{
    if (!usable(space.get(), function.get())) return {};
    auto s = make<Shading>();
    s->type_ = Type::Axial;
    s->space_ = std::move(space);
    s->function_ = std::move(function);
    s->start_ = start;
    s->end_ = end;
    s->extendStart_ = extendStart;
    s->extendEnd_ = extendEnd;
    return s;
}

Ref<Shading> Shading::createRadial(Ref<ColorSpace> space, Point start, double startRadius, Point end, double endRadius,
    Ref<Function> function, bool extendStart, bool extendEnd)
{
    // Checked before createAxial takes the references, so the result there is never null and can
    // be written to.
    if (!usable(space.get(), function.get()) || startRadius < 0 || endRadius < 0) return {};
    auto s = createAxial(std::move(space), start, end, std::move(function), extendStart, extendEnd);
    s->type_ = Type::Radial;
    s->r0_ = startRadius;
    s->r1_ = endRadius;
    return s;
}

RGBA Shading::colorAt(double t) const
{
    size_t n = space_->numberOfComponents();
    // Inputs beyond the first stay 0; only t varies.
    std::vector<double> in(function_->inputs(), 0.0), out(function_->outputs(), 0.0);
    in[0] = t;
    function_->evaluate(in.data(), out.data());
    double rgb[3];
    space_->convertToSRGB(out.data(), rgb);
    double alpha = out.size() > n ? std::clamp(out[n], 0.0, 1.0) : 1.0;
    return { rgb[0], rgb[1], rgb[2], alpha };
}

std::vector<std::pair<double, RGBA>> Shading::stops() const
{
    // The function is a black box: sample it finely and let Cairo interpolate between samples,
    // keeping only the samples that a straight blend of their neighbours would not give.
    constexpr int kSamples = 256;
    std::vector<std::pair<double, RGBA>> all;
    all.reserve(kSamples + 1);
    for (int i = 0; i <= kSamples; ++i) {
        double t = double(i) / kSamples;
        all.emplace_back(t, colorAt(t));
    }
    std::vector<std::pair<double, RGBA>> kept;
    kept.push_back(all.front());
    for (int i = 1; i < kSamples; ++i) {
        const RGBA& a = kept.back().second;
        const RGBA& b = all[i + 1].second;
        double ta = kept.back().first, tb = all[i + 1].first, t = all[i].first;
        // Position of the sample between the last kept stop and the next sample: with stops kept
        // at 0 and i = 3, f is 3/4. The last kept index is always below i, so the divisor is never
        // zero.
        double f = (t - ta) / (tb - ta);
        const RGBA& m = all[i].second;
        // Half an 8-bit level is the tolerance. A linear ramp keeps just its two ends, while a
        // jump between samples 127 and 128 keeps both and becomes a ramp 1/256 wide.
        auto off = [&](double x, double y, double z) { return std::fabs(x + (y - x) * f - z) > 0.5 / 255; };
        if (off(a.red, b.red, m.red) || off(a.green, b.green, m.green) || off(a.blue, b.blue, m.blue)
            || off(a.alpha, b.alpha, m.alpha))
            kept.push_back(all[i]);
    }
    kept.push_back(all.back());
    return kept;
}

} // namespace plat
