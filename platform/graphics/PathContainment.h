// Containment of points in a path flattened once: what Path::containsPoint answers, for callers
// that keep the flattened polygons and test many points against them.
#pragma once

#include "platform/graphics/Path.h"

#include <vector>

namespace plat {

// The flatness Path::containsPoint flattens a path of these bounds within.
double pathContainmentFlatness(Rect bounds);
// Whether `point` lies inside polygons made by Path::flatten (open ones closing implicitly), by
// the rule.
bool polylinesContainPoint(const std::vector<Path::Polyline>& polylines, Point point, FillRule rule);

} // namespace plat
