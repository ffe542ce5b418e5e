// The transition model: made by name with the provider's effect, undoable and announced
// changes, equality, opposites, its stored forms old and new, and damaged stored values.
#include "deckcore/effects/KXQTTransitionEffect.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectTypes.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "tests/support/CoreResourceOverride.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs a stored dictionary through the decoder into a new transition. The damaged-value cases
// below pass dictionaries without a class name, so a caller may leave that key out.
plat::Ref<KXTransition> reloaded(const plat::Value& stored) { return objectWithExtraDictionary<KXTransition>(stored); }

// An external effect of a dissolve, as old navigation buttons carried one.
plat::Ref<KXQTTransitionEffect> externalEffect()
{
    // The effect is built from the container's bytes and not from the container itself, the same
    // form that a stored effect carries under "atomContainerData".
    plat::Ref<plat::AtomContainer> container = plat::AtomContainer::create();
    const uint8_t dissolve[4] = { 'd', 's', 'l', 'v' };
    container->insertChild(plat::AtomContainer::kContainer, plat::effect::kWhatAtom, 1, dissolve);
    return KXQTTransitionEffect::initWithAtomContainerData(plat::Data(container->bytes()));
}

// The delegate supplies the undo manager. With this owner set, the setters that announce a change
// can also be undone; with a null delegate they still change and announce, but register no undo.
class UndoingOwner final : public KXTransitionDelegate {
public:
    // With grouping by event off, the tests open and close each group themselves. One change() is
    // then one undo step, and a single undo() takes back exactly that step.
    UndoingOwner() { undo->setGroupsByEvent(false); }
    UndoingOwner(const UndoingOwner&) = delete;
    UndoingOwner& operator=(const UndoingOwner&) = delete;
    virtual ~UndoingOwner() = default;
    plat::UndoManager* undoManagerForTransition(KXTransition*) override { return undo.get(); }
    plat::Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
};

// Holds a "Fade" transition whose undo goes to owner and whose announced changes are recorded in
// heard. Both are in place before each test body runs, so a test that needs a quiet start clears
// heard and the undo stack itself.
class TransitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        transition->setDelegate(&owner);
        // Only this transition is watched, with no attribute named, so changes of its name, sound,
        // mode and duration all arrive. The callback keeps the kind of change alone: 1 before a
        // change, 2 after it.
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) { heard.push_back(n->attributeChange()); }, KXAllAttributeChanges,
            nullptr, transition.get(), 0);
    }
    // The callback captures the fixture and writes to heard, so it has to be cut off before the
    // members are destroyed.
    void TearDown() override { watch->invalidate(); }

    // One undo group around a change.
    template <class F> void change(F&& f)
    {
        // Whatever f registers falls into this group. If f registers nothing, the group closes
        // empty, and the tests rely on canUndo() being false afterwards.
        owner.undo->beginUndoGrouping();
        f();
        owner.undo->endUndoGrouping();
    }

    // Declared first, so it is built before the other members and destroyed after them; objects
    // autoreleased while those are set up or torn down still find a pool.
    plat::AutoreleasePool pool;
    UndoingOwner owner;
    // Declared after owner and therefore destroyed before it, which matters because the transition
    // is given owner's address as its delegate.
    plat::Ref<KXTransition> transition = KXTransition::transitionWithName("Fade");
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<uint32_t> heard;
};

} // namespace

TEST_F(TransitionTest, MadeByNameWithTheProvidersEffect)
{
    KXTransitionEffectProvider* provider = KXTransitionEffectProvider::sharedTransitionEffectProvider();
    ASSERT_TRUE(transition);
    // This compares the effect objects themselves, not their contents: the provider has to hand
    // out the same object each time it is asked for a name.
    EXPECT_EQ(transition->effect(), provider->transitionEffectWithName("Fade"));
    EXPECT_TRUE(transition->effect());
    // The factory answers null for a name it has no effect for, the empty one included. The
    // constructor is more lenient: the storing test below makes a transition named "Stars" with
    // it.
    for (const char* unknown : { "Sparkle", "", "Stars" })
        EXPECT_FALSE(KXTransition::transitionWithName(unknown)) << unknown;

    auto none = plat::make<KXTransition>();
    EXPECT_EQ(none->name(), "No Transition");
    EXPECT_EQ(none->duration(), 0);
    // "No Transition" is a real entry of the provider with an effect of its own, not a transition
    // without an effect.
    EXPECT_EQ(none->effect(), provider->transitionEffectWithName("No Transition"));
    EXPECT_TRUE(none->isFastestTransition());
    // The name stays "No Transition" here, so being the fastest transition depends on the effect
    // as well as on the name.
    none->setEffect(externalEffect().get());
    EXPECT_FALSE(none->isFastestTransition());
    EXPECT_FALSE(transition->isFastestTransition());

    // The effect follows the name; a name without an effect leaves none.
    transition->setName("Zoom");
    EXPECT_EQ(transition->effect(), provider->transitionEffectWithName("Zoom"));
    transition->setName("Sparkle");
    EXPECT_EQ(transition->effect(), nullptr);
    // The watcher was active all along. setTransitionName is the announced, undoable counterpart
    // of setName and is tested further down.
    EXPECT_TRUE(heard.empty()) << "plain setters are not announced";
}

TEST_F(TransitionTest, DurationsWithinAHundredThousandthAreTheSame)
{
    // The tolerance grows with the value but does not shrink to nothing at zero. At 100 the limit
    // is about 100 × 0.00001 = 0.001, so a step of 0.0009 is ignored, while at 1 a step of 0.00002
    // counts. A purely relative test would take 0 → 0.000005 as a change.
    const struct {
        double from, to;
        bool applied;
    } cases[] = {
        { 1.0, 1.000005, false },
        { 1.0, 1.00002, true },
        { 0.0, 0.000005, false },
        { 0.0, 0.00002, true },
        { 100.0, 100.0009, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " → " << c.to);
        // The starting value is set without a delegate to keep it out of the undo stack. The stack
        // and heard are then emptied, so the checks below see only the step from c.from to c.to.
        transition->setDelegate(nullptr);
        transition->setDuration(c.from);
        transition->setDelegate(&owner);
        owner.undo->removeAllActions();
        heard.clear();
        change([&] { transition->setDuration(c.to); });
        // The comparison is exact: an ignored step leaves the old number untouched and does not
        // creep towards the new one. Otherwise many tiny steps could add up without ever being
        // announced.
        EXPECT_EQ(transition->duration(), c.applied ? c.to : c.from);
        EXPECT_EQ(owner.undo->canUndo(), c.applied);
        EXPECT_EQ(heard, c.applied ? (std::vector<uint32_t> { 1, 2 }) : std::vector<uint32_t> {});
        if (c.applied) {
            EXPECT_EQ(owner.undo->undoActionName(), "Set Transition Duration");
            owner.undo->undo();
            EXPECT_EQ(transition->duration(), c.from);
        }
    }
}

TEST_F(TransitionTest, UndoableChangesAreNamedAndRestoreTheOldValue)
{
    KXTransitionEffectProvider* provider = KXTransitionEffectProvider::sharedTransitionEffectProvider();
    // Name and effect form one step: a single undo has to bring back both, so the effect is
    // checked again after the undo.
    change([&] { transition->setTransitionName("Zoom"); });
    EXPECT_EQ(transition->effect(), provider->transitionEffectWithName("Zoom"));
    EXPECT_EQ(owner.undo->undoActionName(), "Change Transition Effect");
    owner.undo->undo();
    EXPECT_EQ(transition->transitionName(), "Fade");
    EXPECT_EQ(transition->effect(), provider->transitionEffectWithName("Fade"));

    // setSound takes a plat::Object, so a bare object will do and no media is needed.
    auto sound = plat::make<plat::Object>();
    change([&] { transition->setSound(sound.get()); });
    EXPECT_EQ(owner.undo->undoActionName(), "Set Transition Sound");
    // Sound and mode are changed in separate groups, so the undos run backwards: the first
    // restores the mode, the second the sound.
    change([&] { transition->setSoundPlaybackMode(3); });
    EXPECT_EQ(owner.undo->undoActionName(), "Set Transition Sound Playback Mode");
    owner.undo->undo();
    EXPECT_EQ(transition->soundPlaybackMode(), 0);
    owner.undo->undo();
    EXPECT_EQ(transition->sound(), nullptr);
    // Will and did for each change and each undo.
    EXPECT_EQ(heard.size(), 12u);

    // The same value again: nothing.
    heard.clear();
    // The undos above leave redo steps behind. Emptying the manager makes canUndo() speak for the
    // next group alone.
    owner.undo->removeAllActions();
    // These are the values the three undos have just restored: "Fade", mode 0 and no sound. Each
    // setter has to compare before it registers or announces anything.
    change([&] {
        transition->setTransitionName("Fade");
        transition->setSoundPlaybackMode(0);
        transition->setSound(nullptr);
    });
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(owner.undo->canUndo());

    // Without an owner: made and announced, not undoable.
    transition->setDelegate(nullptr);
    transition->setDuration(4);
    EXPECT_EQ(transition->duration(), 4);
    EXPECT_EQ(heard, (std::vector<uint32_t> { 1, 2 }));
    EXPECT_FALSE(owner.undo->canUndo());
}

TEST_F(TransitionTest, ObserversRegisterThroughTheTransition)
{
    std::vector<uint32_t> durationChanges;
    // Unlike observe() in SetUp, the constructor is told neither object nor attribute, so nothing
    // is heard until the observer is added through the transition.
    auto observer = plat::make<KXAttributeCallbackObserver>(KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) { durationChanges.push_back(n->attributeChange()); });
    transition->addObserverSelectorOfChangesOfAttributeWithPriority(observer.get(),
        KXAttributeCallbackObserver::selector(), KXAllAttributeChanges, &KXTransitionDurationAttribute::protocol(), 0);
    transition->setDelegate(nullptr);
    // A change of another attribute, which the filter on duration has to hold back.
    transition->setSoundPlaybackMode(1);
    transition->setDuration(2);
    // Beginning and ending a continuous change send notifications of their own, 64 and 128,
    // although the duration keeps its value between the two calls.
    transition->beginContinuousChangeOfAttribute(&KXTransitionDurationAttribute::protocol());
    transition->endContinuousChangeOfAttribute(&KXTransitionDurationAttribute::protocol());
    // 1 and 2 come from setDuration(2), 64 and 128 from the continuous pair. An extra 1 and 2 in
    // front would mean that the sound mode had got through.
    EXPECT_EQ(durationChanges, (std::vector<uint32_t> { 1, 2, 64, 128 }));
    // Another transition's changes are not heard.
    KXTransition::transitionWithName("Fade")->setDuration(3);
    transition->removeAttributeObserver(observer.get());
    transition->setDuration(5);
    EXPECT_EQ(durationChanges.size(), 4u);
}

TEST_F(TransitionTest, EqualityAndHash)
{
    auto sound = plat::make<plat::Object>();
    // Builds a new object on each call, so no result below can come from comparing a transition
    // with itself.
    auto same = [](double duration, int32_t mode, bool stops, plat::Object* sound) {
        auto t = KXTransition::transitionWithName("Fade");
        t->setDuration(duration);
        t->setSoundPlaybackMode(mode);
        t->setShouldStopOnMouseClick(stops);
        t->setSound(sound);
        return t;
    };
    auto base = same(1, 0, false, nullptr);
    EXPECT_TRUE(base->isEqual(same(1, 0, false, nullptr).get()));
    // The two differ in duration, mode and stop flag and still share a hash. That is allowed,
    // since only equal objects must agree, and it means that changing one of these values leaves
    // the hash as it was.
    EXPECT_EQ(base->hash(), same(2, 1, true, nullptr)->hash());
    // Equality has no tolerance. A difference of 0.0000001 makes two transitions unequal, although
    // setDuration would ignore a step that small.
    EXPECT_FALSE(base->isEqual(same(1.0000001, 0, false, nullptr).get()));
    EXPECT_FALSE(base->isEqual(same(1, 2, false, nullptr).get()));
    EXPECT_FALSE(base->isEqual(same(1, 0, true, nullptr).get()));
    EXPECT_FALSE(base->isEqual(same(1, 0, false, sound.get()).get()));
    EXPECT_TRUE(same(1, 0, false, sound.get())->isEqual(same(1, 0, false, sound.get()).get()));
    EXPECT_FALSE(base->isEqual(KXTransition::transitionWithName("Zoom").get()));
    // An object of another class is simply unequal; isEqual has to check the class before it reads
    // any field.
    EXPECT_FALSE(base->isEqual(sound.get()));
}

TEST_F(TransitionTest, OppositesComeFromTheListWithTheDuration)
{
    transition->setName("Slide Left");
    // The owner is still the delegate, so this undoable setter needs an open group, which the
    // plain setName above does not.
    change([&] { transition->setDuration(1.5); });
    plat::Ref<KXTransition> opposite = KXTransition::oppositeTransitionForTransition(transition.get());
    ASSERT_TRUE(opposite);
    EXPECT_EQ(opposite->name(), "Slide Right");
    EXPECT_EQ(opposite->duration(), 1.5);
    // The pairing holds in both directions: the opposite of the opposite has the first name again.
    EXPECT_EQ(KXTransition::oppositeTransitionForTransition(opposite.get())->name(), "Slide Left");
    auto fade = KXTransition::transitionWithName("Fade");
    // A transition without an opposite gets itself back, the same object and not a copy. A caller
    // that changes the result would then change the original.
    EXPECT_EQ(KXTransition::oppositeTransitionForTransition(fade.get()), fade);
    {
        // Read on each call: without the list, every transition is its own opposite.
        CoreResourceOverride resources({ "OppositeTransitions" });
        EXPECT_EQ(KXTransition::oppositeTransitionForTransition(transition.get()), transition);
    }
    {
        // An opposite the provider does not know: none.
        CoreResourceOverride resources({ "OppositeTransitions" },
            { { "OppositeTransitions.plist",
                "<plist version=\"1.0\"><dict><key>Slide Left</key><string>Sparkle</string>"
                "<key>Slide Right</key><string></string></dict></plist>" } });
        // The two bad entries end differently. "Sparkle" names something the provider lacks and
        // gives null, so callers must be ready for null. An empty string counts as no entry, and
        // the transition is returned as its own opposite.
        EXPECT_EQ(KXTransition::oppositeTransitionForTransition(transition.get()), nullptr);
        EXPECT_EQ(KXTransition::oppositeTransitionForTransition(opposite.get()), opposite);
    }
}

TEST_F(TransitionTest, DisplayNamesAndWebExport)
{
    // The stored name and the name shown to the user can differ, so a display name must not be
    // used to look up a transition.
    EXPECT_EQ(KXTransition::transitionWithName("PushLeft")->displayName(), "Push from Left");
    EXPECT_EQ(transition->displayName(), "Fade");
    EXPECT_FALSE(transition->hasUnsupportedHTML5FeaturesForDocumentType("html5"));
    auto twirl = KXTransition::transitionWithName("Twirl");
    EXPECT_TRUE(twirl->hasUnsupportedHTML5FeaturesForDocumentType("html5"));
    plat::Value features = twirl->HTML5UnsupportedFeaturesForDocumentType("html5");
    ASSERT_TRUE(features.isArray());
    ASSERT_EQ(features.asArray().size(), 1u);
    EXPECT_NE(features.asArray()[0].asString().find("Twirl"), std::string::npos);
    // Having unsupported features does not rule out export: "Twirl" reports one and may still be
    // exported.
    EXPECT_TRUE(twirl->canBeExportedToHTML5DocumentType("html5"));
    EXPECT_THROW(twirl->HTML5DictionaryRepresentationInContext(nullptr), plat::Exception);
}

TEST(TransitionStoring, ClassNamesDurationsAndCompatibilityKeysFollowTheName)
{
    plat::AutoreleasePool pool;
    // The name decides how a transition is written. "No Transition" set to 2 seconds is stored as
    // 0.001 and read back as 0. "Ripple" keeps its 0.75 and repeats its name under
    // "_compositionName". "Stars" gets the general class name and loses its 3 seconds on writing.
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
        // Made with the constructor, since transitionWithName gives null for "Stars".
        auto transition = plat::make<KXTransition>(c.name);
        transition->setDuration(c.duration);
        plat::Value stored = extraDictionaryRepresentation(transition.get());
        EXPECT_EQ(stored[EXClassNameKey].asString(), c.className);
        EXPECT_EQ(stored["name"].asString(), c.name);
        EXPECT_DOUBLE_EQ(stored["_duration"].asDouble(), c.storedDuration);
        // An effect that came from the provider is not written, because the name is enough to find
        // it again on loading.
        EXPECT_TRUE(stored["effect"].isNull());
        // At most one of the two compatibility keys may appear. For "Fade" that is
        // "_transitionName", and "_compositionName" has to be absent, not empty.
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
        EXPECT_EQ(back->effect(),
            KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(c.name));
        // Written again, the same dictionary.
        EXPECT_EQ(extraDictionaryRepresentation(back.get()), stored);
    }
}

TEST(TransitionStoring, OlderFormsAndAnExternalEffectLoadWhateverTheOrder)
{
    plat::AutoreleasePool pool;
    // The fastest transition has no duration whatever its dictionary says.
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
    // The name found under the compatibility key has to bring in its effect too, just as one
    // stored under "name" does.
    EXPECT_TRUE(ripple->effect());
    EXPECT_EQ(ripple->soundPlaybackMode(), 2);

    // An external effect is stored with the transition and survives loading, though "effect"
    // comes before "name" in the stored dictionary.
    auto withEffect = plat::make<KXTransition>();
    withEffect->setEffect(externalEffect().get());
    plat::Value stored = extraDictionaryRepresentation(withEffect.get());
    ASSERT_TRUE(stored["effect"].isDictionary());
    EXPECT_EQ(stored["effect"][EXClassNameKey].asString(), "KXQTTransitionEffect");
    ASSERT_TRUE(stored["effect"]["atomContainerData"].isData());
    // setName replaces the effect with the provider's. If loading the name did the same after the
    // effect was read, the external effect would be lost.
    plat::Ref<KXTransition> back = reloaded(stored);
    ASSERT_TRUE(back && back->effect());
    EXPECT_TRUE(back->effect()->isExternal());
    EXPECT_FALSE(back->isFastestTransition());
    // The loaded effect is a new object, so it is compared by content and not by address.
    EXPECT_TRUE(back->effect()->isEqual(withEffect->effect()));
    EXPECT_EQ(extraDictionaryRepresentation(back.get()), stored);

    // Keys of other versions are kept.
    plat::Ref<KXTransition> future = reloaded(
        plat::Value::dict({ { EXClassNameKey, "KXQTTransition" }, { "name", "Fade" }, { "futureKey", "x" } }));
    ASSERT_TRUE(future);
    EXPECT_EQ(extraDictionaryRepresentation(future.get())["futureKey"].asString(), "x");
}

// Description bytes this reader cannot take are not lost on saving: they are written back as
// read, and a second load and store gives the same dictionary.
TEST(TransitionStoring, AnEffectDescriptionThatCannotBeReadIsWrittenBackAsRead)
{
    plat::AutoreleasePool pool;
    const std::string bytes = "not an atom container at all";
    const plat::Data damaged(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // "Fade" has an effect of its own in the provider, so falling back on that one would lose the
    // unreadable bytes when the transition is next saved.
    const plat::Value stored = plat::Value::dict({ { EXClassNameKey, "KXQTTransition" }, { "name", "Fade" },
        { "_duration", 1.0 },
        { "effect",
            plat::Value::dict({ { EXClassNameKey, "KXQTTransitionEffect" }, { "atomContainerData", damaged } }) } });
    plat::Ref<KXTransition> first = reloaded(stored);
    ASSERT_TRUE(first);
    const plat::Value once = extraDictionaryRepresentation(first.get());
    ASSERT_TRUE(once["effect"]["atomContainerData"].isData());
    EXPECT_EQ(once["effect"]["atomContainerData"].asData(), damaged);
    plat::Ref<KXTransition> second = reloaded(once);
    ASSERT_TRUE(second);
    // Compared with once and not with stored, because the first writing adds keys that stored
    // lacks, such as "_transitionName".
    EXPECT_EQ(extraDictionaryRepresentation(second.get()), once);
    // Effects that would write different bytes back are not alike.
    EXPECT_TRUE(first->effect()->isEqual(second->effect()));
    auto other = KXQTTransitionEffect::initWithAtomContainerData(plat::Data(std::string_view("other bytes")));
    EXPECT_FALSE(first->effect()->isEqual(other.get()));
}

TEST(TransitionStoring, DamagedValuesAreSkipped)
{
    plat::AutoreleasePool pool;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // A value of the wrong type gives way to the default: the text "long" becomes 0, the number 7
    // as a name becomes "No Transition". A duration that is a number is kept as it stands, even
    // NaN, 1e308 or -1, so code that uses a loaded duration cannot assume a range. A mode of 1e12
    // does not fit 32 bits and becomes 0.
    const struct {
        const char* what;
        plat::Value stored;
        const char* name;
        double duration; // NaN: NaN expected
        bool hasEffect;
    } cases[] = {
        { "a string as duration", plat::Value::dict({ { "name", "Fade" }, { "_duration", "long" } }), "Fade", 0, true },
        { "a number as name", plat::Value::dict({ { "name", 7 }, { "_duration", 2.0 } }), "No Transition", 2, true },
        { "an unknown name", plat::Value::dict({ { "name", "Sparkle" }, { "_duration", 1.0 } }), "Sparkle", 1, false },
        { "a NaN duration", plat::Value::dict({ { "name", "Fade" }, { "_duration", kNaN } }), "Fade", kNaN, true },
        { "a huge duration", plat::Value::dict({ { "name", "Fade" }, { "_duration", 1e308 } }), "Fade", 1e308, true },
        { "a negative duration", plat::Value::dict({ { "name", "Fade" }, { "_duration", -1.0 } }), "Fade", -1, true },
        { "an effect of another class",
            plat::Value::dict(
                { { "name", "Fade" }, { "effect", plat::Value::dict({ { EXClassNameKey, "KXTransition" } }) } }),
            "Fade", 0, true },
        { "an effect as a string", plat::Value::dict({ { "name", "Fade" }, { "effect", "Push" } }), "Fade", 0, true },
        { "a sound mode beyond 32 bits", plat::Value::dict({ { "name", "Fade" }, { "_soundMode", 1e12 } }), "Fade", 0,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Ref<KXTransition> back = reloaded(c.stored);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name(), c.name);
        // NaN is not equal even to itself, so this row needs a check of its own.
        if (std::isnan(c.duration)) {
            EXPECT_TRUE(std::isnan(back->duration()));
        } else {
            EXPECT_EQ(back->duration(), c.duration);
        }
        EXPECT_EQ(bool(back->effect()), c.hasEffect);
        // Two rows carry an "effect" that cannot be used. The transition then has the effect of
        // its name, and that must not pass for an external one.
        EXPECT_FALSE(back->hasExternalEffect());
        EXPECT_EQ(back->soundPlaybackMode(), 0);
    }
}
