// The card-object trackers on a real shape of a 640 × 480 card in a stack of a document: where a
// drag moves, turns or scales the shape, what the Shift, Option and player-mode rules make of it,
// and that a press leaves one undo step or none, also when it ends badly. Events go to the
// tracker's handlers as a tracking loop gives them; one case runs the loop itself.
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/animation/KXMovingCardObjectAnimation.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>

using plat::EventType;
using plat::Point;
using plat::Ref;

namespace {

// A document whose mode the test sets (documents of this system are always in player mode).
class TrackerTestDocument : public KXDocument {
    QUOR_OBJECT(TrackerTestDocument, KXDocument)
public:
    // Read anew at each question, so a test can change the mode between two presses.
    bool playerMode = true;
    bool isInPlayerMode() const override { return playerMode; }
};

// Guides of an authoring application: every rectangle snaps to x = 300; the rules it applies are
// kept by the filter or not, as the test says. It notes what the tracker asks of it.
class FakeGuides : public plat::Object, public KXLayoutGuidingContext, public KXLayoutGuidingProcessor {
    QUOR_OBJECT(FakeGuides, plat::Object)
public:
    // False makes the filter return no rules, which is how a snap is called off after it was
    // offered.
    bool keepRules = true;
    // Borrowed and optional; while null, the snap requests are not recorded.
    KXConcreteCardObject* object = nullptr;
    std::vector<bool> objectIgnoredWhileSnapping;
    int appliedWithRules = 0, appliedWithout = 0, cleared = 0, shown = 0;

    bool isSnappingEnabled() override { return true; }
    // One object plays both the context and its processor, so all requests end in the same
    // counters.
    KXLayoutGuidingProcessor* layoutGuidingProcessor() override { return this; }
    // Moves only x, from any distance, and reports a snap every time. Whether the snap lasts is
    // then up to the filter alone.
    bool snapRectEdgesTransformationDirectionHintAppliedRules(
        plat::Rect* rect, uint32_t edges, Point, KXLayoutGuidingRules* applied) override
    {
        // The flag is read at the moment of the request, because the tracker sets it only for that
        // time: an object must not snap to its own edges.
        if (object) objectIgnoredWhileSnapping.push_back(object->isQuorIgnoredInLayoutGuiding());
        EXPECT_EQ(edges, 15u);
        rect->origin.x = 300;
        // The rule has no content; what counts for the tracker is that the list is not empty.
        applied->push_back(plat::make<plat::Object>());
        return true;
    }
    KXLayoutGuidingRules filterSnapRulesMadeForRectByMoveDirection(
        const KXLayoutGuidingRules& rules, plat::Rect, Point) override
    {
        return keepRules ? rules : KXLayoutGuidingRules {};
    }
    void setAppliedLayoutGuidingRulesForSnappingRect(const KXLayoutGuidingRules* rules, plat::Rect) override
    {
        // Goes by the pointer and not by the length, so an empty list still counts as applied with
        // rules.
        ++(rules ? appliedWithRules : appliedWithout);
    }
    void clearAppliedLayoutGuidingRules() override { ++cleared; }
    void showAppliedLayoutGuidingRules() override { ++shown; }
};

// A card object with geometry behaviour (as text and movie objects have): edits go through its
// geometry applier.
class BehavingPiece : public KXConcreteCardObject {
    QUOR_OBJECT(BehavingPiece, KXConcreteCardObject)
public:
    // The unit for geometry behaviour is what gives the object its applier; without that entry the
    // trackers would edit it like the plain shape.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
    // The limits are sizes written as text. They leave room for the test's doubling from 100 × 50
    // to 200 × 100.
    std::string quorSizeMinValue() const { return "{1, 1}"; }
    std::string quorSizeMaxValue() const { return "{100000, 100000}"; }
};

} // namespace

// The two limits are registered by name, so that code which knows nothing of this C++ class can
// ask for them.
QUOR_DEFINE_CLASS(BehavingPiece, "CardObjectTrackerTestBehavingPiece", [](plat::Class& c) {
    c.method("quorSizeMinValue", &BehavingPiece::quorSizeMinValue);
    c.method("quorSizeMaxValue", &BehavingPiece::quorSizeMaxValue);
})
QUOR_DEFINE_CLASS(TrackerTestDocument, "CardObjectTrackerTestDocument")
QUOR_DEFINE_CLASS(
    FakeGuides, "CardObjectTrackerTestFakeGuides", [](plat::Class& c) { c.adopt(KXLayoutGuidingContext::protocol()); })

namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint64_t kShift = plat::EventModifier::Shift;
constexpr uint64_t kOption = plat::EventModifier::Option;

// Holds one document with one card and one shape, and the helpers that make events, press and
// undo. Most tests begin a press at 220, 120, a place 20 in from the shape's origin at 200, 100,
// and check how the frame followed.
class CardObjectTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack = document->stack();
        stack->setQuorCardSize({ 640, 480 });
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        shape = makeShape({ 200, 100 });
        card->addChild(shape.get());
        // Building the card is not to be undoable; onlyUndoStep() relies on an empty stack before
        // the press.
        undo()->removeAllActions();
    }
    // The queue is shared by the whole process, so events left by one test would otherwise reach
    // the loop of the next.
    void TearDown() override { plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any); }

    // A 100 × 50 rectangle with its frame at `origin`.
    static Ref<KXVectorGraphicsObject> makeShape(Point origin)
    {
        // The outline itself starts at zero and is placed by the transform alone. The frame's
        // centre is therefore the origin plus 50, 25.
        auto outline = plat::BezierPath::bezierPathWithRect({ 0, 0, 100, 50 });
        auto made = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
        auto* geometry = plat::query<KXMutableGeometryAttributes>(made.get());
        geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
        return made;
    }

    // Taken from the document and not from the shape, which has no undo manager while it is off
    // the card.
    plat::UndoManager* undo() const { return document->undoManager(); }
    KXMutableGeometryAttributes* geometry() const { return plat::query<KXMutableGeometryAttributes>(shape.get()); }
    Point origin() const { return geometry()->frameBoundingRect().origin; }
    // The centre of the bounding frame, 250, 125 at the start. It stays in place under a turn or
    // scaling about the centre, although the frame itself grows.
    Point centre() const
    {
        const plat::Rect r = geometry()->frameBoundingRect();
        return { plat::rectMidX(r), plat::rectMidY(r) };
    }

    static Ref<plat::Event> mouse(EventType type, Point p, uint64_t modifiers = 0, Point delta = {})
    {
        plat::Event::Fields f;
        f.type = type;
        f.locationInWindow = p;
        f.modifierFlags = modifiers;
        f.deltaX = delta.x;
        f.deltaY = delta.y;
        f.clickCount = 1;
        return plat::Event::create(f);
    }
    // Sets no place, so a tracker told of a changed key has to work with the last place it knows.
    static Ref<plat::Event> flags(uint64_t modifiers)
    {
        plat::Event::Fields f;
        f.type = EventType::FlagsChanged;
        f.modifierFlags = modifiers;
        return plat::Event::create(f);
    }

    // One press given to `tracker` as a loop would: down at `down`, the drags, up at the last
    // place (or at `down`).
    void press(KXMouseTracker* tracker, Point down, const std::vector<Point>& drags, uint64_t modifiers = 0)
    {
        // The loop is only made and passed along, not run: the handlers are called directly, so no
        // event queue is involved.
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), tracker);
        tracker->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, down, modifiers).get(), loop.get());
        // Deltas are counted from the place before, and deltaY has the opposite sign of the
        // window's y: from 220, 120 to 300, 200 they are 80 and -80.
        Point last = down;
        for (Point p : drags) {
            tracker->handleMouseDraggedInTrackingLoop(
                mouse(EventType::LeftMouseDragged, p, modifiers, { p.x - last.x, last.y - p.y }).get(), loop.get());
            last = p;
        }
        // The release repeats the last place, so it adds no movement of its own.
        tracker->handleMouseUpInTrackingLoop(mouse(EventType::LeftMouseUp, last, modifiers).get(), loop.get());
    }
    template <class T> Ref<T> tracker(KXNode* node = nullptr)
    {
        auto made = plat::make<T>();
        made->setTrackingObject(node ? node : shape.get());
        return made;
    }
    // The one undo step's name, after which nothing is left to undo; "" when there is none.
    std::string onlyUndoStep()
    {
        // Asking has an effect: the step is undone. Several tests call this without using the
        // name, just to put the shape back for their next case.
        if (!undo()->canUndo()) return "";
        // Read before the undo, which takes the step and its name off the stack.
        const std::string name = undo()->undoActionName();
        undo()->undo();
        EXPECT_FALSE(undo()->canUndo()) << "more than one step";
        return name;
    }

    // Declared first and so destroyed last: what the other members autorelease on their way out
    // still finds a pool.
    plat::AutoreleasePool pool;
    Ref<TrackerTestDocument> document = plat::make<TrackerTestDocument>();
    // Borrowed; the document declared above owns the stack and outlives this pointer.
    KXStack* stack = nullptr;
    Ref<KXCard> card;
    Ref<KXVectorGraphicsObject> shape;
    Ref<KXView> view = KXView::create({ 0, 0, 640, 480 });
};

// MARK: - Moving

TEST_F(CardObjectTrackerTest, AMoveIsOneUndoStepOnlyWhenTheObjectEndsElsewhere)
{
    // Twenty steps of 10 from 220 end at 420, so the whole way is 200. The many drags must still
    // add up to one step.
    std::vector<Point> twentySteps;
    for (int i = 1; i <= 20; ++i) twentySteps.push_back({ 220.0 + 10 * i, 120 });
    struct Case {
        const char* what;
        std::vector<Point> drags;
        Point moved;
        const char* step;
    };
    const Case cases[] = {
        { "no movement", {}, { 0, 0 }, "" },
        { "200 right in 20 steps", twentySteps, { 200, 0 }, "Move" },
        { "out and back to the start", { { 300, 200 }, { 220, 120 } }, { 0, 0 }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tracker for each press, since it keeps the start place and the result of the press
        // it has followed.
        auto move = tracker<KXMoveCardObjectTracker>();
        press(move.get(), { 220, 120 }, c.drags);
        EXPECT_EQ(origin(), (Point { 200 + c.moved.x, 100 + c.moved.y }));
        // Speaks of the result and not of the way: out and back again counts as not moved.
        EXPECT_EQ(move->didMove(), c.moved != Point());
        // Registration is off while the drag goes on, and the release must switch it back on in
        // every case, also when nothing moved.
        EXPECT_TRUE(undo()->isUndoRegistrationEnabled());
        EXPECT_EQ(onlyUndoStep(), c.step);
        EXPECT_EQ(origin(), (Point { 200, 100 })) << "undo puts it back";
    }
}

TEST_F(CardObjectTrackerTest, ShiftKeepsAMoveHorizontalVerticalOrDiagonal)
{
    // A drag close to an axis loses its smaller part: 10, 3 becomes 10, 0. A drag nearer the
    // diagonal takes the shorter length on both axes and keeps the signs, so -10, 7 becomes -7, 7.
    const struct {
        Point drag, moved;
    } cases[] = {
        { { 10, 3 }, { 10, 0 } },
        { { 10, 7 }, { 7, 7 } },
        { { -10, 7 }, { -7, 7 } },
        { { 3, -10 }, { 0, -10 } },
        { { 10, 10 }, { 10, 10 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.drag.x) + ", " + std::to_string(c.drag.y));
        auto move = tracker<KXMoveCardObjectTracker>();
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), move.get());
        move->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, { 220, 120 }).get(), loop.get());
        // Shift comes after the press, so the tracker has to take up the rule in the middle of a
        // drag.
        move->handleFlagsChangedInTrackingLoop(flags(kShift).get(), loop.get());
        const Point to { 220 + c.drag.x, 120 + c.drag.y };
        move->handleMouseDraggedInTrackingLoop(mouse(EventType::LeftMouseDragged, to, kShift).get(), loop.get());
        move->handleMouseUpInTrackingLoop(mouse(EventType::LeftMouseUp, to, kShift).get(), loop.get());
        EXPECT_EQ(origin(), (Point { 200 + c.moved.x, 100 + c.moved.y }));
        // Brings the shape back to 200, 100, from which the next case is measured.
        onlyUndoStep();
    }
}

TEST_F(CardObjectTrackerTest, InThePlayerAPointOfTheObjectStaysOnTheCard)
{
    press(tracker<KXMoveCardObjectTracker>().get(), { 220, 120 }, { { -5000, 120 } });
    // The frame is 100 wide, so at -99 exactly one point of it still reaches onto the card.
    // Unlimited, the drag of -5220 would have put it at -5020.
    EXPECT_EQ(origin(), (Point { -99, 100 }));
    // Starts from where the first press left the shape, now between -99 and 1, which is why the
    // press is at -80.
    press(tracker<KXMoveCardObjectTracker>().get(), { -80, 120 }, { { 5000, 5000 } });
    // The same rule at the far edges: 640 - 1 and 480 - 1.
    EXPECT_EQ(origin(), (Point { 639, 479 }));

    // A card outside any stack has no card size to keep the object on.
    auto looseCard = KXUserObject::defaultObject<KXCard>();
    // Pressed at 10 and released at 2010, so the full 2000 must arrive although the mode is still
    // that of the player.
    auto loose = makeShape({ 0, 0 });
    looseCard->addChild(loose.get());
    press(tracker<KXMoveCardObjectTracker>(loose.get()).get(), { 10, 10 }, { { 2010, 10 } });
    EXPECT_EQ(plat::query<KXGeometryAttributes>(loose.get())->frameBoundingRect().origin, (Point { 2000, 0 }));

    // Outside the player the object goes anywhere.
    document->playerMode = false;
    // The press lies below the shape's frame: given its object, the tracker measures from the
    // press and does not check that it hit. The drag of -5700 takes x from 639 to -5061.
    press(tracker<KXMoveCardObjectTracker>().get(), { 700, 600 }, { { -5000, 120 } });
    EXPECT_LT(origin().x, -4000);
}

TEST_F(CardObjectTrackerTest, ShiftOptionLeavesACopyAtTheStartOutsideThePlayerOnly)
{
    for (bool player : { false, true }) {
        SCOPED_TRACE(player ? "player" : "editing");
        document->playerMode = player;
        // Counted anew in each round, so the expectation is the change and not a fixed number of
        // objects.
        const size_t before = card->quorCount();
        auto move = tracker<KXMoveCardObjectTracker>();
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), move.get());
        move->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, { 220, 120 }).get(), loop.get());
        // The shape is moved before the keys go down. Only then do the copy at 200 and the dragged
        // shape at 300 lie in different places.
        move->handleMouseDraggedInTrackingLoop(mouse(EventType::LeftMouseDragged, { 320, 120 }).get(), loop.get());
        move->handleFlagsChangedInTrackingLoop(flags(kShift | kOption).get(), loop.get());
        EXPECT_EQ(card->quorCount(), before + (player ? 0 : 1));
        if (!player) {
            ASSERT_TRUE(move->alignedCopyObject());
            EXPECT_EQ(plat::query<KXGeometryAttributes>(move->alignedCopyObject())->frameBoundingRect().origin,
                (Point { 200, 100 }));
        }
        // Option let go: the copy goes.
        move->handleFlagsChangedInTrackingLoop(flags(kShift).get(), loop.get());
        // Shift is still held here, so letting go of Option alone must be enough to remove the
        // copy.
        EXPECT_EQ(card->quorCount(), before);
        EXPECT_FALSE(move->alignedCopyObject());
        move->handleMouseUpInTrackingLoop(mouse(EventType::LeftMouseUp, { 320, 120 }).get(), loop.get());
        // The move itself goes on through all this: 100 to the right, and Shift takes nothing from
        // a level drag.
        EXPECT_EQ(origin(), (Point { 300, 100 }));
        onlyUndoStep();
    }
}

TEST_F(CardObjectTrackerTest, APressThatEndsBadlyLeavesUndoRegistrationOn)
{
    // The object leaves its card in the middle of the press, and the loop is given up (the
    // tracker goes without a mouse-up).
    {
        // The braces matter: tracker and loop go at the end of this block, and their end is what
        // has to clean up after the press.
        auto move = tracker<KXMoveCardObjectTracker>();
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), move.get());
        move->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, { 220, 120 }).get(), loop.get());
        move->handleMouseDraggedInTrackingLoop(mouse(EventType::LeftMouseDragged, { 260, 120 }).get(), loop.get());
        // Shows that the drag really switched registration off; without it the check after the
        // block would prove nothing.
        EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
        card->removeChild(shape.get());
        // Off its card the shape leads to no undo manager, so the tracker cannot reach through it
        // the one it switched off.
        EXPECT_EQ(shape->undoManager(), nullptr);
    }
    EXPECT_TRUE(undo()->isUndoRegistrationEnabled());

    // The same with the rotate and resize trackers, dropped before the release.
    card->addChild(shape.get());
    for (bool rotate : { true, false }) {
        // The two branches have different types, so each is turned into a reference to the common
        // base before the choice.
        Ref<KXCardObjectTracker> t = rotate ? Ref<KXCardObjectTracker>(tracker<KXRotateCardObjectTracker>())
                                            : Ref<KXCardObjectTracker>(tracker<KXResizeCardObjectTracker>());
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), t.get());
        // This place lies 40, -5 from the centre at 250, 125. A turn and a scaling both need a
        // distance from the centre to measure against.
        t->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, { 290, 120 }).get(), loop.get());
        t->handleMouseDraggedInTrackingLoop(mouse(EventType::LeftMouseDragged, { 300, 160 }).get(), loop.get());
        EXPECT_FALSE(undo()->isUndoRegistrationEnabled());
        // Both references are dropped, as the loop was made with the tracker as its client and
        // could keep it alive.
        loop = nullptr;
        t = nullptr;
        EXPECT_TRUE(undo()->isUndoRegistrationEnabled());
        // Undoing the step also gives the second round an unturned shape to start from.
        EXPECT_EQ(onlyUndoStep(), rotate ? "Rotation" : "Resize") << "the change made is kept as one step";
    }
}

TEST_F(CardObjectTrackerTest, TheLoopGivesTheTrackerTheLatestOfQueuedDrags)
{
    // The drags end at 290, 150, the same place as the release below.
    for (int i = 1; i <= 10; ++i)
        plat::EventQueue::postEvent(mouse(EventType::LeftMouseDragged, { 220.0 + 7 * i, 120.0 + 3 * i }).get(), false);
    plat::EventQueue::postEvent(mouse(EventType::LeftMouseUp, { 290, 150 }).get(), false);
    auto move = tracker<KXMoveCardObjectTracker>();
    Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), move.get());
    // Runs until the release, which is already queued, so the call comes back without waiting for
    // real input.
    loop->runWithMouseDownEvent(mouse(EventType::LeftMouseDown, { 220, 120 }).get());
    EXPECT_TRUE(loop->wasTracked());
    EXPECT_TRUE(move->didMove());
    // From 220, 120 to 290, 150 is 70, 30, added to the origin at 200, 100.
    EXPECT_EQ(origin(), (Point { 270, 130 }));
    EXPECT_EQ(onlyUndoStep(), "Move");
}

TEST_F(CardObjectTrackerTest, GuidesSnapTheMoveOnlyWhileTheirRulesStillApply)
{
    for (bool keep : { true, false }) {
        SCOPED_TRACE(keep ? "rules kept" : "rules filtered away");
        auto guides = plat::make<FakeGuides>();
        guides->keepRules = keep;
        // Lets the guides look at the dragged shape's flag during each request.
        guides->object = shape.get();
        auto move = tracker<KXMoveCardObjectTracker>();
        move->setLayoutGuidingContext(guides.get());
        press(move.get(), { 220, 120 }, { { 280, 120 } });
        // The drag of 60 alone leads to 260. The guides offer 300, which holds only if the filter
        // still returns rules.
        EXPECT_EQ(origin(), (Point { keep ? 300.0 : 260.0, 100 }));
        EXPECT_EQ(guides->objectIgnoredWhileSnapping, (std::vector<bool> { true, true }))
            << "once for the drag, once for the release";
        // The flag must be taken back after the press, or the shape would stay invisible to the
        // guides for other objects.
        EXPECT_FALSE(shape->isQuorIgnoredInLayoutGuiding());
        // Two in both rounds, once for the drag and once for the release: filtering the rules away
        // changes the place but not the number of these calls.
        EXPECT_EQ(guides->appliedWithRules, 2);
        EXPECT_EQ(guides->cleared, 1);
        EXPECT_GE(guides->shown, 3);
        onlyUndoStep();
    }
}

// MARK: - Rotating

TEST_F(CardObjectTrackerTest, RotationStepsRoundToFortyFiveOrFifteenDegrees)
{
    // The turning point lies at half a step in whole degrees, 22 for 45 and 7 for 15. So 112,
    // which is 90 + 22, goes up to 135 and 7 goes up to 15, while 21.4 and 6 fall back to 0. A
    // plain rounding at 22.5 and 7.5 would fail here.
    const struct {
        double degrees;
        int step;
        double expected;
    } cases[] = {
        { 100, 45, 90 },
        { 112, 45, 135 },
        { -30, 45, -45 },
        { 90, 45, 90 },
        { 7, 15, 15 },
        { 6, 15, 0 },
        { -6, 15, 0 },
        { 21.4, 45, 0 },
        { 22, 45, 45 },
        { 0, 45, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KXSnapRotationDegrees(c.degrees, c.step), c.expected) << c.degrees << " by " << c.step;
    // A value that is not a number goes through as such and is not turned into some angle.
    EXPECT_TRUE(std::isnan(KXSnapRotationDegrees(std::nan(""), 45)));
}

TEST_F(CardObjectTrackerTest, AQuarterTurnIsOneRotationStepAndAPlainClickChangesNothing)
{
    const Point c = centre();
    const float startAngle = geometry()->rotationAngle();
    const plat::AffineTransform startTransform = geometry()->affineTransform();

    // Pressed and released on the handle without a drag: the transform stays exactly as it was.
    press(tracker<KXRotateCardObjectTracker>().get(), { c.x + 50, c.y }, {});
    // Compared exactly: a transform worked out again from sine and cosine could differ in its last
    // digits, so a plain click must not write one at all.
    EXPECT_EQ(geometry()->affineTransform(), startTransform);
    EXPECT_EQ(onlyUndoStep(), "");

    // A quarter turn counter-clockwise about the centre, with a stop half-way.
    press(tracker<KXRotateCardObjectTracker>().get(), { c.x + 50, c.y }, { { c.x + 40, c.y + 40 }, { c.x, c.y + 50 } });
    // The remainder folds the difference into the range from -π to π, so angles that differ by a
    // whole turn count as equal. The arm goes from 50, 0 to 0, 50, a quarter turn.
    const double turned = std::remainder(geometry()->rotationAngle() - startAngle - kPi / 2, 2 * kPi);
    EXPECT_NEAR(turned, 0, 1e-5);
    // The turned transform is computed, so the centre is compared with a tolerance; the undone one
    // below must match exactly.
    EXPECT_NEAR(centre().x, c.x, 1e-3);
    EXPECT_NEAR(centre().y, c.y, 1e-3);
    EXPECT_EQ(onlyUndoStep(), "Rotation");
    EXPECT_EQ(geometry()->affineTransform(), startTransform) << "undo turns it back";

    // Turned and brought back to the start: no step.
    press(tracker<KXRotateCardObjectTracker>().get(), { c.x + 50, c.y }, { { c.x, c.y + 50 }, { c.x + 50, c.y } });
    EXPECT_EQ(onlyUndoStep(), "");

    // With Shift, 50° becomes 45°.
    const double a = 50 * kPi / 180;
    // The mouse stays 50 from the centre and only its angle counts: 50 is 5 past 45, less than
    // half a step, so it falls back to 45.
    press(tracker<KXRotateCardObjectTracker>().get(), { c.x + 50, c.y },
        { { c.x + 50 * std::cos(a), c.y + 50 * std::sin(a) } }, kShift);
    EXPECT_NEAR(std::remainder(geometry()->rotationAngle() - startAngle - kPi / 4, 2 * kPi), 0, 1e-5);
}

TEST_F(CardObjectTrackerTest, ObjectsWithGeometryBehaviourAreEditedThroughTheirApplier)
{
    auto piece = KXUserObject::defaultObject<BehavingPiece>();
    auto* pieceGeometry = plat::query<KXMutableGeometryAttributes>(piece.get());
    // Size and place are set before the piece joins the card, which gives it the frame 200, 300,
    // 100 × 50.
    pieceGeometry->setSize({ 100, 50 });
    pieceGeometry->setAffineTransform(plat::transformMakeTranslation(200, 300));
    card->addChild(piece.get());
    undo()->removeAllActions();
    // Makes sure that the rest of the test takes the way through the applier at all.
    ASSERT_TRUE(tracker<KXMoveCardObjectTracker>(piece.get())->geometryApplier());

    // Two drags, because places must be measured from the press: 420 - 220 gives 200 and an origin
    // of 400. Adding 100 and then 200 on top would give 500.
    press(tracker<KXMoveCardObjectTracker>(piece.get()).get(), { 220, 320 }, { { 320, 320 }, { 420, 320 } });
    EXPECT_EQ(pieceGeometry->frameBoundingRect().origin, (Point { 400, 300 }));
    EXPECT_EQ(onlyUndoStep(), "Move");

    const plat::AffineTransform start = pieceGeometry->affineTransform();
    // The move was undone above, so the piece is at 200, 300 again and its centre at 200 + 50, 300
    // + 25.
    const Point c { 250, 325 };
    press(tracker<KXRotateCardObjectTracker>(piece.get()).get(), { c.x + 50, c.y }, {});
    EXPECT_EQ(pieceGeometry->affineTransform(), start);
    EXPECT_EQ(onlyUndoStep(), "");
    press(tracker<KXRotateCardObjectTracker>(piece.get()).get(), { c.x + 50, c.y }, { { c.x, c.y + 50 } });
    EXPECT_NEAR(std::remainder(pieceGeometry->rotationAngle() - kPi / 2, 2 * kPi), 0, 1e-5);
    EXPECT_EQ(onlyUndoStep(), "Rotation");

    // The mouse goes from 30, 40 to 60, 80 off the centre, that is from a distance of 50 to 100,
    // so the factor is 2.
    press(tracker<KXResizeCardObjectTracker>(piece.get()).get(), { c.x + 30, c.y + 40 }, { { c.x + 60, c.y + 80 } });
    // Resized or scaled, as the object prefers: the frame is what doubles.
    EXPECT_NEAR(pieceGeometry->affineFrameWidth(), 200, 1e-3);
    EXPECT_NEAR(pieceGeometry->affineFrameHeight(), 100, 1e-3);
    EXPECT_EQ(onlyUndoStep(), "Resize");
    // The undo inside the check before brings the width from 200 back to 100.
    EXPECT_NEAR(pieceGeometry->affineFrameWidth(), 100, 1e-3);
}

// MARK: - Resizing

TEST_F(CardObjectTrackerTest, ResizingScalesAboutTheCentreAndIgnoresBadPlaces)
{
    const Point c = centre();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Point down;
        std::vector<Point> drags;
        plat::Size size;
        const char* step;
    };
    // The factor is the distance of the mouse from the centre divided by that at the press. A
    // press on the centre has distance 0 and gives no factor, so later drags change nothing. Drags
    // to places that are no usable numbers are passed over one by one.
    const Case cases[] = {
        { "twice the distance", { c.x + 30, c.y + 40 }, { { c.x + 60, c.y + 80 } }, { 200, 100 }, "Resize" },
        { "pressed at the centre", c, { { c.x + 60, c.y + 80 } }, { 100, 50 }, "" },
        { "places that are not finite or too far", { c.x + 30, c.y }, { { nan, c.y }, { 1e308, c.y } }, { 100, 50 },
            "" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto resize = tracker<KXResizeCardObjectTracker>();
        // The handlers are called by hand and not through press(), which would also release at the
        // last drag and so at a bad place.
        Ref<KXTrackingLoop> loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), resize.get());
        resize->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, k.down).get(), loop.get());
        for (Point p : k.drags)
            resize->handleMouseDraggedInTrackingLoop(mouse(EventType::LeftMouseDragged, p).get(), loop.get());
        // Released where the last good drag was.
        resize->handleMouseUpInTrackingLoop(
            mouse(EventType::LeftMouseUp, k.drags.size() == 1 ? k.drags[0] : k.down).get(), loop.get());
        // The shape takes the change in its size and not only in its transform, so the size is
        // what is checked here.
        EXPECT_NEAR(geometry()->size().width, k.size.width, 1e-3);
        EXPECT_NEAR(geometry()->size().height, k.size.height, 1e-3);
        // Scaling is about the centre, so the centre must stay whatever the factor was.
        EXPECT_NEAR(centre().x, c.x, 1e-3);
        EXPECT_NEAR(centre().y, c.y, 1e-3);
        EXPECT_EQ(onlyUndoStep(), k.step);
    }
}

// MARK: - Snapping onto a drop-off target

class SnappingTrackerTest : public CardObjectTrackerTest {
protected:
    void SetUp() override
    {
        CardObjectTrackerTest::SetUp();
        // Time is taken over before any glide can begin; from here on a glide moves only when a
        // test advances it.
        ticks.emplace();
        target = makeShape({ 400, 300 }); // centre (450, 325)
        card->addChild(target.get());
        // The settings are split between the two objects: the target says whether and from how far
        // it attracts, and the dragged shape names the target by its UID.
        targetOptions = attachOptions(target.get());
        targetOptions->setIsDropOffSnappingEnabled(true);
        targetOptions->setDropOffSnappingRange(20);
        // The reward sound is played by media_tests (a sound starts the media stack); here it is
        // switched off, so a snap must start none.
        targetOptions->setDropOffRewardSoundMedia(KXNewMedia::initWithPath("/nonexistent/reward.wav").get());
        targetOptions->setPlayDropOffRewardSound(false);
        draggedOptions = attachOptions(shape.get());
        draggedOptions->setDropOffTargetUID(target->UID());
        undo()->removeAllActions();
    }
    void TearDown() override
    {
        // The manager and the media player are shared by the whole process. Glides are stopped
        // while time is still driven by hand and the shape still exists, and only then do the
        // ticks and the fixture's objects go.
        KXInteractiveAnimationManager::sharedAnimationManager()->stopAllRunningAnimations();
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        ticks.reset();
        CardObjectTrackerTest::TearDown();
    }
    // Returns a borrowed pointer: the local reference ends here, and the node that was given the
    // unit keeps it alive.
    static KXMutableSnapOptionsNodeUnit* attachOptions(KXNode* node)
    {
        auto unit = plat::make<KXMutableSnapOptionsNodeUnit>();
        node->injectUnitForRole(unit.get(), KXSnapOptionsUnitRole);
        return unit.get();
    }
    // The press begins on the shape's centre (250, 125); `drags` are offsets of that centre from
    // the target's centre.
    Ref<KXMoveSnappingCardObjectTracker> begin()
    {
        auto snapping = tracker<KXMoveSnappingCardObjectTracker>();
        // Kept in the fixture, because the later drags must be given the same loop as the press.
        loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view.get(), snapping.get());
        snapping->handleMouseDownInTrackingLoop(mouse(EventType::LeftMouseDown, { 250, 125 }).get(), loop.get());
        return snapping;
    }
    // The shape is held by its centre, so the mouse place is where the centre would go without
    // snapping.
    void dragBy(KXMoveSnappingCardObjectTracker* snapping, Point offset)
    {
        snapping->handleMouseDraggedInTrackingLoop(
            mouse(EventType::LeftMouseDragged, { 450 + offset.x, 325 + offset.y }).get(), loop.get());
    }
    // Null when no animation runs for the shape, and also when it is of another kind.
    KXMovingCardObjectAnimation* glide() const
    {
        return plat::objectCast<KXMovingCardObjectAnimation>(
            KXInteractiveAnimationManager::sharedAnimationManager()->animationForAnimatedObject(shape.get()));
    }
    size_t sounds() const { return KXActionMediaPlayer::sharedActionMediaPlayer()->recordedSoundCount(); }

    Ref<KXVectorGraphicsObject> target;
    // Borrowed from the two shapes, which hold their units for the length of the test.
    KXMutableSnapOptionsNodeUnit* targetOptions = nullptr;
    KXMutableSnapOptionsNodeUnit* draggedOptions = nullptr;
    Ref<KXTrackingLoop> loop;
    // Glides step on hand-driven time.
    std::optional<KXPlaybackClock::ManualTicks> ticks;
};

TEST_F(SnappingTrackerTest, TheCentreSnapsOnlyStrictlyWithinTheRangeWithOneGlide)
{
    struct Case {
        uint32_t range;
        Point offset;
        bool snaps;
    };
    // The range is compared strictly and for each axis by itself. At 20, 0 nothing snaps, while
    // 19.5, -19.5 does, although that is about 27.6 away in a straight line. A range of 0 never
    // snaps, not even right on the target.
    const Case cases[] = {
        { 0, { 0, 0 }, false },
        { 20, { 20, 0 }, false },
        { 20, { 0, -20 }, false },
        { 20, { 19.5, -19.5 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " at " + std::to_string(c.offset.x) + ", " + std::to_string(c.offset.y));
        targetOptions->setDropOffSnappingRange(c.range);
        // The player counts across cases, so the check is against the number before this press.
        const size_t soundsBefore = sounds();
        auto snapping = begin();
        EXPECT_EQ(snapping->snappingTarget(), target.get());
        EXPECT_EQ(snapping->snappingPoint(), (Point { 450, 325 }));
        dragBy(snapping.get(), c.offset);
        EXPECT_EQ(snapping->isSnapped(), c.snaps);
        EXPECT_EQ(sounds(), soundsBefore) << "the reward is switched off";
        if (c.snaps) {
            ASSERT_TRUE(glide());
            EXPECT_TRUE(glide()->isRunning());
            // Snapping does not jump: the glide takes a tenth of a second to the target's centre,
            // and no tick is advanced here, so it is still running at these checks.
            EXPECT_EQ(glide()->duration(), 0.1);
            EXPECT_EQ(glide()->destinationPoint(), (Point { 450, 325 }));
            // Moving on inside the range keeps it snapped and starts no new glide.
            Ref<KXMovingCardObjectAnimation> first(glide());
            dragBy(snapping.get(), { 5, 5 });
            EXPECT_TRUE(snapping->isSnapped());
            // Compared by address with the held glide; a new one to the same place would pass the
            // other checks but start the movement again.
            EXPECT_EQ(glide(), first.get());
        } else {
            EXPECT_FALSE(glide());
            EXPECT_EQ(centre(), (Point { 450 + c.offset.x, 325 + c.offset.y })) << "moved as the plain tracker";
        }
        // Ends the press without a mouse-up event.
        snapping->finishPress();
        // Stopped before the undo, so that no glide is left to move the shape after it was put
        // back.
        KXInteractiveAnimationManager::sharedAnimationManager()->stopAllRunningAnimations();
        onlyUndoStep();
    }
}

TEST_F(SnappingTrackerTest, LeavingTheRangeGlidesBackToTheMouseAndLaterMovesRetargetTheGlide)
{
    auto snapping = begin();
    // First snapped at 3, 3, since only a press that has snapped can glide back on leaving; a
    // plain move would start no glide.
    dragBy(snapping.get(), { 3, 3 });
    ASSERT_TRUE(snapping->isSnapped());
    dragBy(snapping.get(), { 60, 0 });
    EXPECT_FALSE(snapping->isSnapped());
    ASSERT_TRUE(glide());
    EXPECT_EQ(glide()->basePointType(), 1);
    // The mouse is at 450 + 60 = 510, 325, and the shape is held 50, 25 from its origin, which
    // gives 460, 300.
    EXPECT_EQ(glide()->destinationPoint(), (Point { 460, 300 })) << "the frame origin under the mouse";
    dragBy(snapping.get(), { 80, 0 });
    // The mouse went on while the glide was under way, so its end has to follow: 450 + 80 - 50 =
    // 480.
    EXPECT_EQ(glide()->destinationPoint(), (Point { 480, 300 }));

    // Run to its end, the glide leaves the object at the mouse.
    Ref<KXMovingCardObjectAnimation> running(glide());
    // The full duration in one tick.
    ticks->advance(0.1);
    EXPECT_FALSE(running->isRunning());
    EXPECT_FALSE(glide()) << "the manager let go of it";
    EXPECT_EQ(origin(), (Point { 480, 300 }));
    snapping->finishPress();
    // Snapping, leaving and two glides together still make a single step, from the place of the
    // press to the place of the release.
    EXPECT_EQ(onlyUndoStep(), "Move") << "glides record nothing of their own";
}

TEST_F(SnappingTrackerTest, ATargetThatNamesNothingOrTheDraggedObjectLeavesThePlainTracker)
{
    for (bool itself : { false, true }) {
        SCOPED_TRACE(itself ? "itself" : "nothing");
        // Either the shape's own UID or a new one that no object on the card carries.
        draggedOptions->setDropOffTargetUID(itself ? shape->UID() : KXUID::UID().get());
        // Snapping stays switched on for the target, so the missing target alone must keep the
        // shape from snapping.
        targetOptions->setIsDropOffSnappingEnabled(true);
        auto snapping = begin();
        EXPECT_EQ(snapping->snappingTarget(), nullptr);
        EXPECT_EQ(snapping->snappingPoint(), Point());
        // At 1, 1 the shape is well within the range of 20 around the other shape, so it would
        // snap if that were still taken as the target.
        dragBy(snapping.get(), { 1, 1 });
        EXPECT_FALSE(snapping->isSnapped());
        // The shape stays exactly where the mouse put it, 450 + 1 and 325 + 1.
        EXPECT_EQ(centre(), (Point { 451, 326 }));
        snapping->finishPress();
        onlyUndoStep();
    }
}

} // namespace
