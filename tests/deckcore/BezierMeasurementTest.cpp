// Measurements of bezier paths (straightness, emptiness, lengths, points along the path,
// directions, visual bounds of the stroke) and hit testing.
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "deckcore/util/geometry/NSBezierPath+KXHitTesting.h"
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <numbers>

using plat::Point;
using plat::Rect;
using plat::Ref;

namespace {

constexpr double pi = std::numbers::pi;

Ref<plat::BezierPath> polyline(std::initializer_list<Point> points, bool closed = false, double lineWidth = 1)
{
    auto path = plat::BezierPath::bezierPath();
    bool first = true;
    for (Point p : points) {
        if (first)
            path->moveToPoint(p);
        else
            path->lineToPoint(p);
        first = false;
    }
    if (closed) quorClosePath(*path);
    path->setLineWidth(lineWidth);
    return path;
}

void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

TEST(BezierMeasurement, StraightAndEmptyPaths)
{
    EXPECT_TRUE(isQuorStraightLine(*polyline({ { 0, 0 }, { 10, 5 } })));
    EXPECT_FALSE(isQuorStraightLine(*polyline({ { 0, 0 }, { 10, 5 }, { 20, 0 } })));
    auto curve = [](Point c1, Point c2) {
        auto path = plat::BezierPath::bezierPath();
        path->moveToPoint({ 0, 0 });
        path->curveToPoint({ 10, 10 }, c1, c2);
        return path;
    };
    EXPECT_TRUE(isQuorStraightLine(*curve({ 10, 10 }, { 10.001, 9.999 })));
    EXPECT_FALSE(isQuorStraightLine(*curve({ 3, 3 }, { 7, 7 }))); // on the chord, but away from the end

    EXPECT_FALSE(isQuorEmpty(*polyline({ { 0, 0 }, { 10, 0 }, { 10, 10 } }, true)));
    EXPECT_TRUE(isQuorEmpty(*polyline({ { 0, 0 }, { 10, 0 } }, true))); // one segment and its closing line
    EXPECT_TRUE(isQuorEmpty(*polyline({ { 3, 3 } })));
    EXPECT_FALSE(isQuorEmpty(*polyline({ { 0, 0 }, { 10, 0 } })));
    EXPECT_TRUE(isQuorEmpty(*polyline({ { 0, 0 }, { 10, 0 } }, false, 0))); // a hairline covers no area
}

TEST(BezierMeasurement, LengthsAndPointsAlongThePath)
{
    auto square = polyline({ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, true);
    EXPECT_DOUBLE_EQ(quorLength(*square), 4);
    EXPECT_DOUBLE_EQ(quorLineLength({ 0, 0 }, { 3, 4 }), 5);

    // A quarter circle of radius 100, flattened within the default flatness.
    constexpr double k = 0.55228474983079339840 * 100;
    double quarter = quorCurveLength({ 100, 0 }, { 100, k }, { k, 100 }, { 0, 100 });
    EXPECT_NEAR(quarter, pi * 50, pi * 50 * 0.002);

    auto bend = polyline({ { 0, 0 }, { 10, 0 }, { 10, 10 } });
    struct Case {
        double length;
        Point point;
    } cases[] = { { 15, { 10, 5 } }, { 0, { 0, 0 } }, { 10, { 10, 0 } }, { 20, { 10, 10 } }, { 25, { 10, 10 } },
        { -1, { 0, 0 } } };
    for (const Case& c : cases) EXPECT_EQ(quorPointAtLength(*bend, c.length), c.point) << c.length;
    EXPECT_EQ(quorPointAtLength(*plat::BezierPath::bezierPath(), 3), (Point { 0, 0 }));
    // Along a closed contour the way back to the start counts.
    EXPECT_EQ(quorPointAtLength(*polyline({ { 0, 0 }, { 4, 0 }, { 4, 3 } }, true), 9.5), (Point { 2, 1.5 }));

    EXPECT_EQ(quorLengthOfElementAtIndex(*bend, 0), 0);
    EXPECT_EQ(quorLengthOfElementAtIndex(*bend, 2), 10);
    EXPECT_EQ(quorLengthOfElementAtIndex(*bend, 3), 0);
    auto triangle = polyline({ { 0, 0 }, { 4, 0 }, { 4, 3 } }, true);
    EXPECT_EQ(quorLengthOfElementAtIndex(*triangle, 3), 5); // the closing line
    EXPECT_EQ(quorLengthOfElementAtIndex(*triangle, 4), 0); // the close
    auto curved = plat::BezierPath::bezierPath();
    curved->moveToPoint({ 100, 0 });
    curved->curveToPoint({ 0, 100 }, { 100, k }, { k, 100 });
    EXPECT_DOUBLE_EQ(quorLengthOfElementAtIndex(*curved, 1), quarter);
}

TEST(BezierMeasurement, InclineAngles)
{
    auto line = polyline({ { 0, 0 }, { 10, 0 } });
    EXPECT_DOUBLE_EQ(quorInclineAngleOfElementAtIndex(*line, 0), 0);
    EXPECT_DOUBLE_EQ(quorInclineAngleOfElementAtIndex(*line, 1), pi);
    EXPECT_DOUBLE_EQ(quorInclineAngleOfElementAtIndex(*polyline({ { 1, 1 } }), 0), 0);
    // Curves point along their control points.
    auto arch = plat::BezierPath::bezierPath();
    arch->moveToPoint({ 0, 0 });
    arch->curveToPoint({ 10, 0 }, { 0, 10 }, { 10, 10 });
    EXPECT_DOUBLE_EQ(quorInclineAngleOfElementAtIndex(*arch, 0), pi / 2);
    EXPECT_DOUBLE_EQ(quorInclineAngleOfElementAtIndex(*arch, 1), pi / 2);
}

TEST(BezierMeasurement, MiterOffsetsAndCaps)
{
    auto path = polyline({ { 0, 0 }, { 10, 0 } }, false, 2);
    // A right angle: the tip is the outer corner of the stroke.
    Point corner[3] = { { 0, 0 }, { 10, 0 }, { 10, 10 } };
    plat::Size tip = quorMiterOffsetForPoints(*path, corner);
    EXPECT_NEAR(tip.width, 1, 1e-9);
    EXPECT_NEAR(tip.height, -1, 1e-9);

    auto wide = polyline({ { 0, 0 }, { 10, 0 } }, false, 4);
    wide->setLineCapStyle(plat::LineCap::Square);
    expectRect(quorLineCapRectForPointAtIndex(*wide, 0), { -2, -2, 2, 4 });
    expectRect(quorLineCapRectForPointAtIndex(*wide, 1), { 10, -2, 2, 4 });
    wide->setLineCapStyle(plat::LineCap::Round);
    expectRect(quorLineCapRectForPointAtIndex(*wide, 0), { -2, -2, 4, 4 });
    expectRect(quorLineCapRectForPointAtIndex(*wide, 1), { 8, -2, 4, 4 });
    wide->setLineCapStyle(plat::LineCap::Butt);
    expectRect(quorLineCapRectForPointAtIndex(*wide, 1), { 10, 0, 0, 0 });
}

TEST(BezierMeasurement, VisualBoundsOfTheStroke)
{
    // A horizontal line 4 wide: the stroked box and the bounds grown by half the width.
    auto line = polyline({ { 0, 0 }, { 10, 0 } }, false, 4);
    for (plat::LineCap cap : { plat::LineCap::Butt, plat::LineCap::Round, plat::LineCap::Square }) {
        line->setLineCapStyle(cap);
        expectRect(quorVisualBounds(*line), { -2, -2, 14, 4 });
    }
    // A vertical segment alone contributes its full length.
    auto vertical = polyline({ { 0, 0 }, { 0, 10 } }, false, 2);
    expectRect(quorVisualBoundsForElementRange(*vertical, { 1, 1 }), { -1, 0, 2, 10 });

    // A closed square: right-angle joins reach the stroke's outer corners.
    auto square = polyline({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }, true, 2);
    expectRect(quorVisualBounds(*square), { -1, -1, 12, 12 });
    // Far from the origin, the close and the moves add nothing of their own.
    auto far = polyline({ { 100, 100 }, { 110, 100 }, { 110, 110 } }, true, 2);
    Rect bounds = quorVisualBounds(*far);
    EXPECT_GE(bounds.minX(), 95);
    EXPECT_GE(bounds.minY(), 95);
    EXPECT_LE(bounds.maxX(), 115);

    // A sharp spike: the miter tip reaches far beyond the corner while the angle stays above
    // the miter limit (read as degrees); below it the join is cut.
    auto spike = polyline({ { 0, 0 }, { 10, 100 }, { 20, 0 } }, false, 10);
    double angle = 2 * std::atan(10.0 / 100.0);
    spike->setMiterLimit(10);
    EXPECT_NEAR(quorVisualBounds(*spike).maxY(), 100 + 5 / std::sin(angle / 2), 1e-6);
    spike->setMiterLimit(20);
    EXPECT_NEAR(quorVisualBounds(*spike).maxY(), 105, 1e-6);

    // Round joins: the path's bounds grown by half the width.
    auto round = polyline({ { 0, 0 }, { 10, 100 }, { 20, 0 } }, false, 10);
    round->setLineJoinStyle(plat::LineJoin::Round);
    expectRect(quorVisualBounds(*round), { -5, -5, 30, 110 });
    // Curves count by their extent, not their control points.
    auto arch = plat::BezierPath::bezierPath();
    arch->moveToPoint({ 0, 0 });
    arch->curveToPoint({ 10, 0 }, { 0, 10 }, { 10, 10 });
    arch->setLineWidth(2);
    expectRect(quorVisualBounds(*arch), { -1, -1, 12, 9.5 });

    EXPECT_EQ(quorVisualBounds(*plat::BezierPath::bezierPath()), Rect());
    auto broken = polyline({ { 0, 0 }, { NAN, 3 } });
    EXPECT_EQ(quorVisualBounds(*broken), Rect());
}

TEST(BezierHitTesting, NearestSegmentWithinTheTolerance)
{
    double d = 0, u = 0;
    quorDistanceToABFromC({ 0, 0 }, { 10, 0 }, { 2.5, 3 }, &d, &u);
    EXPECT_DOUBLE_EQ(d, 3);
    EXPECT_DOUBLE_EQ(u, 0.25);
    quorDistanceToABFromC({ 1, 1 }, { 1, 1 }, { 4, 5 }, &d, &u);
    EXPECT_DOUBLE_EQ(d, 5);
    EXPECT_DOUBLE_EQ(u, -1);
    EXPECT_DOUBLE_EQ(quorDistanceSquared({ 1, 1 }, { 4, 5 }), 25);

    auto segment = polyline({ { 0, 0 }, { 10, 0 } });
    size_t index = 99;
    double relative = -1;
    EXPECT_TRUE(quorPathContainsPointToleranceIndexRelativeDistance(*segment, { 5, 1 }, 2, &index, &relative));
    EXPECT_EQ(index, 0u);
    EXPECT_DOUBLE_EQ(relative, 0.5);
    index = 99;
    EXPECT_FALSE(quorPathContainsPointToleranceIndexRelativeDistance(*segment, { 5, 1 }, 1, &index, &relative));
    EXPECT_FALSE(quorPathContainsPointToleranceIndexRelativeDistance(*segment, { 10, 0.5 }, 2, &index, &relative));
    EXPECT_EQ(index, 99u); // nothing written on a miss
    EXPECT_FALSE(
        quorPathContainsPointToleranceIndexRelativeDistance(*polyline({ { 0, 0 } }), { 0, 0 }, 5, nullptr, nullptr));

    // The nearest of several segments; a closed contour's closing line counts.
    auto triangle = polyline({ { 0, 0 }, { 10, 0 }, { 10, 10 } }, true);
    EXPECT_TRUE(quorPathContainsPointToleranceIndexRelativeDistance(*triangle, { 9, 5 }, 2, &index, &relative));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(quorPathContainsPointToleranceIndexRelativeDistance(*triangle, { 4, 5 }, 1, &index, &relative));
    EXPECT_EQ(index, 2u);

    // Curves are measured along their chords.
    auto arch = plat::BezierPath::bezierPath();
    arch->moveToPoint({ 0, 0 });
    arch->curveToPoint({ 10, 0 }, { 0, 10 }, { 10, 10 });
    arch->lineToPoint({ 20, 0 });
    EXPECT_TRUE(quorPathContainsPointToleranceIndexRelativeDistance(*arch, { 5, 7.4 }, 1, &index, &relative));
    EXPECT_EQ(index, 0u);
    EXPECT_NEAR(relative, 0.5, 0.1);
    EXPECT_FALSE(quorPathContainsPointToleranceIndexRelativeDistance(*arch, { 5, 3 }, 1, &index, &relative));
    EXPECT_TRUE(quorPathContainsPointToleranceIndexRelativeDistance(*arch, { 15, 0.2 }, 1, &index, &relative));
    EXPECT_EQ(index, 1u);
}

} // namespace
