/*
 * Registers the runtime protocols of the geometry attributes and computes where a frame's corners
 * lie on the card. The protocols form the same tree as the C++ interfaces, so a query by protocol
 * and a cast by type agree on what an object offers. The two functions at the end work in
 * sequence: the first maps a size through a transform to four corners, the second reduces four
 * corners to their bounding rectangle.
 */
#include "deckcore/node/KXGeometryAttributes.h"

#include <algorithm>

// The protocols after the name are the parents. They repeat the base classes in the header, so a
// change of inheritance there has to be made here too.
QUOR_DEFINE_PROTOCOL(KXAffineTransformAttribute, "KXAffineTransformAttribute", &KXGeometryAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXFlipAttribute, "KXFlipAttribute", &KXAffineTransformAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXScaleAttribute, "KXScaleAttribute", &KXAffineTransformAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOffsetAttribute, "KXOffsetAttribute", &KXAffineTransformAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSkewAngleAttribute, "KXSkewAngleAttribute", &KXAffineTransformAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRotationAngleAttribute, "KXRotationAngleAttribute", &KXAffineTransformAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHorizontalFlipAttribute, "KXHorizontalFlipAttribute", &KXFlipAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVerticalFlipAttribute, "KXVerticalFlipAttribute", &KXFlipAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBaseScaleAttribute, "KXBaseScaleAttribute", &KXScaleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSizeScaleAttribute, "KXSizeScaleAttribute", &KXScaleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHorizontalScaleAttribute, "KXHorizontalScaleAttribute", &KXBaseScaleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVerticalScaleAttribute, "KXVerticalScaleAttribute", &KXBaseScaleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWidthScaleAttribute, "KXWidthScaleAttribute", &KXSizeScaleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHeightScaleAttribute, "KXHeightScaleAttribute", &KXSizeScaleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHorizontalOffsetAttribute, "KXHorizontalOffsetAttribute", &KXOffsetAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVerticalOffsetAttribute, "KXVerticalOffsetAttribute", &KXOffsetAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGeometryAffinenessAttribute, "KXGeometryAffinenessAttribute", &KXGeometryAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXRelativeCornerPositionsAttribute, "KXRelativeCornerPositionsAttribute", &KXGeometryAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAbsoluteCornerPositionsAttribute, "KXAbsoluteCornerPositionsAttribute", &KXGeometryAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGeometryAttributes, "KXGeometryAttributes", &KXSizeAttributes::protocol(),
    &KXGeometryAffinenessAttribute::protocol(), &KXHorizontalFlipAttribute::protocol(),
    &KXVerticalFlipAttribute::protocol(), &KXHorizontalScaleAttribute::protocol(),
    &KXVerticalScaleAttribute::protocol(), &KXSkewAngleAttribute::protocol(), &KXWidthScaleAttribute::protocol(),
    &KXHeightScaleAttribute::protocol(), &KXRotationAngleAttribute::protocol(),
    &KXHorizontalOffsetAttribute::protocol(), &KXVerticalOffsetAttribute::protocol(),
    &KXRelativeCornerPositionsAttribute::protocol(), &KXAbsoluteCornerPositionsAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableGeometryAttributes, "KXMutableGeometryAttributes", &KXGeometryAttributes::protocol(),
    &KXMutableSizeAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXGeometryBehaviorAdapting, "KXGeometryBehaviorAdapting", &QuorInterface::protocol())

KXCornerPositions KXCornerPositionsOfFrame(plat::Size size, const plat::AffineTransform& t)
{
    // In float, like the stored geometry.
    auto map = [&](float x, float y) {
        // Each coefficient is narrowed before it is multiplied, so the products and sums round as
        // floats. With a quarter turn (a 0, b 1, c -1, d 0) and an offset of (10, 20), the point
        // (4, 0) lands on (10, 24).
        return plat::Point { float(t.a) * x + float(t.c) * y + float(t.tx),
            float(t.b) * x + float(t.d) * y + float(t.ty) };
    };
    // The order goes round the frame, and an index names the same frame corner whatever the
    // rotation or flip. A 4 by 2 frame under the transform above gives (10, 20), (10, 24), (8,
    // 24), (8, 20).
    float w = float(size.width), h = float(size.height);
    return { map(0, 0), map(w, 0), map(w, h), map(0, h) };
}

plat::Rect KXBoundingRectOfCorners(const KXCornerPositions& corners)
{
    // The search starts at a real corner, not at zero, so that a frame away from the card's origin
    // is not stretched to reach it. The order of the corners does not matter: the four points
    // above give the origin (8, 20) and the size 2 by 4.
    double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const plat::Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return { minX, minY, maxX - minX, maxY - minY };
}
