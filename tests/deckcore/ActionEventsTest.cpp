// Action events and the action base: the events' equality (not transitive), how actions run with
// events, their stored forms (the stand-in's "events" strings read, "_synchronous" dropped),
// copying, the exchange XML and web forms, the interface rule, and the placeholder kinds (kept
// keys, finish inside the start) and the offered types.
#include "NodeTestDoubles.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionPlaceholders.h"
#include "deckcore/actions/KXAvailableActionsProvider.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

// An action whose validity a test sets.
class EventsTestAction : public KXAction {
    QUOR_OBJECT(EventsTestAction, KXAction)
public:
    // Reads the public field on each call, so a test can make an already built action invalid, as
    // the web form test does halfway through.
    bool isValid() const override { return valid; }
    bool valid = true;
};

// Looks the event up by its type text. Equal text gives the same pointer, so the tests hold the
// result raw and may compare it by address.
KXActionEvent* event(const char* type) { return KXActionEvent::actionEventOfType(type); }

// Keeps the list's order and its duplicates, so a test can compare with an exact vector: two added
// clicks show up as two entries.
std::vector<std::string> typesOf(const KXAction* action)
{
    std::vector<std::string> types;
    for (const auto& e : action->events()) types.push_back(e->eventType());
    return types;
}

// The class comes from "EXClassName" in the stored value, not from the class object passed here,
// so the result may be a subclass such as KXTakeawayAction. Callers assert that it is not null
// before using it.
plat::Ref<KXAction> load(const plat::Value& stored)
{
    return plat::objectCast<KXAction>(objectWithExtraDictionary(KXAction::classObject(), stored));
}

// Counts "KXQuorActionDidFinish" posts of one action.
struct FinishCounter {
    // The counter's own address is both the observer key and what the lambda captures, so a
    // counter has to stay where it was built. Passing the action limits the count to posts about
    // that one action.
    explicit FinishCounter(KXAction* action)
    {
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++count; }, KXQuorActionDidFinishNotification, action);
    }
    // Without this the centre would keep a lambda that points to a counter that is gone.
    ~FinishCounter() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

} // namespace

// The name registered here is the text the web form test expects under "type".
QUOR_DEFINE_CLASS(EventsTestAction, "EventsTestAction")

TEST(ActionEvents, AreInternedPerTypeAndEqualByTheEnginesRule)
{
    // The text is put together at run time, so its address differs from the constant's. Getting
    // the same event back shows that the lookup goes by the characters and not by the pointer.
    EXPECT_EQ(KXActionEvent::actionEventOfType(std::string("KXClick") + "ActionEventType"), KXActionEvent::click());
    const char* click = kKXClickActionEventType;
    const char* byDefault = kKXDefaultActionEventType;
    const char* over = kKXDeprecatedMouseOverActionEventType;
    const char* drop = kKXDeprecatedDropOffActionEventType;
    const char* arrive = kKXArriveActionEventType;
    const char* leave = kKXLeaveActionEventType;
    // Default equals click, mouse-over, drop-off and even a type it has not met, but not arrive or
    // leave. The rule does not carry over: default equals click and default equals mouse-over, yet
    // click does not equal mouse-over.
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        { byDefault, click, true },
        { byDefault, over, true },
        { byDefault, drop, true },
        { byDefault, "SomeLaterEventType", true },
        { byDefault, arrive, false },
        { byDefault, leave, false },
        { click, over, false },
        { click, arrive, false },
        { arrive, leave, false },
        { arrive, arrive, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event(c.a)->isEqual(event(c.b)), c.equal) << c.a << " / " << c.b;
        // Asked the other way round as well, because the answer must not depend on which of the
        // two events is the receiver.
        EXPECT_EQ(event(c.b)->isEqual(event(c.a)), c.equal) << c.b << " / " << c.a;
    }
    // Not equal to anything that is no event, nor to null; hashed containers tell click and
    // default apart.
    auto text = plat::make<EventsTestAction>();
    EXPECT_FALSE(KXActionEvent::click()->isEqual(text.get()));
    EXPECT_FALSE(KXActionEvent::defaultEvent()->isEqual(nullptr));
    // These two are equal by isEqual and still hash differently, so a lookup that should follow
    // the equality rule has to compare events one by one.
    EXPECT_NE(KXActionEvent::click()->hash(), KXActionEvent::defaultEvent()->hash());
    // Click is saved under the default type, so the saved text no longer tells the two apart.
    // Leave keeps its own type.
    EXPECT_STREQ(KXActionEvent::click()->eventTypeForSave(), kKXDefaultActionEventType);
    EXPECT_STREQ(KXActionEvent::leave()->eventTypeForSave(), kKXLeaveActionEventType);
}

TEST(ActionEvents, ActionsRunWithEqualEventsAndRemovingTheDefaultEventRemovesItsEquals)
{
    auto action = plat::make<EventsTestAction>();
    action->addActionEvent(KXActionEvent::defaultEvent());
    // The action holds only the default event and still runs on click, since the check uses
    // isEqual. Arrive is not equal to default and is refused.
    EXPECT_TRUE(action->runsWithActionEvent(KXActionEvent::click()));
    EXPECT_FALSE(action->runsWithActionEvent(KXActionEvent::arrive()));

    // Empties the list, so that the default event from the first half cannot affect the counts
    // below.
    action->setEvents({});
    action->addActionEvent(KXActionEvent::click());
    // A second click is added on purpose: adding does not filter duplicates, so the list becomes
    // click, click, arrive.
    action->addActionEvent(KXActionEvent::click());
    action->addActionEvent(KXActionEvent::arrive());
    EXPECT_EQ(typesOf(action.get()),
        (std::vector<std::string> { kKXClickActionEventType, kKXClickActionEventType, kKXArriveActionEventType }));
    // Removal goes by isEqual and takes out each match. From click, click, arrive, removing
    // default drops both clicks, though default itself was never in this list.
    action->removeActionEvent(KXActionEvent::defaultEvent());
    EXPECT_EQ(typesOf(action.get()), std::vector<std::string> { kKXArriveActionEventType });
}

TEST(ActionEvents, UnchangedEventsAndFlagPostNothing)
{
    // Declared first and so destroyed last: temporaries put in the pool live until the Refs below
    // have been released.
    plat::AutoreleasePool pool;
    auto action = plat::make<EventsTestAction>();
    // Set before the recorder registers, so this first change is not among its entries.
    action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
    auto recorder = plat::make<NodeTestRecorder>();
    // Observers register with the action itself, which hands them to the shared centre.
    KXAttributeObservingControllerOf(action.get())
        ->addObserverSelectorOfChangesOfAttributeWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXAllAttributeChanges, nullptr, 0);
    // A new vector with the same content counts as no change, and neither does setting the flag to
    // the false it already has.
    action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
    action->setSynchronous(false);
    EXPECT_TRUE(recorder->entries.empty());
    action->setSynchronous(true);
    // One real change gives two entries, with change values 1 and then 2, and the second names the
    // attribute. An observer that acts on each entry would act twice for one call.
    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].change, 1u);
    EXPECT_EQ(recorder->entries[1].change, 2u);
    EXPECT_EQ(recorder->entries[1].attributes, std::vector<std::string> { "KXActionSynchronousAttribute" });
    KXAttributeObservingControllerOf(action.get())->removeAttributeObserver(recorder.get());
    // The flag really changes here, so an unchanged entry count shows that the observer was
    // removed.
    action->setSynchronous(false);
    EXPECT_EQ(recorder->entries.size(), 2u);
}

TEST(ActionEvents, StoredFormsLoadAndTheNewOneIsWrittenTwiceTheSame)
{
    plat::AutoreleasePool pool;
    struct Case {
        const char* name;
        plat::Value stored;
        // The types expected after loading, in stored order. Entries that cannot be read are
        // skipped one by one: from "", 5 and click only click is left.
        std::vector<std::string> events;
        // The flag expected after loading, which can differ from the stored one. A stored true on
        // KXAction reads as false, and a stored false on KXTakeawayAction reads as true.
        bool synchronous;
    } cases[] = {
        { "new form",
            plat::Value::dict({ { "EXClassName", "KXAction" },
                { "events-EXConformedCollection",
                    plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXActionEvent" },
                                             { "_eventType", kKXArriveActionEventType } }),
                        plat::Value::dict(
                            { { "EXClassName", "KXActionEvent" }, { "_eventType", kKXClickActionEventType } }) }) } }),
            { kKXArriveActionEventType, kKXClickActionEventType }, false },
        { "stand-in strings",
            plat::Value::dict(
                { { "EXClassName", "KXAction" }, { "events", plat::Value::array({ kKXLeaveActionEventType }) } }),
            { kKXLeaveActionEventType }, false },
        { "older synchronous flag dropped",
            plat::Value::dict({ { "EXClassName", "KXAction" }, { "_synchronous", true },
                { "events", plat::Value::array({ kKXClickActionEventType }) } }),
            { kKXClickActionEventType }, false },
        { "a navigation kind keeps its own flag",
            plat::Value::dict({ { "EXClassName", "KXTakeawayAction" }, { "_synchronous", false } }), {}, true },
        { "malformed events are left out",
            plat::Value::dict({ { "EXClassName", "KXAction" },
                { "events", plat::Value::array({ "", 5, kKXClickActionEventType }) } }),
            { kKXClickActionEventType }, false },
        { "events that are no list", plat::Value::dict({ { "EXClassName", "KXAction" }, { "events", 3 } }), {}, false },
    };
    for (const Case& c : cases) {
        plat::Ref<KXAction> action = load(c.stored);
        // Even a value under "events" that is not a list must still give an action, just one
        // without events.
        ASSERT_TRUE(action) << c.name;
        EXPECT_EQ(typesOf(action.get()), c.events) << c.name;
        EXPECT_EQ(action->isSynchronous(), c.synchronous) << c.name;
        plat::Value written = extraDictionaryRepresentation(action.get());
        // Neither old key may survive a write, whichever form was loaded.
        EXPECT_FALSE(written.asDictionary().contains("events")) << c.name;
        EXPECT_FALSE(written.asDictionary().contains("_synchronous")) << c.name;
        // Written for an empty list too, as the cases without any readable event show.
        EXPECT_TRUE(written.asDictionary().contains("events-EXConformedCollection")) << c.name;
        // Loading the written form and writing it again must change nothing, so repeated saves of
        // an untouched action do not drift.
        EXPECT_EQ(extraDictionaryRepresentation(load(written).get()), written) << c.name;
    }
}

TEST(ActionEvents, CopiesKeepAttributesAndTheFlagWhereTheClassLetsItChange)
{
    plat::AutoreleasePool pool;
    auto base = plat::make<EventsTestAction>();
    base->addActionEvent(KXActionEvent::leave());
    // Moved away from its initial false, so that a copy which merely started afresh would be
    // caught.
    base->setSynchronous(true);
    plat::Ref<KXAction> copy = base->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), base.get());
    EXPECT_TRUE(copy->isSynchronous());
    EXPECT_EQ(typesOf(copy.get()), std::vector<std::string> { kKXLeaveActionEventType });
    EXPECT_FALSE(copy->owner());

    // No setSynchronous call is made here: this kind reports true by itself, and its copy does the
    // same.
    auto takeaway = plat::make<KXTakeawayAction>();
    EXPECT_TRUE(takeaway->copy()->isSynchronous());
}

TEST(ActionEvents, ExchangeXMLNamesTheFirstEventWithAFreshUIDEachTime)
{
    auto action = plat::make<EventsTestAction>();
    // Leave is added before click, and only the first event's type reaches the "eventType"
    // attribute. With the two calls swapped the attribute would no longer read "leave".
    action->addActionEvent(KXActionEvent::leave());
    action->addActionEvent(KXActionEvent::click());
    KXXMLElement one = action->XMLElementRepresentationInContext(nullptr);
    // The action is not touched between the two exports, so a different uid can only come from the
    // export itself.
    KXXMLElement two = action->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(one.name, "action");
    ASSERT_TRUE(one.attribute("eventType"));
    EXPECT_EQ(*one.attribute("eventType"), "leave");
    // Asserted rather than expected, because the next line dereferences both attributes.
    ASSERT_TRUE(one.attribute("uid") && two.attribute("uid"));
    EXPECT_NE(*one.attribute("uid"), *two.attribute("uid"));
    // Having an exchange form does not mean that the action may be stored as an XML element; the
    // two are separate questions.
    EXPECT_FALSE(action->canBeStoredAsXMLElement());

    struct Case {
        const char* eventType; // null: no attribute
        // The type expected after the import. Names are matched with their case, so "Arrive" falls
        // back to click, just as a missing attribute does.
        const char* read;
    } cases[] = { { nullptr, kKXClickActionEventType }, { "arrive", kKXArriveActionEventType },
        { "leave", kKXLeaveActionEventType }, { "click", kKXClickActionEventType },
        { "Arrive", kKXClickActionEventType } };
    for (const Case& c : cases) {
        KXXMLElement element { "action", {}, {} };
        // Skipped for the null case, which leaves the element without the attribute instead of
        // giving it an empty one.
        if (c.eventType) element.setAttribute("eventType", c.eventType);
        // Made anew for each case, so that the list holds only what this import put there.
        auto imported = plat::make<EventsTestAction>();
        imported->importFromXMLElementRepresentationInContext(element, nullptr);
        EXPECT_EQ(typesOf(imported.get()), std::vector<std::string> { c.read }) << (c.eventType ? c.eventType : "none");
    }
}

TEST(ActionEvents, TheWebFormOfAValidActionIsItsTypeAndOfAnInvalidOneNothing)
{
    plat::AutoreleasePool pool;
    auto action = plat::make<EventsTestAction>();
    EXPECT_EQ(
        action->HTML5DictionaryRepresentationInContext(nullptr), plat::Value::dict({ { "type", "EventsTestAction" } }));
    action->valid = false;
    // An invalid action gives a null value, not an empty dictionary, so a caller has to check for
    // null before it uses the result.
    EXPECT_TRUE(action->HTML5DictionaryRepresentationInContext(nullptr).isNull());
    // Asked while the action is still invalid, so this says nothing about a valid one.
    EXPECT_FALSE(action->canBeExportedToHTML5DocumentType("any"));
}

TEST(ActionEvents, ActionsAreMadeByTypeAndTheBaseCannotStart)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXAction> sound = KXAction::actionOfType("KXPlaySoundAction");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->actionType(), "KXPlaySoundAction");
    // A failed lookup gives null and does not throw, both for an unknown name and for a class of
    // another kind.
    EXPECT_FALSE(KXAction::actionOfType("KXNoSuchAction"));
    EXPECT_FALSE(KXAction::actionOfType("KXCard")); // a class, but no action
    plat::Ref<KXAction> link = KXAction::actionOfType("KXGoToURLAction");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isKindOfType("KXToDoAction"));
    EXPECT_TRUE(link->isKindOfType("KXAction"));
    // The check follows the real line of base classes: this action descends from KXToDoAction and
    // KXAction, but not from KXNBAAction.
    EXPECT_FALSE(link->isKindOfType("KXNBAAction"));
    auto base = plat::make<EventsTestAction>();
    // EventsTestAction brings no start of its own, so the base's is reached, and it throws. A kind
    // that is meant to run has to supply one.
    EXPECT_THROW(base->startInContext(nullptr), plat::Exception);
}

TEST(ActionEvents, PlaceholdersKeepTheirStoredKeysAndFinishInsideTheirStart)
{
    plat::AutoreleasePool pool;
    struct Case {
        const char* type;
        const char* base;
    } cases[] = { { "KXButtonScannerAction", "KXSpecialAccessAction" } };
    for (const Case& c : cases) {
        // The stored form mixes a plain value, a nested list whose item names an unknown class,
        // and events as bare strings, so that each way of keeping a key is covered at once.
        const plat::Value stored = plat::Value::dict({ { "EXClassName", c.type }, { "message", "Hello" },
            { "items-EXConformedCollection",
                plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXLaterSequenceItem" }, { "k", "v" } }) }) },
            { "events", plat::Value::array({ kKXClickActionEventType }) } });
        plat::Ref<KXAction> action = load(stored);
        ASSERT_TRUE(action) << c.type;
        EXPECT_EQ(action->actionType(), c.type);
        EXPECT_TRUE(action->isKindOfType(c.base)) << c.type;
        // The nested list was stored under "items-EXConformedCollection" and is written under
        // "items", without the suffix.
        plat::Value written = extraDictionaryRepresentation(action.get());
        EXPECT_EQ(written["message"], plat::Value("Hello")) << c.type;
        // Nested stored objects of kinds unknown here are kept as stored.
        EXPECT_EQ(written["items"], stored["items-EXConformedCollection"]) << c.type;
        // This load starts from the plain "items" key instead of the suffixed one and must still
        // write the same value.
        EXPECT_EQ(extraDictionaryRepresentation(load(written).get()), written) << c.type;

        // Has to be registered before the start: the finish is posted inside startInContext, so a
        // later counter would stay at 0.
        FinishCounter finishes(action.get());
        action->startInContext(nullptr);
        EXPECT_EQ(finishes.count, 1) << c.type;
    }
}

TEST(AvailableActions, OfferTheFixedTypesToObjectsWithAnActor)
{
    plat::AutoreleasePool pool;
    auto* provider = KXAvailableActionsProvider::sharedAvailableActionsProvider();
    auto card = KXUserObject::defaultObject<KXCard>();
    auto types = provider->allActionsForObject(card.get());
    ASSERT_TRUE(types);
    // An exact count, so offering another type or withdrawing one means changing this number, and
    // the first or last name below if the change is at an end of the list.
    ASSERT_EQ(types->size(), 52u);
    EXPECT_EQ(types->front(), "KXOtherCardAction");
    EXPECT_EQ(types->back(), "KXReadWriteTextAction");
    auto notAnObject = plat::make<EventsTestAction>();
    // An object that is offered nothing gets no list at all, which callers must tell apart from an
    // empty one. Null as the object is accepted and answered in the same way.
    EXPECT_FALSE(provider->allActionsForObject(notAnObject.get()));
    EXPECT_FALSE(provider->allActionsForObject(nullptr));

    // Only classes that exist are reduced to by kind; the library's special-access kinds in order.
    EXPECT_EQ(provider->allActionsOfTypeForObject("KXSpecialAccessAction", card.get()),
        (std::vector<std::string> { "KXButtonScannerAction", "KXButtonListerAction", "KXButtonStepperAction" }));
    // Not offered, yet made by type.
    plat::Ref<KXAction> unoffered = provider->createDefaultActionOfType("KXAutoTypeAction");
    // Being offered and being creatable are separate: a type left out of the fixed list can still
    // be made by its name.
    ASSERT_TRUE(unoffered);
    EXPECT_EQ(unoffered->actionType(), "KXAutoTypeAction");
    // An abstract base is made by no type.
    EXPECT_FALSE(provider->createDefaultActionOfType("KXTextViewProcessingAction"));
    // An unknown name gives null, the same answer as for the abstract base, so a caller cannot
    // tell the two cases apart by the result.
    EXPECT_FALSE(provider->createDefaultActionOfType("KXNoSuchAction"));
    // A card refuses navigation actions on leaving.
    if (plat::Class::named("KXNextCardAction")) {
        auto onLeave = provider->availableActionsForObjectForEvent(card.get(), KXActionEvent::leave());
        ASSERT_TRUE(onLeave);
        EXPECT_EQ(std::count(onLeave->begin(), onLeave->end(), "KXNextCardAction"), 0);
        // This list is not asked for a particular event, so KXNextCardAction is in it although the
        // leave event above removes it.
        EXPECT_EQ(provider->allActionsOfTypeForObject("KXChangeCardAction", card.get()),
            (std::vector<std::string> { "KXOtherCardAction", "KXNextCardAction", "KXPreviousCardAction", "KXBackAction",
                "KXGoToHomeStackAction", "KXGoToLastMarkedCardAction", "KXOpenStackAction" }));
    }
}
