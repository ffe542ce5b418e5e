// Path utilities: bounding boxes of a path under a transform and of its stroke, the point test,
// a debugging display that writes a path to a PDF file, and lines drawn as staircases on a pixel
// grid (the outlines of the rectangular gradient's bands are built from them).
//
// Paths are the platform's (`plat::Path`, `plat::MutablePath`); a null path answers the null
// rectangle or false.
#pragma once

#include "platform/graphics/Path.h"

#include <span>

// Read-only values callers pass where no line or parallelogram applies.
struct CGELine {
    double a, b, c;
};
struct CGEParallelogram {
    double originX, originY, xAxisX, xAxisY, yAxisX, yAxisY;
};
extern const CGELine CGELineUndefined; // (0, 0, 0)
extern const CGEParallelogram CGEParallelogramZero; // (0, 0, 1, 0, 0, 1)

// Every point of every element (control points included) carried through `transform`; the
// path's own bounding box when `transform` is null or the identity. Null for an empty path.
plat::Rect CGEPathGetBoundingBox(const plat::Path* path, const plat::AffineTransform* transform);
// The extent of the curves themselves, without control points.
plat::Rect CGEPathGetPathBoundingBox(const plat::Path* path);

// Bounds of the path's stroke. The path is placed through `pathTransform`, while the line
// width and dash lengths are measured in the space of `transform`; the answer is in the space
// `transform` maps into. A line width of 0 strokes one unit of that space wide. The first
// answer is tight (curves, not their control points), the second includes the outline's
// control points. Null when nothing is stroked or `transform` cannot be inverted.
plat::Rect CGEPathGetStrokedPathBoundingBox(const plat::Path* path, const plat::AffineTransform* pathTransform,
    plat::LineCap lineCap, plat::LineJoin lineJoin, const double* dashLengths, double lineWidth, double miterLimit,
    double dashPhase, size_t dashCount, const plat::AffineTransform* transform);
plat::Rect CGEPathGetStrokeBoundingBox(const plat::Path* path, const plat::AffineTransform* pathTransform,
    plat::LineCap lineCap, plat::LineJoin lineJoin, const double* dashLengths, double lineWidth, double miterLimit,
    double dashPhase, size_t dashCount, const plat::AffineTransform* transform);

// Whether the point, carried through `transform` when one is given, lies inside the path.
bool CGEPathContainsPoint(
    const plat::Path* path, const plat::AffineTransform* transform, plat::Point point, bool evenOddFill);

// Debugging: writes a three-page PDF (the path stroked, filled, filled even-odd) into a
// temporary file and opens it. Reports no errors.
void CGEPathShow(const plat::Path* path, const plat::AffineTransform* transform);

// How an end of a pixelized line is snapped to the grid.
enum CGEPixelizationPointPosition : unsigned {
    CGEPixelizationPointNearest = 0, // each coordinate to the nearest grid line
    CGEPixelizationPointTowardsOtherEnd = 1, // rounded towards the other end of the line
    CGEPixelizationPointAwayFromOtherEnd = 2, // rounded away from the other end
    CGEPixelizationPointAsGiven = 3, // start: the given start point; end: the end unchanged
};

// Point types handed to the point function.
enum CGEPolylinePointType : unsigned {
    CGEPolylinePointFirst = 0,
    CGEPolylinePointInner = 1,
    CGEPolylinePointLast = 2,
};

using CGEPolylinePointFunction = void (*)(void* context, unsigned pointType, double x, double y);

// Draws the segment (x0, y0)–(x1, y1) as a staircase on a grid of `gridWidth` × `gridHeight`:
// the snapped start (type 0), the corners of the staircase (type 1) and the snapped end
// (type 2). Unknown position kinds print "Invalid / unsupported pixelization point position."
// and use the point unchanged.
void CGEPolylinePixelizeLine(unsigned startPosition, unsigned endPosition, void* context,
    CGEPolylinePointFunction pointFunction, double x0, double y0, double x1, double y1, double gridWidth,
    double gridHeight, double givenStartX, double givenStartY);

// The staircase added to `path` (through `transform`): a move to its start, lines to the others.
// With CGEPixelizationPointAsGiven as the start it continues from the path's current point with
// a line instead.
void CGEPathAddPixelizedLine(plat::MutablePath* path, const plat::AffineTransform* transform, unsigned startPosition,
    unsigned endPosition, double x0, double y0, double x1, double y1, double gridWidth, double gridHeight);
