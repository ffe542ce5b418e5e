/*
 * Path geometry works here in two ways: bounding boxes read from a path or its stroke outline, and
 * staircase lines that follow an ideal segment on a grid. Both stroke box functions get their
 * outline from one shared helper and differ in the box they read from it. The staircase walker
 * knows nothing of paths: it hands each point to a callback through an opaque context, and the
 * path-building function supplies a callback that turns points into moves and lines. The debugging
 * display draws a path into an in-memory PDF, then writes the file and opens it.
 */
#include "basekit/graphics/CGEPathUtilities.h"

#include "basekit/graphics/CFETemporaryFileURL.h"
#include "platform/graphics/DataConsumer.h"
#include "platform/graphics/PDFContext.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <vector>

using namespace plat;

const CGELine CGELineUndefined = { 0, 0, 0 };
// Despite the name the axes are not zero vectors: they are the unit vectors (1, 0) and (0, 1),
// placed at the origin.
const CGEParallelogram CGEParallelogramZero = { 0, 0, 1, 0, 0, 1 };

namespace {

// The rectangle of the points seen so far, each carried through the transform first.
struct PointBounds {
    AffineTransform transform;
    Rect rect = rectNull();
    // Tells "no point yet" from a real rectangle: without any point the result stays null, while a
    // single point gives a rectangle of zero size at that point.
    bool first = true;

    void add(Point p)
    {
        p = pointApplyTransform(p, transform);
        if (first) {
            rect = Rect(p.x, p.y, 0, 0);
            first = false;
            return;
        }
        rectExtendToPoint(rect, p);
    }
};

// The outline of the stroke in the space `transform` maps into (see the header).
Ref<Path> strokeOutline(const Path* path, const AffineTransform* pathTransform, LineCap lineCap, LineJoin lineJoin,
    const double* dashLengths, double lineWidth, double miterLimit, double dashPhase, size_t dashCount,
    const AffineTransform* transform)
{
    // An empty reference means there is nothing to measure; both callers turn it into the null
    // rectangle.
    if (!path) return {};
    AffineTransform t = transform ? *transform : transformIdentity();
    if (!transformIsInvertible(t)) return {};
    // The square root of the determinant's size is the mean length scale of the transform.
    // Stroking happens before the transform, so destination lengths are divided by it: with a
    // scaling by 4 the determinant is 16 and the scale 4, a zero width becomes 0.25 and the
    // flatness 0.025, which the transform brings back to 1 and 0.1. The lower limit keeps these
    // divisions finite for nearly flat transforms.
    double scale = std::max(std::sqrt(std::fabs(transformDeterminant(t))), 1e-9);
    StrokeStyle style;
    // A width of zero (or less) is the thinnest line the destination shows: one unit of it.
    style.lineWidth = lineWidth > 0 ? lineWidth : 1 / scale;
    style.lineCap = lineCap;
    style.lineJoin = lineJoin;
    style.miterLimit = miterLimit;
    style.dashPhase = dashPhase;
    if (dashLengths && dashCount > 0) style.dashLengths.assign(dashLengths, dashLengths + dashCount);
    // The path transform is applied before stroking, so it moves the path's points but does not
    // scale the line width or the dashes.
    Ref<Path> placed
        = pathTransform ? path->copyByTransformingPath(*pathTransform) : Ref<Path>(const_cast<Path*>(path));
    // Curves are flattened to a tenth of a unit of the destination, as a context's stroke is.
    Ref<Path> outline = placed->copyByStrokingPath(style, 0.1 / scale);
    if (!outline) return {};
    return transform ? outline->copyByTransformingPath(t) : outline;
}

// The grid step g must not be zero. Halves round away from zero: on a grid of 1, 2.5 gives 3 and
// −2.5 gives −3.
double snapNearest(double v, double g) { return std::round(v / g) * g; }
double snapDown(double v, double g) { return std::floor(v / g) * g; }
double snapUp(double v, double g) { return std::ceil(v / g) * g; }

// One coordinate of an end of the line: `self` is the end's coordinate, `other` the other end's.
// The rules read the same for the start and the end once put in these terms.
double snapCoordinate(unsigned kind, double self, double other, double grid)
{
    // On a grid of 1, take a line from 2.3 to 7.8. Towards the other end gives 3 and 7, so the
    // line shrinks; away from it gives 2 and 8, so it grows. Equal coordinates have no direction,
    // so "towards" falls back to the nearest grid line.
    switch (kind) {
    case CGEPixelizationPointNearest:
        return snapNearest(self, grid);
    case CGEPixelizationPointTowardsOtherEnd:
        if (self > other) return snapDown(self, grid);
        if (self < other) return snapUp(self, grid);
        return snapNearest(self, grid);
    case CGEPixelizationPointAwayFromOtherEnd:
        // Away from the other end; ties go down.
        return self <= other ? snapDown(self, grid) : snapUp(self, grid);
    default:
        return self;
    }
}

// Handed to the point callback as its untyped context. The pointers are borrowed and need to last
// only for the one pixelizing call, which reports its points before it returns.
struct PixelizedPathContext {
    MutablePath* path;
    const AffineTransform* transform;
    bool startWithMove;
};

void addPixelizedPoint(void* context, unsigned type, double x, double y)
{
    auto* c = static_cast<PixelizedPathContext*>(context);
    switch (type) {
    case CGEPolylinePointFirst:
        if (c->startWithMove)
            c->path->moveToPoint({ x, y }, c->transform);
        else
            c->path->addLineToPoint({ x, y }, c->transform);
        break;
    case CGEPolylinePointInner:
    case CGEPolylinePointLast:
        c->path->addLineToPoint({ x, y }, c->transform);
        break;
    default:
        plat::log("Invalid / unsupported polyline point type.");
        break;
    }
}

} // namespace

Rect CGEPathGetBoundingBox(const Path* path, const AffineTransform* transform)
{
    if (!path) return rectNull();
    if (!transform || transformIsIdentity(*transform)) return path->boundingBox();
    PointBounds bounds { *transform };
    // Points are transformed one by one rather than the finished box, because the box of a rotated
    // box can be larger than the box of the rotated points.
    for (const PathElement& e : path->elements()) {
        switch (e.type) {
        case PathElementType::MoveToPoint:
        case PathElementType::AddLineToPoint:
            bounds.add(e.points[0]);
            break;
        case PathElementType::AddQuadCurveToPoint:
            bounds.add(e.points[0]);
            bounds.add(e.points[1]);
            break;
        case PathElementType::AddCurveToPoint:
            bounds.add(e.points[0]);
            bounds.add(e.points[1]);
            bounds.add(e.points[2]);
            break;
        // Closing returns to the subpath's start, which has already been counted.
        case PathElementType::CloseSubpath:
            break;
        default:
            plat::log("Unknown / unsupported path element type.");
            break;
        }
    }
    return bounds.rect;
}

Rect CGEPathGetPathBoundingBox(const Path* path) { return path ? path->pathBoundingBox() : rectNull(); }

Rect CGEPathGetStrokedPathBoundingBox(const Path* path, const AffineTransform* pathTransform, LineCap lineCap,
    LineJoin lineJoin, const double* dashLengths, double lineWidth, double miterLimit, double dashPhase,
    size_t dashCount, const AffineTransform* transform)
{
    Ref<Path> outline = strokeOutline(
        path, pathTransform, lineCap, lineJoin, dashLengths, lineWidth, miterLimit, dashPhase, dashCount, transform);
    return outline ? outline->pathBoundingBox() : rectNull();
}

Rect CGEPathGetStrokeBoundingBox(const Path* path, const AffineTransform* pathTransform, LineCap lineCap,
    LineJoin lineJoin, const double* dashLengths, double lineWidth, double miterLimit, double dashPhase,
    size_t dashCount, const AffineTransform* transform)
{
    Ref<Path> outline = strokeOutline(
        path, pathTransform, lineCap, lineJoin, dashLengths, lineWidth, miterLimit, dashPhase, dashCount, transform);
    return outline ? outline->boundingBox() : rectNull();
}

bool CGEPathContainsPoint(const Path* path, const AffineTransform* transform, Point point, bool evenOddFill)
{
    if (!path) return false;
    return path->containsPoint(point, evenOddFill ? FillRule::EvenOdd : FillRule::Winding, transform);
}

void CGEPathShow(const Path* path, const AffineTransform* transform)
{
    if (!path) return;
    auto file = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, "CGPathRef", path);
    if (!file) return;
    Ref<Path> shown = transform ? path->copyByTransformingPath(*transform) : Ref<Path>(const_cast<Path*>(path));
    // A negative inset grows the box, leaving a margin of 10 units on each side so that the
    // stroke's outer half is not cut off at the page edge.
    Rect box = rectInset(shown->boundingBox(), -10, -10);
    if (rectIsNull(box)) box = Rect(-10, -10, 20, 20);
    std::vector<uint8_t> bytes;
    if (auto pdf = PDFContext::createWithConsumer(DataConsumer::createWithBuffer(&bytes), &box)) {
        for (int page = 0; page < 3; ++page) {
            pdf->beginPage(&box);
            // The path and its colour are set anew on each page: in PDF, painting a path uses it
            // up, and a page does not inherit the graphics state of the one before.
            pdf->addPath(*shown);
            if (page == 0) {
                pdf->setRGBStrokeColor(0, 0.5, 0, 1);
                pdf->strokePath();
            } else {
                pdf->setRGBFillColor(0, 0.5, 0, 1);
                if (page == 1)
                    pdf->fillPath();
                else
                    pdf->eoFillPath();
            }
            pdf->endPage();
        }
        pdf->close();
        // The buffer is read only once the context writing into it has been closed and let go.
        pdf.reset();
        if (CFEWriteTemporaryFile(*file, bytes.data(), bytes.size())) CFEOpenWithDefaultApplication(*file);
    }
}

void CGEPolylinePixelizeLine(unsigned startPosition, unsigned endPosition, void* context,
    CGEPolylinePointFunction pointFunction, double x0, double y0, double x1, double y1, double gridWidth,
    double gridHeight, double givenStartX, double givenStartY)
{
    if (!pointFunction) return;
    auto report = [&](unsigned type, double x, double y) { pointFunction(context, type, x, y); };

    double sx, sy, ex, ey;
    if (startPosition == CGEPixelizationPointAsGiven) {
        sx = givenStartX, sy = givenStartY;
    } else if (startPosition <= CGEPixelizationPointAwayFromOtherEnd) {
        sx = snapCoordinate(startPosition, x0, x1, gridWidth);
        sy = snapCoordinate(startPosition, y0, y1, gridHeight);
    } else {
        plat::log("Invalid / unsupported pixelization point position.");
        sx = x0, sy = y0;
    }
    if (endPosition == CGEPixelizationPointAsGiven) {
        ex = x1, ey = y1;
    } else if (endPosition <= CGEPixelizationPointAwayFromOtherEnd) {
        // The arguments are swapped compared with the start, so that "other end" means the start
        // here. Both ends are snapped against the unsnapped coordinates, so neither result depends
        // on the other.
        ex = snapCoordinate(endPosition, x1, x0, gridWidth);
        ey = snapCoordinate(endPosition, y1, y0, gridHeight);
    } else {
        plat::log("Invalid / unsupported pixelization point position.");
        ex = x1, ey = y1;
    }

    report(CGEPolylinePointFirst, sx, sy);
    // One hundredth of a grid cell counts as no distance, so rounding errors neither create a
    // corner nor cost an extra step. If the snapped ends agree in either axis, just the first and
    // last points are reported.
    double tx = 0.01 * gridWidth, ty = 0.01 * gridHeight;
    bool straight = std::fabs(ex - sx) <= tx || std::fabs(ey - sy) <= ty;
    if (!straight) {
        // Handling this case apart also keeps the slope below from dividing by zero. It arises
        // when the ends snap differently: x0 = x1 = 2.6 on a grid of 1 gives 3 for a nearest start
        // and 2 for an end snapped away.
        if (x0 == x1 || y0 == y1) {
            // The segment is axis-parallel but snapping moved its ends apart in both axes: one
            // corner joins them.
            report(CGEPolylinePointInner, ex, sy);
        } else {
            // Follow the ideal line through the unsnapped ends, one grid step at a time, and
            // report only the corners of the staircase.
            double m = (y1 - y0) / (x1 - x0);
            double c = y1 - m * x1;
            double x = sx, y = sy;
            double stepX = ex > sx ? gridWidth : -gridWidth;
            double stepY = ey > sy ? gridHeight : -gridHeight;
            double lastX = sx, lastY = sy;
            double remainingX = std::fabs(ex - sx), remainingY = std::fabs(ey - sy);
            // Each round compares how far a row step and a column step would land from the ideal
            // line, measured vertically, and takes the nearer; ties take the column step. From (0,
            // 0) to (4, 2) on a grid of 1 the points reported are (0, 0), (1, 0), (1, 1), (3, 1),
            // (3, 2), (4, 2).
            while (remainingX > tx && remainingY > ty) {
                double offRow = std::fabs(m * x + c - (y + stepY));
                double offColumn = std::fabs(m * (x + stepX) + c - y);
                if (offRow < offColumn) {
                    // A changed x since the last reported point means a horizontal run ends here,
                    // so this is a corner. Further steps in the same direction report nothing; the
                    // column branch mirrors this with y.
                    if (std::fabs(lastX - x) > tx) {
                        report(CGEPolylinePointInner, x, y);
                        lastX = x, lastY = y;
                    }
                    y += stepY;
                    remainingY -= gridHeight;
                } else {
                    if (std::fabs(lastY - y) > ty) {
                        report(CGEPolylinePointInner, x, y);
                        lastX = x, lastY = y;
                    }
                    x += stepX;
                    remainingX -= gridWidth;
                }
            }
            // One axis has now arrived while the other still has distance left, so the final
            // corner is here and a straight run leads to the end.
            report(CGEPolylinePointInner, x, y);
        }
    }
    report(CGEPolylinePointLast, ex, ey);
}

void CGEPathAddPixelizedLine(MutablePath* path, const AffineTransform* transform, unsigned startPosition,
    unsigned endPosition, double x0, double y0, double x1, double y1, double gridWidth, double gridHeight)
{
    if (!path) return;
    PixelizedPathContext context { path, transform, startPosition != CGEPixelizationPointAsGiven };
    Point given;
    if (!context.startWithMove) {
        given = path->currentPoint();
        // The current point is already in the path's transformed space, and the callback applies
        // the transform to whatever it is given. Undoing it first makes the line start where the
        // path stands: with a scaling by 2, (10, 6) becomes (5, 3) and is added as (10, 6) again.
        if (transform) given = pointApplyTransform(given, transformInvert(*transform));
    }
    CGEPolylinePixelizeLine(startPosition, endPosition, &context, addPixelizedPoint, x0, y0, x1, y1, gridWidth,
        gridHeight, given.x, given.y);
}
