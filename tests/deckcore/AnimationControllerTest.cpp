// The card's animation controller on hand-driven time: copies inserted and moved, runs of
// automatic starts, clones, first frames, the stacking table, what stays at the end and what a
// stop removes, and the bottom counts that never wrap.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/deckcore/AnimationCardScene.h"

#include <cmath>

using animationtest::centreOf;
using plat::Point;
using plat::Ref;

namespace {

class AnimationControllerTest : public animationtest::AnimationCardScene { };

void animationControllerExpectNear(Point actual, Point expected, double tolerance = 1.0)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST_F(AnimationControllerTest, AStartInsertsACopyAtItsStartPointWhichMovesAndStaysAtItsEnd)
{
    Ref<KXAnimation> stored = animation();
    Ref<KXAnimation> playing = controller()->startAnimationForActingObject(stored.get(), nullptr);
    ASSERT_TRUE(playing);
    KXConcreteCardObject* copy = playing->animatedObject();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, stored->animatedObject());
    EXPECT_EQ(copy->quorParent(), card.get());
    EXPECT_TRUE(copy->isTemporary());
    EXPECT_EQ(card->quorCount(), 4u);
    animationControllerExpectNear(centreOf(copy), { 100, 100 });
    EXPECT_TRUE(controller()->isPlayingAnimationWithUID(stored->animationUID()));
    EXPECT_EQ(controller()->playingAnimationAnimatingObject(copy), playing.get());

    ticks.advance(8.0 / 30); // the eighth tick of the 30-a-second timer: path time 0.2667
    animationControllerExpectNear(centreOf(copy), { 115, 100 });
    ticks.advance(3.0);
    EXPECT_FALSE(controller()->isPlayingAnimationWithUID(stored->animationUID()));
    animationControllerExpectNear(centreOf(copy), { 130, 220 });
    EXPECT_EQ(copy->quorParent(), card.get());
    // The stored animation's object never moved and never joined the card.
    EXPECT_EQ(stored->animatedObject()->quorParent(), nullptr);
    EXPECT_EQ(document->undoManager()->canUndo(), false);

    // A second run of the same animation ends too: its copy goes, the first one stays.
    Ref<KXAnimation> again = controller()->startAnimationForActingObject(stored.get(), nullptr);
    ASSERT_TRUE(again);
    KXConcreteCardObject* second = again->animatedObject();
    ticks.advance(3.0);
    EXPECT_EQ(second->quorParent(), nullptr);
    EXPECT_EQ(copy->quorParent(), card.get());
}

TEST_F(AnimationControllerTest, StartsOfOneAutomaticRunWaitAndResumeTogether)
{
    Ref<KXAnimation> first = animation();
    Ref<KXAnimation> second = animation();
    controller()->beginContiniousPlayAnimationActionsStarting();
    Ref<KXAnimation> a = controller()->startAnimationForActingObject(first.get(), nullptr);
    ticks.advance(0.2);
    Ref<KXAnimation> b = controller()->startAnimationForActingObject(second.get(), nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isPaused());
    EXPECT_TRUE(b->isPaused());
    ticks.advance(0.3);
    EXPECT_EQ(a->pathTime(), b->pathTime());
    controller()->endContiniousPlayAnimationActionsStarting();
    EXPECT_FALSE(a->isPaused());
    ticks.advance(0.5);
    EXPECT_GT(a->pathTime(), 0.3);
    EXPECT_NEAR(a->pathTime(), b->pathTime(), 1e-9);
    animationControllerExpectNear(centreOf(a->animatedObject()), centreOf(b->animatedObject()), 0);

    // Outside a run a start plays at once.
    Ref<KXAnimation> third = controller()->startAnimationForActingObject(animation().get(), nullptr);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->isPaused());
}

TEST_F(AnimationControllerTest, ASecondStartPlaysOnlyWithClones)
{
    Ref<KXAnimation> stored = animation();
    ASSERT_TRUE(controller()->startAnimationForActingObject(stored.get(), nullptr));
    EXPECT_FALSE(controller()->startAnimationForActingObject(stored.get(), nullptr));
    EXPECT_EQ(card->quorCount(), 4u);

    Ref<KXAnimation> clones = animation();
    clones->options()->setUseClones(true);
    Ref<KXAnimation> one = controller()->startAnimationForActingObject(clones.get(), nullptr);
    ticks.advance(0.2);
    Ref<KXAnimation> two = controller()->startAnimationForActingObject(clones.get(), nullptr);
    ASSERT_TRUE(one && two);
    EXPECT_FALSE(two->animationUID()->isEqual(clones->animationUID()));
    EXPECT_FALSE(two->animationUID()->isEqual(one->animationUID()));
    EXPECT_TRUE(one->isPlaying());
    EXPECT_TRUE(two->isPlaying());
    EXPECT_EQ(controller()->playingAnimations().size(), 3u);
}

TEST_F(AnimationControllerTest, AStopRemovesTheCopyAlsoWhenPausedLongBefore)
{
    for (bool pausedFirst : { false, true }) {
        SCOPED_TRACE(pausedFirst ? "paused half-way" : "playing");
        Ref<KXAnimation> playing = controller()->startAnimationForActingObject(animation().get(), nullptr);
        ASSERT_TRUE(playing);
        Ref<KXConcreteCardObject> copy(playing->animatedObject());
        ticks.advance(1.0);
        if (pausedFirst) {
            playing->pause();
            ticks.advance(10.0);
        }
        controller()->stopAnimation(playing.get());
        EXPECT_EQ(copy->quorParent(), nullptr);
        EXPECT_TRUE(controller()->playingAnimations().empty());
        EXPECT_EQ(card->quorCount(), 3u);
    }
}

TEST_F(AnimationControllerTest, AnEndThatStopsEveryAnimationInsideATickLeavesNothingPlaying)
{
    Ref<KXAnimation> quick = animation();
    quick->options()->setSpeedMultiplier(5); // ends at about 0.5 s
    Ref<KXAnimation> fast = controller()->startAnimationForActingObject(quick.get(), nullptr);
    Ref<KXAnimation> slow = controller()->startAnimationForActingObject(animation().get(), nullptr);
    ASSERT_TRUE(fast && slow);
    Ref<KXNode> slowCopy(slow->animatedObject());
    int ends = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification& note) {
            if (++ends == 1 && note.object() == fast.get()) controller()->stopAllPlayingAnimations();
        },
        KXAnimationPlaybackDidEndNotification);
    ticks.advance(1.0);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(controller()->playingAnimations().empty());
    EXPECT_EQ(slowCopy->quorParent(), nullptr);
    EXPECT_EQ(fast->animatedObject()->quorParent(), card.get());
    const Point resting = centreOf(slowCopy.get());
    ticks.advance(1.0);
    EXPECT_EQ(centreOf(slowCopy.get()).x, resting.x);
    EXPECT_EQ(centreOf(slowCopy.get()).y, resting.y);
}

TEST_F(AnimationControllerTest, LeavingTheCardStopsEveryAnimationAndRemovesTheirCopies)
{
    Ref<KXAnimation> ending = animation();
    Ref<KXAnimation> ended = controller()->startAnimationForActingObject(ending.get(), nullptr);
    ticks.advance(3.0);
    ASSERT_EQ(card->quorCount(), 4u);
    controller()->startAnimationForActingObject(animation().get(), nullptr);
    controller()->startAnimationForActingObject(animation().get(), nullptr);
    ticks.advance(0.5);
    ASSERT_EQ(controller()->playingAnimations().size(), 2u);

    plat::make<KXPresentationSync>()->didLeaveCard(card.get());
    EXPECT_TRUE(controller()->playingAnimations().empty());
    EXPECT_EQ(card->quorCount(), 3u);
    EXPECT_EQ(ended->animatedObject()->quorParent(), nullptr);
}

TEST_F(AnimationControllerTest, PresentingShowsFirstFramesThatTheActionsThenMove)
{
    // Two play-animation actions of the first plain shape; the second hides its first frame.
    Ref<KXAnimation> shown = animation();
    Ref<KXAnimation> hidden = animation();
    hidden->options()->setHideOnFirstFrame(true);
    KXActor* actor = plain[0]->actor();
    ASSERT_TRUE(actor);
    for (KXAnimation* each : { shown.get(), hidden.get() }) {
        auto action = plat::make<KXPlayAnimationAction>();
        action->setAnimation(each);
        actor->addQuorActionForEvent(action.get(), KXActionEvent::click());
    }

    card->cardPresentationWillStart();
    ASSERT_EQ(controller()->temporaryAnimationsObjects().size(), 1u);
    Ref<KXNode> firstFrame = controller()->temporaryAnimationsObjects().front();
    EXPECT_EQ(firstFrame->quorParent(), card.get());
    EXPECT_EQ(card->quorCount(), 4u);
    animationControllerExpectNear(centreOf(firstFrame.get()), { 100, 100 });

    Ref<KXAnimation> playing = controller()->startAnimationForActingObject(shown.get(), plain[0].get());
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->animatedObject(), firstFrame.get());
    EXPECT_EQ(card->quorCount(), 4u);
    ticks.advance(8.0 / 30); // the eighth tick of the 30-a-second timer: path time 0.2667
    animationControllerExpectNear(centreOf(firstFrame.get()), { 115, 100 });

    // Presenting again starts over: the old copy goes, a new first frame comes.
    controller()->stopAllPlayingAnimations();
    card->cardPresentationWillStart();
    EXPECT_EQ(firstFrame->quorParent(), nullptr);
    EXPECT_EQ(card->quorCount(), 4u);
    EXPECT_EQ(controller()->temporaryAnimationsObjects().size(), 1u);
}

TEST_F(AnimationControllerTest, InsertionIndexesFollowTheLayerTable)
{
    // Runs of animation objects: two at the bottom, one at the top, the three plain shapes
    // between them (children: t0 t1 p0 p1 p2 t2).
    for (size_t index : { 0u, 1u, 5u }) {
        Ref<KXAnimation> each = animation();
        controller()->addAnimatedObjectToCardForAnimationAtIndex(each->animatedObject(), each.get(), index);
    }
    ASSERT_EQ(card->quorCount(), 6u);
    ASSERT_EQ(childIndex(plain[0].get()), 2u);

    struct Case {
        int32_t layer;
        int32_t absoluteLayer;
        bool acting; // started by the middle plain shape (index 3)
        size_t expected;
    };
    const Case cases[] = {
        { 0, 0, false, 0 }, // bottom layer at the bottom: below everything
        { 1, 0, false, 0 }, // no bottom-layer animation counted there yet
        { 2, 0, false, 2 }, // above the whole bottom run
        { 0, 1, false, 5 }, // start of the top run
        { 1, 1, false, 5 }, { 2, 1, false, 6 }, // the very top
        { 0, 2, true, 4 }, // just above the acting object
        { 1, 2, true, 4 }, { 2, 2, true, 5 }, // above the ordinary children after it, below the top run
        { 0, 2, false, 0 }, // started by nothing: the bottom
        { 2, 2, false, 2 }, { 3, 0, false, KXAnimationNotFound }, // no such layer
        { 1, 3, false, KXAnimationNotFound }, // no such absolute layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << ", absolute " << c.absoluteLayer);
        Ref<KXAnimation> each = animation(c.layer);
        EXPECT_EQ(controller()->indexForObjectInsertionForAnimation(
                      each.get(), c.absoluteLayer, c.acting ? plain[1].get() : nullptr),
            c.expected);
    }
    // An acting object that is not on the card gives no place.
    auto stranger = animationtest::square(10, { 0, 0 });
    EXPECT_EQ(
        controller()->indexForObjectInsertionForAnimation(animation(1).get(), 2, stranger.get()), KXAnimationNotFound);
}

TEST_F(AnimationControllerTest, LayersPlaceCopiesAtTheirStart)
{
    // Layer 0 going to the bottom lies below everything; a layer-1 animation at the bottom goes
    // above it; a layer-2 one above the whole run there.
    Ref<KXAnimation> bottom = controller()->startAnimationForActingObject(animation(0, 0, 0).get(), nullptr);
    Ref<KXAnimation> middle = controller()->startAnimationForActingObject(animation(1, 0, 0).get(), nullptr);
    Ref<KXAnimation> top = controller()->startAnimationForActingObject(animation(2, 0, 0).get(), nullptr);
    ASSERT_TRUE(bottom && middle && top);
    EXPECT_EQ(controller()->bottomAnimationsCountOnAbsoluteLayerBottom(), 1u);
    EXPECT_EQ(childIndex(bottom->animatedObject()), 0u);
    EXPECT_EQ(childIndex(middle->animatedObject()), 1u);
    EXPECT_EQ(childIndex(top->animatedObject()), 2u);
    EXPECT_EQ(childIndex(plain[0].get()), 3u);

    // Layer 1 going to the top with an acting object: inserted just above the acting object,
    // then moved to the top of the card when it starts.
    Ref<KXAnimation> stored = animation(1, 1, 1);
    Ref<KXAnimation> prepared = controller()->prepareToStartAnimationForActingObject(stored.get(), plain[0].get());
    ASSERT_TRUE(prepared);
    EXPECT_EQ(childIndex(prepared->animatedObject()), childIndex(plain[0].get()) + 1);
    controller()->stopAnimation(prepared.get());
    controller()->removeTemporaryObjects({ Ref<KXNode>(prepared->animatedObject()) });
    Ref<KXAnimation> started = controller()->startAnimationForActingObject(stored.get(), plain[0].get());
    ASSERT_TRUE(started);
    EXPECT_EQ(childIndex(started->animatedObject()), card->quorCount() - 1);
}

TEST_F(AnimationControllerTest, NoPlaceOnTheCardMeansNoCopyAndNoStart)
{
    auto stranger = animationtest::square(10, { 0, 0 });
    Ref<KXAnimation> noLayer = animation(3);
    Ref<KXAnimation> offCard = animation(1, 1, 1);
    offCard->options()->setLayer(2);
    EXPECT_FALSE(controller()->startAnimationForActingObject(noLayer.get(), nullptr));
    EXPECT_FALSE(controller()->startAnimationForActingObject(offCard.get(), stranger.get()));
    EXPECT_EQ(card->quorCount(), 3u);
    EXPECT_TRUE(controller()->playingAnimations().empty());
    EXPECT_TRUE(controller()->temporaryAnimationsObjects().empty());
}

TEST_F(AnimationControllerTest, BottomCountsNeverWrapAndInsertionsStayWithinTheChildren)
{
    // Going at the bottom, returning at the top, on a card without ordinary children: the
    // change of leg moves nothing, and the end lowers a count that was never raised.
    for (const auto& shape : plain) card->removeChild(shape.get());
    Ref<KXAnimation> there = animation(0, 0, 1);
    there->options()->setPlayBackAndForth(true);
    there->options()->setHideOnLastFrame(true);
    ASSERT_TRUE(controller()->startAnimationForActingObject(there.get(), nullptr));
    ticks.advance(6.0);
    EXPECT_EQ(controller()->bottomAnimationsCountOnAbsoluteLayerBottom(), 1u);
    EXPECT_EQ(controller()->bottomAnimationsCountOnAbsoluteLayerTop(), 0u);

    // Removing every temporary object while one plays sets the counts to 0; its end then lowers
    // nothing below 0.
    Ref<KXAnimation> hides = animation(0, 1, 1);
    hides->options()->setHideOnLastFrame(true);
    ASSERT_TRUE(controller()->startAnimationForActingObject(hides.get(), nullptr));
    EXPECT_EQ(controller()->bottomAnimationsCountOnAbsoluteLayerTop(), 1u);
    controller()->removeAllTemporaryObjects();
    ticks.advance(3.0);
    EXPECT_EQ(controller()->bottomAnimationsCountOnAbsoluteLayerBottom(), 0u);
    EXPECT_EQ(controller()->bottomAnimationsCountOnAbsoluteLayerTop(), 0u);
    for (int32_t layer : { 0, 1, 2 })
        for (int32_t absolute : { 0, 1 })
            EXPECT_LE(controller()->indexForObjectInsertionForAnimation(animation(layer).get(), absolute, nullptr),
                card->quorCount());
}

} // namespace
