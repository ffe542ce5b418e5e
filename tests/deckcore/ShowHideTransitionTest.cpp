// Transitions as stacks store them (class names, duration rules, kept keys) and the show/hide
// transition of card objects: a transition ends after its duration, at once when cut, within
// the set when it cannot run.
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXShowHideTransitionUnit.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/transition/KXTransition.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

plat::Ref<KXTransition> reloaded(const plat::Value& stored) { return objectWithExtraDictionary<KXTransition>(stored); }

} // namespace

TEST(TransitionStoring, ClassNamesDurationsAndCompatibilityKeysFollowTheName)
{
    const struct {
        const char* name;
        double duration;
        const char* className;
        double storedDuration;
        const char* compatibilityKey;
        double loadedDuration;
    } cases[] = {
        { "No Transition", 2, "KXFastestTransition", 0.001, nullptr, 0 },
        { "Fade", 1.5, "KXQTTransition", 1.5, "_transitionName", 1.5 },
        { "Ripple", 0.75, "KXQCViewTransition", 0.75, "_compositionName", 0.75 },
        { "Stars", 3, "KXTransition", 0, nullptr, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transition = plat::make<KXTransition>(c.name);
        transition->setDuration(c.duration);
        plat::Value stored = extraDictionaryRepresentation(transition.get());
        EXPECT_EQ(stored[EXClassNameKey].asString(), c.className);
        EXPECT_EQ(stored["name"].asString(), c.name);
        EXPECT_DOUBLE_EQ(stored["_duration"].asDouble(), c.storedDuration);
        for (const char* key : { "_transitionName", "_compositionName" }) {
            if (c.compatibilityKey && std::string(key) == c.compatibilityKey)
                EXPECT_EQ(stored[key].asString(), c.name);
            else
                EXPECT_TRUE(stored[key].isNull()) << key;
        }
        plat::Ref<KXTransition> back = reloaded(stored);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name(), c.name);
        EXPECT_DOUBLE_EQ(back->duration(), c.loadedDuration);
        // Written again, the same dictionary.
        EXPECT_EQ(extraDictionaryRepresentation(back.get()), stored);
    }
}

TEST(TransitionStoring, OlderFormsLoadAndUnknownKeysAreKept)
{
    // The fastest transition has no duration whatever its dictionary says, in any key order.
    plat::Ref<KXTransition> fastest = reloaded(plat::Value::dict(
        { { EXClassNameKey, "KXFastestTransition" }, { "_duration", 4.0 }, { "name", "No Transition" } }));
    ASSERT_TRUE(fastest);
    EXPECT_EQ(fastest->duration(), 0);
    EXPECT_TRUE(fastest->isFastestTransition());

    // Only the compatibility key names it; the sound mode is read.
    plat::Ref<KXTransition> ripple = reloaded(plat::Value::dict(
        { { EXClassNameKey, "KXQCViewTransition" }, { "_compositionName", "Ripple" }, { "_soundMode", 2 } }));
    ASSERT_TRUE(ripple);
    EXPECT_EQ(ripple->name(), "Ripple");
    EXPECT_EQ(ripple->soundPlaybackMode(), 2);

    // An effect of its own is kept as read: the transition is no longer the fastest one.
    const plat::Value effect = plat::Value::dict({ { "atoms", plat::Value(plat::Data(std::string_view("\1\2"))) } });
    plat::Ref<KXTransition> external = reloaded(plat::Value::dict({ { EXClassNameKey, "KXFastestTransition" },
        { "name", "No Transition" }, { "effect", effect }, { "futureKey", "x" } }));
    ASSERT_TRUE(external);
    EXPECT_FALSE(external->isFastestTransition());
    plat::Value again = extraDictionaryRepresentation(external.get());
    EXPECT_EQ(again["effect"], effect);
    EXPECT_EQ(again["futureKey"].asString(), "x");

    // A damaged duration leaves the default.
    plat::Ref<KXTransition> damaged = reloaded(
        plat::Value::dict({ { EXClassNameKey, "KXQTTransition" }, { "name", "Fade" }, { "_duration", "long" } }));
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->duration(), 0);
}

TEST(TransitionStoring, NamesEqualityAndExportNames)
{
    EXPECT_TRUE(KXTransition::transitionWithName("Fade"));
    EXPECT_TRUE(KXTransition::transitionWithName("No Transition"));
    EXPECT_FALSE(KXTransition::transitionWithName("Sparkle"));
    EXPECT_FALSE(KXTransition::transitionWithName(""));

    auto a = KXTransition::transitionWithName("Fade");
    auto b = KXTransition::transitionWithName("Fade");
    a->setDuration(1);
    b->setDuration(1);
    EXPECT_TRUE(a->isEqual(b.get()));
    b->setDuration(1.5);
    EXPECT_FALSE(a->isEqual(b.get()));

    EXPECT_EQ(KXTransitionEffectProvider::exportTransitionNameForTransitionName("Twirl"), "Fade");
    EXPECT_EQ(KXTransitionEffectProvider::exportTransitionNameForTransitionName("Iris Star"), "Iris_Star");
}

namespace {

class ShowHideTransition : public ::testing::Test {
protected:
    void SetUp() override
    {
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                const bool transition
                    = n->attributeProtocolSet()->containsProtocol(&KXShowHideTransitionAttribute::protocol());
                heard.push_back(
                    std::string(transition ? "transition " : "frame ") + std::to_string(n->attributeChange()));
            },
            KXAllAttributeChanges, nullptr, object.get(), 0);
    }
    void TearDown() override { watch->invalidate(); }

    KXMutableShowHideTransitionAttributes* attributes()
    {
        return plat::query<KXMutableShowHideTransitionAttributes>(object.get());
    }
    plat::Ref<KXTransition> fade(double seconds)
    {
        auto transition = KXTransition::transitionWithName("Fade");
        transition->setDuration(seconds);
        return transition;
    }

    plat::AutoreleasePool pool;
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>();
    plat::ScopedClock useClock { clock };
    plat::Ref<KXConcreteCardObject> object = KXUserObject::defaultObject<KXConcreteCardObject>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<std::string> heard;
};

} // namespace

TEST_F(ShowHideTransition, RunsForItsDurationThenEnds)
{
    plat::Ref<KXShowHideTransitionUnit> unit(dynamic_cast<KXShowHideTransitionUnit*>(attributes()));
    ASSERT_TRUE(unit);
    unit->setTransition(fade(1).get());
    EXPECT_TRUE(unit->transition());
    // Asked again while it runs, the object answers the same transition.
    EXPECT_EQ(attributes()->transition(), unit->transition());
    EXPECT_EQ(heard, (std::vector<std::string> { "transition 1", "transition 2", "frame 64", "frame 1", "frame 2" }));
    heard.clear();
    const double start = plat::Clock::now().sinceReferenceDate;
    plat::RunLoop::main()->runUntilDate(plat::Date { start + 10 });
    EXPECT_FALSE(unit->transition());
    EXPECT_NEAR(plat::Clock::now().sinceReferenceDate - start, 1, 1e-6);
    EXPECT_EQ(heard, (std::vector<std::string> { "frame 128", "transition 1", "transition 2" }));
    EXPECT_EQ(unit->transitionTime(), 1);
}

TEST_F(ShowHideTransition, CutEndsAtOnceAndUnusableDurationsNeverRun)
{
    attributes()->setTransition(fade(5).get());
    heard.clear();
    attributes()->setTransition(nullptr);
    EXPECT_FALSE(attributes()->transition());
    EXPECT_EQ(heard, (std::vector<std::string> { "frame 128", "transition 1", "transition 2" }));

    for (double seconds : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() }) {
        SCOPED_TRACE(seconds);
        heard.clear();
        attributes()->setTransition(fade(seconds).get());
        EXPECT_FALSE(attributes()->transition());
        EXPECT_EQ(heard, (std::vector<std::string> { "transition 1", "transition 2", "transition 1", "transition 2" }));
    }
}

TEST_F(ShowHideTransition, AnObjectGoneWhileItsTransitionRunsEndsQuietly)
{
    plat::WeakRef<KXShowHideTransitionUnit> unit;
    {
        plat::AutoreleasePool inner;
        plat::Ref<KXShowHideTransitionUnit> running = KXShowHideTransitionUnit::unitForObject(object.get());
        running->setTransition(fade(1).get());
        unit = running;
    }
    watch->invalidate();
    object = nullptr;
    pool.drain();
    // The end still comes, finds nothing to tell and lets the unit go.
    EXPECT_TRUE(unit);
    plat::RunLoop::main()->runUntilDate(plat::Date { plat::Clock::now().sinceReferenceDate + 10 });
    EXPECT_FALSE(unit);
}
