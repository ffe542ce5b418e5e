// The transforms that geometry edits compute from the current geometry and the permissions.
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXGeometryTransformAdaptation.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Checks geometry edits by building a geometry from a size, a transform and a flip flag, asking
// for one edit and comparing the answer with a result worked out by hand. An edit answers a new
// transform and changes nothing in place, so two edits in a row feed the first answer into a
// second geometry. Several edits answer the flag beside the transform, because the matrix alone
// cannot tell a horizontal flip from a half turn with a vertical flip. Where a permission is
// missing, the expected answer keeps that part of the current geometry.
constexpr double kPi = std::numbers::pi;

// Compares entry by entry, so a failure names the entry that is off. The tolerance is absolute and
// covers offsets as well as scales.
void expectNear(const plat::AffineTransform& actual, const plat::AffineTransform& expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.a, expected.a, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.c, expected.c, tolerance);
    EXPECT_NEAR(actual.d, expected.d, tolerance);
    EXPECT_NEAR(actual.tx, expected.tx, tolerance);
    EXPECT_NEAR(actual.ty, expected.ty, tolerance);
}

// Columns (a, b) and (c, d) are the images of the x and y axes. With { 0, 1, -1, 0, 75, -25 } the
// point (50, 25) gives x = -25 + 75 = 50 and y = 50 - 25 = 25.
plat::Point apply(const plat::AffineTransform& t, plat::Point p)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}

KXGeometryTransformAdaptation adaptation(
    plat::Size size, plat::AffineTransform t = {}, bool flipped = false, KXGeometryPermissions can = {})
{
    return KXGeometryTransformAdaptation({ size, t, flipped }, can);
}

} // namespace

TEST(GeometryTransformAdaptationTest, DecompositionAgreesWithTheUnitAndRecomposes)
{
    const struct {
        plat::AffineTransform t;
        bool flag;
    } cases[] = {
        { {}, false },
        { { 0, 1, -1, 0, 3, 4 }, false },
        { { -1, 0, 0, 1, 0, 0 }, true },
        { { -1, 0, 0, 1, 0, 0 }, false },
        { { 2, 0, 1, 3, 0, 0 }, false },
        { { 0.5, 0.8, -1.2, 0.3, 9, -2 }, true },
    };
    for (const auto& c : cases) {
        auto unit = plat::make<KXGeometryNodeUnit>();
        unit->setAffineTransformFlippedHorizontally(c.t, c.flag);
        const KXTransformComponents k = KXTransformComponents::of(c.t, c.flag);
        // Exact equality on purpose: both decompositions have to round alike, so a tolerance here
        // would hide a drift between them.
        EXPECT_EQ(k.rotationAngle, unit->rotationAngle());
        EXPECT_EQ(k.skewAngle, unit->skewAngle());
        EXPECT_EQ(k.flippedVertically, unit->isFlippedVertically());
        EXPECT_EQ(k.verticalScale, unit->verticalScale());
        expectNear(k.recomposed(), c.t);
    }
}

TEST(GeometryTransformAdaptationTest, MovingRotatingAndFlipping)
{
    KXGeometryPermissions horizontalOnly;
    horizontalOnly.canMoveVertically = false;
    // The blocked direction drops out by itself: x goes from 5 to 15 while y stays 5.
    EXPECT_EQ(adaptation({ 10, 10 }, { 1, 0, 0, 1, 5, 5 }, false, horizontalOnly).adaptMovingBy({ 10, 10 }),
        (plat::AffineTransform { 1, 0, 0, 1, 15, 5 }));

    // A quarter turn about the centre keeps the centre.
    auto turned = adaptation({ 100, 50 }).adaptRotationBy(kPi / 2, { 0.5, 0.5 });
    // The bare turn takes the centre (50, 25) to (-25, 50), so the offset has to be (50 + 25, 25 -
    // 50) = (75, -25).
    expectNear(turned, { 0, 1, -1, 0, 75, -25 });
    plat::Point centre = apply(turned, { 50, 25 });
    EXPECT_NEAR(centre.x, 50, 1e-4);
    EXPECT_NEAR(centre.y, 25, 1e-4);
    // Turning to the current angle is a turn by 0; a fixed object does not turn.
    expectNear(adaptation({ 100, 50 }, turned).adaptRotationTo(kPi / 2, { 0.3, 0.1 }), turned, 1e-5);
    KXGeometryPermissions fixed;
    fixed.canRotate = false;
    EXPECT_EQ(adaptation({ 100, 50 }, {}, false, fixed).adaptRotationBy(1, { 0.5, 0.5 }), plat::AffineTransform {});

    // Flipping horizontally twice restores transform and flag.
    auto once = adaptation({ 100, 40 }).adaptFlippingHorizontally();
    EXPECT_EQ(once, (KXAdaptedTransform { { -1, 0, 0, 1, 100, 0 }, true }));
    // The flag has to travel with the matrix, or { -1, 0, 0, 1 } would be read as turned and
    // flipped vertically.
    auto twice = adaptation({ 100, 40 }, once.transform, once.flippedHorizontally).adaptFlippingHorizontally();
    EXPECT_EQ(twice, (KXAdaptedTransform { {}, false }));
    // y becomes 40 - y, so the height turns up as the vertical offset.
    EXPECT_EQ(adaptation({ 100, 40 }).adaptFlippingVertically(), (plat::AffineTransform { 1, 0, -0.0, -1, 0, 40 }));

    // Resizing by (-1, 1) about the centre is the horizontal flip.
    EXPECT_EQ(
        adaptation({ 100, 40 }).adaptAffineTransformForResizingByFactorToSize({ 100, 40 }, { 0.5, 0.5 }, true, false),
        once);
    KXGeometryPermissions noFlip;
    noFlip.canFlipHorizontally = false;
    EXPECT_EQ(
        adaptation({ 100, 40 }, {}, false, noFlip).adaptFlippingHorizontally(), (KXAdaptedTransform { {}, false }));
}

TEST(GeometryTransformAdaptationTest, AdaptingAWholeTransformKeepsWhatMayNotChange)
{
    KXGeometryPermissions keepRatio;
    keepRatio.canBreakSizeScaleAspectRatio = false;
    auto scaled = adaptation({ 10, 10 }, {}, false, keepRatio).adaptAffineTransform({ 2, 0, 0, 3, 0, 0 }, false);
    // The x scale of 2 leads here and the requested y scale of 3 gives way.
    expectNear(scaled.transform, { 2, 0, 0, 2, 0, 0 });

    KXGeometryPermissions noRotation;
    noRotation.canRotate = false;
    const double r = 0.7;
    const plat::AffineTransform current { std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0 };
    const plat::AffineTransform requested { 0, 2, -3, 0, 7, 8 }; // a quarter turn, scaled and moved
    auto kept = adaptation({ 10, 10 }, current, false, noRotation).adaptAffineTransform(requested, false);
    // Rotation and scales are mixed in the matrix, so they are read back apart: the requested axes
    // (0, 2) and (-3, 0) have lengths 2 and 3.
    const KXTransformComponents k = KXTransformComponents::of(kept.transform, false);
    EXPECT_NEAR(k.rotationAngle, r, 1e-5);
    EXPECT_NEAR(k.xScale, 2, 1e-5);
    EXPECT_NEAR(k.yLength, 3, 1e-5);
    EXPECT_EQ(k.tx, 7);
    EXPECT_EQ(k.ty, 8);

    // The values are positional; a member added after the ninth would keep its default instead of
    // being forbidden.
    KXGeometryPermissions frozen { false, false, false, false, false, false, false, false, false };
    auto same = adaptation({ 10, 10 }, current, false, frozen).adaptAffineTransform({ -5, 1, 2, 9, 3, 3 }, true);
    expectNear(same.transform, current);
    EXPECT_FALSE(same.flippedHorizontally);
}

TEST(GeometryTransformAdaptationTest, SkewingAndScaling)
{
    // Skewing by 45 degrees shears the y axis; skewing to an angle keeps the area.
    expectNear(adaptation({ 10, 10 }).adaptSkewingBy(kPi / 4), { 1, 0, 1, 1, 0, 0 });
    auto skewed = adaptation({ 10, 10 }, { 2, 0, 0, 3, 0, 0 }).adaptSkewingTo(kPi / 6);
    // The determinant is the area factor, 2 * 3 = 6 before the skew.
    EXPECT_NEAR(skewed.a * skewed.d - skewed.b * skewed.c, 6, 1e-4);
    EXPECT_NEAR(KXTransformComponents::of(skewed, false).skewAngle, kPi / 6, 1e-5);
    // No y axis: no skew.
    EXPECT_EQ(
        adaptation({ 10, 10 }, { 1, 0, 0, 0, 0, 0 }).adaptSkewingBy(0.3), (plat::AffineTransform { 1, 0, 0, 0, 0, 0 }));

    // Scaling about the centre keeps it; a negative factor mirrors the object about it.
    auto doubled = adaptation({ 10, 20 }).adaptSizeScalingBy({ 2, 2 }, { 2, 2 }, { 0.5, 0.5 });
    // Doubling moves the centre from (5, 10) to (10, 20), which the offset (-5, -10) takes back.
    expectNear(doubled.transform, { 2, 0, 0, 2, -5, -10 });
    auto mirrored = adaptation({ 10, 20 }).adaptSizeScalingBy({ -1, 1 }, { 1, 1 }, { 0.5, 0.5 });
    expectNear(mirrored.transform, { -1, 0, 0, 1, 10, 0 });
    EXPECT_TRUE(mirrored.flippedHorizontally);
    // An axis of zero length gets a length again, rebuilt from the rest of the geometry.
    auto rebuilt = adaptation({ 10, 10 }, { 1, 0, 0, 0, 0, 0 }).adaptSizeScalingTo({ 1, 2 }, { 0, 0 }, true, true);
    // The lost y axis takes its direction from the x axis, at a right angle to it, and its length
    // of 2 from the request.
    expectNear(rebuilt, { 1, 0, 0, 2, 0, 0 });
    // Proportional scaling that may not scale can still mirror.
    auto flipOnly = adaptation({ 10, 10 }).adaptSizeScalingProportionallyBy(-3, { 3, 3 }, { 0, 0 }, false, true);
    // Of the factor -3 only the sign is left; mirroring about (0, 0) needs no offset.
    expectNear(flipOnly.transform, { -1, 0, 0, -1, 0, 0 });
}
