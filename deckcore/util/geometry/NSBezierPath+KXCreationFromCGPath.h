// Conversion between bezier paths and the graphics layer's paths (plat::Path), for drawing,
// clipping and the stored forms that hold graphics paths.
#pragma once

#include "platform/graphics/BezierPath.h"

// A new immutable graphics path with the same elements (the move after each close included);
// null when the path has no elements.
plat::Ref<plat::Path> quorCGPath(const plat::BezierPath& path);
plat::Ref<plat::BezierPath> quorBezierPathWithCGPath(const plat::Path& path);
// Each point carried through the transform (computed in double precision, stored as float).
// Moves, lines, cubic curves and closes carry over one for one; a quadratic curve becomes the
// cubic curve that draws the same segment.
plat::Ref<plat::BezierPath> quorBezierPathWithCGPathAffineTransform(
    const plat::Path& path, const plat::AffineTransform& transform);
