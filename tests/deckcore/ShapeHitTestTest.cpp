// Hit testing of shape-style buttons: a point hits exactly inside the border path as the button
// places and draws it on the card, whatever the button's turn or flip; a transparent corner of
// the frame misses, an invisible button's path hits, and a button flattened to a line is never hit.
#include "deckcore/buttons/KXBorderedBackgroundRenderLayer.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXButtonObjectShapeHitTester.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace {

plat::Ref<plat::BezierPath> polygon(std::initializer_list<plat::Point> points)
{
    auto path = plat::BezierPath::bezierPath();
    bool first = true;
    for (plat::Point p : points) {
        if (first)
            path->moveToPoint(p);
        else
            path->lineToPoint(p);
        first = false;
    }
    path->closePath();
    return path;
}

// A button in the shape style with `path` of `type`, filled or not.
struct ShapeButton {
    ShapeButton(KXDocument* document, const char* type, plat::BezierPath* path, bool filled)
    {
        button->setSupport(document);
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
        shape()->setShapeButtonType(type);
        shape()->setBorderPath(path);
        if (filled) shape()->setQuorSolidColor(plat::Color::createSRGB(0.2, 0.4, 0.9).get());
    }
    ~ShapeButton() { button->setSupport(nullptr); }
    KXButtonObjectShapeBackground* shape()
    {
        return plat::objectCast<KXButtonObjectShapeBackground>(
            button->buttonObjectData()
                ->backgroundStyleToBackroundDictionary()[KXButtonObjectShapeBackgroundStyle]
                .asObject());
    }
    KXMutableGeometryAttributes* geometry() { return plat::query<KXMutableGeometryAttributes>(button.get()); }
    bool hits(plat::Point point) { return tester->hitTestUserPoint(point); }

    plat::Ref<KXButtonObject> button = KXNode::node<KXButtonObject>();
    plat::Ref<KXButtonObjectShapeHitTester> tester = plat::make<KXButtonObjectShapeHitTester>(button.get());
};

// The border path placed on the card, as Cairo fills it: the path's bounds centred in the
// object's frame and turned over (the path's y grows upwards), then the object's transform.
class CardSpacePath {
public:
    CardSpacePath(const plat::BezierPath& path, plat::Size size, const plat::AffineTransform& toCard)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1))
        , cr_(cairo_create(surface_))
    {
        const plat::Rect b = path.bounds();
        for (size_t i = 0; i < path.elementCount(); ++i) {
            plat::Point p[3];
            const auto kind = path.elementAtIndex(i, p);
            if (kind == plat::BezierPathElement::ClosePath) {
                cairo_close_path(cr_);
                continue;
            }
            // Placement written out: x + (W − B.w)/2 − B.x, (H + B.h)/2 + B.y − y.
            const plat::Point placed { p[0].x + (size.width - b.size.width) / 2 - b.origin.x,
                (size.height + b.size.height) / 2 + b.origin.y - p[0].y };
            const plat::Point q = plat::pointApplyTransform(placed, toCard);
            if (kind == plat::BezierPathElement::MoveTo)
                cairo_move_to(cr_, q.x, q.y);
            else
                cairo_line_to(cr_, q.x, q.y);
        }
    }
    ~CardSpacePath()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    bool contains(plat::Point p) const { return cairo_in_fill(cr_, p.x, p.y); }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

class ShapeHitTest : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
};

} // namespace

TEST_F(ShapeHitTest, APointHitsExactlyWhereThePlacedPathIsFilledOnTheCard)
{
    // A concave star away from the origin (its bounds start at (20, 10)), an L-shaped lasso, a
    // triangle and an invisible (unfilled) pentagon, each turned 0°, 30°, 90° and flipped.
    auto star = polygon({ { 70, 10 }, { 82, 45 }, { 120, 48 }, { 90, 70 }, { 100, 105 }, { 70, 84 }, { 40, 105 },
        { 50, 70 }, { 20, 48 }, { 58, 45 } });
    auto lasso = polygon({ { 0, 0 }, { 100, 0 }, { 100, 15 }, { 30, 15 }, { 30, 40 }, { 0, 40 } });
    auto triangle = polygon({ { 0, 0 }, { 80, 10 }, { 25, 60 } });
    auto pentagon = polygon({ { 30, 0 }, { 60, 22 }, { 48, 57 }, { 12, 57 }, { 0, 22 } });
    struct Case {
        const char* type;
        plat::BezierPath* path;
        bool filled;
    };
    const Case buttons[] = { { KXFreehandAreaShapeButtonType, star.get(), true },
        { KXLassoAreaShapeButtonType, lasso.get(), true }, { KXExpandingAreaShapeButtonType, triangle.get(), true },
        { KXInvisibleShapeButtonType, pentagon.get(), false } };
    const double turn = std::numbers::pi / 180;
    const plat::AffineTransform placements[] = {
        { 1, 0, 0, 1, 140, 90 },
        { std::cos(30 * turn), std::sin(30 * turn), -std::sin(30 * turn), std::cos(30 * turn), 300, 40 },
        { 0, 1, -1, 0, 260, 200 },
        { 1, 0, 0, -1, 60, 380 },
    };

    std::mt19937 random(20261215);
    int tested = 0;
    for (const Case& c : buttons) {
        ShapeButton b(document.get(), c.type, c.path, c.filled);
        for (const plat::AffineTransform& t : placements) {
            SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(t.a) + " " + std::to_string(t.b));
            b.geometry()->setAffineTransform(t);
            // Kept as floats.
            const plat::AffineTransform toCard = b.geometry()->affineTransform();
            ASSERT_NEAR(toCard.b, t.b, 1e-6);
            const plat::Size size = b.geometry()->size();
            const CardSpacePath reference(*c.path, size, toCard);
            // Over and around the frame on the card.
            const plat::Rect around
                = plat::rectInset(plat::rectApplyTransform(plat::Rect({ 0, 0 }, size), toCard), -12, -12);
            std::uniform_real_distribution<double> x(around.origin.x, around.origin.x + around.size.width);
            std::uniform_real_distribution<double> y(around.origin.y, around.origin.y + around.size.height);
            int hits = 0;
            for (int i = 0; i < 125; ++i, ++tested) {
                const plat::Point p { x(random), y(random) };
                const bool expected = reference.contains(p);
                ASSERT_EQ(b.hits(p), expected) << "at (" << p.x << ", " << p.y << ")";
                hits += expected;
            }
            EXPECT_GT(hits, 10);
            EXPECT_LT(hits, 115);
        }
    }
    EXPECT_EQ(tested, 2000);
}

TEST_F(ShapeHitTest, TransparentCornersMissAndInvisibleButtonsHit)
{
    // The freehand triangle fills the lower-left half of its frame (y up in the path): the top
    // right corner of the frame is transparent and must miss.
    auto triangle = polygon({ { 0, 0 }, { 100, 0 }, { 0, 40 } });
    ShapeButton freehand(document.get(), KXFreehandAreaShapeButtonType, triangle.get(), true);
    freehand.geometry()->setAffineTransform({ 1, 0, 0, 1, 200, 100 });
    EXPECT_EQ(freehand.geometry()->size(), plat::Size(101, 41));
    EXPECT_FALSE(freehand.hits({ 200 + 95, 100 + 4 }));
    EXPECT_TRUE(freehand.hits({ 200 + 5, 100 + 36 }));
    EXPECT_FALSE(freehand.hits({ 200 - 5, 100 + 36 }));

    // An invisible button draws nothing in the player, yet its area takes clicks.
    auto square = polygon({ { 0, 0 }, { 30, 0 }, { 30, 30 }, { 0, 30 } });
    ShapeButton invisible(document.get(), KXInvisibleShapeButtonType, square.get(), false);
    invisible.geometry()->setAffineTransform({ 1, 0, 0, 1, 10, 10 });
    EXPECT_TRUE(invisible.hits({ 25, 25 }));
    EXPECT_FALSE(invisible.hits({ 45, 25 }));

    // No path, a non-finite point: never hit.
    invisible.shape()->setBorderPath(nullptr);
    EXPECT_FALSE(invisible.hits({ 25, 25 }));
    EXPECT_FALSE(freehand.hits({ std::nan(""), 120 }));
}

TEST_F(ShapeHitTest, AButtonFlattenedToALineIsNeverHit)
{
    // With its transform flattened (determinant 0) the button covers no area. Tested through the
    // transform itself instead of its inverse, the point (5, 30) would land inside the path.
    auto square = polygon({ { 0, 0 }, { 50, 0 }, { 50, 50 }, { 0, 50 } });
    ShapeButton b(document.get(), KXLassoAreaShapeButtonType, square.get(), true);
    const plat::AffineTransform flattened { 0, 0, 0, 1, 10, 0 };
    b.geometry()->setAffineTransform(flattened);
    ASSERT_EQ(plat::transformDeterminant(b.geometry()->affineTransform()), 0);
    const plat::Point p { 5, 30 };
    const plat::Point forward = plat::pointApplyTransform(p, flattened);
    ASSERT_TRUE(b.shape()->borderPath()->containsPoint({ forward.x, 50 - forward.y }));
    EXPECT_FALSE(b.hits(p));
    EXPECT_FALSE(b.hits({ 10, 30 }));
}

TEST_F(ShapeHitTest, ATesterAskedAgainFollowsItsButtonsPathAndSize)
{
    // One tester asked before and after each change: it answers for the path, size and place of
    // now.
    auto wide = polygon({ { 0, 0 }, { 100, 0 }, { 100, 40 }, { 0, 40 } });
    ShapeButton b(document.get(), KXLassoAreaShapeButtonType, wide.get(), true);
    b.geometry()->setAffineTransform({ 1, 0, 0, 1, 0, 0 });
    EXPECT_TRUE(b.hits({ 90, 20 }));
    // A narrower path, of its own size.
    b.shape()->setBorderPath(polygon({ { 0, 0 }, { 50, 0 }, { 50, 40 }, { 0, 40 } }).get());
    ASSERT_EQ(b.geometry()->size(), plat::Size(50, 40));
    EXPECT_FALSE(b.hits({ 90, 20 }));
    EXPECT_TRUE(b.hits({ 45, 20 }));
    // The button stretched back: the path scales with it.
    b.geometry()->setSize({ 100, 40 });
    EXPECT_TRUE(b.hits({ 90, 20 }));
    // The path changed in place (same object, one point moved).
    const plat::Point moved { 50, 20 };
    b.shape()->borderPath()->setAssociatedPointsAtIndex(&moved, 2);
    EXPECT_FALSE(b.hits({ 90, 35 }));
    // Moved on the card, then flattened to a line.
    b.geometry()->setAffineTransform({ 1, 0, 0, 1, 200, 0 });
    EXPECT_FALSE(b.hits({ 10, 20 }));
    EXPECT_TRUE(b.hits({ 210, 20 }));
    b.geometry()->setSize({ 0, 40 });
    EXPECT_FALSE(b.hits({ 200, 20 }));
    EXPECT_FALSE(b.hits({ 250, 20 }));
}
