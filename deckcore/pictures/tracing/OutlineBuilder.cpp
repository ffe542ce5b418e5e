/*
 * Filters the boundary points that arrive one or two at a time, so that an outline receives them
 * merged, thinned, or marked with chain ends. Apart from the exact filter, each builder keeps
 * recent points in `pending` and measures them against a chord, a turn or a fitted line when a new
 * point comes in. In the distance and angle filters a pending point may not be in the outline yet,
 * and a one-point call ends the wait. Because `pending` lasts between calls, `clearOutline` has to
 * run before each new outline, or its first measurement would start from a point of the previous
 * one.
 */
#include "deckcore/pictures/tracing/OutlineBuilder.h"

#include <cmath>
#include <cstdio>

namespace {

void printPoints(const std::vector<CGPoint>& points)
{
    for (const CGPoint& p : points) std::printf("x = %f    y = %f \n", double(p.x), double(p.y));
}

} // namespace

// MARK: Base

void OutlineBuilder::putCoordinate(CGPoint, Outline&) { }
void OutlineBuilder::putCoordinate(CGPoint, CGPoint, Outline&) { }
void OutlineBuilder::clearOutline() { }
void OutlineBuilder::setSmoothTolerance(float) { }
void OutlineBuilder::clearAll() { }

// The limit is strict: with a start row of 10, points at y 9, 10 and 11 are near, while 8 and 12
// are not.
bool OutlineBuilder::isNearStartRow(CGPoint p) const { return std::fabs(p.y - float(startY)) < 2; }

// The object comes from `new` and belongs to the caller. The enum can hold any 32-bit value, so an
// unlisted one leaves the switch and gives null.
OutlineBuilder* OutlineBuilder::create(SmoothingType type, float tolerance)
{
    switch (type) {
    case SmoothingType::OBExact:
        return new OBExact;
    case SmoothingType::OBDist:
        return new OBDist(tolerance);
    case SmoothingType::OBAngle:
        return new OBAngle(tolerance);
    case SmoothingType::OBBestFit_Float:
        return new OBBestFit_Float(tolerance);
    case SmoothingType::OBBestFit_Int:
        return new OBBestFit_Int(tolerance);
    }
    return nullptr;
}

OutlineBuilder* OutlineBuilder::create(SmoothingType type)
{
    switch (type) {
    case SmoothingType::OBExact:
        return new OBExact;
    case SmoothingType::OBDist:
        return new OBDist;
    case SmoothingType::OBAngle:
        return new OBAngle;
    case SmoothingType::OBBestFit_Float:
        return new OBBestFit_Float;
    case SmoothingType::OBBestFit_Int:
        return new OBBestFit_Int;
    }
    return nullptr;
}

// MARK: OBExact

void OBExact::add(CGPoint p, Outline& outline)
{
    const size_t n = outline.size();
    // A direction needs two stored points. With (0,0), (0,1) in the outline, (0,2) replaces the
    // second and leaves (0,0), (0,2); a following (1,2) shares neither line and is appended.
    if (n >= 2) {
        const CGPoint& a = outline[n - 2];
        const CGPoint& b = outline[n - 1];
        // A point going on in the direction of the last step only moves the step's end.
        if ((a.x == b.x && b.x == p.x) || (a.y == b.y && b.y == p.y)) {
            outline[n - 1] = p;
            return;
        }
    }
    outline.push_back(p);
}

void OBExact::putCoordinate(CGPoint p, Outline& outline) { add(p, outline); }

void OBExact::putCoordinate(CGPoint p, CGPoint corner, Outline& outline)
{
    add(p, outline);
    add(corner, outline);
}

// MARK: OBDist

float OBDist::distanceBetweenVectorABAndPointC(CGPoint a, CGPoint p, CGPoint c)
{
    // The cross product of the chord and the vector from p to c is divided by the chord's length.
    // For a = (0,0), p = (3,4), c = (0,4) that is 12 / 5 = 2.4.
    const float dx = a.x - p.x, dy = a.y - p.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return 0;
    return std::fabs((c.x - p.x) * dy - (c.y - p.y) * dx) / length;
}

void OBDist::putCoordinate(CGPoint p, CGPoint corner, Outline& outline)
{
    // The chord starts at the last point written; the first point of an outline is written at once.
    if (pending.empty() && !outline.empty()) pending.push_back(outline.back());
    if (outline.empty()) outline.push_back(p);
    if (pending.empty()) {
        pending.push_back(p);
        return;
    }
    // The front of `pending` is already in the outline and the entries after it are waiting, so
    // the loop starts at 1. With the front alone there is nothing to measure and p simply joins
    // the waiting points.
    const CGPoint a = pending.front();
    for (size_t i = 1; i < pending.size(); ++i) {
        if (isNearStartRow(p)) {
            // Near the row where the outline began every point is kept, so that the outline
            // closes on its exact start.
            outline.push_back(pending.back());
            outline.push_back(p);
            outline.push_back(corner);
            pending.clear();
            return;
        }
        // Every waiting point is measured again because each new p swings the chord. On a break
        // the last waiting point is written, and the next two-point call picks it up from the
        // outline as the start of its chord.
        if (distanceBetweenVectorABAndPointC(a, p, pending[i]) > smoothTolerance) {
            outline.push_back(pending.back());
            pending.clear();
            return;
        }
    }
    pending.push_back(p);
}

void OBDist::putCoordinate(CGPoint p, Outline& outline)
{
    // A single pending point is the chord's start, which the outline already holds; writing it
    // again would duplicate it.
    if (pending.size() >= 2) outline.push_back(pending.back());
    outline.push_back(p);
    pending.clear();
}

// MARK: OBAngle

float OBAngle::distanceBetweenAandB(CGPoint a, CGPoint b)
{
    if (a == b) return 0.0001f;
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

float OBAngle::vectorMultiply(CGPoint a, CGPoint b, CGPoint c)
{
    // With y growing downwards, going right and then down, (0,0), (1,0), (1,1), gives +1; going
    // down and then right, (0,0), (0,1), (1,1), gives -1. A repeated point makes the cross product
    // 0, and so the result 0.
    const float cross = (b.x - a.x) * (c.y - b.y) - (c.x - b.x) * (b.y - a.y);
    return cross / distanceBetweenAandB(a, b) / distanceBetweenAandB(b, c);
}

void OBAngle::putCoordinate(CGPoint p, CGPoint corner, Outline& outline)
{
    if (isNearStartRow(p)) {
        if (!pending.empty()) outline.push_back(pending.back());
        outline.push_back(p);
        outline.push_back(corner);
        pending.clear();
        return;
    }
    if (pending.empty()) {
        if (!outline.empty()) {
            pending.push_back(outline.back());
            pending.push_back(corner);
        } else {
            pending.push_back(p);
        }
        return;
    }
    if (pending.size() == 1) {
        pending.push_back(p);
        return;
    }
    pending.push_back(corner);
    // Only the last three points are compared, so turns do not add up: at a tolerance of 0.3,
    // successive turns of 0.2 are all dropped. At a tolerance of 0 no turn passes the test below
    // and b is written each time.
    const size_t n = pending.size();
    const CGPoint a = pending[n - 3], b = pending[n - 2], c = pending[n - 1];
    const float s = vectorMultiply(a, b, c);
    // Only small turns one way are smoothed away; a turn the other way always keeps its point.
    if (s >= 0 && s < smoothTolerance) return;
    outline.push_back(b);
    pending.clear();
}

void OBAngle::putCoordinate(CGPoint p, Outline& outline)
{
    // Here the tolerance is compared with a distance in columns, not with a sine: the last pending
    // point is written only if it lies further than that from p sideways.
    if (!pending.empty() && std::fabs(p.x - pending.back().x) > smoothTolerance) outline.push_back(pending.back());
    outline.push_back(p);
    pending.clear();
}

// MARK: OBBestFit_Float

void OBBestFit_Float::clearOutline()
{
    // Both lists describe the same outline, and the chain ends are indexes into it, so they must
    // be emptied together.
    pending.clear();
    chainEnds.clear();
}

void OBBestFit_Float::add(CGPoint p, Outline& outline)
{
    if (outline.empty()) {
        outline.push_back(p);
        chainEnds.push_back(0);
    }
    if (pending.empty()) {
        pending.push_back(p);
        return;
    }
    // A repeated point would add an outline entry without length, so it is dropped before it gets
    // an index.
    if (p == pending.back()) return;
    outline.push_back(p);
    const int32_t index = int32_t(outline.size() - 1);
    const CGPoint a = pending.front();
    for (size_t i = 1; i < pending.size(); ++i) {
        if (distanceBetweenVectorABAndPointC(a, p, pending[i]) > smoothTolerance) {
            // The chain ends before p: a new one starts at the point before p.
            const CGPoint before = outline[outline.size() - 2];
            pending.clear();
            pending.push_back(before);
            pending.push_back(p);
            // The previous entry already names the point before p, which both chains share. If
            // points 0 to 3 form a chain and point 4 breaks it, the ends go from 0, 3 to 0, 3, 4;
            // a fitting point 5 then makes them 0, 3, 5.
            chainEnds.push_back(index);
            return;
        }
    }
    if (pending.size() == 1 || chainEnds.empty())
        chainEnds.push_back(index);
    else
        chainEnds.back() = index;
    pending.push_back(p);
}

void OBBestFit_Float::putCoordinate(CGPoint p, Outline& outline) { add(p, outline); }

void OBBestFit_Float::putCoordinate(CGPoint p, CGPoint corner, Outline& outline)
{
    add(p, outline);
    add(corner, outline);
}

void OBBestFit_Float::printInfo(const Outline& outline) const
{
    std::printf("\n==================================================");
    std::printf("Current Outline: ");
    printPoints(outline);
    std::printf("\nLocal current Outline: ");
    printPoints(pending);
    std::printf("\nIndex: ");
    for (int32_t e : chainEnds) std::printf("index = %f \n", double(e));
}

// MARK: OBBestFit_Int

double OBBestFit_Int::distanceBetweenLineAndPoint(double k, double m, CGPoint p)
{
    // For m = 0.75, k = 0 and the point (0,5) this is 5 / 1.25 = 4. The divisor is at least 1, so
    // it cannot be zero.
    return std::fabs(double(p.x) * m - double(p.y) + k) / std::sqrt(m * m + 1);
}

void OBBestFit_Int::add(CGPoint p, Outline& outline)
{
    if (outline.size() <= 1) outline.push_back(p);
    if (pending.size() <= 1) {
        pending.push_back(p);
        return;
    }
    if (p == pending.back()) return;
    pending.push_back(p);
    // The outline's last entry is the movable end of the current chain, so a chain that keeps
    // fitting adds no further entries.
    outline.back() = p;

    // The least-squares line y = m·x + k of the pending points.
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (const CGPoint& q : pending) {
        sx += q.x;
        sy += q.y;
        sxy += double(q.x * q.y);
        sxx += double(q.x * q.x);
    }
    const double n = double(pending.size());
    const double den = n * sxx - sx * sx;
    // Points on one vertical line have no such line; their chain never breaks.
    if (den == 0) return;
    const double k = (sxx * sy - sx * sxy) / den;
    const double m = (n * sxy - sx * sy) / den;
    // Adding p shifts the whole line, so earlier points are tested again too. For (0,0), (1,1),
    // (2,0) the line is y = 1/3 and the middle point lies 2/3 away: a tolerance of 0.5 breaks the
    // chain, fixes (1,1) and makes (2,0) the new movable end.
    for (const CGPoint& q : pending) {
        if (distanceBetweenLineAndPoint(k, m, q) > double(smoothTolerance)) {
            const CGPoint a = pending[pending.size() - 2];
            outline.back() = a;
            outline.push_back(p);
            pending.clear();
            pending.push_back(a);
            pending.push_back(p);
            return;
        }
    }
}

void OBBestFit_Int::putCoordinate(CGPoint p, Outline& outline) { add(p, outline); }

void OBBestFit_Int::putCoordinate(CGPoint p, CGPoint corner, Outline& outline)
{
    add(p, outline);
    add(corner, outline);
}

void OBBestFit_Int::printInfo(const Outline& outline) const
{
    std::printf("\n==================================================");
    std::printf("Current Outline: ");
    printPoints(outline);
    std::printf("\nLocal current Outline: ");
    printPoints(pending);
}
