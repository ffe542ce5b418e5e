// Where a dragged frame lands in an editing host: the entry point a drag asks for the snapped
// place. The player does not snap (its drop-off snapping is the interaction layer's).
#pragma once

#include "platform/runtime/Geometry.h"

#include <vector>

class KXGridSettings;

struct KXLayoutSnapping {
    // The grid (null: none) and whether frames snap to it (the stack's grid settings'
    // isSnapToGridEnabled).
    KXGridSettings* grid = nullptr;
    bool snapToGrid = false;
    // The frames of the other objects of the card, and whether frames snap to their edges (the
    // stack's isSnapToObjectsEnabled), within `tolerance` card points.
    std::vector<plat::Rect> others;
    bool snapToObjects = false;
    double tolerance = 5;

    // The origin of `proposed` after snapping. In each direction an edge of the frame (left or
    // right, bottom or top) within the tolerance of an edge of another frame moves onto it (the
    // nearest wins); a direction that snapped to no object snaps its origin to the nearest grid
    // line when snapping to the grid. Nothing snaps: the proposed origin.
    plat::Point snappedOrigin(const plat::Rect& proposed) const;
};
