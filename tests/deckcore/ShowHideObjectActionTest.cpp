// The show/hide action: what it changes and when it ends (inside its start when no transition
// runs, after the last transition otherwise, once when stopped), its two stored forms and what a
// damaged file leaves of them, and how a picture that replaces flattened objects takes over
// their show/hide (copying and merging).
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a settings dictionary with exactly these two keys. Tests compare whole dictionaries for
// equality, so an extra key here would also have to come back from every stored or imported form.
plat::Dictionary settings(const char* name, double seconds)
{
    return plat::Dictionary { { KXShowHideTransitionNameKey, name }, { KXShowHideTransitionDurationKey, seconds } };
}

// A card object kind that can be hidden through a transition: it carries the transition unit.
class ShowHideActionTestObject : public KXConcreteCardObject {
    QUOR_OBJECT(ShowHideActionTestObject, KXConcreteCardObject)
public:
    // Maps a role to a class by its name, so the unit class is looked up at run time and not bound
    // here.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
    }
};

// Every test gets a fresh stack with one card, the objects a, b and c on it, and a single action
// owned by that card's actor. A test fills the action through set(), starts it in the active
// context and reads `finishes`, which gets one clock time per finish notification.
class ShowHideObjectAction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Edits made while a test is being prepared are not recorded. The undo test turns
        // registration on again for itself.
        document->undoManager()->disableUndoRegistration();
        // The card joins the stack, and the stack its document, before the objects are added, so
        // a, b and c enter a tree that is already connected.
        stack->addChild(card.get());
        stack->setSupport(document.get());
        for (auto* object : { &a, &b, &c }) {
            *object = KXUserObject::defaultObject<ShowHideActionTestObject>();
            card->addChild(object->get());
        }
        // The action is placed on the card that holds the objects. The arrive test depends on
        // this, because it names the same card as the one being left.
        card->actor()->setActions({ action });
        context->activate();
        // The observer is bound to this one action as sender, so finishes of a second action in
        // the same test are not counted. Storing the clock time lets one vector answer both how
        // often and when.
        token = plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finishes.push_back(clockNow); },
            KXQuorActionDidFinishNotification, action.get());
    }
    void TearDown() override
    {
        // The default centre is shared and outlives the fixture, while the observer's lambda holds
        // `this`. The token must go before the fixture does.
        plat::NotificationCenter::defaultCenter().removeObserverToken(token);
        context->deactivate();
    }

    static KXUID* uid(KXConcreteCardObject* object) { return object->UID(); }
    // Writes one object's entry into the fixture's action, and a second call for the same object
    // changes that entry. An empty optional is passed on as a null pointer, meaning no settings
    // for that direction.
    void set(KXConcreteCardObject* object, int what, std::optional<plat::Dictionary> show = {},
        std::optional<plat::Dictionary> hide = {})
    {
        // The pointers refer to this method's own parameters, so they are good only until the call
        // returns.
        action->addObjectUIDActionShowEffectSettingsHideEffectSettings(
            uid(object), what, show ? &*show : nullptr, hide ? &*hide : nullptr);
    }
    // Moves the transitions' clock on and lets the players' ticks run until `done` holds (by
    // default: no transition of the action runs any more), then one pass more.
    bool runFor(double seconds, std::function<bool()> done = {})
    {
        // The clock jumps in one step and does not wait for real time. A tick that runs afterwards
        // sees the whole span as already passed.
        clockNow += seconds;
        // The default condition looks at the fixture's action only. A test that waits for another
        // action has to pass its own condition.
        if (!done) done = [this] { return action->runningTransitionCount() == 0; };
        const bool reached = quortest::runMainUntil(done);
        // The extra pass stands on the left of && so that it also runs when the condition was not
        // reached. It gives a late or doubled notification the chance to show up in `finishes`.
        return quortest::runMainPass() && reached;
    }
    double now() const { return clockNow; }

    // Declared first and so destroyed last, after the references below have been released.
    plat::AutoreleasePool pool;
    // The starting value is arbitrary: tests compare a finish time with a start taken from now().
    double clockNow = 100;
    // The lambda reads clockNow at each call, so runFor() takes effect at once. Being declared
    // before the document and the action, the override is in place when they are built and is
    // lifted only after they are gone.
    KXPlaybackClock::Override clock { [this] { return clockNow; } };
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    // Null until SetUp() creates the objects.
    plat::Ref<KXConcreteCardObject> a, b, c;
    plat::Ref<KXShowHideObjectAction> action = plat::make<KXShowHideObjectAction>();
    // Needs the document, so it has to stay below it in the declaration order.
    plat::Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(document.get());
    plat::NotificationCenter::Token token = 0;
    std::vector<double> finishes;
};

} // namespace

// Registers the class under its name with a factory, so that an instance can be made from the
// class object alone.
QUOR_DEFINE_CLASS(ShowHideActionTestObject, "ShowHideActionTestObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ShowHideActionTestObject(); }); })

TEST_F(ShowHideObjectAction, WithoutTransitionsItEndsInsideItsStart)
{
    // a is shown already, b hidden already: nothing to change. c is toggled (shown, so hidden)
    // without settings, and an object that is not in the stack is passed over.
    b->setHiddenInPlayer(true);
    set(a.get(), KXShowVisibilityAction, settings("Fade", 1));
    set(b.get(), KXHideVisibilityAction, settings("Fade", 1), settings("Fade", 1));
    set(c.get(), KXToggleVisibilityAction);
    plat::Ref<KXUID> stranger = KXUID::UID();
    // Called directly because set() takes an object, and this UID belongs to none.
    action->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        stranger.get(), KXHideVisibilityAction, nullptr, nullptr);
    action->startInContext(context.get());
    // No main loop pass lies between the start and this check, so the finish must have been posted
    // inside startInContext(). Four entries still give a single finish.
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(a->isHiddenInPlayer());
    EXPECT_TRUE(b->isHiddenInPlayer());
    EXPECT_TRUE(c->isHiddenInPlayer());
    // The objects already in their state got no transition.
    EXPECT_FALSE(plat::query<KXShowHideTransitionAttributes>(a.get())->transition());

    // Settings that run nothing ("No Transition", an unknown name, no duration) end at once too.
    finishes.clear();
    set(a.get(), KXHideVisibilityAction, {}, settings("No Transition", 0));
    set(b.get(), KXShowVisibilityAction, settings("Sparkle", 2));
    set(c.get(), KXToggleVisibilityAction, settings("Fade", 0));
    // The first start left a shown and b and c hidden, so now all three change: a is hidden, b is
    // shown, and the toggle shows c. Settings that play nothing must not keep the visibility from
    // changing.
    action->startInContext(context.get());
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_TRUE(a->isHiddenInPlayer());
    EXPECT_FALSE(b->isHiddenInPlayer());
    EXPECT_FALSE(c->isHiddenInPlayer());
}

TEST_F(ShowHideObjectAction, ItEndsWhenTheLastTransitionEndsOrOnceWhenStopped)
{
    // Without this a would already be in the state asked for, would get no transition, and the
    // count below would be 1.
    a->setHiddenInPlayer(true);
    // a is shown over 1 s; b, visible, is toggled and so hidden with its hide settings (3 s).
    set(a.get(), KXShowVisibilityAction, settings("Fade", 1));
    set(b.get(), KXToggleVisibilityAction, settings("Fade", 0.5), settings("Push", 3));
    const double start = now();
    action->startInContext(context.get());
    EXPECT_TRUE(finishes.empty());
    // The hidden flag changes at the start, not when the transition ends. Code that reads it
    // during the transition sees the final state.
    EXPECT_FALSE(a->isHiddenInPlayer());
    EXPECT_TRUE(b->isHiddenInPlayer());
    EXPECT_EQ(action->runningTransitionCount(), 2);
    KXTransition* running = plat::query<KXShowHideTransitionAttributes>(b.get())->transition();
    ASSERT_TRUE(running);
    // The toggle met a visible object, so it took the hide settings (Push, 3 s) and not the show
    // settings (Fade, 0.5 s).
    EXPECT_EQ(running->name(), "Push");
    // a's second ends first; the action waits for b's third.
    runFor(2.9, [&] { return action->runningTransitionCount() == 1; });
    // The clock stands at 102.9: a's transition was due at 101 and b's is due at 103, so one is
    // left and the action has not finished.
    EXPECT_TRUE(finishes.empty());
    runFor(0.1);
    ASSERT_EQ(finishes.size(), 1u);
    // The tolerance is needed because 2.9 and 0.1 are added to the clock as floating point
    // numbers.
    EXPECT_NEAR(finishes[0] - start, 3, 1e-6);

    // Toggled back (b is hidden: shown with its show settings), then stopped: both cut, one end.
    finishes.clear();
    set(a.get(), KXHideVisibilityAction, {}, settings("Fade", 5));
    // b's entry is unchanged, but b is hidden by now, so the same toggle shows it with the 0.5 s
    // Fade. a is visible after the first run and gets the 5 s hide.
    action->startInContext(context.get());
    EXPECT_EQ(action->runningTransitionCount(), 2);
    EXPECT_EQ(plat::query<KXShowHideTransitionAttributes>(b.get())->transition()->name(), "Fade");
    action->stop(nullptr);
    // Two transitions are cut, yet the action reports its end once, and does so inside stop().
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_EQ(action->runningTransitionCount(), 0);
    EXPECT_FALSE(plat::query<KXShowHideTransitionAttributes>(a.get())->transition());
    // Ten seconds is beyond both durations (5 and 0.5), so a cut transition that still reported
    // its end would add a second finish here.
    runFor(10);
    EXPECT_EQ(finishes.size(), 1u);
    // Stopped with nothing running: nothing at all.
    action->stop(nullptr);
    EXPECT_EQ(finishes.size(), 1u);
}

TEST_F(ShowHideObjectAction, AnArriveActionOfTheCardBeingLeftWaitsForTheChangeToEnd)
{
    // A navigation controller whose running operation the test sets.
    plat::Ref<KXNavigationController> navigation = KXNavigationController::initWithDocument(document.get());
    document->setNavigationController(navigation.get());
    auto operation = plat::make<KXNavigationOperation>();
    // The source card is the one that carries the action, which makes it the card being left.
    operation->setSourceCard(card.get());
    // The stage is set without a notification, so nothing reacts until setStage(13) below.
    operation->setStagePostNotification(12, false);
    navigation->setNavigationOperation(operation.get());
    set(a.get(), KXHideVisibilityAction);
    // Click is listed too, so having arrive among several events is enough to make the start wait.
    action->setEvents(KXActionEventsOfTypes({ kKXClickActionEventType, kKXArriveActionEventType }));

    action->startInContext(context.get());
    EXPECT_FALSE(a->isHiddenInPlayer());
    EXPECT_TRUE(finishes.empty());
    // Reaching stage 13 releases the waiting action. The entry has no settings, so hiding a and
    // finishing both happen inside this call.
    operation->setStage(13);
    EXPECT_TRUE(a->isHiddenInPlayer());
    EXPECT_EQ(finishes.size(), 1u);
    // Later stages of the same operation start nothing again.
    operation->setStage(14);
    EXPECT_EQ(finishes.size(), 1u);

    // Another card being left, or a click action, runs at once.
    finishes.clear();
    set(a.get(), KXShowVisibilityAction);
    operation->setSourceCard(KXUserObject::defaultObject<KXCard>().get());
    // Back to the stage at which the first start was held. Stage and events are the same as
    // before, so only the different source card explains why the action now runs at once.
    operation->setStagePostNotification(12, false);
    action->startInContext(context.get());
    EXPECT_FALSE(a->isHiddenInPlayer());
    EXPECT_EQ(finishes.size(), 1u);
    // The document belongs to the fixture and outlives this test's local controller, so the two
    // are separated before the local references go.
    document->setNavigationController(nullptr);
}

TEST_F(ShowHideObjectAction, BothStoredFormsLoadTheArrayLast)
{
    set(a.get(), KXShowVisibilityAction, settings("Fade", 1.5));
    set(b.get(), KXToggleVisibilityAction, {}, settings("No Transition", 0));
    plat::Value stored = extraDictionaryRepresentation(action.get());
    ASSERT_TRUE(stored["UIDStringsToActionsMap"].isDictionary());
    // The array alternates UID and entry, so two objects take four elements.
    ASSERT_EQ(stored["objectUIDsToActionsMapForSerialization"].count(), 4u);
    auto back = objectWithExtraDictionary<KXShowHideObjectAction>(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries().size(), 2u);
    EXPECT_EQ(back->actionForObjectWithUID(uid(b.get())), KXToggleVisibilityAction);
    // Storing the loaded action again must give an equal value, in both forms, so a load and save
    // changes nothing.
    EXPECT_EQ(extraDictionaryRepresentation(back.get()), stored);

    // Where the two forms disagree, the array wins; "No Transition" read from it runs nothing.
    plat::Dictionary both = stored.asDictionary();
    // One pair only: a is hidden here, while the map still says that a is shown. b is not named in
    // this array at all.
    plat::Array array { extraDictionaryRepresentation(uid(a.get())),
        plat::Value::dict({ { KXVisibilityActionKey, KXHideVisibilityAction },
            { KXHideEffectSettingsKey, plat::Value(settings("No Transition", 2)) } }) };
    both.set("objectUIDsToActionsMapForSerialization", plat::Value(array));
    back = objectWithExtraDictionary<KXShowHideObjectAction>(plat::Value(both));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->actionForObjectWithUID(uid(a.get())), KXHideVisibilityAction);
    // The stored duration of 2 comes back as 0, because "No Transition" has no running time.
    EXPECT_EQ((*back->hideEffectSettingsWithUID(uid(a.get())))[KXShowHideTransitionDurationKey].asDouble(), 0);
    // b is known only from the map and is kept, so the array is laid over the map entry by entry
    // and does not replace it as a whole.
    EXPECT_EQ(back->actionForObjectWithUID(uid(b.get())), KXToggleVisibilityAction);

    // Each form alone.
    for (const char* dropped : { "UIDStringsToActionsMap", "objectUIDsToActionsMapForSerialization" }) {
        SCOPED_TRACE(dropped);
        plat::Dictionary one = stored.asDictionary();
        // Works on a new copy in each pass, so exactly one of the two forms is missing each time.
        one.remove(dropped);
        back = objectWithExtraDictionary<KXShowHideObjectAction>(plat::Value(one));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->entries().size(), 2u);
        EXPECT_EQ(back->actionForObjectWithUID(uid(a.get())), KXShowVisibilityAction);
    }
}

TEST_F(ShowHideObjectAction, DamagedStoredFormsKeepWhatReads)
{
    // An entry needs only its action; both effect settings may be absent.
    const plat::Value good = plat::Value::dict({ { KXVisibilityActionKey, KXShowVisibilityAction } });
    // In the array a UID is stored in this dictionary form, whereas the map uses its plain string
    // as key.
    const plat::Value aUID = extraDictionaryRepresentation(uid(a.get()));
    // In the first three cases a's good pair must survive. A UID without an entry at the end is
    // dropped, a pair with an unreadable UID or entry is skipped without shifting the pairs after
    // it, and a later pair for a with the unknown action 9 does not overwrite the good one. In the
    // last case the two containers are swapped, so nothing can be read.
    const struct {
        const char* what;
        plat::Value map;
        plat::Value array;
    } cases[] = {
        { "odd array", plat::Value(), plat::Value::array({ aUID, good, extraDictionaryRepresentation(uid(b.get())) }) },
        { "a UID that is no UID", plat::Value::dict({ { "not-a-uid", good } }),
            plat::Value::array({ plat::Value::dict({ { EXClassNameKey, "_KXCFUUID" }, { "stringValue", "zz" } }), good,
                aUID, good }) },
        { "entries that are no entries", plat::Value::dict({ { uid(b.get())->stringValue(), "show" } }),
            plat::Value::array({ aUID, good, "x", 3, aUID, plat::Value::dict({ { KXVisibilityActionKey, 9 } }) }) },
        { "forms of the wrong kind", plat::Value::array({ aUID, good }), plat::Value::dict({ { "x", good } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from what an empty action stores keeps the rest of the dictionary in order, so
        // only the two forms are damaged.
        plat::Dictionary stored
            = extraDictionaryRepresentation(plat::make<KXShowHideObjectAction>().get()).asDictionary();
        // A null map in the table means that the map written by the empty action stays. The array
        // is replaced in every case.
        if (!c.map.isNull()) stored.set("UIDStringsToActionsMap", c.map);
        stored.set("objectUIDsToActionsMapForSerialization", c.array);
        auto back = objectWithExtraDictionary<KXShowHideObjectAction>(plat::Value(stored));
        // Damage costs entries, never the action itself: the load must still give an object.
        ASSERT_TRUE(back);
        // `what` is a char pointer; without the std::string the comparison would be between
        // addresses.
        const bool keepsA = std::string(c.what) != "forms of the wrong kind";
        // An object without an entry is answered with 0.
        EXPECT_EQ(back->actionForObjectWithUID(uid(a.get())), keepsA ? KXShowVisibilityAction : 0);
        EXPECT_EQ(back->entries().size(), keepsA ? 1u : 0u);
    }
}

TEST_F(ShowHideObjectAction, APictureTakesOverTheShowHideOfTheObjectsItReplaces)
{
    plat::Ref<KXUID> picture = KXUID::UID();
    // Four different settings, so each check below shows which object, and which direction, a
    // value was taken from.
    const plat::Dictionary showA = settings("Fade", 1), hideA = settings("Push", 2), showB = settings("Zoom", 3),
                           hideB = settings("Wiper", 4);
    // The same list serves as the objects to replace and as their order of priority, first one
    // first. The cast gives null if the copy is of another type, hence the assertion after the
    // first use.
    auto copyFor = [&](std::vector<KXConcreteCardObject*> byPriority) {
        std::vector<std::string> texts;
        for (auto* object : byPriority) texts.push_back(uid(object)->stringValue());
        return plat::objectCast<KXShowHideObjectAction>(
            action->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(texts, texts, picture.get()));
    };
    // A shown, then a hidden object: toggle with the first's show and the second's hide settings.
    set(a.get(), KXShowVisibilityAction, showA, hideA);
    set(b.get(), KXHideVisibilityAction, showB, hideB);
    set(c.get(), KXHideVisibilityAction);
    plat::Ref<KXShowHideObjectAction> copy = copyFor({ a.get(), b.get() });
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->actionForObjectWithUID(picture.get()), KXToggleVisibilityAction);
    EXPECT_EQ(copy->showEffectSettingsWithUID(picture.get()), showA);
    EXPECT_EQ(copy->hideEffectSettingsWithUID(picture.get()), hideB);
    // The replaced objects lose their own entries in the copy. c was not in the list and keeps its
    // entry.
    EXPECT_EQ(copy->actionForObjectWithUID(uid(a.get())), 0);
    EXPECT_EQ(copy->actionForObjectWithUID(uid(b.get())), 0);
    EXPECT_EQ(copy->actionForObjectWithUID(uid(c.get())), KXHideVisibilityAction);
    // The action copied from is untouched.
    EXPECT_EQ(action->actionForObjectWithUID(uid(a.get())), KXShowVisibilityAction);

    // An object hidden without settings still counts: the picture toggles, with no hide setting.
    copy = copyFor({ a.get(), c.get() });
    EXPECT_EQ(copy->actionForObjectWithUID(picture.get()), KXToggleVisibilityAction);
    // a does carry hide settings (Push, 2 s), but they are not used: a is only shown, and c, the
    // object that hides, has none.
    EXPECT_FALSE(copy->hideEffectSettingsWithUID(picture.get()));

    // A shown object ahead of a toggled one turns the toggle into a show.
    set(b.get(), KXToggleVisibilityAction, showB, hideB);
    copy = copyFor({ a.get(), b.get() });
    EXPECT_EQ(copy->actionForObjectWithUID(picture.get()), KXShowVisibilityAction);
    // The toggled object comes second, so its own show settings (Zoom, 3 s) are passed over as
    // well.
    EXPECT_EQ(copy->showEffectSettingsWithUID(picture.get()), showA);

    // Merging: b's shown object that the receiver hides becomes a toggle; its replaced objects
    // give the picture its entry once; its toggled object the receiver does not name comes in.
    auto receiver = plat::make<KXShowHideObjectAction>();
    auto other = plat::make<KXShowHideObjectAction>();
    receiver->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        uid(a.get()), KXHideVisibilityAction, nullptr, &hideA);
    other->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        uid(a.get()), KXShowVisibilityAction, &showB, nullptr);
    other->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        uid(b.get()), KXHideVisibilityAction, nullptr, &hideB);
    other->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        uid(c.get()), KXToggleVisibilityAction, nullptr, nullptr);
    const std::vector<std::string> replaced { uid(b.get())->stringValue() };
    // Unlike the copy above, merging changes the receiver in place. Only b is replaced by the
    // picture; a and c are merged under their own UIDs.
    receiver->mergeInShowHideObjectActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        other.get(), replaced, replaced, picture.get());
    // The receiver hides a and the other action shows it, so the result does both. Each direction
    // keeps the settings of the action it came from: show from the other, hide from the receiver.
    EXPECT_EQ(receiver->actionForObjectWithUID(uid(a.get())), KXToggleVisibilityAction);
    EXPECT_EQ(receiver->showEffectSettingsWithUID(uid(a.get())), showB);
    EXPECT_EQ(receiver->hideEffectSettingsWithUID(uid(a.get())), hideA);
    EXPECT_EQ(receiver->actionForObjectWithUID(uid(b.get())), 0);
    // b reaches the receiver only under the picture's UID, with its action and hide settings
    // unchanged.
    EXPECT_EQ(receiver->actionForObjectWithUID(picture.get()), KXHideVisibilityAction);
    EXPECT_EQ(receiver->hideEffectSettingsWithUID(picture.get()), hideB);
    EXPECT_EQ(receiver->actionForObjectWithUID(uid(c.get())), KXToggleVisibilityAction);
}

TEST_F(ShowHideObjectAction, ExchangeXMLAndHTML5)
{
    set(a.get(), KXShowVisibilityAction, settings("Iris Star", 1.5));
    set(b.get(), KXToggleVisibilityAction, settings("Twirl", 2), settings("Fade", 0.25));
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actShowHideObject");
    ASSERT_EQ(element.children.size(), 2u);
    const KXXMLElement& first = element.children[0];
    EXPECT_EQ(*first.attribute("actionType"), "showEffect");
    const KXXMLElement* transition = first.firstChild("transition");
    ASSERT_TRUE(transition);
    ASSERT_EQ(transition->children.size(), 1u); // no hide settings: no element
    // The XML writes durations with three decimals, while the HTML5 form further down writes the
    // same value as "1.5".
    EXPECT_EQ(*transition->children[0].attribute("duration"), "1.500");

    auto imported = plat::make<KXShowHideObjectAction>();
    imported->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(imported->entries().size(), 2u);
    // Exact equality is possible because 1.5 and 0.25 lose nothing when written with three
    // decimals.
    EXPECT_EQ(imported->showEffectSettingsWithUID(uid(a.get())), settings("Iris Star", 1.5));
    EXPECT_FALSE(imported->hideEffectSettingsWithUID(uid(a.get())));
    EXPECT_EQ(imported->hideEffectSettingsWithUID(uid(b.get())), settings("Fade", 0.25));
    // An action type of no known name removes the object; a bad UID is passed over.
    KXXMLElement changes { "actShowHideObject", {}, {} };
    changes.children.push_back(
        { "showHideObject", { { "uid", uid(a.get())->stringValue() }, { "actionType", "blink" } }, {} });
    changes.children.push_back({ "showHideObject", { { "uid", "nothing" }, { "actionType", "showEffect" } }, {} });
    // The import edits the entries already present: a is removed, the unreadable UID adds nothing,
    // and b, which is not mentioned, stays as the one entry left.
    imported->importShowHideObjectsFromXMLElement(changes);
    EXPECT_EQ(imported->actionForObjectWithUID(uid(a.get())), 0);
    EXPECT_EQ(imported->entries().size(), 1u);

    const plat::Value html = action->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_TRUE(html.isDictionary());
    EXPECT_EQ(html["type"].asString(), "KXHideShowAction");
    // Counts, durations and modes are written as strings, not as numbers.
    EXPECT_EQ(html["count"].asString(), "2");
    const plat::Value& objects = html["objects"];
    ASSERT_EQ(objects.count(), 2u);
    // Spaces in effect names become underscores.
    EXPECT_EQ(objects[0]["showEffect"].asString(), "Iris_Star");
    // The HTML5 form has no gap for missing settings: a has no hide settings and is written as
    // "No_Transition" with the duration "0". The XML leaves the element out instead.
    EXPECT_EQ(objects[0]["hideEffect"].asString(), "No_Transition");
    EXPECT_EQ(objects[0]["showDuration"].asString(), "1.5");
    EXPECT_EQ(objects[0]["hideDuration"].asString(), "0");
    EXPECT_EQ(objects[1]["mode"].asString(), "3");
    EXPECT_EQ(objects[1]["showEffect"].asString(), "Fade"); // "Twirl" does not play on the web
    std::vector<std::string> unsupported;
    EXPECT_TRUE(action->hasUnsupportedTransitionNames(&unsupported));
    // The list names just the effect that cannot be played; "Iris Star" and "Fade" are not in it.
    EXPECT_EQ(unsupported, (std::vector<std::string> { "Twirl" }));
    EXPECT_TRUE(action->hasUnsupportedHTML5FeaturesForDocumentType("KXHTML5DocumentType"));
    // An action without entries gives a null value, not a dictionary with a count of 0.
    EXPECT_TRUE(plat::make<KXShowHideObjectAction>()->HTML5DictionaryRepresentationInContext(nullptr).isNull());
}

TEST_F(ShowHideObjectAction, EachChangeIsOneUndoableStep)
{
    plat::UndoManager* undo = document->undoManager();
    undo->enableUndoRegistration();
    // With grouping by event off, the groups opened in `step` stand alone, so each undo() takes
    // back one change. Otherwise the three changes, made within one event, could be undone
    // together.
    undo->setGroupsByEvent(false);
    auto step = [&](const std::function<void()>& change) {
        undo->beginUndoGrouping();
        change();
        undo->endUndoGrouping();
    };
    step([&] { set(a.get(), KXShowVisibilityAction, settings("Fade", 1)); });
    step([&] { set(a.get(), KXHideVisibilityAction, {}, settings("Push", 2)); });
    // Setting no action removes the entry. It was the only one, and an action without entries is
    // not valid.
    step([&] { set(a.get(), KXNoVisibilityAction); });
    EXPECT_EQ(undo->undoActionName(), "Set Change Object Visibility Action");
    EXPECT_FALSE(action->isValid());
    undo->undo();
    EXPECT_EQ(action->actionForObjectWithUID(uid(a.get())), KXHideVisibilityAction);
    // Undoing the removal must bring back the settings as well as the action.
    EXPECT_EQ(action->hideEffectSettingsWithUID(uid(a.get())), settings("Push", 2));
    undo->undo();
    EXPECT_EQ(action->actionForObjectWithUID(uid(a.get())), KXShowVisibilityAction);
    EXPECT_EQ(action->showEffectSettingsWithUID(uid(a.get())), settings("Fade", 1));
    // The hide settings came with the second step, so undoing that step has to take them away
    // again and not just restore the action.
    EXPECT_FALSE(action->hideEffectSettingsWithUID(uid(a.get())));
    undo->undo();
    EXPECT_TRUE(action->entries().empty());
    undo->redo();
    EXPECT_EQ(action->actionForObjectWithUID(uid(a.get())), KXShowVisibilityAction);
    // Drops the recorded steps, so that none is left when the fixture's objects are destroyed.
    undo->removeAllActions();
}

TEST_F(ShowHideObjectAction, AnObjectLeavingItsCardWhileItsTransitionRunsStillEndsTheActionOnce)
{
    set(a.get(), KXHideVisibilityAction, {}, settings("Fade", 2));
    set(b.get(), KXHideVisibilityAction, {}, settings("Fade", 1));
    // Left alone: the transitions end although their objects went.
    action->startInContext(context.get());
    // a is taken off the card, the fixture's reference is cleared and the pool is drained, so the
    // test no longer holds a while its 2 s transition is still under way.
    a->removeFromQuorParent();
    a = nullptr;
    pool.drain();
    runFor(10);
    EXPECT_EQ(finishes.size(), 1u);

    // Stopped after its object left the stack: cut all the same, one finish, none later.
    finishes.clear();
    // The first run hid b. Unless it is shown again, the next start would find nothing to change
    // and run no transition.
    b->setHiddenInPlayer(false);
    action->startInContext(context.get());
    // The action still has its entry for a, but a is no longer in the stack and is passed over, so
    // only b's transition runs.
    EXPECT_EQ(action->runningTransitionCount(), 1);
    // The fixture still holds b, so here the object is alive but outside the stack, unlike a
    // above.
    b->removeFromQuorParent();
    action->stop(nullptr);
    EXPECT_EQ(finishes.size(), 1u);
    runFor(10);
    EXPECT_EQ(finishes.size(), 1u);
}

TEST_F(ShowHideObjectAction, AnotherActionCuttingATransitionEndsTheFirstAndRunsItsOwn)
{
    a->setHiddenInPlayer(true);
    set(a.get(), KXShowVisibilityAction, settings("Fade", 5));
    auto second = plat::make<KXShowHideObjectAction>();
    const plat::Dictionary push = settings("Push", 1);
    // Called directly because set() writes to the fixture's own action only.
    second->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        uid(a.get()), KXHideVisibilityAction, nullptr, &push);
    card->actor()->setActions({ action, second });
    std::vector<double> secondFinishes;
    plat::NotificationCenter::Token secondToken = plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { secondFinishes.push_back(now()); }, KXQuorActionDidFinishNotification,
        second.get());
    const double start = now();
    action->startInContext(context.get());
    second->startInContext(context.get());
    // Starting the second action cuts a's 5 s Fade. The first action has no other transition, so
    // it finishes at that moment, before any time has passed.
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_TRUE(secondFinishes.empty());
    EXPECT_EQ(plat::query<KXShowHideTransitionAttributes>(a.get())->transition()->name(), "Push");
    // The condition must name the second action. The default one asks the first, which runs
    // nothing any more and would be satisfied at once.
    runFor(1, [&] { return second->runningTransitionCount() == 0; });
    ASSERT_EQ(secondFinishes.size(), 1u);
    EXPECT_NEAR(secondFinishes[0] - start, 1, 1e-6);
    // The time at which the cut Fade no longer matters has come and gone for the second action,
    // and the first has still finished only once.
    EXPECT_EQ(finishes.size(), 1u);
    // This observer refers to local variables of the test, so it is removed before they go out of
    // scope.
    plat::NotificationCenter::defaultCenter().removeObserverToken(secondToken);
}
