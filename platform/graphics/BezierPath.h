// The bezier path: every vector outline of the core and of the painting library (vector
// graphics, crop and clip paths of pictures, line endings, traced shapes) is one of these. It is
// our stand-in for the platform's bezier path class and registers under that class's name
// ("NSBezierPath"); the core's extension groups of it (deckcore/util/geometry/NSBezierPath+...)
// add its storing, hit testing and the rest.
//
// A path is an ordered list of elements (move, line, curve, close) plus its stroke settings.
// It keeps its own element list instead of a Path because its element model differs from
// a graphics path's:
//   - closing a contour appends a close element AND a move back to the contour's start, so a
//     path whose last contour is closed ends with close, move;
//   - a move right after a move replaces it (so the move of a close, followed by a new move,
//     leaves one move, and stored forms that write that move read back equal);
//   - points and dash lengths are 32-bit floats, as every geometry value of the core and the
//     stored forms are: they are rounded to float precision as they enter the path (a value
//     beyond a float's range becomes the largest float of its sign, see bezierPathCoordinate).
// `addToGraphicsPath` hands the outline to the graphics layer.
//
// Curve points are kept in the platform's order: first control point, second control point,
// end point (the core's extension group gives its uniform order, end point first).
#pragma once

#include "platform/graphics/Path.h"
#include "platform/runtime/Class.h"

#include <span>
#include <string>
#include <vector>

namespace plat {

enum class BezierPathElement : int {
    MoveTo = 0,
    LineTo = 1,
    CurveTo = 2,
    ClosePath = 3,
};

// A coordinate or length as a path keeps it: the nearest 32-bit float. A value beyond a
// float's range is the largest float of its sign, never an infinity, which could be neither
// drawn nor stored.
double bezierPathCoordinate(double value);

class BezierPath : public Object {
    QUOR_OBJECT(BezierPath, Object)
public:
    // The platform's defaults of a new path.
    static constexpr double DefaultLineWidth = 1.0;
    static constexpr double DefaultMiterLimit = 10.0;
    static constexpr double DefaultFlatness = 0.6;

    static Ref<BezierPath> bezierPath();
    static Ref<BezierPath> bezierPathWithRect(const Rect& rect);
    static Ref<BezierPath> bezierPathWithOvalInRect(const Rect& rect);

    // MARK: Elements

    size_t elementCount() const { return elements_.size(); }
    bool isEmpty() const { return elements_.empty(); }
    // The kind of the element and, when `points` is given, its points in the platform's order
    // (one for a move or line, three for a curve, none for a close). An index past the end
    // raises the range exception.
    BezierPathElement elementAtIndex(size_t index, Point* points = nullptr) const;
    // Replaces the points of the element (platform order, as many as the kind has). An index
    // past the end raises the range exception.
    void setAssociatedPointsAtIndex(const Point* points, size_t index);

    // A move right after a move replaces that move.
    void moveToPoint(Point point);
    // Lines and curves continue from the current point; on an empty path, where there is none,
    // the element's end point starts the path as a move instead.
    void lineToPoint(Point point);
    void curveToPoint(Point end, Point control1, Point control2);
    // Appends a close and a move back to the start of the contour. Nothing happens on an empty
    // path or when the last contour is already closed and nothing followed its closing move.
    void closePath();
    void removeAllPoints();
    // The end point of the last element; the zero point for an empty path.
    Point currentPoint() const;

    void appendBezierPath(const BezierPath& other);
    // A closed contour: move to the minimum corner, lines counterclockwise (in a y-up space).
    void appendBezierPathWithRect(const Rect& rect);
    // A closed contour of four curves starting at the rightmost point, counterclockwise.
    void appendBezierPathWithOvalInRect(const Rect& rect);
    // An arc of the circle around `center`, angles in degrees, counterclockwise (increasing
    // angles) unless `clockwise`. With a current point a line joins it to the arc's start,
    // otherwise the arc starts with a move. A sweep of 360 degrees or more draws a full circle.
    void appendBezierPathWithArcWithCenter(
        Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void transformUsingAffineTransform(const AffineTransform& transform);

    // The extent of the outline: element points (moves included) and the curves' extremes,
    // control points not counted. The zero rectangle for an empty path.
    Rect bounds() const;
    // Every point of every element, control points included.
    Rect controlPointBounds() const;
    // Whether every point, control points included, is a finite number. The bounds cannot tell:
    // std::min and std::max drop a point that is no number.
    bool hasOnlyFinitePoints() const;
    // Whether the filled outline contains the point, by the winding rule.
    bool containsPoint(Point point) const;
    // A copy whose curves are replaced by lines within the path's flatness (the close and
    // move elements stay as they are).
    Ref<BezierPath> bezierPathByFlatteningPath() const;

    // Whether both paths have the same elements with the same points (stroke settings aside).
    bool hasSameElementsAs(const BezierPath& other) const;
    // Adds the elements to a graphics path (through `transform` when given): moves, lines,
    // cubic curves and closes, one for one.
    void addToGraphicsPath(MutablePath& path, const AffineTransform* transform = nullptr) const;

    // MARK: Stroke settings

    double lineWidth() const { return settings_.lineWidth; }
    void setLineWidth(double width) { settings_.lineWidth = width; }
    LineCap lineCapStyle() const { return settings_.lineCap; }
    void setLineCapStyle(LineCap cap) { settings_.lineCap = cap; }
    LineJoin lineJoinStyle() const { return settings_.lineJoin; }
    void setLineJoinStyle(LineJoin join) { settings_.lineJoin = join; }
    double miterLimit() const { return settings_.miterLimit; }
    void setMiterLimit(double limit) { settings_.miterLimit = limit; }
    double flatness() const { return settings_.flatness; }
    void setFlatness(double flatness) { settings_.flatness = flatness; }
    FillRule windingRule() const { return settings_.windingRule; }
    void setWindingRule(FillRule rule) { settings_.windingRule = rule; }
    const std::vector<double>& lineDashPattern() const { return settings_.dashPattern; }
    double lineDashPhase() const { return settings_.dashPhase; }
    // An empty pattern draws solid lines. Lengths and phase are kept as floats, as they are
    // stored ("extraLineDashString").
    void setLineDash(std::span<const double> pattern, double phase);
    // The settings in the graphics layer's form.
    StrokeStyle strokeStyle() const;

    // MARK: Object

    // Same elements and same stroke settings.
    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override { return copyObject(); }

    // The elements as text, one command per element separated by single blanks: "M x y",
    // "L x y", "C x1 y1 x2 y2 x y" (platform order) and "Z", numbers in fixed point with six
    // decimals. Descriptions show it and the core stores paths in it.
    std::string elementsText() const;

    BezierPath() = default;

private:
    struct Element {
        BezierPathElement kind = BezierPathElement::MoveTo;
        Point points[3];
        friend bool operator==(const Element&, const Element&) = default;
    };
    static int pointCountOf(BezierPathElement kind);
    // The point where the contour of the last element started.
    Point lastContourStart() const;

    // The stroke settings, which copies and flattened copies take over as one.
    struct Settings {
        double lineWidth = DefaultLineWidth;
        LineCap lineCap = LineCap::Butt;
        LineJoin lineJoin = LineJoin::Miter;
        double miterLimit = DefaultMiterLimit;
        double flatness = DefaultFlatness;
        FillRule windingRule = FillRule::Winding;
        std::vector<double> dashPattern;
        double dashPhase = 0;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    std::vector<Element> elements_;
    Settings settings_;
};

} // namespace plat
