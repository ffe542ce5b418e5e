// The show/hide transition unit of card objects: its notices in order as its own player ticks, the end posted
// once however it comes, a transition that cannot run dropped within the set, the interfaces it
// serves and its stored form.
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A card object kind that can be hidden: it carries the transition unit.
class ShowHideTestObject : public KXConcreteCardObject {
    QUOR_OBJECT(ShowHideTestObject, KXConcreteCardObject)
public:
    // The unit is given by role and class name, and unit() looks it up under the same role. An
    // object kind without this entry answers the show/hide queries with null, as the plain object
    // further down does.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
    }
};

// Every change of time is a new picture.
class EveryFrameEffect : public KXTransitionEffect {
    QUOR_OBJECT(EveryFrameEffect, KXTransitionEffect)
public:
    // Two ticks at the same clock reading give one picture, so a waiting run loop adds no further
    // frame notices and the tests can compare exact lists.
    bool isNewFrameAtTime(double time, double previousTime) const override { return time != previousTime; }
};

// Each test drives one object and reads what its observer wrote into heard. Time stands still
// unless a test changes now, so the player's progress follows from the numbers in the test and not
// from how fast it runs.
class ShowHideTransition : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The observer is bound to this one object, with every kind of change let through. Its
        // callback writes into the fixture, so it must be silenced before the fixture's members
        // go.
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                // A notice is told apart by the protocols it carries. Whatever lacks the
                // transition attribute is recorded as a frame notice, followed by the number of
                // its change.
                const bool transition
                    = n->attributeProtocolSet()->containsProtocol(&KXShowHideTransitionAttribute::protocol());
                heard.push_back(
                    std::string(transition ? "transition " : "frame ") + std::to_string(n->attributeChange()));
            },
            KXAllAttributeChanges, nullptr, object.get(), 0);
    }
    // heard is declared after watch and so is destroyed before it. Without this call a late notice
    // could write into a vector that is already gone.
    void TearDown() override { watch->invalidate(); }

    KXMutableShowHideTransitionAttributes* attributes()
    {
        return plat::query<KXMutableShowHideTransitionAttributes>(object.get());
    }
    KXShowHideTransitionNodeUnit* unit()
    {
        return plat::objectCast<KXShowHideTransitionNodeUnit>(object->unitForRole(KXShowHideTransitionUnitRole));
    }
    // The duration is passed on unchecked, which lets a test hand in zero, a negative number or
    // NaN.
    plat::Ref<KXTransition> transition(double seconds)
    {
        auto made = plat::make<KXTransition>("Fade");
        made->setEffect(effect.get());
        made->setDuration(seconds);
        return made;
    }
    // Moves the clock and waits for the tick that reads it.
    bool tickAt(double seconds, const std::function<bool()>& reached)
    {
        // Seconds count from start, not from the previous tick: tickAt(0.5) and then tickAt(1) set
        // the clock to 1000.5 and then 1001.
        now = start + seconds;
        return quortest::runMainUntil(reached);
    }

    plat::AutoreleasePool pool;
    // Both are declared ahead of the clock override, whose function reads now; members are
    // destroyed in reverse order, so now outlives the override.
    double start = 1000, now = start;
    KXPlaybackClock::Override clock { [this] { return now; } };
    plat::Ref<ShowHideTestObject> object = KXUserObject::defaultObject<ShowHideTestObject>();
    plat::Ref<EveryFrameEffect> effect = plat::make<EveryFrameEffect>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<std::string> heard;
};

using Heard = std::vector<std::string>;
// The transition attribute changes first, then the frame attribute opens with 64 and posts its
// first picture as the pair 1 and 2. The matching 128 comes when the transition ends.
const Heard kStart { "transition 1", "transition 2", "frame 64", "frame 1", "frame 2" };
const Heard kEnd { "frame 128", "transition 1", "transition 2" };

} // namespace

QUOR_DEFINE_CLASS(ShowHideTestObject, "ShowHideTestObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ShowHideTestObject(); }); })
QUOR_DEFINE_CLASS(EveryFrameEffect, "ShowHideEveryFrameEffect")

TEST_F(ShowHideTransition, ARunningTransitionPostsItsStartFramesAndEndInOrder)
{
    ASSERT_TRUE(unit());
    plat::Ref<KXTransition> fade = transition(1);
    attributes()->setTransition(fade.get());
    // No run loop has turned yet, so the whole start sequence must have been posted inside
    // setTransition.
    EXPECT_EQ(heard, kStart);
    EXPECT_EQ(attributes()->transition(), fade.get());
    EXPECT_EQ(attributes()->transitionTime(), 0);
    // The same object again changes nothing.
    heard.clear();
    attributes()->setTransition(fade.get());
    EXPECT_TRUE(heard.empty());

    // The transition time is the played share of the duration: 0.5 s of 1 s gives 0.5. The value
    // is exact in binary, so comparing with == holds.
    ASSERT_TRUE(tickAt(0.5, [&] { return attributes()->transitionTime() == 0.5; }));
    EXPECT_EQ(heard, (Heard { "frame 1", "frame 2" }));
    heard.clear();
    ASSERT_TRUE(tickAt(1, [&] { return !attributes()->transition(); }));
    // The last picture is posted before the frame attribute closes with 128, and the transition
    // becomes null after that. An observer can therefore still draw the final frame while the
    // transition is set.
    EXPECT_EQ(heard, (Heard { "frame 1", "frame 2", "frame 128", "transition 1", "transition 2" }));
    // The time stays at 1 after the end and does not fall back to 0, while the player lets go of
    // its effect.
    EXPECT_EQ(attributes()->transitionTime(), 1);
    EXPECT_FALSE(unit()->transitionPlayer()->isPlaying());
    EXPECT_FALSE(unit()->transitionPlayer()->transitionEffect());
}

TEST_F(ShowHideTransition, EndedFromOutsideTheEndIsPostedOnce)
{
    attributes()->setTransition(transition(5).get());
    heard.clear();
    // The clock has not moved from the start of a 5 s transition, so this call alone causes the
    // end, and it is finished before the call returns.
    attributes()->setTransition(nullptr);
    // The player reaches its end at once; its finish is the only end observers hear.
    EXPECT_EQ(heard, (Heard { "frame 1", "frame 2", "frame 128", "transition 1", "transition 2" }));
    EXPECT_FALSE(attributes()->transition());
    EXPECT_EQ(attributes()->transitionTime(), 1);
    EXPECT_FALSE(unit()->transitionPlayer()->isPlaying());
    // Nothing running: null again is nothing.
    heard.clear();
    attributes()->setTransition(nullptr);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ShowHideTransition, ASecondTransitionKeepsTheClockAndTakesItsDuration)
{
    attributes()->setTransition(transition(1).get());
    ASSERT_TRUE(tickAt(0.25, [&] { return attributes()->transitionTime() == 0.25; }));
    KXTransitionPlayer* player = unit()->transitionPlayer();
    heard.clear();
    plat::Ref<KXTransition> longer = transition(2);
    attributes()->setTransition(longer.get());
    // No new start: the frame attribute's continuous change stays open.
    EXPECT_EQ(heard, (Heard { "transition 1", "transition 2" }));
    // The running player is kept and takes the new duration; a new player would lose the progress
    // made so far.
    EXPECT_EQ(unit()->transitionPlayer(), player);
    EXPECT_EQ(player->duration(), 2);
    // The quarter already played stays behind; the remaining three quarters take 1.5 s.
    ASSERT_TRUE(tickAt(1, [&] { return attributes()->transitionTime() == 0.625; }));
    // At 1 s, 0.75 s have passed since the change at 0.25 s. That is 0.375 of the new 2 s, and
    // 0.25 + 0.375 = 0.625. The remaining 0.75 of 2 s takes 1.5 s, so the end falls at 0.25 + 1.5
    // = 1.75 s.
    ASSERT_TRUE(tickAt(1.75, [&] { return !attributes()->transition(); }));
}

TEST_F(ShowHideTransition, TransitionsThatCannotRunAreDroppedWithinTheSet)
{
    // NaN needs its own case: it compares false with everything, so a plain test for "zero or
    // less" would let it through.
    for (double seconds : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
        SCOPED_TRACE(seconds);
        heard.clear();
        attributes()->setTransition(transition(seconds).get());
        EXPECT_FALSE(attributes()->transition());
        // One pair is for the transition being set and one for its return to null. No frame notice
        // comes between them, so observers are not told of a start that has no end.
        EXPECT_EQ(heard, (Heard { "transition 1", "transition 2", "transition 1", "transition 2" }));
        // The player exists even after a dropped transition, but it must not hold on to the
        // effect.
        EXPECT_FALSE(unit()->transitionPlayer()->transitionEffect());
    }
}

TEST_F(ShowHideTransition, TheUnitServesBothAttributeGroupsOnly)
{
    KXShowHideTransitionNodeUnit* served = unit();
    ASSERT_TRUE(served);
    // The two groups are served and the two single attributes are not, although SetUp recognises
    // notices by one of them: a protocol that names a change need not be one the unit answers.
    const struct {
        const plat::Protocol* interface;
        bool served;
    } cases[] = {
        { &KXMutableShowHideTransitionAttributes::protocol(), true },
        { &KXShowHideTransitionAttributes::protocol(), true },
        { &KXShowHideTransitionFrameAttribute::protocol(), false },
        { &KXShowHideTransitionAttribute::protocol(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interface->name());
        EXPECT_EQ(served->implementsQuorInterface(*c.interface), c.served);
        EXPECT_EQ(served->quorImplementationClassForQuorInterface(*c.interface),
            c.served ? &KXShowHideTransitionAttributesImplementation::classObject() : nullptr);
    }
    // The object answers through the implementation, which forwards to the unit; an object kind
    // without the unit has no show/hide transition.
    auto* implementation = plat::objectCast<KXShowHideTransitionAttributesImplementation>(
        object->queryQuorInterface(KXMutableShowHideTransitionAttributes::protocol()));
    ASSERT_TRUE(implementation);
    // The implementation knows both sides: the unit that does the work and the object on whose
    // behalf it was asked.
    EXPECT_EQ(implementation->nodeUnit(), served);
    EXPECT_EQ(implementation->quorObject(), object.get());
    auto plainObject = KXUserObject::defaultObject<KXConcreteCardObject>();
    EXPECT_FALSE(plainObject->queryQuorInterface(KXShowHideTransitionAttributes::protocol()));
    // No transition was set in this test, so the description ends in the six characters of " -
    // nil".
    EXPECT_EQ(served->description().substr(served->description().size() - 6), " - nil");
}

TEST(ShowHideTransitionKinds, EveryKindThatCanBeHiddenCarriesTheUnit)
{
    plat::AutoreleasePool pool;
    for (const char* kind : { "KXImageObject", "KXShapeObject", "KXTextObject", "KXHeadlineObject", "KXSystemButton",
             "KXVectorBrushObject" }) {
        SCOPED_TRACE(kind);
        // The kinds are looked up by their registered names, so a kind missing from the registry
        // stops the test here, before anything is made from it.
        const plat::Class* cls = plat::Class::named(kind);
        ASSERT_TRUE(cls);
        plat::Ref<KXNode> object = plat::objectCast<KXNode>(cls->make());
        ASSERT_TRUE(object);
        EXPECT_TRUE(plat::objectCast<KXShowHideTransitionNodeUnit>(object->unitForRole(KXShowHideTransitionUnitRole)));
        // Carrying the unit is not enough: the object must also hand out the interface, which is
        // the way callers reach the transition.
        EXPECT_TRUE(plat::query<KXMutableShowHideTransitionAttributes>(
            object->queryQuorInterface(KXMutableShowHideTransitionAttributes::protocol())));
    }
}

TEST_F(ShowHideTransition, TheUnitIsStoredWithItsIdentityOnly)
{
    // A transition is running while the unit is stored; otherwise the check on the keys could pass
    // merely because there was nothing to write.
    attributes()->setTransition(transition(3).get());
    plat::Value stored = extraDictionaryRepresentation(unit());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored[EXClassNameKey].asString(), "KXShowHideTransitionNodeUnit");
    for (const auto& [key, value] : stored.asDictionary()) EXPECT_TRUE(key == EXClassNameKey || key == "UID") << key;

    // Keys of any kind, even a transition, are passed over.
    plat::Value hostile = stored;
    // This entry is a well-formed stored transition, so a reader that looked at the key could
    // really restore it. The two entries after it cover the time and the player.
    hostile.mutableDictionary().set("transition", extraDictionaryRepresentation(transition(2).get()));
    hostile.mutableDictionary().set("_transitionTime", plat::Value(0.5));
    hostile.mutableDictionary().set("_transitionPlayer", plat::Value("player"));
    plat::Ref<KXShowHideTransitionNodeUnit> loaded = objectWithExtraDictionary<KXShowHideTransitionNodeUnit>(hostile);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->transition());
    EXPECT_EQ(loaded->transitionTime(), 0);
    EXPECT_FALSE(loaded->transitionPlayer());
    // The loaded unit is a separate object, so the identities are compared by value and not by
    // pointer.
    EXPECT_TRUE(loaded->UID()->isEqual(unit()->UID()));
}
