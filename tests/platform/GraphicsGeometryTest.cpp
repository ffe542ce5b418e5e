/*
 * Checks affine transform and rectangle functions against results small enough to work out by
 * hand. The transform tests push a point through a composed matrix, because swapping the operands
 * of a concatenation changes where the point lands. The rectangle test keeps null and empty apart:
 * a null rectangle is also empty, but an empty one need not be null. Tolerances appear where
 * rotation or inversion brings rounding, while results built from whole numbers are mostly
 * compared exactly.
 */
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Compares field by field with a tolerance, since a matrix multiplied by its inverse gives 1 and 0
// only up to rounding.
void expectNear(const AffineTransform& a, const AffineTransform& b)
{
    EXPECT_NEAR(a.a, b.a, 1e-12);
    EXPECT_NEAR(a.b, b.b, 1e-12);
    EXPECT_NEAR(a.c, b.c, 1e-12);
    EXPECT_NEAR(a.d, b.d, 1e-12);
    EXPECT_NEAR(a.tx, b.tx, 1e-12);
    EXPECT_NEAR(a.ty, b.ty, 1e-12);
}

} // namespace

TEST(GraphicsGeometry, TransformsComposeInTheOriginalsOrder)
{
    AffineTransform translate = transformMakeTranslation(10, 0);
    AffineTransform scale = transformMakeScale(2, 3);
    struct Case {
        AffineTransform t;
        Point in, out;
    } cases[] = {
        { transformConcat(translate, scale), { 1, 1 }, { 22, 3 } }, // translate first, then scale
        { transformConcat(scale, translate), { 1, 1 }, { 12, 3 } },
        { transformTranslate(scale, 10, 0), { 1, 1 }, { 22, 3 } }, // the translation applies before `scale`
        { transformScale(translate, 2, 3), { 1, 1 }, { 12, 3 } },
        { transformMakeRotation(M_PI / 2), { 1, 0 }, { 0, 1 } }, // towards +y
        { transformRotate(translate, M_PI / 2), { 1, 0 }, { 10, 1 } },
    };
    for (const auto& c : cases) {
        // In the first case (1, 1) moves to (11, 1) and then scales to (22, 3); with the operands
        // swapped it scales to (2, 3) and moves to (12, 3).
        Point p = pointApplyTransform(c.in, c.t);
        EXPECT_NEAR(p.x, c.out.x, 1e-12);
        EXPECT_NEAR(p.y, c.out.y, 1e-12);
    }
    // Sizes ignore the translation.
    Size s = sizeApplyTransform({ 1, 1 }, transformConcat(scale, translate));
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.height, 3);
}

TEST(GraphicsGeometry, InversionRoundTripsAndLeavesSingularTransformsAlone)
{
    // Mixing rotation with unequal scales makes the matrix sensitive to order, so the inverse is
    // tried on both sides.
    AffineTransform t = transformRotate(transformScale(transformMakeTranslation(5, -7), 2, 0.5), 0.3);
    expectNear(transformConcat(t, transformInvert(t)), transformIdentity());
    expectNear(transformConcat(transformInvert(t), t), transformIdentity());
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists and the input comes back
    // unchanged.
    AffineTransform singular { 1, 2, 2, 4, 3, 3 };
    EXPECT_FALSE(transformIsInvertible(singular));
    EXPECT_EQ(transformInvert(singular), singular);
    EXPECT_TRUE(transformIsIdentity(transformInvert(transformIdentity())));
}

TEST(GraphicsGeometry, RectangleOperationsWithNullAndEmpty)
{
    Rect null = rectNull();
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10), touching(10, 0, 5, 5);
    EXPECT_TRUE(rectIsNull(null));
    EXPECT_TRUE(rectIsEmpty(null));
    EXPECT_TRUE(rectIsEmpty(Rect(3, 3, 0, 5)));
    EXPECT_FALSE(rectIsNull(Rect(3, 3, 0, 5)));

    EXPECT_TRUE(rectEqualToRect(rectUnion(a, null), a));
    EXPECT_TRUE(rectEqualToRect(rectUnion(null, b), b));
    EXPECT_TRUE(rectEqualToRect(rectUnion(a, b), Rect(0, 0, 15, 15)));
    EXPECT_TRUE(rectEqualToRect(rectIntersection(a, b), Rect(5, 5, 5, 5)));
    EXPECT_TRUE(rectIsNull(rectIntersection(a, Rect(20, 20, 1, 1))));
    EXPECT_TRUE(rectIsNull(rectIntersection(a, null)));
    // Edges that only touch meet in a line: empty, not null, and not "intersecting".
    EXPECT_FALSE(rectIsNull(rectIntersection(a, touching)));
    EXPECT_FALSE(rectIntersectsRect(a, touching));
    EXPECT_TRUE(rectIntersectsRect(a, b));

    // Negative sizes are standardized.
    EXPECT_TRUE(rectEqualToRect(Rect(10, 10, -10, -10), a));
    EXPECT_TRUE(rectEqualToRect(rectUnion(Rect(10, 10, -10, -10), null), a));

    EXPECT_TRUE(rectContainsPoint(a, { 0, 0 }));
    EXPECT_FALSE(rectContainsPoint(a, { 10, 5 })); // half-open
    EXPECT_TRUE(rectContainsRect(a, Rect(2, 2, 3, 3)));
    EXPECT_FALSE(rectContainsRect(a, b));
    EXPECT_TRUE(rectContainsRect(a, null));

    EXPECT_TRUE(rectEqualToRect(rectInset(a, 2, 3), Rect(2, 3, 6, 4)));
    EXPECT_TRUE(rectEqualToRect(rectInset(a, -1, -1), Rect(-1, -1, 12, 12)));
    // Taking 6 from both sides of a width of 10 leaves -2, which gives null instead of a flipped
    // rectangle.
    EXPECT_TRUE(rectIsNull(rectInset(a, 6, 0)));
    EXPECT_TRUE(rectIsNull(rectInset(null, -5, -5)));
    EXPECT_TRUE(rectIsNull(rectOffset(null, 1, 1)));

    // Edges round outwards: x runs 0.5 to 1.7 and becomes 0 to 2, y runs -0.5 to 0.5 and becomes
    // -1 to 1.
    EXPECT_TRUE(rectEqualToRect(rectIntegral(Rect(0.5, -0.5, 1.2, 1)), Rect(0, -1, 2, 2)));
    EXPECT_TRUE(rectIsNull(rectIntegral(null)));

    // A quarter turn maps (x, y) to (-y, x), so x covers -20 to 0 and the two sides swap lengths.
    Rect rotated = rectApplyTransform(Rect(0, 0, 10, 20), transformMakeRotation(M_PI / 2));
    EXPECT_NEAR(rotated.origin.x, -20, 1e-9);
    EXPECT_NEAR(rotated.size.width, 20, 1e-9);
    EXPECT_NEAR(rotated.size.height, 10, 1e-9);
    EXPECT_TRUE(rectIsNull(rectApplyTransform(null, transformMakeScale(2, 2))));

    Rect slice, rest;
    // The slice is measured inwards from the named edge, so 3 from MaxY covers y from 7 to 10.
    rectDivide(a, &slice, &rest, 3, RectEdge::MaxY);
    EXPECT_TRUE(rectEqualToRect(slice, Rect(0, 7, 10, 3)));
    EXPECT_TRUE(rectEqualToRect(rest, Rect(0, 0, 10, 7)));
}
