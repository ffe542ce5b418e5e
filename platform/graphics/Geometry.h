// Operations on the plain geometric values of platform/runtime/Geometry.h, with the original's
// semantics: rectangles may have negative sizes (operations standardize them first), the null
// rectangle stands for "no rectangle at all" (an empty intersection, the bounds of an empty
// path) and is absorbed by unions, and affine transforms compose in the original's order
// (`concat(t1, t2)` applies t1 first, then t2).
#pragma once

#include "platform/runtime/Geometry.h"

#include <cmath>
#include <limits>

namespace plat {

// MARK: Rectangles

// The null rectangle: origin at +infinity, size zero. Its minX/minY are +infinity.
Rect rectNull();
// The infinite rectangle: it contains every other rectangle.
Rect rectInfinite();
bool rectIsNull(const Rect& r);
bool rectIsInfinite(const Rect& r);
// Origin and size all finite numbers (the null and infinite rectangles are not).
bool rectIsFinite(const Rect& r);
// Both coordinates finite numbers.
bool pointIsFinite(const Point& p);
// Null, or zero width, or zero height.
bool rectIsEmpty(const Rect& r);
// The same rectangle with a non-negative width and height.
Rect rectStandardize(const Rect& r);
inline double rectMidX(const Rect& r) { return rectStandardize(r).origin.x + std::fabs(r.size.width) / 2; }
inline double rectMidY(const Rect& r) { return rectStandardize(r).origin.y + std::fabs(r.size.height) / 2; }
inline double rectWidth(const Rect& r) { return std::fabs(r.size.width); }
inline double rectHeight(const Rect& r) { return std::fabs(r.size.height); }

// Both standardized and equal; two null rectangles are equal.
bool rectEqualToRect(const Rect& a, const Rect& b);
// The smallest rectangle holding both; a null side gives the other.
Rect rectUnion(const Rect& a, const Rect& b);
// The common part; null when the rectangles do not meet (rectangles that only touch along an
// edge meet in a rectangle of zero width or height, which is empty but not null).
Rect rectIntersection(const Rect& a, const Rect& b);
// Whether the common part has an area (touching edges do not count).
bool rectIntersectsRect(const Rect& a, const Rect& b);
// Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
bool rectContainsPoint(const Rect& r, Point p);
// Whether `b` lies in `a` (the union of the two equals `a`); a null `b` lies in everything.
bool rectContainsRect(const Rect& a, const Rect& b);
// Moves each edge inwards by dx and dy (negative values grow); null when the size would turn
// negative, and null stays null.
Rect rectInset(const Rect& r, double dx, double dy);
Rect rectOffset(const Rect& r, double dx, double dy);
// Origin rounded down and far edges rounded up to whole numbers; null stays null.
Rect rectIntegral(const Rect& r);
// Moves the edges of a standardized `r` out just far enough to take in `p` (an edge at a time,
// so a point already inside changes nothing).
void rectExtendToPoint(Rect& r, Point p);
// Splits `r` into the slice of `amount` along `edge` and the remainder.
enum class RectEdge { MinX, MinY, MaxX, MaxY };
void rectDivide(const Rect& r, Rect* slice, Rect* remainder, double amount, RectEdge edge);
// The bounding box of the four transformed corners; null stays null, infinite stays infinite.
Rect rectApplyTransform(const Rect& r, const AffineTransform& t);

// MARK: Points and sizes

inline Point pointApplyTransform(Point p, const AffineTransform& t)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}
// Sizes are vectors: the linear part only.
inline Size sizeApplyTransform(Size s, const AffineTransform& t)
{
    return { t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height };
}

// MARK: Affine transforms

inline AffineTransform transformIdentity() { return {}; }
inline AffineTransform transformMakeTranslation(double tx, double ty) { return { 1, 0, 0, 1, tx, ty }; }
inline AffineTransform transformMakeScale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
AffineTransform transformMakeRotation(double radians);
inline bool transformIsIdentity(const AffineTransform& t) { return t == AffineTransform {}; }
inline bool transformEqualToTransform(const AffineTransform& a, const AffineTransform& b) { return a == b; }
// t1 first, then t2.
AffineTransform transformConcat(const AffineTransform& t1, const AffineTransform& t2);
// The translation (scale, rotation) applied before `t`, as the original's Translate/Scale/Rotate.
AffineTransform transformTranslate(const AffineTransform& t, double tx, double ty);
AffineTransform transformScale(const AffineTransform& t, double sx, double sy);
AffineTransform transformRotate(const AffineTransform& t, double radians);
inline double transformDeterminant(const AffineTransform& t) { return t.a * t.d - t.b * t.c; }
bool transformIsInvertible(const AffineTransform& t);
// The inverse; a singular transform is answered unchanged, as the original does.
AffineTransform transformInvert(const AffineTransform& t);

} // namespace plat
