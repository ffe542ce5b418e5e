// The key mapper, the sequencer, the pause and the movie controller on a card of buttons, in
// virtual time: which key events press which objects, steps run after their delays (hidden
// objects, deleted ones, an object named twice), a pause that delays its queue or ends at a
// click, transport commands and the movie's report; flattening; stored, exchange and web forms,
// and stored values of the wrong kind.
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXKeyMapperAction.h"
#include "deckcore/library/KXPauseAction.h"
#include "deckcore/library/KXSequencerAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Event.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace documenttest;
using namespace actiontest;

namespace {

// Sets just the type, the characters and the modifiers; the other event fields keep their
// defaults, so a lookup with this event can depend on nothing else a test chose.
plat::Ref<plat::Event> keyDown(const std::string& characters, uint64_t modifiers = 0)
{
    plat::Event::Fields fields;
    fields.type = plat::EventType::KeyDown;
    fields.characters = characters;
    fields.modifierFlags = modifiers;
    return plat::Event::create(fields);
}

// A null object, character or code leaves its key out of the record instead of storing a null, so
// record(a, {}, 0xF700) names its key by code alone. The Command flag is written in both states.
plat::Value record(KXButtonObject* object, plat::Value character, plat::Value code = {}, bool command = false)
{
    plat::Dictionary entry;
    if (object) entry.set(KXKeyMapperActionObjectUIDKey, object->UID()->stringValue());
    if (!character.isNull()) entry.set(KXKeyMapperActionCharacterKey, character);
    if (!code.isNull()) entry.set(KXKeyMapperActionCharacterCodeKey, code);
    entry.set(KXKeyMapperActionUseCommandKeyKey, command);
    return plat::Value(std::move(entry));
}

// Start of virtual time in seconds; at() counts from here, so at(0.5) sets the clock to 1000.5.
constexpr double kStart = 1000;

// A stack with one card and the buttons A, B and C, shown in an active context under a clock that
// moves when a test says so. Tests start actions by hand and then read two records: the action log
// for what the buttons ran, and the finish notifications for what ended.
class KeysAndTiming : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // The log is reached through a free function and outlives a single test, so it is emptied
        // before and after.
        resetActionLog();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        // The card has to exist by now, since addButton() puts the button on it.
        for (const char* title : { "A", "B", "C" }) addButton(title);
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        // Notes the sender of each finish as it is posted. Several tests count finishes straight
        // after startInContext(), with no main pass between, so this must not be put off to a
        // later turn.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // The observer's block holds this fixture, so it goes first; a finish posted while the
        // context is deactivated is then no longer recorded. The base class is torn down last
        // because the context belongs to its document.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        context->deactivate();
        resetActionLog();
        DocumentTestBase::TearDown();
    }

    // A button whose click (the default event) runs a test action named after it that finishes
    // at once, or when told.
    KXButtonObject* addButton(const std::string& title, bool told = false)
    {
        auto button = KXUserObject::defaultObject<KXButtonObject>();
        button->setTitle(title);
        plat::query<KXMutableObjectAttributes>(button.get())->setQuorName(title);
        card->addChild(button.get());
        plat::Ref<TestAction> run = makeAction(title, { .told = told });
        run->addActionEvent(KXActionEvent::click());
        button->actor()->setActions({ run });
        // The title is also the map key, so a second button with the same title would take over
        // the entry. The map's reference keeps the returned bare pointer usable after the local
        // one is gone.
        buttons[title] = button;
        return button.get();
    }
    // Gives the card a list holding just this action, so a later call takes the place of an
    // earlier one; the returned reference keeps the action alive for the test. Sitting on the
    // card's actor also gives the action its way to the document, which the undo test needs.
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->addActionEvent(KXActionEvent::arrive());
        card->actor()->setActions({ action });
        return action;
    }
    // Takes a time since kStart, not a step: at(0.49) followed by at(0.5) moves the clock by 0.01
    // s. The main pass afterwards is what lets work that has become due run, so a changed clock
    // alone would show nothing.
    void at(double seconds)
    {
        clock->advanceTo(plat::Date { kStart + seconds });
        EXPECT_TRUE(quortest::runMainPass());
    }
    // Compares addresses, so it counts the finishes of this very action and not those of an equal
    // one.
    size_t finishesOf(plat::Object* action) const { return std::count(finished.begin(), finished.end(), action); }
    // Names of the started test actions in the order they began. rfind() with position 0 matches
    // at the beginning of the entry only, and 6 is the length of "start ", so "start A" gives "A".
    std::vector<std::string> starts() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : actionLog().entries)
            if (entry.rfind("start ", 0) == 0) out.push_back(entry.substr(6));
        return out;
    }

    // Declaration order matters here: the clock is made first, useClock installs it, and the
    // document and stack are created after that, already in virtual time.
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { kStart }, false);
    plat::ScopedClock useClock { clock };
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    std::map<std::string, plat::Ref<KXButtonObject>> buttons;
    plat::Ref<KXActionExecutionContext> context;
    // Bare pointers in order of arrival, kept for comparison and not followed.
    std::vector<plat::Object*> finished;
};

} // namespace

// MARK: Key mapper

TEST_F(KeysAndTiming, KeyEventsPressTheObjectsTheirStoredCharactersImply)
{
    KXButtonObject* a = buttons["A"].get();
    KXButtonObject* b = buttons["B"].get();
    auto mapper = attached(plat::make<KXKeyMapperAction>());
    mapper->setKeyMappings({ record(a, "A"), record(b, "a"), record(a, "*"), record(a, "+"), record(b, "!"),
        record(b, "c", {}, true), record(a, {}, 0xF700) });
    mapper->startInContext(context.get());
    // The mapper ends inside its own start, yet the keys it installed stay in the context. The
    // lookups below rely on that.
    EXPECT_EQ(finishesOf(mapper.get()), 1u);

    using namespace plat::EventModifier;
    // A null pressed means that the event must find no object. The bytes EF 9C 80 are UTF-8 for
    // U+F700, the code of the last record above. F0 9F 98 80 is U+1F600, which lies above 0xFFFF
    // and takes two UTF-16 units, so it cannot be a key, just as "ab" and the empty string cannot.
    const struct {
        const char* characters;
        uint64_t modifiers;
        KXButtonObject* pressed;
    } cases[] = {
        { "A", Shift, a }, { "A", CapsLock, a }, { "A", 0, nullptr }, // "A" needs Shift or Caps Lock
        { "a", 0, b }, { "a", Shift, nullptr }, // "a" neither
        { "*", 0, a }, { "*", Shift, a }, { "+", 0, a }, { "+", CapsLock, a }, // either
        { "!", Shift, b }, { "!", 0, nullptr }, // "!" Shift
        { "a", Control, nullptr }, { "a", Option, nullptr }, { "A", Shift | Option, nullptr }, // never
        { "c", Command, b }, { "c", 0, nullptr }, // Command only with a record that wants it
        { "\xEF\x9C\x80", Function, a }, // the Up arrow, mapped by its code
        { "ab", 0, nullptr }, { "", 0, nullptr }, { "\xF0\x9F\x98\x80", 0, nullptr }, // not one unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.characters + "\" " + std::to_string(c.modifiers));
        EXPECT_EQ(context->interactiveObjectForKeyEvent(keyDown(c.characters, c.modifiers).get()), c.pressed);
    }

    // The key's value: equal keys hash alike (character << 16, + 256 for Command, + 1 for Shift).
    plat::Ref<KXKeyMapping> key = KXKeyMapping::keyMappingForEvent(keyDown("!", Shift | Command).get());
    ASSERT_TRUE(key);
    // '!' is 33, so the sum is 33 * 65536 + 256 + 1 = 2162945. The two flags sit below bit 16 and
    // cannot run into the character.
    EXPECT_EQ(key->hash(), (size_t('!') << 16) + 256 + 1);
    EXPECT_TRUE(key->isEqual(KXKeyMapping::keyMappingWithCharacter('!', true, true).get()));
    // A copy is the key itself, which holds up as long as a key does not change once made.
    EXPECT_EQ(key->copyObject().get(), key.get());
}

TEST_F(KeysAndTiming, TheLaterRecordWinsAndTitleOnlyRecordsGetUIDsWithoutUndo)
{
    KXButtonObject* a = buttons["A"].get();
    auto gone = KXUserObject::defaultObject<KXButtonObject>();
    auto mapper = attached(plat::make<KXKeyMapperAction>());
    // Names its object by title alone. The mapper has to look up button C and write its UID into
    // the record.
    plat::Value titled
        = plat::Value::dict({ { KXKeyMapperActionObjectTitleKey, "C" }, { KXKeyMapperActionCharacterKey, "t" } });
    // A record of an object not in the stack, and a code that is no 16-bit character (logged).
    mapper->setKeyMappings(
        { record(a, "k"), record(buttons["B"].get(), "k"), titled, record(gone.get(), "g"), record(a, {}, 0x10000) });
    plat::UndoManager* undo = mapper->undoManager();
    ASSERT_TRUE(undo);
    // setKeyMappings() has registered an undo step of its own; without clearing it, the check
    // after the start could not tell whether filling in the UID added another.
    undo->removeAllActions();
    mapper->startInContext(context.get());
    EXPECT_FALSE(undo->canUndo());
    // A real change is one undo step.
    mapper->setKeyMappings({ record(a, "k") });
    EXPECT_TRUE(undo->canUndo());
    undo->undo();
    // Undo brings back the five records, and the third still has the UID that was filled in:
    // completing a record belongs to the table and is not an edit the user could take back.
    EXPECT_EQ(mapper->keyMappings().size(), 5u);
    EXPECT_EQ(mapper->keyMappings()[2][KXKeyMapperActionObjectUIDKey].asString(), buttons["C"]->UID()->stringValue());
    EXPECT_FALSE(mapper->isKeyMappingsWithoutUIDKey());
    // Five records leave two keys. The two for "k" fall together, the one for "g" has no object in
    // the stack, and 0x10000 is one more than 16 bits can hold.
    EXPECT_EQ(context->keyMappings().size(), 2u); // "k" once (for B), "t"
    EXPECT_EQ(context->interactiveObjectForKeyEvent(keyDown("k").get()), buttons["B"].get());
    EXPECT_EQ(context->interactiveObjectForKeyEvent(keyDown("t").get()), buttons["C"].get());
    EXPECT_EQ(context->interactiveObjectForKeyEvent(keyDown("g").get()), nullptr);

    // Another key mapper's table replaces this one.
    auto other = plat::make<KXKeyMapperAction>();
    // Both mappers stay on the card, so it is the start of the second, not the removal of the
    // first, that clears "k".
    card->actor()->setActions({ mapper, other });
    other->setKeyMappings({ record(a, "z") });
    other->startInContext(context.get());
    EXPECT_EQ(context->interactiveObjectForKeyEvent(keyDown("k").get()), nullptr);
    EXPECT_EQ(context->interactiveObjectForKeyEvent(keyDown("z").get()), a);
}

TEST(KeyMapperAction, FlatteningKeepsTheKeyOfTheFirstMergedObjectForTheImage)
{
    const std::string A = "11111111-1111-1111-1111-111111111111", B = "22222222-2222-2222-2222-222222222222",
                      C = "33333333-3333-3333-3333-333333333333", P = "99999999-9999-9999-9999-999999999999";
    // Unlike record(), writes no Command flag and takes the UID as text, so the results can be
    // compared with whole dictionaries.
    auto rec = [](const std::string& uid, const char* character) {
        return plat::Value::dict(
            { { KXKeyMapperActionObjectUIDKey, uid }, { KXKeyMapperActionCharacterKey, character } });
    };
    plat::Ref<KXUID> picture = KXUID::UIDWithString(P);
    // The first list says which objects were merged, the second in what order their records are
    // tried when one is picked for the image.
    const std::vector<std::string> replaced { B, C }, byPriority { C, B };

    // [x A, y B, z C], B and C merged with C first: [x A, z image].
    auto mapper = plat::make<KXKeyMapperAction>();
    mapper->setKeyMappings({ rec(A, "x"), rec(B, "y"), rec(C, "z") });
    // A is not among the merged, so its record is copied as it stands. For the image C is tried
    // before B, so "z" survives under the UID P and B's "y" is dropped.
    plat::Ref<KXAction> copied
        = mapper->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, picture.get());
    auto* copy = plat::objectCast<KXKeyMapperAction>(copied.get());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->keyMappings().size(), 2u);
    EXPECT_EQ(copy->keyMappings()[0], rec(A, "x"));
    EXPECT_EQ(copy->keyMappings()[1], rec(P, "z"));

    // Folding another in: the image is mapped already, so only records of objects the copy does
    // not map and that were not merged come in.
    auto other = plat::make<KXKeyMapperAction>();
    const std::string D = "44444444-4444-4444-4444-444444444444";
    other->setKeyMappings({ rec(B, "b"), rec(A, "w"), rec(D, "d") });
    // The copy maps A and P by now. Of the other's records, "b" belongs to the merged B and the
    // image has its key, "w" is for A, which has one too, and so only "d" for D is added.
    copy->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        other.get(), &replaced, byPriority, picture.get());
    ASSERT_EQ(copy->keyMappings().size(), 3u);
    EXPECT_EQ(copy->keyMappings()[2], rec(D, "d"));
    // A receiver without the image takes the other's record of the first merged object for it.
    auto plain = plat::make<KXKeyMapperAction>();
    plain->setKeyMappings({ rec(A, "x") });
    // C comes first in priority but the other mapper has no record of it, so the next, B, supplies
    // "b" for the image. "w" is again dropped because A is mapped to "x".
    plain->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        other.get(), &replaced, byPriority, picture.get());
    ASSERT_EQ(plain->keyMappings().size(), 3u);
    EXPECT_EQ(plain->keyMappings()[1], rec(P, "b"));
    EXPECT_EQ(plain->keyMappings()[2], rec(D, "d"));
}

TEST(KeyMapperAction, StoredAndWebFormsAndValuesOfTheWrongKind)
{
    auto mapper = plat::make<KXKeyMapperAction>();
    const std::string uid = "11111111-1111-1111-1111-111111111111";
    // One record by code with Command and one by character without, so that both ways of naming a
    // key and both flag values pass through the forms below.
    mapper->setKeyMappings(
        { plat::Value::dict({ { KXKeyMapperActionObjectUIDKey, uid }, { KXKeyMapperActionCharacterCodeKey, 0xF704 },
              { KXKeyMapperActionUseCommandKeyKey, true } }),
            plat::Value::dict({ { KXKeyMapperActionObjectUIDKey, uid }, { KXKeyMapperActionCharacterKey, "q" },
                { KXKeyMapperActionUseCommandKeyKey, false } }) });
    // Starting the mapper is over at once, so the flag is fixed and cannot be switched off.
    EXPECT_TRUE(mapper->isSynchronous());
    EXPECT_FALSE(mapper->canChangeSynchronousFlag());

    // Stored unchanged under "keyMappings", and read back so.
    plat::Value stored = extraDictionaryRepresentation(mapper.get());
    EXPECT_EQ(stored["keyMappings"], plat::Value(mapper->keyMappings()));
    auto loaded = objectWithExtraDictionary<KXKeyMapperAction>(stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->keyMappings(), mapper->keyMappings());

    // The web form: the key's name for a code that has one, flags as "1" and "0".
    plat::Value web = mapper->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_EQ(web["mappings"].count(), 2u);
    EXPECT_EQ(web["mappings"][0][KXKeyMapperActionCharacterKey].asString(), "F1");
    EXPECT_EQ(web["mappings"][0][KXKeyMapperActionUseCommandKeyKey].asString(), "1");
    // The name takes the place of the code, so a reader of the web form does not have to choose
    // between the two.
    EXPECT_FALSE(web["mappings"][0].asDictionary().contains(KXKeyMapperActionCharacterCodeKey));
    EXPECT_EQ(web["mappings"][1][KXKeyMapperActionCharacterKey].asString(), "q");
    EXPECT_EQ(web["mappings"][1][KXKeyMapperActionUseCommandKeyKey].asString(), "0");
    EXPECT_FALSE(mapper->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));
    // F1 is 0xF704, and names run on from there: 0xF712 is 14 further, F15. The next code has no
    // name, which comes back as an empty optional and not as an empty string.
    EXPECT_EQ(KXKeyMapperAction::specialStringKeyFromCode(0xF712), "F15");
    EXPECT_EQ(KXKeyMapperAction::specialStringKeyFromCode(0xF713), std::nullopt);

    // A list that is no list loads as no keys; records of the wrong kind run as nothing.
    auto bad = objectWithExtraDictionary<KXKeyMapperAction>(
        plat::Value::dict({ { "EXClassName", "KXKeyMapperAction" }, { "keyMappings", "junk" } }));
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->keyMappings().empty());
    // Three kinds of damage: an entry that is no dictionary, a code that is no number, and a code
    // below zero. Setting them must not fail, nor must starting without a context.
    bad->setKeyMappings({ plat::Value(3), plat::Value::dict({ { KXKeyMapperActionCharacterCodeKey, "many" } }),
        plat::Value::dict({ { KXKeyMapperActionCharacterCodeKey, -1 } }) });
    bad->startInContext(nullptr);
    // The bare 3 is left out; the two dictionaries are still written although neither code is
    // usable.
    EXPECT_EQ(bad->HTML5DictionaryRepresentationInContext(nullptr)["mappings"].count(), 2u);
}

// MARK: Sequencer

TEST_F(KeysAndTiming, StepsRunAfterTheirDelaysAndTheRunEndsAfterTheLast)
{
    // With no items there is nothing to run, and isValid() says so.
    auto sequencer = attached(plat::make<KXSequencerAction>());
    EXPECT_FALSE(sequencer->isValid());
    // The items are deliberately out of time order, C, A, B with delays 1, 0 and 0.5, so the order
    // of the starts shows that the delay decides and not the place in the list.
    sequencer->setSequenceItems({ KXSequenceItem::initWithUIDWithDelay(buttons["C"]->UID(), 1),
        KXSequenceItem::initWithUIDWithDelay(buttons["A"]->UID(), 0),
        KXSequenceItem::initWithUIDWithDelay(buttons["B"]->UID(), 0.5f) });
    EXPECT_TRUE(sequencer->isValid());
    sequencer->startInContext(context.get());
    // The clock does not move, but a step with delay 0 needs the main pass to have started for
    // certain.
    at(0);
    EXPECT_EQ(starts(), std::vector<std::string> { "A" });
    at(0.49);
    EXPECT_EQ(starts(), std::vector<std::string> { "A" });
    at(0.5);
    EXPECT_EQ(starts(), (std::vector<std::string> { "A", "B" }));
    // A and B have run and finished at once, but C is still to come, so the sequencer must not
    // count itself done.
    EXPECT_EQ(finishesOf(sequencer.get()), 0u);
    at(1);
    EXPECT_EQ(starts(), (std::vector<std::string> { "A", "B", "C" }));
    // C began during the pass inside at(1). One more pass gives its end time to reach the
    // sequencer, and the finish is required only after that.
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(finishesOf(sequencer.get()), 1u);
    EXPECT_FALSE(sequencer->isRunning());
}

TEST_F(KeysAndTiming, AnObjectNamedTwiceEndsTheRunOnlyAfterItsSecondStep)
{
    // Told actions: each run of A waits until the test finishes it.
    addButton("Slow", true);
    auto sequencer = attached(plat::make<KXSequencerAction>());
    // Delays 0 and 1 for the same button: the first run will be over long before the second is
    // due, leaving a gap in which nothing is running.
    sequencer->setSequenceItems({ KXSequenceItem::initWithUIDWithDelay(buttons["Slow"]->UID(), 0),
        KXSequenceItem::initWithUIDWithDelay(buttons["Slow"]->UID(), 1) });
    sequencer->startInContext(context.get());
    at(0);
    // Ends the first run by hand while the second step is still waiting.
    ASSERT_TRUE(finishWaiting("Slow"));
    at(0.5);
    EXPECT_EQ(finishesOf(sequencer.get()), 0u);
    // The object counts as running through the gap. If the first finish simply struck it from the
    // list, the list would be empty at 0.5 s and the sequencer would end with a step left.
    EXPECT_EQ(sequencer->objectsWithRunningActions().size(), 1u);
    at(1);
    EXPECT_EQ(starts(), (std::vector<std::string> { "Slow", "Slow" }));
    // The second run now ends, and with no step outstanding the next pass brings the one finish.
    ASSERT_TRUE(finishWaiting("Slow"));
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(finishesOf(sequencer.get()), 1u);
}

TEST_F(KeysAndTiming, ItemsOfDeletedObjectsEndTheRunNextTurnAndHiddenObjectsRunOnlyWhenShownInTime)
{
    // Deleted objects: nothing starts, and the finish comes on the next turn, not inside the start.
    auto gone = KXUserObject::defaultObject<KXButtonObject>();
    // The button was not put on the card, so its UID leads to no object in the stack, as after a
    // deletion.
    auto sequencer = attached(plat::make<KXSequencerAction>());
    sequencer->setSequenceItems({ KXSequenceItem::initWithUIDWithDelay(gone->UID(), 0) });
    sequencer->startInContext(context.get());
    EXPECT_EQ(finishesOf(sequencer.get()), 0u);
    EXPECT_TRUE(quortest::runMainPass());
    EXPECT_EQ(finishesOf(sequencer.get()), 1u);
    // Running does not tidy the list: an item without an object stays where it is.
    EXPECT_EQ(sequencer->sequenceItems().size(), 1u); // kept

    // C is hidden; A's click shows it. With A's step after C's, C is skipped; at or before, it runs.
    plat::query<KXMutableCardObjectAttributes>(buttons["C"].get())->setHiddenInPlayer(true);
    auto shows = plat::make<KXShowHideObjectAction>();
    shows->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        buttons["C"]->UID(), KXShowVisibilityAction, nullptr, nullptr);
    shows->addActionEvent(KXActionEvent::click());
    // The show action takes the place of A's test action, so a click on A now makes C visible.
    buttons["A"]->actor()->setActions({ shows });
    // C's step is at 1 s. With A at 2 s C is still hidden when its turn comes; with A at 0.5 s it
    // has been shown by then.
    for (float showAt : { 2.0f, 0.5f }) {
        SCOPED_TRACE(showAt);
        sequencer->setSequenceItems({ KXSequenceItem::initWithUIDWithDelay(buttons["C"]->UID(), 1),
            KXSequenceItem::initWithUIDWithDelay(buttons["A"]->UID(), showAt) });
        std::vector<plat::Ref<plat::Object>> objects;
        std::vector<double> delays;
        // Works out which steps would run without starting them, so no clock is needed. Objects
        // and delays are filled side by side.
        sequencer->getObjectsDelaysForSequenceItems(&objects, &delays, sequencer->sequenceItems());
        const bool runsC = showAt <= 1;
        ASSERT_EQ(objects.size(), runsC ? 2u : 1u);
        // With 0.5 both are in the result and C is in front although A runs earlier: the result
        // keeps the order of the items and does not sort by delay.
        EXPECT_EQ(objects.front().get(), runsC ? buttons["C"].get() : buttons["A"].get());
    }
}

TEST_F(KeysAndTiming, SequencerFormsOldStacksAndFlattening)
{
    plat::Ref<KXUID> a = buttons["A"]->UID(), b = buttons["B"]->UID();
    auto sequencer = attached(plat::make<KXSequencerAction>());
    // 0.126 has a third decimal on purpose: it tells the exact stored form from the rounded ones.
    sequencer->setSequenceItems(
        { KXSequenceItem::initWithUIDWithDelay(a.get(), 1.5f), KXSequenceItem::initWithUIDWithDelay(b.get(), 0.126f) });

    // Stored items read back; the exchange element and the web form round delays to hundredths.
    auto loaded = objectWithExtraDictionary<KXSequencerAction>(extraDictionaryRepresentation(sequencer.get()));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->sequenceItems().size(), 2u);
    // The stored form keeps the float as it is, so an exact comparison is right here.
    EXPECT_EQ(loaded->sequenceItems()[1]->delay(), 0.126f);
    EXPECT_TRUE(loaded->sequenceItems()[0]->objectUID()->isEqual(a.get()));
    KXXMLElement element = sequencer->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actSequencer");
    ASSERT_EQ(element.children.size(), 2u);
    EXPECT_EQ(*element.children[1].attribute("delay"), "0.13");
    auto imported = plat::make<KXSequencerAction>();
    // Going through the element loses precision: 0.126 was written as "0.13", and 0.13 is what
    // comes back.
    imported->importFromXMLElementRepresentationInContext(element, nullptr);
    ASSERT_EQ(imported->sequenceItems().size(), 2u);
    EXPECT_FLOAT_EQ(imported->sequenceItems()[1]->delay(), 0.13f);
    plat::Value web = sequencer->HTML5DictionaryRepresentationInContext(nullptr);
    // The delay is text with two decimals, so 1.5 is padded to "1.50".
    EXPECT_EQ(web["sequenceItems"][0]["delay"].asString(), "1.50");
    EXPECT_EQ(web["sequenceItems"][0]["object"].asString(), a->stringValue());

    // The older form: UIDs only, the delays from the objects' actors once the document is bound.
    buttons["B"]->actor()->setDelay(2.5);
    auto old = objectWithExtraDictionary<KXSequencerAction>(plat::Value::dict({ { "EXClassName", "KXSequencerAction" },
        { "objectUIDs-EXConformedCollection",
            plat::Value::array(
                { extraDictionaryRepresentation(a.get()), extraDictionaryRepresentation(b.get()) }) } }));
    ASSERT_TRUE(old);
    // Has to come before the conversion, which reads the delays from the actors and so must be
    // able to reach the objects behind the UIDs.
    card->actor()->setActions({ old });
    EXPECT_TRUE(old->isOldFormat());
    old->convertOldVersionAttributesIfNeeded();
    ASSERT_EQ(old->sequenceItems().size(), 2u);
    EXPECT_EQ(old->sequenceItems()[0]->delay(), 0);
    EXPECT_EQ(old->sequenceItems()[1]->delay(), 2.5f);
    // Once converted it no longer reports the old format, so a second call has nothing to do.
    EXPECT_FALSE(old->isOldFormat());

    // Delays that are no time load as 0; a list that is no list loads as none.
    auto bad = objectWithExtraDictionary<KXSequencerAction>(plat::Value::dict({ { "EXClassName", "KXSequencerAction" },
        { "sequenceItems",
            plat::Value::array({ plat::Value::dict({ { "objectUID", a->stringValue() }, { "delay", NAN } }),
                plat::Value::dict({ { "objectUID", "no uid" }, { "delay", -4 } }), plat::Value(7) }) } }));
    ASSERT_TRUE(bad);
    // Three entries give two items: the bare 7 is dropped, while the dictionaries are kept with
    // their bad parts replaced. NaN and -4 both become 0, and the unreadable UID becomes null.
    ASSERT_EQ(bad->sequenceItems().size(), 2u);
    EXPECT_EQ(bad->sequenceItems()[0]->delay(), 0);
    EXPECT_EQ(bad->sequenceItems()[1]->delay(), 0);
    EXPECT_EQ(bad->sequenceItems()[1]->objectUID(), nullptr);

    // Flattening A and B: no item left, no sequencer; other items stay, and a second folds in.
    const std::vector<std::string> both { a->stringValue(), b->stringValue() }, onlyB { b->stringValue() };
    // With A and B both merged no item is left, and the result is a null reference and not an
    // empty sequencer.
    EXPECT_FALSE(sequencer->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(both, both, nullptr));
    plat::Ref<KXAction> copied
        = sequencer->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(onlyB, onlyB, nullptr);
    auto* copy = plat::objectCast<KXSequencerAction>(copied.get());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->sequenceItems().size(), 1u);
    // The copy holds A's item. From the other sequencer B is left out as merged and A is taken
    // over, so A is now listed twice: unlike key records, items of an object already present are
    // added.
    copy->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(sequencer.get(), &onlyB, onlyB, nullptr);
    EXPECT_EQ(copy->sequenceItems().size(), 2u);
}

// MARK: Pause

TEST_F(KeysAndTiming, APauseDelaysTheNextActionOfItsQueueAndAClickEndsIt)
{
    // The pause runs before the button's own action.
    plat::Dictionary first { { "RunTestAction",
        plat::Value::dict({ { "synchronous", true }, { "hasHigherPriority", true } }) } };
    // A named local, so the order stays in force until the test ends. It ranks the pause above the
    // test action and makes it synchronous towards it, so "after" has to wait for the pause.
    KXActionQueue::ScopedActionsOrder order(plat::Dictionary { { "KXPauseAction", plat::Value(first) } });
    auto pause = plat::make<KXPauseAction>();
    EXPECT_EQ(pause->pauseDuration(), 0.1);
    pause->addActionEvent(KXActionEvent::click());
    plat::Ref<TestAction> after = makeAction("after");
    after->addActionEvent(KXActionEvent::click());
    // Both actions answer the same click and so land in one queue, which is what makes the second
    // wait.
    buttons["A"]->actor()->setActions({ pause, after });
    context->runActionsForObject(buttons["A"].get());
    // Just short of the default 0.1 s: the pause still holds the queue.
    at(0.09);
    EXPECT_TRUE(starts().empty());
    at(0.1);
    EXPECT_EQ(starts(), std::vector<std::string> { "after" });

    // A click ends a 10 s pause at once, with one finish; the timer does not end it again, and
    // a stop of a pause that has finished does nothing.
    auto waits = attached(KXPauseAction::initWithDuration(10));
    // The clock stands at 0.1, so this pause would end by itself at 10.1.
    waits->startInContext(context.get());
    // The context keeps the running pause at hand; the click below goes to the context and not to
    // the action.
    EXPECT_EQ(context->currentPauseAction(), waits.get());
    at(1);
    EXPECT_EQ(finishesOf(waits.get()), 0u);
    context->handleClickInInteractiveLayer();
    EXPECT_EQ(finishesOf(waits.get()), 1u);
    // Well past 10.1, when the timer would have been due. The count stays at 1, so a finished
    // pause does not report twice.
    at(11);
    EXPECT_EQ(finishesOf(waits.get()), 1u);
    // A duration of 0 still goes through the clock and ends in the next main pass; at(11) leaves
    // the time where it is and just runs that pass.
    auto fired = attached(KXPauseAction::initWithDuration(0));
    fired->startInContext(context.get());
    at(11);
    EXPECT_EQ(finishesOf(fired.get()), 1u);
    // The timer has ended this one, so a late stop must not post a second finish.
    fired->stop(context.get());
    EXPECT_EQ(finishesOf(fired.get()), 1u);
}

TEST(PauseAction, FormsAndDurationsThatAreNoTime)
{
    auto pause = KXPauseAction::initWithDuration(1.5);
    KXXMLElement element = pause->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actPause");
    EXPECT_EQ(*element.attribute("pauseDuration"), "1.50");
    auto read = plat::make<KXPauseAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(read->pauseDuration(), 1.5);
    // "nan" can be read as a number, so it is not enough that the text parses. The import keeps
    // the 1.5 the object had and does not go back to the default.
    element.setAttribute("pauseDuration", "nan");
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(read->pauseDuration(), 1.5);
    EXPECT_TRUE(read->isSynchronous());

    // Not a number, negative, text and a list. A loaded object has no earlier value to keep, so
    // here the default is used.
    for (const plat::Value& value :
        { plat::Value(NAN), plat::Value(-1), plat::Value("soon"), plat::Value::array({}) }) {
        SCOPED_TRACE(value.description());
        auto loaded = objectWithExtraDictionary<KXPauseAction>(
            plat::Value::dict({ { "EXClassName", "KXPauseAction" }, { "pauseDuration", value } }));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->pauseDuration(), KXPauseAction::kDefaultDuration);
    }
    auto stored = objectWithExtraDictionary<KXPauseAction>(extraDictionaryRepresentation(pause.get()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pauseDuration(), 1.5);
}

// MARK: Movie controller

namespace {
// A movie object that plays when told and tells its starter when it stops.
class TransportTestMovie : public KXShadowedObject,
                           public KXMovieObjectAttributes,
                           public KXExtendedPlayableObjectAttributes {
    // Nothing is really played: having a starter is what counts as playing, and time moves by the
    // step commands or by being set. That lets a test see who started the movie and end it at a
    // chosen moment.
    QUOR_OBJECT(TransportTestMovie, KXShadowedObject)
public:
    KXNewMedia* media() override { return nullptr; }
    bool isQuorPlaying() override { return starter != nullptr; }
    void quorStart(plat::Object* requestor) override
    {
        // Stopping first tells an earlier starter that its play is over before the new one takes
        // its place; otherwise it would wait for a stop that never reaches it.
        quorStop();
        starter = requestor;
    }
    void quorStop() override
    {
        // The starter is moved out before it is told, so the movie already counts as stopped when
        // the listener looks at it, and a stop from inside the call finds nobody to tell. The
        // local reference keeps the listener alive meanwhile.
        plat::Ref<plat::Object> told = std::move(starter);
        if (auto* listener = dynamic_cast<KXPlayableObjectStarter*>(told.get()))
            listener->quorPlayableObjectDidStop(this);
    }
    // The startup mode, and the rate below, are ignored; both end in the plain start.
    void quorStartStartupMode(plat::Object* s, int32_t) override { quorStart(s); }
    void quorStartAtRateStartupMode(plat::Object* s, float, int32_t) override { quorStart(s); }
    plat::Object* quorStarter() override { return starter.get(); }
    double quorCurrentTime() override { return time; }
    void setQuorCurrentTime(double seconds) override { time = seconds; }
    void quorStepForward() override { time += 1; }
    void quorStepBack() override { time -= 1; }
    KXTimeRange quorPlayRange() override { return {}; }
    void setQuorPlayRange(KXTimeRange) override { }
    // Differs from the initial time of 5, so that a reset can be told from doing nothing.
    double quorStartTime() override { return 2; }
    void setQuorStartTime(double) override { }
    double quorDuration() override { return 10; }
    uint32_t quorPlayCount() override { return 1; }
    void setQuorPlayCount(uint32_t) override { }
    KXUID* quorPlayableObjectUID() override { return nullptr; }
    std::string quorPlayableObjectName() override { return {}; }

    plat::Ref<plat::Object> starter;
    double time = 5;
};
} // namespace
QUOR_DEFINE_CLASS(TransportTestMovie, "TransportTestMovie", [](plat::Class& c) {
    // Three protocols are adopted although the class names two of them as bases: the general
    // playable one is listed for itself.
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
})

TEST_F(KeysAndTiming, TransportCommandsActOnTheCardsMovieAndAPlayLastsUntilItStops)
{
    // Makes a fresh action for the command and puts it on the card alone. The action that had the
    // place before lives on through the reference the test holds.
    auto controller = [&](int32_t command) {
        auto action = plat::make<KXMovieControllerAction>();
        action->setMovieCommand(command);
        card->actor()->setActions({ action });
        return action;
    };
    // Without a movie every command ends at once.
    for (int32_t command : { 0, 5, 1 }) {
        auto action = controller(command);
        action->startInContext(context.get());
        EXPECT_EQ(finishesOf(action.get()), 1u) << command;
    }
    auto movie = KXUserObject::defaultObject<TransportTestMovie>();
    card->addChild(movie.get());

    auto play = controller(KXMovieControllerAction::Play);
    play->startInContext(context.get());
    // The action makes itself the starter, and that is how it will hear of the stop.
    EXPECT_EQ(movie->starter.get(), play.get());
    EXPECT_EQ(finishesOf(play.get()), 0u);
    // "play" on a playing movie neither restarts it nor waits.
    auto again = controller(KXMovieControllerAction::Play);
    again->startInContext(context.get());
    EXPECT_EQ(finishesOf(again.get()), 1u);
    // The first action is still the starter; had the movie been restarted, it would have been told
    // of a stop and finished by now.
    EXPECT_EQ(movie->starter.get(), play.get());
    // "playPause" on the movie another action started pauses it and ends at once; the starter
    // hears of the stop and ends its own run.
    auto toggle = controller(KXMovieControllerAction::PlayPause);
    toggle->startInContext(context.get());
    EXPECT_EQ(finishesOf(toggle.get()), 1u);
    // Stopping through the toggle reaches the first action by way of the movie, which tells its
    // starter.
    EXPECT_EQ(finishesOf(play.get()), 1u);
    EXPECT_FALSE(movie->isQuorPlaying());
    // "playPause" on the stopped movie starts it and waits for its stop.
    toggle->startInContext(context.get());
    // The 1 is left over from the first run. This second run of the same action is still open.
    EXPECT_EQ(finishesOf(toggle.get()), 1u);
    EXPECT_EQ(movie->starter.get(), toggle.get());

    // Step forward stops it and advances; step back goes back; reset goes to the start time.
    const struct {
        int32_t command;
        double time;
    } steps[] = { { KXMovieControllerAction::StepForward, 6 }, { KXMovieControllerAction::StepBack, 5 },
        { KXMovieControllerAction::Reset, 2 }, { 9, 2 } };
    for (const auto& step : steps) {
        auto action = controller(step.command);
        action->startInContext(context.get());
        EXPECT_EQ(finishesOf(action.get()), 1u) << step.command;
        EXPECT_EQ(movie->time, step.time) << step.command;
        EXPECT_FALSE(movie->isQuorPlaying());
    }
    // The first finish came from pausing, the second when the step forward stopped the movie it
    // had started.
    EXPECT_EQ(finishesOf(toggle.get()), 2u); // its run ended with the step's stop
}

TEST(MovieControllerAction, CommandNamesAndForms)
{
    // 0 to 5 are the known commands. Numbers outside them, 7 and -1 here, are written as "play",
    // so the element holds a name that can be read back.
    const struct {
        int32_t command;
        const char* name;
    } names[] = { { 0, "play" }, { 1, "stop" }, { 2, "stepForward" }, { 3, "stepBack" }, { 4, "reset" },
        { 5, "playPause" }, { 7, "play" }, { -1, "play" } };
    for (const auto& n : names)
        EXPECT_EQ(KXMovieControllerAction::stringForXMLStoringFromMovieControllerCommandType(n.command), n.name);
    // An unknown name falls back to play as well, the counterpart of the last two rows.
    EXPECT_EQ(KXMovieControllerAction::movieControllerCommandTypeFromStringForXMLStoring("rewind"), 0);

    auto action = plat::make<KXMovieControllerAction>();
    action->setMovieCommand(3);
    KXXMLElement element = action->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(*element.attribute("commandType"), "stepBack");
    auto read = plat::make<KXMovieControllerAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(read->movieCommand(), 3);
    // The web form carries the number as text, where the element has the name.
    EXPECT_EQ(action->HTML5DictionaryRepresentationInContext(nullptr)["command"].asString(), "3");

    // "movieUID" of earlier stacks loads without effect; a command that is no number loads as play.
    auto loaded = objectWithExtraDictionary<KXMovieControllerAction>(
        plat::Value::dict({ { "EXClassName", "KXMovieControllerAction" },
            { "movieUID", "11111111-1111-1111-1111-111111111111" }, { "movieCommand", 4 } }));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->movieCommand(), 4);
    // The old key is accepted on loading but not written again, so it disappears once such a stack
    // is saved.
    EXPECT_FALSE(extraDictionaryRepresentation(loaded.get()).asDictionary().contains("movieUID"));
    // 1e12 is a number but does not fit in 32 bits; it must become 0 and not some cut-off
    // remainder.
    loaded = objectWithExtraDictionary<KXMovieControllerAction>(
        plat::Value::dict({ { "EXClassName", "KXMovieControllerAction" }, { "movieCommand", 1e12 } }));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->movieCommand(), 0);
}
