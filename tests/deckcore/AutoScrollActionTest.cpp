// The auto-scroll action over real text views of a card, in virtual time: speeds, step limits,
// the end of the text, clicks and hiding, which views it touches; and the text-view lists of its
// base (undo, lookups, stored forms).
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/library/KXAutoScrollAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace documenttest;
using plat::Ref;

namespace {

// Runs scroll actions over two text views of one card under a virtual clock. The timing tests
// attach an action to the card's actor, start it in the document's context, then set the clock to
// offsets from that start and run one main-loop pass, so that a due tick can scroll. The gathered
// finish notifications show whether and how often a run ended; the scroll positions show how far
// it came. The last two tests leave the clock alone and check list changes, lookups and stored
// values.
constexpr double kStart = 1000;

std::string lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "Line " + std::to_string(i) + " of the scrolled text\n";
    return text;
}

class AutoScroll : public DocumentTestBase {
public:
    // The order counts: addTextView() puts its view on `card`, so the card comes first, and
    // `first` goes in before `second` because an action that lists no views scrolls the card's
    // first one.
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        first = addTextView("First", lines(40));
        second = addTextView("Second", lines(40));
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        context = document->actionExecutionContext();
        context->activate();
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    // Undoes the setup from the back: the observer goes first, since its callback holds `this`,
    // and the context is deactivated before the base fixture is torn down.
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        context->deactivate();
        DocumentTestBase::TearDown();
    }

    // The fixed size and font make the overflow dependable: at about 14 a line, 40 lines need some
    // 560 of height against the 100 given here.
    Ref<KXSystemTextView> addTextView(const std::string& name, const std::string& text)
    {
        Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
        KXSystemTextViewData* data = object->textViewData();
        data->setRotatable(false);
        data->setEditable(true);
        data->setSelectable(true);
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize({ 300, 100 });
        object->setQuorText(*plat::AttributedString::createWithUTF8(
            text, { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVuSans", 14)) } }));
        plat::query<KXMutableObjectAttributes>(object.get())->setQuorName(name);
        card->addChild(object.get());
        return object;
    }
    // The action has to hang on the card, because that is where it looks for text views. The
    // arrive event does not start it in these tests; start() does.
    Ref<KXAutoScrollAction> attached()
    {
        auto action = plat::make<KXAutoScrollAction>();
        action->addActionEvent(KXActionEvent::arrive());
        card->actor()->setActions({ action });
        return action;
    }
    // The clock `seconds` after the run's start; one tick fires when one is due.
    void at(double seconds)
    {
        // The offset is absolute, not a step from the previous call: with an origin of 1000,
        // at(1.5) and then at(2) set the clock to 1001.5 and 1002.
        clock->advanceTo(plat::Date { origin + seconds });
        ASSERT_TRUE(quortest::runMainPass());
    }
    // The origin is taken anew for each run, so a second run in the same test counts from zero
    // again although the clock has moved on.
    void start(KXAutoScrollAction* action)
    {
        origin = clock->date().sinceReferenceDate;
        action->startInContext(context.get());
    }
    // Compares addresses only. A later action may be given the address of a freed one, so tests
    // with several runs clear `finished` before they count for a new action.
    size_t finishesOf(plat::Object* action) const { return std::count(finished.begin(), finished.end(), action); }
    static bool changingContinuously(KXSystemTextView* view)
    {
        return view->attributesBeingChangedContinuously()->count() > 0;
    }

    // Members are built in this order and destroyed in reverse: useClock needs the clock to exist,
    // and it is in force before makeDocument() runs and until the document and the views are
    // released.
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { kStart }, false);
    plat::ScopedClock useClock { clock };
    double origin = kStart;
    Ref<KXDocumentStoring> document = makeDocument();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXCard> card;
    Ref<KXSystemTextView> first, second;
    Ref<KXActionExecutionContext> context;
    std::vector<plat::Object*> finished;
};

} // namespace

// The defaults are 20 steps a second and 3 pixels a step, hence the 60. A position is a fraction
// of the total scroll amount, so each expected value is pixels divided by `total`.
TEST_F(AutoScroll, TheDefaultsScrollSixtyPixelsASecondToExactlyTheEnd)
{
    auto action = attached();
    const double total = first->totalScrollAmountInPixels();
    // More than 200 pixels puts the end beyond 200 / 60, about 3.3 s, so the checks at 1.5 s and 2
    // s fall inside the run.
    ASSERT_GT(total, 200);
    first->setVerticalScrollPosition(1); // at its end: starts again from the top
    start(action.get());
    EXPECT_EQ(first->verticalScrollPosition(), 0);
    EXPECT_TRUE(changingContinuously(first.get()));
    // Whatever the ticks missed: the position follows the time since the start.
    at(1.5);
    // 1.5 s are 30 steps of 3 pixels, so 90, though only one pass has run. Adding one step per
    // tick would fall far behind.
    EXPECT_NEAR(first->verticalScrollPosition(), 90 / total, 1e-5);
    at(2);
    EXPECT_NEAR(first->verticalScrollPosition(), 120 / total, 1e-5);
    EXPECT_EQ(finishesOf(action.get()), 0u);
    EXPECT_EQ(second->verticalScrollPosition(), 0); // only the first text view of the card
    // The text is used up after total / 60 seconds, and 0.05 s is one step more. The position must
    // then be exactly 1.0: what the last tick overshoots is cut off.
    at(total / 60 + 0.05);
    EXPECT_EQ(first->verticalScrollPosition(), 1.0);
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_FALSE(action->isRunning());
    EXPECT_FALSE(changingContinuously(first.get()));
    at(total / 60 + 1);
    EXPECT_EQ(finishesOf(action.get()), 1u);
}

// 25 steps at 10 a second last 2.5 s and move 25 pixels, far less than the text has, so it is the
// limit that ends the run.
TEST_F(AutoScroll, AStepLimitEndsAtTheFirstTickPastIt)
{
    auto action = attached();
    action->setStepsPerSecond(10);
    action->setNumberOfSteps(25);
    action->setScrollAmount(1);
    start(action.get());
    at(2.49);
    EXPECT_EQ(finishesOf(action.get()), 0u);
    // At exactly 2.5 s the limit is reached but not passed, and the run goes on; the pass at 2.52
    // s ends it.
    at(2.5);
    EXPECT_EQ(finishesOf(action.get()), 0u);
    at(2.52);
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_LT(first->verticalScrollPosition(), 1);
}

TEST_F(AutoScroll, ClicksAndHidingStopOnlyForItsOwnTextViews)
{
    const struct {
        const char* name;
        // Covers clicks alone: the row that hides the action's own view sets this too and still
        // expects a stop.
        bool ignoreClicks;
        std::function<void(AutoScroll&)> event;
        bool stops;
    } cases[] = {
        { "a click into another text view", false,
            [](AutoScroll& t) {
                plat::NotificationCenter::defaultCenter().postNotificationName(
                    KXTextViewDidPerformClickNotification, t.second.get());
            },
            false },
        { "a click into its own", false,
            [](AutoScroll& t) {
                plat::NotificationCenter::defaultCenter().postNotificationName(
                    KXTextViewDidPerformClickNotification, t.first.get());
            },
            true },
        { "a click into its own, clicks ignored", true,
            [](AutoScroll& t) {
                plat::NotificationCenter::defaultCenter().postNotificationName(
                    KXTextViewDidPerformClickNotification, t.first.get());
            },
            false },
        { "its text view hidden", true,
            [](AutoScroll& t) { plat::query<KXMutableCardObjectAttributes>(t.first.get())->setHiddenInPlayer(true); },
            true },
        { "another text view hidden", false,
            [](AutoScroll& t) { plat::query<KXMutableCardObjectAttributes>(t.second.get())->setHiddenInPlayer(true); },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows hide views and move the scroll position; putting both back keeps a row from
        // depending on the ones before it.
        plat::query<KXMutableCardObjectAttributes>(first.get())->setHiddenInPlayer(false);
        plat::query<KXMutableCardObjectAttributes>(second.get())->setHiddenInPlayer(false);
        first->setVerticalScrollPosition(0);
        finished.clear();
        auto action = attached();
        action->setIgnoreMouseClicks(c.ignoreClicks);
        start(action.get());
        at(0.5);
        c.event(*this);
        EXPECT_EQ(finishesOf(action.get()), c.stops ? 1u : 0u);
        EXPECT_EQ(action->isRunning(), !c.stops);
        const double position = first->verticalScrollPosition();
        at(1);
        if (c.stops) {
            EXPECT_EQ(first->verticalScrollPosition(), position);
        }
        // stop() posts a finish even when the run has already ended, so a row that stopped by its
        // event counts two here and a row still running counts one.
        action->stop(nullptr);
        EXPECT_EQ(finishesOf(action.get()), 1u + (c.stops ? 1u : 0u));
        EXPECT_FALSE(changingContinuously(first.get()));
    }
}

// If start, ticks and stop chose their views by different rules, one view could scroll without
// being marked as changing while another kept the mark after the run.
TEST_F(AutoScroll, StartTicksAndRestoreTouchTheSameViews)
{
    // Listed by UID and by name: the UIDs choose, and the named view is neither scrolled nor
    // left in a continuous change.
    auto action = attached();
    action->setTextViewUIDs({ first->UID() });
    action->setTextViewNames({ "Second" });
    EXPECT_EQ(action->textViews(), (std::vector<KXNode*> { first.get() }));
    start(action.get());
    at(1);
    EXPECT_GT(first->verticalScrollPosition(), 0);
    EXPECT_EQ(second->verticalScrollPosition(), 0);
    EXPECT_FALSE(changingContinuously(second.get()));
    action->stop(nullptr);
    EXPECT_FALSE(changingContinuously(first.get()));

    // By name alone: the views of the card so named.
    action->setTextViewUIDs({});
    // The names count now that the UID list is empty. "Nobody" matches no view and is dropped,
    // leaving no null in the result.
    action->setTextViewNames({ "Second", "Nobody" });
    EXPECT_EQ(action->textViews(), (std::vector<KXNode*> { second.get() }));
}

TEST_F(AutoScroll, HorizontalAndLineScrollingAndTextsWithNothingToScroll)
{
    // Horizontally the view scrolls sideways only while the run lasts; it ends past the end.
    auto action = attached();
    action->setScrollDirection(KXAutoScrollAction::kHorizontal);
    start(action.get());
    EXPECT_TRUE(first->scrollsHorizontally());
    // Read after the start, which has just switched the view to sideways scrolling; read earlier,
    // it would be measured with the view still scrolling vertically.
    const double total = first->totalScrollAmountInPixels();
    at(100 + total / 60);
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_FALSE(first->scrollsHorizontally());
    EXPECT_LE(first->horizontalScrollPosition(), 1);

    // In lines, a text with nothing to scroll ends at the first tick; so does one in pixels.
    for (int32_t units : { KXAutoScrollAction::kLines, KXAutoScrollAction::kPixels }) {
        SCOPED_TRACE(units);
        first->setQuorText(*plat::AttributedString::createWithUTF8("short"));
        first->setVerticalScrollPosition(0);
        finished.clear();
        auto shortRun = attached();
        shortRun->setScrollUnits(units);
        start(shortRun.get());
        EXPECT_EQ(finishesOf(shortRun.get()), 0u);
        // 0.04 s is less than one step of 1 / 20 = 0.05 s, so the run ends because there is
        // nothing to scroll, not because a step was completed.
        at(0.04);
        EXPECT_EQ(finishesOf(shortRun.get()), 1u);
    }

    // Lines: one line a step, whatever the amount.
    first->setQuorText(*plat::AttributedString::createWithUTF8(lines(60)));
    first->setVerticalScrollPosition(0);
    auto byLines = attached();
    byLines->setScrollUnits(KXAutoScrollAction::kLines);
    // If the 50 counted, 10 steps would ask for 500 lines and reach the bottom of the 60; the
    // expected position is the height of just 10 lines.
    byLines->setScrollAmount(50);
    start(byLines.get());
    at(0.5); // 10 steps
    EXPECT_NEAR(first->verticalScrollPosition(),
        first->heightOfFirstLineFragments(10) / first->totalScrollAmountInPixels(), 1e-5);
    byLines->stop(nullptr);

    // A card without text views: the run ends inside its start.
    card->removeChild(first.get());
    card->removeChild(second.get());
    finished.clear();
    auto nothing = attached();
    // Even an invalid action must post its one finish when started, and no clock step is needed
    // for it, so nothing is left waiting for the run.
    EXPECT_FALSE(nothing->isValid());
    start(nothing.get());
    EXPECT_EQ(finishesOf(nothing.get()), 1u);
    EXPECT_FALSE(nothing->isRunning());
}

TEST_F(AutoScroll, TheListsOfTheBaseAreUndoableAndAnnouncedAndLookUpOnlyTheCard)
{
    auto action = attached();
    plat::UndoManager* undo = action->undoManager();
    ASSERT_TRUE(undo);
    undo->removeAllActions();
    std::vector<std::string> told;
    auto watch = [&](const plat::Protocol& attribute) {
        // Writes down each announcement in the order it arrives, for this action only, so the
        // nesting of two attributes can be compared as one list.
        return KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [&told, &attribute](KXAttributeNotification* n) {
                told.push_back(
                    std::string(n->attributeChange() == KXAttributeWillChange ? "will " : "did ") + attribute.name());
            },
            KXAttributeWillChange | KXAttributeDidChange, &attribute, action.get(), 0);
    };
    auto status = watch(KXActionValidationStatusAttribute::protocol());
    auto names = watch(KXTextViewNamesAttribute::protocol());
    action->setTextViewUIDs({ first->UID() });
    action->setTextViewNames({ "Second" });
    undo->removeAllActions();
    told.clear();
    // This UID is made anew from the string of the old one: the lists are compared by value, so it
    // is no change.
    action->setTextViewUIDs({ KXUID::UIDWithString(first->UID()->stringValue()) });
    action->setTextViewNames({ "Second" });
    EXPECT_FALSE(undo->canUndo()) << "equal lists are no step";
    EXPECT_TRUE(told.empty());
    action->setTextViewNames({ "First" });
    EXPECT_EQ(undo->undoActionName(), "Set Text Objects");
    // The validation status opens first and closes last, around the names it depends on. Undo must
    // announce the change in the same order, so this list is compared twice.
    const std::vector<std::string> expected { "will KXActionValidationStatusAttribute", "will KXTextViewNamesAttribute",
        "did KXTextViewNamesAttribute", "did KXActionValidationStatusAttribute" };
    EXPECT_EQ(told, expected);
    told.clear();
    undo->undo();
    EXPECT_EQ(action->textViewNames(), std::vector<std::string> { "Second" });
    EXPECT_EQ(told, expected);

    // Lookups: direct children of the action's card only.
    EXPECT_EQ(action->textViewWithUID(second->UID()), plat::query<KXSystemTextViewAttributes>(second.get()));
    EXPECT_EQ(action->textViewWithTitle("Second"), plat::query<KXSystemTextViewAttributes>(second.get()));
    EXPECT_EQ(action->textViewWithTitle("second"), nullptr);
    auto nested = KXSystemTextView::defaultObject();
    // The group makes `nested` a grandchild of the card, one level deeper than the lookup goes.
    auto group = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { nested });
    card->addChild(group.get());
    EXPECT_EQ(action->textViewWithUID(nested->UID()), nullptr);
}

TEST_F(AutoScroll, StoredAndWebForms)
{
    auto action = attached();
    action->setTextViewUIDs({ first->UID() });
    action->setTextViewNames({ "First" });
    action->setNumberOfSteps(12);
    action->setScrollAmount(7);
    action->setIgnoreMouseClicks(true);
    const plat::Value stored = extraDictionaryRepresentation(action.get());
    EXPECT_EQ(stored["textViewNames"], plat::Value::array({ "First" }));
    EXPECT_EQ(stored["numberOfSteps"], plat::Value(12));
    // The dictionary is read as a KXAction, and the class name stored in it picks the concrete
    // class. Storing the result again must give an equal dictionary.
    auto loaded = plat::objectCast<KXAutoScrollAction>(objectWithExtraDictionary(KXAction::classObject(), stored));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(extraDictionaryRepresentation(loaded.get()), stored);

    // Numbers and flags become strings in this form: 12 turns into "12" and true into "1". Steps
    // per second and direction were not set and show their defaults.
    const plat::Value web = action->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["object"], plat::Value(first->UID()->stringValue()));
    EXPECT_EQ(web["numberOfSteps"], plat::Value("12"));
    EXPECT_EQ(web["stepsPerSecond"], plat::Value("20"));
    EXPECT_EQ(web["isIgnoreMouseClicks"], plat::Value("1"));
    EXPECT_EQ(web["scrollingSetup"], plat::Value("0"));
    EXPECT_EQ(web["pixelsAmount"], plat::Value("7"));
    EXPECT_EQ(web["scrollDirection"], plat::Value("0"));

    // Values of the wrong kind and negative counts leave the defaults; both stored forms of the
    // names load; UIDs that are no UUID are left out.
    const plat::Value damaged = plat::Value::dict({ { "EXClassName", "KXAutoScrollAction" }, { "numberOfSteps", -3 },
        { "stepsPerSecond", "nan" }, { "scrollAmount", plat::Value::array({}) }, { "scrollUnits", 1e20 },
        { "ignoreMouseClicks", plat::Value::dict({}) }, { "textViewUIDs", plat::Value::array({ "not a UID", 4 }) },
        { "textViewNames", plat::Value::array({ "A", 5 }) } });
    // Each bad value falls back by itself and does not spoil the load: -3 steps gives 0, the text
    // "nan" gives 20, an array gives 3, and 1e20, far beyond 32 bits, gives 0. Lists are sifted
    // entry by entry, so "A" stays and 5 goes.
    auto read = plat::objectCast<KXAutoScrollAction>(objectWithExtraDictionary(KXAction::classObject(), damaged));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->numberOfSteps(), 0);
    EXPECT_EQ(read->stepsPerSecond(), 20);
    EXPECT_EQ(read->scrollAmount(), 3);
    EXPECT_EQ(read->scrollUnits(), 0);
    EXPECT_FALSE(read->ignoreMouseClicks());
    EXPECT_TRUE(read->textViewUIDs().empty());
    EXPECT_EQ(read->textViewNames(), std::vector<std::string> { "A" });
}
