// The object hit testers (frame, drawn bounds turned with the object, drawn pixels) and the
// hit-tester answers of card objects.
#include "NodeTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/canvas/KXInteractiveCanvasItem.h"
#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/effects/KXEffectObject.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

namespace {

// A card object that fills its frame (size × size units of its own space) under every
// visualization interface, or draws nothing at all.
class HitTestObject : public RenderTestObject {
    QUOR_OBJECT(HitTestObject, RenderTestObject)
public:
    // Answers each visualization protocol with a new RenderTestVisualization for exactly the
    // protocol asked, so every kind of tester finds the same drawing. Geometry and all other
    // requests go on to RenderTestObject.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (!interface.conformsTo(KXVisualization::protocol()))
            return RenderTestObject::queryNewQuorInterface(interface);
        // Null here means the object has no drawing at all, which leaves a pixel tester without a
        // renderer. It must not fall through to the base class, which could supply a drawing of
        // its own.
        if (!draws) return nullptr;
        auto visualization = plat::make<RenderTestVisualization>(this, &interface);
        // The closure holds a bare pointer to this object, so the object has to outlive any use of
        // the visualization's tree.
        visualization->tree
            = [this](const plat::Value&) -> plat::Ref<KXRenderLayer> { return plat::make<RenderTestLayer>(this); };
        // The local reference ends with this function. Handing the visualization to the
        // autorelease pool keeps the returned bare pointer usable, which is why each test opens a
        // pool before it asks for anything.
        return plat::autoreleased(visualization);
    }
    // Read at each request for a visualization, so a test clears it before making the testers that
    // should find nothing.
    bool draws = true;
};

// The same without geometry: it fills (0, 0, 10, 10) of the card.
class UnplacedHitTestObject : public KXConcreteCardObject {
    QUOR_OBJECT(UnplacedHitTestObject, KXConcreteCardObject)
public:
    // The drawing is supplied as in HitTestObject, but a request for geometry reaches
    // KXConcreteCardObject, which has none to give. That separates testers that need a placement
    // from testers that only need a drawing.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (!interface.conformsTo(KXVisualization::protocol()))
            return KXConcreteCardObject::queryNewQuorInterface(interface);
        auto visualization = plat::make<RenderTestVisualization>(this, &interface);
        visualization->tree
            = [this](const plat::Value&) -> plat::Ref<KXRenderLayer> { return plat::make<RenderTestLayer>(this); };
        return plat::autoreleased(visualization);
    }
};

} // namespace

QUOR_DEFINE_CLASS(HitTestObject, "HitTestObject")
QUOR_DEFINE_CLASS(UnplacedHitTestObject, "UnplacedHitTestObject")

namespace {

// Every ordered comparison with NaN is false. A range check written as "reject if below or beyond"
// would therefore let it through, so the testers have to hold up against it explicitly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The size is in the object's own space and the transform takes that space to the card. A size of
// 20 × 20 with a translation by (100, 100) covers 100 to 120 on both axes of the card.
plat::Ref<HitTestObject> hitTestObject(plat::Size size, const plat::AffineTransform& transform)
{
    auto object = KXUserObject::defaultObject<HitTestObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(size);
    geometry->setAffineTransform(transform);
    return object;
}

// An L of two 20-unit arms along the top and the left of a 60 × 60 frame at (100, 100); the
// inside corner is transparent.
plat::Ref<KXVectorGraphicsObject> lShape()
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 60, 0 });
    path->lineToPoint({ 60, 20 });
    path->lineToPoint({ 20, 20 });
    path->lineToPoint({ 20, 60 });
    path->lineToPoint({ 0, 60 });
    path->closePath();
    // The path starts at (0, 0) and is placed by its origin, so its inside corner (20, 20) lands
    // on (120, 120) of the card. The top arm ends at y = 120 and the left arm at x = 120, and the
    // distances in the tests count from there.
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), { 100, 100 });
    // A clear fill: hit testing draws it opaque all the same.
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(0, 0, 0, 0));
    shape->setBackgroundGraphics(fill.get());
    // A stroke would widen the drawn area past the path's edges and shift every distance the tests
    // measure.
    shape->setStrokeColor(nullptr);
    return shape;
}

// Asks the object itself, so a test also covers which tester the object chooses. A tester of
// another class comes back null, hence the callers' assertions. The reference keeps the tester
// alive, since each request makes a new one.
template <class T> plat::Ref<T> tester(plat::Object* object, const plat::Protocol& interface)
{
    return plat::Ref<T>(plat::objectCast<T>(object->queryQuorInterface(interface)));
}

// A turn by 45° about the origin: 0.7071 is its sine and cosine to four places. A point (x, y)
// goes to (0.7071(x − y), 0.7071(x + y)), so (100, 0) lands on (70.7, 70.7) and (0, 20) on (−14.1,
// 14.1).
const plat::AffineTransform kQuarterTurn { 0.7071, 0.7071, -0.7071, 0.7071, 0, 0 };

} // namespace

TEST(UserObjectHitTesters, RectangularTesterHoldsTheMinimumEdgesOnly)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 30, 40 }, { 10, 20 });
    auto rectangular = plat::make<KXRectangularHitTester>(object.get());
    EXPECT_EQ(rectangular->boundingRect(), plat::Rect(10, 20, 30, 40));
    // The object covers 10 up to but not including 40 across, and 20 up to but not including 60
    // down. With half-open edges, two objects that abut never both claim a point on their common
    // edge.
    const struct {
        plat::Point point;
        bool hit;
    } points[] = { { { 10, 20 }, true }, { { 39.9, 59.9 }, true }, { { 40, 30 }, false }, { { 20, 60 }, false },
        { { 9.9, 30 }, false } };
    for (const auto& c : points)
        EXPECT_EQ(rectangular->hitTestUserPoint(c.point), c.hit) << c.point.x << ", " << c.point.y;
    // A rectangle along the maximum edge touches without sharing an area.
    EXPECT_FALSE(rectangular->hitTestUserRect({ 40, 20, 5, 5 }));
    // Overlaps the object only from x = 39 to 40, which is enough because any shared area counts.
    EXPECT_TRUE(rectangular->hitTestUserRect({ 39, 20, 5, 5 }));
    EXPECT_TRUE(rectangular->hitTestUserRect({ 0, 0, 100, 100 }));

    // Without geometry: the zero rectangle, never hit.
    auto unplaced = plat::make<KXRectangularHitTester>(KXUserObject::defaultObject<UnplacedHitTestObject>().get());
    EXPECT_EQ(unplaced->boundingRect(), plat::Rect());
    // The point is the minimum corner of the zero rectangle, but a rectangle without width ends
    // where it starts, so even this point is outside.
    EXPECT_FALSE(unplaced->hitTestUserPoint({ 0, 0 }));
}

TEST(UserObjectHitTesters, VisualTesterReachesPixelsWithinTwoUnitsOnly)
{
    plat::AutoreleasePool pool;
    auto shape = lShape();
    auto visual = tester<KXVisualHitTester>(shape.get(), KXUserObjectInteractiveHitTesting::protocol());
    ASSERT_TRUE(visual);
    // The points bracket the reach from both sides: 2.5 units from drawn pixels still hits, 3.1
    // units misses. Distances count from the arms' edges at 120 and the frame's edge at 100, so
    // (121.9, 140) is 1.9 away, (123.5, 140) is 3.5 away and (96.9, 130) is 3.1 away.
    const struct {
        plat::Point point;
        bool hit;
    } points[] = {
        { { 130, 110 }, true }, // on the top arm
        { { 130, 119 }, true },
        { { 140, 121.5 }, true }, // 1.5 below the top arm, over the transparent corner
        { { 140, 121.9 }, true },
        { { 121.9, 140 }, true }, // 1.9 right of the left arm
        { { 140, 123.1 }, false }, // 3.1 away
        { { 123.5, 140 }, false },
        { { 145, 145 }, false }, // deep in the corner
        { { 97.5, 130 }, true }, // 2.5 outside the frame still reaches it
        { { 96.9, 130 }, false },
    };
    for (const auto& c : points) EXPECT_EQ(visual->hitTestUserPoint(c.point), c.hit) << c.point.x << ", " << c.point.y;
    // Rectangles: over the corner alone, and reaching into an arm.
    EXPECT_FALSE(visual->hitTestUserRect({ 125, 125, 30, 30 }));
    // The rectangle before starts at (125, 125), 5 units clear of both arms. This one starts at y
    // = 119.5 and overlaps the top arm by half a unit.
    EXPECT_TRUE(visual->hitTestUserRect({ 125, 119.5, 30, 30 }));
    // The bounds tester sees the whole frame.
    auto bounds = plat::make<KXVisualBoundsHitTester>(shape.get());
    // The same point misses in the pixel test above. It lies inside the drawn bounds, 100 to 160
    // on both axes, and those take no account of the transparent corner.
    EXPECT_TRUE(bounds->hitTestUserPoint({ 145, 145 }));
    // The tester keeps its renderer.
    EXPECT_EQ(visual->renderer(), visual->renderer());
}

TEST(UserObjectHitTesters, VisualTesterFollowsMovesAndResizesBetweenTests)
{
    plat::AutoreleasePool pool;
    // One tester throughout, as a card view keeps it: what it found for the object's place and
    // drawn area must not outlive a change of either.
    auto object = hitTestObject({ 20, 20 }, plat::transformMakeTranslation(100, 100));
    auto visual = plat::make<KXVisualHitTester>(object.get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    // The steps build on one another and must run in this order. The object covers x from 100 to
    // 120, then 140 to 160, then 140 to 200, then 140 to 150. Each step checks a point that a
    // stale place or drawn area would answer wrongly.
    const struct {
        const char* step;
        std::function<void()> change;
        std::vector<std::pair<plat::Point, bool>> points;
    } steps[] = {
        { "placed at (100, 100)", [] {},
            { { { 110, 110 }, true }, { { 150, 110 }, false }, { { 121.9, 110 }, true } } },
        { "moved right by 40", [&] { geometry->setAffineTransform(plat::transformMakeTranslation(140, 100)); },
            { { { 110, 110 }, false }, { { 150, 110 }, true }, { { 121.9, 110 }, false } } },
        { "grown to 60 wide",
            [&] {
                geometry->setSize({ 60, 20 });
            },
            { { { 190, 110 }, true }, { { 150, 110 }, true }, { { 110, 110 }, false } } },
        { "shrunk to 10",
            [&] {
                geometry->setSize({ 10, 10 });
            },
            { { { 145, 105 }, true }, { { 155, 105 }, false }, { { 145, 115 }, false } } },
        { "turned a quarter about its corner",
            [&] {
                // The rotation applies before the translation, so (x, y) goes to (140 − y, 100 +
                // x). The 10 × 10 object swings from the right of x = 140 to its left and covers
                // 130 to 140, with y still from 100 to 110.
                geometry->setAffineTransform(plat::transformRotate(plat::transformMakeTranslation(140, 100), M_PI / 2));
            },
            { { { 145, 105 }, false }, { { 135, 105 }, true } } },
    };
    for (const auto& step : steps) {
        // The change runs between tests of the same tester, after the previous step has already
        // made it work out a place and a drawn area.
        step.change();
        for (const auto& [point, hit] : step.points)
            EXPECT_EQ(visual->hitTestUserPoint(point), hit) << step.step << ": " << point.x << ", " << point.y;
    }
}

TEST(UserObjectHitTesters, RotatedObjectIsNotHitWhereOnlyItsTransformedBoundsReach)
{
    plat::AutoreleasePool pool;
    // A 100 × 20 bar turned by 45°: its transformed bounds are (−14.1, 0, 84.8, 84.8).
    auto bar = hitTestObject({ 100, 20 }, kQuarterTurn);
    // Inside the transformed bounds but well off the bar. The bar's upper edge is the line y = x,
    // and the rectangle's nearest corner, (50, 10), is about 28 units from it, far beyond the
    // pixel tester's reach.
    const plat::Rect corner { 50, 0, 10, 10 };
    EXPECT_TRUE(plat::make<KXRectangularHitTester>(bar.get())->hitTestUserRect(corner));
    EXPECT_FALSE(plat::make<KXVisualBoundsHitTester>(bar.get())->hitTestUserRect(corner));
    EXPECT_FALSE(plat::make<KXVisualHitTester>(bar.get())->hitTestUserRect(corner));
    EXPECT_FALSE(plat::make<KXVisualHitTester>(bar.get())->hitTestUserPoint({ 55, 5 }));
    // On the bar.
    EXPECT_TRUE(plat::make<KXVisualBoundsHitTester>(bar.get())->hitTestUserPoint({ 30, 35 }));
    // Turned back into the bar's own space, (30, 35) is about (46, 3.5), inside 100 × 20.
    EXPECT_TRUE(plat::make<KXVisualHitTester>(bar.get())->hitTestUserPoint({ 30, 35 }));
}

TEST(UserObjectHitTesters, BoundsTesterFindsAThinBarCrossingTheRectangle)
{
    plat::AutoreleasePool pool;
    // No corner of either lies in the other and the diagonals do not meet, yet the bar covers
    // (34, 36) inside the rectangle.
    auto bar = hitTestObject({ 100, 2 }, kQuarterTurn);
    // The bar is the strip where y − x runs from 0 to about 2.8. For the corners of the rectangle
    // at (30, 35), y − x is 5, −5, 5 and 15, so none of them lies in the strip although it passes
    // between them. Checking corners alone would miss this overlap.
    auto bounds = plat::make<KXVisualBoundsHitTester>(bar.get());
    EXPECT_TRUE(bounds->hitTestUserPoint({ 34, 36 }));
    EXPECT_TRUE(bounds->hitTestUserRect({ 30, 35, 10, 10 }));
    EXPECT_TRUE(plat::make<KXVisualHitTester>(bar.get())->hitTestUserRect({ 30, 35, 10, 10 }));
    // Beside the bar, inside its transformed bounds.
    EXPECT_FALSE(bounds->hitTestUserRect({ 10, 30, 10, 10 }));
    EXPECT_FALSE(plat::make<KXVisualHitTester>(bar.get())->hitTestUserRect({ 10, 30, 10, 10 }));
    // Outside the transformed bounds.
    EXPECT_FALSE(bounds->hitTestUserRect({ 200, 200, 10, 10 }));
    // The answers that need no exact test: a corner of the rectangle in the bar, the whole bar
    // in the rectangle.
    EXPECT_TRUE(bounds->hitTestUserRect({ 34, 35, 1, 1 }));
    EXPECT_TRUE(bounds->hitTestUserRect({ -10, -10, 100, 100 }));
}

TEST(UserObjectHitTesters, ObjectFlattenedToALineIsNeverHit)
{
    plat::AutoreleasePool pool;
    // Every point of the object lands on x = 10.
    auto flat = hitTestObject({ 100, 50 }, { 0, 0, 0, 1, 10, 10 });
    // Makes sure the geometry kept the flattening matrix as given. Had it been refused or altered,
    // the misses below would be about some other placement.
    ASSERT_EQ(plat::query<KXGeometryAttributes>(flat.get())->affineTransform(),
        (plat::AffineTransform { 0, 0, 0, 1, 10, 10 }));
    auto bounds = plat::make<KXVisualBoundsHitTester>(flat.get());
    auto visual = plat::make<KXVisualHitTester>(flat.get());
    // The matrix has determinant 0, so no point of the card can be taken back into the object's
    // space. The point (10, 20) lies right on the line and (60, 20) beside it, and both must miss.
    for (plat::Point point : { plat::Point { 60, 20 }, plat::Point { 10, 20 } }) {
        EXPECT_FALSE(bounds->hitTestUserPoint(point)) << point.x;
        EXPECT_FALSE(visual->hitTestUserPoint(point)) << point.x;
    }
    // Holds the entire line, from (10, 10) to (10, 60), yet a line has no area to share.
    EXPECT_FALSE(bounds->hitTestUserRect({ 0, 0, 100, 100 }));
    EXPECT_FALSE(visual->hitTestUserRect({ 0, 0, 100, 100 }));
}

TEST(UserObjectHitTesters, BoundsTesterNeedsGeometryAndVisualTesterDoesNot)
{
    plat::AutoreleasePool pool;
    auto unplaced = KXUserObject::defaultObject<UnplacedHitTestObject>();
    auto bounds = plat::make<KXVisualBoundsHitTester>(unplaced.get());
    // The bounds tester places the drawn bounds through the object's geometry, so without one it
    // refuses even points inside the drawing. The pixel tester looks at what is drawn on the card,
    // (0, 0) to (10, 10), and (15, 15) is 5 units past that on both axes.
    EXPECT_FALSE(bounds->geometryAttributes());
    EXPECT_FALSE(bounds->hitTestUserPoint({ 5, 5 }));
    EXPECT_FALSE(bounds->hitTestUserRect({ 0, 0, 20, 20 }));
    auto visual = plat::make<KXVisualHitTester>(unplaced.get());
    EXPECT_TRUE(visual->hitTestUserPoint({ 5, 5 }));
    EXPECT_FALSE(visual->hitTestUserPoint({ 15, 15 }));
}

TEST(UserObjectHitTesters, BadInputIsNeverAHit)
{
    plat::AutoreleasePool pool;
    auto object = hitTestObject({ 40, 40 }, plat::transformMakeTranslation(10, 10));
    plat::Ref<plat::Object> testers[] = { plat::make<KXRectangularHitTester>(object.get()),
        plat::make<KXVisualBoundsHitTester>(object.get()), plat::make<KXVisualHitTester>(object.get()) };
    // The object covers 10 to 50 on both axes, so 20 is a good coordinate and only its partner
    // spoils the point. The last point is finite and passes any check for finiteness, but it is
    // far too large to turn into a pixel position.
    const plat::Point points[]
        = { { kNaN, 20 }, { 20, kNaN }, { kInfinity, 20 }, { -kInfinity, -kInfinity }, { 1e300, 1e300 } };
    // Some of these would seem to cover the object: the infinite one from (0, 0) surrounds it and
    // the empty one at (20, 20) lies within it. An infinite extent is refused, and a rectangle
    // without area shares none.
    const plat::Rect rects[]
        = { { kNaN, 0, 10, 10 }, { 0, 0, kNaN, 10 }, { -kInfinity, -kInfinity, kInfinity, kInfinity },
              { 0, 0, kInfinity, kInfinity }, plat::rectNull(), { 1e300, 1e300, 10, 10 }, { 20, 20, 0, 0 } };
    for (const auto& each : testers) {
        // The array holds the three classes by their common base, so the shared point and
        // rectangle tests are reached through this interface.
        auto* hitTesting = dynamic_cast<KXUserObjectEditorHitTesting*>(each.get());
        SCOPED_TRACE(each->isa().name());
        for (const plat::Point& p : points) EXPECT_FALSE(hitTesting->hitTestUserPoint(p)) << p.x << ", " << p.y;
        for (const plat::Rect& r : rects)
            EXPECT_FALSE(hitTesting->hitTestUserRect(r)) << r.origin.x << ", " << r.size.width;
        // Rectangles of any finite size reach what lies in them (the pixel test draws only the
        // part over the object).
        EXPECT_TRUE(hitTesting->hitTestUserRect(plat::rectInfinite()));
        EXPECT_TRUE(hitTesting->hitTestUserRect({ -1e300, -1e300, 2e300, 2e300 }));
        // The middle of the object. It shows that the misses above come from the input, and that a
        // tester still answers properly after being given bad values.
        EXPECT_TRUE(hitTesting->hitTestUserPoint({ 30, 30 }));
    }
}

TEST(UserObjectHitTesters, EmptyHugeAndInvisibleObjects)
{
    plat::AutoreleasePool pool;
    auto empty = hitTestObject({ 0, 0 }, plat::transformMakeTranslation(10, 10));
    auto invisible = hitTestObject({ 40, 40 }, plat::transformMakeTranslation(10, 10));
    invisible->draws = false;
    // Both are tested at (10, 10), the corner where each is placed, and with a rectangle around
    // that corner, so a miss can only come from having nothing drawn there.
    for (HitTestObject* object : { empty.get(), invisible.get() }) {
        EXPECT_FALSE(plat::make<KXVisualBoundsHitTester>(object)->hitTestUserPoint({ 10, 10 }));
        EXPECT_FALSE(plat::make<KXVisualBoundsHitTester>(object)->hitTestUserRect({ 0, 0, 50, 50 }));
        EXPECT_FALSE(plat::make<KXVisualHitTester>(object)->hitTestUserPoint({ 10, 10 }));
        EXPECT_FALSE(plat::make<KXVisualHitTester>(object)->hitTestUserRect({ 0, 0, 50, 50 }));
    }
    EXPECT_FALSE(plat::make<KXVisualHitTester>(invisible.get())->renderer());

    // An object far larger than any bitmap: points are tested in a small square, a rectangle
    // whose part over the object would need a bitmap beyond the largest is refused.
    auto huge = hitTestObject({ 1e6, 1e6 }, plat::transformIdentity());
    auto visual = plat::make<KXVisualHitTester>(huge.get());
    EXPECT_TRUE(visual->hitTestUserPoint({ 5e5, 5e5 }));
    // A thousand units square is a bitmap of a million pixels at one pixel per unit. The whole
    // object would take 10^12, which is why the next test is refused although the object is
    // certainly there.
    EXPECT_TRUE(visual->hitTestUserRect({ 0, 0, 1000, 1000 }));
    EXPECT_FALSE(visual->hitTestUserRect({ 0, 0, 1e6, 1e6 }));
    // The bounds test compares outlines and needs no bitmap of the tested area, so the same
    // rectangle is answered.
    EXPECT_TRUE(plat::make<KXVisualBoundsHitTester>(huge.get())->hitTestUserRect({ 0, 0, 1e6, 1e6 }));
}

TEST(UserObjectHitTesters, NeverHittingTesters)
{
    plat::AutoreleasePool pool;
    auto object = hitTestObject({ 40, 40 }, plat::transformIdentity());
    // Both are tried well inside an object that draws and fills its frame, and with exactly its
    // frame. The answer is thus the testers' own and not a matter of place.
    plat::Ref<plat::Object> testers[]
        = { plat::make<KXGeometryHitTester>(object.get()), plat::make<KXVectorGraphicsObjectHitTester>(object.get()) };
    for (const auto& each : testers) {
        auto* hitTesting = dynamic_cast<KXUserObjectEditorHitTesting*>(each.get());
        EXPECT_FALSE(hitTesting->hitTestUserPoint({ 10, 10 }));
        EXPECT_FALSE(hitTesting->hitTestUserRect({ 0, 0, 40, 40 }));
    }
}

TEST(UserObjectHitTesters, TesterAnswersEveryHitTestingInterfaceAndServesItsObject)
{
    plat::AutoreleasePool pool;
    auto object = hitTestObject({ 40, 40 }, plat::transformIdentity());
    auto visual = plat::make<KXVisualHitTester>(object.get());
    EXPECT_EQ(visual->quorObject(), object.get());
    // Compares identity: the tester must return itself for each of these, not make another tester.
    for (const plat::Protocol* interface :
        { &KXUserObjectHitTesting::protocol(), &KXUserObjectInteractiveHitTesting::protocol(),
            &KXUserObjectEditorHitTesting::protocol(), &KXImageObjectHitTesting::protocol(),
            &KXVectorBrushHitTesting::protocol(), &KXUserObjectHitTestingImplementation::protocol() })
        EXPECT_EQ(visual->queryQuorInterface(*interface), visual.get()) << interface->name();
    // Any other interface is its object's.
    EXPECT_EQ(visual->queryQuorInterface(KXGeometryAttributes::protocol()),
        object->queryQuorInterface(KXGeometryAttributes::protocol()));
    // Made by name for another object: same class, the default interface.
    auto other = hitTestObject({ 10, 10 }, plat::transformIdentity());
    // The first tester is made for the editor's hit-testing visualization and for another object.
    // Neither may carry over into the one made from it.
    plat::Ref<KXQuorImplementation> made
        = plat::make<KXVisualHitTester>(object.get(), &KXEditorHitTestingVisualization::protocol())
              ->implementationForQuorObject(other.get());
    ASSERT_TRUE(plat::objectCast<KXVisualHitTester>(made.get()));
    EXPECT_EQ(made->quorObject(), other.get());
    // (5, 5) lies inside both objects, so this only shows that the new tester works. The check of
    // its object above tells the two apart.
    EXPECT_TRUE(plat::objectCast<KXVisualHitTester>(made.get())->hitTestUserPoint({ 5, 5 }));
}

TEST(UserObjectHitTesters, PictureIsHitWhereItsPixelsAreUpright)
{
    plat::AutoreleasePool pool;
    testsupport::TemporaryFolder folder;
    // A 40 × 40 picture opaque in its top 10 rows only: drawn upside down, its bottom would hit.
    auto bitmap = plat::BitmapImageRep::create(40, 40, 8, 4, true, false, plat::DeviceRGBColorSpace);
    for (int64_t y = 0; y < 40; ++y)
        for (int64_t x = 0; x < 40; ++x) {
            // Steps by the bitmap's own row length, because rows may be padded beyond 40 × 4
            // bytes. Row 0 is the top of the picture.
            uint8_t* p = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            p[0] = p[1] = p[2] = 0;
            p[3] = y < 10 ? 255 : 0;
        }
    const std::filesystem::path path = folder.path / "Top.png";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // media below reads it.
    std::ofstream(path, std::ios::binary) << bitmap->representationUsingType(plat::BitmapImageFileType::PNG).view();
    auto picture = KXImageObject::initWithMedia(KXNewMedia::initWithPathName(path.string(), "Top.png").get());
    ASSERT_TRUE(picture);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(picture.get());
    geometry->setSize({ 40, 40 });
    geometry->setAffineTransform(plat::transformMakeTranslation(100, 100));

    // The two interfaces draw through different visualizations, so each has to be upright by
    // itself. The opaque rows land on y from 100 to 110: 105 is in them and 111.5 is 1.5 below.
    // Upside down they would cover 130 to 140, where 135 would hit and 105 would miss.
    for (const plat::Protocol* interface :
        { &KXUserObjectInteractiveHitTesting::protocol(), &KXUserObjectEditorHitTesting::protocol() }) {
        auto visual = tester<KXVisualHitTester>(picture.get(), *interface);
        ASSERT_TRUE(visual) << interface->name();
        EXPECT_TRUE(visual->hitTestUserPoint({ 120, 105 })) << interface->name();
        EXPECT_TRUE(visual->hitTestUserPoint({ 120, 111.5 })) << interface->name();
        EXPECT_FALSE(visual->hitTestUserPoint({ 120, 120 })) << interface->name();
        EXPECT_FALSE(visual->hitTestUserPoint({ 120, 135 })) << interface->name();
    }
}

// MARK: The card objects' answers

TEST(CardObjectHitTesters, InterfacesGiveTheKindsTesters)
{
    plat::AutoreleasePool pool;
    auto plain = hitTestObject({ 40, 40 }, plat::transformIdentity());
    auto shape = lShape();
    // The picture needs no media and the effect no content, since the test looks only at which
    // tester comes back and draws nothing.
    auto picture = KXUserObject::defaultObject<KXImageObject>();
    auto effect = KXUserObject::defaultObject<KXEffectObject>();

    struct Expected {
        const plat::Class* cls; // null: no answer
        const plat::Protocol* visualization;
    };
    const plat::Protocol* const player = &KXPlayerHitTestingVisualization::protocol();
    const plat::Protocol* const editor = &KXEditorHitTestingVisualization::protocol();
    const plat::Protocol* const hitTesting = &KXHitTestingVisualization::protocol();
    const plat::Class* const bounds = &KXVisualBoundsHitTester::classObject();
    const plat::Class* const pixels = &KXVisualHitTester::classObject();
    // An object answers the two general interfaces and the one of its own kind, and nothing for
    // another kind. Pictures and shapes get the pixel tester with a visualization that depends on
    // the interface: player, editor, or plain hit testing for their own kind. A bounds tester
    // expected with null has no visualization protocol set.
    const struct {
        const char* name;
        plat::Object* object;
        const plat::Protocol* interface;
        Expected expected;
    } cases[] = {
        { "plain interactive", plain.get(), &KXUserObjectInteractiveHitTesting::protocol(), { bounds, nullptr } },
        { "plain editor", plain.get(), &KXUserObjectEditorHitTesting::protocol(),
            { bounds, &KXEditorVisualization::protocol() } },
        { "plain image kind", plain.get(), &KXImageObjectHitTesting::protocol(), { nullptr, nullptr } },
        { "plain vector kind", plain.get(), &KXVectorGraphicObjectHitTesting::protocol(), { nullptr, nullptr } },
        { "shape interactive", shape.get(), &KXUserObjectInteractiveHitTesting::protocol(), { pixels, player } },
        { "shape editor", shape.get(), &KXUserObjectEditorHitTesting::protocol(), { pixels, editor } },
        { "shape own kind", shape.get(), &KXVectorGraphicObjectHitTesting::protocol(), { pixels, hitTesting } },
        { "shape image kind", shape.get(), &KXImageObjectHitTesting::protocol(), { nullptr, nullptr } },
        { "picture interactive", picture.get(), &KXUserObjectInteractiveHitTesting::protocol(), { pixels, player } },
        { "picture editor", picture.get(), &KXUserObjectEditorHitTesting::protocol(), { pixels, editor } },
        { "picture own kind", picture.get(), &KXImageObjectHitTesting::protocol(), { pixels, hitTesting } },
        { "picture text kind", picture.get(), &KXTextObjectHitTesting::protocol(), { nullptr, nullptr } },
        { "effect interactive", effect.get(), &KXUserObjectInteractiveHitTesting::protocol(), { bounds, nullptr } },
        { "effect own kind", effect.get(), &KXEffectObjectHitTesting::protocol(), { bounds, nullptr } },
        { "effect movie kind", effect.get(), &KXMovieObjectHitTesting::protocol(), { nullptr, nullptr } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holding the first tester matters for the last check: were it freed, a second one could
        // be made at the same address and look identical.
        plat::Ref<plat::Object> first = c.object->queryQuorInterface(*c.interface);
        if (!c.expected.cls) {
            EXPECT_FALSE(first);
            continue;
        }
        ASSERT_TRUE(first);
        // Compares the exact class, so a subclass of the expected tester would fail here.
        EXPECT_EQ(&first->isa(), c.expected.cls);
        EXPECT_EQ(first->quorObject(), c.object);
        if (auto* b = plat::objectCast<KXVisualBoundsHitTester>(first.get())) {
            EXPECT_EQ(b->visualizationProtocol(), c.expected.visualization);
        }
        if (auto* v = plat::objectCast<KXVisualHitTester>(first.get())) {
            EXPECT_EQ(v->visualizationProtocol(), c.expected.visualization);
        }
        // A new tester at every request.
        EXPECT_NE(c.object->queryQuorInterface(*c.interface), first.get());
    }
    // No object answers the vector brush's interface.
    for (plat::Object* object : { (plat::Object*)plain.get(), (plat::Object*)shape.get(), (plat::Object*)picture.get(),
             (plat::Object*)effect.get() })
        EXPECT_FALSE(object->queryQuorInterface(KXVectorBrushHitTesting::protocol()));
    // The player's item: a plain interactive item (InteractiveItemsTest.cpp tests it further).
    EXPECT_TRUE(plat::objectCast<KXInteractiveCanvasItem>(plain->queryInteractivePlayerItem()));
}

TEST(CardObjectHitTesters, CardObjectsVisibilityChangeSetsUpHitTestingAgain)
{
    plat::AutoreleasePool pool;
    auto stack = KXUserObject::defaultObject<KXStack>();
    std::vector<plat::Ref<HitTestObject>> objects;
    for (int c = 0; c < 2; ++c) {
        auto card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        for (int i = 0; i < 2; ++i) {
            // The vector keeps the objects in the order of the tree, card by card, and the
            // recorded changes are compared against that order below.
            objects.push_back(hitTestObject({ 10, 10 }, plat::transformIdentity()));
            card->addChild(objects.back().get());
        }
    }
    auto recorder = plat::make<NodeTestRecorder>();
    // Observing starts once the tree is complete, so the recorder sees only what the visibility
    // changes cause. All four objects are observed, though the mode is set on the stack above
    // them.
    for (const auto& object : objects)
        object->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
            KXActualAttributeChanges, &KXUserObjectHitTesterAttribute::protocol(), 0);

    stack->setCardObjectsVisibility(1);
    EXPECT_EQ(stack->cardObjectsVisibility(), 1);
    // Stops the test if the count is off, because the loop indexes the entries by object. One
    // entry per object also means that no object is told twice.
    ASSERT_EQ(recorder->entries.size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(recorder->entries[i].object, objects[i].get());
        EXPECT_EQ(recorder->entries[i].change, KXAttributeDidChange);
    }
    // The same mode again changes nothing.
    recorder->clear();
    // Clearing first lets an empty list prove that nothing was sent. Mode 2 afterwards reaches all
    // four again, so the silence was due to the unchanged value and not to lost observers.
    stack->setCardObjectsVisibility(1);
    EXPECT_TRUE(recorder->entries.empty());
    stack->setCardObjectsVisibility(2);
    EXPECT_EQ(recorder->entries.size(), objects.size());
}

// Repeated tests keep their renderer, and each draws the tested area directly: a drawing cached
// once and laid down again under the bar's turn would spread faint alpha past its edges.
TEST(UserObjectHitTesters, RepeatedPixelTestsKeepTheRendererAndDrawDirectly)
{
    // Declared before the pool and therefore destroyed after it, so the screen is still there
    // while the pool releases what the test made.
    RenderTestScreen screen; // caches are sized by the screen
    plat::AutoreleasePool pool;
    auto bar = hitTestObject({ 200, 100 }, kQuarterTurn);
    auto visual = plat::make<KXVisualHitTester>(bar.get());
    KXGenericRenderer* renderer = visual->renderer();
    for (int i = 0; i < 50; ++i) {
        // Fractional steps give each round a new point, from (30, 60) to about (48.1, 70.3), so an
        // answer kept from the round before proves nothing. In the bar's own space they run from
        // about (64, 21) to (84, 16), well inside 200 × 100. Adding (60, −60) moves a point about
        // 85 units across the bar, out past its edge.
        const plat::Point on { 30.0 + i * 0.37, 60.0 + i * 0.21 };
        ASSERT_TRUE(visual->hitTestUserPoint(on)) << i;
        ASSERT_FALSE(visual->hitTestUserPoint({ on.x + 60, on.y - 60 })) << i;
    }
    EXPECT_EQ(visual->renderer(), renderer);
    auto* layer = plat::objectCast<RenderTestLayer>(renderer->rootRenderLayer());
    ASSERT_TRUE(layer);
    // Each of the 50 hits must have drawn the layer at least once. The bound leaves open how often
    // the 50 misses draw. A drawing made once and reused would leave the count far below it.
    EXPECT_GE(layer->draws, 50);
}
