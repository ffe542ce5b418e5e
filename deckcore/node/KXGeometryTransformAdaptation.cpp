/*
 * Splits an affine transform into scales, skew, rotation and flips, rebuilds one from such parts,
 * and works out the transform that an edit leads to. A point maps as x' = a·x + c·y + tx and y' =
 * b·x + d·y + ty, so (a, b) is the image of the frame's x axis and (c, d) that of its y axis.
 * Flipping both ways gives the same matrix as a half turn, so the horizontal flag travels beside
 * the transform, and the vertical flip follows from that flag and the determinant's sign. Edits
 * read the state given at construction and never update it, so one edit doesn't build on another.
 */
#include "deckcore/node/KXGeometryTransformAdaptation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;

// Edits calculate in double and round once at the end, to the float precision that the geometry
// unit keeps.
plat::AffineTransform geometryTransformAdaptationNarrowed(const plat::AffineTransform& t)
{
    return { float(t.a), float(t.b), float(t.c), float(t.d), float(t.tx), float(t.ty) };
}

// The frame point at a relative position.
plat::Point pivotOf(const KXGeometryState& state, plat::Point relative)
{
    // The result is in frame coordinates, before the transform: (0.5, 0.5) in a 100 by 50 frame
    // gives (50, 25). Relative positions outside 0 to 1 are not clamped.
    return { state.size.width * relative.x, state.size.height * relative.y };
}
} // namespace

KXTransformComponents KXTransformComponents::of(const plat::AffineTransform& t, bool flippedHorizontally)
{
    const float a = float(t.a), b = float(t.b), c = float(t.c), d = float(t.d);
    const float determinant = a * d - b * c;
    const bool axisX = a != 0 || b != 0;
    KXTransformComponents k;
    k.flippedHorizontally = flippedHorizontally;
    // A negative determinant means exactly one axis is mirrored, so the vertical flip is the
    // opposite of the flag; otherwise both are mirrored or neither is. The identity with the flag
    // set therefore reads as flipped both ways and rotated by π.
    k.flippedVertically = axisX && determinant < 0 ? !flippedHorizontally : flippedHorizontally;
    k.xScale = std::hypot(a, b);
    k.yLength = std::hypot(c, d);
    // The height measured at right angles to the x axis, which is shorter than yLength once there
    // is skew. For a = 1, b = 0, c = 1, d = 1 it is 1, while yLength is √2.
    k.verticalScale = axisX ? std::fabs(determinant) / k.xScale : k.yLength;
    if (axisX) {
        double skew = std::atan2(double(a * c + b * d), double(determinant));
        // A mirrored transform has a negative determinant, which puts the angle in the outer half
        // of atan2's range. Shifting by π brings it back within a right angle and leaves its
        // tangent unchanged: (1, 0, 1, -1) gives 3π/4, which becomes -π/4.
        if (skew < -kPi / 2)
            skew += kPi;
        else if (skew > kPi / 2)
            skew -= kPi;
        // The float nearest π/2 is slightly larger than π/2, and its tangent would have the wrong
        // sign. One step toward zero keeps the angle on the proper side; zero stays zero.
        k.skewAngle = std::nextafterf(float(skew), 0.0f);
    }
    const float sign = flippedHorizontally ? -1.0f : 1.0f;
    // The sign takes the horizontal mirroring out of the angle. Without an x axis the angle comes
    // from the y axis, which lies a quarter turn further on.
    float rotation
        = axisX ? ::atan2f(sign * b, sign * a) : ::atan2f(sign * d, sign * c) - std::numbers::pi_v<float> / 2;
    if (rotation < 0) rotation += 2 * std::numbers::pi_v<float>;
    k.rotationAngle = rotation;
    k.tx = float(t.tx);
    k.ty = float(t.ty);
    return k;
}

plat::AffineTransform KXTransformComponents::recomposed() const
{
    const double t = std::tan(double(skewAngle));
    const double k = std::hypot(t, 1.0);
    // The y axis built below has length hypot(t, 1) times s, so dividing by k makes it exactly
    // yLength long, whatever the skew.
    const double s = (flippedVertically ? -1 : 1) * yLength / k;
    const double x = (flippedHorizontally ? -1 : 1) * double(xScale);
    const double sinR = std::sin(double(rotationAngle)), cosR = std::cos(double(rotationAngle));
    return geometryTransformAdaptationNarrowed(
        { x * cosR, x * sinR, (cosR * t - sinR) * s, (sinR * t + cosR) * s, tx, ty });
}

bool KXGeometryTransformAdaptation::adaptFlag(bool flippedHorizontally) const
{
    return can_.canFlipHorizontally ? flippedHorizontally : state_.flippedHorizontally;
}

KXAdaptedTransform KXGeometryTransformAdaptation::adaptAffineTransform(
    const plat::AffineTransform& requested, bool flippedHorizontally) const
{
    // The request is split under the caller's own flag, since its rotation and vertical flip are
    // relative to that flag; the permitted flag replaces it just before recomposing. If horizontal
    // flips are not allowed, (-1, 0, 0, 1) with the flag set becomes the identity with the flag
    // clear.
    KXTransformComponents k = KXTransformComponents::of(requested, flippedHorizontally);
    const KXTransformComponents now = KXTransformComponents::of(state_.transform, state_.flippedHorizontally);
    const float cx = now.xScale, cy = now.yLength;
    // With a collapsed axis there is no aspect ratio to keep, so each direction is then judged by
    // itself. Otherwise a request for scales 2 and 3 on a locked ratio gives 2 and 2, and if
    // either direction is fixed both scales stay.
    if (cx == 0 || cy == 0 || can_.canBreakSizeScaleAspectRatio) {
        if (!can_.canScaleHorizontally) k.xScale = cx;
        if (!can_.canScaleVertically) k.yLength = cy;
    } else if (can_.canScaleHorizontally && can_.canScaleVertically) {
        k.xScale = k.yLength = std::min(k.xScale, k.yLength);
    } else {
        k.xScale = cx;
        k.yLength = cy;
    }
    const bool flag = adaptFlag(flippedHorizontally);
    if (!can_.canFlipVertically) k.flippedVertically = now.flippedVertically;
    if (!can_.canSkew) k.skewAngle = now.skewAngle;
    if (!can_.canRotate) k.rotationAngle = now.rotationAngle;
    if (!can_.canMoveHorizontally) k.tx = now.tx;
    if (!can_.canMoveVertically) k.ty = now.ty;
    k.flippedHorizontally = flag;
    return { k.recomposed(), flag };
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptMovingBy(
    plat::Size delta, bool canMoveHorizontally, bool canMoveVertically) const
{
    plat::AffineTransform t = state_.transform;
    if (canMoveHorizontally) t.tx += delta.width;
    if (canMoveVertically) t.ty += delta.height;
    return geometryTransformAdaptationNarrowed(t);
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptRotationBy(
    double radians, plat::Point relativePoint, bool canRotate) const
{
    const plat::AffineTransform& t = state_.transform;
    if (!canRotate || !std::isfinite(radians)) return t;
    const double s = std::sin(radians), q = std::cos(radians);
    const plat::Point local = pivotOf(state_, relativePoint);
    // Where the pivot lies on the card now. The offset below is chosen so that it stays there:
    // turning an unrotated 100 by 50 object by π/2 about its centre (50, 25) gives the offset (75,
    // -25).
    const double px = t.a * local.x + t.c * local.y + t.tx;
    const double py = t.b * local.x + t.d * local.y + t.ty;
    return geometryTransformAdaptationNarrowed({ t.a * q - t.b * s, t.a * s + t.b * q, t.c * q - t.d * s,
        t.c * s + t.d * q, t.tx * q - t.ty * s + (1 - q) * px + s * py, t.ty * q + t.tx * s + (1 - q) * py - s * px });
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptRotationTo(double radians, plat::Point relativePoint) const
{
    if (!can_.canRotate) return state_.transform;
    const float current = KXTransformComponents::of(state_.transform, state_.flippedHorizontally).rotationAngle;
    // Turns by the difference from the reported angle, so flips, skew and scales carry over. A
    // non-finite angle is caught in adaptRotationBy.
    return adaptRotationBy(radians - double(current), relativePoint, true);
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptSkewingBy(double radians) const
{
    const plat::AffineTransform& t = state_.transform;
    const KXTransformComponents k = KXTransformComponents::of(t, state_.flippedHorizontally);
    if (k.xScale == 0 || k.yLength == 0 || !can_.canSkew || !std::isfinite(radians)) return t;
    const double x = (k.flippedHorizontally ? -1 : 1) * double(k.xScale);
    const double v = (k.flippedVertically ? -1 : 1) * double(k.verticalScale);
    // Adding a multiple of the x axis to the y axis leaves the determinant, and so the area, as it
    // was, while the y axis changes length. From the identity, π/4 gives the factor 1 and the y
    // axis (1, 1).
    const double factor = (std::tan(double(k.skewAngle) + radians) - std::tan(double(k.skewAngle))) * v / x;
    if (!std::isfinite(factor)) return t; // a skew onto a right angle has no transform
    return geometryTransformAdaptationNarrowed({ t.a, t.b, t.c + factor * t.a, t.d + factor * t.b, t.tx, t.ty });
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptSkewingTo(double radians) const
{
    const plat::AffineTransform& t = state_.transform;
    const KXTransformComponents k = KXTransformComponents::of(t, state_.flippedHorizontally);
    if (k.xScale == 0 || k.yLength == 0 || !can_.canSkew || !std::isfinite(radians)) return t;
    const double x = (k.flippedHorizontally ? -1 : 1) * double(k.xScale);
    const double v = (k.flippedVertically ? -1 : 1) * double(k.verticalScale);
    const double tanK = std::tan(radians);
    // Angles within about a ten-millionth of a radian of a right angle are refused, because the y
    // axis would become enormous.
    if (!std::isfinite(tanK) || std::fabs(tanK) > 1e7) return t;
    const double sinR = std::sin(double(k.rotationAngle)), cosR = std::cos(double(k.rotationAngle));
    // Scaling by v instead of yLength, unlike recomposed(), holds the determinant at x·v for any
    // new skew.
    return geometryTransformAdaptationNarrowed(
        { x * cosR, x * sinR, (cosR * tanK - sinR) * v, (sinR * tanK + cosR) * v, t.tx, t.ty });
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptFlippingVertically() const
{
    const plat::AffineTransform& t = state_.transform;
    if (!can_.canFlipVertically) return t;
    const double h = state_.size.height;
    // Moving the offset to the far end of the y axis swaps the two edges, so the object covers the
    // same area. With d = 1, ty = 0 and height 50, the result is d = -1 and ty = 50. No flag is
    // returned because the vertical flip is read from the determinant.
    return geometryTransformAdaptationNarrowed({ t.a, t.b, -t.c, -t.d, t.tx + t.c * h, t.ty + t.d * h });
}

KXAdaptedTransform KXGeometryTransformAdaptation::adaptFlippingHorizontally() const
{
    const plat::AffineTransform& t = state_.transform;
    if (!can_.canFlipHorizontally) return { t, state_.flippedHorizontally };
    const double w = state_.size.width;
    // Negating the x axis and toggling the flag together keep the reported rotation unchanged.
    return { geometryTransformAdaptationNarrowed({ -t.a, -t.b, t.c, t.d, t.tx + t.a * w, t.ty + t.b * w }),
        !state_.flippedHorizontally };
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptResizingTo(plat::Size adapted, plat::Point relative) const
{
    const plat::AffineTransform& t = state_.transform;
    // The share of the size change that falls before the relative point. Going from width 100 to
    // 60 about 0.5 shifts the origin by 20 along the x axis, so the centre stays put.
    const double dx = (state_.size.width - adapted.width) * relative.x;
    const double dy = (state_.size.height - adapted.height) * relative.y;
    return geometryTransformAdaptationNarrowed(
        { t.a, t.b, t.c, t.d, t.tx + t.a * dx + t.c * dy, t.ty + t.b * dx + t.d * dy });
}

KXAdaptedTransform KXGeometryTransformAdaptation::adaptAffineTransformForResizingByFactorToSize(
    plat::Size newSize, plat::Point relative, bool flipHorizontally, bool flipVertically) const
{
    const bool flipH = flipHorizontally && can_.canFlipHorizontally;
    const bool flipV = flipVertically && can_.canFlipVertically;
    const double sx = flipH ? -1 : 1, sy = flipV ? -1 : 1;
    // A flipped direction counts as a negative size, so one offset formula serves both cases.
    // Flipping 100 to 60 about the centre gives dx = 80, and the frame then runs from 80 back to
    // 20, still centred on 50.
    const double nw = std::fabs(newSize.width) * sx, nh = std::fabs(newSize.height) * sy;
    const double dx = (state_.size.width - nw) * relative.x;
    const double dy = (state_.size.height - nh) * relative.y;
    const plat::AffineTransform& t = state_.transform;
    return { geometryTransformAdaptationNarrowed(
                 { sx * t.a, sx * t.b, sy * t.c, sy * t.d, t.tx + t.a * dx + t.c * dy, t.ty + t.b * dx + t.d * dy }),
        flipH ? !state_.flippedHorizontally : state_.flippedHorizontally };
}

plat::AffineTransform KXGeometryTransformAdaptation::adaptSizeScalingTo(
    plat::Size adaptedScale, plat::Point relative, bool canScaleHorizontally, bool canScaleVertically) const
{
    plat::AffineTransform t = state_.transform;
    const plat::Point pivot = pivotOf(state_, relative);
    const double nx = adaptedScale.width, ny = adaptedScale.height;
    // An axis of zero length that is to get a length is first rebuilt from the rest of the
    // geometry (rotation, skew, flips) as a unit vector.
    auto rebuilt = [&](bool xAxis, bool yAxis) {
        KXTransformComponents k = KXTransformComponents::of(t, state_.flippedHorizontally);
        if (xAxis) k.xScale = 1;
        if (yAxis) k.yLength = 1;
        plat::AffineTransform r = k.recomposed();
        if (xAxis) t.a = r.a, t.b = r.b;
        if (yAxis) t.c = r.c, t.d = r.d;
    };
    double lx = std::hypot(t.a, t.b), ly = std::hypot(t.c, t.d);
    if (!canScaleHorizontally) {
        // The length has to be measured again after rebuilding, as the ratio below is taken
        // against the new unit axis. An axis that is zero and is to stay zero gets the ratio 1.
        if (ly == 0 && ny != 0) rebuilt(false, true), ly = std::hypot(t.c, t.d);
        const double ky = ly == 0 ? 1 : ny / ly;
        return geometryTransformAdaptationNarrowed(
            { t.a, t.b, t.c * ky, t.d * ky, t.tx + t.c * pivot.y * (1 - ky), t.ty + t.d * pivot.y * (1 - ky) });
    }
    if (!canScaleVertically) {
        if (lx == 0 && nx != 0) rebuilt(true, false), lx = std::hypot(t.a, t.b);
        const double kx = lx == 0 ? 1 : nx / lx;
        return geometryTransformAdaptationNarrowed(
            { t.a * kx, t.b * kx, t.c, t.d, t.tx + t.a * pivot.x * (1 - kx), t.ty + t.b * pivot.x * (1 - kx) });
    }
    if ((lx == 0 && nx != 0) || (ly == 0 && ny != 0)) {
        rebuilt(lx == 0, ly == 0);
        lx = std::hypot(t.a, t.b);
        ly = std::hypot(t.c, t.d);
    }
    // An axis still zero here has a target of zero too. Dividing by 1 gives the ratio 0 instead of
    // 0/0, which would turn the offset into NaN.
    if (lx == 0) lx = 1;
    if (ly == 0) ly = 1;
    const double kx = nx / lx, ky = ny / ly;
    return geometryTransformAdaptationNarrowed(
        { t.a * kx, t.b * kx, t.c * ky, t.d * ky, t.tx + t.a * pivot.x * (1 - kx) + t.c * pivot.y * (1 - ky),
            t.ty + t.b * pivot.x * (1 - kx) + t.d * pivot.y * (1 - ky) });
}

KXAdaptedTransform KXGeometryTransformAdaptation::scaledAbout(double kx, double ky, plat::Point relative) const
{
    const plat::AffineTransform& t = state_.transform;
    const plat::Point p = pivotOf(state_, relative);
    // A negative factor mirrors about the pivot: kx = -1 with the pivot at x = 50 moves an
    // unscaled object's origin from 0 to 100. Only kx affects the flag, since a negative ky shows
    // in the determinant.
    return { geometryTransformAdaptationNarrowed(
                 { t.a * kx, t.b * kx, t.c * ky, t.d * ky, t.tx + t.c * p.y * (1 - ky) + t.a * p.x * (1 - kx),
                     t.ty + t.b * p.x * (1 - kx) + t.d * p.y * (1 - ky) }),
        kx < 0 ? !state_.flippedHorizontally : state_.flippedHorizontally };
}

KXAdaptedTransform KXGeometryTransformAdaptation::adaptSizeScalingBy(
    plat::Size factors, plat::Size adaptedScale, plat::Point relative) const
{
    const KXTransformComponents now = KXTransformComponents::of(state_.transform, state_.flippedHorizontally);
    double kx = now.xScale == 0 ? 1 : adaptedScale.width / now.xScale;
    double ky = now.yLength == 0 ? 1 : adaptedScale.height / now.yLength;
    // The signs of the adapted scale are dropped, so mirroring depends on the requested factors
    // alone. At scale 2, an adapted 3 with factor -1.5 gives -1.5, or 1.5 if the flip is not
    // allowed.
    kx = std::fabs(kx);
    ky = std::fabs(ky);
    if (can_.canFlipHorizontally && factors.width < 0) kx = -kx;
    if (can_.canFlipVertically && factors.height < 0) ky = -ky;
    return scaledAbout(kx, ky, relative);
}

KXAdaptedTransform KXGeometryTransformAdaptation::adaptSizeScalingProportionallyBy(double factor,
    plat::Size adaptedScale, plat::Point relative, bool canScaleHorizontally, bool canScaleVertically) const
{
    const KXTransformComponents now = KXTransformComponents::of(state_.transform, state_.flippedHorizontally);
    const bool mirrored = can_.canFlipHorizontally && factor < 0;
    double kx, ky;
    if (canScaleHorizontally && canScaleVertically) {
        kx = now.xScale == 0 ? 1 : std::fabs(adaptedScale.width / now.xScale);
        ky = now.yLength == 0 ? 1 : std::fabs(adaptedScale.height / now.yLength);
        if (can_.canFlipVertically && factor < 0) ky = -ky;
    } else {
        // A proportional request the object may not scale can still mirror it.
        kx = 1;
        // With both flips allowed, a factor of -2 ends as -1 and -1 here: a half turn about the
        // pivot at unchanged size.
        ky = can_.canFlipVertically && factor < 0 ? -1 : 1;
    }
    if (mirrored) kx = -kx;
    return scaledAbout(kx, ky, relative);
}
