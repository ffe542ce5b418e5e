/*
 * Computes where a dragged shape lands and draws its outline; the functions share no state, and
 * each result depends on its arguments. Corners widened from the two picked points serve as the
 * start and end that the other functions take. Their order carries the direction of the drag: an
 * end below the start gives a negative scale, which mirrors the shape. The outline path is built
 * in view coordinates, while the corners and the redisplay area are in image coordinates.
 */
#include "paintkit/core/BTShapeSelectionGeometry.h"

#include <algorithm>
#include <cmath>

plat::AffineTransform BTConcatTransforms(const plat::AffineTransform& t, const plat::AffineTransform& u)
{
    return { t.a * u.a + t.b * u.c, t.a * u.b + t.b * u.d, t.c * u.a + t.d * u.c, t.c * u.b + t.d * u.d,
        t.tx * u.a + t.ty * u.c + u.tx, t.tx * u.b + t.ty * u.d + u.ty };
}

void BTShapeSelectionCorners(plat::Point first, plat::Point second,
    const std::function<plat::Point(plat::Point)>& imageToWindow,
    const std::function<plat::Point(plat::Point)>& windowToImage, plat::Point* start, plat::Point* end)
{
    plat::Point a = imageToWindow ? imageToWindow(first) : first;
    plat::Point b = imageToWindow ? imageToWindow(second) : second;
    // Widens one axis without swapping its ends, so the drag direction survives: 10.5 and 14.5
    // become 10 and 15, while 14.5 and 10.5 become 15 and 10. Equal values 10.5 become 10 and 11,
    // one whole pixel.
    auto spread = [](double& low, double& high) {
        if (low <= high) {
            low -= 0.5;
            high += 0.5;
        } else {
            low += 0.5;
            high -= 0.5;
        }
    };
    spread(a.x, b.x);
    spread(a.y, b.y);
    *start = windowToImage ? windowToImage(a) : a;
    *end = windowToImage ? windowToImage(b) : b;
}

plat::Point BTShapeSelectionEffectiveStart(plat::Point s, plat::Point e, bool centring)
{
    // Mirrors the end through the start: 10 and 14 give 6, and 6 to 14 is centred on 10.
    return centring ? plat::Point(s.x + (s.x - e.x), s.y + (s.y - e.y)) : s;
}

plat::AffineTransform BTShapeSelectionTransform(const plat::Rect& bounds, plat::Point s, plat::Point e)
{
    auto scale = [](double extent, double length) {
        if (length != 0) return extent / length;
        return extent < 0 ? -1.0 : 1.0;
    };
    double sx = scale(e.x - s.x, bounds.size.width);
    double sy = scale(e.y - s.y, bounds.size.height);
    // The translation puts the bounds' origin on the start. With origin 2, width 4, start 10 and
    // end 18 the scale is 2 and the offset 6, so 2 goes to 10 and 6 to 18.
    return { sx, 0, 0, sy, s.x - bounds.origin.x * sx, s.y - bounds.origin.y * sy };
}

plat::Rect BTShapeSelectionDisplayRect(plat::Point s, plat::Point e)
{
    double x = std::min(s.x, e.x) - 1.05, y = std::min(s.y, e.y) - 1.05;
    return { x, y, std::fabs(s.x - e.x) + 2.1, std::fabs(s.y - e.y) + 2.1 };
}

plat::Ref<plat::Path> BTShapeSelectionFeedbackPath(const plat::Path& prototype, const plat::Rect& bounds,
    plat::Point start, plat::Point end, const plat::AffineTransform& imageToView)
{
    plat::AffineTransform toView = BTConcatTransforms(BTShapeSelectionTransform(bounds, start, end), imageToView);
    // Lengths of the prototype's unit vectors in the view. Being unsigned, they keep the inset
    // pointing inwards for mirrored drags too; at 4 view points per unit the inset is 0.11875
    // units.
    double kx = std::hypot(toView.a, toView.b), ky = std::hypot(toView.c, toView.d);
    double insetX = kx == 0 ? 0 : 0.475 / kx, insetY = ky == 0 ? 0 : 0.475 / ky;
    plat::Rect inset(bounds.origin.x + insetX, bounds.origin.y + insetY, bounds.size.width - 2 * insetX,
        bounds.size.height - 2 * insetY);
    // Written as negated comparisons so that NaN is rejected too, and so that the divisions below
    // never see an empty side.
    if (!(inset.size.width > 0) || !(inset.size.height > 0) || !(bounds.size.width > 0) || !(bounds.size.height > 0))
        return {};
    double fx = inset.size.width / bounds.size.width, fy = inset.size.height / bounds.size.height;
    plat::AffineTransform intoInset { fx, 0, 0, fy, inset.origin.x - bounds.origin.x * fx,
        inset.origin.y - bounds.origin.y * fy };
    // The shrink must come first, because the inset is measured in the prototype's own units.
    return prototype.copyByTransformingPath(BTConcatTransforms(intoInset, toView));
}

void BTDrawShapeSelectionFeedback(plat::GraphicsContext& context, const plat::Path& outline)
{
    static constexpr double kWhiteDashes[] = { 3, 5 };
    static constexpr double kRedDashes[] = { 5, 3 };
    context.saveGState();
    context.beginPath();
    context.addPath(outline);
    context.setRGBStrokeColor(1, 1, 1, 1);
    context.setLineDash(0, kWhiteDashes);
    context.strokePath();
    context.addPath(outline);
    context.setRGBStrokeColor(1, 0, 0, 1);
    // Both patterns repeat every 8 units. Phase 5 starts red in its gap, so white covers 0 to 3
    // and red 3 to 8.
    context.setLineDash(5, kRedDashes);
    context.strokePath();
    context.restoreGState();
}
