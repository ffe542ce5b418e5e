// The play-animation action on the scene's card: one finish per run however it ends, limited
// mode, clones, an object that left the card, the web dictionary and its notes, the exchange
// element, and the stored form.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/model/KXiPadImporterHelper.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/deckcore/AnimationCardScene.h"

#include <string>

using plat::Ref;

namespace {

// The fixture counts finish notifications in `finishes` and lets the scene's `ticks` stand for
// time, so a test moves a playback on by advancing `ticks` and then reads the counter. The counter
// is not reset within a test, so expected values add up over the runs before them.
class PlayAnimationActionTest : public animationtest::AnimationCardScene {
protected:
    void SetUp() override
    {
        AnimationCardScene::SetUp();
        // The null sender filter lets a finish of whichever action through. Tests with several
        // actions therefore expect one total: in the clones test the count goes 1, 2, 3 over
        // different actions.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, nullptr);
    }
    void TearDown() override
    {
        // The observer's closure holds a bare `this`, so it has to go before the fixture does.
        // Removing it ahead of the scene's teardown also keeps finishes posted while the scene is
        // taken down out of the counter.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        AnimationCardScene::TearDown();
    }

    // An action of the first plain shape playing `played`.
    Ref<KXPlayAnimationAction> actionOnCard(KXAnimation* played)
    {
        auto action = plat::make<KXPlayAnimationAction>();
        action->setAnimation(played);
        // The action is put on the shape's actor under the click event, but the tests start it
        // directly with startInContext, so no click is simulated. Repeated calls add further
        // actions to the same shape.
        plain[0]->actor()->addQuorActionForEvent(action.get(), KXActionEvent::click());
        return action;
    }

    static std::string text(const plat::Dictionary& d, const char* key)
    {
        const plat::Value* value = d.find(key);
        return value && value->isString() ? value->asString() : std::string("<none>");
    }

    Ref<KXActionExecutionContext> context = plat::make<KXActionExecutionContext>();
    int finishes = 0;
};

TEST_F(PlayAnimationActionTest, EveryRunFinishesOnce)
{
    Ref<KXPlayAnimationAction> action = actionOnCard(animation().get());
    EXPECT_FALSE(action->isSynchronous());
    EXPECT_TRUE(action->isValid());

    // A run that reaches its end.
    action->startInContext(context.get());
    ASSERT_TRUE(action->playingAnimation());
    EXPECT_EQ(finishes, 0);
    // The scene's animation lasts 2.5 seconds (the web dictionary test reads that as
    // clampedDuration), so 3.0 passes its end with some room.
    ticks.advance(3.0);
    EXPECT_EQ(finishes, 1);
    // A stop after the end finishes nothing more.
    action->stop(nullptr);
    EXPECT_EQ(finishes, 1);

    // A run stopped half-way: the playback's end and the stop make one finish, and the copy goes.
    action->startInContext(context.get());
    // The run animates a copy of the object, and this reference keeps the copy alive past the
    // stop. Without it the parent check below could touch a freed node.
    Ref<KXNode> copy(action->playingAnimation()->animatedObject());
    ticks.advance(1.0);
    action->stop(nullptr);
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(copy->quorParent(), nullptr);
    // Five more seconds would carry an abandoned playback past its end. The count staying at 2
    // shows that the stop left nothing behind that could finish later.
    ticks.advance(5.0);
    EXPECT_EQ(finishes, 2);
}

// A finish here does not mean that the playback is over: with clones the action finishes as soon
// as it starts while its animation plays on. The two later cases finish at once because nothing is
// played.
TEST_F(PlayAnimationActionTest, ClonesAndRunsThatPlayNothingFinishAtOnce)
{
    Ref<KXAnimation> clones = animation();
    clones->options()->setUseClones(true);
    Ref<KXPlayAnimationAction> action = actionOnCard(clones.get());
    action->startInContext(context.get());
    EXPECT_EQ(finishes, 1);
    ASSERT_TRUE(action->playingAnimation());
    EXPECT_TRUE(action->playingAnimation()->isPlaying());
    // The clone playback runs out here, and its end must not be counted as a second finish of the
    // same run.
    ticks.advance(3.0);
    EXPECT_EQ(finishes, 1);

    // Already playing without clones: nothing plays, the run ends at once.
    Ref<KXAnimation> once = animation();
    Ref<KXPlayAnimationAction> first = actionOnCard(once.get());
    Ref<KXPlayAnimationAction> second = actionOnCard(once.get());
    first->startInContext(context.get());
    // Both actions hold the same animation object, which the first start has set playing. The
    // count of 2 is the clones' finish plus the second action's; the first action is still running
    // and adds nothing yet.
    second->startInContext(context.get());
    EXPECT_EQ(finishes, 2);
    EXPECT_FALSE(second->playingAnimation());

    // An action whose object left the card plays nothing and finishes once.
    plain[1]->removeFromParent();
    auto orphan = plat::make<KXPlayAnimationAction>();
    orphan->setAnimation(animation().get());
    plain[1]->actor()->addQuorActionForEvent(orphan.get(), KXActionEvent::click());
    // Taken after the shape has been removed, so a copy put on the card by the orphan's run would
    // show up as a difference.
    const size_t children = card->quorCount();
    orphan->startInContext(context.get());
    EXPECT_EQ(finishes, 3);
    EXPECT_EQ(card->quorCount(), children);
}

// Limited mode changes the loop mode of the playing copy only. The stored animation has to keep
// its own mode, or one limited run would alter the document for later runs.
TEST_F(PlayAnimationActionTest, LimitedModePlaysAnEndlessLoopOnce)
{
    Ref<KXAnimation> endless = animation();
    endless->options()->setLoopMode(1);
    Ref<KXPlayAnimationAction> action = actionOnCard(endless.get());
    context->increaseLimitedMode();
    action->startInContext(context.get());
    ASSERT_TRUE(action->playingAnimation());
    EXPECT_EQ(action->playingAnimation()->options()->loopMode(), 0);
    EXPECT_EQ(endless->options()->loopMode(), 1);
    // With the loop mode turned from 1 to 0 the playback ends after 2.5 seconds. Had the loop been
    // kept, no finish would be counted here.
    ticks.advance(3.0);
    EXPECT_EQ(finishes, 1);
}

TEST_F(PlayAnimationActionTest, TheWebDictionaryGivesFrameOriginsAndPlaybackValues)
{
    Ref<KXAnimation> played = animation();
    // A 100 × 100 object: its frame origins lie 50 left of and 50 below the path points.
    played->setAnimatedObject(animationtest::square(100, { 0, 0 }).get());
    // The flag is exported the other way round: not erasing becomes "eraseGoing" = "0" in the
    // table below, while the untouched returning side stays "1".
    played->options()->setDontEraseGoing(true);
    Ref<KXPlayAnimationAction> action = actionOnCard(played.get());
    const plat::Value value = action->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_TRUE(value.isDictionary());
    const plat::Dictionary& d = value.asDictionary();
    EXPECT_EQ(text(d, "type"), "KXAnimationAction");
    EXPECT_EQ(text(d, "object"), played->animatedObject()->quorUID()->stringValue());
    const plat::Value* points = d.find("points");
    ASSERT_TRUE(points && points->isArray());
    ASSERT_EQ(points->asArray().size(), 3u);
    const plat::Dictionary& first = points->asArray()[0].asDictionary();
    EXPECT_EQ(text(first, "t"), "0.010");
    EXPECT_EQ(text(first, "x"), "50.0");
    EXPECT_EQ(text(first, "y"), "50.0");
    // Times start at 0.010 and not at zero, so the last of the three points lies at 0.010 + 2.5 =
    // 2.510 seconds.
    EXPECT_EQ(text(points->asArray()[2].asDictionary(), "t"), "2.510");

    auto narrow = plat::make<KXAnimation>();
    narrow->setAnimatedObject(animationtest::square(100, { 0, 0 }).get());
    auto path = plat::make<plat::BezierPath>();
    path->moveToPoint({ 50, 10 });
    // The first path point has x = 50 and the object is 100 wide, so its origin is 50 - 50 = 0. It
    // must still be written as "0.0" rather than be left out or carry a minus sign.
    path->lineToPoint({ 60, 10 });
    narrow->setPathKeyFrames(path.get(), { 0, 1 });
    const plat::Value atFifty = actionOnCard(narrow.get())->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(text(atFifty.asDictionary().find("points")->asArray()[0].asDictionary(), "x"), "0.0");

    const struct {
        const char* key;
        const char* expected;
    } values[] = {
        { "loopMode", "0" },
        { "loopPathRepeats", "1" },
        { "loopSeconds", "1.0" },
        { "speedMultiplier", "1.00" },
        { "clampedDuration", "2.5" },
        { "layer", "1" },
        { "eraseGoing", "0" },
        { "eraseReturning", "1" },
        { "autoReverse", "0" },
    };
    for (const auto& v : values) EXPECT_EQ(text(d, v.key), v.expected) << v.key;

    // An action without an object exports nothing.
    EXPECT_TRUE(plat::make<KXPlayAnimationAction>()->HTML5DictionaryRepresentationInContext(nullptr).isNull());
}

// Notes add up by feature: loop mode 3 gives one and clones give one, so both together give two.
// Mode 0 without clones still returns an array, an empty one, not null.
TEST_F(PlayAnimationActionTest, NotesNameWhatTheWebPlayerDoesNotPlay)
{
    struct Case {
        int32_t loopMode;
        bool clones;
        size_t notes;
    };
    const Case cases[] = { { 0, false, 0 }, { 4, false, 1 }, { 3, false, 1 }, { 0, true, 1 }, { 3, true, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop mode " << c.loopMode << (c.clones ? ", clones" : ""));
        Ref<KXAnimation> played = animation();
        played->options()->setLoopMode(c.loopMode);
        played->options()->setUseClones(c.clones);
        auto action = plat::make<KXPlayAnimationAction>();
        action->setAnimation(played.get());
        const plat::Value notes = action->HTML5UnsupportedFeaturesForDocumentType("web");
        ASSERT_TRUE(notes.isArray());
        EXPECT_EQ(notes.asArray().size(), c.notes);
        // The yes-or-no query must agree with the list, since a caller may ask it without fetching
        // the notes.
        EXPECT_EQ(action->hasUnsupportedHTML5FeaturesForDocumentType("web"), c.notes > 0);
        for (const plat::Value& note : notes.asArray()) EXPECT_FALSE(note.asString().empty());
    }
}

TEST_F(PlayAnimationActionTest, TheExchangeElementCarriesTheAnimationAndItsObject)
{
    Ref<KXAnimation> played = animation();
    Ref<KXPlayAnimationAction> action = actionOnCard(played.get());
    // The child order is part of the form checked here: the animation's settings come first and
    // the object's own element, wrapped in "animatedObject", comes second.
    const KXXMLElement element = action->XMLElementRepresentationInContext(plat::make<KXiPadExportContext>().get());
    EXPECT_EQ(element.name, "actPlayAnimation");
    ASSERT_EQ(element.children.size(), 2u);
    EXPECT_EQ(element.children[0].name, "animation");
    EXPECT_EQ(element.children[1].name, "animatedObject");
    ASSERT_EQ(element.children[1].children.size(), 1u);
    EXPECT_EQ(element.children[1].children[0].name, "objShape");

    auto read = plat::make<KXPlayAnimationAction>();
    // Reading works without a context. The new action is valid only because both the animation and
    // its object came back, as the unknown-kind case below shows by losing just the object.
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    ASSERT_TRUE(read->isValid());
    EXPECT_TRUE(plat::objectCast<KXVectorGraphicsObject>(read->animation()->animatedObject()));
    EXPECT_EQ(read->animation()->structure()->pathKeyFrames().size(), 3u);

    // An object element of a kind the tablet table does not know gives no object.
    KXXMLElement unknown = element;
    unknown.children[1].children[0].name = "objYouTube";
    auto none = plat::make<KXPlayAnimationAction>();
    none->importFromXMLElementRepresentationInContext(unknown, nullptr);
    EXPECT_FALSE(none->isValid());

    const struct {
        const char* element;
        const char* className;
    } kinds[] = { { "objImage", "KXImageObject" }, { "objShape", "KXVectorGraphicsObject" },
        { "objText", "KXSystemTextView" }, { "objCelMovie", "KXCelMovieObject" }, { "objGIFMovie", "KXGIFMovieObject" },
        { "objYouTube", "" }, { "", "" } };
    // An empty class name is the answer for an unknown kind, which is how "objYouTube" above ends
    // as an action without an object.
    for (const auto& kind : kinds)
        EXPECT_EQ(KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(kind.element), kind.className);
}

// The copy has an animation object of its own, but with an equal UID. Code that matches animations
// across copies must therefore compare UIDs, not pointers.
TEST_F(PlayAnimationActionTest, TheStoredFormKeepsTheAnimation)
{
    Ref<KXPlayAnimationAction> action = actionOnCard(animation().get());
    Ref<KXPlayAnimationAction> copy = plat::objectCast<KXPlayAnimationAction>(action->copyObject());
    ASSERT_TRUE(copy && copy->animation());
    EXPECT_NE(copy->animation(), action->animation());
    EXPECT_TRUE(copy->animation()->animationUID()->isEqual(action->animation()->animationUID()));
    EXPECT_TRUE(copy->isValid());
    EXPECT_FALSE(copy->isSynchronous());
}

} // namespace
