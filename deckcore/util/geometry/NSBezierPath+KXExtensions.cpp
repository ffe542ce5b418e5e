/*
 * Reads, edits and measures bezier paths in one uniform point order, converting to and from the
 * platform's order in the element access functions that the rest builds on. Lengths and points at
 * a distance come from walking a flattened copy. Visual bounds are the union of stroked segment
 * boxes, join tips, the grown box of the curves and the cap rectangles. No state outlives a call,
 * but the measurements depend on contours having been closed through quorClosePath, whose explicit
 * closing line they treat as an ordinary segment.
 */
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

using plat::Point;
using plat::Rect;
using Kind = plat::BezierPathElement;

namespace {

struct UniformElement {
    Kind kind;
    Point points[3];
};

UniformElement uniformElement(const plat::BezierPath& path, size_t index)
{
    UniformElement e;
    e.kind = quorElementAtIndexAssociatedPoints(path, index, e.points);
    return e;
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// |a − b| ≤ 0.0005 · max(A, B), where A is |a| (1 when a is 0) and B likewise.
bool nearlyEqual(double a, double b) { return KXWithinRelativeTolerance(a, b, 0.0005); }

bool nearlyEqualPoints(Point a, Point b) { return nearlyEqual(a.x, b.x) && nearlyEqual(a.y, b.y); }

// The end point of the nearest element before `index` that is not a close: where the element
// at `index` starts drawing.
Point startPointOfElement(const plat::BezierPath& path, size_t index)
{
    // Closes are skipped because their base point is the zero point, not a place on the path.
    // Index 0 runs no iteration and gives the zero point.
    for (size_t j = index; j-- > 0;)
        if (path.elementAtIndex(j) != Kind::ClosePath) return quorBasePointOfElementAtIndex(path, j);
    return {};
}

// A rectangle that grows by union; rectangles without area add nothing, single points (the
// tips of miter joins) widen it.
struct BoundsAccumulator {
    // Unset until something is added; starting from a zero rectangle instead would pull the origin
    // into every result.
    std::optional<Rect> rect;

    void add(const Rect& r)
    {
        // The test looks for exactly zero sizes, so a rectangle with negative sizes passes and is
        // turned positive below.
        if (plat::rectIsNull(r) || r.size.width == 0 || r.size.height == 0) return;
        Rect s = plat::rectStandardize(r);
        rect = rect ? plat::rectUnion(*rect, s) : s;
    }
    void addPoint(Point p)
    {
        if (!rect) {
            rect = Rect(p.x, p.y, 0, 0);
            return;
        }
        double minX = std::min(rect->minX(), p.x), minY = std::min(rect->minY(), p.y);
        double maxX = std::max(rect->maxX(), p.x), maxY = std::max(rect->maxY(), p.y);
        rect = Rect(minX, minY, maxX - minX, maxY - minY);
    }
};

// The infinite start values let the first point set all four limits. Points on one horizontal or
// vertical line give a box without area, which BoundsAccumulator::add then ignores.
Rect spanning(std::initializer_list<Point> points)
{
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

// The box of a stroked straight segment.
Rect segmentBox(Point prev, Point cur, double w)
{
    // The absolute differences keep theta between 0 and 90 degrees, so sine and cosine are never
    // negative and the box grows on both sides. For width 2 from (0, 0) to (3, 4), s is 0.8 and c
    // is 0.6, giving origin (-0.8, -0.6) and size 4.6 by 5.2.
    double minX = std::min(prev.x, cur.x), minY = std::min(prev.y, cur.y);
    double dx = std::fabs(cur.x - prev.x), dy = std::fabs(cur.y - prev.y);
    double theta = std::atan2(dy, dx);
    double s = std::sin(theta), c = std::cos(theta);
    return { minX - w * s / 2, minY - w * c / 2, dx + w * s, dy + w * c };
}

Rect grown(const Rect& r, double by)
{
    return { r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by };
}

} // namespace

// MARK: Element access

plat::BezierPathElement quorElementAtIndexAssociatedPoints(const plat::BezierPath& path, size_t index, Point* points)
{
    Point p[3];
    Kind kind = path.elementAtIndex(index, p);
    if (points) {
        switch (kind) {
        case Kind::CurveTo:
            // The platform lists a curve's points as control 1, control 2, end; the uniform order
            // puts the end first.
            points[0] = p[2];
            points[1] = p[0];
            points[2] = p[1];
            break;
        case Kind::MoveTo:
        case Kind::LineTo:
            points[0] = p[0];
            points[1] = points[2] = Point();
            break;
        case Kind::ClosePath:
            points[0] = points[1] = points[2] = Point();
            break;
        }
    }
    return kind;
}

void quorAppendElementAssociatedPoints(plat::BezierPath& path, plat::BezierPathElement kind, const Point* points)
{
    // Handled before the null check because a close needs no points; for the other kinds null
    // points append nothing.
    if (kind == Kind::ClosePath) {
        quorClosePath(path);
        return;
    }
    if (!points) return;
    switch (kind) {
    case Kind::MoveTo:
        path.moveToPoint(points[0]);
        break;
    case Kind::LineTo:
        path.lineToPoint(points[0]);
        break;
    case Kind::CurveTo:
        path.curveToPoint(points[0], points[1], points[2]);
        break;
    case Kind::ClosePath:
        break;
    }
}

Point quorBasePointOfElementAtIndex(const plat::BezierPath& path, size_t index)
{
    Point p[3];
    quorElementAtIndexAssociatedPoints(path, index, p);
    return p[0];
}

void setQuorAssociatedPointsAtIndex(plat::BezierPath& path, const Point* points, size_t index)
{
    if (!points) return;
    if (path.elementAtIndex(index) == Kind::CurveTo) {
        // The reverse of the rotation in quorElementAtIndexAssociatedPoints. Moves and lines need
        // none, as their single point is first in both orders.
        Point platformOrder[3] = { points[1], points[2], points[0] };
        path.setAssociatedPointsAtIndex(platformOrder, index);
    } else {
        path.setAssociatedPointsAtIndex(points, index);
    }
}

plat::Ref<plat::BezierPath> quorSubpathForElementRange(const plat::BezierPath& path, plat::Range range)
{
    auto sub = plat::BezierPath::bezierPath();
    size_t n = path.elementCount();
    if (range.location >= n) return sub;
    // The length is compared with what remains before anything is added, so a huge length cannot
    // overflow. With 10 elements, location 4 and length 100, the end is 10.
    size_t end = range.length > n - range.location ? n : size_t(range.location + range.length);
    // The first element becomes a move whatever its kind, so the segment leading to it is not
    // drawn. A length of 0 still gives this move alone.
    sub->moveToPoint(quorBasePointOfElementAtIndex(path, range.location));
    for (size_t i = range.location + 1; i < end; ++i) {
        Point p[3];
        Kind kind = quorElementAtIndexAssociatedPoints(path, i, p);
        // A close goes through quorClosePath, which looks for the last move in `sub`. A contour
        // cut by the range's start therefore closes back to the range's first point, not to its
        // original start.
        quorAppendElementAssociatedPoints(*sub, kind, p);
    }
    return sub;
}

// MARK: Closing and lines

void quorClosePath(plat::BezierPath& path)
{
    size_t n = path.elementCount();
    if (n == 0) return;
    // The contour's start: the point of its move (every contour begins with one, the one after
    // a close included).
    Point start = quorBasePointOfElementAtIndex(path, 0);
    for (size_t i = n; i-- > 0;) {
        if (path.elementAtIndex(i) == Kind::MoveTo) {
            start = quorBasePointOfElementAtIndex(path, i);
            break;
        }
    }
    // The comparison is exact, so an end point that differs from the start only by rounding still
    // gets a tiny closing line. For a move to (0, 0) and lines to (10, 0) and (10, 10), a line to
    // (0, 0) is added before the close.
    if (!(path.currentPoint() == start)) path.lineToPoint(start);
    path.closePath();
}

void quorLineToPoint(plat::BezierPath& path, Point point)
{
    size_t n = path.elementCount();
    if (n > 0 && quorBasePointOfElementAtIndex(path, n - 1) == point) return;
    path.lineToPoint(point);
}

bool isQuorLastContourClosed(const plat::BezierPath& path)
{
    size_t n = path.elementCount();
    // The shortest closed contour is move, line, close, move. Testing the count first also keeps n
    // - 2 from wrapping around on short paths.
    return n >= 4 && path.elementAtIndex(n - 2) == Kind::ClosePath;
}

void quorCopyVisualAttributesFrom(plat::BezierPath& path, const plat::BezierPath* other)
{
    if (!other || other == &path) return;
    path.setLineWidth(other->lineWidth());
    path.setLineCapStyle(other->lineCapStyle());
    path.setLineJoinStyle(other->lineJoinStyle());
    path.setMiterLimit(other->miterLimit());
    path.setFlatness(other->flatness());
    path.setLineDash(other->lineDashPattern(), other->lineDashPhase());
}

plat::Ref<plat::BezierPath> quorRoundedBorderPathWithRectCornerRadius(const Rect& rect, double radius)
{
    auto path = plat::BezierPath::bezierPath();
    if (plat::rectIsNull(rect)) return path;
    Rect r = plat::rectStandardize(rect);
    // Corners larger than half a side would turn the inset rectangle inside out.
    double limit = std::min(r.size.width, r.size.height) / 2;
    // NaN is caught separately because std::clamp would pass it through. In a 100 by 40 rectangle
    // a radius of 30 becomes 20, leaving an inset rectangle of 60 by 0.
    radius = std::isnan(radius) ? 0 : std::clamp(radius, 0.0, std::max(limit, 0.0));
    Rect in(r.origin.x + radius, r.origin.y + radius, r.size.width - 2 * radius, r.size.height - 2 * radius);
    // Each quarter arc is centred on a corner of the inset rectangle and ends where a straight
    // side begins. For a 100 by 40 rectangle at the origin with radius 10, this arc runs from (0,
    // 10) to (10, 0) and the next starts at (90, 0). The last side, from the fourth arc back to
    // (0, 10), comes from quorClosePath.
    path->appendBezierPathWithArcWithCenter({ in.minX(), in.minY() }, radius, 180, 270, false);
    path->appendBezierPathWithArcWithCenter({ in.maxX(), in.minY() }, radius, 270, 360, false);
    path->appendBezierPathWithArcWithCenter({ in.maxX(), in.maxY() }, radius, 0, 90, false);
    path->appendBezierPathWithArcWithCenter({ in.minX(), in.maxY() }, radius, 90, 180, false);
    quorClosePath(*path);
    return path;
}

// MARK: Measurements

bool isQuorStraightLine(const plat::BezierPath& path)
{
    if (path.elementCount() != 2) return false;
    UniformElement e = uniformElement(path, 1);
    if (e.kind == Kind::LineTo) return true;
    return e.kind == Kind::CurveTo && nearlyEqualPoints(e.points[1], e.points[0])
        && nearlyEqualPoints(e.points[2], e.points[0]);
}

bool isQuorEmpty(const plat::BezierPath& path)
{
    size_t n = path.elementCount();
    // A closed contour of 5 elements (move, line, closing line, close, move) only goes out and
    // back; a triangle is the first with 6. The count also spares such paths the bounds
    // computation.
    if (isQuorLastContourClosed(path) ? n < 6 : n < 2) return true;
    // These bounds include the stroke, so a single horizontal line is not empty while its line
    // width is above 0.
    Rect r = quorVisualBounds(path);
    return !(r.size.width > 0 && r.size.height > 0);
}

double quorLineLength(Point a, Point b) { return distance(a, b); }

double quorCurveLength(Point start, Point control1, Point control2, Point end)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint(start);
    path->curveToPoint(end, control1, control2);
    return quorLength(*path);
}

double quorLength(const plat::BezierPath& path)
{
    auto flat = path.bezierPathByFlatteningPath();
    size_t n = flat->elementCount();
    Point prev;
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        UniformElement e = uniformElement(*flat, i);
        switch (e.kind) {
        case Kind::MoveTo:
            prev = e.points[0];
            break;
        case Kind::LineTo:
        case Kind::CurveTo:
            total += distance(prev, e.points[0]);
            prev = e.points[0];
            break;
        case Kind::ClosePath:
            // The way back to the contour's start, where the following move stands.
            if (i + 1 < n) {
                Point next = quorBasePointOfElementAtIndex(*flat, i + 1);
                // If the closing line is explicit this distance is 0, so the side is not counted
                // twice. The following move is consumed here by the extra increment.
                total += distance(prev, next);
                prev = next;
                ++i;
            }
            break;
        }
    }
    return total;
}

Point quorPointAtLength(const plat::BezierPath& path, double length)
{
    auto flat = path.bezierPathByFlatteningPath();
    size_t n = flat->elementCount();
    Point p;
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        // Going on while s equals the length lets a following move replace p: a length that ends
        // exactly on one contour's last point gives the start of the next contour.
        if (!(s <= length || nearlyEqual(s, length))) break;
        UniformElement e = uniformElement(*flat, i);
        Point q;
        switch (e.kind) {
        case Kind::MoveTo:
            p = e.points[0];
            continue;
        case Kind::LineTo:
        case Kind::CurveTo:
            q = e.points[0];
            break;
        case Kind::ClosePath:
            if (i + 1 >= n) continue;
            q = quorBasePointOfElementAtIndex(*flat, ++i);
            break;
        }
        double d = distance(p, q);
        if (length < s + d) {
            if (d <= 0) return q;
            // Linear interpolation within the segment. For (0, 0), (10, 0), (10, 10) and length
            // 15, s is 10 and d is 10 on the second line, so f is 0.5 and the result (10, 5).
            double f = (length - s) / d;
            return { p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f };
        }
        s += d;
        p = q;
    }
    return p;
}

double quorLengthOfElementAtIndex(const plat::BezierPath& path, size_t index)
{
    if (index == 0 || index >= path.elementCount()) return 0;
    Point start = startPointOfElement(path, index);
    UniformElement e = uniformElement(path, index);
    switch (e.kind) {
    case Kind::CurveTo:
        // Measured on a fresh path with the default flatness, so the sum over the elements can
        // differ slightly from quorLength when the path has a flatness of its own.
        return quorCurveLength(start, e.points[1], e.points[2], e.points[0]);
    // A move counts the gap from the previous point, which quorLength leaves out.
    case Kind::MoveTo:
    case Kind::LineTo:
        return distance(start, e.points[0]);
    case Kind::ClosePath:
        return 0;
    }
    return 0;
}

double quorInclineAngleOfElementAtIndex(const plat::BezierPath& path, size_t index)
{
    size_t n = path.elementCount();
    if (n < 2 || index >= n) return 0;
    bool forward = index + 1 < n;
    // The subtraction cannot wrap: with at least two elements, the last index is 1 or more.
    size_t j = forward ? index + 1 : index - 1;
    Point from = quorBasePointOfElementAtIndex(path, index);
    UniformElement neighbour = uniformElement(path, j);
    Point target = neighbour.points[0];
    // A curve leaves its start towards its first control point. When that point lies on the start
    // it gives no direction, so the curve's end point is used.
    if (forward && neighbour.kind == Kind::CurveTo && !(neighbour.points[1] == from)) target = neighbour.points[1];
    if (!forward) {
        UniformElement self = uniformElement(path, index);
        // The last element looks back along its own curve, towards the second control point. The
        // angle thus points against the drawing direction: for a line from (0, 0) to (10, 0),
        // index 0 gives 0 and index 1 gives pi.
        if (self.kind == Kind::CurveTo && !(self.points[2] == from)) target = self.points[2];
    }
    return std::atan2(target.y - from.y, target.x - from.x);
}

plat::Size quorMiterOffsetForPoints(const plat::BezierPath& path, const Point points[3])
{
    const double pi = std::numbers::pi;
    Point a = points[0], b = points[1], c = points[2];
    double w = path.lineWidth();
    // a1 and a2 are the directions of the two legs pointing into B, and a3 that from A to C. Their
    // differences only serve to pick the sign that puts the offset on the outer side of the
    // corner.
    double a1 = std::atan2(b.y - a.y, b.x - a.x);
    double a2 = std::atan2(b.y - c.y, b.x - c.x);
    double a3 = std::atan2(c.y - a.y, c.x - a.x);
    double d = a2 - a1, p = pi - (a2 - a3), e = a1 - a3;
    double sigma = ((e < 0 && (p < 0 || d < 0)) || (d < 0 && p < 0)) ? -1 : 1;
    // The angle between the legs at B, folded into 0 to pi because d can reach almost 2 pi either
    // way.
    double theta = std::fabs(d) < pi ? std::fabs(d) : 2 * pi - std::fabs(d);
    // The miter limit is taken as an angle in degrees here: with a limit of 10, corners of 10
    // degrees or sharper get half the line width on both axes instead of a long tip.
    if (path.miterLimit() / 180 * pi >= theta) return { sigma * w / 2, sigma * w / 2 };
    double beta = (a1 + a2) / 2;
    double half = std::sin(d / 2);
    // The tip lies on the bisector at half the line width divided by the sine of half the angle.
    // For width 2 and A (0, 0), B (10, 0), C (10, 10), d is -pi/2, beta -pi/4, q about -1.41 and
    // sigma -1, so the offset is (1, -1). The zero case, legs lying on each other, must not
    // divide.
    double q = half != 0 ? (w / 2) / half : w / 2;
    return { sigma * q * std::cos(beta), sigma * q * std::sin(beta) };
}

Rect quorLineCapRectForPointAtIndex(const plat::BezierPath& path, size_t index)
{
    Point p = quorBasePointOfElementAtIndex(path, index);
    double w = path.lineWidth();
    switch (path.lineCapStyle()) {
    case plat::LineCap::Square: {
        size_t n = path.elementCount();
        bool isMove = path.elementAtIndex(index) == Kind::MoveTo;
        Point q = p;
        if (isMove && index + 1 < n)
            q = quorBasePointOfElementAtIndex(path, index + 1);
        else if (!isMove && index > 0)
            q = quorBasePointOfElementAtIndex(path, index - 1);
        // The direction points from the neighbouring point out of the path, so the cap extends
        // away from the line; without a neighbour it is 0.
        double theta = std::atan2(p.y - q.y, p.x - q.x);
        double c = std::cos(theta), s = std::sin(theta);
        double k = c * s < 0 ? -1 : 1;
        Rect r(p.x - w * s * k / 2, p.y - w * c * k / 2, (s * k + c / 2) * w, (c * k + s / 2) * w);
        // Sizes can come out negative. For width 2 and a line from (0, 0) to (10, 0), the start
        // cap has width -1 and becomes (-1, -1) with size 1 by 2; the end cap is (10, -1) with the
        // same size.
        return plat::rectStandardize(r);
    }
    case plat::LineCap::Round: {
        double r = std::ceil(w / 2);
        return { p.x - r, p.y - r, 2 * r, 2 * r };
    }
    case plat::LineCap::Butt:
        break;
    }
    return { p.x, p.y, 0, 0 };
}

Rect quorVisualBoundsForElementRange(const plat::BezierPath& path, plat::Range range)
{
    size_t n = path.elementCount();
    size_t a = range.location < n ? size_t(range.location) : n;
    size_t len = range.length > n - a ? n - a : size_t(range.length);
    bool whole = a == 0 && len == n;
    double w = path.lineWidth();
    BoundsAccumulator bounds;
    plat::Ref<plat::BezierPath> curves; // the curves of a partial range
    bool curvesAreReceiver = false;

    // Without miter joins nothing but caps reaches further than half the line width from the path,
    // so the elements' own bounds, grown later, are enough.
    if (len > 0 && path.lineJoinStyle() != plat::LineJoin::Miter) {
        if (whole) {
            curvesAreReceiver = true;
        } else {
            curves = plat::BezierPath::bezierPath();
            // A range that begins inside a contour needs the point its first element draws from,
            // which lies before the range.
            if (path.elementAtIndex(a) != Kind::MoveTo) curves->moveToPoint(startPointOfElement(path, a));
            for (size_t k = a; k < a + len; ++k) {
                UniformElement e = uniformElement(path, k);
                quorAppendElementAssociatedPoints(*curves, e.kind, e.points);
            }
        }
    } else if (len > 0) {
        curvesAreReceiver = whole;
        for (size_t k = a; k < a + len; ++k) {
            UniformElement e = uniformElement(path, k);
            Point cur = e.points[0];
            // A close draws nothing of its own: the explicit closing line before it does.
            if (e.kind == Kind::ClosePath) continue;
            Point prev;
            if (e.kind == Kind::MoveTo) {
                // A move draws nothing either; where it starts a closed contour, the join at its
                // point comes from the contour's last corner (before the closing line).
                size_t close = k + 1;
                while (close < n && path.elementAtIndex(close) != Kind::ClosePath
                    && path.elementAtIndex(close) != Kind::MoveTo)
                    ++close;
                if (close >= n || path.elementAtIndex(close) != Kind::ClosePath || close < k + 3) continue;
                prev = quorBasePointOfElementAtIndex(path, close - 2);
            } else {
                // A curve arrives at its end from the second control point, so that point gives
                // the join its incoming direction.
                if (e.kind == Kind::CurveTo && !(e.points[2] == cur))
                    prev = e.points[2];
                else
                    prev = startPointOfElement(path, k);
                if (e.kind != Kind::CurveTo) bounds.add(segmentBox(prev, cur, w));
            }
            // The join at `cur` with the segment drawn next.
            if (k + 1 < n) {
                // The next element may lie outside the range; the join at the range's last point
                // is still counted.
                UniformElement next = uniformElement(path, k + 1);
                if (next.kind == Kind::LineTo || (next.kind == Kind::CurveTo && next.points[1] == cur)) {
                    Point third = next.points[0];
                    Point pts[3] = { prev, cur, third };
                    plat::Size m = quorMiterOffsetForPoints(path, pts);
                    bounds.add(spanning({ prev, third, { cur.x + m.width, cur.y + m.height } }));
                } else if (next.kind == Kind::CurveTo) {
                    Point third = next.points[1];
                    Point pts[3] = { prev, cur, third };
                    plat::Size m = quorMiterOffsetForPoints(path, pts);
                    // Here `third` is a control point, which the stroke need not reach, so only
                    // the tip widens the bounds.
                    bounds.addPoint({ cur.x + m.width, cur.y + m.height });
                }
            }
            if (!whole && e.kind == Kind::CurveTo) {
                if (!curves) curves = plat::BezierPath::bezierPath();
                Point from = startPointOfElement(path, k);
                // Consecutive curves stay connected; a new move is added only where lines or moves
                // lie between them. The empty test comes first so that currentPoint is asked only
                // of a path with elements.
                if (curves->isEmpty() || !(curves->currentPoint() == from)) curves->moveToPoint(from);
                curves->curveToPoint(e.points[0], e.points[1], e.points[2]);
            }
        }
    }

    if (curvesAreReceiver || (curves && !curves->isEmpty())) {
        Rect r = curvesAreReceiver ? path.bounds() : curves->bounds();
        // Half the line width is rounded up, so a width of 3 grows the box by 2 on each side.
        bounds.add(grown(r, std::ceil(w / 2)));
    }

    // A closed last contour has no free ends. Otherwise only the path's first and last elements
    // get caps, each only when the range includes that end.
    if (path.lineCapStyle() != plat::LineCap::Butt && n > 1 && !isQuorLastContourClosed(path)) {
        if (a == 0) bounds.add(quorLineCapRectForPointAtIndex(path, 0));
        if (len > 0 && a + len == n) bounds.add(quorLineCapRectForPointAtIndex(path, n - 1));
    }

    if (!bounds.rect) return {};
    Rect r = *bounds.rect;
    // isQuorEmpty sees the zero rectangle returned here as having no area and so counts such a
    // path as empty.
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width)
        || !std::isfinite(r.size.height) || r.size.width < 0 || r.size.height < 0)
        return {};
    return r;
}

Rect quorVisualBounds(const plat::BezierPath& path)
{
    return quorVisualBoundsForElementRange(path, { 0, path.elementCount() });
}
