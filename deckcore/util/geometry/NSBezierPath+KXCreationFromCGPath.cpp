/*
 * Carries elements between bezier paths and graphics paths. One direction lets the bezier path add
 * itself to a private mutable path and returns a copy; the other replays the elements in order
 * onto a new bezier path. That walk tracks the current point and the subpath's start in
 * untransformed coordinates, because a quadratic curve can only be converted from its starting
 * point.
 */
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "platform/graphics/Geometry.h"

using plat::PathElementType;
using plat::Point;

plat::Ref<plat::Path> quorCGPath(const plat::BezierPath& path)
{
    if (path.isEmpty()) return nullptr;
    auto cgPath = plat::MutablePath::create();
    path.addToGraphicsPath(*cgPath);
    return cgPath->copy();
}

plat::Ref<plat::BezierPath> quorBezierPathWithCGPath(const plat::Path& path)
{
    return quorBezierPathWithCGPathAffineTransform(path, plat::transformIdentity());
}

plat::Ref<plat::BezierPath> quorBezierPathWithCGPathAffineTransform(
    const plat::Path& path, const plat::AffineTransform& transform)
{
    auto result = plat::BezierPath::bezierPath();
    Point current, subpathStart;
    for (const plat::PathElement& e : path.elements()) {
        auto t = [&](Point p) { return plat::pointApplyTransform(p, transform); };
        switch (e.type) {
        case PathElementType::MoveToPoint:
            current = subpathStart = e.points[0];
            result->moveToPoint(t(current));
            break;
        case PathElementType::AddLineToPoint:
            current = e.points[0];
            result->lineToPoint(t(current));
            break;
        case PathElementType::AddCurveToPoint:
            result->curveToPoint(t(e.points[2]), t(e.points[0]), t(e.points[1]));
            current = e.points[2];
            break;
        case PathElementType::AddQuadCurveToPoint: {
            // The cubic curve through the same points: control points two thirds of the way
            // from each end towards the quadratic control point.
            Point q = e.points[0], end = e.points[1];
            // With current (0, 0), q (3, 3) and end (6, 0), c1 is (2, 2) and c2 is (4, 2). The
            // transform can wait until afterwards because affine maps keep ratios along a line.
            Point c1 { current.x + 2.0 / 3.0 * (q.x - current.x), current.y + 2.0 / 3.0 * (q.y - current.y) };
            Point c2 { end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y) };
            result->curveToPoint(t(end), t(c1), t(c2));
            current = end;
            break;
        }
        case PathElementType::CloseSubpath:
            // Plain closePath, not quorClosePath, so no closing line is added that the source
            // lacks.
            result->closePath();
            // The graphics path's current point is back at the subpath's start.
            current = subpathStart;
            break;
        }
    }
    return result;
}
