// Path animations on hand-driven time: where the object is along a run, the leg and end notices,
// flips, the option and structure setters with their notices, copies, equality, storing,
// snapshots and the transparent colour kept by older files.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationSnapshot.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using plat::Point;
using plat::Ref;

namespace {

// Every notice one animation posts, in order.
class NoticeRecorder {
public:
    // The empty name takes in notices of whatever name, and the sender limits them to this one
    // animation. The recorder itself is the observer key, which its destructor uses to sign off.
    explicit NoticeRecorder(KXAnimation* animation)
    {
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& n) {
                names.push_back(n.name());
                if (n.name() == KXAnimationDirectionDidChangeNotification)
                    returning.push_back(n.userInfo().asDictionary().find(KXAnimationIsReturningKey)->asBool());
            },
            {}, animation);
    }
    // The handler captures this, so it must be gone from the shared centre before the recorder is.
    ~NoticeRecorder() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    size_t count(const char* name) const { return size_t(std::count(names.begin(), names.end(), name)); }

    std::vector<std::string> names;
    // One entry for each leg change, true when the way back begins; a one-way run leaves it empty.
    std::vector<bool> returning;
};

// Puts one shape on a card in a document and gives it to an animation whose clock moves as a test
// advances the ticks. The tests read the outcome from the shape's position, the notices and the
// undo manager.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->stack()->setQuorCardSize({ 640, 480 });
        card = KXUserObject::defaultObject<KXCard>();
        document->stack()->addChild(card.get());
        // A 20 × 20 square centred on (100, 100).
        auto outline = plat::BezierPath::bezierPathWithRect({ 0, 0, 20, 20 });
        shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
        // The square is 20 wide, so moving its origin to 90 puts the centre at 100, the first
        // point of the path.
        plat::query<KXMutableGeometryAttributes>(shape.get())
            ->setAffineTransform(plat::transformMakeTranslation(90, 90));
        card->addChild(shape.get());
        // Building the card may leave undo steps; with these cleared, a later canUndo speaks for
        // the playback under test.
        document->undoManager()->removeAllActions();

        // The path of the stack in the headline: key frames made by the authoring tool start at
        // 0.01, so path time 0 lies before the first one.
        auto path = plat::make<plat::BezierPath>();
        path->moveToPoint({ 100, 100 });
        path->lineToPoint({ 130, 100 });
        path->lineToPoint({ 130, 220 });
        // Both lines run at 60 points a second: 30 points in 0.5 s, then 120 in 2 s. Expected
        // positions follow from this, as (path time − 0.01) × 60 points along the path.
        animation->setPathKeyFrames(path.get(), { 0.01, 0.51, 2.51 });
        animation->setAnimatedObject(shape.get());
    }
    // A test may end in mid-run, as the looping one does, so the run is stopped while the ticks
    // and the document still exist.
    void TearDown() override { animation->stop(); }

    Point centre() const { return KXAnimationPositioning::positionOfObject(shape.get()); }

    // Members are destroyed in reverse order, so the order here matters: the animation goes before
    // the document and the ticks it runs on, and the pool goes last.
    plat::AutoreleasePool pool;
    KXPlaybackClock::ManualTicks ticks { 100.0 };
    Ref<KXDocument> document = plat::make<KXDocument>();
    Ref<KXCard> card;
    Ref<KXVectorGraphicsObject> shape;
    Ref<KXAnimation> animation = plat::make<KXAnimation>();
};

// The object sits on whole points: its frame origin is rounded after each move.
void animationExpectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 0.61);
    EXPECT_NEAR(actual.y, expected.y, 0.61);
}

// Samples each case at times counted from its start. One way takes 2.51 s, so the forward run is
// over at 2.6, and the round trip of 5.02 s is over at 5.1.
TEST_F(AnimationTest, ARunFollowsThePathFromItsStartPointAndEndsOnce)
{
    struct Step {
        double until; // playback time advanced to (ticks every 1/30 s)
        Point centre;
        bool playing;
    };
    struct Case {
        const char* name;
        bool backAndForth;
        std::vector<Step> steps;
        std::vector<bool> legChanges;
    };
    // At 1.5 the path time lies 0.99 s into the second line, and 0.99 × 60 gives y 159.4. On the
    // way back at 3.5 the path time is 1.52, or 1.01 s into that line, which gives 160.6.
    const Case cases[] = {
        { "forward", false,
            {
                { 0.0, { 100, 100 }, true }, { 0.26, { 113.4, 100 }, true }, // last tick 7/30 s: path time 0.2333
                { 0.5, { 129.4, 100 }, true }, { 1.5, { 130, 159.4 }, true }, { 2.6, { 130, 220 }, false },
                { 3.6, { 130, 220 }, false }, // ended: stays
            },
            {} },
        { "back and forth", true,
            {
                { 0.0, { 100, 100 }, true }, { 1.5, { 130, 159.4 }, true },
                { 3.5, { 130, 160.6 }, true }, // returning: path time 2.51 − 0.99
                { 5.1, { 100, 100 }, false }, // back at the start point, not the card's corner
            },
            { true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        animation->stop();
        animation->options()->setPlayBackAndForth(c.backAndForth);
        NoticeRecorder notices(animation.get());
        const double start = KXPlaybackClock::now();
        animation->start(true);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.until);
            // Steps hold times since the start, so the clock moves by the difference: from 0.5 to
            // 1.5 it advances 1 s. The first step advances 0 and sees the object as start left it.
            ticks.advance(start + step.until - KXPlaybackClock::now());
            animationExpectNear(centre(), step.centre);
            EXPECT_EQ(animation->isPlaying(), step.playing);
        }
        EXPECT_EQ(notices.count(KXAnimationPlaybackDidEndNotification), 1u);
        EXPECT_EQ(notices.returning, c.legChanges);
        EXPECT_FALSE(document->undoManager()->canUndo()) << "playback records nothing";
    }
}

TEST_F(AnimationTest, StopsEndOnceAndAFreedAnimationEndsSilently)
{
    NoticeRecorder notices(animation.get());
    animation->start();
    ticks.advance(0.5);
    animation->pause();
    // 10 s is far beyond the 2.51 s run: had the pause let time count, the run would be over.
    // Stopping from the pause gives the one end notice, and the second stop finds nothing to end.
    ticks.advance(10);
    EXPECT_TRUE(animation->isPaused());
    animation->stop();
    animation->stop();
    EXPECT_EQ(notices.count(KXAnimationPlaybackDidEndNotification), 1u);

    // A run that cannot last (multiplier 0) ends as it starts, without a tick.
    animation->options()->setSpeedMultiplier(0);
    // Taken before the start, so the comparison below also shows that the start itself posts no
    // path time when the run cannot last.
    const size_t pathTimes = notices.count(KXAnimationPathTimeDidChangeNotification);
    animation->start();
    EXPECT_EQ(notices.count(KXAnimationPlaybackDidEndNotification), 2u);
    EXPECT_FALSE(animation->isPlaying());
    ticks.advance(1);
    EXPECT_EQ(notices.count(KXAnimationPathTimeDidChangeNotification), pathTimes);
    EXPECT_TRUE(ticks.scheduled().empty());

    // Freed while playing: no end notice, no tick left behind.
    animation->options()->setSpeedMultiplier(1);
    {
        auto other = plat::make<KXAnimation>();
        other->setStructure(animation->structure());
        NoticeRecorder otherNotices(other.get());
        other->start();
        EXPECT_TRUE(other->isPlaying());
        // Dropping the reference may not be enough, as the pool can still hold one; draining it
        // lets the animation go before the notices are read.
        other = nullptr;
        pool.drain();
        EXPECT_TRUE(otherNotices.names.empty());
    }
    ticks.advance(1);
    EXPECT_TRUE(ticks.scheduled().empty());
}

TEST_F(AnimationTest, ALegObserverMayStopTheRunAndAnEndObserverMayLetGoOfTheAnimation)
{
    Ref<KXAnimation> held = plat::make<KXAnimation>();
    // A plain pointer, since the observers must reach the animation without keeping it alive: held
    // has to stay the last reference. It must not be used after the end notice.
    KXAnimation* running = held.get();
    running->setStructure(animation->structure());
    running->options()->setPlayBackAndForth(true);
    running->setAnimatedObject(shape.get());
    int ends = 0;
    auto& centre = plat::NotificationCenter::defaultCenter();
    // Both handlers are filed under the fixture, so the single removeObserver below takes them off
    // without touching the freed animation.
    centre.addObserver(
        this, [&](const plat::Notification&) { running->stop(); }, KXAnimationDirectionDidChangeNotification, running);
    centre.addObserver(
        this,
        [&](const plat::Notification&) {
            ++ends;
            held = nullptr; // the last reference, in the middle of the tick
        },
        KXAnimationPlaybackDidEndNotification, running);
    running->start(true);
    // At 2.51 s the run turns; the first handler stops it there, the stop posts the end, and that
    // handler frees the animation, all inside one tick. The tick has to come back from this
    // without a second end or a further tick.
    ticks.advance(3);
    centre.removeObserver(this);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(held);
    ticks.advance(1);
    EXPECT_TRUE(ticks.scheduled().empty());
}

TEST_F(AnimationTest, SettersPostTheirNoticesAndKeyFramesSetTheClampedDuration)
{
    NoticeRecorder notices(animation.get());
    // Setting the value already held posts nothing. New options start at layer 1, so 0 and 2 below
    // are real changes, and both layers share one notice name.
    animation->setGoingAbsoluteLayer(animation->options()->goingAbsoluteLayer());
    animation->setReturningAbsoluteLayer(animation->options()->returningAbsoluteLayer());
    EXPECT_EQ(notices.count(KXAnimationAbsoluteLayerDidChangeNotification), 0u) << "same value";
    animation->setGoingAbsoluteLayer(0);
    animation->setReturningAbsoluteLayer(2);
    EXPECT_EQ(notices.count(KXAnimationAbsoluteLayerDidChangeNotification), 2u);
    EXPECT_EQ(animation->options()->goingAbsoluteLayer(), 0);
    // Unlike the layers, the direction posts even when the value stays the same.
    animation->setPlaybackDirection(0);
    animation->setPlaybackDirection(0);
    EXPECT_EQ(notices.count(KXAnimationPlaybackDirectionDidChangeNotification), 2u) << "every set";
    animation->setPathTime(1);
    EXPECT_EQ(notices.count(KXAnimationPathTimeDidChangeNotification), 1u);

    // Comes from the fixture: giving key frames sets the clamped duration to the last of them.
    EXPECT_DOUBLE_EQ(animation->options()->clampedDuration(), 2.51);
    // Key frames per second of path time, truncated (3 over 2.51 s); the set value wins.
    EXPECT_EQ(animation->normalTimesPerSecond(), 1);
    EXPECT_EQ(animation->timesPerSecond(), 1);
    animation->options()->setTimesPerSecond(7);
    EXPECT_EQ(animation->timesPerSecond(), 7);
    auto path = plat::make<plat::BezierPath>();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 300, 0 });
    animation->setPathKeyFrames(path.get(), { 0.5, 4.5 });
    EXPECT_DOUBLE_EQ(animation->options()->clampedDuration(), 4.5);
    animation->setPathAndGenerateKeyFrames(path.get());
    // 300 points at 60 a second, after the first 0.01, end near 5.01 s, while the clamped duration
    // stays at the 4.5 of the key frames given before.
    EXPECT_GT(animation->structure()->pathKeyFrames().back(), 4.9);
    EXPECT_DOUBLE_EQ(animation->options()->clampedDuration(), 4.5) << "generated key frames keep it";
    animation->structure()->removePath();
    EXPECT_EQ(animation->normalTimesPerSecond(), 0);
}

TEST_F(AnimationTest, ALegChangeFlipsTheObjectAndTheWayBackRestoresIt)
{
    auto* geometry = plat::query<KXGeometryAttributes>(shape.get());
    animation->options()->setPlayBackAndForth(true);
    animation->options()->setHorizontalFlipAtFinish(true);
    animation->options()->setVerticalFlipAtStart(true); // needs a backward run: not applied
    // Loop mode 1 keeps the run alive past the round trip of 5.02 s, so the last sample, at 5.5,
    // falls in a second way out. The samples at 2.0 and 3.0 lie on either side of the turn at
    // 2.51.
    animation->options()->setLoopMode(1);
    animation->start(true);
    ticks.advance(2.0);
    EXPECT_FALSE(geometry->isFlippedHorizontally());
    ticks.advance(1.0); // returning
    EXPECT_TRUE(geometry->isFlippedHorizontally());
    EXPECT_FALSE(geometry->isFlippedVertically());
    ticks.advance(2.5); // going again
    EXPECT_FALSE(geometry->isFlippedHorizontally());
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(AnimationTest, CopiesEqualityAndTheStoredForm)
{
    animation->options()->setLoopMode(2);
    // A path time other than 0 shows that a copy does not take it over: the copy starts at 0 and
    // so is unequal until its time is set.
    animation->setPathTime(1);
    auto copy = plat::objectCast<KXAnimation>(animation->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->animationUID()->isEqual(animation->animationUID()));
    EXPECT_TRUE(copy->structure()->isEqual(animation->structure()));
    EXPECT_NE(copy->structure(), animation->structure());
    EXPECT_TRUE(copy->options()->isEqual(animation->options()));
    ASSERT_TRUE(copy->animatedObject());
    // Copying the animation copies its object too and marks the new one as animated, so the two do
    // not move the same shape.
    EXPECT_NE(copy->animatedObject(), shape.get());
    EXPECT_TRUE(copy->animatedObject()->isAnimatedObject());
    EXPECT_EQ(copy->pathTime(), 0);
    EXPECT_FALSE(copy->isEqual(animation.get())) << "path times differ";

    // Path times agree within 1e-5 relative.
    struct Case {
        double other;
        bool equal;
    };
    // The source stands at 1: a difference of 0.000001 is within the limit, 0.001 is not. The last
    // case leaves the two equal, so that the checks below turn on their own change alone.
    for (const Case& c : { Case { 1.000001, true }, Case { 1.001, false }, Case { 1, true } }) {
        copy->setPathTime(c.other);
        EXPECT_EQ(copy->isEqual(animation.get()), c.equal) << c.other;
    }
    copy->setSuppressDontErase(true);
    EXPECT_FALSE(copy->isEqual(animation.get()));
    copy->setSuppressDontErase(false);
    copy->setAnimationUID(KXUID::UID().get());
    EXPECT_FALSE(copy->isEqual(animation.get()));
    // A stored animation whose UID cannot be read keeps the one it has.
    KXUID* uid = copy->animationUID();
    copy->setAnimationUID(nullptr);
    EXPECT_EQ(copy->animationUID(), uid);

    // Stored and made again: the same UID, structure, options and an object in the same place.
    plat::Value stored = extraDictionaryRepresentation(animation.get());
    ASSERT_TRUE(stored.isDictionary());
    auto loaded = objectWithExtraDictionary<KXAnimation>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->animationUID()->isEqual(animation->animationUID()));
    EXPECT_TRUE(loaded->structure()->isEqual(animation->structure()));
    EXPECT_TRUE(loaded->options()->isEqual(animation->options()));
    ASSERT_TRUE(loaded->animatedObject());
    EXPECT_TRUE(loaded->animatedObject()->isAnimatedObject());
    EXPECT_TRUE(loaded->animatedObject()->isKindOf<KXVectorGraphicsObject>());
    EXPECT_NE(loaded->animatedObject(), shape.get());
    animationExpectNear(KXAnimationPositioning::positionOfObject(loaded->animatedObject()), centre());
}

TEST_F(AnimationTest, ASnapshotPutsStructureOptionsPathTimeAndFixationBack)
{
    animation->setPathTime(0.51);
    Ref<KXAnimationSnapshot> snapshot = animation->makeSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_NE(snapshot->structure(), animation->structure()) << "copies";
    const Point placed = centre();

    // From here options, path, position and fixation are changed and a run is started, so a part
    // that the snapshot did not put back would show in the checks at the end.
    animation->options()->setLoopMode(1);
    auto other = plat::make<plat::BezierPath>();
    other->moveToPoint({ 0, 0 });
    other->lineToPoint({ 0, 50 });
    animation->setPathKeyFrames(other.get(), { 0, 1 });
    animation->setObjectPosition({ 300, 300 });
    animation->positioning()->updateFixation();
    animation->start();
    EXPECT_TRUE(animation->isPlaying());

    animation->replaceWithSnapshot(snapshot.get());
    EXPECT_FALSE(animation->isPlaying());
    EXPECT_EQ(animation->options()->loopMode(), 0);
    EXPECT_TRUE(animation->structure()->isEqual(snapshot->structure()));
    EXPECT_EQ(animation->pathTime(), 0.51);
    animationExpectNear(centre(), placed);
}

TEST(AnimationTransparentColor, AColourKeptByOlderFilesSeedsANewObjectWithoutUndo)
{
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocument>();
    auto card = KXUserObject::defaultObject<KXCard>();
    document->stack()->addChild(card.get());
    auto red = plat::Color::createSRGB(1, 0, 0);
    auto blue = plat::Color::createSRGB(0, 0, 1);
    auto attributesOf = [](KXNode* object) {
        return plat::query<KXTransparentColorAttributes>(
            object->queryQuorInterface(KXTransparentColorAttributes::protocol()));
    };

    auto plain = KXUserObject::defaultObject<KXImageObject>();
    auto coloured = KXUserObject::defaultObject<KXImageObject>();
    card->addChild(plain.get());
    card->addChild(coloured.get());
    ASSERT_TRUE(attributesOf(plain.get()));
    attributesOf(coloured.get())->setTransparentColor(blue.get());
    document->undoManager()->removeAllActions();

    for (KXImageObject* object : { plain.get(), coloured.get() }) {
        auto animation = plat::make<KXAnimation>();
        // The legacy values go in first, since handing over the object is the moment they seed it.
        animation->options()->setTransparentColor(red.get());
        animation->options()->setUsesTransparentColor(true);
        animation->options()->setTolerance(0.25);
        animation->setAnimatedObject(object);
        EXPECT_TRUE(object->isAnimatedObject());
    }
    auto* seeded = attributesOf(plain.get());
    ASSERT_TRUE(seeded->transparentColor());
    EXPECT_TRUE(seeded->transparentColor()->isEqual(red.get()));
    EXPECT_TRUE(seeded->isTransparentColorEnabled());
    // The older single tolerance is spread to hue, chroma and lightness alike.
    EXPECT_EQ(seeded->hueTolerance(), 0.25);
    EXPECT_EQ(seeded->chromaTolerance(), 0.25);
    EXPECT_EQ(seeded->lightnessTolerance(), 0.25);
    EXPECT_TRUE(attributesOf(coloured.get())->transparentColor()->isEqual(blue.get())) << "kept";
    EXPECT_FALSE(document->undoManager()->canUndo());

    // Options given by assignment are copies: they carry no legacy colour.
    auto withColour = plat::make<KXAnimationOptions>();
    withColour->setTransparentColor(red.get());
    auto animation = plat::make<KXAnimation>();
    animation->setOptions(withColour.get());
    EXPECT_EQ(animation->options()->transparentColor(), nullptr);
    // Without an object the transparency reads as nothing and sets nothing.
    animation->setTransparentColor(red.get());
    EXPECT_EQ(animation->transparentColor(), nullptr);
    EXPECT_FALSE(animation->usesTransparentColor());
}

} // namespace
