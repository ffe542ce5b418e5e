// Paths: sequences of subpaths made of lines and quadratic and cubic Bézier curves.
//
// A path is a reference-counted object, as the original's paths are: `Path` is the immutable
// interface (shared freely between threads once built), `MutablePath` adds the building
// operations. `copy()` of an immutable path answers the path itself; `mutableCopy()` always
// makes a new one. Coordinates are user-space values of whatever space the caller builds in;
// every building operation takes an optional transform that is applied to its points first.
//
// The geometric queries follow the original: `boundingBox` includes curve control points,
// `pathBoundingBox` only the curves themselves; `containsPoint` closes open subpaths and
// answers by the non-zero or the even-odd rule; `copyByStrokingPath` answers the outline of the
// stroke as a path whose non-zero fill is the stroke (dashes, caps, joins and miter limit).
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <span>
#include <vector>

namespace plat {

class MutablePath;

enum class PathElementType { MoveToPoint, AddLineToPoint, AddQuadCurveToPoint, AddCurveToPoint, CloseSubpath };

// One element with its points: 1 for moves and lines, 2 for quadratic curves (control, end),
// 3 for cubic curves (control 1, control 2, end), none for a close.
struct PathElement {
    PathElementType type = PathElementType::MoveToPoint;
    Point points[3];
    int pointCount() const;
    friend bool operator==(const PathElement& a, const PathElement& b);
};

enum class FillRule { Winding, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// How a path is stroked. Dash lengths alternate on and off, starting "on" at the dash phase;
// no lengths (or lengths that are all zero or contain a negative) mean a solid line.
struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::Butt;
    LineJoin lineJoin = LineJoin::Miter;
    double miterLimit = 10;
    double dashPhase = 0;
    std::vector<double> dashLengths;
};

class Path : public Object {
    QUOR_OBJECT(Path, Object)
public:
    static Ref<Path> create();
    static Ref<Path> createWithRect(const Rect& rect, const AffineTransform* transform = nullptr);
    static Ref<Path> createWithEllipseInRect(const Rect& rect, const AffineTransform* transform = nullptr);
    static Ref<Path> createWithRoundedRect(
        const Rect& rect, double cornerWidth, double cornerHeight, const AffineTransform* transform = nullptr);

    virtual bool isMutable() const { return false; }
    // An immutable copy: the path itself when it is immutable.
    Ref<Path> copy() const;
    Ref<MutablePath> mutableCopy() const;
    Ref<Path> copyByTransformingPath(const AffineTransform& transform) const;
    // The outline of the stroke, in the path's space. `flatness` is the largest distance, in
    // the same space, by which flattened curves may stray from the true ones (0: a default of
    // 0.1 units, suitable for device pixels).
    Ref<Path> copyByStrokingPath(const StrokeStyle& style, double flatness = 0) const;
    // The "on" parts of the dash pattern as open subpaths (curves are flattened).
    Ref<Path> copyByDashingPath(double phase, std::span<const double> lengths, double flatness = 0) const;

    const std::vector<PathElement>& elements() const { return elements_; }
    void apply(const std::function<void(const PathElement&)>& visit) const;
    bool isEmpty() const { return elements_.empty(); }
    // The last point added (the start of the subpath after a close); (0, 0) for an empty path.
    Point currentPoint() const { return current_; }
    bool hasCurrentPoint() const { return !elements_.empty(); }

    // All points, control points included; null for an empty path.
    Rect boundingBox() const;
    // The curves' own extent, without control points; null for an empty path.
    Rect pathBoundingBox() const;
    // Whether `point`, carried through `transform` when one is given, lies inside the filled
    // path by the rule.
    bool containsPoint(Point point, FillRule rule, const AffineTransform* transform = nullptr) const;
    // One subpath that is an axis-aligned rectangle (a move and three or four lines, closed or
    // not).
    bool isRect(Rect* rect = nullptr) const;
    bool equalToPath(const Path& other) const { return elements_ == other.elements_; }

    // The path as polygons: each subpath flattened within `flatness`, with whether it was closed.
    struct Polyline {
        std::vector<Point> points;
        bool closed = false;
        // For each point, whether it is an element end (a corner) rather than a point inside a
        // flattened curve.
        std::vector<bool> corner;
    };
    std::vector<Polyline> flatten(double flatness) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    Ref<Object> copyObject() const override;
    Ref<Object> mutableCopyObject() const override;

    Path() = default;

protected:
    std::vector<PathElement> elements_;
    Point current_;
    Point subpathStart_;
};

class MutablePath : public Path {
    QUOR_OBJECT(MutablePath, Path)
public:
    static Ref<MutablePath> create();
    bool isMutable() const override { return true; }

    void moveToPoint(Point p, const AffineTransform* t = nullptr);
    // Lines and curves need a current point; without one they are ignored.
    void addLineToPoint(Point p, const AffineTransform* t = nullptr);
    void addQuadCurveToPoint(Point control, Point end, const AffineTransform* t = nullptr);
    void addCurveToPoint(Point control1, Point control2, Point end, const AffineTransform* t = nullptr);
    void closeSubpath();

    // A closed subpath: move to the minimum corner, three lines, close.
    void addRect(const Rect& rect, const AffineTransform* t = nullptr);
    void addRects(std::span<const Rect> rects, const AffineTransform* t = nullptr);
    // A move to the first point and lines to the others.
    void addLines(std::span<const Point> points, const AffineTransform* t = nullptr);
    // A closed subpath of four curves, starting at the rightmost point, counter-clockwise in a
    // y-up space.
    void addEllipseInRect(const Rect& rect, const AffineTransform* t = nullptr);
    // Corner sizes are clamped to half the rectangle's width and height.
    void addRoundedRect(const Rect& rect, double cornerWidth, double cornerHeight, const AffineTransform* t = nullptr);
    // An arc of the circle around `center`, from `startAngle` to `endAngle` (radians, measured
    // from the x axis towards the y axis), clockwise when `clockwise` (decreasing angles). With
    // a current point a line joins it to the arc's start; otherwise the arc starts a subpath.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise,
        const AffineTransform* t = nullptr);
    void addRelativeArc(
        Point center, double radius, double startAngle, double delta, const AffineTransform* t = nullptr);
    // The arc of `radius` tangent to the lines current point → p1 and p1 → p2, joined to the
    // current point by a line; collinear points or a zero radius add a line to p1.
    void addArcToPoint(Point p1, Point p2, double radius, const AffineTransform* t = nullptr);
    void addPath(const Path& path, const AffineTransform* t = nullptr);
    void addElement(const PathElement& element, const AffineTransform* t = nullptr);
    void removeAllElements();

    MutablePath() = default;

private:
    void addArcSegments(Point center, double radius, double startAngle, double sweep, const AffineTransform* t);
};

// One coordinate of the cubic curve p0, p1, p2, p3 at parameter t.
double cubicCurveCoordinateAt(double p0, double p1, double p2, double p3, double t);
// The parameters strictly between 0 and 1 where that coordinate has an extreme (at most two, in
// `out`); their count. Bounds of curves without their control points are made from these.
int cubicCurveExtrema(double p0, double p1, double p2, double p3, double out[2]);

} // namespace plat
