// The bezier path of the core: every vector outline (vector graphics, crop and clip paths of
// pictures, line endings, traced shapes) is one of these. It stands in for the platform's bezier
// path class, whose extension groups live in the NSBezierPath+... files beside it, and it stores
// under the platform class's name ("NSBezierPath").
//
// A path is an ordered list of elements (move, line, curve, close) plus its stroke settings.
// It keeps its own element list instead of a plat::Path because its element model differs from
// a graphics path's:
//   - closing a contour appends a close element AND a move back to the contour's start, so a
//     path whose last contour is closed ends with close, move;
//   - a move right after a move replaces it (so the move of a close, followed by a new move,
//     leaves one move, and stored forms that write that move read back equal);
//   - points are 32-bit floats, as every geometry value of the core and the stored forms are:
//     coordinates are rounded to float precision as they enter the path.
// `quorCGPath` (NSBezierPath+KXCreationFromCGPath.h) hands the outline to the graphics layer.
//
// Curve points are kept in the platform's order: first control point, second control point,
// end point (NSBezierPath+KXExtensions.h gives the core's uniform order, end point first).
#pragma once

#include <span>
#include <vector>

#include "deckcore/util/EXKeyValueCoding.h"
#include "platform/graphics/Path.h"

enum class KXBezierPathElement : int {
    MoveTo = 0,
    LineTo = 1,
    CurveTo = 2,
    ClosePath = 3,
};

class KXBezierPath : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXBezierPath, plat::Object)
public:
    // The platform's defaults of a new path.
    static constexpr double DefaultLineWidth = 1.0;
    static constexpr double DefaultMiterLimit = 10.0;
    static constexpr double DefaultFlatness = 0.6;

    static plat::Ref<KXBezierPath> bezierPath();
    static plat::Ref<KXBezierPath> bezierPathWithRect(const plat::Rect& rect);
    static plat::Ref<KXBezierPath> bezierPathWithOvalInRect(const plat::Rect& rect);

    // MARK: Elements

    size_t elementCount() const { return elements_.size(); }
    bool isEmpty() const { return elements_.empty(); }
    // The kind of the element and, when `points` is given, its points in the platform's order
    // (one for a move or line, three for a curve, none for a close). An index past the end
    // raises the range exception.
    KXBezierPathElement elementAtIndex(size_t index, plat::Point* points = nullptr) const;
    // Replaces the points of the element (platform order, as many as the kind has). An index
    // past the end raises the range exception.
    void setAssociatedPointsAtIndex(const plat::Point* points, size_t index);

    // A move right after a move replaces that move.
    void moveToPoint(plat::Point point);
    // Lines and curves continue from the current point; on an empty path, where there is none,
    // the element's end point starts the path as a move instead.
    void lineToPoint(plat::Point point);
    void curveToPoint(plat::Point end, plat::Point control1, plat::Point control2);
    // Appends a close and a move back to the start of the contour. Nothing happens on an empty
    // path or when the last contour is already closed and nothing followed its closing move.
    void closePath();
    void removeAllPoints();
    // The end point of the last element; the zero point for an empty path.
    plat::Point currentPoint() const;

    void appendBezierPath(const KXBezierPath& other);
    // A closed contour: move to the minimum corner, lines counterclockwise (in a y-up space).
    void appendBezierPathWithRect(const plat::Rect& rect);
    // A closed contour of four curves starting at the rightmost point, counterclockwise.
    void appendBezierPathWithOvalInRect(const plat::Rect& rect);
    // An arc of the circle around `center`, angles in degrees, counterclockwise (increasing
    // angles) unless `clockwise`. With a current point a line joins it to the arc's start,
    // otherwise the arc starts with a move. A sweep of 360 degrees or more draws a full circle.
    void appendBezierPathWithArcWithCenter(plat::Point center, double radius, double startAngle, double endAngle,
                                           bool clockwise);

    void transformUsingAffineTransform(const plat::AffineTransform& transform);

    // The extent of the outline: element points (moves included) and the curves' extremes,
    // control points not counted. The zero rectangle for an empty path.
    plat::Rect bounds() const;
    // Every point of every element, control points included.
    plat::Rect controlPointBounds() const;
    // Whether the filled outline contains the point, by the winding rule.
    bool containsPoint(plat::Point point) const;
    // A copy whose curves are replaced by lines within the path's flatness (the close and
    // move elements stay as they are).
    plat::Ref<KXBezierPath> bezierPathByFlatteningPath() const;

    // Whether both paths have the same elements with the same points (stroke settings aside).
    bool hasSameElementsAs(const KXBezierPath& other) const;
    // Adds the elements to a graphics path (through `transform` when given): moves, lines,
    // cubic curves and closes, one for one.
    void addToGraphicsPath(plat::MutablePath& path, const plat::AffineTransform* transform = nullptr) const;

    // MARK: Stroke settings

    double lineWidth() const { return settings_.lineWidth; }
    void setLineWidth(double width) { settings_.lineWidth = width; }
    plat::LineCap lineCapStyle() const { return settings_.lineCap; }
    void setLineCapStyle(plat::LineCap cap) { settings_.lineCap = cap; }
    plat::LineJoin lineJoinStyle() const { return settings_.lineJoin; }
    void setLineJoinStyle(plat::LineJoin join) { settings_.lineJoin = join; }
    double miterLimit() const { return settings_.miterLimit; }
    void setMiterLimit(double limit) { settings_.miterLimit = limit; }
    double flatness() const { return settings_.flatness; }
    void setFlatness(double flatness) { settings_.flatness = flatness; }
    plat::FillRule windingRule() const { return settings_.windingRule; }
    void setWindingRule(plat::FillRule rule) { settings_.windingRule = rule; }
    const std::vector<double>& lineDashPattern() const { return settings_.dashPattern; }
    double lineDashPhase() const { return settings_.dashPhase; }
    // An empty pattern draws solid lines.
    void setLineDash(std::span<const double> pattern, double phase);
    // The settings in the graphics layer's form.
    plat::StrokeStyle strokeStyle() const;

    // MARK: Object

    // Same elements and same stroke settings.
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override { return copyObject(); }

    // MARK: Stored form (see NSBezierPath+EXKeyValueCoding.h)

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    KXBezierPath() = default;

private:
    struct Element {
        KXBezierPathElement kind = KXBezierPathElement::MoveTo;
        plat::Point points[3];
        friend bool operator==(const Element&, const Element&) = default;
    };
    static int pointCountOf(KXBezierPathElement kind);
    // The point where the contour of the last element started.
    plat::Point lastContourStart() const;

    // The stroke settings, which copies and flattened copies take over as one.
    struct Settings {
        double lineWidth = DefaultLineWidth;
        plat::LineCap lineCap = plat::LineCap::Butt;
        plat::LineJoin lineJoin = plat::LineJoin::Miter;
        double miterLimit = DefaultMiterLimit;
        double flatness = DefaultFlatness;
        plat::FillRule windingRule = plat::FillRule::Winding;
        std::vector<double> dashPattern;
        double dashPhase = 0;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    std::vector<Element> elements_;
    Settings settings_;
};
