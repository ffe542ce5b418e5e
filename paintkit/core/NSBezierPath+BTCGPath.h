// Converting between the bezier path and the graphics layer's paths.
#pragma once

#include "platform/graphics/BezierPath.h"

// A new graphics path with the path's moves, lines, cubic curves and closes, one for one.
plat::Ref<plat::MutablePath> BT_coreGraphicsPath(const plat::BezierPath& path);
// A new bezier path with the graphics path's elements; a quadratic curve becomes a cubic one
// whose two control points are both the quadratic's control point.
plat::Ref<plat::BezierPath> BT_bezierPathWithCGPath(const plat::Path& path);
