/*
 * Computes where a dragged frame's origin lands, handling x and y independently. In each direction
 * edgeShift seeks the smallest move onto another frame's edge; failing that, the grid's coordinate
 * is taken, or the proposed one without a grid.
 */
#include "deckcore/editor/KXLayoutSnapping.h"

#include "deckcore/model/KXGridSettings.h"

#include <cmath>
#include <optional>

namespace {

// The shift that puts one of the moving edges onto one of the fixed edges, nearest first, within
// the tolerance.
std::optional<double> edgeShift(
    double lowEdge, double highEdge, const std::vector<std::pair<double, double>>& fixed, double tolerance)
{
    std::optional<double> best;
    for (const auto& [low, high] : fixed) {
        for (double target : { low, high }) {
            for (double moving : { lowEdge, highEdge }) {
                const double shift = target - moving;
                // A distance equal to the tolerance still snaps, and on a tie the first shift
                // found stays. With moving edges 12 and 52, a fixed frame from 10 to 53 and
                // tolerance 5, the shift -2 is found first and then loses to +1.
                if (std::fabs(shift) <= tolerance && (!best || std::fabs(shift) < std::fabs(*best))) best = shift;
            }
        }
    }
    return best;
}

} // namespace

plat::Point KXLayoutSnapping::snappedOrigin(const plat::Rect& proposed) const
{
    plat::Point origin = proposed.origin;
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return origin;
    std::optional<double> dx, dy;
    // A tolerance of 0 still matches edges that coincide exactly; a negative one turns object
    // snapping off.
    if (snapToObjects && tolerance >= 0) {
        std::vector<std::pair<double, double>> xs, ys;
        for (const plat::Rect& other : others) {
            xs.emplace_back(other.origin.x, other.origin.x + other.size.width);
            ys.emplace_back(other.origin.y, other.origin.y + other.size.height);
        }
        dx = edgeShift(origin.x, origin.x + proposed.size.width, xs, tolerance);
        dy = edgeShift(origin.y, origin.y + proposed.size.height, ys, tolerance);
    }
    const plat::Point onGrid = snapToGrid && grid ? grid->pointSnappedToGrid(origin) : origin;
    // A shift of 0 counts as snapped: a frame already aligned with another stays there and isn't
    // pulled to the grid.
    return { dx ? origin.x + *dx : onGrid.x, dy ? origin.y + *dy : onGrid.y };
}
