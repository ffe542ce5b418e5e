// Element access, closing helpers and measurements of bezier paths.
//
// Uniform point order: the points of an element as an array of three where point 0 is the end
// point (the point of a move or line, the end point of a curve), point 1 the first control
// point and point 2 the second control point of a curve. The base point of an element is its
// point 0; a close has the zero point as base point.
//
// Closed contours end with a close followed by a move to the contour's start, and the closing
// helpers here always put an explicit line back to the start before the close, so the last
// contour counts as closed exactly when the path has at least 4 elements and the element before
// the last is a close. The measurements rely on that.
#pragma once

#include "platform/graphics/BezierPath.h"

// MARK: Element access

// The kind of the element; `points` (three of them, or null) receives its points in the uniform
// order. An index past the end raises the range exception.
plat::BezierPathElement quorElementAtIndexAssociatedPoints(
    const plat::BezierPath& path, size_t index, plat::Point* points);
// Move, line or curve with points in the uniform order; a close appends with quorClosePath.
void quorAppendElementAssociatedPoints(plat::BezierPath& path, plat::BezierPathElement kind, const plat::Point* points);
// Point 0 of the element (the zero point for a close). An index past the end raises the range
// exception.
plat::Point quorBasePointOfElementAtIndex(const plat::BezierPath& path, size_t index);
// Replaces the element's points, given in the uniform order.
void setQuorAssociatedPointsAtIndex(plat::BezierPath& path, const plat::Point* points, size_t index);
// A new path: a move to the base point of the element at the range's start, then the range's
// following elements. Elements past the path's end are left out; a range starting past the end
// gives an empty path.
plat::Ref<plat::BezierPath> quorSubpathForElementRange(const plat::BezierPath& path, plat::Range range);

// MARK: Closing and lines

// Closes the last contour with an explicit line back to its start (when the last point is not
// already there) and a close.
void quorClosePath(plat::BezierPath& path);
// A line to the point unless the path already ends exactly there.
void quorLineToPoint(plat::BezierPath& path, plat::Point point);
bool isQuorLastContourClosed(const plat::BezierPath& path);
// Line width, cap, join, miter limit, flatness and dash pattern of `other` (not the winding
// rule); a null `other` does nothing.
void quorCopyVisualAttributesFrom(plat::BezierPath& path, const plat::BezierPath* other);
// A closed path around the rectangle with corners rounded by the radius (kept between 0 and
// half the smaller side of the rectangle).
plat::Ref<plat::BezierPath> quorRoundedBorderPathWithRectCornerRadius(const plat::Rect& rect, double radius);

// MARK: Measurements

// Exactly two elements, the second a line or a curve whose control points both nearly equal its
// end point.
bool isQuorStraightLine(const plat::BezierPath& path);
// Too few elements to draw anything (below 6 for a closed last contour, below 2 otherwise), or
// visual bounds without a positive width and height.
bool isQuorEmpty(const plat::BezierPath& path);
double quorLineLength(plat::Point a, plat::Point b);
// The length of the curve flattened with the default flatness.
double quorCurveLength(plat::Point start, plat::Point control1, plat::Point control2, plat::Point end);
// The length of the path flattened with its own flatness (a close counts its way back to the
// contour's start).
double quorLength(const plat::BezierPath& path);
// The point at that distance along the flattened path: the last point for a length past its
// end, the zero point for an empty path or a negative length.
plat::Point quorPointAtLength(const plat::BezierPath& path, double length);
// 0 for element 0, a close, or an index past the end.
double quorLengthOfElementAtIndex(const plat::BezierPath& path, size_t index);
// The direction (radians) from the element's base point towards the next element, or, for the
// last element, back towards the one before it. 0 with fewer than two elements or an index
// past the end.
double quorInclineAngleOfElementAtIndex(const plat::BezierPath& path, size_t index);
// The offset from the corner B of the three points A, B, C to the outer tip of the stroke's
// join, with the path's line width and miter limit.
plat::Size quorMiterOffsetForPoints(const plat::BezierPath& path, const plat::Point points[3]);
// The rectangle a line cap at that element's base point covers (empty at the point for butt
// caps).
plat::Rect quorLineCapRectForPointAtIndex(const plat::BezierPath& path, size_t index);
// The area the stroked elements of the range cover (line width, miter joins and caps counted);
// the zero rectangle when nothing is covered or the result is not finite.
plat::Rect quorVisualBoundsForElementRange(const plat::BezierPath& path, plat::Range range);
plat::Rect quorVisualBounds(const plat::BezierPath& path);
