/*
 * Holds an outline as a list of elements, each a kind with up to three points, and answers
 * questions about it. Growth goes through `moveToPoint`, `lineToPoint`, `curveToPoint` and
 * `closePath`, which the rectangle, oval, arc and path appenders call in turn; new points are
 * rounded to float precision and the list starts with a move. The readers, from bounds and
 * flattening to hashing and text, walk the list in order, with `pointCountOf` telling which points
 * count. Closing a contour adds two elements, the close and a move back to its start, and several
 * methods lean on that pair.
 */
#include "platform/graphics/BezierPath.h"

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace plat {

namespace {

// Coordinates are 32-bit floats in the core's outlines.
Point toFloatPrecision(Point p) { return { bezierPathCoordinate(p.x), bezierPathCoordinate(p.y) }; }

// The kappa of a quarter circle made of one cubic curve.
constexpr double kQuarterKappa = 0.55228474983079339840;

// Grows [lo, hi] by the extremes of one coordinate of a cubic curve inside 0 < t < 1.
void extendByCubicExtremes(double p0, double p1, double p2, double p3, double& lo, double& hi)
{
    double ts[2];
    const int n = cubicCurveExtrema(p0, p1, p2, p3, ts);
    for (int i = 0; i < n; ++i) {
        const double v = cubicCurveCoordinateAt(p0, p1, p2, p3, ts[i]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// 0.0 and -0.0 compare equal, so they must hash alike for `hash` to agree with `isEqual`.
size_t hashDouble(double v) { return std::hash<double>()(v == 0 ? 0.0 : v); }

} // namespace

double bezierPathCoordinate(double value)
{
    // A double beyond a float's range has no float to convert to (undefined behaviour); such
    // numbers come from outside (SVG data, transforms) and keep the nearest one.
    constexpr double largest = std::numeric_limits<float>::max();
    // Infinities are caught here too and come out as the largest float of their sign, while NaN
    // passes both tests and stays NaN. In between, 0.1 becomes 0.10000000149011612.
    if (value > largest) return largest;
    if (value < -largest) return -largest;
    return double(float(value));
}

// The stored keys are the core's to add (its coding of paths); the class only registers itself
// under the platform's name.
QUOR_DEFINE_CLASS(BezierPath, "NSBezierPath")

Ref<BezierPath> BezierPath::bezierPath() { return make<BezierPath>(); }

Ref<BezierPath> BezierPath::bezierPathWithRect(const Rect& rect)
{
    auto path = bezierPath();
    path->appendBezierPathWithRect(rect);
    return path;
}

Ref<BezierPath> BezierPath::bezierPathWithOvalInRect(const Rect& rect)
{
    auto path = bezierPath();
    path->appendBezierPathWithOvalInRect(rect);
    return path;
}

// Says how many slots of an element's `points` are in use. A curve keeps its two controls first
// and its end last; a close has none.
int BezierPath::pointCountOf(BezierPathElement kind)
{
    switch (kind) {
    case BezierPathElement::MoveTo:
    case BezierPathElement::LineTo:
        return 1;
    case BezierPathElement::CurveTo:
        return 3;
    case BezierPathElement::ClosePath:
        return 0;
    }
    return 0;
}

BezierPathElement BezierPath::elementAtIndex(size_t index, Point* points) const
{
    if (index >= elements_.size())
        Exception::raise(RangeException,
            format("Element index %lu beyond the %lu elements of a bezier path.",
                { uint64_t(index), uint64_t(elements_.size()) }));
    const Element& e = elements_[index];
    // `points` needs room for three when the kind is not known beforehand; null asks for the kind
    // alone.
    if (points)
        for (int i = 0; i < pointCountOf(e.kind); ++i) points[i] = e.points[i];
    return e.kind;
}

void BezierPath::setAssociatedPointsAtIndex(const Point* points, size_t index)
{
    if (index >= elements_.size())
        Exception::raise(RangeException,
            format("Element index %lu beyond the %lu elements of a bezier path.",
                { uint64_t(index), uint64_t(elements_.size()) }));
    if (!points) return;
    Element& e = elements_[index];
    for (int i = 0; i < pointCountOf(e.kind); ++i) e.points[i] = toFloatPrecision(points[i]);
}

// A move straight after a move replaces it: M (0, 0) then M (5, 5) leaves M (5, 5). This also
// absorbs the move that `closePath` adds, so a new contour after a closed one leaves no stray
// point.
void BezierPath::moveToPoint(Point point)
{
    point = toFloatPrecision(point);
    if (!elements_.empty() && elements_.back().kind == BezierPathElement::MoveTo) {
        elements_.back().points[0] = point;
        return;
    }
    Element e;
    e.kind = BezierPathElement::MoveTo;
    e.points[0] = point;
    elements_.push_back(e);
}

void BezierPath::lineToPoint(Point point)
{
    // With no current point to draw from, the line becomes a move, which keeps a move at the head
    // of the list.
    if (elements_.empty()) {
        moveToPoint(point);
        return;
    }
    Element e;
    e.kind = BezierPathElement::LineTo;
    e.points[0] = toFloatPrecision(point);
    elements_.push_back(e);
}

void BezierPath::curveToPoint(Point end, Point control1, Point control2)
{
    if (elements_.empty()) {
        moveToPoint(end);
        return;
    }
    Element e;
    e.kind = BezierPathElement::CurveTo;
    e.points[0] = toFloatPrecision(control1);
    e.points[1] = toFloatPrecision(control2);
    e.points[2] = toFloatPrecision(end);
    elements_.push_back(e);
}

Point BezierPath::lastContourStart() const
{
    for (size_t i = elements_.size(); i-- > 0;)
        if (elements_[i].kind == BezierPathElement::MoveTo) return elements_[i].points[0];
    return elements_.empty() ? Point() : elements_.front().points[0];
}

// Ends the contour and opens the next at the same start: M (0, 0), L (10, 0) becomes M, L, Z, M
// (0, 0), so a line added now begins at (0, 0). An empty path is left alone.
void BezierPath::closePath()
{
    size_t n = elements_.size();
    if (n == 0) return;
    // A close followed by nothing but a move has no open contour, so closing twice adds nothing.
    if (n >= 2 && elements_[n - 1].kind == BezierPathElement::MoveTo
        && elements_[n - 2].kind == BezierPathElement::ClosePath)
        return;
    Point start = lastContourStart();
    Element close;
    close.kind = BezierPathElement::ClosePath;
    elements_.push_back(close);
    Element move;
    move.kind = BezierPathElement::MoveTo;
    move.points[0] = start;
    elements_.push_back(move);
}

void BezierPath::removeAllPoints() { elements_.clear(); }

// After a close this finds the move that follows it, which is the contour's start. For a curve the
// answer is the third point, its end. An empty path answers the default point.
Point BezierPath::currentPoint() const
{
    for (size_t i = elements_.size(); i-- > 0;) {
        const Element& e = elements_[i];
        if (e.kind == BezierPathElement::ClosePath) continue;
        return e.kind == BezierPathElement::CurveTo ? e.points[2] : e.points[0];
    }
    return {};
}

// Replays the other path through the building methods. The move that `closePath` adds on its own
// is then replaced by the one copied from the other path, so M, L, Z, M stays four elements.
void BezierPath::appendBezierPath(const BezierPath& other)
{
    // Copy first: the other path may be this one.
    std::vector<Element> items = other.elements_;
    for (const Element& e : items) {
        switch (e.kind) {
        case BezierPathElement::MoveTo:
            moveToPoint(e.points[0]);
            break;
        case BezierPathElement::LineTo:
            lineToPoint(e.points[0]);
            break;
        case BezierPathElement::CurveTo:
            curveToPoint(e.points[2], e.points[0], e.points[1]);
            break;
        case BezierPathElement::ClosePath:
            closePath();
            break;
        }
    }
}

void BezierPath::appendBezierPathWithRect(const Rect& rect)
{
    if (rectIsNull(rect)) return;
    Rect r = rectStandardize(rect);
    moveToPoint({ r.minX(), r.minY() });
    lineToPoint({ r.maxX(), r.minY() });
    lineToPoint({ r.maxX(), r.maxY() });
    lineToPoint({ r.minX(), r.maxY() });
    closePath();
}

// Four cubic quarters, starting at the middle of the maxX side. For an origin of (0, 0) and a size
// of 20 by 10 the radii are 10 and 5, and the first curve runs from (20, 5) to (10, 10) with
// controls near (20, 7.7614) and (15.5228, 10).
void BezierPath::appendBezierPathWithOvalInRect(const Rect& rect)
{
    if (rectIsNull(rect)) return;
    Rect r = rectStandardize(rect);
    double rx = r.size.width / 2, ry = r.size.height / 2;
    double cx = r.minX() + rx, cy = r.minY() + ry;
    double kx = kQuarterKappa * rx, ky = kQuarterKappa * ry;
    moveToPoint({ cx + rx, cy });
    curveToPoint({ cx, cy + ry }, { cx + rx, cy + ky }, { cx + kx, cy + ry });
    curveToPoint({ cx - rx, cy }, { cx - kx, cy + ry }, { cx - rx, cy + ky });
    curveToPoint({ cx, cy - ry }, { cx - rx, cy - ky }, { cx - kx, cy - ry });
    curveToPoint({ cx + rx, cy }, { cx + kx, cy - ry }, { cx + rx, cy - ky });
    closePath();
}

void BezierPath::appendBezierPathWithArcWithCenter(
    Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !std::isfinite(radius)) return;
    double sweep = endAngle - startAngle;
    // A turn or more is cut to one full circle. Below that, 350 to 10 counterclockwise is -340 and
    // becomes 20, and 0 to 90 clockwise becomes -270.
    if (std::fabs(sweep) >= 360) {
        sweep = clockwise ? -360 : 360;
    } else {
        // Sweeps go the asked way round: counterclockwise ones are positive.
        if (!clockwise && sweep < 0) sweep += 360;
        if (clockwise && sweep > 0) sweep -= 360;
    }
    constexpr double toRadians = std::numbers::pi / 180;
    double a0 = startAngle * toRadians;
    Point start { center.x + radius * std::cos(a0), center.y + radius * std::sin(a0) };
    if (elements_.empty())
        moveToPoint(start);
    else
        lineToPoint(start);
    if (sweep == 0) return;
    // One cubic covers at most about a quarter turn: 100 degrees takes 2 pieces, 360 takes 4. The
    // small subtraction keeps rounding noise just above a multiple of 90 from adding a piece, and
    // the floor of 1 covers tiny sweeps that it would bring to 0.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
    double delta = sweep * toRadians / pieces;
    // Control distance for a radius of 1: a quarter turn gives 0.5523, the same kappa the oval
    // uses. A clockwise sweep makes it negative, which turns the tangents round.
    double k = 4.0 / 3.0 * std::tan(delta / 4);
    for (int i = 0; i < pieces; ++i) {
        double t0 = a0 + delta * i, t1 = a0 + delta * (i + 1);
        Point p0 { center.x + radius * std::cos(t0), center.y + radius * std::sin(t0) };
        Point p1 { center.x + radius * std::cos(t1), center.y + radius * std::sin(t1) };
        Point c1 { p0.x - k * radius * std::sin(t0), p0.y + k * radius * std::cos(t0) };
        Point c2 { p1.x + k * radius * std::sin(t1), p1.y - k * radius * std::cos(t1) };
        curveToPoint(p1, c1, c2);
    }
}

// Moving the control points along with the ends is enough, as an affine map of a cubic is the
// cubic of the mapped points. Results are rounded to float again, so repeated transforms add up
// rounding.
void BezierPath::transformUsingAffineTransform(const AffineTransform& transform)
{
    for (Element& e : elements_)
        for (int i = 0; i < pointCountOf(e.kind); ++i)
            e.points[i] = toFloatPrecision(pointApplyTransform(e.points[i], transform));
}

// A tight box: curves count by their ends and turning points, not by their controls. A curve from
// (0, 0) to (10, 0) with controls (0, 10) and (10, 10) reaches a y of 7.5, whereas
// `controlPointBounds` says 10.
Rect BezierPath::bounds() const
{
    if (elements_.empty()) return {};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    auto add = [&](Point p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    };
    Point current;
    for (const Element& e : elements_) {
        switch (e.kind) {
        case BezierPathElement::MoveTo:
        case BezierPathElement::LineTo:
            add(e.points[0]);
            current = e.points[0];
            break;
        case BezierPathElement::CurveTo:
            add(e.points[2]);
            extendByCubicExtremes(current.x, e.points[0].x, e.points[1].x, e.points[2].x, minX, maxX);
            extendByCubicExtremes(current.y, e.points[0].y, e.points[1].y, e.points[2].y, minY, maxY);
            current = e.points[2];
            break;
        case BezierPathElement::ClosePath:
            break;
        }
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

// A cubic lies within the hull of its four points, so this box holds the one from `bounds` and
// needs no curve maths.
Rect BezierPath::controlPointBounds() const
{
    if (elements_.empty()) return {};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Element& e : elements_)
        for (int i = 0; i < pointCountOf(e.kind); ++i) {
            minX = std::min(minX, e.points[i].x);
            minY = std::min(minY, e.points[i].y);
            maxX = std::max(maxX, e.points[i].x);
            maxY = std::max(maxY, e.points[i].y);
        }
    return { minX, minY, maxX - minX, maxY - minY };
}

// The building methods clamp infinities on the way in, so what they can still leave here is NaN.
bool BezierPath::hasOnlyFinitePoints() const
{
    for (const Element& e : elements_)
        for (int i = 0; i < pointCountOf(e.kind); ++i)
            if (!pointIsFinite(e.points[i])) return false;
    return true;
}

void BezierPath::addToGraphicsPath(MutablePath& path, const AffineTransform* transform) const
{
    for (const Element& e : elements_) {
        switch (e.kind) {
        case BezierPathElement::MoveTo:
            path.moveToPoint(e.points[0], transform);
            break;
        case BezierPathElement::LineTo:
            path.addLineToPoint(e.points[0], transform);
            break;
        case BezierPathElement::CurveTo:
            path.addCurveToPoint(e.points[0], e.points[1], e.points[2], transform);
            break;
        case BezierPathElement::ClosePath:
            path.closeSubpath();
            break;
        }
    }
}

bool BezierPath::containsPoint(Point point) const
{
    if (elements_.empty()) return false;
    auto path = MutablePath::create();
    addToGraphicsPath(*path);
    return path->containsPoint(point, settings_.windingRule);
}

Ref<BezierPath> BezierPath::bezierPathByFlatteningPath() const
{
    auto flat = make<BezierPath>();
    flat->settings_ = settings_;
    // A chord of a cubic strays from the curve by at most 3/4 of its largest second difference
    // over the square of the number of chords: enough chords keep that within the flatness.
    double tolerance = settings_.flatness > 1e-6 ? settings_.flatness : 1e-6;
    Point current;
    for (const Element& e : elements_) {
        switch (e.kind) {
        case BezierPathElement::MoveTo:
            flat->elements_.push_back(e);
            current = e.points[0];
            break;
        case BezierPathElement::LineTo:
            flat->elements_.push_back(e);
            current = e.points[0];
            break;
        case BezierPathElement::ClosePath:
            flat->elements_.push_back(e);
            break;
        case BezierPathElement::CurveTo: {
            Point p0 = current, p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
            double d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
            double d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
            double d = std::max(d1, d2);
            int pieces = 1;
            // For the curve (0, 0), (0, 10), (10, 10), (10, 0) both differences are 14.14; with a
            // flatness of 0.6 the root is 4.2 and 5 pieces result. The cap of 1000 bounds the
            // work, and a NaN or infinite difference leaves a single chord.
            if (std::isfinite(d)) pieces = int(std::clamp(std::ceil(std::sqrt(0.75 * d / tolerance)), 1.0, 1000.0));
            // Starts at 1 since the curve's start is already in the list, and stops short of t = 1
            // so that the exact end is added below.
            for (int i = 1; i < pieces; ++i) {
                double t = double(i) / pieces, mt = 1 - t;
                double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, dd = t * t * t;
                flat->lineToPoint(
                    { a * p0.x + b * p1.x + c * p2.x + dd * p3.x, a * p0.y + b * p1.y + c * p2.y + dd * p3.y });
            }
            flat->lineToPoint(p3);
            current = p3;
            break;
        }
        }
    }
    return flat;
}

bool BezierPath::hasSameElementsAs(const BezierPath& other) const
{
    if (elements_.size() != other.elements_.size()) return false;
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& a = elements_[i];
        const Element& b = other.elements_[i];
        if (a.kind != b.kind) return false;
        for (int k = 0; k < pointCountOf(a.kind); ++k)
            if (!(a.points[k] == b.points[k])) return false;
    }
    return true;
}

void BezierPath::setLineDash(std::span<const double> pattern, double phase)
{
    // Built apart: the pattern may be this path's own.
    std::vector<double> lengths;
    lengths.reserve(pattern.size());
    for (double length : pattern) lengths.push_back(bezierPathCoordinate(length));
    // An empty pattern forgets the phase, so a phase given with no dashes leaves no trace in the
    // settings.
    settings_.dashPhase = lengths.empty() ? 0 : bezierPathCoordinate(phase);
    settings_.dashPattern = std::move(lengths);
}

StrokeStyle BezierPath::strokeStyle() const
{
    StrokeStyle style;
    style.lineWidth = settings_.lineWidth;
    style.lineCap = settings_.lineCap;
    style.lineJoin = settings_.lineJoin;
    style.miterLimit = settings_.miterLimit;
    style.dashPhase = settings_.dashPhase;
    style.dashLengths = settings_.dashPattern;
    return style;
}

bool BezierPath::isEqual(const Object* other) const
{
    if (other == this) return true;
    auto* path = objectCast<BezierPath>(const_cast<Object*>(other));
    if (!path) return false;
    return hasSameElementsAs(*path) && settings_ == path->settings_;
}

// Leaves out the settings, which `isEqual` does compare: equal paths still hash alike, and paths
// that differ just in settings share a hash. The value follows the elements, so a path must not be
// altered while it is a key in a hashed collection.
size_t BezierPath::hash() const
{
    size_t h = elements_.size();
    for (const Element& e : elements_) {
        h = h * 31 + size_t(e.kind);
        for (int i = 0; i < pointCountOf(e.kind); ++i) {
            h = h * 31 + hashDouble(e.points[i].x);
            h = h * 31 + hashDouble(e.points[i].y);
        }
    }
    return h;
}

std::string BezierPath::description() const
{
    return format("<NSBezierPath %lu elements: %@>", { uint64_t(elements_.size()), elementsText() });
}

Ref<Object> BezierPath::copyObject() const
{
    auto copy = make<BezierPath>();
    copy->elements_ = elements_;
    copy->settings_ = settings_;
    return copy;
}

std::string BezierPath::elementsText() const
{
    auto appendFixed = [](std::string& out, double value) {
        // The largest float in fixed form takes 39 digits, a sign, a point and 6 decimals, 47
        // characters together, so the buffer has room.
        char buf[80];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
        if (ec == std::errc())
            out.append(buf, end);
        else
            out += "0.000000";
    };
    std::string out;
    for (const Element& e : elements_) {
        switch (e.kind) {
        case BezierPathElement::MoveTo:
            out += " M";
            break;
        case BezierPathElement::LineTo:
            out += " L";
            break;
        case BezierPathElement::CurveTo:
            out += " C";
            break;
        case BezierPathElement::ClosePath:
            out += " Z";
            break;
        }
        for (int k = 0; k < pointCountOf(e.kind); ++k) {
            out += ' ';
            appendFixed(out, e.points[k].x);
            out += ' ';
            appendFixed(out, e.points[k].y);
        }
    }
    // Elements put a space in front of themselves; the leading one is taken off, giving text such
    // as "M 0.000000 0.000000 L 10.000000 0.000000".
    if (!out.empty()) out.erase(0, 1);
    return out;
}

} // namespace plat
