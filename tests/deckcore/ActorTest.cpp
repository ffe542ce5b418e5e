// The actor: which actions run on an event, the user's editing with undo (one navigation and one
// library action per event, the saved-action cache), card groups sharing a list, the two timers,
// and the stored forms (the stand-in's "actions" read, the new form written the same twice, keys
// it does not know kept, bad input left out with the rest kept).
#include "NodeTestDoubles.h"
#include "deckcore/actions/KXActionPlaceholders.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXCursorVolumeActions.h"
#include "deckcore/library/KXQuitActions.h"
#include "deckcore/library/KXShowMessageAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

// Two navigation kinds of the test's own (the engine's live with the navigation actions).
class ActorTestNext : public KXTakeawayAction {
    QUOR_OBJECT(ActorTestNext, KXTakeawayAction)
};
class ActorTestPrevious : public KXTakeawayAction {
    QUOR_OBJECT(ActorTestPrevious, KXTakeawayAction)
};
// An action whose validity a test changes.
class ActorTestValidity : public KXToDoAction {
    QUOR_OBJECT(ActorTestValidity, KXToDoAction)
public:
    bool isValid() const override { return valid; }
    // The new answer is stored before updateActionValidationStatus is called, so that whoever asks
    // isValid while hearing of the change gets the new value.
    void setValid(bool flag)
    {
        valid = flag;
        updateActionValidationStatus();
    }
    bool valid = true;
};

// An action that the web export takes for one document type only.
class ActorTestExported : public KXToDoAction {
    QUOR_OBJECT(ActorTestExported, KXToDoAction)
public:
    // The answer depends on the type text alone: the action is taken for the "web" that
    // ActorTestExport gives below, and for no other type.
    bool canBeExportedToHTML5DocumentType(const std::string& type) override { return type == "web"; }
};
// The export's driver.
class ActorTestExport : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(ActorTestExport, plat::Object)
public:
    const std::string& documentType() const override
    {
        // The method returns a reference, so the text must outlive the call; a plain local string
        // would leave the caller with a dangling one.
        static const std::string type = "web";
        return type;
    }
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool) override { }
};

using Actions = KXActor::Actions;

KXActionEvent* click() { return KXActionEvent::click(); }
KXActionEvent* arrive() { return KXActionEvent::arrive(); }

// The events go on while the action has no owner, so it enters an actor's list through setActions
// already complete. Actions that a test adds for an event are made with plat::make instead,
// because addQuorActionForEvent itself gives them the event.
template <class T> plat::Ref<KXAction> made(std::initializer_list<KXActionEvent*> events)
{
    plat::Ref<KXAction> action = plat::make<T>();
    for (KXActionEvent* e : events) action->addActionEvent(e);
    return action;
}

// Builds a document with a stack of cards and works on the actor of the first card. Edits that a
// test wants to undo go through step, so that one undo() takes back one step.
class Actor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With grouping by event off, groups open and close where step says so. Otherwise the
        // edits of several steps could fall into one group and be undone together.
        document->undoManager()->setGroupsByEvent(false);
        stack = KXUserObject::defaultObject<KXStack>();
        for (int i = 0; i < 3; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        // This call and the next are what ties the stack and its cards to the document, whose undo
        // manager the tests read after an edit.
        stack->setSupport(document.get());
        document->setCardGroupController(stack->groupController());
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // One edit can register several changes, such as the list and the events of an action. The
    // group around them makes one undo() take them all back.
    void step(const std::function<void()>& change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    KXActor* actor() { return card(0)->actor(); }

    // Declared first, so it is made before the document and the stack and destroyed after them;
    // what they autorelease on their way out still finds a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack;
};

// The cast gives null when the dictionary does not yield an actor, so a test that goes on to call
// the actor asserts the result first.
plat::Ref<KXActor> loadActor(const plat::Value& stored)
{
    return plat::objectCast<KXActor>(objectWithExtraDictionary(KXActor::classObject(), stored));
}

// An event as it is written: a dictionary with its class name and type. The loading tests also
// feed the short form, a list of bare type texts under "events".
plat::Value storedEvent(const char* type)
{
    return plat::Value::dict({ { "EXClassName", "KXActionEvent" }, { "_eventType", type } });
}

} // namespace

QUOR_DEFINE_CLASS(ActorTestNext, "ActorTestNext")
QUOR_DEFINE_CLASS(ActorTestPrevious, "ActorTestPrevious")
QUOR_DEFINE_CLASS(ActorTestExported, "ActorTestExported")
QUOR_DEFINE_CLASS(ActorTestExport, "ActorTestExport", [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })
QUOR_DEFINE_CLASS(
    ActorTestValidity, "ActorTestValidity", [](plat::Class& c) { c.adopt(KXActionValidation::protocol()); })

TEST_F(Actor, AnswersTheActionsOfAnEventByTheEventsEquality)
{
    auto sound = made<KXPlaySoundAction>({ click() });
    auto next = made<ActorTestNext>({ arrive() });
    actor()->setActions({ sound, next });
    // The default event and a click are asked for separately but must find the same action, since
    // events are matched by equality and these two are equal.
    EXPECT_EQ(actor()->quorActionsForEvent(KXActionEvent::defaultEvent()), Actions { sound });
    EXPECT_EQ(actor()->quorActionsForEvent(click()), Actions { sound });
    EXPECT_EQ(actor()->quorActionsForEvent(arrive()), Actions { next });
    // Type and event must both fit. The list does hold a takeaway action, but it runs on arriving,
    // so a click finds none. On arriving it is found through its base class, as ActorTestNext
    // derives from KXTakeawayAction.
    EXPECT_EQ(actor()->quorActionOfTypeForEvent("KXTakeawayAction", click()), nullptr);
    EXPECT_EQ(actor()->quorActionOfTypeForEvent("KXTakeawayAction", arrive()), next.get());
    // Entering the list gives the action its owner, and through it the way to the object and the
    // card.
    EXPECT_EQ(next->quorObject(), card(0));
    EXPECT_EQ(next->card(), card(0));
}

TEST_F(Actor, ASecondNavigationActionForAnEventReplacesTheOneThatRunsWithIt)
{
    // The first navigation action runs on arriving only: adding one for click must replace the
    // one that runs on click, not the first of the list.
    auto next = made<ActorTestNext>({ arrive() });
    auto previous = made<ActorTestPrevious>({ click() });
    actor()->setActions({ next, previous });
    // Drops whatever the setup has registered, so that the action name and the undo below belong
    // to the one step that follows.
    undo()->removeAllActions();
    auto replacement = plat::make<ActorTestNext>();
    step([&] { actor()->addQuorActionForEvent(replacement.get(), click()); });
    EXPECT_EQ(undo()->undoActionName(), "Change Action");
    // The new action takes the second place, where the replaced one stood, and the arrive action
    // keeps the first.
    EXPECT_EQ(actor()->quorActions(), (Actions { next, replacement }));
    EXPECT_EQ(actor()->quorActionsForEvent(click()), Actions { replacement });
    EXPECT_EQ(actor()->quorActionsForEvent(arrive()), Actions { next });
    // The replaced action is kept for the event and comes back with its type.
    EXPECT_EQ(actor()->savedActions().count("ActorTestPrevious_KXDefaultActionEventType"), 1u);

    undo()->undo();
    EXPECT_EQ(actor()->quorActions(), (Actions { next, previous }));
    EXPECT_EQ(actor()->quorActionsForEvent(click()), Actions { previous });
    // Undo also takes back the click that the step gave the new action. Left on, the event would
    // make it look like an action still in use.
    EXPECT_TRUE(replacement->events().empty());

    // A kind of its own (a play-sound action) sits beside another to-do action.
    auto animation = made<KXPlayAnimationAction>({ click() });
    actor()->setActions({ animation });
    auto sound = plat::make<KXPlaySoundAction>();
    step([&] { actor()->addQuorActionForEvent(sound.get(), click()); });
    EXPECT_EQ(actor()->quorActionsForEvent(click()), (Actions { animation, sound }));
}

TEST_F(Actor, ALibraryActionForAnEventReplacesTheLibraryActionOfThatEvent)
{
    auto message = made<KXShowMessageAction>({ click() });
    auto volume = plat::make<KXSetVolumeAction>();
    actor()->setActions({ message });
    step([&] { actor()->addQuorActionForEvent(volume.get(), click()); });
    // The two are of different types, yet the volume action drives the message action out, because
    // both are library actions and an event holds one of them. The list goes from message to
    // volume and back with the undo.
    EXPECT_EQ(actor()->quorActions(), Actions { volume });
    undo()->undo();
    EXPECT_EQ(actor()->quorActions(), Actions { message });
}

TEST_F(Actor, RemovedActionsAreCachedPerTypeAndEventAndComeBack)
{
    // The variable holds a show and hide action with two events, so that taking one event away and
    // taking the action away can be told apart.
    auto sound = made<KXShowHideObjectAction>({ click(), arrive() });
    actor()->setActions({ sound });
    step([&] { actor()->removeQuorActionForEvent(sound.get(), click()); });
    EXPECT_EQ(undo()->undoActionName(), "Remove Action");
    // Only the click is gone. The action still runs on arriving, so it must stay in the list.
    EXPECT_EQ(actor()->quorActions(), Actions { sound });
    EXPECT_EQ(actor()->quorActionsForEvent(click()), Actions {});
    // This takes the last event, and with it the action leaves the list and loses its owner. The
    // cache now holds the only reference the actor needs to bring it back.
    step([&] { actor()->removeQuorActionForEvent(sound.get(), arrive()); });
    EXPECT_TRUE(actor()->quorActions().empty());
    EXPECT_FALSE(sound->owner());
    ASSERT_EQ(actor()->savedActions().count("KXShowHideObjectAction_KXArriveActionEventType"), 1u);
    EXPECT_EQ(actor()->savedActions().at("KXShowHideObjectAction_KXArriveActionEventType"), sound);

    KXAction* back = nullptr;
    // The action is asked for by type, and the cache is looked up with that type and event. The
    // very same object comes back, with its settings, rather than a new one.
    step([&] { back = actor()->addQuorActionOfTypeForEvent("KXShowHideObjectAction", arrive()); });
    EXPECT_EQ(back, sound.get());
    EXPECT_EQ(actor()->quorActionsForEvent(arrive()), Actions { sound });

    // Undoing the three steps gives the first state back, the action listed once.
    undo()->undo();
    undo()->undo();
    undo()->undo();
    EXPECT_EQ(actor()->quorActions(), Actions { sound });
    EXPECT_TRUE(sound->runsWithActionEvent(click()));
    EXPECT_TRUE(sound->runsWithActionEvent(arrive()));
    // Exactly two events: an undo that added an event already there would show here as a third.
    EXPECT_EQ(sound->events().size(), 2u);
}

TEST_F(Actor, AShowHideActionRemovedForBothEventsIsCachedForArrivingAndComesBack)
{
    // This action is built from its type name through actionOfType, the way that needs no C++
    // type, and must pass through the cache like one built directly.
    plat::Ref<KXAction> showHide = KXAction::actionOfType("KXShowHideObjectAction");
    showHide->addActionEvent(click());
    showHide->addActionEvent(arrive());
    actor()->setActions({ showHide });
    step([&] { actor()->removeQuorActionForEvent(showHide.get(), click()); });
    step([&] { actor()->removeQuorActionForEvent(showHide.get(), arrive()); });
    // After the click is removed the action is still listed for arriving; the second removal
    // empties the list, which is why the cache key below names the arrive event.
    EXPECT_TRUE(actor()->quorActions().empty());
    ASSERT_EQ(actor()->savedActions().count("KXShowHideObjectAction_KXArriveActionEventType"), 1u);
    KXAction* back = nullptr;
    step([&] { back = actor()->addQuorActionOfTypeForEvent("KXShowHideObjectAction", arrive()); });
    EXPECT_EQ(back, showHide.get());
}

TEST_F(Actor, RemovingATypeForAnEventRemovesTheActionOfThatTypeThatRunsWithIt)
{
    // Removing for arriving must not pick the first of the type (it runs on click only): that
    // removed nothing, and its undo listed the first action twice.
    auto a = made<KXShowMessageAction>({ click() });
    auto b = made<KXShowMessageAction>({ arrive() });
    actor()->setActions({ a, b });
    step([&] { actor()->removeQuorActionOfTypeForEvent("KXShowMessageAction", arrive()); });
    EXPECT_EQ(actor()->quorActions(), Actions { a });
    undo()->undo();
    // The undo has to put b back behind a, since the order of the list is part of what is
    // compared.
    EXPECT_EQ(actor()->quorActions(), (Actions { a, b }));
    // One event each shows that the undo gave the arrive event back to b once and left a
    // untouched.
    EXPECT_EQ(b->events().size(), 1u);
    EXPECT_EQ(a->events().size(), 1u);
}

TEST_F(Actor, ReplacingEveryActionOfAnEventKeepsTheOtherEvents)
{
    auto one = made<KXPlayAnimationAction>({ click(), arrive() });
    auto two = made<KXSendMailAction>({ click() });
    actor()->setActions({ one, two });
    auto sound = plat::make<KXPlaySoundAction>();
    // The first action loses its click but stays for arriving, the second has no other event and
    // leaves the list, and the new action receives the click.
    step([&] { actor()->replaceQuorActionsForEventWithAction(click(), sound.get()); });
    EXPECT_EQ(actor()->quorActionsForEvent(click()), Actions { sound });
    EXPECT_EQ(actor()->quorActionsForEvent(arrive()), Actions { one });
    undo()->undo();
    // Both earlier actions answer a click again: the first gets its event back, the second its
    // place in the list and its event.
    EXPECT_EQ(actor()->quorActionsForEvent(click()).size(), 2u);
    EXPECT_EQ(actor()->quorActionsForEvent(arrive()), Actions { one });
}

TEST_F(Actor, EditsAreAnnouncedOnTheActorAndTheObject)
{
    auto recorder = plat::make<NodeTestRecorder>();
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        recorder.get(), NodeTestRecorder::selector(), 0xff, &KXActionsAttribute::protocol(), actor(), 0);
    center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        recorder.get(), NodeTestRecorder::selector(), 0xff, &KXActionsAttribute::protocol(), card(0), 0);
    // The temporary reference lives until the end of this statement, by which time the actor's
    // list holds the action, so passing the bare pointer works.
    step([&] { actor()->addQuorActionForEvent(plat::make<KXShowMessageAction>().get(), click()); });
    // One edit gives three entries in a fixed order: two on the actor, with change 1 and then 2,
    // followed by one on the card that holds it.
    ASSERT_EQ(recorder->entries.size(), 3u);
    EXPECT_EQ(recorder->entries[0].object, actor());
    EXPECT_EQ(recorder->entries[0].change, 1u);
    EXPECT_EQ(recorder->entries[1].change, 2u);
    EXPECT_EQ(recorder->entries[2].object, card(0));
    // The card's notice carries the actor in its user info, so an observer of the card can tell
    // whose actions changed.
    EXPECT_EQ(recorder->entries[2].userInfo["actor"].asObject(), actor());

    // A change of an action's validity is announced again on the actor.
    auto validity = made<ActorTestValidity>({ click() });
    actor()->setActions({ validity });
    // Setting the list can itself be announced, so the entries are dropped to leave only what the
    // change of validity brings.
    recorder->clear();
    plat::objectCast<ActorTestValidity>(validity.get())->setValid(false);
    // One invalid action is enough to make the actor invalid.
    EXPECT_FALSE(actor()->isValid());
    EXPECT_FALSE(recorder->entries.empty());
    // Once out of the list, the action must no longer be followed: its change back to valid, made
    // below, may not reach the recorder. The entries are cleared again because emptying the list
    // can be announced too.
    actor()->setActions({});
    recorder->clear();
    plat::objectCast<ActorTestValidity>(validity.get())->setValid(true);
    EXPECT_TRUE(recorder->entries.empty());
}

TEST_F(Actor, TheCardsOfAGroupShareTheListOnceWithoutItComingBack)
{
    step([&] { card(0)->makeNewGroupCard(); });
    // The new card of the group stands directly behind the card it was made from.
    KXCard* second = card(1);
    ASSERT_TRUE(second->cardGroupUID());
    auto recorder = plat::make<NodeTestRecorder>();
    // The recorder watches the first card's actor while the edit below is made on the second, so
    // an entry here has travelled through the group.
    KXAttributeNotificationCenter::defaultCenter()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        recorder.get(), NodeTestRecorder::selector(), 2, &KXActionsAttribute::protocol(), card(0)->actor(), 0);
    auto message = plat::make<KXShowMessageAction>();
    step([&] { second->actor()->addQuorActionForEvent(message.get(), click()); });
    EXPECT_EQ(card(0)->actor()->quorActions(), Actions { message });
    EXPECT_EQ(second->actor()->quorActions(), Actions { message });
    // A single entry shows that the shared list stopped at the first card. If that card passed the
    // change on to the group again, it would return and be recorded more than once.
    EXPECT_EQ(recorder->entries.size(), 1u);
}

TEST_F(Actor, KeepsADefaultEventTimerAndAnArriveTimer)
{
    KXAutomaticTimer* byDefault = actor()->automaticTimerForActionEvent(click());
    ASSERT_TRUE(byDefault);
    // The same timer object must come back for both events, not merely one with equal settings, so
    // that a setting made through either is seen through the other.
    EXPECT_EQ(actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent()), byDefault);
    // The two timers start out differently: the one for the default event does not run actions by
    // itself, the one for arriving does.
    EXPECT_FALSE(byDefault->runActionsAutomatically());
    KXAutomaticTimer* onArrival = actor()->automaticTimerForActionEvent(arrive());
    ASSERT_TRUE(onArrival);
    EXPECT_TRUE(onArrival->runActionsAutomatically());
    // Other events have no timer, so a caller must be ready for null.
    EXPECT_FALSE(actor()->automaticTimerForActionEvent(KXActionEvent::leave()));
}

TEST_F(Actor, TheStandInsFormLoadsAndTheNewFormIsWrittenTheSameTwice)
{
    // The input uses the key "actions" with its marker, events as bare type texts, timer settings
    // beside them, and one key the actor does not know. The second action lists two events, arrive
    // and click.
    const plat::Value standIn = plat::Value::dict({ { "EXClassName", "KXActor" },
        { "actions-EXConformedCollection",
            plat::Value::array({
                plat::Value::dict({ { "EXClassName", "KXShowMessageAction" }, { "message", "Hi" },
                    { "events", plat::Value::array({ kKXClickActionEventType }) } }),
                plat::Value::dict({ { "EXClassName", "KXPlaySoundAction" },
                    { "events", plat::Value::array({ kKXArriveActionEventType, kKXClickActionEventType }) } }),
            }) },
        { "runActionsAutomatically", true }, { "delayBeforeRunActionsAutomatically", 2.0 },
        { "delayBetweenRepeatingActions", 2.0 }, { "laterKey", plat::Value::array({ "kept" }) } });
    plat::Ref<KXActor> loaded = loadActor(standIn);
    ASSERT_TRUE(loaded);
    Actions actions = loaded->quorActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->actionType(), "KXShowMessageAction");
    EXPECT_EQ(actions[1]->events().size(), 2u);
    // Loading must set the owner just as setActions does; without it a loaded action could not
    // reach its object.
    EXPECT_EQ(actions[0]->owner(), loaded.get());

    plat::Value written = extraDictionaryRepresentation(loaded.get());
    const plat::Dictionary& keys = written.asDictionary();
    // The list is read from one key and written under the other, so it must not appear twice. A
    // reader finding both would have two lists to choose from.
    EXPECT_FALSE(keys.contains("actions-EXConformedCollection"));
    ASSERT_TRUE(keys.contains("quorActions-EXConformedCollection"));
    EXPECT_EQ(written["quorActions-EXConformedCollection"][0]["message"], plat::Value("Hi"));
    // The bare text "events" of the input comes out as a list of event dictionaries under the
    // marked key.
    EXPECT_EQ(written["quorActions-EXConformedCollection"][0]["events-EXConformedCollection"],
        plat::Value::array({ storedEvent(kKXClickActionEventType) }));
    // The settings of the default timer stay directly in the actor's dictionary. The arrive timer
    // would have a key of its own, which is left out here as the input set nothing for it.
    EXPECT_TRUE(keys.contains("runActionsAutomatically"));
    EXPECT_TRUE(keys.contains("delayBeforeRunActionsAutomatically"));
    EXPECT_TRUE(keys.contains("delayBetweenRepeatingActions"));
    EXPECT_EQ(written["laterKey"], plat::Value::array({ "kept" }));
    EXPECT_FALSE(keys.contains("arriveAutomaticTimer"));

    plat::Ref<KXActor> again = loadActor(written);
    ASSERT_TRUE(again);
    // Reading and writing once more must change nothing, so a document saved again without edits
    // keeps its content. A copy is held to the same form.
    EXPECT_EQ(extraDictionaryRepresentation(again.get()), written);
    plat::Ref<plat::Object> copy = again->copyObject();
    EXPECT_EQ(extraDictionaryRepresentation(copy.get()), written);
}

TEST_F(Actor, TheDefaultTimerLoadsFromTheActorsOwnDictionary)
{
    plat::Ref<KXActor> loaded
        = loadActor(plat::Value::dict({ { "EXClassName", "KXActor" }, { "runActionsAutomatically", true },
            { "delayBeforeRunActionsAutomatically", 2.0 }, { "delayBetweenRepeatingActions", 2.0 } }));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->runActionsAutomatically());
    EXPECT_EQ(loaded->delayBeforeRunActionsAutomatically(), 2.0);
    plat::Value written = extraDictionaryRepresentation(loaded.get());
    EXPECT_EQ(written["runActionsAutomatically"], plat::Value(true));
    // The input has no such key. It is written because the delay before the start and the delay
    // between repeats are both 2.0, the case that the next test takes apart.
    EXPECT_EQ(written["repeating"], plat::Value(true));
    EXPECT_EQ(extraDictionaryRepresentation(loadActor(written).get()), written);
}

TEST_F(Actor, RepeatingIsStoredOnlyForEqualStartAndRepeatDelays)
{
    struct Case {
        double start, between;
        // Equal delays of 2 and 2 count as repeating, 2 and 3 do not because they differ, and 0
        // and 0 do not although they are equal.
        bool repeating;
    } cases[] = { { 2, 2, true }, { 2, 3, false }, { 0, 0, false } };
    for (const Case& c : cases) {
        auto made = plat::make<KXActor>();
        KXAutomaticTimer* timer = made->automaticTimerForActionEvent(click());
        // The setters are called on the timer, yet the values are looked for in the actor's
        // dictionary, where the default timer is stored.
        timer->setDelayBeforeRunActionsAutomatically(c.start);
        timer->setDelayBetweenRepeatingActions(c.between);
        plat::Value written = extraDictionaryRepresentation(made.get());
        // For a case that does not repeat, the key must be absent rather than stored as false.
        EXPECT_EQ(written.asDictionary().contains("repeating"), c.repeating) << c.start << "/" << c.between;
        // The delay itself is written in all three cases, zero included, so nothing is lost when
        // the repeating key is left out.
        EXPECT_EQ(written["delayBetweenRepeatingActions"].asDouble(), c.between);
    }
}

TEST_F(Actor, BadStoredInputIsLeftOutAndTheRestKept)
{
    // A readable action set beside the bad entries, to show that one bad entry does not cost its
    // neighbours.
    const plat::Value good = plat::Value::dict(
        { { "EXClassName", "KXShowMessageAction" }, { "events", plat::Value::array({ kKXClickActionEventType }) } });
    struct Case {
        const char* name;
        plat::Value stored;
        // The number of actions listed after loading. An entry that cannot be read as an action
        // but is a dictionary is kept and counts, so an unknown class beside the good one gives 2.
        // The entries 5 and "x" are dropped, which leaves 1.
        size_t actions;
    } cases[] = {
        { "unknown action class",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorActions-EXConformedCollection",
                    plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXNoSuchAction" }, { "setting", 3 },
                                             { "events", plat::Value::array({ kKXClickActionEventType }) } }),
                        good }) } }),
            2 },
        // Kept whole and written back as read: the class name, and each key with its marker.
        // Written under a name of a known class, or with keys rewritten, it read back as another
        // action that lost the keys it does not store.
        { "a class name that is no text",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorActions-EXConformedCollection",
                    plat::Value::array({ plat::Value::dict({ { "EXClassName", 1 },
                                             { "audioMediaUID",
                                                 plat::Value::dict({ { "EXClassName", "KXUID" },
                                                     { "stringValue", "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" } }) },
                                             { "buttonUIDs-EXConformedCollection", plat::Value::array({ 7 }) },
                                             { "events", plat::Value::array({ kKXClickActionEventType }) } }),
                        good }) } }),
            2 },
        { "a class that is no action",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorActions-EXConformedCollection",
                    plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXActionEvent" },
                                             { "_eventType", kKXClickActionEventType } }),
                        good }) } }),
            2 },
        { "entries that are no dictionary",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorActions-EXConformedCollection", plat::Value::array({ 5, "x", good }) } }),
            1 },
        { "actions that are no list",
            plat::Value::dict({ { "EXClassName", "KXActor" }, { "quorActions-EXConformedCollection", "x" } }), 0 },
        { "an event without a type",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorActions-EXConformedCollection",
                    plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXQuitAction" },
                        { "events-EXConformedCollection",
                            plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXActionEvent" } }),
                                storedEvent(kKXClickActionEventType) }) } }) }) } }),
            1 },
        // The stored events cannot be read: that action is kept as it was stored.
        { "an event that is no dictionary",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorActions-EXConformedCollection",
                    plat::Value::array({ plat::Value::dict({ { "EXClassName", "KXQuitAction" },
                                             { "events-EXConformedCollection", plat::Value::array({ 4 }) } }),
                        good }) } }),
            2 },
        // No writer makes a key with two coding markers; kept as read, it came back as another
        // key's archive. It is left out.
        { "a key with two coding markers",
            plat::Value::dict({ { "EXClassName", "KXActor" },
                { "quorAct-EXUseKeyedArchiverions-EXConformedCollection", plat::Value::array({ good }) },
                { "quorActions-EXConformedCollection", plat::Value::array({ good }) } }),
            1 },
        { "bad delays and timer",
            plat::Value::dict({ { "EXClassName", "KXActor" }, { "delay", -3 }, { "arriveAutomaticTimer", 7 },
                { "delayBeforeRunActionsAutomatically", "soon" },
                { "quorActions-EXConformedCollection", plat::Value::array({ good }) } }),
            1 },
    };
    for (const Case& c : cases) {
        plat::Ref<KXActor> loaded;
        // An exception while loading is reported under the name of its case and the loop goes on,
        // so the remaining cases are still tried.
        try {
            loaded = loadActor(c.stored);
        } catch (const plat::Exception& e) {
            ADD_FAILURE() << c.name << ": " << e.reason();
            continue;
        }
        // The lines below call the actor, so a null result has to end the test here.
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(loaded->quorActions().size(), c.actions) << c.name;
        // The stored delay of -3 must not get through as a negative value.
        EXPECT_GE(loaded->delay(), 0) << c.name;
        plat::Value written = extraDictionaryRepresentation(loaded.get());
        // What is written need not equal the bad input, but reading it and writing it again must
        // give the same result. So bad input is settled by one load and does not drift with each
        // save.
        EXPECT_EQ(extraDictionaryRepresentation(loadActor(written).get()), written) << c.name;
    }
    {
        // This index and the one further down name the table's second and first case, so a new
        // case belongs behind them.
        plat::Value written = extraDictionaryRepresentation(loadActor(cases[1].stored).get());
        const plat::Value& kept = written["quorActions-EXConformedCollection"][0];
        // The class name is still the number 1. Turned into text, it could be taken for the name
        // of a class on the next load.
        EXPECT_EQ(kept["EXClassName"], plat::Value(1));
        EXPECT_EQ(kept["buttonUIDs-EXConformedCollection"], plat::Value::array({ 7 }));
        EXPECT_EQ(kept["audioMediaUID"]["stringValue"], plat::Value("1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"));
    }

    // An action of a class unknown here is written back whole, runs with its events and runs as
    // nothing; it copies like any action.
    plat::Ref<KXActor> loaded = loadActor(cases[0].stored);
    ASSERT_TRUE(loaded);
    // The bare pointer stays good because the loaded actor keeps the action in its list until the
    // end of the test.
    KXAction* unknown = loaded->quorActions().at(0).get();
    // The events are understood although the class is not, so the action takes its place among
    // those of a click.
    EXPECT_TRUE(unknown->runsWithActionEvent(click()));
    plat::Value written = extraDictionaryRepresentation(unknown);
    EXPECT_EQ(written["EXClassName"], plat::Value("KXNoSuchAction"));
    EXPECT_EQ(written["setting"], plat::Value(3));
    plat::Ref<KXAction> copy = unknown->copy();
    ASSERT_TRUE(copy);
    // The copy is compared in its written form, which covers the class name and the setting that
    // no known class would store.
    EXPECT_EQ(extraDictionaryRepresentation(copy.get()), written);
}

TEST_F(Actor, ActionsAnswerTheirObjectsInterfacesButNeverItsScriptOrCopyingOnes)
{
    auto message = made<KXQuitAction>({ click() });
    actor()->setActions({ message });
    // Through the object that holds the actor...
    EXPECT_EQ(message->queryQuorInterface(KXUserObjectSupport::protocol()), card(0));
    EXPECT_EQ(actor()->queryQuorInterface(KXUserObjectSupport::protocol()), card(0));
    // ...but not what the object answers for its own media or scripts.
    ASSERT_TRUE(card(0)->queryQuorInterface(KXMediaCopySupport::protocol()));
    EXPECT_FALSE(message->queryQuorInterface(KXMediaCopySupport::protocol()));
    EXPECT_FALSE(message->queryQuorInterface(KXRunScriptActionValidation::protocol()));
    // An action without owner answers nothing of an object.
    auto loose = plat::make<KXQuitAction>();
    // The chain of questions starts at the owner. Without one, the interface, the undo manager and
    // the card are null, and none of these calls may fail.
    EXPECT_FALSE(loose->queryQuorInterface(KXUserObjectSupport::protocol()));
    EXPECT_FALSE(loose->undoManager());
    EXPECT_FALSE(loose->card());
}

TEST_F(Actor, ExportsTheActionsOfAnEventThatTheDocumentTypeTakes)
{
    auto exported = made<ActorTestExported>({ click() });
    auto other = made<KXQuitAction>({ click() });
    auto onArrival = made<ActorTestExported>({ arrive() });
    // Each action tests one condition: the first runs on a click but is not exported, the last is
    // exported but runs on arriving, and only the middle one meets both.
    actor()->setActions({ other, exported, onArrival });
    auto context = plat::make<ActorTestExport>();
    plat::Array representations = actor()->actionsHTML5RepresentationForEventInContext(click(), context.get());
    ASSERT_EQ(representations.size(), 1u);
    // The dictionary is compared whole, so an action without settings of its own exports its type
    // and nothing else.
    EXPECT_EQ(representations[0], plat::Value::dict({ { "type", "ActorTestExported" } }));
    EXPECT_TRUE(actor()->nonCardObjectRepsInContext(context.get()).empty());
}

TEST_F(Actor, SettingNoActionRemovesEveryActionWithItsEventsAndUndoGivesThemBack)
{
    auto a = made<KXPlayAnimationAction>({ click(), arrive() });
    auto b = made<KXShowMessageAction>({ click() });
    actor()->setActions({ a, b });
    // The type given is the base of the listed actions, and types are matched through base
    // classes, so this one call empties the list, whatever kinds it holds.
    step([&] { actor()->removeQuorActionsOfType("KXAction"); });
    EXPECT_EQ(undo()->undoActionName(), "Set None Action");
    EXPECT_TRUE(actor()->quorActions().empty());
    undo()->undo();
    // One undo restores the whole list in its order, and the counts below show that the first
    // action has both its events again, not just the one it shares with the second.
    EXPECT_EQ(actor()->quorActions(), (Actions { a, b }));
    EXPECT_EQ(a->events().size(), 2u);
    EXPECT_EQ(b->events().size(), 1u);
    // Redo must repeat the removal from the restored state, which shows that the undo registered
    // its own way back.
    undo()->redo();
    EXPECT_TRUE(actor()->quorActions().empty());
}
