/*
 * Measures how near a point comes to a path and where along the path the nearest spot lies. The
 * path is walked once, with the end of one element carried along as the start of the next. Lines
 * are measured directly and curves as a run of chords, and both go through the same point-to-line
 * helper, which feeds one running best candidate. The tolerance is applied to that candidate after
 * the walk.
 */
#include "deckcore/util/geometry/NSBezierPath+KXHitTesting.h"

#include <cmath>

using plat::Point;
using Kind = plat::BezierPathElement;

double quorDistanceSquared(Point p, Point q)
{
    double dx = q.x - p.x, dy = q.y - p.y;
    return dx * dx + dy * dy;
}

void quorDistanceToABFromC(Point a, Point b, Point c, double* distance, double* u)
{
    double l2 = quorDistanceSquared(a, b);
    double d, t;
    if (l2 > 0) {
        // The projection of C − A on B − A over the squared length. With A (0, 0), B (10, 0) and C
        // (3, 4), t is 30 / 100 = 0.3, the foot is (3, 0) and d is 4. t is not clamped, so callers
        // must check its range themselves.
        t = ((c.x - a.x) * (b.x - a.x) + (c.y - a.y) * (b.y - a.y)) / l2;
        Point foot { a.x + t * (b.x - a.x), a.y + t * (b.y - a.y) };
        d = std::sqrt(quorDistanceSquared(c, foot));
    } else {
        // −1 lies outside the range the hit test accepts, so a zero-length segment never becomes a
        // candidate.
        t = -1;
        d = std::sqrt(quorDistanceSquared(c, a));
    }
    if (distance) *distance = d;
    if (u) *u = t;
}

bool quorPathContainsPointToleranceIndexRelativeDistance(
    const plat::BezierPath& path, Point point, double tolerance, size_t* index, double* relativeDistance)
{
    size_t n = path.elementCount();
    if (n < 2) return false;
    bool found = false;
    double best = 0, bestU = 0;
    size_t bestIndex = 0;
    auto consider = [&](Point a, Point b, size_t elementIndex, double pieceStart, double pieceCount) {
        double d, u;
        quorDistanceToABFromC(a, b, point, &d, &u);
        // The range is half open, so a foot exactly on a joint counts for the segment that starts
        // there. Of two equally near segments the earlier one stays.
        if (u >= 0 && u < 1 && (!found || d < best)) {
            found = true;
            best = d;
            bestIndex = elementIndex;
            // Chords count equally whatever their length: halfway along the third of 4 chords
            // gives (2 + 0.5) / 4 = 0.625.
            bestU = (pieceStart + u) / pieceCount;
        }
    };
    Point p[3];
    path.elementAtIndex(0, p);
    Point prev = p[0];
    for (size_t e = 1; e < n; ++e) {
        Kind kind = path.elementAtIndex(e, p);
        Point cur;
        switch (kind) {
        case Kind::LineTo:
            cur = p[0];
            consider(prev, cur, e - 1, 0, 1);
            break;
        case Kind::CurveTo: {
            // A curve is measured along its chords, flattened with the path's flatness.
            cur = p[2];
            auto curve = plat::BezierPath::bezierPath();
            curve->setFlatness(path.flatness());
            curve->moveToPoint(prev);
            curve->curveToPoint(p[2], p[0], p[1]);
            auto chords = curve->bezierPathByFlatteningPath();
            size_t count = chords->elementCount();
            Point from = prev;
            for (size_t i = 1; i < count; ++i) {
                Point q[3];
                chords->elementAtIndex(i, q);
                consider(from, q[0], e - 1, double(i - 1), double(count - 1));
                from = q[0];
            }
            break;
        }
        case Kind::MoveTo:
            cur = p[0];
            break;
        case Kind::ClosePath:
            break; // the move that follows sets the point again
        }
        prev = cur;
    }
    if (!found || !(tolerance > best)) return false;
    if (index) *index = bestIndex;
    if (relativeDistance) *relativeDistance = bestU;
    return true;
}
