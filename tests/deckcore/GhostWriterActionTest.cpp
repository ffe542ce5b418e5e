// The ghost writer in virtual time: when each command runs and each character is typed (through
// a card view that notes what it is handed), the queue of writers, stops, validity, the stored,
// web and flattened forms. (Typing into a live text view of a played card: deckcore_ui.)
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterActionPerformer.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "tests/support/MainLoopWaiting.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace documenttest;
using plat::Ref;

namespace {

// A card view that notes what the writer hands it, with the seconds since the test's origin.
class NotingCardView : public KXCardView, public KXActionCardView {
    QUOR_OBJECT(NotingCardView, KXCardView)
public:
    // No player view exists here, so everything the writer does to a node comes through the calls
    // below.
    KXActionPlayerView* actionPlayerView() const override { return nullptr; }
    // Stands for the text being edited. It starts null, and a test sets it by hand to give a
    // writer without a target somewhere to type.
    plat::Object* activeTextField() override { return active; }
    void deactivateActiveTextField() override { active = nullptr; }
    void doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node) override
    {
        note(selector.name(), node);
    }
    // A missing text is logged as the bare word edit, which is what a target command produces in
    // the logs below. A present text is logged in quotes, so an empty string would still read
    // differently from no string.
    void insertTextToNode(const std::optional<std::string>& text, plat::Object* node) override
    {
        note(text ? "\"" + *text + "\"" : std::string("edit"), node);
    }
    // The name is appended only when the node has object attributes. A log line without a name,
    // such as 0.20 "a", therefore means that the writer had no node to type into.
    void note(const std::string& what, plat::Object* node)
    {
        auto* object = plat::query<KXObjectAttributes>(node);
        log.push_back(stamp() + " " + what + (object ? " " + object->quorName() : std::string()));
    }
    // Two decimals hide the small drift that runTo adds to the clock. At 1e-5 per step the drift
    // reaches 0.005, enough to change the rounding, only after 500 steps or 50 seconds.
    std::string stamp() const
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", plat::Clock::now().sinceReferenceDate - origin);
        return text;
    }
    std::vector<std::string> log;
    plat::Object* active = nullptr;
    double origin = 0;
};

// Gives the writers the noting view as their card view and lets a test switch the slideshow state
// while a writer runs.
class WriterContext : public KXActionExecutionContext {
    QUOR_OBJECT(WriterContext, KXActionExecutionContext)
public:
    KXCardView* cardView() const override { return view.get(); }
    bool isSlideshow() const override { return slideshow; }
    Ref<KXCardView> view;
    bool slideshow = false;
};

// Serves as both the virtual clock's first date and the view's first origin, so that stamps begin
// at 0.00.
constexpr double kStart = 1000;

// The frame is split: its size goes into the geometry and its origin becomes a translation. The
// name is what the log prints for this object, and the editable flag is the one the validity test
// later turns off.
Ref<KXSystemTextView> editableTextView(const std::string& name, const std::string& text, plat::Rect frame)
{
    Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
    KXSystemTextViewData* data = object->textViewData();
    data->setRotatable(false);
    data->setEditable(true);
    data->setSelectable(true);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    object->setQuorText(*plat::AttributedString::createWithUTF8(
        text, { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVuSans", 18)) } }));
    plat::query<KXMutableObjectAttributes>(object.get())->setQuorName(name);
    return object;
}

using Commands = KXGhostWriterAction::Commands;
// A null view gives a command with a null UID, which is how the tests build a target that names
// nothing.
Ref<KXGhostWriterCommand> target(KXSystemTextView* view)
{
    return KXGhostWriterTargetCommand::initWithTargetObjectUID(view ? view->UID() : nullptr);
}
// Going by the expected logs, level 6 puts one second between characters and level 7 three
// seconds, while level 8 leaves the current interval as it was. A writer that sets no speed runs
// at 0.2 s.
Ref<KXGhostWriterCommand> speed(int32_t level) { return KXGhostWriterSpeedCommand::initWithSpeed(level); }
Ref<KXGhostWriterCommand> type(const std::string& text)
{
    return KXGhostWriterTypeTextCommand::initWithStringToType(text);
}
// Takes a free string instead of a fixed set of keys, so that tests can also pass names the writer
// doesn't know.
Ref<KXGhostWriterCommand> key(const char* stuff) { return KXGhostWriterStuffCommand::initWithStuffType(stuff); }

// Places two editable text views, T and U, on the current card of a document and records what
// writers do to them under a virtual clock. The performer that runs the writers is shared by the
// whole process, so each test has to leave it idle.
class GhostWriter : public DocumentTestBase {
public:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        text = editableTextView("T", "", { 20, 20, 300, 100 });
        card->addChild(text.get());
        other = editableTextView("U", "", { 20, 200, 300, 100 });
        card->addChild(other.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        view = plat::make<NotingCardView>();
        view->initWithFrame({ 0, 0, 640, 480 });
        view->origin = kStart;
        context = plat::make<WriterContext>();
        context->view = view;
        context->setDocument(document.get());
        context->activate();
        // No sender is named, so the finish of any action lands in the same log as the typing, in
        // order. Tests can then check that a finish falls on the right tick and on the right side
        // of the last character.
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& n) { view->log.push_back(view->stamp() + " finish " + name(n.object())); },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // The observer goes first, because stopping a writer posts the finish notification, and
        // the callback uses this fixture.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // Works on a copy of the list: a writer that finishes leaves the context's own list, which
        // would change under the loop.
        for (const auto& writer : std::vector<Ref<KXAction>>(context->ghostWriterActions())) writer->stop(nullptr);
        // The performer outlives the test, so a queued writer or a running timer left here would
        // carry over into the next one.
        EXPECT_TRUE(KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->actionsQueue().empty());
        EXPECT_FALSE(KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->hasTimer());
        context->deactivate();
        DocumentTestBase::TearDown();
    }

    // A writer held by the card's actor (so that it finds its stack), named for the log.
    Ref<KXGhostWriterAction> writer(Commands commands, const std::string& label = "W")
    {
        auto action = plat::make<KXGhostWriterAction>();
        action->setCommands(std::move(commands));
        action->addActionEvent(KXActionEvent::click());
        std::vector<Ref<KXAction>> actions = card->actor()->quorActions();
        // Appending keeps the writers a test made earlier on the card, so A and B can both belong
        // to it.
        actions.push_back(action);
        card->actor()->setActions(actions);
        // Labels go by address and not by equality, so two equal writers such as A and A2 stay
        // apart in the log.
        names[action.get()] = label;
        return action;
    }
    // Looks before indexing, since operator[] on a map would add an empty entry for an unknown
    // object.
    std::string name(plat::Object* object) { return names.contains(object) ? names[object] : "?"; }
    // Moves the clock through `seconds` in tenths (timers fire on the way). Each step lands a
    // little later than the tenth, by a hair that grows step by step, so that a timer made at one
    // step and due a whole number of tenths later (in single precision, a shade over) has fired
    // by the step it is due at.
    void runTo(double seconds)
    {
        // The time is absolute, counted from the fixture's start: runTo(1.2) after runTo(0.6)
        // moves 0.6 s, and a time already reached moves nothing. The half step of slack absorbs
        // the rounding error of adding 0.1 repeatedly, so 0.6 takes six steps and never a seventh.
        while (elapsed + 0.05 < seconds) {
            elapsed += 0.1;
            ++steps;
            // For example, a timer made at step 2 (0.20002) for 0.2 s later is due at 0.40002, and
            // step 4 lands on 0.40004, just past it.
            clock->advanceTo(plat::Date { kStart + elapsed + steps * 1e-5 });
            // The pass gives due timers their turn before the next step. A fatal assertion needs a
            // function returning void, and it leaves only this helper, not the calling test.
            ASSERT_TRUE(quortest::runMainPass());
        }
    }
    // The log's times count from now.
    void logFromNow() { view->origin = clock->date().sinceReferenceDate; }
    // Empties the log as it returns it, so each expectation covers just what happened since the
    // previous call.
    std::vector<std::string> takeLog() { return std::exchange(view->log, {}); }

    // Must stay above useClock, which is built from it: members are initialised in the order of
    // declaration and destroyed in reverse, so the override ends before the clock goes.
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { kStart }, false);
    plat::ScopedClock useClock { clock };
    // The plain sum of tenths, without the drift. The drift is worked out from the step count each
    // time the clock is set.
    double elapsed = 0;
    int steps = 0;
    Ref<KXDocumentStoring> document = makeDocument();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card;
    Ref<KXSystemTextView> text, other;
    Ref<NotingCardView> view;
    Ref<WriterContext> context;
    std::map<plat::Object*, std::string> names;
};

} // namespace

// Registers the protocol with the runtime class as well, to match the C++ inheritance declared
// above.
QUOR_DEFINE_CLASS(
    NotingCardView, "GhostWriterTestCardView", [](plat::Class& c) { c.adopt(KXActionCardView::protocol()); })
QUOR_DEFINE_CLASS(WriterContext, "GhostWriterTestContext")

TEST_F(GhostWriter, CommandsWaitOneIntervalUnlessTheyFollowThePreviousAtOnce)
{
    // Each case builds its commands when its turn comes. The time in until counts from the start
    // of that case, and log is the complete list of expected lines, so an extra event fails the
    // case as surely as a missing one.
    const struct {
        const char* name;
        std::function<Commands(GhostWriter&)> commands;
        double until;
        std::vector<std::string> log;
    } cases[] = {
        { "speed 7: the target after 0.2 s, a at once, b 3 s later, the end 3 s after",
            [](GhostWriter& t) {
                // The speed command logs nothing itself but stretches the ticks that follow: 0.20
                // + 3 = 3.20 for b, and another 3 for the tick that finds the text used up and
                // finishes at 6.20.
                return Commands { target(t.text.get()), speed(7), type("ab") };
            },
            7, { "0.20 edit T", "0.20 \"a\" T", "3.20 \"b\" T", "6.20 finish W" } },
        { "a text waits one interval after a backspace only",
            [](GhostWriter& t) {
                // The backspace comes one interval after the target (0.20 to 1.20) and x one after
                // that. The move left comes two intervals after x, at 4.20, and y shares its tick
                // because only a backspace holds back the text behind it.
                return Commands { target(t.text.get()), speed(6), key(KXGhostWriterBackspace), type("x"),
                    key(KXGhostWriterMoveLeft), type("y") };
            },
            6,
            { "0.20 edit T", "1.20 deleteBackward: T", "2.20 \"x\" T", "4.20 moveLeft: T", "4.20 \"y\" T",
                "5.20 finish W" } },
        { "an erase runs at once after any command",
            [](GhostWriter& t) {
                // Target, erase and x all share the first tick at 0.20, although speed 6 has
                // already set a one second interval. Only the finish waits for it.
                return Commands { target(t.text.get()), speed(6), key(KXGhostWriterErase), type("x") };
            },
            3, { "0.20 edit T", "0.20 erase: T", "0.20 \"x\" T", "1.20 finish W" } },
        { "speed 8 changes nothing: the start's 0.2 s stays",
            [](GhostWriter& t) {
                // With the interval still at 0.2 s the ticks fall at 0.20, 0.40 and 0.60.
                return Commands { target(t.text.get()), speed(8), type("ab") };
            },
            2, { "0.20 edit T", "0.20 \"a\" T", "0.40 \"b\" T", "0.60 finish W" } },
        { "an unknown editing key and a target naming nothing do nothing",
            [](GhostWriter& t) {
                // The two idle commands cost no tick, so the real target still runs at 0.20. The
                // empty text doesn't wait either, and the finish falls in the same tick.
                return Commands { key("KXGhostWriterJump"), target(nullptr), target(t.text.get()), type("") };
            },
            2, { "0.20 edit T", "0.20 finish W" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<KXGhostWriterAction> action = writer(c.commands(*this));
        logFromNow();
        const double from = elapsed;
        action->startInContext(context.get());
        // The context lists the writer as soon as it starts, before its first tick.
        EXPECT_EQ(context->ghostWriterActions().size(), 1u);
        runTo(from + c.until);
        std::vector<std::string> log = takeLog();
        EXPECT_EQ(log, c.log);
        // A finished writer and its context let go of each other: it leaves the context's list and
        // has no running context any more.
        EXPECT_TRUE(context->ghostWriterActions().empty());
        EXPECT_EQ(action->runningContext(), nullptr);
    }
}

// The clock isn't moved in this test, so the finish at 0.00 must come from within the start call
// itself.
TEST_F(GhostWriter, AnEmptyListFinishesInsideTheStartWithoutThePerformer)
{
    Ref<KXGhostWriterAction> action = writer({});
    action->startInContext(context.get());
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "0.00 finish W" }));
    EXPECT_EQ(KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->action(), nullptr);
    EXPECT_TRUE(context->ghostWriterActions().empty());
}

TEST_F(GhostWriter, WritersQueueAndTheTypingOneHandedInAgainEndsWhileAnEqualOneStartsOver)
{
    // A second writer waits for the first and starts from the start's speed.
    Ref<KXGhostWriterAction> first = writer({ target(text.get()), speed(6), type("ab") }, "A");
    // Sets no speed of its own. Had it inherited A's one second, its first edit would come at 3.20
    // and not at 2.40, which is 0.2 s after A's finish at 2.20.
    Ref<KXGhostWriterAction> second = writer({ target(other.get()), type("c") }, "B");
    first->startInContext(context.get());
    second->startInContext(context.get());
    // Stops between B's character at 2.40 and its finish at 2.60, so the two are checked apart.
    runTo(2.5);
    EXPECT_EQ(takeLog(),
        (std::vector<std::string> {
            "0.20 edit T", "0.20 \"a\" T", "1.20 \"b\" T", "2.20 finish A", "2.40 edit U", "2.40 \"c\" U" }));
    runTo(3);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "2.60 finish B" }));

    // The very writer that types, handed in again: its run ends for good.
    first->startInContext(context.get());
    runTo(3.2);
    // The silence up to 5 s is the point here: a continued run would type b at 4.20, and a restart
    // would log edit T again.
    first->startInContext(context.get());
    runTo(5);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "3.20 edit T", "3.20 \"a\" T", "3.20 finish A" }));

    // An equal but distinct writer: the running one ends, the new one starts from its first command.
    Ref<KXGhostWriterAction> twin = writer({ target(text.get()), speed(6), type("ab") }, "A2");
    first->startInContext(context.get());
    runTo(5.2);
    // The first writer finishes at this very moment, 5.20, and the twin waits the start's 0.2 s
    // before its own target runs at 5.40.
    twin->startInContext(context.get());
    runTo(5.4);
    EXPECT_EQ(takeLog(),
        (std::vector<std::string> { "5.20 edit T", "5.20 \"a\" T", "5.20 finish A", "5.40 edit T", "5.40 \"a\" T" }));
    // The twin is still in the middle of its text, with b due at 6.40. It is ended here and its
    // finish line thrown away.
    twin->stop(nullptr);
    takeLog();
}

TEST_F(GhostWriter, StoppingAWaitingWriterLeavesTheTypingOneAlone)
{
    Ref<KXGhostWriterAction> typing = writer({ target(text.get()), speed(6), type("abc") }, "A");
    Ref<KXGhostWriterAction> waiting = writer({ type("z") }, "B");
    typing->startInContext(context.get());
    waiting->startInContext(context.get());
    runTo(1.2);
    // The waiting writer reports its finish at 1.20 although it never typed, while A keeps its
    // rhythm of 2.20 and 3.20.
    waiting->stop(nullptr);
    runTo(4);
    EXPECT_EQ(takeLog(),
        (std::vector<std::string> {
            "0.20 edit T", "0.20 \"a\" T", "1.20 \"b\" T", "1.20 finish B", "2.20 \"c\" T", "3.20 finish A" }));
}

TEST_F(GhostWriter, AClickStopsWritersExceptDuringASlideshowUntilThePerformerIsDone)
{
    Ref<KXGhostWriterAction> action = writer({ target(text.get()), type("abcdef") });
    action->startInContext(context.get());
    context->slideshow = true;
    runTo(0.4);
    // During a slideshow the writer refuses to be stopped, and the context's call returns false
    // without ending it.
    EXPECT_FALSE(action->canBeStopped());
    EXPECT_FALSE(context->stopGhostWriterActions());
    context->slideshow = false;
    EXPECT_TRUE(context->stopGhostWriterActions());
    // Runs past 0.60, when c would have been typed, to show that the stop really ended the typing.
    runTo(1);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "0.20 edit T", "0.20 \"a\" T", "0.40 \"b\" T", "0.40 finish W" }));
}

TEST_F(GhostWriter, WithoutTargetTypingGoesToTheTextBeingEditedAndWaitsWithoutOne)
{
    Ref<KXGhostWriterAction> action = writer({ type("ab") });
    action->startInContext(context.get());
    runTo(0.6);
    // Nothing edited: the same character is offered tick after tick and none is used up.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "0.20 \"a\"", "0.40 \"a\"", "0.60 \"a\"" }));
    // The next tick, at 0.80, offers the held character again and this time it is used, so b
    // follows at 1.00.
    view->active = other.get();
    runTo(1.2);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "0.80 \"a\" U", "1.00 \"b\" U", "1.20 finish W" }));
}

TEST_F(GhostWriter, ATargetHiddenInThePlayerHaltsTheWriterUntilItIsStopped)
{
    plat::query<KXMutableCardObjectAttributes>(other.get())->setHiddenInPlayer(true);
    // The visible target comes first, to show that the writer works normally until it reaches the
    // hidden one.
    Ref<KXGhostWriterAction> action = writer({ target(text.get()), type("a"), target(other.get()), type("b") });
    action->startInContext(context.get());
    runTo(3);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "0.20 edit T", "0.20 \"a\" T" }));
    // The halted writer has neither finished nor given up its place: it is still the performer's
    // current action.
    EXPECT_EQ(KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->action(), action.get());
    action->stop(nullptr);
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "3.00 finish W" }));
}

TEST_F(GhostWriter, ValidityWalksTheTargetsAndWatchesTheirEditableFlag)
{
    // Outside the player (no document): the targets decide, and are watched.
    auto loose = KXUserObject::defaultObject<KXStack>();
    auto looseCard = KXUserObject::defaultObject<KXCard>();
    loose->addChild(looseCard.get());
    auto view = editableTextView("V", "", { 0, 0, 100, 50 });
    looseCard->addChild(view.get());
    // Made directly instead of through writer(), which would attach it to the card of the open
    // document.
    auto action = plat::make<KXGhostWriterAction>();
    looseCard->actor()->setActions({ action });
    EXPECT_FALSE(action->isValid()); // no commands
    action->setCommands({ target(view.get()), type("x") });
    EXPECT_TRUE(action->isValid());
    // The earlier validity question set up this watch, one per target, so the two checks can't
    // change places.
    EXPECT_EQ(action->observedObjectsCount(), 1u);
    int announced = 0;
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++announced; },
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), action.get(), 0);
    // The text view changes, not the action. The announcement comes through the action's watch,
    // and it has arrived by the time the setter returns.
    view->setEditable(false);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(action->isValid());
    // New commands drop the watch until validity is asked again.
    action->setCommands({ target(nullptr) });
    EXPECT_EQ(action->observedObjectsCount(), 0u);
    EXPECT_FALSE(action->isValid());

    // In the player a writer whose target was deleted stays valid.
    Ref<KXGhostWriterAction> played = writer({ target(text.get()) });
    card->removeChild(text.get());
    // The same deletion would count outside the player, where the targets decide.
    EXPECT_TRUE(played->isValid());
}

TEST_F(GhostWriter, StoredWebAndFlattenedForms)
{
    Ref<KXGhostWriterAction> action
        = writer({ speed(4), type("Hi"), target(other.get()), key(KXGhostWriterBackspace), key("nothing") });
    const plat::Value stored = extraDictionaryRepresentation(action.get());
    ASSERT_TRUE(stored["commands-EXConformedCollection"].isArray());
    EXPECT_EQ(stored["commands-EXConformedCollection"][1]["stringToType"], plat::Value("Hi"));
    // Loading starts from the base class, so the class name stored in the dictionary has to lead
    // to the ghost writer.
    auto loaded = plat::objectCast<KXGhostWriterAction>(objectWithExtraDictionary(KXAction::classObject(), stored));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEqual(action.get()));
    // Storing the loaded copy again also catches a value that the equality check might pass over.
    EXPECT_EQ(extraDictionaryRepresentation(loaded.get()), stored);

    // The web form names the owner and lists the commands' text forms.
    const plat::Value web = action->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["type"], plat::Value("KXGhostWriterAction"));
    // The owner is the card, because writer() hangs the action on the card's actor.
    EXPECT_EQ(web["object"], plat::Value(card->UID()->stringValue()));
    // Each command's text stands between bars. The unknown key has an empty text form, which
    // leaves the two bars at the end.
    EXPECT_EQ(web["data"], plat::Value("|{4}|Hi|{goto " + other->UID()->stringValue() + "}|{backspace}||"));

    // Older files: the styled "textToType" loads and is written back as "stringToType"; values
    // of the wrong kind load as nothing, with the command kept.
    const plat::Value older = plat::Value::dict({ { "EXClassName", "KXGhostWriterAction" },
        { "commands-EXConformedCollection",
            plat::Value::array({ plat::Value::dict(
                                     { { "EXClassName", "KXGhostWriterTypeTextCommand" }, { "textToType", "old" } }),
                plat::Value::dict({ { "EXClassName", "KXGhostWriterSpeedCommand" }, { "speed", "fast" } }),
                plat::Value::dict({ { "EXClassName", "KXGhostWriterSpeedCommand" }, { "speed", 1e12 } }),
                plat::Value::dict({ { "EXClassName", "KXGhostWriterStuffCommand" }, { "stuffType", 3 } }),
                plat::Value::dict({ { "EXClassName", "KXGhostWriterTargetCommand" }, { "targetObjectUID", "junk" } }),
                plat::Value::dict({ { "EXClassName", "_KXCFUUID" }, { "stringValue", "" } }) }) } });
    auto read = plat::objectCast<KXGhostWriterAction>(objectWithExtraDictionary(KXAction::classObject(), older));
    ASSERT_TRUE(read);
    // Six entries went in. The last one is an object of another class, not a command, and is
    // dropped.
    ASSERT_EQ(read->commands().size(), 5u);
    const plat::Value written = extraDictionaryRepresentation(read.get())["commands-EXConformedCollection"];
    EXPECT_EQ(written[0]["stringToType"], plat::Value("old"));
    EXPECT_FALSE(written[0].asDictionary().contains("textToType"));
    // The word is no number, and 1e12 lies beyond the 32-bit range of a speed, so both become 0.
    EXPECT_EQ(written[1]["speed"], plat::Value(0));
    EXPECT_EQ(written[2]["speed"], plat::Value(0));
    EXPECT_EQ(written[3]["stuffType"], plat::Value(""));
    EXPECT_TRUE(written[4]["targetObjectUID"].isNull());

    // Flattening: [A, B] + [C] = [A, B, C], one undo step named for the text.
    Ref<KXGhostWriterAction> mine = writer({ type("A"), type("B") });
    auto theirs = plat::make<KXGhostWriterAction>();
    theirs->setCommands({ type("C") });
    // The whole merge has to count as a single change, since one undo below takes it back.
    plat::query<KXMergeableAction>(mine.get())
        ->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(theirs.get(), nullptr, {}, nullptr);
    EXPECT_EQ(mine->commandsTextForm(), "|A|B|C|");
    plat::UndoManager* undo = mine->undoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->undoActionName(), "Set Text To Type");
    undo->undo();
    EXPECT_EQ(mine->commandsTextForm(), "|A|B|");
    // An equal list registers nothing.
    undo->removeAllActions();
    // These commands are new objects with the same content, so the lists must be compared by
    // value.
    mine->setCommands({ type("A"), type("B") });
    EXPECT_FALSE(undo->canUndo());
    mine->setCommands({ type("A"), type("B"), type("C") });
    undo->undo();
    EXPECT_EQ(mine->commandsTextForm(), "|A|B|");
}
