// Moving card-object animations on hand-driven time: where the object is at each step, the
// arrival, retargeting, stopping, and what the manager keeps.
#include "deckcore/animation/KXMovingCardObjectAnimation.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using plat::Point;
using plat::Ref;

namespace {

// Each test gets its own document with one card and one square, while the animation manager is a
// single object shared by the tests. Time stands still except when a test calls ticks.advance, so
// positions can be checked between two steps.
class MovingAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXStack* stack = document->stack();
        stack->setQuorCardSize({ 640, 480 });
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        // A 10 × 10 square centred on (0, 0).
        auto outline = plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 });
        shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
        geometry()->setAffineTransform(plat::transformMakeTranslation(-5, -5));
        card->addChild(shape.get());
        // Building the scene may have recorded undo actions; they are dropped so that a later
        // canUndo speaks for the glide alone.
        document->undoManager()->removeAllActions();
    }
    // The shared manager outlives the fixture, so a glide left running would carry over into the
    // next test.
    void TearDown() override { manager()->stopAllRunningAnimations(); }

    static KXInteractiveAnimationManager* manager() { return KXInteractiveAnimationManager::sharedAnimationManager(); }
    KXMutableGeometryAttributes* geometry() const { return plat::query<KXMutableGeometryAttributes>(shape.get()); }
    Point origin() const { return geometry()->frameBoundingRect().origin; }
    Point centre() const
    {
        const plat::Rect r = geometry()->frameBoundingRect();
        return { plat::rectMidX(r), plat::rectMidY(r) };
    }
    // Base point type 0 makes the square's centre follow the line, 1 the origin of its frame; from
    // and to must be given for that same point. The returned reference lets a test ask isRunning
    // after the manager has let go of the animation.
    Ref<KXMovingCardObjectAnimation> glide(Point from, Point to, double duration, int basePointType = 0)
    {
        auto animation = plat::make<KXMovingCardObjectAnimation>(from, to, duration);
        animation->setBasePointType(basePointType);
        manager()->startAnimationForAnimatedObject(animation.get(), shape.get());
        return animation;
    }

    // Drains what the test's objects autoreleased, so that nothing of them outlives the test.
    plat::AutoreleasePool pool;
    KXPlaybackClock::ManualTicks ticks { 100.0 };
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<KXCard> card;
    Ref<KXVectorGraphicsObject> shape;
};

TEST_F(MovingAnimationTest, TheCentreMovesLinearlyInTimeAndEndsExactlyOnTheDestinationWithoutUndo)
{
    struct Case {
        Point to;
        Point halfWay;
    };
    const Case cases[] = {
        { { 100, 0 }, { 50, 0 } }, // horizontal
        { { 0, 10 }, { 0, 5 } }, // vertical
        { { -30, 40 }, { -15, 20 } }, // diagonal, backwards
        { { 0, 0 }, { 0, 0 } }, // no length: stays on the destination
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to.x) + ", " + std::to_string(c.to.y));
        // The previous case left the square on its destination, so it goes back to centre (0, 0).
        // The undo actions are cleared after this edit, not before, or canUndo below could answer
        // for the edit.
        geometry()->setAffineTransform(plat::transformMakeTranslation(-5, -5));
        document->undoManager()->removeAllActions();
        auto animation = glide({ 0, 0 }, c.to, 0.1);
        EXPECT_TRUE(animation->isRunning());
        EXPECT_EQ(manager()->animationForAnimatedObject(shape.get()), animation.get());
        EXPECT_EQ(centre(), (Point { 0, 0 })) << "the first step comes one period after the start";

        ticks.advance(0.05); // three steps of 1/60 s
        // Half of the 0.1 s has passed, so the first case expects 0.05 / 0.1 × 100 = 50. The
        // tolerance takes up rounding; the arrival below is compared without one.
        EXPECT_NEAR(centre().x, c.halfWay.x, 1e-3);
        EXPECT_NEAR(centre().y, c.halfWay.y, 1e-3);
        EXPECT_TRUE(manager()->hasCurrentlyPlayedAnimationForObject(shape.get()));

        ticks.advance(0.05);
        EXPECT_EQ(centre(), c.to) << "exactly";
        // The sixth step may fall a rounding before 0.1 s; the step at or past the end stops.
        ticks.advance(1.0 / 60);
        EXPECT_EQ(centre(), c.to);
        EXPECT_FALSE(animation->isRunning());
        EXPECT_FALSE(manager()->hasCurrentlyPlayedAnimations()) << "the manager let go of it";
        EXPECT_FALSE(document->undoManager()->canUndo()) << "a glide records nothing";
        EXPECT_TRUE(ticks.scheduled().empty());
    }
}

TEST_F(MovingAnimationTest, ANewDestinationTakesTheObjectsPointAsTheNewStartAndKeepsTheArrivalTime)
{
    for (int basePointType : { 1, 0 }) {
        SCOPED_TRACE(basePointType);
        geometry()->setAffineTransform(plat::transformMakeTranslation(-5, -5));
        const Point start = basePointType ? origin() : centre();
        auto animation = glide(start, { start.x + 100, start.y }, 0.1, basePointType);
        auto point = [&] { return basePointType ? origin() : centre(); };
        ticks.advance(0.04); // steps at 1/60 and 2/60
        const Point reached = point();
        // 0.04 s lies between the second step at 0.0333 s and the third at 0.05 s, so the position
        // is still the second step's: a third of the time, a third of the 100.
        EXPECT_NEAR(reached.x, start.x + 100.0 / 3, 1e-3);
        const Point target { start.x + 100, start.y + 60 };
        animation->updateDestinationPoint(target);
        EXPECT_EQ(point(), reached) << "nothing moves before the next step";

        ticks.advance(0.011); // the step at 3/60 s: half the time is left
        // The share of time is still counted from the first start, 0.05 / 0.1 = 0.5, but applied
        // to the line from the reached point to the new target. For the centre that is half way
        // between (33.3, 0) and (100, 60), about (66.7, 30). Counting from the retargeting would
        // give only a quarter: 0.0167 of 0.0667 s.
        EXPECT_NEAR(point().x, (reached.x + target.x) / 2, 1e-3);
        EXPECT_NEAR(point().y, (reached.y + target.y) / 2, 1e-3);
        // The clock ends near 0.118 s, beyond the seventh step at 0.1167 s, so a step at or past
        // the original 0.1 s has run.
        ticks.advance(0.05 + 1.0 / 60);
        EXPECT_EQ(point(), target);
        EXPECT_FALSE(manager()->hasCurrentlyPlayedAnimations());
    }
}

// NaN compares false with every number, so a plain elapsed >= duration test would never end the
// glide; elapsed / infinity is 0, which would hold the object at its start. Each case has one step
// in which to arrive, stop and leave the manager.
TEST_F(MovingAnimationTest, AFirstStepAfterTheDurationOrADurationThatIsNoTimeArrivesAtOnce)
{
    // 0.01 s is over before the first step at 1/60 s; the others cannot be divided by (mended:
    // they gave positions that are not numbers and a glide that never stopped).
    for (double duration :
        { 0.01, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(duration);
        geometry()->setAffineTransform(plat::transformMakeTranslation(-5, -5));
        auto animation = glide({ 0, 0 }, { 100, 20 }, duration);
        ticks.advance(1.0 / 60);
        EXPECT_EQ(centre(), (Point { 100, 20 }));
        EXPECT_FALSE(animation->isRunning());
        EXPECT_FALSE(manager()->hasCurrentlyPlayedAnimations());
        EXPECT_TRUE(ticks.scheduled().empty());
    }
}

TEST_F(MovingAnimationTest, StoppingLeavesTheObjectWhereItIsAndTheManagerEmpty)
{
    auto animation = glide({ 0, 0 }, { 100, 0 }, 0.1);
    ticks.advance(0.05);
    const Point reached = centre();
    manager()->stopAnimationForAnimatedObject(shape.get());
    EXPECT_FALSE(animation->isRunning());
    EXPECT_EQ(manager()->animationForAnimatedObject(shape.get()), nullptr);
    // Ten times the whole duration: a step left scheduled would have moved the square by now.
    ticks.advance(1);
    EXPECT_EQ(centre(), reached);

    // Stopping an object without an animation, or none, does nothing.
    manager()->stopAnimationForAnimatedObject(shape.get());
    manager()->stopAnimationForAnimatedObject(nullptr);

    // Stopping all stops every object's glide; a freed animation stops its steps.
    auto other = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 }).get(), { 0, 0 });
    card->addChild(other.get());
    // Neither glide is kept in a variable: the references end with their statements, so the count
    // of two below also shows that the manager itself holds what it plays.
    glide({ 0, 0 }, { 100, 0 }, 0.1);
    manager()->startAnimationForAnimatedObject(
        plat::make<KXMovingCardObjectAnimation>(Point {}, Point { 5, 5 }, 0.1).get(), other.get());
    EXPECT_EQ(manager()->currentlyPlayingAnimations().size(), 2u);
    manager()->stopAllRunningAnimations();
    EXPECT_FALSE(manager()->hasCurrentlyPlayedAnimations());
    EXPECT_TRUE(ticks.scheduled().empty());
}

} // namespace
