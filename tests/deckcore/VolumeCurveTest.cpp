#include "deckcore/media/KXVolumeCurve.h"

#include <gtest/gtest.h>

namespace {

// A movie's fade: in over 1200, held at 0.8 until 4200, out to 0 at 6000.
KXVolumeCurve fadeCurve()
{
    KXVolumeCurve curve;
    curve.addRange(0, 1200, 0, 0.8);
    curve.addRange(1200, 4200, 0.8, 0.8);
    curve.addRange(4200, 6000, 0.8, 0);
    return curve;
}

TEST(VolumeCurve, LevelsAlongAFade)
{
    KXVolumeCurve curve = fadeCurve();
    ASSERT_EQ(curve.rawArray().size(), 3u);
    EXPECT_EQ(curve.minimumRaw(), 0);
    EXPECT_EQ(curve.maximumRaw(), 6000);
    EXPECT_EQ(curve.minimumDB(), 0);
    EXPECT_EQ(curve.maximumDB(), 0);
    const struct {
        int32_t raw;
        double level;
    } cases[] = { { -100, 0 }, { 0, 0 }, { 600, 0.4 }, { 1200, 0.8 }, { 3000, 0.8 }, { 4200, 0.8 }, { 5100, 0.4 },
        { 6000, 0 }, { 9000, 0 }, { INT32_MAX, 0 }, { INT32_MIN, 0 } };
    for (const auto& c : cases) EXPECT_NEAR(curve.convertRawToDB(c.raw), c.level, 1e-12) << "at " << c.raw;
    EXPECT_TRUE(curve.checkForContinuity());
}

TEST(VolumeCurve, EmptyAndResetCurvesAnswerZero)
{
    KXVolumeCurve curve = fadeCurve();
    curve.resetRange();
    for (const KXVolumeCurve& empty : { KXVolumeCurve(), curve }) {
        EXPECT_TRUE(empty.rawArray().empty());
        EXPECT_TRUE(empty.dbArray().empty());
        EXPECT_EQ(empty.minimumRaw(), 0);
        EXPECT_EQ(empty.maximumRaw(), 0);
        EXPECT_EQ(empty.minimumDB(), 0);
        EXPECT_EQ(empty.maximumDB(), 0);
        for (int32_t raw : { -5, 0, 7 }) {
            EXPECT_EQ(empty.convertRawToDB(raw), 0);
            EXPECT_EQ(empty.convertRawToScalar(raw), 0);
        }
        EXPECT_EQ(empty.convertDBToRaw(3), 0);
        EXPECT_EQ(empty.convertScalarToRaw(0.5), 0);
        EXPECT_EQ(empty.convertScalarToDB(0.5), 0);
        EXPECT_EQ(empty.convertDBToScalar(3), 0);
        EXPECT_TRUE(empty.checkForContinuity());
    }
}

TEST(VolumeCurve, OverlappingRangesAreRefusedTouchingOnesTaken)
{
    KXVolumeCurve curve;
    curve.addRange(0, 2000, 0, 1);
    curve.addRange(1000, 3000, 1, 0);
    ASSERT_EQ(curve.rawArray().size(), 1u);
    EXPECT_EQ(curve.dbArray().size(), 1u);
    EXPECT_EQ(curve.maximumRaw(), 2000);

    curve.addRange(2000, 3000, 1, 0.5);
    ASSERT_EQ(curve.rawArray().size(), 2u);
    EXPECT_EQ(curve.rawArray()[1], KXRawPoint(2000, 3000));
    EXPECT_EQ(curve.dbArray()[1], KXDBPoint(1, 0.5));
    EXPECT_EQ(curve.maximumRaw(), 3000);
    EXPECT_EQ(curve.maximumDB(), 0.5);

    // Points: open ranges on the raw side; on the level side the second may start at the
    // first's maximum.
    EXPECT_TRUE(KXRawPoint::overlapRawPointWithRawPoint({ 0, 10 }, { 9, 20 }));
    EXPECT_FALSE(KXRawPoint::overlapRawPointWithRawPoint({ 0, 10 }, { 10, 20 }));
    EXPECT_FALSE(KXRawPoint::overlapRawPointWithRawPoint({ 10, 20 }, { 0, 10 }));
    EXPECT_TRUE(KXDBPoint::overlapDBPointWithDBPoint({ 0, 1 }, { 1, 2 }));
    EXPECT_FALSE(KXDBPoint::overlapDBPointWithDBPoint({ 1, 2 }, { 0, 1 }));
}

TEST(VolumeCurve, ZeroWidthMiddleRangeAddsNothing)
{
    // A fade-in that ends where the fade-out starts; the empty range between carries a jump that
    // must not show.
    KXVolumeCurve curve;
    curve.addRange(0, 1000, 0, 1);
    curve.addRange(1000, 1000, 1, 0.3);
    curve.addRange(1000, 2000, 1, 0);
    ASSERT_EQ(curve.rawArray().size(), 3u);
    EXPECT_NEAR(curve.convertRawToDB(500), 0.5, 1e-12);
    EXPECT_NEAR(curve.convertRawToDB(1000), 1, 1e-12);
    EXPECT_NEAR(curve.convertRawToDB(1500), 0.5, 1e-12);
    EXPECT_NEAR(curve.convertRawToDB(2000), 0, 1e-12);
}

TEST(VolumeCurve, RawValueOfALevel)
{
    // Rising, then flat, then rising again (not continuous in level, which the conversion does
    // not care about).
    KXVolumeCurve curve;
    curve.addRange(-1000, 0, 0, 0.5);
    curve.addRange(0, 2000, 0.8, 0.8);
    curve.addRange(2000, 3000, 0.8, 1);
    const struct {
        double level;
        int32_t raw;
    } cases[] = {
        { -4, -1000 }, // raised to the minimum level
        { 0.25, -500 }, { 0.5, 0 }, { 0.8, 0 }, // inside the flat range: where it starts
        { 0.9, 2500 }, { 7, 3000 }, // lowered to the maximum level
    };
    for (const auto& c : cases) EXPECT_EQ(curve.convertDBToRaw(c.level), c.raw) << "level " << c.level;
    EXPECT_FALSE(curve.checkForContinuity());
}

TEST(VolumeCurve, Scalars)
{
    auto curveOver = [](int32_t minRaw, int32_t maxRaw, double levelSpan) {
        KXVolumeCurve curve;
        curve.addRange(minRaw, maxRaw, 0, levelSpan);
        return curve;
    };
    // Above a level span of 30 the scalar follows a square law.
    EXPECT_EQ(curveOver(0, 100, 40).convertScalarToRaw(0.25), 50);
    EXPECT_EQ(curveOver(0, 100, 10).convertScalarToRaw(0.25), 25);
    EXPECT_EQ(curveOver(0, 100, 30).convertScalarToRaw(0.25), 25);
    EXPECT_EQ(curveOver(100, 200, 30).convertRawToScalar(150), 0.5);
    EXPECT_EQ(curveOver(100, 200, 40).convertRawToScalar(150), 0.25);
    // Clamped on both sides.
    EXPECT_EQ(curveOver(100, 200, 10).convertRawToScalar(50), 0);
    EXPECT_EQ(curveOver(100, 200, 10).convertRawToScalar(500), 1);
    EXPECT_EQ(curveOver(100, 200, 10).convertScalarToRaw(-1), 100);
    EXPECT_EQ(curveOver(100, 200, 10).convertScalarToRaw(2), 200);
    // Halves round away from zero.
    EXPECT_EQ(curveOver(0, 5, 10).convertScalarToRaw(0.5), 3);
    EXPECT_EQ(curveOver(-5, 0, 10).convertScalarToRaw(0.5), -3);
    // No raw span: the scalar is 0 rather than a division by zero.
    EXPECT_EQ(curveOver(100, 100, 10).convertRawToScalar(100), 0);

    KXVolumeCurve curve = curveOver(0, 100, 10);
    EXPECT_DOUBLE_EQ(curve.convertScalarToDB(0.25), 2.5);
    EXPECT_DOUBLE_EQ(curve.convertDBToScalar(2.5), 0.25);
}

TEST(VolumeCurve, Continuity)
{
    KXVolumeCurve gap;
    gap.addRange(0, 100, 0, 1);
    gap.addRange(100, 200, 1, 1);
    gap.addRange(250, 300, 1, 0);
    EXPECT_FALSE(gap.checkForContinuity());

    KXVolumeCurve jump;
    jump.addRange(0, 100, 0, 1);
    jump.addRange(100, 200, 0.5, 1);
    EXPECT_FALSE(jump.checkForContinuity());

    KXVolumeCurve single;
    single.addRange(10, 20, 3, 4);
    EXPECT_TRUE(single.checkForContinuity());
}

} // namespace
