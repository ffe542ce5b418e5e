// The special-access actions on a card of system buttons, in virtual time: the scanner's timing,
// pass limit, held keys, clicks and Escape; the stepper's keys; the lister's delayed and repeated
// runs; buttons found afresh at every start; flattening; the stored, exchange and web forms.
#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXButtonListerAction.h"
#include "deckcore/library/KXButtonScannerAction.h"
#include "deckcore/library/KXButtonStepperAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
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

// Builds a keyboard event that carries its type, characters and key code, with the other fields
// left at their defaults. Most tests pass no code, so Space and the digits are told apart by their
// characters; Escape and Return are sent with a key code as well.
plat::Ref<plat::Event> key(plat::EventType type, const std::string& characters, uint16_t keyCode = 0)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.characters = characters;
    fields.keyCode = keyCode;
    return plat::Event::create(fields);
}
plat::Ref<plat::Event> keyDown(const std::string& characters, uint16_t keyCode = 0)
{
    return key(plat::EventType::KeyDown, characters, keyCode);
}
plat::Ref<plat::Event> keyUp(const std::string& characters, uint16_t keyCode = 0)
{
    return key(plat::EventType::KeyUp, characters, keyCode);
}
// A single left press with no position set, so where it falls plays no part: the actions under
// test act on the button that is highlighted, not on one under the pointer.
plat::Ref<plat::Event> click()
{
    plat::Event::Fields fields;
    fields.type = plat::EventType::LeftMouseDown;
    fields.clickCount = 1;
    return plat::Event::create(fields);
}

constexpr uint16_t kEscape = 53;
// The virtual clock and `origin` both begin at this value, so before any restart `at(0.25)` means
// the date 1000.25.
constexpr double kSpecialAccessActionsStart = 1000;

// Puts three buttons on the current card of a document whose action context is active, and records
// each finish notification. A test attaches one special-access action to the card, starts it in
// `context`, moves time with `at()` and feeds it events. It then compares the highlight, the
// shared action log and the recorded finishes.
class SpecialAccess : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        resetActionLog();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        // The order matters: the scanner begins with the last usable button, so with all three
        // usable it goes Three, Two, One. Buttons that a test adds later come after Three.
        for (const char* title : { "One", "Two", "Three" }) addButton(title);
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        // The observer is registered under `this` and its callback captures `this`, so TearDown
        // must remove it before the fixture is destroyed.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // Recording ends first, so finishes caused by the clean-up below no longer reach
        // `finished`.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // Button actions wait until they are told to finish, and a test may end with some still
        // waiting. The loop walks a copy, so the log's own list may change while they finish, and
        // the copied references keep the actions alive meanwhile. The cast relies on nothing but
        // TestActions being in that list.
        for (const auto& waiting : std::vector<plat::Ref<KXAction>>(actionLog().waiting))
            finishWaiting(static_cast<TestAction*>(waiting.get())->name());
        context->deactivate();
        resetActionLog();
        DocumentTestBase::TearDown();
    }

    // A button whose click runs a test action named after it, which waits to be finished.
    KXButtonObject* addButton(const std::string& title)
    {
        auto button = KXUserObject::defaultObject<KXButtonObject>();
        button->setTitle(title);
        card->addChild(button.get());
        plat::Ref<TestAction> run = makeAction(title, { .told = true });
        // Without the click event the action would not belong to a click, and choosing the button
        // would leave nothing in the log.
        run->addActionEvent(KXActionEvent::click());
        button->actor()->setActions({ run });
        // This reference keeps the button alive after a test takes it off the card, so `button()`
        // still finds it by title and its UID can still be read.
        buttons.push_back(button);
        return button.get();
    }
    // Searches the fixture's own list and not the card, so a button already removed from the card
    // is found too. With equal titles the first one added wins; an unknown title gives nullptr.
    KXButtonObject* button(const std::string& title)
    {
        for (const auto& b : buttons)
            if (b->title() == title) return b.get();
        return nullptr;
    }
    // The action, held by the card's actor (so that it finds its card).
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        // The actor gets a list holding just this action, so a test has one special-access action
        // on its card at a time. The tests start it by hand with `startInContext` and do not wait
        // for the arrive event.
        action->addActionEvent(KXActionEvent::arrive());
        card->actor()->setActions({ action });
        return action;
    }
    // The title of the button the action highlights, "" for none; the highlight shown by the
    // button must agree.
    std::string highlighted(KXSpecialAccessAction* action)
    {
        std::string title;
        // The loop goes on after a hit so that a second highlighted button is reported as a
        // failure. The title found is then checked against the action's own `highlightedObject()`,
        // which has to be null when no button shows a highlight.
        for (const auto& b : buttons) {
            if (!b->isSpecialAccessHighlightActive()) continue;
            EXPECT_TRUE(title.empty()) << "two buttons highlighted";
            title = b->title();
        }
        EXPECT_EQ(action->highlightedObject(), title.empty() ? nullptr : static_cast<plat::Object*>(button(title)));
        return title;
    }
    // Moves the virtual clock to `seconds` after the run's start and lets due timers fire.
    void at(double seconds)
    {
        // The time is absolute within a run, not a step: `at(0.25)` followed by `at(1.25)` moves
        // the clock by one second. Calls within a run must therefore not go backwards. Moving the
        // clock is not enough by itself; the main-loop pass after it lets the due timers fire.
        clock->advanceTo(plat::Date { origin + seconds });
        EXPECT_TRUE(quortest::runMainPass());
    }
    // The next run starts now (the virtual clock never goes back).
    void restartClock() { origin = clock->date().sinceReferenceDate; }
    // Compares pointers, so it counts the finishes of this very object over the whole test. An
    // action started twice adds up the finishes of both runs.
    size_t finishesOf(plat::Object* action) const { return std::count(finished.begin(), finished.end(), action); }
    // Keeps the order given, which becomes the order in which the stepper and the lister move.
    // Each title must belong to a button made by `addButton`, since the pointer found is used
    // unchecked.
    std::vector<plat::Ref<KXUID>> uids(std::initializer_list<const char*> titles)
    {
        std::vector<plat::Ref<KXUID>> list;
        for (const char* title : titles) list.emplace_back(button(title)->UID());
        return list;
    }

    double origin = kSpecialAccessActionsStart;
    std::shared_ptr<plat::VirtualClock> clock
        = std::make_shared<plat::VirtualClock>(plat::Date { kSpecialAccessActionsStart }, false);
    // Members are built in the order they are declared, so the virtual clock is in place before
    // the document and the stack are made, and is given up after they are destroyed.
    plat::ScopedClock useClock { clock };
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    std::vector<plat::Ref<KXButtonObject>> buttons;
    plat::Ref<KXActionExecutionContext> context;
    // Plain pointers kept for comparison; they are never dereferenced and do not keep the actions
    // alive.
    std::vector<plat::Object*> finished;
};

} // namespace

// MARK: Scanner

TEST_F(SpecialAccess, TheScannerStartsOnTheLastButtonAfterTheResetDelayAndMovesBackEachScanDelay)
{
    // Neither a locked nor a hidden button is ever highlighted.
    plat::query<KXMutableCardObjectAttributes>(addButton("Locked"))->setLocked(true);
    // Both extra buttons come after Three, so a scan that counted them would begin with one of
    // them. That the first highlight is Three shows that they are passed over.
    plat::query<KXMutableCardObjectAttributes>(addButton("Hidden"))->setHidden(true);
    auto scanner = attached(plat::make<KXButtonScannerAction>());
    ASSERT_TRUE(scanner->isValid());
    scanner->startInContext(context.get());
    EXPECT_EQ(context->buttonScannerAction(), scanner.get());

    // With the defaults, a reset delay of 0.25 s and a scan delay of 1 s, changes fall at 0.25,
    // 1.25, 2.25 and so on. The entries at 0.24 and 1.24 check that nothing happens early. At 3.25
    // the scan wraps from One to Three, since the default count of 0 sets no limit on passes.
    const struct {
        double seconds;
        const char* title;
    } steps[] = { { 0.24, "" }, { 0.25, "Three" }, { 1.24, "Three" }, { 1.25, "Two" }, { 2.25, "One" },
        { 3.25, "Three" }, { 4.25, "Two" } };
    for (const auto& step : steps) {
        at(step.seconds);
        EXPECT_EQ(highlighted(scanner.get()), step.title) << step.seconds << " s";
    }
    // While it scans, the highlighted button is also the context's active object; at 4.25 s that
    // is Two.
    EXPECT_EQ(context->activeObject(), button("Two"));
    // Stopping from outside has to clear the highlight, post one finish and release the context's
    // scanner slot, or a later start would meet what the old run left behind.
    scanner->stop(context.get());
    EXPECT_EQ(highlighted(scanner.get()), "");
    EXPECT_EQ(finishesOf(scanner.get()), 1u);
    EXPECT_EQ(context->buttonScannerAction(), nullptr);

    // The same action again scans from the start, and sees a button hidden since.
    plat::query<KXMutableCardObjectAttributes>(button("Three"))->setHiddenInPlayer(true);
    // The clock stands at 1004.25 after the first run. That becomes the new origin, so `at(0.25)`
    // below means 1004.5, one reset delay after the second start.
    restartClock();
    scanner->startInContext(context.get());
    at(0.25);
    // Three is now hidden in the player, and the two extra buttons were unusable before, so Two is
    // the last usable one. The buttons are thus collected at the start of a run and not kept from
    // the one before.
    EXPECT_EQ(highlighted(scanner.get()), "Two");
    scanner->stop(context.get());
}

TEST_F(SpecialAccess, AScannerWithOnePassStopsWhenItWouldBeginTheSecond)
{
    // With Three locked, a pass has two stops: Two at 0.25 s and One at 1.25 s.
    plat::query<KXMutableCardObjectAttributes>(button("Three"))->setLocked(true);
    auto scanner = attached(plat::make<KXButtonScannerAction>());
    scanner->setScanCyclesCount(1);
    scanner->startInContext(context.get());
    at(0.25);
    EXPECT_EQ(highlighted(scanner.get()), "Two");
    at(1.25);
    EXPECT_EQ(highlighted(scanner.get()), "One");
    // The last button of the pass still gets its full scan delay. The run ends at 2.25 s, when the
    // scan would go back to Two, and not as soon as One is highlighted.
    EXPECT_EQ(finishesOf(scanner.get()), 0u);
    at(2.25);
    EXPECT_EQ(highlighted(scanner.get()), "");
    EXPECT_EQ(finishesOf(scanner.get()), 1u);
    EXPECT_FALSE(scanner->isRunning());
}

TEST_F(SpecialAccess, AHeldSpaceFreezesTheScanAndItsReleaseRunsTheButtonUntilItsActionsEnd)
{
    auto scanner = attached(plat::make<KXButtonScannerAction>());
    scanner->startInContext(context.get());
    at(0.25);
    at(1.25);
    ASSERT_EQ(highlighted(scanner.get()), "Two");
    EXPECT_TRUE(context->handleKeyDownEvent(keyDown(" ").get()));
    // This is 7.75 s after Two was highlighted, several scan delays long, so an unfrozen scan
    // would have left Two by now.
    at(9);
    EXPECT_EQ(highlighted(scanner.get()), "Two") << "held";
    EXPECT_TRUE(context->handleKeyUpEvent(keyUp(" ").get()));
    // The release makes the choice, and the button's click action starts within that call, without
    // the clock moving.
    EXPECT_EQ(actionLog().entries, (std::vector<std::string> { "start Two" }));
    // While the button's actions run, input goes on to the card.
    EXPECT_FALSE(context->handleMouseDownEvent(click().get()));
    EXPECT_FALSE(context->handleKeyUpEvent(keyUp(" ").get()));
    at(20);
    // The scanner's run lasts as long as the actions it set off. Two's action waits to be told, so
    // even at 20 s there is no finish and scanning does not resume.
    EXPECT_EQ(finishesOf(scanner.get()), 0u);
    ASSERT_TRUE(finishWaiting("Two"));
    // No one calls `stop` here: the end of the button's action ends the scanner, which then clears
    // its highlight and its place in the context.
    EXPECT_EQ(finishesOf(scanner.get()), 1u);
    EXPECT_EQ(highlighted(scanner.get()), "");
    EXPECT_EQ(context->buttonScannerAction(), nullptr);
}

TEST_F(SpecialAccess, AnEarlyClickAndEscapeArePassedOnAndAClickChooses)
{
    auto scanner = attached(plat::make<KXButtonScannerAction>());
    scanner->startInContext(context.get());
    at(0.2);
    EXPECT_FALSE(scanner->handleMouseDownEvent(click().get())) << "nothing highlighted yet";
    at(0.25);
    // Escape both ends the run and answers false, so the event goes on to whoever handles it next.
    // The scanner acts on the key's release here, while the stepper below acts on its press. The
    // log stays empty because no button was chosen.
    EXPECT_FALSE(scanner->handleKeyUpEvent(keyUp("\x1b", kEscape).get()));
    EXPECT_EQ(highlighted(scanner.get()), "");
    EXPECT_EQ(finishesOf(scanner.get()), 1u);
    EXPECT_TRUE(actionLog().entries.empty());

    restartClock();
    scanner->startInContext(context.get());
    at(0.25);
    EXPECT_TRUE(scanner->handleMouseDownEvent(click().get()));
    EXPECT_EQ(actionLog().entries, (std::vector<std::string> { "start Three" }));
    // A scanner key's up (Return by its key code) no longer chooses: the choice is made.
    EXPECT_FALSE(scanner->handleKeyUpEvent(keyUp("\r", 36).get()));
    // Three's action is still waiting, so stopping the scanner must stop it too; that is the "stop
    // Three" in the log.
    scanner->stop(context.get());
    EXPECT_EQ(actionLog().entries, (std::vector<std::string> { "start Three", "stop Three" }));
}

// MARK: Stepper and lister

TEST_F(SpecialAccess, TheStepperMovesByKeysAndRunsTheHighlightedButton)
{
    auto stepper = attached(plat::make<KXButtonStepperAction>());
    stepper->setButtonUIDs(uids({ "One", "Two", "Three" }));
    stepper->startInContext(context.get());
    // No time has passed since the start: unlike the scanner, the stepper highlights at once, and
    // it begins with the first button in its list.
    EXPECT_EQ(highlighted(stepper.get()), "One");
    EXPECT_EQ(context->buttonStepperAction(), stepper.get());

    // Each row starts where the one before ended. From One, "2" goes back and wraps to Three;
    // Space goes forward and wraps to One; "1" goes forward to Two. An unknown key such as "x" is
    // taken as well but moves nothing. The matching releases are passed on.
    const struct {
        const char* characters;
        const char* after;
    } keys[] = { { "2", "Three" }, { " ", "One" }, { "1", "Two" }, { "x", "Two" } };
    for (const auto& k : keys) {
        EXPECT_TRUE(context->handleKeyDownEvent(keyDown(k.characters).get())) << k.characters;
        EXPECT_FALSE(context->handleKeyUpEvent(keyUp(k.characters).get()));
        EXPECT_EQ(highlighted(stepper.get()), k.after) << k.characters;
    }
    // A held key moves once: its repeats are taken and ignored.
    EXPECT_TRUE(stepper->handleKeyDownEvent(keyDown("1").get()));
    EXPECT_TRUE(stepper->handleKeyDownEvent(keyDown("1").get()));
    EXPECT_TRUE(stepper->handleKeyDownEvent(keyDown("1").get()));
    // The release ends the hold, so the next press counts again. Starting from Two, one move gives
    // Three, while three moves would have come round to Two.
    stepper->handleKeyUpEvent(keyUp("1").get());
    EXPECT_EQ(highlighted(stepper.get()), "Three");

    EXPECT_TRUE(stepper->handleKeyDownEvent(keyDown("3").get()));
    stepper->handleKeyUpEvent(keyUp("3").get());
    // For the stepper a click runs the highlighted button, just as "3" does, and does not move.
    // Three's first run is still waiting, hence the stop between the two starts.
    EXPECT_TRUE(stepper->handleMouseDownEvent(click().get()));
    // Each run first stops the one before.
    EXPECT_EQ(actionLog().entries, (std::vector<std::string> { "start Three", "stop Three", "start Three" }));

    // Escape on the press ends the stepper and is passed on, so the answer is false although the
    // run is over.
    EXPECT_FALSE(stepper->handleKeyDownEvent(keyDown("\x1b", kEscape).get()));
    EXPECT_EQ(highlighted(stepper.get()), "");
    EXPECT_EQ(finishesOf(stepper.get()), 1u);
    EXPECT_EQ(context->buttonStepperAction(), nullptr);
}

TEST_F(SpecialAccess, StoredButtonsThatAreGoneAreSkippedAndWithAllGoneNothingHappens)
{
    auto stepper = attached(plat::make<KXButtonStepperAction>());
    stepper->setButtonUIDs(uids({ "One", "Two", "Three" }));
    // The button leaves the card, but the fixture still holds it. The stored UID therefore names a
    // living object that the card no longer has, and the stepper must leave it out: one step
    // forward from One reaches Three.
    card->removeChild(button("Two"));
    stepper->startInContext(context.get());
    stepper->handleKeyDownEvent(keyDown("1").get());
    EXPECT_EQ(highlighted(stepper.get()), "Three");
    stepper->stop(context.get());

    // Found again at the next start: every button gone leaves nothing to highlight or run.
    card->removeChild(button("One"));
    card->removeChild(button("Three"));
    // A start with no button left is still a run: nothing is highlighted, yet keys and clicks are
    // taken as before and simply have no effect.
    stepper->startInContext(context.get());
    EXPECT_EQ(highlighted(stepper.get()), "");
    EXPECT_TRUE(stepper->handleKeyDownEvent(keyDown("3").get()));
    EXPECT_TRUE(stepper->handleMouseDownEvent(click().get()));
    EXPECT_TRUE(actionLog().entries.empty());
    stepper->stop(context.get());
}

TEST_F(SpecialAccess, TheListerRunsTheHighlightedButtonAfterItsDelayAndAgainWhenRepeating)
{
    auto lister = attached(plat::make<KXButtonListerAction>());
    lister->setButtonUIDs(uids({ "One", "Two", "Three" }));
    lister->setPerformDelay(2);
    lister->setShouldRepeat(true);
    lister->startInContext(context.get());
    EXPECT_EQ(highlighted(lister.get()), "One");
    // The delay counts anew from each run, so starts fall at 2, 4 and 6 s; 1.9 and 3.9 check the
    // moment just before. The expected count is cast to `long` because `std::count` returns a
    // signed number.
    const struct {
        double seconds;
        size_t starts;
    } runs[] = { { 1.9, 0 }, { 2, 1 }, { 3.9, 1 }, { 4, 2 }, { 6, 3 } };
    for (const auto& run : runs) {
        at(run.seconds);
        EXPECT_EQ(std::count(actionLog().entries.begin(), actionLog().entries.end(), "start One"), long(run.starts))
            << run.seconds << " s";
    }
    // Three starts but two stops: the runs at 4 and 6 s each stop the one before, and the third is
    // still waiting for its end.
    EXPECT_EQ(std::count(actionLog().entries.begin(), actionLog().entries.end(), "stop One"), 2);

    // A move (a click goes forward) restarts the delay for the new button.
    at(7);
    EXPECT_TRUE(lister->handleMouseDownEvent(click().get()));
    EXPECT_EQ(highlighted(lister.get()), "Two");
    at(8.5);
    // The last run was at 6 s, so its repeat was due at 8. The click at 7 s replaced that with a
    // run of Two at 9, which is why nothing has started at 8.5.
    EXPECT_EQ(std::count(actionLog().entries.begin(), actionLog().entries.end(), "start Two"), 0);
    at(9);
    EXPECT_EQ(std::count(actionLog().entries.begin(), actionLog().entries.end(), "start Two"), 1);
    lister->stop(context.get());
    // A pending run must be dropped with the stop, or it would start a button after the lister has
    // ended.
    EXPECT_FALSE(lister->hasPendingRun());

    // Without repeat, once.
    resetActionLog();
    lister->setShouldRepeat(false);
    restartClock();
    lister->startInContext(context.get());
    at(2);
    at(10);
    // The one start shows three things: the new run begins with One again although the last ended
    // on Two, it does not repeat by 10 s, and the waiting action is left running.
    EXPECT_EQ(actionLog().entries, (std::vector<std::string> { "start One" }));
    lister->stop(context.get());
}

// MARK: Flattening

TEST_F(SpecialAccess, FlatteningKeepsTheButtonsThatStayAndAppendsTheOthers)
{
    auto lister = plat::make<KXButtonListerAction>();
    lister->setButtonUIDs(uids({ "One", "Two" }));
    const std::string one = button("One")->UID()->stringValue(), two = button("Two")->UID()->stringValue();
    EXPECT_FALSE(
        lister->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID({ one, two }, { one, two }, nullptr));
    // One is replaced by an image and drops out, so the copy keeps Two alone. In the call before,
    // both buttons were replaced and the answer was null: a lister with no buttons left is not
    // copied.
    plat::Ref<KXAction> copied
        = lister->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID({ one }, { one }, nullptr);
    auto* copy = plat::objectCast<KXButtonListerAction>(copied.get());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->buttonUIDs().size(), 1u);
    EXPECT_EQ(copy->buttonUIDs()[0]->stringValue(), two);

    auto other = plat::make<KXButtonListerAction>();
    other->setButtonUIDs(uids({ "One", "Two", "Three" }));
    const std::vector<std::string> replaced { one };
    // The other action adds its buttons less the replaced ones: [Two] followed by Two and Three
    // gives Two, Two, Three. Duplicates are kept and the copy's own entries stay in front.
    copy->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(other.get(), &replaced, replaced, nullptr);
    std::vector<std::string> merged;
    for (const auto& uid : copy->buttonUIDs()) merged.push_back(uid->stringValue());
    EXPECT_EQ(merged, (std::vector<std::string> { two, two, button("Three")->UID()->stringValue() }));
}

// MARK: Stored, exchange and web forms

TEST_F(SpecialAccess, EachActionReadsBackEqualFromItsStoredFormAndItsExchangeElement)
{
    auto scanner = plat::make<KXButtonScannerAction>();
    // The values set here differ from the defaults, so a field lost on the way would show in the
    // comparison. 1.5, 0.5 and 2.25 are exact in binary, so passing between float, double and text
    // does not change them.
    scanner->setScanDelay(1.5f);
    scanner->setResetDelay(0.5f);
    scanner->setScanCyclesCount(3);
    scanner->setHidesCursor(false);
    scanner->setAudioCueType(KXSpecialAccessAudioCueButtonName);
    auto stepper = plat::make<KXButtonStepperAction>();
    stepper->setButtonUIDs(uids({ "Three", "One" }));
    auto lister = plat::make<KXButtonListerAction>();
    lister->setButtonUIDs(uids({ "Two" }));
    lister->setPerformDelay(2.25f);
    lister->setShouldRepeat(true);
    lister->setAudioCueType(KXSpecialAccessAudioCueCustom);

    const struct {
        KXSpecialAccessAction* action;
        const char* element;
    } cases[] = { { scanner.get(), "actButtonScanner" }, { stepper.get(), "actButtonStepper" },
        { lister.get(), "actButtonLister" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        c.action->addActionEvent(KXActionEvent::click());
        const plat::Value stored = extraDictionaryRepresentation(c.action);
        // The read asks for the base class KXAction, and the stored dictionary itself decides
        // which class is made; the `isa` check then confirms that it is the same one.
        plat::Ref<plat::Object> loaded = objectWithExtraDictionary(KXAction::classObject(), stored);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(&loaded->isa(), &c.action->isa());
        EXPECT_EQ(extraDictionaryRepresentation(loaded.get()), stored);

        KXXMLElement element = c.action->XMLElementRepresentationInContext(nullptr);
        EXPECT_EQ(element.name, c.element);
        // The import needs an object to fill, so a blank action is made from the type first. It is
        // then written out again, and the two elements are compared instead of the fields.
        plat::Ref<KXAction> imported = KXAction::actionOfType(c.action->actionType());
        imported->importFromXMLElementRepresentationInContext(element, nullptr);
        KXXMLElement again = imported->XMLElementRepresentationInContext(nullptr);
        // Every element carries a fresh "uid".
        element.setAttribute("uid", "");
        again.setAttribute("uid", "");
        EXPECT_EQ(again.attributes, element.attributes);
        // The loop below uses one index for both lists, so it must not run when their lengths
        // differ. Comparing the texts pair by pair also checks that the buttons keep their order.
        ASSERT_EQ(again.children.size(), element.children.size());
        for (size_t i = 0; i < element.children.size(); ++i) {
            EXPECT_EQ(again.children[i].name, "buttonUID");
            EXPECT_EQ(again.children[i].text, element.children[i].text);
        }
    }
    KXXMLElement element = scanner->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(*element.attribute("audioType"), "KXSpecialAccessAudioCueButtomName");
    EXPECT_FALSE(element.attribute("audioMediaUID"));
    EXPECT_EQ(*element.attribute("scanDelay"), "1.50");
    EXPECT_EQ(*element.attribute("scanCyclesCount"), "3");
    EXPECT_EQ(*element.attribute("hidesCursor"), "0");
    EXPECT_EQ(*lister->XMLElementRepresentationInContext(nullptr).attribute("performDelay"), "2.25");
}

TEST_F(SpecialAccess, StoredValuesOfTheWrongKindAreLeftOutAndSettersRefuseWhatIsNoNumber)
{
    // Each key holds something its field cannot take: a text, NaN, a negative count, a number far
    // too large, an array and a number in place of a UID. The object is made all the same, and
    // each of these fields keeps its default.
    auto stored = plat::Value::dict({ { "EXClassName", "KXButtonScannerAction" }, { "scanDelay", "fast" },
        { "resetDelay", plat::Value(NAN) }, { "scanCyclesCount", plat::Value(-3) }, { "audioCueType", 1e12 },
        { "hidesCursor", plat::Value::array({}) }, { "audioMediaUID", plat::Value(7) } });
    plat::Ref<plat::Object> made = objectWithExtraDictionary(KXAction::classObject(), stored);
    auto* loaded = plat::objectCast<KXButtonScannerAction>(made.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->scanDelay(), 1.0f);
    EXPECT_EQ(loaded->resetDelay(), 0.25f);
    EXPECT_EQ(loaded->scanCyclesCount(), 0u);
    EXPECT_EQ(loaded->audioCueType(), 0);
    EXPECT_TRUE(loaded->hidesCursor());
    EXPECT_FALSE(loaded->audioMediaUID());

    // The setters guard in the same way: NaN and infinity are ignored and the value from before
    // stays.
    loaded->setScanDelay(NAN);
    EXPECT_EQ(loaded->scanDelay(), 1.0f);
    auto lister = plat::make<KXButtonListerAction>();
    lister->setPerformDelay(INFINITY);
    EXPECT_EQ(lister->performDelay(), 0.0f);
    // UIDs written as texts (without the collection marker) are read; what names no UID is left out.
    const std::string one = button("One")->UID()->stringValue();
    auto texts = plat::Value::dict(
        { { "EXClassName", "KXButtonStepperAction" }, { "buttonUIDs", plat::Value::array({ "not a uid", 5, one }) } });
    plat::Ref<plat::Object> madeStepper = objectWithExtraDictionary(KXAction::classObject(), texts);
    auto* stepper = plat::objectCast<KXButtonStepperAction>(madeStepper.get());
    ASSERT_TRUE(stepper);
    ASSERT_EQ(stepper->buttonUIDs().size(), 1u);
    EXPECT_EQ(stepper->buttonUIDs()[0]->stringValue(), one);
    // A dictionary where a list is expected gives an empty list of buttons; it does not make the
    // whole action unreadable.
    auto notAList = plat::Value::dict(
        { { "EXClassName", "KXButtonListerAction" }, { "buttonUIDs", plat::Value::dict({ { "a", 1 } }) } });
    plat::Ref<plat::Object> madeLister = objectWithExtraDictionary(KXAction::classObject(), notAList);
    ASSERT_TRUE(plat::objectCast<KXButtonListerAction>(madeLister.get()));
    EXPECT_TRUE(plat::objectCast<KXButtonListerAction>(madeLister.get())->buttonUIDs().empty());
}

TEST_F(SpecialAccess, SettersAreUndoableStepsOnlyForRealChanges)
{
    auto scanner = attached(plat::make<KXButtonScannerAction>());
    plat::UndoManager* undo = scanner->undoManager();
    ASSERT_TRUE(undo);
    // Building the card and attaching the scanner may have left steps behind, so they are dropped
    // to let `canUndo` speak for the setters alone.
    undo->removeAllActions();
    scanner->setScanDelay(1.0f);
    EXPECT_FALSE(undo->canUndo()) << "an equal value is no step";
    scanner->setScanDelay(3.0f);
    scanner->setAudioCueType(KXSpecialAccessAudioCueButtonName);
    // The two changes are separate steps and come back newest first: the audio cue, then the delay
    // from 3 to 1.
    undo->undo();
    EXPECT_EQ(scanner->audioCueType(), 0);
    undo->undo();
    EXPECT_EQ(scanner->scanDelay(), 1.0f);
}

TEST_F(SpecialAccess, TheWebFormsCarryTheSettingsAndTheButtons)
{
    auto scanner = attached(plat::make<KXButtonScannerAction>());
    plat::Value web = scanner->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["type"].asString(), "KXButtonScannerAction");
    EXPECT_EQ(web["audioCueType"].asString(), "0");
    EXPECT_EQ(web["scanDelay"].asString(), "1.0");
    // The web form writes numbers and flags as texts, and delays with one decimal. 0.25 lies
    // exactly between 0.2 and 0.3 and comes out as 0.2.
    EXPECT_EQ(web["resetDelay"].asString(), "0.2");
    EXPECT_EQ(web["scanCyclesCount"].asString(), "0");
    EXPECT_EQ(web["hidesCursor"].asString(), "1");
    EXPECT_TRUE(scanner->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
    EXPECT_FALSE(scanner->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));

    auto lister = plat::make<KXButtonListerAction>();
    lister->setButtonUIDs(uids({ "Two", "One" }));
    lister->setPerformDelay(2);
    web = lister->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_EQ(web["objects"].count(), 2u);
    // The order is the lister's own, Two before One, and not that of the card.
    EXPECT_EQ(web["objects"][0]["id"].asString(), button("Two")->UID()->stringValue());
    EXPECT_EQ(web["timer"].asString(), "2.0");
    EXPECT_EQ(web["isLooped"].asString(), "0");

    // A card without usable buttons makes the scanner invalid: nothing to export.
    for (const auto& b : buttons) plat::query<KXMutableCardObjectAttributes>(b.get())->setLocked(true);
    // Validity follows the card as it is now: this same scanner gave a full web form above, and it
    // becomes invalid without any change to itself.
    EXPECT_FALSE(scanner->isValid());
    EXPECT_TRUE(scanner->HTML5DictionaryRepresentationInContext(nullptr).isNull());
}
