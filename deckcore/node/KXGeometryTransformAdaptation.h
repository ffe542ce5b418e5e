// The arithmetic of geometry edits: from an object's current geometry and what its behaviour
// allows, the affine transform and horizontal-flip flag that carry out a request (move, rotate,
// skew, flip, resize or scale about a relative point, or a whole transform given by a caller).
// Whatever the object may not change is left as it was; requests it may not carry out at all come
// back as the current transform and flag. Axes of zero length are left alone, counted as length
// 1 or rebuilt, so nothing divides by zero.
//
// The generic geometry behaviour adaptor runs these with the object's live state; they keep no
// state themselves. Sizes and scales that the object's limits adapt are computed by the adaptor
// before it comes here (the "adapted" arguments).
#pragma once

#include "platform/runtime/Geometry.h"

// What the object's behaviour allows (the geometry behaviour attributes).
struct KXGeometryPermissions {
    bool canBreakSizeScaleAspectRatio = true;
    bool canScaleHorizontally = true;
    bool canScaleVertically = true;
    bool canFlipHorizontally = true;
    bool canFlipVertically = true;
    bool canSkew = true;
    bool canRotate = true;
    bool canMoveHorizontally = true;
    bool canMoveVertically = true;
};

// The object's current geometry (affine form).
struct KXGeometryState {
    plat::Size size;
    plat::AffineTransform transform;
    bool flippedHorizontally = false;
};

// A transform with its horizontal-flip flag.
struct KXAdaptedTransform {
    plat::AffineTransform transform;
    bool flippedHorizontally = false;
    friend bool operator==(const KXAdaptedTransform&, const KXAdaptedTransform&) = default;
};

// The components of a transform under a flip flag (the values the geometry unit reports as its
// attributes) and their recomposition.
struct KXTransformComponents {
    bool flippedHorizontally = false;
    bool flippedVertically = false;
    float skewAngle = 0;
    float xScale = 0; // hypot(a, b): the horizontal and width scale
    float yLength = 0; // hypot(c, d): the height scale
    float verticalScale = 0; // |det| / xScale
    float rotationAngle = 0; // [0, 2π)
    float tx = 0, ty = 0;

    static KXTransformComponents of(const plat::AffineTransform& transform, bool flippedHorizontally);
    // From (F, V, K, xScale, yLength, R, tx, ty).
    plat::AffineTransform recomposed() const;
};

class KXGeometryTransformAdaptation {
public:
    KXGeometryTransformAdaptation(const KXGeometryState& state, const KXGeometryPermissions& permissions)
        : state_(state)
        , can_(permissions)
    {
    }

    // A whole transform and flag from a caller, restricted to what may change; scales that may
    // not be set independently are made equal (the smaller one) or kept.
    KXAdaptedTransform adaptAffineTransform(const plat::AffineTransform& requested, bool flippedHorizontally) const;
    // Only the flag (no transform given).
    bool adaptFlag(bool flippedHorizontally) const;

    plat::AffineTransform adaptMovingBy(plat::Size delta, bool canMoveHorizontally, bool canMoveVertically) const;
    plat::AffineTransform adaptMovingBy(plat::Size delta) const
    {
        return adaptMovingBy(delta, can_.canMoveHorizontally, can_.canMoveVertically);
    }

    // Followed by a rotation by `radians` about the frame point at `relativePoint`.
    plat::AffineTransform adaptRotationBy(double radians, plat::Point relativePoint, bool canRotate) const;
    plat::AffineTransform adaptRotationBy(double radians, plat::Point relativePoint) const
    {
        return adaptRotationBy(radians, relativePoint, can_.canRotate);
    }
    plat::AffineTransform adaptRotationTo(double radians, plat::Point relativePoint) const;

    plat::AffineTransform adaptSkewingBy(double radians) const;
    // Keeps the rotation, the axis lengths' product and so the area.
    plat::AffineTransform adaptSkewingTo(double radians) const;

    // Mirrored within the object's own height / width.
    plat::AffineTransform adaptFlippingVertically() const;
    KXAdaptedTransform adaptFlippingHorizontally() const;

    // The transform for resizing to `adaptedSize` about a relative point: axes kept, offset moved.
    plat::AffineTransform adaptResizingTo(plat::Size adaptedSize, plat::Point relativePoint) const;
    // Resizing to `newSize` (its signs ignored) with flips where requested and allowed: the
    // relative point stays put and a flip mirrors the object about it.
    KXAdaptedTransform adaptAffineTransformForResizingByFactorToSize(
        plat::Size newSize, plat::Point relativePoint, bool flipHorizontally, bool flipVertically) const;

    // Scaling to the size scale `adaptedScale` (the size stays).
    plat::AffineTransform adaptSizeScalingTo(
        plat::Size adaptedScale, plat::Point relativePoint, bool canScaleHorizontally, bool canScaleVertically) const;
    // Scaling by `factors`; `adaptedScale` is the adapted scale for (|fx|·cx, |fy|·cy).
    KXAdaptedTransform adaptSizeScalingBy(plat::Size factors, plat::Size adaptedScale, plat::Point relativePoint) const;
    // Scaling by one factor; `adaptedScale` is the adapted proportional scale for (|f|·cx, |f|·cy),
    // used only when both directions may scale.
    KXAdaptedTransform adaptSizeScalingProportionallyBy(double factor, plat::Size adaptedScale,
        plat::Point relativePoint, bool canScaleHorizontally, bool canScaleVertically) const;

private:
    KXAdaptedTransform scaledAbout(double kx, double ky, plat::Point relativePoint) const;

    KXGeometryState state_;
    KXGeometryPermissions can_;
};
