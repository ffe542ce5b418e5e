// Bitmaps for the outline tracer's tests and benchmark, and the checks that compare its outlines
// with libpotrace's paths of the same bitmap.
//
// A bitmap is made of discs, rings, text-like strokes (bars and arcs) and noise (a share of the
// pixels flipped), drawn from a fixed seed, as the tracer reads it (three bytes a pixel, rows top
// down, dark 0 and light 255) and as potrace reads it (one bit a pixel, rows bottom up).
//
// The comparison (compareWithPotrace) pairs each exact outline with a path of the same area and
// sense (an outer boundary or a hole), the nearest by bounding-box centre, and checks that there
// are as many outlines as paths and that potrace's polygon never has more vertices than the exact
// outline. pointsLieOnOutlines and verticesLieNearOutlines check the smoothed outlines against the
// exact ones of the same trace (the trace visits the regions in the same order whatever the
// builder).
#pragma once

#include "deckcore/pictures/tracing/Lines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <potracelib.h>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tracebitmaps {

enum Kinds : unsigned { Discs = 1, Rings = 2, Strokes = 4, Noise = 8, Everything = 15 };

struct Bitmap {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // three bytes a pixel

    bool dark(int x, int y) const { return pixels[(size_t(y) * size_t(width) + size_t(x)) * 3] < 128; }
    void set(int x, int y, bool isDark)
    {
        unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = p[1] = p[2] = isDark ? 0 : 255;
    }
};

// A small generator of our own, so the bitmaps are the same with every standard library.
class Random {
public:
    explicit Random(uint64_t seed)
        : state_(seed * 0x9E3779B97F4A7C15ull + 1)
    {
    }
    uint64_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // From 0 to n − 1.
    int below(int n) { return int(next() % uint64_t(n)); }
    double unit() { return double(next() >> 11) / double(1ull << 53); }

private:
    uint64_t state_;
};

inline Bitmap makeBitmap(int width, int height, unsigned kinds, uint64_t seed, double noiseShare = 0.05)
{
    Bitmap b;
    b.width = width, b.height = height;
    b.pixels.assign(size_t(width) * size_t(height) * 3, 255);
    Random random(seed);
    const double scale = std::min(width, height) / 256.0;
    auto each = [&](double cx, double cy, double reach, auto&& inside) {
        int x0 = std::max(0, int(cx - reach)), x1 = std::min(width - 1, int(cx + reach) + 1);
        int y0 = std::max(0, int(cy - reach)), y1 = std::min(height - 1, int(cy + reach) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (inside(x + 0.5 - cx, y + 0.5 - cy)) b.set(x, y, true);
    };
    const double area = double(width) * height / (256.0 * 256.0);
    if (kinds & Discs)
        for (int i = 0, n = int(12 * area); i < n; ++i) {
            double r = (2 + random.unit() * 14) * scale;
            each(random.unit() * width, random.unit() * height, r,
                [&](double dx, double dy) { return dx * dx + dy * dy <= r * r; });
        }
    if (kinds & Rings)
        for (int i = 0, n = int(8 * area); i < n; ++i) {
            double outer = (6 + random.unit() * 20) * scale, inner = outer * (0.4 + random.unit() * 0.45);
            each(random.unit() * width, random.unit() * height, outer, [&](double dx, double dy) {
                double d = dx * dx + dy * dy;
                return d <= outer * outer && d >= inner * inner;
            });
        }
    if (kinds & Strokes)
        for (int i = 0, n = int(40 * area); i < n; ++i) {
            // Letter-like marks: a bar upright or across, or an arc of a thin ring.
            double cx = random.unit() * width, cy = random.unit() * height;
            double thickness = 1 + random.unit() * 3, length = 4 + random.unit() * 14;
            int shape = random.below(3);
            if (shape == 0)
                each(cx, cy, length, [&](double dx, double dy) {
                    return std::fabs(dx) <= thickness / 2 && std::fabs(dy) <= length / 2;
                });
            else if (shape == 1)
                each(cx, cy, length, [&](double dx, double dy) {
                    return std::fabs(dy) <= thickness / 2 && std::fabs(dx) <= length / 2;
                });
            else {
                double start = random.unit() * 6.283, sweep = 1.5 + random.unit() * 3;
                each(cx, cy, length, [&](double dx, double dy) {
                    double d = std::sqrt(dx * dx + dy * dy);
                    double a = std::atan2(dy, dx) - start;
                    while (a < 0) a += 6.283185307179586;
                    return std::fabs(d - length / 2) <= thickness / 2 && a <= sweep;
                });
            }
        }
    if (kinds & Noise) {
        const size_t flips = size_t(double(width) * height * noiseShare);
        for (size_t i = 0; i < flips; ++i) {
            int x = random.below(width), y = random.below(height);
            b.set(x, y, !b.dark(x, y));
        }
    }
    return b;
}

// potrace's form of the bitmap: row 0 at the bottom, the first pixel of a word in its top bit.
struct PotraceBitmap {
    std::vector<potrace_word> words;
    potrace_bitmap_t bitmap {};

    explicit PotraceBitmap(const Bitmap& b)
    {
        const int bits = int(sizeof(potrace_word) * CHAR_BIT);
        const int dy = (b.width + bits - 1) / bits;
        words.assign(size_t(dy) * size_t(b.height), 0);
        for (int y = 0; y < b.height; ++y) {
            potrace_word* row = &words[size_t(b.height - 1 - y) * size_t(dy)];
            for (int x = 0; x < b.width; ++x)
                if (b.dark(x, y)) row[x / bits] |= potrace_word(1) << (bits - 1 - x % bits);
        }
        bitmap.w = b.width, bitmap.h = b.height, bitmap.dy = dy, bitmap.map = words.data();
    }
};

// potrace_trace with the settings the tracer is compared under: every region kept (turdsize 0),
// black regions joined at corners (turnpolicy black, as the tracer's 8-connected regions), the
// plain polygon (alphamax 0, no curve optimisation).
struct PotraceResult {
    potrace_state_t* state = nullptr;
    explicit PotraceResult(const PotraceBitmap& bitmap)
    {
        potrace_param_t* param = potrace_param_default();
        param->turdsize = 0;
        param->turnpolicy = POTRACE_TURNPOLICY_BLACK;
        param->alphamax = 0;
        param->opticurve = 0;
        state = potrace_trace(param, &bitmap.bitmap);
        potrace_param_free(param);
    }
    ~PotraceResult()
    {
        if (state) potrace_state_free(state);
    }
    PotraceResult(const PotraceResult&) = delete;
    PotraceResult& operator=(const PotraceResult&) = delete;
    bool ok() const { return state && state->status == POTRACE_STATUS_OK; }
    size_t pathCount() const
    {
        size_t n = 0;
        for (potrace_path_t* p = ok() ? state->plist : nullptr; p; p = p->next) ++n;
        return n;
    }
    size_t vertexCount() const
    {
        size_t n = 0;
        for (potrace_path_t* p = ok() ? state->plist : nullptr; p; p = p->next) n += size_t(p->curve.n);
        return n;
    }
};

// Twice the signed area (shoelace); negative for an outer boundary, whose points run
// counter-clockwise on screen with y growing downwards.
inline double twiceSignedArea(const Outline& outline)
{
    double sum = 0;
    for (size_t i = 0; i + 1 < outline.size(); ++i)
        sum += double(outline[i].x) * outline[i + 1].y - double(outline[i + 1].x) * outline[i].y;
    return sum;
}

inline size_t pointCount(const std::vector<Outline>& outlines)
{
    size_t n = 0;
    for (const Outline& o : outlines) n += o.empty() ? 0 : o.size() - 1;
    return n;
}

// Empty when the exact outlines agree with potrace's paths, else what differs first.
inline std::string compareWithPotrace(const std::vector<Outline>& exact, const PotraceResult& potrace, int height)
{
    char text[300];
    if (!potrace.ok()) return "potrace failed";
    std::vector<potrace_path_t*> paths;
    for (potrace_path_t* p = potrace.state->plist; p; p = p->next) paths.push_back(p);
    if (paths.size() != exact.size()) {
        std::snprintf(text, sizeof text, "%zu outlines, %zu potrace paths", exact.size(), paths.size());
        return text;
    }
    // Paths by area, sense and a coarse cell of their centre (potrace's vertices are not on the
    // pixel corners, so centres differ by a fraction of a pixel).
    constexpr double cell = 8;
    using Key = std::tuple<long, bool, long, long>;
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<long>()(std::get<0>(k)) * 31 ^ std::hash<long>()(std::get<2>(k) * 1000003 + std::get<3>(k))
                ^ size_t(std::get<1>(k));
        }
    };
    std::unordered_map<Key, std::vector<size_t>, KeyHash> cells;
    std::vector<std::pair<double, double>> centres(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const potrace_curve_t& c = paths[i]->curve;
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (int k = 0; k < c.n; ++k) {
            const potrace_dpoint_t& v = c.c[k][1];
            x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
        }
        centres[i] = { (x0 + x1) / 2, (y0 + y1) / 2 };
        cells[Key(paths[i]->area, paths[i]->sign == '+', long(std::floor(centres[i].first / cell)),
                  long(std::floor(centres[i].second / cell)))]
            .push_back(i);
    }
    std::vector<bool> paired(paths.size(), false);
    for (size_t o = 0; o < exact.size(); ++o) {
        const Outline& outline = exact[o];
        const double twice = twiceSignedArea(outline);
        const long area = long(std::lround(std::fabs(twice) / 2));
        const bool outer = twice < 0;
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const CGPoint& p : outline) {
            x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
            y0 = std::min(y0, double(height) - p.y), y1 = std::max(y1, double(height) - p.y);
        }
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const long gx = long(std::floor(cx / cell)), gy = long(std::floor(cy / cell));
        size_t best = SIZE_MAX;
        double bestDistance = 1e300;
        for (long dx = -1; dx <= 1; ++dx)
            for (long dy = -1; dy <= 1; ++dy) {
                auto it = cells.find(Key(area, outer, gx + dx, gy + dy));
                if (it == cells.end()) continue;
                for (size_t i : it->second) {
                    if (paired[i]) continue;
                    double d = std::hypot(centres[i].first - cx, centres[i].second - cy);
                    if (d < bestDistance) bestDistance = d, best = i;
                }
            }
        if (best == SIZE_MAX) {
            std::snprintf(text, sizeof text, "outline %zu (area %ld, %s, centre %.1f, %.1f) has no potrace path", o,
                area, outer ? "outer" : "hole", cx, cy);
            return text;
        }
        paired[best] = true;
        if (size_t(paths[best]->curve.n) > outline.size() - 1) {
            std::snprintf(text, sizeof text, "outline %zu has %zu vertices, its potrace polygon %d", o,
                outline.size() - 1, paths[best]->curve.n);
            return text;
        }
    }
    return {};
}

// The integer points an exact outline passes through (its edges run along the pixel grid).
class OutlinePoints {
public:
    explicit OutlinePoints(const Outline& exact)
    {
        for (size_t i = 0; i + 1 < exact.size(); ++i) {
            long x = long(exact[i].x), y = long(exact[i].y);
            const long x1 = long(exact[i + 1].x), y1 = long(exact[i + 1].y);
            const long sx = x1 > x ? 1 : x1 < x ? -1 : 0, sy = y1 > y ? 1 : y1 < y ? -1 : 0;
            points_.insert(key(x, y));
            while (x != x1 || y != y1) {
                x += sx, y += sy;
                points_.insert(key(x, y));
            }
        }
    }
    bool contains(CGPoint p) const
    {
        return p.x == std::floor(p.x) && p.y == std::floor(p.y) && points_.count(key(long(p.x), long(p.y)));
    }
    // Whether one of the points lies within `reach` of p.
    bool near(CGPoint p, double reach) const
    {
        const long r = long(std::ceil(reach)) + 1;
        for (long x = long(std::floor(p.x)) - r; x <= long(std::floor(p.x)) + r; ++x)
            for (long y = long(std::floor(p.y)) - r; y <= long(std::floor(p.y)) + r; ++y)
                if (points_.count(key(x, y)) && std::hypot(double(p.x) - x, double(p.y) - y) <= reach) return true;
        return false;
    }

private:
    static uint64_t key(long x, long y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }
    std::unordered_set<uint64_t> points_;
};

// Empty when every point of the smoothed outlines is a point of the exact outline of the same
// region, else the first that is not.
inline std::string pointsLieOnOutlines(const std::vector<Outline>& smoothed, const std::vector<Outline>& exact)
{
    if (smoothed.size() != exact.size()) return "another number of outlines";
    for (size_t o = 0; o < exact.size(); ++o) {
        OutlinePoints points(exact[o]);
        for (const CGPoint& p : smoothed[o])
            if (!points.contains(p)) {
                char text[160];
                std::snprintf(text, sizeof text, "point (%g, %g) of outline %zu is not on the exact outline",
                    double(p.x), double(p.y), o);
                return text;
            }
    }
    return {};
}

// Empty when every vertex lies within `reach` of a point of the exact outline of the same region.
inline std::string verticesLieNearOutlines(
    const std::vector<Outline>& fitted, const std::vector<Outline>& exact, double reach)
{
    if (fitted.size() != exact.size()) return "another number of outlines";
    for (size_t o = 0; o < exact.size(); ++o) {
        OutlinePoints points(exact[o]);
        for (const CGPoint& p : fitted[o])
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !points.near(p, reach)) {
                char text[160];
                std::snprintf(text, sizeof text, "vertex (%g, %g) of outline %zu is farther than %g from the outline",
                    double(p.x), double(p.y), o, reach);
                return text;
            }
    }
    return {};
}

// The outlines of a bitmap traced with one builder.
inline std::vector<Outline> trace(const Bitmap& b, SmoothingType type, float tolerance)
{
    Lines lines(b.pixels.data(), b.width, b.height, 128, type, tolerance);
    lines.initializeAlgorithm();
    return lines.getOutlines();
}

} // namespace tracebitmaps
