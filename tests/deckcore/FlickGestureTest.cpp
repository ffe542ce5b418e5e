// The flick: recognizing a quick one-finger throw from synthesized touches, the path that takes
// card objects just beyond the card's edge, and the animation that moves them along it.
#include "NodeTestDoubles.h"
#include "deckcore/canvas/KXFlickGesture.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using plat::Point;
using plat::Ref;
using plat::Size;

// A card object that may move, resize and turn freely, with every geometry unit.
class FlickPiece : public KXNode, public KXResizingBehaviorSubattributes, public KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(FlickPiece, KXNode)
public:
    bool isLeaf() const override { return true; }
    plat::Dictionary defaultUnitClassNames() const override
    {
        // Each role is paired with a class name given as text, so renaming a unit class means
        // changing it here too; the compiler does not notice a mismatch.
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
    // Every permission from here on answers yes, so no answer of the piece itself forbids a move,
    // and a wrong position in the motion tests points to the path or the animation.
    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return true; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return true; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
};
// The runtime class adopts both interfaces that the C++ class inherits; the two lists have to be
// kept in step.
QUOR_DEFINE_CLASS(FlickPiece, "FlickPiece", [](plat::Class& c) {
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

namespace {

// MARK: Recognizing

// One step of a touch sequence: which handler, at what time, the fingers on the pad (normalized
// positions, each with its phase), the event's place in the window and its device.
struct Step {
    // Chooses the handler that recognize() calls and is independent of the phases of the fingers:
    // the "cancelled" case sends a Cancelled step whose finger still has the phase Began.
    enum Kind { Began, Moved, Ended, Cancelled } kind;
    double time;
    // The order matters, because touchEvent() derives each finger's identity from its position in
    // this list.
    std::vector<std::pair<uint32_t, Point>> fingers;
    Point location;
    // Steps that leave this out share device 1; a case gives another number to let a touch come
    // from a second device.
    uint64_t device = 1;
};

Ref<plat::Event> touchEvent(const Step& step)
{
    plat::Event::Fields f;
    f.type = plat::EventType::Gesture;
    f.timestamp = step.time;
    f.locationInWindow = step.location;
    f.deviceID = step.device;
    // Identities restart at 1 for each event, so a finger stays the same finger across steps only
    // if it keeps its place in the list. In "a second finger later" the resting finger is listed
    // first and remains 1, and the new one becomes 2.
    uint64_t identity = 1;
    for (auto [phase, position] : step.fingers) {
        plat::Touch t;
        t.identity = identity++;
        t.phase = phase;
        t.normalizedPosition = position;
        t.deviceSize = Size(100, 80);
        f.touches.push_back(t);
    }
    return plat::Event::create(f);
}

// Keeps the recognizer along with the outcome, so that a test can still ask it for direction and
// velocity after the steps have run.
struct Recognition {
    int32_t state;
    int actions;
    Ref<KXFlickGestureRecognizer> recognizer;
};

Recognition recognize(const std::vector<Step>& steps)
{
    Recognition r { 0, 0, nullptr };
    // The target has to live through the whole loop below: NoActionOnceItsTargetHasGone shows that
    // without it the action is not called.
    auto target = plat::make<plat::Object>();
    r.recognizer = plat::make<KXFlickGestureRecognizer>(
        target.get(), [&r](KXGestureRecognizer*) { ++r.actions; }, nullptr);
    for (const Step& step : steps) {
        // Held in a variable so that the event outlives the handler call that gets only a raw
        // pointer to it.
        Ref<plat::Event> e = touchEvent(step);
        switch (step.kind) {
        case Step::Began:
            r.recognizer->touchesBeganWithEvent(e.get());
            break;
        case Step::Moved:
            r.recognizer->touchesMovedWithEvent(e.get());
            break;
        case Step::Ended:
            r.recognizer->touchesEndedWithEvent(e.get());
            break;
        case Step::Cancelled:
            r.recognizer->touchesCancelledWithEvent(e.get());
            break;
        }
    }
    // Read once, after the last step, so a case checks where its sequence ends and not the states
    // passed on the way.
    r.state = r.recognizer->state();
    return r;
}

constexpr uint32_t kBegan = plat::TouchPhase::Began, kMoved = plat::TouchPhase::Moved,
                   kStill = plat::TouchPhase::Stationary;

TEST(FlickRecognizer, TouchSequencesEndInTheirStates)
{
    // The common beginning: one finger in the middle of the pad at time 10. The cases mostly
    // differ from the first one in a single respect, which is then what decides their result.
    const Step start { Step::Began, 10, { { kBegan, { 0.5, 0.5 } } }, { 100, 100 } };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        int32_t state;
        int actions;
    };
    // The usual move goes from (0.5, 0.5) to (0.62, 0.66), a pad distance of sqrt(0.12² + 0.16²) =
    // 0.2; the short one to (0.56, 0.58) covers 0.1. State 3 comes with exactly one action, 5 and
    // 0 with none. Too late a move gives 5, while a move that is in time but too short, or that
    // leaves the window place unchanged, gives 0.
    const std::vector<Case> cases = {
        { "one finger, 0.2 of the pad in 0.05 s",
            { start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } } }, 3, 1 },
        { "two fingers at once",
            { { Step::Began, 10, { { kBegan, { 0.5, 0.5 } }, { kBegan, { 0.6, 0.5 } } }, { 100, 100 } } }, 5, 0 },
        { "a second finger later",
            { start, { Step::Began, 10.01, { { kStill, { 0.5, 0.5 } }, { kBegan, { 0.3, 0.3 } } }, { 100, 100 } },
                { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } } },
            5, 0 },
        { "two fingers moving",
            { start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } }, { kMoved, { 0.4, 0.66 } } }, { 130, 140 } } },
            5, 0 },
        { "0.2 of the pad in 0.08 s", { start, { Step::Moved, 10.08, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } } },
            5, 0 },
        { "0.1 of the pad in 0.05 s", { start, { Step::Moved, 10.05, { { kMoved, { 0.56, 0.58 } } }, { 130, 140 } } },
            0, 0 },
        { "a touch of another device",
            { start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 }, 2 } }, 5, 0 },
        { "cancelled", { start, { Step::Cancelled, 10.02, { { kBegan, { 0.5, 0.5 } } }, { 100, 100 } } }, 5, 0 },
        { "moved without a beginning", { { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } } }, 5, 0 },
        { "the same window place twice",
            { start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 100, 100 } } }, 0, 0 },
        { "a place that is not finite", { start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { NAN, 140 } } },
            5, 0 },
        { "later moves after recognizing change nothing",
            { start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } },
                { Step::Moved, 10.06, { { kMoved, { 0.9, 0.9 } } }, { 190, 190 } },
                { Step::Ended, 10.1, { { plat::TouchPhase::Ended, { 0.9, 0.9 } } }, { 190, 190 } } },
            3, 1 },
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share the two expectations below.
        SCOPED_TRACE(c.name);
        Recognition r = recognize(c.steps);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.actions, c.actions);
    }
}

TEST(FlickRecognizer, MeasuresTheFlickInTheWindowAndNeverAnInfiniteSpeed)
{
    const Step start { Step::Began, 10, { { kBegan, { 0.5, 0.5 } } }, { 100, 100 } };
    Recognition r = recognize({ start, { Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } } });
    // The difference of the window places, (130, 140) - (100, 100), and not that of the pad
    // positions, which would be (0.12, 0.16).
    EXPECT_EQ(r.recognizer->direction(), Size(30, 40));
    // The window distance is sqrt(30² + 40²) = 50, covered in 0.05 s, so about 1000 per second.
    // The comparison has a tolerance because 10.05 - 10 is not exactly 0.05 in binary.
    EXPECT_NEAR(r.recognizer->velocity(), 50 / 0.05, 1e-6);

    // A move with the first event's timestamp counts as a millisecond later.
    Recognition same = recognize({ start, { Step::Moved, 10, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } } });
    EXPECT_EQ(same.state, KXFlickGestureRecognizer::Recognized);
    // A zero time difference would otherwise divide 50 by 0, and an infinite velocity gives
    // KXFlickAnimation no path. With the millisecond it is 50 / 0.001 = 50000.
    EXPECT_TRUE(std::isfinite(same.recognizer->velocity()));
    EXPECT_NEAR(same.recognizer->velocity(), 50 / 0.001, 1e-3);
}

TEST(FlickRecognizer, NoActionOnceItsTargetHasGone)
{
    int actions = 0;
    auto target = plat::make<plat::Object>();
    auto recognizer = plat::make<KXFlickGestureRecognizer>(
        target.get(), [&](KXGestureRecognizer*) { ++actions; }, nullptr);
    // Gives up the test's reference before the first touch. The sequence is still recognized, but
    // the action stays uncalled, which also requires that the recognizer does not keep its target
    // alive.
    target.reset();
    recognizer->touchesBeganWithEvent(
        touchEvent({ Step::Began, 10, { { kBegan, { 0.5, 0.5 } } }, { 100, 100 } }).get());
    recognizer->touchesMovedWithEvent(
        touchEvent({ Step::Moved, 10.05, { { kMoved, { 0.62, 0.66 } } }, { 130, 140 } }).get());
    EXPECT_EQ(recognizer->state(), KXFlickGestureRecognizer::Recognized);
    EXPECT_EQ(actions, 0);
}

// MARK: The path and the motion

// A 640 × 480 card with 100 × 50 pieces, the first centred on the card; with a support, its undo
// manager hears the edits (and starts empty).
struct FlickCard {
    Ref<NodeTestCard> card;
    std::vector<Ref<plat::Object>> objects;

    explicit FlickCard(std::vector<Point> centres = { { 320, 240 } }, NodeTestSupport* support = nullptr)
    {
        KXNode::NodeArray pieces;
        // One piece for each centre, so that an index means the same piece in centres, pieces and
        // objects.
        for (size_t i = 0; i < centres.size(); ++i) pieces.push_back(KXNode::node<FlickPiece>());
        // Opened before the card is built, so that the edits of the setup fall into a group that
        // can be closed and thrown away at the end.
        if (support) support->undo->beginUndoGrouping();
        card = KXNode::rootNodeWithChildrenSupport<NodeTestCard>(pieces, support);
        plat::query<KXMutableSizeAttributes>(card.get())->setSize({ 640, 480 });
        for (size_t i = 0; i < centres.size(); ++i) {
            auto* geometry = plat::query<KXMutableGeometryAttributes>(pieces[i].get());
            geometry->setSize({ 100, 50 });
            // The translation places the corner, so half of the 100 × 50 size is taken off: a
            // centre of (320, 240) gives (270, 215).
            geometry->setAffineTransform(plat::transformMakeTranslation(centres[i].x - 50, centres[i].y - 25));
            objects.push_back(pieces[i]);
        }
        if (support) {
            // The group is closed first and the actions are removed afterwards; what canUndo()
            // reports later then comes from the flick and not from this setup.
            support->undo->endUndoGrouping();
            support->undo->removeAllActions();
        }
    }
    Point centre(size_t i) const
    {
        // Asks the object for its present frame each time, so the result follows the animation: an
        // origin of (270, 215) gives (320, 240) again.
        plat::Rect r = plat::query<KXGeometryAttributes>(objects[i].get())->frameBoundingRect();
        return Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    }
};

// Node tests drain their pool and leave no observer behind (NodeTestBase); the motion runs in
// virtual time: the run loop moves the clock to each frame instead of sleeping.
class FlickAnimationTest : public NodeTestBase { };
class FlickMotion : public NodeTestBase {
protected:
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    // Must stay below the clock, because members are initialized in the order of their declaration
    // and this one takes the clock.
    plat::ScopedClock useClock { clock };
};

TEST_F(FlickAnimationTest, ThePathEndsJustBeyondTheEdgeTheLineLeavesTheCardBy)
{
    struct Case {
        Size direction;
        bool hasPath;
        Size delta;
        double travel;
    };
    // From (320, 240) the lines lie 390 away to either side and 285 away up or down. For (3, 4)
    // the top takes 285 / 4 = 71.25 steps and the right 390 / 3 = 130; the smaller count wins and
    // gives (213.75, 285), of length 71.25 · 5 = 356.25. The length of the direction has no
    // influence: (0, 2) travels 285 just as (0, -1) does.
    const Case cases[] = {
        // Meets the top line (y = 480 + 25 + 20) before the right one (x = 640 + 50 + 20).
        { { 3, 4 }, true, { 213.75, 285 }, 356.25 },
        // Meets the right line first.
        { { 4, 1 }, true, { 390, 97.5 }, std::hypot(390, 97.5) },
        { { 1, 0 }, true, { 390, 0 }, 390 },
        { { -1, 0 }, true, { -390, 0 }, 390 },
        { { 0, -1 }, true, { 0, -285 }, 285 },
        { { 0, 2 }, true, { 0, 285 }, 285 },
        // A component at or below 0.0001 counts as none.
        { { -1, 0.00005 }, true, { -390, 0 }, 390 },
        { { 0.00005, 0.00005 }, false, { 0, 0 }, 0 },
        { { NAN, 1 }, false, { 0, 0 }, 0 },
        { { INFINITY, 1 }, false, { 0, 0 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.width << ", " << c.direction.height);
        FlickCard f;
        auto flick = plat::make<KXFlickAnimation>(f.objects, 1400, c.direction);
        EXPECT_EQ(flick->hasPath(), c.hasPath);
        // An assertion that ends the test, because the lines below index the first element. Start
        // points are filled in even when there is no path.
        ASSERT_EQ(flick->startPoints().size(), 1u);
        EXPECT_EQ(flick->startPoints()[0], Point(320, 240));
        EXPECT_NEAR(flick->destinationDeltas()[0].width, c.delta.width, 1e-9);
        EXPECT_NEAR(flick->destinationDeltas()[0].height, c.delta.height, 1e-9);
        // Travel divided by velocity, for example 356.25 / 1400, about 0.254 s; without a path the
        // travel and so the duration are 0.
        EXPECT_NEAR(flick->duration(), c.travel / 1400, 1e-12);
    }
}

TEST_F(FlickAnimationTest, AVelocityThatIsNoSpeedGivesNoPath)
{
    for (double velocity : { 0.0, -5.0, double(NAN), double(INFINITY) }) {
        SCOPED_TRACE(velocity);
        FlickCard f;
        // The direction (3, 4) has a path in the previous test, so only the velocity can be the
        // reason for having none here.
        auto flick = plat::make<KXFlickAnimation>(f.objects, velocity, Size(3, 4));
        EXPECT_FALSE(flick->hasPath());
        // Without a path there is still one delta for each object, but it is zero, and the
        // duration is exactly 0 instead of the result of a division by 0 or NaN.
        EXPECT_EQ(flick->destinationDeltas()[0], Size());
        EXPECT_EQ(flick->duration(), 0);
    }
}

TEST_F(FlickAnimationTest, SeveralObjectsTakeTheTimeOfTheFurthestAlongAnAxis)
{
    // Flicked right: the first object, nearer the left, travels 590; the last one 190.
    FlickCard f({ { 120, 240 }, { 520, 100 } });
    auto flick = plat::make<KXFlickAnimation>(f.objects, 1000, Size(1, 0));
    ASSERT_TRUE(flick->hasPath());
    // The right line is at 640 + 50 + 20 = 710, so the travels are 710 - 120 = 590 and 710 - 520 =
    // 190.
    EXPECT_EQ(flick->destinationDeltas()[0], Size(590, 0));
    EXPECT_EQ(flick->destinationDeltas()[1], Size(190, 0));
    // 590 / 1000: one duration serves all objects, so the second one covers its 190 in the same
    // 0.59 s and moves more slowly than the given velocity.
    EXPECT_DOUBLE_EQ(flick->duration(), 0.59);
}

// Counts ends and stops apart, so a test can tell a motion that ran to its end from one that was
// broken off.
struct EndCounter : plat::AnimationDelegate {
    int ends = 0, stops = 0;
    void animationDidEnd(plat::Animation*) override { ++ends; }
    void animationDidStop(plat::Animation*) override { ++stops; }
};

TEST_F(FlickMotion, ObjectsMoveLinearlyWithTheProgressAndEndExactlyAtTheirDestination)
{
    FlickCard f;
    auto flick = plat::make<KXFlickAnimation>(f.objects, 1400, Size(3, 4));
    // Sets the progress by hand, before any start, and the objects follow at once: halfway is
    // (426.875, 382.5).
    flick->setCurrentProgress(0.5);
    EXPECT_EQ(f.centre(0), Point(320 + 213.75 / 2, 240 + 285 / 2.0));
    // Going back to 0 must restore the start exactly, which holds when positions are worked out
    // from the start points and not added up from step to step.
    flick->setCurrentProgress(0);
    EXPECT_EQ(f.centre(0), Point(320, 240));

    EndCounter counter;
    flick->setDelegate(&counter);
    // Watches the animation without keeping it alive, for the check after the run.
    plat::WeakRef<KXFlickAnimation> weak(flick);
    flick->startAnimation();
    flick.reset(); // started and let go, as its maker does
    // Ten virtual seconds leave ample room for a motion of about 0.254 s. As the test has let go
    // of its reference, the running animation has to be kept alive elsewhere until it ends.
    plat::RunLoop::current()->runInMode(plat::EventTrackingRunLoopMode, 10, false);
    EXPECT_EQ(f.centre(0), Point(320 + 213.75, 240 + 285));
    EXPECT_EQ(counter.ends, 1);
    EXPECT_EQ(counter.stops, 0);
    // Drained before the check, because references waiting in the pool could still hold the
    // animation. After that nothing may keep a finished flick alive.
    pool.drain();
    EXPECT_FALSE(weak.lock());
}

TEST_F(FlickMotion, AFlickWithoutAPathEditsNothingEvenWhenStarted)
{
    auto support = plat::make<NodeTestSupport>();
    FlickCard f({ { 320, 240 } }, support.get());
    // Edits need an open group, while canUndo() is asked with the group closed. So each round
    // closes the group, checks, and opens a new one for the next; the last one is closed after the
    // loop.
    support->undo->beginUndoGrouping();
    // The same run with a path does record its moves.
    for (Size direction : { Size(0.00005, 0.00005), Size(1, 0) }) {
        SCOPED_TRACE(direction.width);
        // Both rounds share the card and the undo manager, so the direction without a path has to
        // come first: once the other has recorded its moves, canUndo() would stay true. At 14000
        // the real flick takes 390 / 14000, about 0.028 s.
        auto flick = plat::make<KXFlickAnimation>(f.objects, 14000, direction);
        EndCounter counter;
        flick->setDelegate(&counter);
        flick->startAnimation();
        plat::RunLoop::current()->runInMode(plat::EventTrackingRunLoopMode, 10, false);
        // The end is reported once in both rounds, so a delegate waiting for it is also told when
        // there was nothing to move.
        EXPECT_EQ(counter.ends, 1);
        support->undo->endUndoGrouping();
        // False in the first round and true in the second.
        EXPECT_EQ(support->undo->canUndo(), flick->hasPath());
        support->undo->beginUndoGrouping();
    }
    support->undo->endUndoGrouping();
    // Only the second flick has moved the piece, by 390 to x = 710.
    EXPECT_EQ(f.centre(0), Point(320 + 390, 240));
}

} // namespace
