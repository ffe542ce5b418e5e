// Distortions, the blurring transition, the flash, the cloud mask and the cube: our own pixel
// loops over frame-sized copies of the two sources.
#include "platform/media/effects/EffectEngineFamilies.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plat::effect_detail {

namespace {

using Pixel = std::array<double, 4>; // a, r, g, b, premultiplied 0…255

struct Plane {
    // A reference, not a copy: the vector must outlive the plane, and later changes to its pixels
    // show through.
    const std::vector<uint32_t>& pixels;
    int width, height;

    Pixel at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return { 0, 0, 0, 0 };
        uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
        return { double(channel(p, 24)), double(channel(p, 16)), double(channel(p, 8)), double(channel(p, 0)) };
    }

    // Bilinear sampling at a point of pixel-centre coordinates; transparent outside.
    Pixel sample(double x, double y) const
    {
        // Pixel centres lie at halves, so sample(0.5, 0.5) returns pixel (0, 0) unblended.
        double fx = x - 0.5, fy = y - 0.5;
        // The negated form also turns away NaN, and the limits keep the conversions to int below
        // in range. Points up to one pixel outside pass, so borders fade: x = 0 is half pixel 0
        // and half transparent.
        if (!(fx > -1 && fy > -1 && fx < width && fy < height)) return { 0, 0, 0, 0 };
        int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        double ax = fx - x0, ay = fy - y0;
        Pixel p00 = at(x0, y0), p10 = at(x0 + 1, y0), p01 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
        Pixel out;
        for (int c = 0; c < 4; ++c)
            out[c] = (p00[c] * (1 - ax) + p10[c] * ax) * (1 - ay) + (p01[c] * (1 - ax) + p11[c] * ax) * ay;
        return out;
    }
};

// Interpolates premultiplied values, so a transparent pixel adds no colour of its own to the
// blend.
Pixel mix(const Pixel& p, const Pixel& q, double t)
{
    Pixel out;
    for (int c = 0; c < 4; ++c) out[c] = p[c] + (q[c] - p[c]) * t;
    return out;
}

uint32_t packPixel(const Pixel& p)
{
    // Values are never far below 0, so adding a half and truncating rounds them.
    int a = std::clamp(int(p[0] + 0.5), 0, 255);
    // Capping at the rounded alpha keeps the stored pixel validly premultiplied.
    auto colour = [a](double v) { return std::clamp(int(v + 0.5), 0, a); };
    return pack(a, colour(p[1]), colour(p[2]), colour(p[3]));
}

// Each output pixel from a point of each source and a weight of the second.
template <typename Map>
void warp(const Plane& first, const Plane& second, std::vector<uint32_t>& out, int w, int h, Map&& map)
{
    // `map` is called from several threads at once, so it must write only to its arguments.
    forEachBand(h, out.size(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x) {
                double px = x + 0.5, py = y + 0.5, weight = 0;
                // Both points start at the pixel's own centre and the weight at 0, so a map that
                // sets nothing gives the first source unchanged.
                double ax = px, ay = py, bx = px, by = py;
                map(px, py, ax, ay, bx, by, weight);
                out[size_t(y) * size_t(w) + size_t(x)]
                    = packPixel(mix(first.sample(ax, ay), second.sample(bx, by), weight));
            }
    });
}

// Each output pixel from the pixels of each source at the same place.
template <typename Combine>
void combine(const Plane& first, const Plane& second, std::vector<uint32_t>& out, int w, int h, Combine&& how)
{
    // As in warp, `how` runs on several threads at once and must not change shared state.
    forEachBand(h, out.size(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x)
                out[size_t(y) * size_t(w) + size_t(x)] = packPixel(how(x, y, first.at(x, y), second.at(x, y)));
    });
}

// Smooth value noise in 0…1 from a fixed lattice, three octaves.
double hashNoise(int x, int y)
{
    // Unsigned arithmetic wraps by definition, for negative coordinates too. The value depends on
    // the coordinates alone, so the pattern is the same in each frame and on each thread.
    uint32_t n = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    n = (n ^ (n >> 13)) * 1274126177u;
    return double((n ^ (n >> 16)) & 0xFFFF) / 65535.0;
}

double valueNoise(double x, double y)
{
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The smoothstep curve is level at 0 and 1, which hides creases along the lattice lines: 0.25
    // becomes 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double top = hashNoise(x0, y0) * (1 - fx) + hashNoise(x0 + 1, y0) * fx;
    double bottom = hashNoise(x0, y0 + 1) * (1 - fx) + hashNoise(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

double clouds(double x, double y)
{
    // The weights 4, 2 and 1 over 7 keep the sum within 0…1. The added constants read the finer
    // octaves from other places in the lattice.
    return (valueNoise(x, y) * 4 + valueNoise(2 * x + 17, 2 * y + 31) * 2 + valueNoise(4 * x + 5, 4 * y + 11)) / 7;
}

// The cube turned by `angle` (0…π/2): the first face leaves towards one side while the second
// comes in from the other, in perspective, each pixel mapped back onto its face.
void cube(const Plane& first, const Plane& second, std::vector<uint32_t>& out, int w, int h, double angle,
    bool vertical, bool backwards)
{
    constexpr double D = 4; // the eye's distance from the cube's centre, in half-faces
    double cosA = std::cos(angle), sinA = std::sin(angle);
    int along = vertical ? h : w, across = vertical ? w : h;
    // A line is a column for a horizontal turn and a row for a vertical one. The face and its
    // depth depend only on the position along the turn, so they are solved once per line.
    forEachBand(along, out.size(), [&](int firstLine, int endLine) {
        for (int j = firstLine; j < endLine; ++j) {
            // Screen coordinate along the turn in −1…1, with the turn mirrored when backwards.
            double X = (j + 0.5) / along * 2 - 1;
            if (backwards) X = -X;
            // Face points: first (u, 1) → (u cos + sin, −u sin + cos); second (−1, u) →
            // (−cos + u sin, sin + u cos). Screen X = x (D − 1) / (D − z).
            struct Face {
                const Plane* plane;
                double a, b, c, d; // x = a u + b, z = c u + d
            } faces[2] = { { &first, cosA, sinA, -sinA, cosA }, { &second, sinA, -cosA, cosA, sinA } };
            const Face* shown = nullptr;
            double bestZ = -1e9, u = 0, z = 0;
            for (const Face& face : faces) {
                // Solving the screen formula for u, with x = a u + b and z = c u + d, gives u = (X
                // (D − d) − (D − 1) b) / ((D − 1) a + X c).
                double denominator = (D - 1) * face.a + X * face.c;
                // Here the line of sight runs alongside the face, so there is no single crossing
                // to divide out.
                if (std::fabs(denominator) < 1e-12) continue;
                double candidate = (X * (D - face.d) - (D - 1) * face.b) / denominator;
                if (candidate < -1 || candidate > 1) continue;
                double depth = face.c * candidate + face.d;
                // Both faces can be hit, and the one nearer the eye has the larger z. At angle 0
                // and X = −0.75 the first face lies at depth 1 and the second at 0, so the first
                // is shown.
                if (depth > bestZ) {
                    bestZ = depth;
                    shown = &face;
                    u = candidate;
                    z = depth;
                }
            }
            for (int i = 0; i < across; ++i) {
                size_t index = vertical ? size_t(j) * size_t(w) + size_t(i) : size_t(i) * size_t(w) + size_t(j);
                if (!shown) {
                    out[index] = 0;
                    continue;
                }
                double Y = (i + 0.5) / across * 2 - 1;
                // A face farther away covers less of the frame: at z = 1, v equals Y, while at z =
                // 0 it is Y × 4 / 3 and lines beyond ±0.75 stay transparent.
                double v = Y * (D - z) / (D - 1);
                if (v < -1 || v > 1) {
                    out[index] = 0;
                    continue;
                }
                // X was mirrored to reverse the turn; negating u again keeps the picture on the
                // face from being mirrored with it.
                double faceU = backwards ? -u : u;
                // Maps −1…1 back to pixel-centre coordinates, so a face seen straight on lands
                // exactly on the source pixels.
                double su = (faceU + 1) / 2 * along, sv = (v + 1) / 2 * across;
                Pixel p = vertical ? shown->plane->sample(sv, su) : shown->plane->sample(su, sv);
                out[index] = packPixel(p);
            }
        }
    });
}

} // namespace

void renderPixels(
    uint32_t type, const Parameters& parameters, double t, const Source& a, const Source& b, const Frame& frame)
{
    int w = frame.width, h = frame.height;
    std::vector<uint32_t> firstPixels = fitted(a, w, h), secondPixels = fitted(b, w, h);
    // The planes refer to these two vectors, so the blurring case below can blur them in place and
    // then read the result through the planes.
    Plane first { firstPixels, w, h }, second { secondPixels, w, h };
    std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
    double cx = w / 2.0, cy = h / 2.0, reach = std::hypot(w, h) / 2, shorter = std::min(w, h);
    double strength = std::sin(M_PI * t); // 0 at both ends

    switch (type) {
    case effect::kTwirl:
        warp(first, second, out, w, h,
            [&](double px, double py, double& ax, double& ay, double& bx, double& by, double& weight) {
                double dx = px - cx, dy = py - cy, d = std::hypot(dx, dy);
                // The turn is largest at the centre, 3π at t = 0.5, and falls smoothly to 0 at
                // half the diagonal, so the corners stay put.
                double turn = d < reach ? strength * 3 * M_PI * (1 - d / reach) * (1 - d / reach) : 0;
                double c = std::cos(turn), s = std::sin(turn);
                // Both sources are read at the same turned point, so they twist as one picture
                // while the weight dissolves between them.
                ax = bx = cx + dx * c - dy * s;
                ay = by = cy + dx * s + dy * c;
                weight = t;
            });
        break;
    case effect::kRipple:
        warp(first, second, out, w, h,
            [&](double px, double py, double& ax, double& ay, double& bx, double& by, double& weight) {
                double dx = px - cx, dy = py - cy, d = std::hypot(dx, dy);
                // Rings are an eighth of the shorter side apart and shift by at most a thirtieth:
                // 60 and 16 pixels for a side of 480. The t term moves them outwards by two rings
                // over the transition.
                double wave = strength * shorter / 30 * std::sin(d / (shorter / 8) * 2 * M_PI - t * 4 * M_PI);
                // The exact centre has no direction; dividing by a distance of 0 would give NaN.
                double ux = d > 0 ? dx / d : 0, uy = d > 0 ? dy / d : 0;
                ax = bx = px + ux * wave;
                ay = by = py + uy * wave;
                weight = t;
            });
        break;
    case effect::kLiquid:
        warp(first, second, out, w, h,
            [&](double px, double py, double& ax, double& ay, double& bx, double& by, double& weight) {
                double amplitude = strength * shorter / 20, wavelength = shorter / 4;
                // The sideways shift depends on y and the vertical one on x, so straight lines
                // bend into waves.
                ax = bx = px + amplitude * std::sin(py / wavelength * 2 * M_PI + t * 2 * M_PI);
                ay = by = py + amplitude * std::cos(px / wavelength * 2 * M_PI + t * 2 * M_PI);
                weight = t;
            });
        break;
    case effect::kBlurTransition: {
        // The radius peaks halfway, at 30 for a shorter side of 480. Near either end it rounds to
        // 0, and boxBlur then does nothing.
        int radius = int(std::lround(strength * shorter / 16));
        boxBlur(firstPixels, w, h, radius, 2, false);
        boxBlur(secondPixels, w, h, radius, 2, false);
        combine(first, second, out, w, h, [&](int, int, const Pixel& p, const Pixel& q) { return mix(p, q, t); });
        break;
    }
    case effect::kFlash: {
        // Rises from 0 to 1 at t = 0.5 and falls again. At the peak the frame is opaque white,
        // whatever the sources hold.
        double flash = 1 - std::fabs(2 * t - 1);
        combine(first, second, out, w, h, [&](int, int, const Pixel& p, const Pixel& q) {
            return mix(mix(p, q, t), { 255, 255, 255, 255 }, flash);
        });
        break;
    }
    case effect::kSkyClouds: {
        constexpr double softness = 0.2;
        // Six noise cells span the shorter side, so the clouds keep their proportions at any frame
        // size.
        double scale = 6.0 / shorter;
        combine(first, second, out, w, h, [&](int x, int y, const Pixel& p, const Pixel& q) {
            double n = clouds((x + 0.5) * scale, (y + 0.5) * scale);
            // Darker noise gives way first, over a soft edge of 0.2. With t = 0.5 and n = 0.5 the
            // weight is (0.6 − 0.5) / 0.2 = 0.5. The factor 1.2 lets even n = 1 reach the second
            // source at t = 1.
            return mix(p, q, std::clamp((t * (1 + softness) - n) / softness, 0.0, 1.0));
        });
        break;
    }
    case effect::kCube: {
        using effect::Direction;
        Direction d = parameters.direction;
        bool vertical = d == Direction::Up || d == Direction::Down;
        // Unmirrored, the second picture comes in from the left or the top. Left and Up mirror the
        // turn, and the reverse flag swaps either choice.
        bool backwards = (d == Direction::Left || d == Direction::Up) != parameters.reverse;
        cube(first, second, out, w, h, t * M_PI / 2, vertical, backwards);
        break;
    }
    default:
        break;
    }
    // `out` began as zeros, so a type with no case above gives a transparent frame.
    store(out, frame);
}

} // namespace plat::effect_detail
