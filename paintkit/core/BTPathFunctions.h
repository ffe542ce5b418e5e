// Path copies in the graphics library's Create/Copy style: fitting a path into a rectangle, and
// cutting the corners of a stair-stepped outline (the borders of cropped pictures follow pixel
// edges, traced by Basekit's contour tracer, and look smoother with their corners cut).
#pragma once

#include "platform/graphics/Path.h"

// The path scaled and moved so that its bounding box (without control points) fills `rect`; the
// rectangle itself when the path is empty or its box has no area. Null for a null path.
plat::Ref<plat::MutablePath> BTCGPathCreateMutableCopyInscribedInRect(const plat::Path* path, const plat::Rect& rect);

// The path with every corner between a horizontal and a vertical segment cut by a 45° chamfer
// from half a unit before the corner to half a unit after it; slanted segments and curves keep
// their points. Null for a null path.
plat::Ref<plat::MutablePath> BTCGPathCreateMutableCopyWithSmoothedCorners(const plat::Path* path);
// The same as an immutable path.
plat::Ref<plat::Path> BTCGPathCreateCopyWithSmoothedCorners(const plat::Path* path);
