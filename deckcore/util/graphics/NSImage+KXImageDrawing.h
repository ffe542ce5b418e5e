// Drawing an image into a rectangle with an alignment and a scaling mode: the picture fill of
// cards and objects (KXImage stores both values) and the player's cover image.
//
//   quorDrawInRectOfBoundsWithAlignmentScaling(*image, *context, dirtyRect, frame, KXImageAlignTopLeft,
//                                              KXImageScalingFit);
//
// Placement works on rectangles as stored: an alignment moves the destination's origin from the
// bounds' origin by 0, 1 or 2 halves of the room left over (the table below), so "top" is the
// side of the bounds' origin, as in the flipped views that cards are drawn in. The image itself
// is drawn upright in the context's user space.
#pragma once

#include "platform/graphics/PlatformImage.h"

#include <vector>

// The platform's image alignments: halves of the room left over, along x and y.
enum : int64_t {
    KXImageAlignCenter = 0, // 1, 1
    KXImageAlignTop = 1, // 1, 0
    KXImageAlignTopLeft = 2, // 0, 0
    KXImageAlignTopRight = 3, // 2, 0
    KXImageAlignLeft = 4, // 0, 1
    KXImageAlignBottom = 5, // 1, 2
    KXImageAlignBottomLeft = 6, // 0, 2
    KXImageAlignBottomRight = 7, // 2, 2
    KXImageAlignRight = 8, // 2, 1
};

// Scaling modes (the values KXImage stores).
enum : int64_t {
    KXImageScalingFit = 0, // the smaller of the two factors bounds / image, on both axes
    KXImageScalingNone = 1, // nothing is drawn
    KXImageScalingFill = 2, // the larger of the two factors, on both axes
    KXImageScalingStretch = 3, // the bounds' size
    KXImageScalingOriginalSize = 4, // the image's own size
    KXImageScalingTile = 5, // copies at the image's own size from the bounds' origin
};

// Moves the destination's origin to the bounds' origin plus (kx·dx, ky·dy), where dx and dy are
// half the room left over and kx, ky come from the alignment; alignments above 8 leave it.
void changeImageAlignmentWithBoundsDestination(int64_t alignment, const plat::Rect& bounds, plat::Rect& destination);

// The rectangles an image of `imageSize` is drawn into for the clip rectangle, bounds, alignment
// and scaling mode, in drawing order: none for mode 1, modes above 5, an empty image or values
// that are not finite; one for modes 0, 2, 3 and 4; the tiles of mode 5 (columns from the bounds'
// smallest x while below its largest x, in steps of the image width, and in each column rows
// the same way up), leaving out tiles that do not meet the clip unless the clip is the bounds.
// More than 1048576 tiles make no list (the drawing then tiles the pattern instead).
std::vector<plat::Rect> quorImageDrawingRects(
    plat::Size imageSize, const plat::Rect& clip, const plat::Rect& bounds, int64_t alignment, int64_t scaling);

// Draws the image into those rectangles, clipped to `clip`, source-over; the graphics state is
// kept.
void quorDrawInRectOfBoundsWithAlignmentScaling(const plat::PlatformImage& image, plat::GraphicsContext& context,
    const plat::Rect& clip, const plat::Rect& bounds, int64_t alignment, int64_t scaling);
