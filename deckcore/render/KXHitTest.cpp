/*
 * Decides hits by reducing each shape to simpler ones: a parallelogram becomes a rectangle, a
 * segment or four edges, and rectangles and segments fall back on the point test beyond their
 * corners and ends. The point test asks whether the shape's point lies in the ellipse around the
 * tested point. Comparisons go through shared helpers whose slack grows with the values, so a
 * borderline point counts as a hit.
 */
#include "deckcore/render/KXHitTest.h"

#include "deckcore/util/geometry/KXRelativeTolerance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr float kEpsilon = 0.0005f;

// Zero counts as 1, so that a comparison of zero with zero still has some slack.
float norm(float v) { return v != 0 ? std::fabs(v) : 1.0f; }
// The slack follows the larger value: near 1000 it is about 0.5, so LE(1000.4, 1000) holds.
float slack(float x, float y) { return kEpsilon * std::max(norm(x), norm(y)); }
bool EQ(float x, float y) { return KXWithinRelativeTolerance(x, y, kEpsilon); }
bool LE(float x, float y) { return x <= y + slack(x, y); }
// LT and GT hold only beyond the slack, so a point just past an edge is still treated as level
// with it.
bool LT(float x, float y) { return x < y - slack(x, y); }
bool GT(float x, float y) { return x > y + slack(x, y); }

// The line y = k * x + c touches an ellipse when its vertical offset from the centre squared is at
// most ry² + k² * rx². With k = 1 and both radii 1 the limit is 2: an offset of 1 hits, an offset
// of 2 misses.
bool lineMeetsEllipse(float px, float py, float x, float y, float k, float rx, float ry)
{
    float offset = (px - x) * k - (py - y);
    return LE(offset * offset, ry * ry + k * k * rx * rx);
}

} // namespace

bool KXHitTestPoint(float a, float b, float c, float d, float rx, float ry)
{
    if (rx != 0 && ry != 0) {
        float q = (c - a) * (c - a) / (rx * rx) + (d - b) * (d - b) / (ry * ry);
        return LE(q, 1);
    }
    // A zero radius would divide by zero above, so that axis must match and the other is compared
    // by distance alone.
    if (rx == 0 && ry != 0) return EQ(c, a) && LE(std::fabs(d - b), ry);
    if (rx != 0) return EQ(d, b) && LE(std::fabs(c - a), rx);
    return EQ(c, a) && EQ(d, b);
}

bool KXHitTestLine(float x1, float y1, float x2, float y2, float px, float py, float rx, float ry)
{
    bool vertical = EQ(x1, x2), horizontal = EQ(y1, y2);
    // Two equal points give no direction, and the slope below would divide by zero.
    if (vertical && horizontal) return KXHitTestPoint(x1, y1, px, py, rx, ry);
    if (vertical) return LE(std::fabs(px - x1), rx);
    if (horizontal) return LE(std::fabs(py - y1), ry);
    return lineMeetsEllipse(px, py, x1, y1, (y1 - y2) / (x1 - x2), rx, ry);
}

bool KXHitTestLineSegment(float x1, float y1, float x2, float y2, float px, float py, float rx, float ry)
{
    if (EQ(x1, x2)) {
        if (EQ(y1, y2)) return KXHitTestPoint(x1, y1, px, py, rx, ry);
        float lo = std::min(y1, y2), hi = std::max(y1, y2);
        // Beyond an end of the segment only that end can be hit, which rounds the tolerance off
        // there.
        if (LT(py, lo)) return KXHitTestPoint(x1, lo, px, py, rx, ry);
        if (GT(py, hi)) return KXHitTestPoint(x2, hi, px, py, rx, ry);
        return LE(std::fabs(px - x1), rx);
    }
    float xr = x1, yr = y1, xl = x2, yl = y2;
    // Puts the left end in xl, yl, as the tests below depend on that order.
    if (x1 < x2) std::swap(xr, xl), std::swap(yr, yl);
    if (EQ(yl, yr)) {
        if (LT(px, xl)) return KXHitTestPoint(xl, yl, px, py, rx, ry);
        if (GT(px, xr)) return KXHitTestPoint(xr, yr, px, py, rx, ry);
        return LE(std::fabs(py - yl), ry);
    }
    float k = (yl - yr) / (xl - xr);
    // The sign tells whether the point's perpendicular foot lies before the left end. For (0, 0)
    // to (4, 4) and the point (-1, 0) it is -1, so only the end is tested.
    if (LT((px - xl) + k * (py - yl), 0)) return KXHitTestPoint(xl, yl, px, py, rx, ry);
    if (GT((px - xr) + k * (py - yr), 0)) return KXHitTestPoint(xr, yr, px, py, rx, ry);
    return lineMeetsEllipse(px, py, xl, yl, k, rx, ry);
}

bool KXHitTestRectangle(const plat::Rect& rect, plat::Point point, plat::Size tolerance)
{
    float minX = float(rect.origin.x), minY = float(rect.origin.y);
    float maxX = float(rect.origin.x + rect.size.width), maxY = float(rect.origin.y + rect.size.height);
    float px = float(point.x), py = float(point.y), rx = float(tolerance.width), ry = float(tolerance.height);
    bool below = LT(py, minY), above = GT(py, maxY);
    if (LT(px, minX)) {
        // Off a corner both distances count together. With a tolerance of 2 by 1, a point 1 left
        // and 0.5 below gives 0.25 + 0.25 and hits; 2 left and 1 below gives 2 and misses.
        if (below) return KXHitTestPoint(minX, minY, px, py, rx, ry);
        if (above) return KXHitTestPoint(minX, maxY, px, py, rx, ry);
        return LE(minX - px, rx);
    }
    if (!GT(px, maxX)) {
        if (above) return LE(py - maxY, ry);
        if (below) return LE(minY - py, ry);
        return true;
    }
    if (below) return KXHitTestPoint(maxX, minY, px, py, rx, ry);
    if (above) return KXHitTestPoint(maxX, maxY, px, py, rx, ry);
    return LE(px - maxX, rx);
}

namespace {

struct FPoint {
    float x, y;
};

// Where the line through a and b crosses the horizontal line at y (a and b not horizontal).
float xAtY(FPoint a, FPoint b, float y) { return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y); }
// The same for a vertical line, so a and b must differ in x: (0, 0) and (4, 2) at x = 2 give 1.
float yAtX(FPoint a, FPoint b, float x) { return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x); }

} // namespace

bool KXHitTestParallelogram(
    plat::Size size, const plat::AffineTransform& transform, plat::Point point, plat::Size tolerance)
{
    auto map = [&](double x, double y) {
        plat::Point p = plat::pointApplyTransform({ x, y }, transform);
        return FPoint { float(p.x), float(p.y) };
    };
    std::array<FPoint, 4> c { map(0, 0), map(size.width, 0), map(size.width, size.height), map(0, size.height) };
    float px = float(point.x), py = float(point.y), rx = float(tolerance.width), ry = float(tolerance.height);
    // Infinite or NaN corners would make the comparisons below meaningless, so they count as a
    // miss.
    for (const FPoint& p : c)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;

    auto isAxisAligned = [&](int i) {
        // Edges i→i+1 and i+1→i+2: one vertical, the other horizontal.
        const FPoint &p0 = c[i], &p1 = c[(i + 1) % 4], &p2 = c[(i + 2) % 4];
        return EQ(p0.x, p1.x) && EQ(p1.y, p2.y);
    };
    // Start 0 catches quarter turns and start 1 upright rectangles; opposite edges are parallel,
    // so two starts suffice.
    if (isAxisAligned(0) || isAxisAligned(1)) {
        float minX = std::min({ c[0].x, c[1].x, c[2].x, c[3].x }), maxX = std::max({ c[0].x, c[1].x, c[2].x, c[3].x });
        float minY = std::min({ c[0].y, c[1].y, c[2].y, c[3].y }), maxY = std::max({ c[0].y, c[1].y, c[2].y, c[3].y });
        return KXHitTestRectangle({ minX, minY, maxX - minX, maxY - minY }, point, tolerance);
    }

    // All corners on one line: the segment between the outermost ones.
    auto cross = [](FPoint o, FPoint a, FPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    float area = cross(c[0], c[1], c[3]);
    float scale
        = std::max({ norm(c[1].x - c[0].x), norm(c[1].y - c[0].y), norm(c[3].x - c[0].x), norm(c[3].y - c[0].y) });
    // The area is judged against the size: edges (100, 100) and (0.02, -0.02) give 4, under the
    // limit of 5, and count as a line.
    if (std::fabs(area) <= kEpsilon * scale * scale) {
        auto ordered = c;
        std::sort(
            ordered.begin(), ordered.end(), [](FPoint a, FPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        return KXHitTestLineSegment(ordered[0].x, ordered[0].y, ordered[3].x, ordered[3].y, px, py, rx, ry);
    }

    // Inside: between the two opposite edge lines on each axis, each evaluated at the point.
    auto between = [&](FPoint a0, FPoint a1, FPoint b0, FPoint b1) {
        // Lines a0a1 and b0b1 are parallel; compare the point with both along the axis they cross
        // most steeply.
        if (std::fabs(a1.x - a0.x) >= std::fabs(a1.y - a0.y)) {
            float ya = yAtX(a0, a1, px), yb = yAtX(b0, b1, px);
            return LE(std::min(ya, yb), py) && LE(py, std::max(ya, yb));
        }
        float xa = xAtY(a0, a1, py), xb = xAtY(b0, b1, py);
        return LE(std::min(xa, xb), px) && LE(px, std::max(xa, xb));
    };
    if (between(c[0], c[1], c[3], c[2]) && between(c[1], c[2], c[0], c[3])) return true;
    // A point outside can still be within tolerance of an edge; the modulo closes the outline from
    // corner 3 to corner 0.
    for (int i = 0; i < 4; ++i) {
        const FPoint &a = c[i], &b = c[(i + 1) % 4];
        if (KXHitTestLineSegment(a.x, a.y, b.x, b.y, px, py, rx, ry)) return true;
    }
    return false;
}
