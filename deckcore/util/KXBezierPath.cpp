/*
 * A bezier path kept as a flat list of elements, each with a kind and up to three points, beside
 * its stroke settings. The move, line, curve and close calls append to the list and hold points at
 * float precision; rectangles, ovals and arcs are built from those calls. Measuring, flattening
 * and conversion to a graphics path walk the list in order, and the first two carry the current
 * point along because a curve stores only its controls and end. The class definition ties the
 * stored keys to the same settings and to a text form of the elements.
 */
#include "deckcore/util/KXBezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "deckcore/util/NSBezierPath+EXKeyValueCoding.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

using plat::Point;
using plat::Rect;

namespace {

// Coordinates are 32-bit floats in the core's outlines.
Point toFloatPrecision(Point p) { return { double(float(p.x)), double(float(p.y)) }; }

// The kappa of a quarter circle made of one cubic curve.
constexpr double kQuarterKappa = 0.55228474983079339840;

// Grows [lo, hi] by the extremes of one coordinate of a cubic curve inside 0 < t < 1.
void extendByCubicExtremes(double p0, double p1, double p2, double p3, double& lo, double& hi)
{
    // Derivative / 3: a t^2 + b t + c.
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    auto visit = [&](double t) {
        // Written as a negation so that a NaN is refused too. The end points of the curve are left
        // to the caller.
        if (!(t > 0 && t < 1)) return;
        double mt = 1 - t;
        double v = mt * mt * mt * p0 + 3 * mt * mt * t * p1 + 3 * mt * t * t * p2 + t * t * t * p3;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    // With a near 0 the derivative is a straight line and dividing by 2a would blow up.
    // Coordinates 0, 1, 1, 0 give a = 0, b = -2, c = 1, so t = 0.5 and the extreme is 0.75. If b
    // is near 0 too, no inner extreme is sought.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) visit(-c / b);
        return;
    }
    double disc = b * b - 4 * a * c;
    // Without a real root the coordinate only rises or only falls, so the end points already bound
    // it.
    if (disc < 0) return;
    double root = std::sqrt(disc);
    visit((-b + root) / (2 * a));
    visit((-b - root) / (2 * a));
}

// 0.0 and -0.0 compare equal, so both must hash as 0.0 for equal paths to have equal hashes.
size_t hashDouble(double v) { return std::hash<double>()(v == 0 ? 0.0 : v); }

} // namespace

QUOR_DEFINE_CLASS(KXBezierPath, "NSBezierPath", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    // Stored keys. The getters answer plain values so that the setters see what was stored and
    // pass over values of the wrong kind (loading is tolerant).
    c.key<KXBezierPath>(
        "extraPathString", [](const KXBezierPath& p) { return plat::Value(extraPathString(p)); },
        [](KXBezierPath& p, const plat::Value& v) {
            if (v.isString()) setExtraPathString(p, &v.asString());
        });
    c.key<KXBezierPath>(
        "extraLineDashString", [](const KXBezierPath& p) { return plat::Value(extraLineDashString(p)); },
        [](KXBezierPath& p, const plat::Value& v) {
            // Null clears the dash, while values of other kinds leave it as it is.
            if (v.isString()) setExtraLineDashString(p, &v.asString());
            else if (v.isNull()) setExtraLineDashString(p, nullptr);
        });
    c.key<KXBezierPath>(
        "lineWidth", [](const KXBezierPath& p) { return plat::Value(p.lineWidth()); },
        [](KXBezierPath& p, const plat::Value& v) {
            if (v.isNumber()) p.setLineWidth(v.asDouble());
        });
    c.key<KXBezierPath>(
        "lineCapStyle", [](const KXBezierPath& p) { return plat::Value(int(p.lineCapStyle())); },
        [](KXBezierPath& p, const plat::Value& v) {
            // The range is checked before the cast to the enumeration, so a stored 3 leaves the
            // present style alone.
            if (v.isNumber() && v.asInt() >= 0 && v.asInt() <= 2) p.setLineCapStyle(plat::LineCap(v.asInt()));
        });
    c.key<KXBezierPath>(
        "lineJoinStyle", [](const KXBezierPath& p) { return plat::Value(int(p.lineJoinStyle())); },
        [](KXBezierPath& p, const plat::Value& v) {
            if (v.isNumber() && v.asInt() >= 0 && v.asInt() <= 2) p.setLineJoinStyle(plat::LineJoin(v.asInt()));
        });
    c.key<KXBezierPath>(
        "miterLimit", [](const KXBezierPath& p) { return plat::Value(p.miterLimit()); },
        [](KXBezierPath& p, const plat::Value& v) {
            if (v.isNumber()) p.setMiterLimit(v.asDouble());
        });
    c.key<KXBezierPath>(
        "flatness", [](const KXBezierPath& p) { return plat::Value(p.flatness()); },
        [](KXBezierPath& p, const plat::Value& v) {
            if (v.isNumber()) p.setFlatness(v.asDouble());
        });
    // Accepted when loading, never stored.
    c.key<KXBezierPath>(
        "extraSVGRep", [](const KXBezierPath& p) { return extraSVGRep(p); },
        [](KXBezierPath& p, const plat::Value& v) { setExtraSVGRep(p, v); });
})

plat::Ref<KXBezierPath> KXBezierPath::bezierPath() { return plat::make<KXBezierPath>(); }

plat::Ref<KXBezierPath> KXBezierPath::bezierPathWithRect(const Rect& rect)
{
    auto path = bezierPath();
    path->appendBezierPathWithRect(rect);
    return path;
}

plat::Ref<KXBezierPath> KXBezierPath::bezierPathWithOvalInRect(const Rect& rect)
{
    auto path = bezierPath();
    path->appendBezierPathWithOvalInRect(rect);
    return path;
}

// How many entries of an element's point array are in use. Loops over points are bounded by this,
// so the entries beyond it carry no meaning.
int KXBezierPath::pointCountOf(KXBezierPathElement kind)
{
    switch (kind) {
    case KXBezierPathElement::MoveTo:
    case KXBezierPathElement::LineTo: return 1;
    case KXBezierPathElement::CurveTo: return 3;
    case KXBezierPathElement::ClosePath: return 0;
    }
    return 0;
}

KXBezierPathElement KXBezierPath::elementAtIndex(size_t index, Point* points) const
{
    if (index >= elements_.size())
        plat::Exception::raise(plat::RangeException,
                               plat::format("Element index %lu beyond the %lu elements of a bezier path.",
                                            { uint64_t(index), uint64_t(elements_.size()) }));
    const Element& e = elements_[index];
    // The caller's array needs room for three points, since a curve writes control 1, control 2
    // and end in that order. A null array asks for the kind alone.
    if (points)
        for (int i = 0; i < pointCountOf(e.kind); ++i) points[i] = e.points[i];
    return e.kind;
}

void KXBezierPath::setAssociatedPointsAtIndex(const Point* points, size_t index)
{
    if (index >= elements_.size())
        plat::Exception::raise(plat::RangeException,
                               plat::format("Element index %lu beyond the %lu elements of a bezier path.",
                                            { uint64_t(index), uint64_t(elements_.size()) }));
    // The index is checked first, so a bad index raises even when there are no points to set.
    if (!points) return;
    Element& e = elements_[index];
    for (int i = 0; i < pointCountOf(e.kind); ++i) e.points[i] = toFloatPrecision(points[i]);
}

void KXBezierPath::moveToPoint(Point point)
{
    point = toFloatPrecision(point);
    // A move straight after a move replaces it, so no empty contours pile up. This also lets a new
    // move take the place of the one closePath leaves at the end.
    if (!elements_.empty() && elements_.back().kind == KXBezierPathElement::MoveTo) {
        elements_.back().points[0] = point;
        return;
    }
    Element e;
    e.kind = KXBezierPathElement::MoveTo;
    e.points[0] = point;
    elements_.push_back(e);
}

void KXBezierPath::lineToPoint(Point point)
{
    // A line needs a point to start from, so on an empty path it becomes a move to its end.
    if (elements_.empty()) {
        moveToPoint(point);
        return;
    }
    Element e;
    e.kind = KXBezierPathElement::LineTo;
    e.points[0] = toFloatPrecision(point);
    elements_.push_back(e);
}

void KXBezierPath::curveToPoint(Point end, Point control1, Point control2)
{
    // On an empty path only the end point is kept, as a move; the controls are dropped.
    if (elements_.empty()) {
        moveToPoint(end);
        return;
    }
    Element e;
    e.kind = KXBezierPathElement::CurveTo;
    // The end point comes first in the arguments but last in storage, where the order is control
    // 1, control 2, end.
    e.points[0] = toFloatPrecision(control1);
    e.points[1] = toFloatPrecision(control2);
    e.points[2] = toFloatPrecision(end);
    elements_.push_back(e);
}

Point KXBezierPath::lastContourStart() const
{
    for (size_t i = elements_.size(); i-- > 0;)
        if (elements_[i].kind == KXBezierPathElement::MoveTo) return elements_[i].points[0];
    return elements_.empty() ? Point() : elements_.front().points[0];
}

void KXBezierPath::closePath()
{
    size_t n = elements_.size();
    if (n == 0) return;
    // The list already ends in a close and the move that follows it, so closing again at once adds
    // nothing.
    if (n >= 2 && elements_[n - 1].kind == KXBezierPathElement::MoveTo
        && elements_[n - 2].kind == KXBezierPathElement::ClosePath)
        return;
    Point start = lastContourStart();
    Element close;
    close.kind = KXBezierPathElement::ClosePath;
    elements_.push_back(close);
    Element move;
    // The move puts the current point back at the start of the closed contour, so that a following
    // line begins there. Move, line, close is therefore stored as four elements: move, line,
    // close, move.
    move.kind = KXBezierPathElement::MoveTo;
    move.points[0] = start;
    elements_.push_back(move);
}

void KXBezierPath::removeAllPoints() { elements_.clear(); }

Point KXBezierPath::currentPoint() const
{
    // A close has no point of its own and is passed over; an empty path answers the origin.
    for (size_t i = elements_.size(); i-- > 0;) {
        const Element& e = elements_[i];
        if (e.kind == KXBezierPathElement::ClosePath) continue;
        return e.kind == KXBezierPathElement::CurveTo ? e.points[2] : e.points[0];
    }
    return {};
}

void KXBezierPath::appendBezierPath(const KXBezierPath& other)
{
    // Copy first: the other path may be this one.
    std::vector<Element> items = other.elements_;
    // Replaying through the public calls keeps their merging rules. A move at the end of this path
    // gives way to the other's first move, and the move that closePath adds is overwritten by the
    // one already following the close in the copied list.
    for (const Element& e : items) {
        switch (e.kind) {
        case KXBezierPathElement::MoveTo: moveToPoint(e.points[0]); break;
        case KXBezierPathElement::LineTo: lineToPoint(e.points[0]); break;
        case KXBezierPathElement::CurveTo: curveToPoint(e.points[2], e.points[0], e.points[1]); break;
        case KXBezierPathElement::ClosePath: closePath(); break;
        }
    }
}

void KXBezierPath::appendBezierPathWithRect(const Rect& rect)
{
    if (plat::rectIsNull(rect)) return;
    // Standardizing turns negative sizes into positive ones, so the corners run in the same order
    // whatever the sign. The fourth side comes from closePath.
    Rect r = plat::rectStandardize(rect);
    moveToPoint({ r.minX(), r.minY() });
    lineToPoint({ r.maxX(), r.minY() });
    lineToPoint({ r.maxX(), r.maxY() });
    lineToPoint({ r.minX(), r.maxY() });
    closePath();
}

void KXBezierPath::appendBezierPathWithOvalInRect(const Rect& rect)
{
    if (plat::rectIsNull(rect)) return;
    Rect r = plat::rectStandardize(rect);
    double rx = r.size.width / 2, ry = r.size.height / 2;
    double cx = r.minX() + rx, cy = r.minY() + ry;
    // Distance of the controls from the quarter points: for an oval 200 wide, rx is 100 and kx
    // about 55.23.
    double kx = kQuarterKappa * rx, ky = kQuarterKappa * ry;
    // Four quarter curves run from the rightmost point through maxY, the leftmost point and minY,
    // back to the start.
    moveToPoint({ cx + rx, cy });
    curveToPoint({ cx, cy + ry }, { cx + rx, cy + ky }, { cx + kx, cy + ry });
    curveToPoint({ cx - rx, cy }, { cx - kx, cy + ry }, { cx - rx, cy + ky });
    curveToPoint({ cx, cy - ry }, { cx - rx, cy - ky }, { cx - kx, cy - ry });
    curveToPoint({ cx + rx, cy }, { cx + kx, cy - ry }, { cx + rx, cy - ky });
    closePath();
}

void KXBezierPath::appendBezierPathWithArcWithCenter(Point center, double radius, double startAngle,
                                                     double endAngle, bool clockwise)
{
    // A sweep that is not finite could not be turned into a count of pieces below, so the path is
    // left unchanged.
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !std::isfinite(radius)) return;
    double sweep = endAngle - startAngle;
    // A full turn or more is drawn as exactly one turn, in the direction the flag asks, whatever
    // the sign of the difference.
    if (std::fabs(sweep) >= 360) {
        sweep = clockwise ? -360 : 360;
    } else {
        // Sweeps go the asked way round: counterclockwise ones are positive.
        if (!clockwise && sweep < 0) sweep += 360;
        // From 10 to 350 degrees the difference is 340, which clockwise becomes -20. Equal angles
        // leave 0, and then only the start point is added.
        if (clockwise && sweep > 0) sweep -= 360;
    }
    constexpr double toRadians = std::numbers::pi / 180;
    double a0 = startAngle * toRadians;
    Point start { center.x + radius * std::cos(a0), center.y + radius * std::sin(a0) };
    // On a path that has elements, the arc is joined to the current point by a straight line.
    if (elements_.empty()) moveToPoint(start);
    else lineToPoint(start);
    if (sweep == 0) return;
    // Each piece covers at most 90 degrees: a sweep of 100 gives two of 50. The small subtraction
    // keeps a rounding error from adding a piece to an exact multiple of 90.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
    double delta = sweep * toRadians / pieces;
    // For a quarter turn this is about 0.5523, the same factor the oval uses. A clockwise sweep
    // makes delta and k negative, which turns the tangents round, so the formulas below serve both
    // directions.
    double k = 4.0 / 3.0 * std::tan(delta / 4);
    for (int i = 0; i < pieces; ++i) {
        // Angles are worked out from a0 each time, not added up, so rounding errors do not build
        // up over the pieces.
        double t0 = a0 + delta * i, t1 = a0 + delta * (i + 1);
        Point p0 { center.x + radius * std::cos(t0), center.y + radius * std::sin(t0) };
        Point p1 { center.x + radius * std::cos(t1), center.y + radius * std::sin(t1) };
        Point c1 { p0.x - k * radius * std::sin(t0), p0.y + k * radius * std::cos(t0) };
        Point c2 { p1.x + k * radius * std::sin(t1), p1.y - k * radius * std::cos(t1) };
        curveToPoint(p1, c1, c2);
    }
}

void KXBezierPath::transformUsingAffineTransform(const plat::AffineTransform& transform)
{
    // An affine map of the control points gives the mapped curve, so changing the stored points is
    // enough. The settings, line width among them, are not scaled.
    for (Element& e : elements_)
        for (int i = 0; i < pointCountOf(e.kind); ++i)
            e.points[i] = toFloatPrecision(plat::pointApplyTransform(e.points[i], transform));
}

Rect KXBezierPath::bounds() const
{
    if (elements_.empty()) return {};
    // The limits start inside out, so the first point sets all four.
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
        case KXBezierPathElement::MoveTo:
        case KXBezierPathElement::LineTo:
            add(e.points[0]);
            current = e.points[0];
            break;
        case KXBezierPathElement::CurveTo:
            add(e.points[2]);
            // Controls at (0, 10) and (10, 10) between ends (0, 0) and (10, 0) give a height of
            // 7.5, because the curve never reaches its controls; controlPointBounds gives 10. The
            // call needs current to still be the curve's start, so it is updated afterwards.
            extendByCubicExtremes(current.x, e.points[0].x, e.points[1].x, e.points[2].x, minX, maxX);
            extendByCubicExtremes(current.y, e.points[0].y, e.points[1].y, e.points[2].y, minY, maxY);
            current = e.points[2];
            break;
        // Nothing to add: the closing line runs between points already counted, and the move
        // stored after it resets current. Moves count even when nothing is drawn from them.
        case KXBezierPathElement::ClosePath: break;
        }
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

Rect KXBezierPath::controlPointBounds() const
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

void KXBezierPath::addToGraphicsPath(plat::MutablePath& path, const plat::AffineTransform* transform) const
{
    for (const Element& e : elements_) {
        switch (e.kind) {
        case KXBezierPathElement::MoveTo: path.moveToPoint(e.points[0], transform); break;
        case KXBezierPathElement::LineTo: path.addLineToPoint(e.points[0], transform); break;
        case KXBezierPathElement::CurveTo: path.addCurveToPoint(e.points[0], e.points[1], e.points[2], transform); break;
        case KXBezierPathElement::ClosePath: path.closeSubpath(); break;
        }
    }
}

bool KXBezierPath::containsPoint(Point point) const
{
    if (elements_.empty()) return false;
    // A graphics path is built anew on each call, so testing many points against a long path
    // repeats that work.
    auto path = plat::MutablePath::create();
    addToGraphicsPath(*path);
    return path->containsPoint(point, settings_.windingRule);
}

plat::Ref<KXBezierPath> KXBezierPath::bezierPathByFlatteningPath() const
{
    auto flat = plat::make<KXBezierPath>();
    flat->settings_ = settings_;
    // A chord of a cubic strays from the curve by at most 3/4 of its largest second difference
    // over the square of the number of chords: enough chords keep that within the flatness.
    double tolerance = settings_.flatness > 1e-6 ? settings_.flatness : 1e-6;
    Point current;
    for (const Element& e : elements_) {
        switch (e.kind) {
        case KXBezierPathElement::MoveTo:
            // Elements other than curves are copied straight across. Going through closePath would
            // add a move that the source list already holds.
            flat->elements_.push_back(e);
            current = e.points[0];
            break;
        case KXBezierPathElement::LineTo:
            flat->elements_.push_back(e);
            current = e.points[0];
            break;
        case KXBezierPathElement::ClosePath: flat->elements_.push_back(e); break;
        case KXBezierPathElement::CurveTo: {
            Point p0 = current, p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
            double d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
            double d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
            double d = std::max(d1, d2);
            int pieces = 1;
            // A second difference of 80 with a flatness of 0.6 gives sqrt(0.75 * 80 / 0.6) = 10
            // chords. The upper limit bounds the work for huge curves or tiny flatness, even if
            // the chords then stray further. A d that is not finite leaves one straight chord and
            // is never cast to int.
            if (std::isfinite(d)) pieces = int(std::clamp(std::ceil(std::sqrt(0.75 * d / tolerance)), 1.0, 1000.0));
            for (int i = 1; i < pieces; ++i) {
                double t = double(i) / pieces, mt = 1 - t;
                double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, dd = t * t * t;
                flat->lineToPoint({ a * p0.x + b * p1.x + c * p2.x + dd * p3.x, a * p0.y + b * p1.y + c * p2.y + dd * p3.y });
            }
            // The last chord ends on the stored end point, not on a computed one, so the next
            // element joins without a gap.
            flat->lineToPoint(p3);
            current = p3;
            break;
        }
        }
    }
    return flat;
}

bool KXBezierPath::hasSameElementsAs(const KXBezierPath& other) const
{
    if (elements_.size() != other.elements_.size()) return false;
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& a = elements_[i];
        const Element& b = other.elements_[i];
        if (a.kind != b.kind) return false;
        // Coordinates must match exactly, with no tolerance, and only the points in use are
        // compared.
        for (int k = 0; k < pointCountOf(a.kind); ++k)
            if (!(a.points[k] == b.points[k])) return false;
    }
    return true;
}

void KXBezierPath::setLineDash(std::span<const double> pattern, double phase)
{
    settings_.dashPattern.assign(pattern.begin(), pattern.end());
    // An empty pattern means a solid line, so its phase is set to 0 and no unused one stays in the
    // settings.
    settings_.dashPhase = pattern.empty() ? 0 : phase;
}

plat::StrokeStyle KXBezierPath::strokeStyle() const
{
    plat::StrokeStyle style;
    style.lineWidth = settings_.lineWidth;
    style.lineCap = settings_.lineCap;
    style.lineJoin = settings_.lineJoin;
    style.miterLimit = settings_.miterLimit;
    style.dashPhase = settings_.dashPhase;
    style.dashLengths = settings_.dashPattern;
    return style;
}

bool KXBezierPath::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    // The const is cast away only for the type check; the other path is not changed.
    auto* path = plat::objectCast<KXBezierPath>(const_cast<plat::Object*>(other));
    if (!path) return false;
    return hasSameElementsAs(*path) && settings_ == path->settings_;
}

size_t KXBezierPath::hash() const
{
    // The settings are left out, which is allowed: equal paths still hash alike, and paths that
    // differ only in, say, line width merely collide. Changing the points changes the hash, so a
    // path used as a hashed key must not be edited.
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

std::string KXBezierPath::description() const
{
    return plat::format("<NSBezierPath %lu elements: %@>", { uint64_t(elements_.size()), extraPathString(*this) });
}

plat::Ref<plat::Object> KXBezierPath::copyObject() const
{
    auto copy = plat::make<KXBezierPath>();
    // Elements are held by value, so later edits to either path do not show in the other.
    copy->elements_ = elements_;
    copy->settings_ = settings_;
    return copy;
}

std::vector<std::string> KXBezierPath::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // Only the context is passed on, so the list of keys does not depend on what this path holds.
    return keysForExtraStoringOfBezierPath(context);
}

std::vector<std::string> KXBezierPath::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    return keysForExtraLoadingOfBezierPath(context);
}
