#include "platform/graphics/Path.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

void expectRect(const Rect& r, double x, double y, double w, double h, double tol = 1e-6)
{
    EXPECT_NEAR(r.origin.x, x, tol);
    EXPECT_NEAR(r.origin.y, y, tol);
    EXPECT_NEAR(r.size.width, w, tol);
    EXPECT_NEAR(r.size.height, h, tol);
}

// A five-pointed star drawn in one stroke: its centre is wound twice.
Ref<Path> star()
{
    auto p = MutablePath::create();
    for (int i = 0; i < 5; ++i) {
        double a = M_PI / 2 + i * 4 * M_PI / 5;
        Point q { 50 + 40 * std::cos(a), 50 + 40 * std::sin(a) };
        if (i == 0)
            p->moveToPoint(q);
        else
            p->addLineToPoint(q);
    }
    p->closeSubpath();
    return p->copy();
}

} // namespace

TEST(GraphicsPath, BoundingBoxIncludesControlPointsPathBoundingBoxDoesNot)
{
    auto p = MutablePath::create();
    p->moveToPoint({ 0, 0 });
    p->addCurveToPoint({ 0, 100 }, { 100, 100 }, { 100, 0 });
    expectRect(p->boundingBox(), 0, 0, 100, 100);
    expectRect(p->pathBoundingBox(), 0, 0, 100, 75); // the curve peaks at t = 0.5

    auto q = MutablePath::create();
    q->moveToPoint({ 0, 0 });
    q->addQuadCurveToPoint({ 50, -100 }, { 100, 0 });
    expectRect(q->boundingBox(), 0, -100, 100, 100);
    expectRect(q->pathBoundingBox(), 0, -50, 100, 50);

    EXPECT_TRUE(rectIsNull(Path::create()->boundingBox()));
    EXPECT_TRUE(rectIsNull(Path::create()->pathBoundingBox()));
    // A transform carries every point; the box is that of the transformed points.
    AffineTransform t = transformMakeScale(2, -1);
    expectRect(p->copyByTransformingPath(t)->boundingBox(), 0, -100, 200, 100);
}

TEST(GraphicsPath, ContainsPointByBothFillRules)
{
    auto s = star();
    struct Case {
        Point p;
        bool winding, evenOdd;
    } cases[] = {
        { { 50, 50 }, true, false }, // the pentagon in the middle, wound twice
        { { 50, 85 }, true, true }, // the top tip
        { { 5, 5 }, false, false }, // outside
        { { 50, 95 }, false, false }, // above the tip
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s->containsPoint(c.p, FillRule::Winding), c.winding) << c.p.x << "," << c.p.y;
        EXPECT_EQ(s->containsPoint(c.p, FillRule::EvenOdd), c.evenOdd) << c.p.x << "," << c.p.y;
    }
    // The transform moves the point before the test.
    AffineTransform shift = transformMakeTranslation(45, 45);
    EXPECT_TRUE(s->containsPoint({ 5, 5 }, FillRule::Winding, &shift));
    // Open subpaths close implicitly.
    auto open = MutablePath::create();
    Point tri[] = { { 0, 0 }, { 10, 0 }, { 0, 10 } };
    open->addLines(tri);
    EXPECT_TRUE(open->containsPoint({ 2, 2 }, FillRule::EvenOdd));
}

TEST(GraphicsPath, ShapesAndTheirElements)
{
    auto r = MutablePath::create();
    r->addRect(Rect(1, 2, 3, 4));
    ASSERT_EQ(r->elements().size(), 5u); // move, three lines, close
    EXPECT_EQ(r->elements()[0].type, PathElementType::MoveToPoint);
    EXPECT_EQ(r->elements()[4].type, PathElementType::CloseSubpath);
    Rect found;
    EXPECT_TRUE(r->isRect(&found));
    expectRect(found, 1, 2, 3, 4);
    EXPECT_EQ(r->currentPoint(), (Point { 1, 2 })); // back at the start after the close
    EXPECT_FALSE(star()->isRect());

    // Lines need a current point.
    auto lonely = MutablePath::create();
    lonely->addLineToPoint({ 5, 5 });
    EXPECT_TRUE(lonely->isEmpty());

    auto arc = MutablePath::create();
    arc->addArc({ 0, 0 }, 10, 0, M_PI / 2, false); // counter-clockwise quarter
    EXPECT_NEAR(arc->currentPoint().x, 0, 1e-9);
    EXPECT_NEAR(arc->currentPoint().y, 10, 1e-9);
    expectRect(arc->pathBoundingBox(), 0, 0, 10, 10, 1e-3);
    auto cw = MutablePath::create();
    cw->addArc({ 0, 0 }, 10, 0, M_PI / 2, true); // the long way round
    expectRect(cw->pathBoundingBox(), -10, -10, 20, 20, 1e-3);

    auto tangent = MutablePath::create();
    tangent->moveToPoint({ 0, 0 });
    tangent->addArcToPoint({ 10, 0 }, { 10, 10 }, 2);
    EXPECT_NEAR(tangent->currentPoint().x, 10, 1e-9);
    EXPECT_NEAR(tangent->currentPoint().y, 2, 1e-9);

    auto ellipse = Path::createWithEllipseInRect(Rect(0, 0, 20, 10));
    expectRect(ellipse->pathBoundingBox(), 0, 0, 20, 10, 1e-3);
    EXPECT_TRUE(ellipse->containsPoint({ 10, 5 }, FillRule::Winding));
    EXPECT_FALSE(ellipse->containsPoint({ 1, 1 }, FillRule::Winding));

    EXPECT_TRUE(star()->mutableCopy()->equalToPath(*star()));
    auto immutable = star();
    EXPECT_EQ(immutable->copy().get(), immutable.get());
}

TEST(GraphicsPath, StrokedPathHasCapsJoinsAndDashes)
{
    auto line = MutablePath::create();
    line->moveToPoint({ 0, 0 });
    line->addLineToPoint({ 10, 0 });
    StrokeStyle style;
    style.lineWidth = 4;
    struct Case {
        LineCap cap;
        Rect bounds;
    } caps[] = {
        { LineCap::Butt, Rect(0, -2, 10, 4) },
        { LineCap::Square, Rect(-2, -2, 14, 4) },
        { LineCap::Round, Rect(-2, -2, 14, 4) },
    };
    for (const auto& c : caps) {
        style.lineCap = c.cap;
        Rect b = line->copyByStrokingPath(style)->pathBoundingBox();
        expectRect(b, c.bounds.origin.x, c.bounds.origin.y, c.bounds.size.width, c.bounds.size.height, 1e-6);
    }
    style.lineCap = LineCap::Round;
    auto round = line->copyByStrokingPath(style);
    EXPECT_TRUE(round->containsPoint({ -1.9, 0 }, FillRule::Winding));
    EXPECT_FALSE(round->containsPoint({ -1.9, 1.9 }, FillRule::Winding)); // the corner a square cap would fill

    // A right-angle corner: the miter reaches the outer corner, the bevel cuts it.
    auto corner = MutablePath::create();
    corner->moveToPoint({ 0, 0 });
    corner->addLineToPoint({ 10, 0 });
    corner->addLineToPoint({ 10, 10 });
    style = StrokeStyle {};
    style.lineWidth = 2;
    EXPECT_TRUE(corner->copyByStrokingPath(style)->containsPoint({ 10.9, -0.9 }, FillRule::Winding));
    style.lineJoin = LineJoin::Bevel;
    EXPECT_FALSE(corner->copyByStrokingPath(style)->containsPoint({ 10.9, -0.9 }, FillRule::Winding));
    // A miter limit below √2 turns the right-angle miter into a bevel.
    style.lineJoin = LineJoin::Miter;
    style.miterLimit = 1.2;
    EXPECT_FALSE(corner->copyByStrokingPath(style)->containsPoint({ 10.9, -0.9 }, FillRule::Winding));

    // A closed square outline leaves its inside empty.
    auto square = Path::createWithRect(Rect(0, 0, 10, 10));
    auto outline = square->copyByStrokingPath(StrokeStyle {});
    EXPECT_TRUE(outline->containsPoint({ 0.2, 5 }, FillRule::Winding));
    EXPECT_FALSE(outline->containsPoint({ 5, 5 }, FillRule::Winding));
    expectRect(outline->pathBoundingBox(), -0.5, -0.5, 11, 11);

    // Dashes: 2 on, 2 off over a line of 10 gives three dashes.
    double dashes[] = { 2, 2 };
    auto dashed = line->copyByDashingPath(0, dashes);
    int moves = 0;
    for (const auto& e : dashed->elements()) moves += e.type == PathElementType::MoveToPoint;
    EXPECT_EQ(moves, 3);
    style = StrokeStyle {};
    style.lineWidth = 1;
    style.dashLengths = { 2, 2 };
    auto dashedOutline = line->copyByStrokingPath(style);
    EXPECT_TRUE(dashedOutline->containsPoint({ 1, 0 }, FillRule::Winding));
    EXPECT_FALSE(dashedOutline->containsPoint({ 3, 0 }, FillRule::Winding));
    style.dashPhase = 2; // the pattern starts in its gap
    EXPECT_FALSE(line->copyByStrokingPath(style)->containsPoint({ 1, 0 }, FillRule::Winding));
    EXPECT_TRUE(line->copyByStrokingPath(style)->containsPoint({ 3, 0 }, FillRule::Winding));
}
