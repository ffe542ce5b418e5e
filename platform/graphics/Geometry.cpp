/*
 * Computes unions, intersections, insets, splits and integral boxes of rectangles, and builds,
 * joins and inverts affine transforms. Operations such as inset, offset and divide set the null
 * rectangle aside and standardize the rest before moving edges. Transforming a rectangle goes
 * through its four corners, and translate, scale and rotate all come down to transformConcat()
 * with the new step first.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
} // namespace

Rect rectNull() { return Rect(kInf, kInf, 0, 0); }

// The origin is half of -kMax so that origin plus size reaches kMax / 2; starting at -kMax would
// put the far edge at 0.
Rect rectInfinite() { return Rect(-kMax / 2, -kMax / 2, kMax, kMax); }

// One infinite coordinate of either sign is enough, whatever the size holds. Union and
// intersection test this before any arithmetic, because infinity minus infinity would give NaN
// sizes.
bool rectIsNull(const Rect& r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

bool rectIsInfinite(const Rect& r) { return rectEqualToRect(r, rectInfinite()); }

bool pointIsFinite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool rectIsFinite(const Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width)
        && std::isfinite(r.size.height);
}

// A negative size does not count as empty: width -5 still spans five units once standardized.
bool rectIsEmpty(const Rect& r) { return rectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

Rect rectStandardize(const Rect& r)
{
    if (rectIsNull(r)) return rectNull();
    Rect s = r;
    if (s.size.width < 0) {
        // The origin has to move before the sign flips: x 10 with width -4 becomes x 6 with width
        // 4.
        s.origin.x += s.size.width;
        s.size.width = -s.size.width;
    }
    if (s.size.height < 0) {
        s.origin.y += s.size.height;
        s.size.height = -s.size.height;
    }
    return s;
}

bool rectEqualToRect(const Rect& a, const Rect& b)
{
    bool an = rectIsNull(a), bn = rectIsNull(b);
    if (an || bn) return an == bn;
    return rectStandardize(a) == rectStandardize(b);
}

Rect rectUnion(const Rect& a, const Rect& b)
{
    if (rectIsNull(a)) return rectStandardize(b);
    if (rectIsNull(b)) return rectStandardize(a);
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect rectIntersection(const Rect& a, const Rect& b)
{
    if (rectIsNull(a) || rectIsNull(b)) return rectNull();
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Strictly greater, so (0, 0, 10, 10) and (10, 0, 5, 5) give x0 = x1 = 10 and a zero-width
    // rectangle, not null.
    if (x0 > x1 || y0 > y1) return rectNull();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool rectIntersectsRect(const Rect& a, const Rect& b) { return !rectIsEmpty(rectIntersection(a, b)); }

bool rectContainsPoint(const Rect& r, Point p)
{
    if (rectIsNull(r)) return false;
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

bool rectContainsRect(const Rect& a, const Rect& b) { return rectEqualToRect(a, rectUnion(a, b)); }

Rect rectInset(const Rect& r, double dx, double dy)
{
    if (rectIsNull(r)) return rectNull();
    Rect s = rectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    s.size.width -= 2 * dx;
    s.size.height -= 2 * dy;
    // Exactly zero passes: a width of 10 inset by 5 keeps a zero-width rectangle, while 6 gives -2
    // and so null.
    if (s.size.width < 0 || s.size.height < 0) return rectNull();
    return s;
}

Rect rectOffset(const Rect& r, double dx, double dy)
{
    if (rectIsNull(r)) return rectNull();
    Rect s = rectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    return s;
}

Rect rectIntegral(const Rect& r)
{
    if (rectIsNull(r)) return rectNull();
    if (rectIsInfinite(r)) return r;
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    // The far edge is rounded, not the size: x 0.5 with width 1 ends at 1.5, so the result spans 0
    // to 2.
    double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void rectExtendToPoint(Rect& r, Point p)
{
    if (p.x < r.origin.x) {
        // The width grows first, while r.origin.x is still the old edge: x 10, width 5 and p.x 7
        // give width 8, then x 7, and the far edge stays at 15. The null rectangle cannot be the
        // start, since its infinite origin would make the width infinite.
        r.size.width += r.origin.x - p.x;
        r.origin.x = p.x;
    } else if (p.x > r.origin.x + r.size.width) {
        r.size.width = p.x - r.origin.x;
    }
    if (p.y < r.origin.y) {
        r.size.height += r.origin.y - p.y;
        r.origin.y = p.y;
    } else if (p.y > r.origin.y + r.size.height) {
        r.size.height = p.y - r.origin.y;
    }
}

void rectDivide(const Rect& r, Rect* slice, Rect* remainder, double amount, RectEdge edge)
{
    // Both parts are built in locals and stored at the end, so slice or remainder may point at r
    // itself.
    Rect s = rectStandardize(r), rest = s;
    Rect cut = s;
    if (rectIsNull(r)) {
        cut = rest = rectNull();
    } else {
        switch (edge) {
        case RectEdge::MinX:
            // Held to the side being cut: amount 30 on a width of 10 makes the slice the whole
            // rectangle and leaves a remainder of zero width.
            amount = std::clamp(amount, 0.0, s.size.width);
            cut.size.width = amount;
            rest.origin.x += amount;
            rest.size.width -= amount;
            break;
        case RectEdge::MaxX:
            amount = std::clamp(amount, 0.0, s.size.width);
            cut.origin.x = s.maxX() - amount;
            cut.size.width = amount;
            rest.size.width -= amount;
            break;
        case RectEdge::MinY:
            amount = std::clamp(amount, 0.0, s.size.height);
            cut.size.height = amount;
            rest.origin.y += amount;
            rest.size.height -= amount;
            break;
        case RectEdge::MaxY:
            amount = std::clamp(amount, 0.0, s.size.height);
            cut.origin.y = s.maxY() - amount;
            cut.size.height = amount;
            rest.size.height -= amount;
            break;
        }
    }
    if (slice) *slice = cut;
    if (remainder) *remainder = rest;
}

Rect rectApplyTransform(const Rect& r, const AffineTransform& t)
{
    if (rectIsNull(r)) return rectNull();
    if (rectIsInfinite(r)) return r;
    Point corners[4]
        = { { r.minX(), r.minY() }, { r.maxX(), r.minY() }, { r.maxX(), r.maxY() }, { r.minX(), r.maxY() } };
    // Bounds start inside out so that the first corner sets all four. A quarter turn of (0, 0, 2,
    // 1) puts the corners between x -1 and 0 and y 0 and 2, so the box is (-1, 0, 1, 2).
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    for (Point c : corners) {
        Point p = pointApplyTransform(c, t);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

AffineTransform transformMakeRotation(double radians)
{
    double s = std::sin(radians), c = std::cos(radians);
    return { c, s, -s, c, 0, 0 };
}

AffineTransform transformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // The matrix product for points written as rows, with t1 on the left. Moving by 10 and then
    // scaling by 2 gives tx = 10 * 2 = 20.
    return { t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
        t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty };
}

AffineTransform transformTranslate(const AffineTransform& t, double tx, double ty)
{
    return transformConcat(transformMakeTranslation(tx, ty), t);
}

AffineTransform transformScale(const AffineTransform& t, double sx, double sy)
{
    return transformConcat(transformMakeScale(sx, sy), t);
}

AffineTransform transformRotate(const AffineTransform& t, double radians)
{
    return transformConcat(transformMakeRotation(radians), t);
}

bool transformIsInvertible(const AffineTransform& t)
{
    double det = transformDeterminant(t);
    return det != 0 && std::isfinite(det);
}

AffineTransform transformInvert(const AffineTransform& t)
{
    double det = transformDeterminant(t);
    if (det == 0 || !std::isfinite(det)) return t;
    double a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    // The old translation goes through the inverted linear part and is negated: scale 2 with tx 10
    // gives a = 0.5 and tx = -5, so 20 maps back to 5.
    return { a, b, c, d, -(a * t.tx + c * t.ty), -(b * t.tx + d * t.ty) };
}

} // namespace plat
