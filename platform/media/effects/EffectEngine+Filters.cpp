// The one-source types: kernels (blur, sharpen, edges, emboss, convolution) and per-pixel colour
// changes (alpha gain, brightness and contrast, tint, colour style), on a frame-sized copy of
// the source.
#include "platform/media/effects/EffectEngineFamilies.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plat::effect_detail {

namespace {

// Unpremultiplied colour of a pixel, components 0…255.
struct Colour {
    double a, r, g, b;
};

// Divides the alpha out so that changes act on the pixel's real colour: alpha 128 with a stored
// red of 64 gives 64 × 255 / 128 = 127.5. The result stays fractional; rounding happens once, in
// premultiplied.
Colour unpremultiplied(uint32_t p)
{
    double a = channel(p, 24);
    // Without this, 255 / 0 is infinity and 0 × infinity is NaN in each component.
    if (a == 0) return { 0, 0, 0, 0 };
    double k = 255.0 / a;
    return { a, channel(p, 16) * k, channel(p, 8) * k, channel(p, 0) * k };
}

uint32_t premultiplied(const Colour& c)
{
    int a = std::clamp(int(std::lround(c.a)), 0, 255);
    // The inner clamp bounds colours that a change pushed out of range; the outer one keeps colour
    // within alpha. A value of 300 at alpha 128 becomes 255, then 128.
    auto part = [a](double v) { return std::clamp(int(std::lround(std::clamp(v, 0.0, 255.0) * a / 255.0)), 0, a); };
    return pack(a, part(c.r), part(c.g), part(c.b));
}

double lightness(const Colour& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

uint32_t at(const std::vector<uint32_t>& pixels, int w, int h, int x, int y)
{
    // Clamping the coordinates repeats the border pixels, so a kernel at x = 0 reads column 0
    // twice.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return pixels[size_t(y) * size_t(w) + size_t(x)];
}

// A 3 × 3 kernel over the premultiplied colour channels (edges repeat); alpha kept and colour
// held within it.
std::vector<uint32_t> convolve(
    const std::vector<uint32_t>& in, int w, int h, const double (&k)[9], double scale, double offset)
{
    std::vector<uint32_t> out(in.size());
    // Bands run on several threads: each writes its own rows of `out` and only reads `in`, so the
    // result cannot go back into `in` while neighbours still need it.
    forEachBand(h, in.size(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x) {
                double sum[3] = {};
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        uint32_t p = at(in, w, h, x + i - 1, y + j - 1);
                        // `k` runs row by row from the upper left neighbour, k[0], to the lower
                        // right one, k[8]; the shift gives 16, 8, 0 for red, green, blue.
                        for (int c = 0; c < 3; ++c) sum[c] += k[j * 3 + i] * channel(p, 16 - 8 * c);
                    }
                int a = channel(in[size_t(y) * size_t(w) + size_t(x)], 24);
                // The sums are premultiplied, so the offset is weighted by alpha too: an offset of
                // 100 at alpha 51 adds 20.
                auto part
                    = [&](double v) { return std::clamp(int(std::lround(v * scale + offset * a / 255.0)), 0, a); };
                out[size_t(y) * size_t(w) + size_t(x)] = pack(a, part(sum[0]), part(sum[1]), part(sum[2]));
            }
    });
    return out;
}

// A grey picture from the lightness under a kernel, over `base`, alpha kept.
std::vector<uint32_t> greyFromKernel(const std::vector<uint32_t>& in, int w, int h, const double (&kx)[9],
    const double (&ky)[9], bool magnitude, double gain, double base)
{
    std::vector<uint32_t> out(in.size());
    forEachBand(h, in.size(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x) {
                double sx = 0, sy = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        // Lightness is taken from the unpremultiplied colour, so a
                        // half-transparent white counts as white; a fully transparent neighbour
                        // counts as black.
                        double l = lightness(unpremultiplied(at(in, w, h, x + i - 1, y + j - 1)));
                        sx += kx[j * 3 + i] * l;
                        sy += ky[j * 3 + i] * l;
                    }
                double grey = base + gain * (magnitude ? std::hypot(sx, sy) : sx);
                double a = channel(in[size_t(y) * size_t(w) + size_t(x)], 24);
                out[size_t(y) * size_t(w) + size_t(x)] = premultiplied({ a, grey, grey, grey });
            }
    });
    return out;
}

// The colour of a hue (degrees) at full saturation, components 0…1.
std::array<double, 3> hueColour(double degrees)
{
    // The added 360 brings negative angles into range: −30 becomes 330, so h = 5.5, x = 0.5 and
    // the colour is { 1, 0, 0.5 }.
    double h = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0) / 60.0;
    double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
    switch (int(h)) {
    case 0:
        return { 1, x, 0 };
    case 1:
        return { x, 1, 0 };
    case 2:
        return { 0, 1, x };
    case 3:
        return { 0, x, 1 };
    case 4:
        return { x, 0, 1 };
    default:
        return { 1, 0, x };
    }
}

// `change` may leave components outside 0…255, since premultiplied clamps them when the pixel is
// written back.
template <typename Change> void eachColour(std::vector<uint32_t>& pixels, Change&& change)
{
    for (uint32_t& p : pixels) {
        Colour c = unpremultiplied(p);
        change(c);
        p = premultiplied(c);
    }
}

} // namespace

void renderFilter(uint32_t type, const Parameters& parameters, const Source& a, const Frame& frame)
{
    int w = frame.width, h = frame.height;
    std::vector<uint32_t> pixels = fitted(a, w, h);
    const Parameters& p = parameters;
    switch (type) {
    case effect::kBlur: {
        // The amount is the radius, so 0 leaves the picture as it is. Three box rounds come close
        // to a Gaussian.
        boxBlur(pixels, w, h, p.amount, 3, true);
        break;
    }
    case effect::kSharpen: {
        double s = 0.25 * p.amount;
        // The weights add up to 1 for any amount, so flat areas keep their colour and only
        // differences from the four neighbours grow.
        double k[9] = { 0, -s, 0, -s, 1 + 4 * s, -s, 0, -s, 0 };
        pixels = convolve(pixels, w, h, k, 1, 0);
        break;
    }
    case effect::kEdgeDetect: {
        // The Sobel pair; each kernel adds up to 0, so flat areas turn black. With amount 1, a
        // straight edge from black to white gives 0.25 × 4 × 255 = 255.
        double kx[9] = { -1, 0, 1, -2, 0, 2, -1, 0, 1 }, ky[9] = { -1, -2, -1, 0, 0, 0, 1, 2, 1 };
        pixels = greyFromKernel(pixels, w, h, kx, ky, true, 0.25 * p.amount, 0);
        break;
    }
    case effect::kEmboss: {
        // These weights add up to 0, so flat areas come out at the base grey of 128, and slopes go
        // lighter or darker by their direction.
        double k[9] = { -1, -1, 0, -1, 0, 1, 0, 1, 1 }, none[9] = {};
        pixels = greyFromKernel(pixels, w, h, k, none, false, 0.5 * p.amount, 128);
        break;
    }
    case effect::kConvolution:
        pixels = convolve(pixels, w, h, p.cells, p.multiplier, p.offset);
        break;
    case effect::kAlphaGain:
        eachColour(pixels, [&](Colour& c) {
            double alpha = std::clamp(c.a * p.gain, 0.0, 255.0);
            // The pins are compared with the alpha after the gain, and the bottom one is tested
            // first, so it wins where both would apply.
            if (alpha <= p.bottomAlphaPin)
                alpha = 0;
            else if (alpha >= p.topAlphaPin)
                alpha = 255;
            c.a = alpha;
        });
        break;
    case effect::kBrightnessContrast: {
        double factor = 1 + p.contrast / 100.0;
        eachColour(pixels, [&](Colour& c) {
            // Contrast pivots on 128: with contrast 50, 168 becomes 40 × 1.5 + 128 = 188, and then
            // brightness is added. Contrast −100 leaves a flat grey.
            for (double* v : { &c.r, &c.g, &c.b }) *v = (*v - 128) * factor + 128 + p.brightness;
        });
        break;
    }
    case effect::kTint:
        eachColour(pixels, [&](Colour& c) {
            double l = lightness(c) / 255;
            c.r = 255 * (p.darkColor[0] + (p.lightColor[0] - p.darkColor[0]) * l);
            c.g = 255 * (p.darkColor[1] + (p.lightColor[1] - p.darkColor[1]) * l);
            c.b = 255 * (p.darkColor[2] + (p.lightColor[2] - p.darkColor[2]) * l);
        });
        break;
    case effect::kColorStyle: {
        std::array<double, 3> hue = hueColour(p.tint);
        double strength = p.tintBrightness / 100.0;
        eachColour(pixels, [&](Colour& c) {
            if (p.colorize) {
                double l = lightness(c);
                // Blends from plain grey at strength 0 to the lightness times the pure hue at
                // strength 1.
                c.r = l * (1 - strength + strength * hue[0]);
                c.g = l * (1 - strength + strength * hue[1]);
                c.b = l * (1 - strength + strength * hue[2]);
            }
            for (double* v : { &c.r, &c.g, &c.b }) {
                if (p.posterize >= 2) {
                    // The levels include both ends: 3 levels give steps of 127.5, so 100 goes to
                    // 127.5. Fewer than 2 levels must not get here, as 1 would divide by zero.
                    double step = 255.0 / (p.posterize - 1);
                    *v = std::round(std::clamp(*v, 0.0, 255.0) / step) * step;
                }
                // Moves the value towards its negative, after posterizing: at the full amount of
                // 255, a 200 above the point becomes 55.
                if (p.solarizeAmount > 0 && *v > p.solarizePoint) *v += ((255 - *v) - *v) * p.solarizeAmount / 255.0;
            }
        });
        break;
    }
    default:
        break;
    }
    // An unlisted type falls through the switch to here, and the fitted copy is stored unchanged.
    store(pixels, frame);
}

} // namespace plat::effect_detail
