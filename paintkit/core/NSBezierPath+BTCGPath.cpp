/*
 * Copies a path element by element into a new object of the other kind, leaving the source as it
 * was.
 */
#include "paintkit/core/NSBezierPath+BTCGPath.h"

plat::Ref<plat::MutablePath> BT_coreGraphicsPath(const plat::BezierPath& path)
{
    auto result = plat::MutablePath::create();
    path.addToGraphicsPath(*result);
    return result;
}

plat::Ref<plat::BezierPath> BT_bezierPathWithCGPath(const plat::Path& path)
{
    auto result = plat::BezierPath::bezierPath();
    for (const plat::PathElement& e : path.elements()) {
        switch (e.type) {
        case plat::PathElementType::MoveToPoint:
            result->moveToPoint(e.points[0]);
            break;
        case plat::PathElementType::AddLineToPoint:
            result->lineToPoint(e.points[0]);
            break;
        case plat::PathElementType::AddQuadCurveToPoint:
            // An element stores its end point last, while curveToPoint takes it first: here
            // points[1] is the end and points[0] the control point.
            result->curveToPoint(e.points[1], e.points[0], e.points[0]);
            break;
        case plat::PathElementType::AddCurveToPoint:
            // Here points[2] is the end, with the two controls kept in their order.
            result->curveToPoint(e.points[2], e.points[0], e.points[1]);
            break;
        case plat::PathElementType::CloseSubpath:
            result->closePath();
            break;
        }
    }
    return result;
}
