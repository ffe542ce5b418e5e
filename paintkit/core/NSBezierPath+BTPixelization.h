// Turning outlines into staircases of whole grid cells: the pencil and the pixel-aligned shapes
// draw along these, so every edge of what they paint follows the pixel grid.
#pragma once

#include "platform/graphics/BezierPath.h"

// Appends to `path` a staircase from its current point to `point` rounded to the grid of `step`
// (round(x / width) × width, likewise y). The stairs follow the line through `otherPoint` and
// `point`; a target in the current column or row gives one straight line. A step that is not
// finite and positive on both axes, points that are not finite, or a staircase of more than
// BTPixelizationMaxSteps steps append one straight line to the target (or nothing when there is
// no finite target), so no step size makes the walk endless.
void BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(
    plat::BezierPath& path, plat::Point point, plat::Point otherPoint, plat::Size step);

// The flattened path with each line replaced by its staircase; moves go to grid points, and a
// close closes the subpath with one straight segment. An empty path gives an empty path.
plat::Ref<plat::BezierPath> BT_bezierPathByPixelizingPathWithStep(const plat::BezierPath& path, plat::Size step);

inline constexpr size_t BTPixelizationMaxSteps = size_t(1) << 22;
