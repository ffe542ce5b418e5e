/*
 * Snaps points, sizes and rectangles to device pixels by one route: map through the context's
 * current matrix, round there, and map back through the inverse. The result is in user space and
 * holds only for the matrix in force at the call, so a later change of the matrix calls for a new
 * alignment.
 */
#include "deckcore/util/graphics/KXPixelAlignment.h"

#include <cmath>

namespace {

// The way back needs an inverse, so a matrix without one leaves the input as it was.
bool usable(const plat::AffineTransform& t) { return plat::transformIsFinite(t) && plat::transformIsInvertible(t); }

} // namespace

plat::Point KXPixelAlignment_pointAlignPixel(const plat::GraphicsContext* context, plat::Point point)
{
    if (!context) return point;
    plat::AffineTransform ctm = context->getCTM();
    if (!usable(ctm)) return point;
    plat::Point device = plat::pointApplyTransform(point, ctm);
    // At a scale of 2, x = 1.3 becomes 2.6 on the device, rounds to 3 and comes back as 1.5.
    device = { std::round(device.x), std::round(device.y) };
    return plat::pointApplyTransform(device, plat::transformInvert(ctm));
}

plat::Size KXPixelAlignment_sizeAlignPixel(const plat::GraphicsContext* context, plat::Size size)
{
    if (!context) return size;
    plat::AffineTransform ctm = context->getCTM();
    if (!usable(ctm)) return size;
    plat::Size device = plat::sizeApplyTransform(size, ctm);
    // A size under half a device pixel rounds to 0 and vanishes; the rectangle version rounds up
    // instead.
    device = { std::round(device.width), std::round(device.height) };
    return plat::sizeApplyTransform(device, plat::transformInvert(ctm));
}

plat::Rect KXPixelAlignment_rectAlignPixel(const plat::GraphicsContext* context, const plat::Rect& rect)
{
    if (!context) return rect;
    plat::AffineTransform ctm = context->getCTM();
    if (!usable(ctm) || std::fabs(ctm.b) > 1e-6 || std::fabs(ctm.c) > 1e-6) return rect;
    // Standardizing makes the size non-negative, so that rounding up below enlarges it even under
    // a flipped matrix.
    plat::Rect device = plat::rectStandardize(plat::rectApplyTransform(rect, ctm));
    // The current rounding mode: halves to even by default (2.5 goes to 2, unlike a point).
    plat::Point origin { std::nearbyint(device.origin.x), std::nearbyint(device.origin.y) };
    plat::Rect aligned { origin, { std::ceil(device.size.width), std::ceil(device.size.height) } };
    return plat::rectApplyTransform(aligned, plat::transformInvert(ctm));
}
