// Whether a point lies on a point, line, segment, rectangle or transformed rectangle within a
// tolerance. A tolerance is a size whose width and height are the radii of an
// ellipse around the tested point. Everything is compared in 32-bit floats with a relative
// tolerance of 0.0005 (a value near 0 is compared absolutely), so that points computed through
// transforms still hit the edges they were computed from.
#pragma once

#include "platform/graphics/Geometry.h"

bool KXHitTestPoint(float x, float y, float testX, float testY, float radiusX, float radiusY);
// The infinite line through the two points.
bool KXHitTestLine(float x1, float y1, float x2, float y2, float testX, float testY, float radiusX, float radiusY);
bool KXHitTestLineSegment(
    float x1, float y1, float x2, float y2, float testX, float testY, float radiusX, float radiusY);
// Inside the rectangle grown by the tolerance, with elliptical corners.
bool KXHitTestRectangle(const plat::Rect& rect, plat::Point point, plat::Size tolerance);
// Inside, or within tolerance of, the image of (0, 0, size) under `transform`.
bool KXHitTestParallelogram(
    plat::Size size, const plat::AffineTransform& transform, plat::Point point, plat::Size tolerance);
