/*
 * Builds paths as a flat list of elements and answers geometric questions about them. The building
 * calls append elements whose points are already transformed, and keep the current point and
 * subpath start in step, so each new segment begins where the last one ended. Shapes such as
 * rectangles, ellipses and arcs are reduced to moves, lines, cubic curves and closes, and an
 * immutable path is made by filling a mutable one and copying it. Hit testing, dashing and other
 * polygon work go through `flatten`, which turns curves into short line segments, while bounds are
 * computed from the elements directly.
 */
#include "platform/graphics/Path.h"

#include "platform/graphics/PathContainment.h"
#include "platform/graphics/PathStroker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plat {

QUOR_DEFINE_CLASS(Path, "plat::Path")
QUOR_DEFINE_CLASS(MutablePath, "plat::MutablePath")

namespace {

constexpr double kPi = 3.14159265358979323846;

// A null transform means identity, which lets the building calls pass their optional argument
// straight through.
Point mapPoint(Point p, const AffineTransform* t) { return t ? pointApplyTransform(p, *t) : p; }

// Grows a box from points. The infinite starting values make the first point set all four edges,
// and `any` separates "no points" (a null rect) from a single point (a zero-sized rect at that
// point).
struct BoundsAccumulator {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool any = false;
    void add(Point p)
    {
        any = true;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    Rect rect() const { return any ? Rect(x0, y0, x1 - x0, y1 - y0) : rectNull(); }
};

double quadAt(double p0, double p1, double p2, double t)
{
    double u = 1 - t;
    return u * u * p0 + 2 * u * t * p1 + t * t * p2;
}

// Number of equal parameter steps that keeps the chords within `flatness` of the curve. A chord
// strays by at most 1/8 of the second derivative times the step squared, and that derivative is at
// most 6m, where m is the larger second difference; this gives 0.75 * m / n². With m = 40 and
// flatness 0.1, sqrt(300) = 17.3 becomes 18 steps.
int segmentsForCubic(Point p0, Point p1, Point p2, Point p3, double flatness)
{
    double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    double m = std::max(std::hypot(ax, ay), std::hypot(bx, by));
    double n = std::ceil(std::sqrt(0.75 * m / flatness));
    // Infinite or NaN counts, from a zero flatness or non-finite points, must be caught before the
    // conversion to int, which would be undefined for them. The curve then becomes a single chord.
    if (!std::isfinite(n)) return 1;
    return int(std::clamp(n, 1.0, 10000.0));
}

// Same bound as for cubics, but a quadratic's second derivative is constant at twice the second
// difference, hence 0.25. With m = 20 and flatness 0.1, sqrt(50) = 7.07 becomes 8 steps.
int segmentsForQuad(Point p0, Point p1, Point p2, double flatness)
{
    double m = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    double n = std::ceil(std::sqrt(0.25 * m / flatness));
    if (!std::isfinite(n)) return 1;
    return int(std::clamp(n, 1.0, 10000.0));
}

} // namespace

double cubicCurveCoordinateAt(double p0, double p1, double p2, double p3, double t)
{
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Solves a*t² + b*t + c = 0, which is the curve's derivative divided by 3. For the coordinates 0,
// 10, 10, 0 the cubic term vanishes, b = -20 and c = 10, so t = 0.5, where the coordinate is 7.5.
int cubicCurveExtrema(double p0, double p1, double p2, double p3, double out[2])
{
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    int n = 0;
    auto keep = [&](double t) {
        // The ends are left out because callers add the end points themselves.
        if (t > 0 && t < 1) out[n++] = t;
    };
    // With a vanishing quadratic term the division by 2a below would blow up, so the derivative is
    // solved as a line. If b vanishes too, it is constant and there is no isolated extreme.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return n;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) return 0;
    double s = std::sqrt(disc);
    // When the discriminant is zero both roots are equal and the same parameter is reported twice,
    // which does not matter for bounds.
    keep((-b + s) / (2 * a));
    keep((-b - s) / (2 * a));
    return n;
}

int PathElement::pointCount() const
{
    switch (type) {
    case PathElementType::MoveToPoint:
    case PathElementType::AddLineToPoint:
        return 1;
    case PathElementType::AddQuadCurveToPoint:
        return 2;
    case PathElementType::AddCurveToPoint:
        return 3;
    case PathElementType::CloseSubpath:
        return 0;
    }
    return 0;
}

// Compares just the points the type uses, exactly and without tolerance, so leftover values in
// unused slots do not make elements differ.
bool operator==(const PathElement& a, const PathElement& b)
{
    if (a.type != b.type) return false;
    for (int i = 0; i < a.pointCount(); ++i)
        if (!(a.points[i] == b.points[i])) return false;
    return true;
}

// MARK: Path

Ref<Path> Path::create() { return make<Path>(); }

Ref<Path> Path::createWithRect(const Rect& rect, const AffineTransform* transform)
{
    auto p = MutablePath::create();
    p->addRect(rect, transform);
    return p->copy();
}

Ref<Path> Path::createWithEllipseInRect(const Rect& rect, const AffineTransform* transform)
{
    auto p = MutablePath::create();
    p->addEllipseInRect(rect, transform);
    return p->copy();
}

Ref<Path> Path::createWithRoundedRect(
    const Rect& rect, double cornerWidth, double cornerHeight, const AffineTransform* transform)
{
    auto p = MutablePath::create();
    p->addRoundedRect(rect, cornerWidth, cornerHeight, transform);
    return p->copy();
}

// A mutable path is snapshotted, including its current point and subpath start, so later edits to
// it do not show in the copy. An immutable one hands out another reference to itself, and the
// const_cast is needed only because Ref holds a non-const pointer.
Ref<Path> Path::copy() const
{
    if (!isMutable()) return Ref<Path>(const_cast<Path*>(this));
    auto p = make<Path>();
    p->elements_ = elements_;
    p->current_ = current_;
    p->subpathStart_ = subpathStart_;
    return p;
}

// Replays the elements through the building calls, which also rebuilds the current point and
// subpath start.
Ref<MutablePath> Path::mutableCopy() const
{
    auto p = MutablePath::create();
    p->addPath(*this);
    return p;
}

Ref<Path> Path::copyByTransformingPath(const AffineTransform& transform) const
{
    auto p = MutablePath::create();
    p->addPath(*this, &transform);
    return p->copy();
}

Ref<Path> Path::copyByStrokingPath(const StrokeStyle& style, double flatness) const
{
    // A negative flatness gets the same default as zero. The closing copy() makes the result
    // immutable whichever kind of path the stroker hands back.
    return PathStroker::strokeOutline(*this, style, flatness > 0 ? flatness : 0.1)->copy();
}

Ref<Path> Path::copyByDashingPath(double phase, std::span<const double> lengths, double flatness) const
{
    auto out = MutablePath::create();
    auto polylines = flatten(flatness > 0 ? flatness : 0.1);
    for (const auto& piece : PathStroker::dash(polylines, phase, lengths)) {
        if (piece.points.empty()) continue;
        out->moveToPoint(piece.points[0]);
        for (size_t i = 1; i < piece.points.size(); ++i) out->addLineToPoint(piece.points[i]);
        // A dash reduced to one point would otherwise be a bare move; the zero-length line keeps
        // it as a segment.
        if (piece.points.size() == 1) out->addLineToPoint(piece.points[0]);
        if (piece.closed) out->closeSubpath();
    }
    return out->copy();
}

void Path::apply(const std::function<void(const PathElement&)>& visit) const
{
    for (const auto& e : elements_) visit(e);
}

// A Bézier curve lies within the hull of its end and control points, so this box encloses the
// whole path, if loosely. `containsPoint` relies on that for its early rejection.
Rect Path::boundingBox() const
{
    BoundsAccumulator acc;
    for (const auto& e : elements_)
        for (int i = 0; i < e.pointCount(); ++i) acc.add(e.points[i]);
    return acc.rect();
}

// Takes each segment's end point plus the points where x or y turns back inside a curve. A curve
// stores no start point, so `cur` carries it from element to element. Bare moves count towards the
// box too.
Rect Path::pathBoundingBox() const
{
    BoundsAccumulator acc;
    Point cur;
    Point start;
    for (const auto& e : elements_) {
        switch (e.type) {
        case PathElementType::MoveToPoint:
            acc.add(e.points[0]);
            cur = start = e.points[0];
            break;
        case PathElementType::AddLineToPoint:
            acc.add(e.points[0]);
            cur = e.points[0];
            break;
        case PathElementType::AddQuadCurveToPoint: {
            Point p0 = cur, p1 = e.points[0], p2 = e.points[1];
            acc.add(p2);
            for (int axis = 0; axis < 2; ++axis) {
                double a = axis ? p0.y : p0.x, b = axis ? p1.y : p1.x, c = axis ? p2.y : p2.x;
                double den = a - 2 * b + c;
                if (std::fabs(den) > 1e-12) {
                    // Zero of the quadratic's derivative on this axis. For 0, 10, 0 it is (0 - 10)
                    // / (0 - 20 + 0) = 0.5, where the coordinate is 5, half as far out as the
                    // control point. A near-zero denominator means the coordinate changes at a
                    // constant rate and has no turning point.
                    double t = (a - b) / den;
                    if (t > 0 && t < 1) acc.add({ quadAt(p0.x, p1.x, p2.x, t), quadAt(p0.y, p1.y, p2.y, t) });
                }
            }
            cur = p2;
            break;
        }
        case PathElementType::AddCurveToPoint: {
            Point p0 = cur, p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
            acc.add(p3);
            // Room for two extremes per axis; the second call appends after those found by the
            // first.
            double ts[4];
            int n = cubicCurveExtrema(p0.x, p1.x, p2.x, p3.x, ts);
            n += cubicCurveExtrema(p0.y, p1.y, p2.y, p3.y, ts + n);
            for (int i = 0; i < n; ++i)
                acc.add({ cubicCurveCoordinateAt(p0.x, p1.x, p2.x, p3.x, ts[i]),
                    cubicCurveCoordinateAt(p0.y, p1.y, p2.y, p3.y, ts[i]) });
            cur = p3;
            break;
        }
        case PathElementType::CloseSubpath:
            // A segment that follows a close without a move starts from the subpath's first point.
            cur = start;
            break;
        }
    }
    return acc.rect();
}

// Each move opens a polyline, even if nothing follows it, so one-point polylines can occur.
// Closing only sets the flag: the start point is not repeated at the end, and consumers must join
// last to first themselves.
std::vector<Path::Polyline> Path::flatten(double flatness) const
{
    std::vector<Polyline> out;
    Point cur, start;
    auto open = [&](Point p) {
        out.push_back({});
        out.back().points.push_back(p);
        out.back().corner.push_back(true);
    };
    auto add = [&](Point p, bool corner) {
        // Drawing on after a close starts a new polyline at `cur`, which the close has set back to
        // the subpath start. For this reason `cur` must be updated after the call to `add`, not
        // before.
        if (out.empty() || out.back().closed) open(cur);
        out.back().points.push_back(p);
        out.back().corner.push_back(corner);
    };
    for (const auto& e : elements_) {
        switch (e.type) {
        case PathElementType::MoveToPoint:
            cur = start = e.points[0];
            open(cur);
            break;
        case PathElementType::AddLineToPoint:
            add(e.points[0], true);
            cur = e.points[0];
            break;
        case PathElementType::AddQuadCurveToPoint: {
            int n = segmentsForQuad(cur, e.points[0], e.points[1], flatness);
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n;
                add({ quadAt(cur.x, e.points[0].x, e.points[1].x, t), quadAt(cur.y, e.points[0].y, e.points[1].y, t) },
                    i == n);
            }
            cur = e.points[1];
            break;
        }
        case PathElementType::AddCurveToPoint: {
            int n = segmentsForCubic(cur, e.points[0], e.points[1], e.points[2], flatness);
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n;
                add({ cubicCurveCoordinateAt(cur.x, e.points[0].x, e.points[1].x, e.points[2].x, t),
                        cubicCurveCoordinateAt(cur.y, e.points[0].y, e.points[1].y, e.points[2].y, t) },
                    i == n);
            }
            cur = e.points[2];
            break;
        }
        case PathElementType::CloseSubpath:
            if (!out.empty() && !out.back().closed) out.back().closed = true;
            cur = start;
            break;
        }
    }
    return out;
}

// The transform moves the point, not the path. The cheap box test comes first so that distant
// points avoid the cost of flattening.
bool Path::containsPoint(Point point, FillRule rule, const AffineTransform* transform) const
{
    if (elements_.empty()) return false;
    Point p = mapPoint(point, transform);
    Rect box = boundingBox();
    if (p.x < box.minX() || p.x > box.maxX() || p.y < box.minY() || p.y > box.maxY()) return false;
    return polylinesContainPoint(flatten(pathContainmentFlatness(box)), p, rule);
}

// One ten-thousandth of the longer side, so precision follows the size of the path: a box 200 wide
// gives 0.02. The floor keeps the value positive for a box without extent, since the step counts
// divide by it.
double pathContainmentFlatness(Rect bounds)
{
    return std::max(std::max(bounds.size.width, bounds.size.height) * 1e-4, 1e-9);
}

// Counts signed crossings of a horizontal ray from `p` towards larger x: upward edges add one,
// downward edges subtract one. For the square (0,0), (2,0), (2,2), (0,2) and the point (1,1), only
// the upward edge at x = 2 counts, so the winding is 1 and both rules answer inside.
bool polylinesContainPoint(const std::vector<Path::Polyline>& polylines, Point p, FillRule rule)
{
    int winding = 0;
    for (const auto& poly : polylines) {
        size_t n = poly.points.size();
        for (size_t i = 0; i < n; ++i) {
            Point a = poly.points[i], b = poly.points[(i + 1) % n]; // open subpaths close implicitly
            // An edge includes its lower end and excludes its upper one, so a vertex shared by two
            // rising edges counts once and horizontal edges do not count. The cross product's sign
            // tells which side of the edge the point is on.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                --winding;
            }
        }
    }
    return rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
}

// Matches the exact element pattern, without tolerance, and rejects anything after the close. With
// four lines the last must return to the start point.
bool Path::isRect(Rect* rect) const
{
    size_t n = elements_.size();
    if (n < 4 || elements_[0].type != PathElementType::MoveToPoint) return false;
    size_t lines = 0;
    size_t i = 1;
    while (i < n && elements_[i].type == PathElementType::AddLineToPoint) ++lines, ++i;
    if (i < n && elements_[i].type == PathElementType::CloseSubpath) ++i;
    if (i != n || lines < 3 || lines > 4) return false;
    Point p[4] = { elements_[0].points[0], elements_[1].points[0], elements_[2].points[0], elements_[3].points[0] };
    if (lines == 4 && !(elements_[4].points[0] == p[0])) return false;
    // The outline may leave the first corner along either axis, which also covers both drawing
    // directions.
    bool horizontalFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    bool verticalFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!horizontalFirst && !verticalFirst) return false;
    // Corners 0 and 2 are diagonal, but the outline may begin at any corner. Starting at (5,5) and
    // passing (0,0) gives a size of (-5,-5), which standardizing turns into origin (0,0) and size
    // (5,5).
    if (rect) *rect = rectStandardize(Rect(p[0].x, p[0].y, p[2].x - p[0].x, p[2].y - p[0].y));
    return true;
}

// Only the elements are compared, so a mutable and an immutable path with the same elements are
// equal.
bool Path::isEqual(const Object* other) const
{
    auto* o = objectCast<Path>(other);
    return o && equalToPath(*o);
}

// Uses the element count and the first four elements, which bounds the cost for long paths; paths
// that differ only later share a hash and are told apart by `isEqual`. Reading a point of a close
// is consistent because `closeSubpath` leaves its points at their defaults.
size_t Path::hash() const
{
    size_t h = elements_.size();
    for (size_t i = 0; i < std::min<size_t>(elements_.size(), 4); ++i) {
        h = h * 31 + size_t(elements_[i].type);
        h = h * 31 + std::hash<double>()(elements_[i].points[0].x);
        h = h * 31 + std::hash<double>()(elements_[i].points[0].y);
    }
    return h;
}

std::string Path::description() const
{
    char head[96];
    std::snprintf(head, sizeof head, "<%s %p: %zu elements>", className().c_str(), static_cast<const void*>(this),
        elements_.size());
    std::string s = head;
    // Indexed by the value of PathElementType, so the order must match the enum.
    static const char* names[] = { "moveto", "lineto", "quadto", "curveto", "close" };
    for (const auto& e : elements_) {
        s += "\n  ";
        s += names[int(e.type)];
        for (int i = 0; i < e.pointCount(); ++i) {
            char pt[64];
            std::snprintf(pt, sizeof pt, " (%g, %g)", e.points[i].x, e.points[i].y);
            s += pt;
        }
    }
    return s;
}

Ref<Object> Path::copyObject() const { return copy(); }

Ref<Object> Path::mutableCopyObject() const { return mutableCopy(); }

// MARK: MutablePath

Ref<MutablePath> MutablePath::create() { return make<MutablePath>(); }

// Goes through the public building calls rather than appending directly, so their guards and the
// updates of the current point apply to replayed elements as well.
void MutablePath::addElement(const PathElement& element, const AffineTransform* t)
{
    const Point* p = element.points;
    switch (element.type) {
    case PathElementType::MoveToPoint:
        moveToPoint(p[0], t);
        break;
    case PathElementType::AddLineToPoint:
        addLineToPoint(p[0], t);
        break;
    case PathElementType::AddQuadCurveToPoint:
        addQuadCurveToPoint(p[0], p[1], t);
        break;
    case PathElementType::AddCurveToPoint:
        addCurveToPoint(p[0], p[1], p[2], t);
        break;
    case PathElementType::CloseSubpath:
        closeSubpath();
        break;
    }
}

void MutablePath::removeAllElements()
{
    elements_.clear();
    current_ = subpathStart_ = {};
}

// Every move is kept, even one right after another. The current point is stored after the
// transform, which `addArcToPoint` has to undo.
void MutablePath::moveToPoint(Point p, const AffineTransform* t)
{
    p = mapPoint(p, t);
    PathElement e;
    e.type = PathElementType::MoveToPoint;
    e.points[0] = p;
    elements_.push_back(e);
    current_ = subpathStart_ = p;
}

void MutablePath::addLineToPoint(Point p, const AffineTransform* t)
{
    // Together with the same guard in the curve and close calls, this ensures that a non-empty
    // path begins with a move.
    if (elements_.empty()) return;
    p = mapPoint(p, t);
    PathElement e;
    e.type = PathElementType::AddLineToPoint;
    e.points[0] = p;
    elements_.push_back(e);
    current_ = p;
}

void MutablePath::addQuadCurveToPoint(Point control, Point end, const AffineTransform* t)
{
    if (elements_.empty()) return;
    PathElement e;
    e.type = PathElementType::AddQuadCurveToPoint;
    e.points[0] = mapPoint(control, t);
    e.points[1] = mapPoint(end, t);
    elements_.push_back(e);
    current_ = e.points[1];
}

void MutablePath::addCurveToPoint(Point control1, Point control2, Point end, const AffineTransform* t)
{
    if (elements_.empty()) return;
    PathElement e;
    e.type = PathElementType::AddCurveToPoint;
    e.points[0] = mapPoint(control1, t);
    e.points[1] = mapPoint(control2, t);
    e.points[2] = mapPoint(end, t);
    elements_.push_back(e);
    current_ = e.points[2];
}

void MutablePath::closeSubpath()
{
    // A close directly after another close adds nothing, so it is dropped.
    if (elements_.empty() || elements_.back().type == PathElementType::CloseSubpath) return;
    PathElement e;
    e.type = PathElementType::CloseSubpath;
    elements_.push_back(e);
    current_ = subpathStart_;
}

void MutablePath::addRect(const Rect& rect, const AffineTransform* t)
{
    if (rectIsNull(rect)) return;
    Rect r = rectStandardize(rect);
    moveToPoint({ r.minX(), r.minY() }, t);
    addLineToPoint({ r.maxX(), r.minY() }, t);
    addLineToPoint({ r.maxX(), r.maxY() }, t);
    addLineToPoint({ r.minX(), r.maxY() }, t);
    closeSubpath();
}

void MutablePath::addRects(std::span<const Rect> rects, const AffineTransform* t)
{
    for (const Rect& r : rects) addRect(r, t);
}

void MutablePath::addLines(std::span<const Point> points, const AffineTransform* t)
{
    if (points.empty()) return;
    moveToPoint(points[0], t);
    for (size_t i = 1; i < points.size(); ++i) addLineToPoint(points[i], t);
}

// Appends only curves, so the current point must already be at the arc's start. Each piece spans
// at most a quarter turn, as a cubic follows a circle less closely over wider angles; a sweep of
// 100 degrees becomes two pieces of 50. A negative sweep runs clockwise in a y-up space.
void MutablePath::addArcSegments(Point center, double radius, double startAngle, double sweep, const AffineTransform* t)
{
    // The small subtraction keeps rounding noise from adding a piece when the sweep is a whole
    // number of quarter turns.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    double step = sweep / segments;
    // Handle length, as a fraction of the radius, that makes the curve's middle touch the circle:
    // about 0.5523 for a quarter turn. It takes the sign of the step, which points the handles the
    // right way for clockwise arcs.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a0 = startAngle;
    for (int i = 0; i < segments; ++i) {
        double a1 = a0 + step;
        double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        Point p3 { center.x + radius * c1, center.y + radius * s1 };
        Point cp1 { center.x + radius * (c0 - k * s0), center.y + radius * (s0 + k * c0) };
        Point cp2 { center.x + radius * (c1 + k * s1), center.y + radius * (s1 - k * c1) };
        addCurveToPoint(cp1, cp2, p3, t);
        a0 = a1;
    }
}

void MutablePath::addEllipseInRect(const Rect& rect, const AffineTransform* t)
{
    if (rectIsNull(rect)) return;
    Rect r = rectStandardize(rect);
    double rx = r.size.width / 2, ry = r.size.height / 2;
    Point c { r.origin.x + rx, r.origin.y + ry };
    // Scales the unit circle, moves it to the centre, then applies the caller's transform.
    // Transforming the control points transforms the curve exactly. For a 200 by 100 rect at the
    // origin, (1, 0) lands on (200, 50) before the caller's transform.
    AffineTransform unit = transformConcat(
        transformConcat(transformMakeScale(rx, ry), transformMakeTranslation(c.x, c.y)), t ? *t : AffineTransform {});
    moveToPoint({ 1, 0 }, &unit);
    addArcSegments({ 0, 0 }, 1, 0, 2 * kPi, &unit);
    closeSubpath();
}

void MutablePath::addRoundedRect(const Rect& rect, double cornerWidth, double cornerHeight, const AffineTransform* t)
{
    if (rectIsNull(rect)) return;
    Rect r = rectStandardize(rect);
    // A 100 by 40 rect with 30 by 30 corners gets cw = 30 and ch = 20, so the rounded ends meet
    // and the vertical sides shrink to zero length.
    double cw = std::clamp(cornerWidth, 0.0, r.size.width / 2);
    double ch = std::clamp(cornerHeight, 0.0, r.size.height / 2);
    if (cw == 0 || ch == 0) {
        addRect(r, t);
        return;
    }
    // Each corner is a quarter of the unit circle scaled to (cw, ch) around its centre.
    auto corner = [&](double cx, double cy, double startAngle) {
        AffineTransform m = transformConcat(
            transformConcat(transformMakeScale(cw, ch), transformMakeTranslation(cx, cy)), t ? *t : AffineTransform {});
        addArcSegments({ 0, 0 }, 1, startAngle, kPi / 2, &m);
    };
    // Each line ends exactly where the next corner's arc begins, as `addArcSegments` requires. The
    // corners start at -90, 0, 90 and 180 degrees, which runs counter-clockwise in a y-up space.
    moveToPoint({ r.minX() + cw, r.minY() }, t);
    addLineToPoint({ r.maxX() - cw, r.minY() }, t);
    corner(r.maxX() - cw, r.minY() + ch, -kPi / 2);
    addLineToPoint({ r.maxX(), r.maxY() - ch }, t);
    corner(r.maxX() - cw, r.maxY() - ch, 0);
    addLineToPoint({ r.minX() + cw, r.maxY() }, t);
    corner(r.minX() + cw, r.maxY() - ch, kPi / 2);
    addLineToPoint({ r.minX(), r.minY() + ch }, t);
    corner(r.minX() + cw, r.minY() + ch, kPi);
    closeSubpath();
}

void MutablePath::addArc(
    Point center, double radius, double startAngle, double endAngle, bool clockwise, const AffineTransform* t)
{
    double sweep = endAngle - startAngle;
    if (!clockwise) {
        // Wraps a sweep of the wrong sign by whole turns: from 270 to 0 degrees is -270, which
        // becomes 90. A difference of exactly -360 becomes a full circle, while equal angles stay
        // at zero. The clockwise branch mirrors this, so 0 to 90 degrees becomes -270.
        if (sweep < 0) sweep = std::fmod(sweep, 2 * kPi) + 2 * kPi;
        sweep = std::min(sweep, 2 * kPi);
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, 2 * kPi) - 2 * kPi;
        sweep = std::max(sweep, -2 * kPi);
    }
    addRelativeArc(center, radius, startAngle, sweep, t);
}

// `delta` is not limited to one turn here; `addArc` does that before calling. A negative radius
// counts as its absolute value.
void MutablePath::addRelativeArc(Point center, double radius, double startAngle, double delta, const AffineTransform* t)
{
    radius = std::fabs(radius);
    Point start { center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle) };
    if (elements_.empty())
        moveToPoint(start, t);
    else
        addLineToPoint(start, t);
    // With nothing to sweep, the path still receives the move or line to the start point.
    if (delta == 0 || radius == 0) return;
    addArcSegments(center, radius, startAngle, delta, t);
}

void MutablePath::addArcToPoint(Point p1, Point p2, double radius, const AffineTransform* t)
{
    if (elements_.empty()) return;
    // The current point is stored transformed; work in the untransformed space.
    Point p0 = current_;
    if (t) {
        // Without an inverse the current point cannot be brought back into the caller's space, so
        // the path stays unchanged.
        if (!transformIsInvertible(*t)) return;
        p0 = pointApplyTransform(p0, transformInvert(*t));
    }
    double ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double cross = ux * vy - uy * vx;
    // The cross product equals lu * lv * sin(theta), so comparing it with the scaled limit tests
    // the angle alone, whatever the leg lengths. It also keeps the divisions below away from zero.
    if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
        addLineToPoint(p1, t);
        return;
    }
    ux /= lu, uy /= lu, vx /= lv, vy /= lv;
    double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    double theta = std::acos(cosTheta); // angle between the two legs at p1
    // Distance from p1 to both tangent points. For (0,0), p1 = (10,0), p2 = (10,10) and radius 5,
    // theta is 90 degrees, d = 5, and the arc runs from (5,0) to (10,5) around (5,5). The leg
    // lengths do not limit d, so a large radius puts the tangent points beyond the legs' ends.
    double d = radius / std::tan(theta / 2);
    Point t1 { p1.x + ux * d, p1.y + uy * d }, t2 { p1.x + vx * d, p1.y + vy * d };
    double bx = ux + vx, by = uy + vy, bl = std::hypot(bx, by);
    double h = radius / std::sin(theta / 2);
    Point c { p1.x + bx / bl * h, p1.y + by / bl * h };
    double a0 = std::atan2(t1.y - c.y, t1.x - c.x), a1 = std::atan2(t2.y - c.y, t2.x - c.x);
    // atan2 jumps at half a turn, so the difference is brought back into the range from -pi to pi.
    // The arc turns by pi - theta, less than half a turn, so the shorter way round is the right
    // one: 170 to -170 degrees gives -340, which becomes 20.
    double sweep = a1 - a0;
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep < -kPi) sweep += 2 * kPi;
    addLineToPoint(t1, t);
    addArcSegments(c, radius, a0, sweep, t);
}

// The first move of a non-empty `path` starts a new subpath here; nothing joins it to the current
// point.
void MutablePath::addPath(const Path& path, const AffineTransform* t)
{
    for (const auto& e : path.elements()) addElement(e, t);
}

} // namespace plat
