/*
 * Turns line segments into runs of horizontal and vertical steps on a grid. The path function
 * flattens curves, then hands each line to the append function, which walks from the result's
 * current point to the rounded end. The unrounded start of the line goes along too, so the stairs
 * follow the true slope and not the one between rounded corners.
 */
#include "paintkit/core/NSBezierPath+BTPixelization.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Format.h"

#include <cmath>

namespace {

// Guards the divisions by the step: zero, negative, infinite and NaN sides all fail.
bool isUsableStep(plat::Size step)
{
    return std::isfinite(step.width) && std::isfinite(step.height) && step.width > 0 && step.height > 0;
}

plat::Point roundedToGrid(plat::Point p, plat::Size step)
{
    // With a step of 2, 4.9 becomes 2.45, then 2, then 4. Halves go away from zero, so 5 becomes 6
    // and -5 becomes -6.
    return plat::Point(std::round(p.x / step.width) * step.width, std::round(p.y / step.height) * step.height);
}

} // namespace

void BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(
    plat::BezierPath& path, plat::Point point, plat::Point otherPoint, plat::Size step)
{
    if (!plat::pointIsFinite(point)) return;
    if (!isUsableStep(step)) {
        path.lineToPoint(point);
        return;
    }
    plat::Point target = roundedToGrid(point, step);
    // A finite point can still overflow when divided by a tiny step.
    if (!plat::pointIsFinite(target)) return;
    plat::Point c = path.currentPoint();
    // Within a tenth of a cell counts as the same column. The current x is kept, so the line is
    // exactly vertical.
    if (std::fabs(target.x - c.x) <= 0.1 * step.width) {
        path.lineToPoint(plat::Point(c.x, target.y));
        return;
    }
    if (std::fabs(target.y - c.y) <= 0.1 * step.height) {
        path.lineToPoint(plat::Point(target.x, c.y));
        return;
    }
    double columns = std::fabs(target.x - c.x) / step.width, rows = std::fabs(target.y - c.y) / step.height;
    if (!plat::pointIsFinite(otherPoint) || columns + rows > double(BTPixelizationMaxSteps)) {
        path.lineToPoint(target);
        return;
    }

    // The stairs follow y = k·x + m through the two points.
    double k = (point.y - otherPoint.y) / (point.x - otherPoint.x);
    double m = point.y - k * point.x;
    double stepX = c.x < target.x ? step.width : -step.width;
    double stepY = c.y < target.y ? step.height : -step.height;
    double nextX = c.x + stepX, nextY = c.y + stepY;
    // Each budget is the distance left after that axis's first step, and the small negative ends
    // absorb rounding errors. From 0 to 2 in steps of 1 the budget runs 1, 0, -1, which gives two
    // steps.
    double budgetX = std::fabs(target.x - nextX), budgetY = std::fabs(target.y - nextY);
    double endX = -0.1 * step.width, endY = -0.1 * step.height;
    while (budgetX >= endX || budgetY >= endY) {
        // A vertical line through the two points (k infinite) leaves the comparison undecided;
        // an axis whose budget is spent takes no more steps, so the walk always ends.
        bool vertical = std::fabs(k * c.x + m - nextY) < std::fabs(k * nextX + m - c.y);
        if (budgetY < endY)
            vertical = false;
        else if (budgetX < endX)
            vertical = true;
        if (vertical) {
            path.lineToPoint(plat::Point(c.x, nextY));
            c.y = nextY;
            budgetY -= step.height;
            nextY += stepY;
        } else {
            path.lineToPoint(plat::Point(nextX, c.y));
            c.x = nextX;
            budgetX -= step.width;
            nextX += stepX;
        }
    }
}

plat::Ref<plat::BezierPath> BT_bezierPathByPixelizingPathWithStep(const plat::BezierPath& path, plat::Size step)
{
    // Flattening replaces curves by lines, so moves, lines and closes are what the switch has to
    // handle.
    auto flat = path.bezierPathByFlatteningPath();
    auto result = plat::BezierPath::bezierPath();
    plat::Point remembered;
    for (size_t i = 0; i < flat->elementCount(); ++i) {
        plat::Point p[3];
        switch (flat->elementAtIndex(i, p)) {
        case plat::BezierPathElement::MoveTo:
            result->moveToPoint(isUsableStep(step) ? roundedToGrid(p[0], step) : p[0]);
            remembered = p[0];
            break;
        case plat::BezierPathElement::LineTo:
            BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(*result, p[0], remembered, step);
            remembered = p[0];
            break;
        case plat::BezierPathElement::ClosePath:
            // Ends where it starts (at the last point); the closing segment itself stays straight.
            BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(
                *result, remembered, remembered, step);
            result->closePath();
            break;
        default:
            plat::log("Unknown bezier path lement.");
            break;
        }
    }
    return result;
}
