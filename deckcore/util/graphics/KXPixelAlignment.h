// Aligning to the device's pixel grid, so that a bitmap drawn at the transform it was made for
// is copied pixel for pixel instead of being resampled across pixel boundaries.
#pragma once

#include "platform/graphics/GraphicsContext.h"

// The point moved to the nearest device pixel corner (through device space and back; halves away
// from zero). A null context, or one whose matrix cannot be inverted, gives the point unchanged.
plat::Point KXPixelAlignment_pointAlignPixel(const plat::GraphicsContext* context, plat::Point point);
// The size made a whole number of device pixels in each direction (halves away from zero).
plat::Size KXPixelAlignment_sizeAlignPixel(const plat::GraphicsContext* context, plat::Size size);
// Without rotation or skew (b and c within 1e-6 of 0): the device origin rounded to the nearest
// pixel (halves to even) and the device size rounded up; otherwise the rectangle unchanged.
plat::Rect KXPixelAlignment_rectAlignPixel(const plat::GraphicsContext* context, const plat::Rect& rect);
