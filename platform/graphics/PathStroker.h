// The stroker: turns a path and a stroke style into the outline of the stroke, as a path
// whose non-zero fill is exactly the stroked area. Cairo strokes only while it draws; the
// original's "replace the path with its stroked outline" and "copy by stroking" need the
// outline as a path, so we build it here once.
//
// Every piece of the outline (one quadrilateral per segment, a wedge or miter per join, a cap
// per open end, a circle per round join or cap) is a closed subpath of positive orientation, so
// overlaps only add to the winding number and the non-zero fill is the union of the pieces.
// Internal to platform/graphics.
#pragma once

#include "platform/graphics/Path.h"

#include <span>
#include <vector>

namespace plat {

class PathStroker {
public:
    // The outline of `path` stroked with `style`; curves are flattened within `flatness`.
    static Ref<MutablePath> strokeOutline(const Path& path, const StrokeStyle& style, double flatness);
    // The "on" pieces of the dash pattern over the polylines. Lengths that are empty, all zero
    // or contain a negative value leave the polylines as they are.
    static std::vector<Path::Polyline> dash(
        const std::vector<Path::Polyline>& polylines, double phase, std::span<const double> lengths);
    static bool dashIsValid(std::span<const double> lengths);
};

} // namespace plat
