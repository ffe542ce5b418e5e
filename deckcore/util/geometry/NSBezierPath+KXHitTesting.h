// Hit testing of outlines made of straight segments (line endings, polylines, traced shapes).
#pragma once

#include "platform/graphics/BezierPath.h"

// (Q.x − P.x)² + (Q.y − P.y)².
double quorDistanceSquared(plat::Point p, plat::Point q);
// The distance from C to the line through A and B, and where the foot of the perpendicular
// lies along it (u 0 at A, 1 at B). When A and B coincide: u −1 and the distance from C to A.
void quorDistanceToABFromC(plat::Point a, plat::Point b, plat::Point c, double* distance, double* u);
// Whether the point lies within `tolerance` (strictly) of a segment of the path. Lines are
// measured as they are and curves as their flattened chords; the nearest segment wins. On a hit
// `index` receives the index of the element where the segment starts and `relativeDistance`
// how far along the segment (a line's 0 ≤ u < 1; a curve's position along its chords) the
// nearest point lies. Nothing is written on a miss.
bool quorPathContainsPointToleranceIndexRelativeDistance(
    const plat::BezierPath& path, plat::Point point, double tolerance, size_t* index, double* relativeDistance);
