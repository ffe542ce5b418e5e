// The card actions of the library: the card shuffler (its range, temporary and undoable moves, a
// generator seeded per process), move to front and restore stack, and the scroll-card action
// with its glide; their stored, exchange and web forms.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXScrollCardActionAnimation.h"
#include "deckcore/library/KXCardShufflerAction.h"
#include "deckcore/library/KXMoveToFrontAction.h"
#include "deckcore/library/KXScrollCardAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/ScrollView.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace documenttest;

namespace {

// A context whose card view the test gives (null: headless, nothing to scroll).
class ScrollingContext : public KXActionExecutionContext {
    // Goes with the class definition after the namespace at the end of the file; the two belong
    // together and name the same base only here.
    QUOR_OBJECT(ScrollingContext, KXActionExecutionContext)
public:
    // Hands out a borrowed pointer; the context keeps the view alive through its own reference.
    KXCardView* cardView() const override { return view.get(); }
    plat::Ref<KXPlayerCardView> view;
};

// Each test gets a fresh stack of five cards, an active context and a log of the actions that
// finished. Cards are known by their first place, 0 to 4, so an order can be written as a list of
// numbers.
class CardActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        // Five cards make 4 the last index, which the range cases depend on. Another count here
        // changes their expected numbers.
        for (int i = 0; i < 5; ++i) {
            cards.push_back(KXUserObject::defaultObject<KXCard>());
            stack->addChild(cards.back().get());
        }
        document->setStack(stack.get());
        document->setCurrentCard(cards[0].get());
        context = document->actionExecutionContext();
        context->activate();
        // Building the stack is not to count as something to undo, so that a later canUndo()
        // speaks of the action under test only.
        document->undoManager()->removeAllActions();
        // The observer names no particular action, so the log also shows a finish from one the
        // test did not start.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        // Removed before the context is deactivated and the fixture goes, because the callback
        // holds `this` and writes into a member.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        context->deactivate();
        DocumentTestBase::TearDown();
    }
    // Puts the action on the first card as the only one in the list, started by a click. An action
    // such as the shuffler needs this place in the document to find the stack whose cards it
    // counts and moves.
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->addActionEvent(KXActionEvent::click());
        cards[0]->actor()->setActions({ action });
        return action;
    }
    // The place of each original card in the stack now.
    std::vector<size_t> order()
    {
        // Children are matched by address, so the result follows the cards themselves and not
        // their contents. After the last two change places it reads 0, 1, 2, 4, 3.
        std::vector<size_t> places;
        for (const plat::Ref<KXNode>& child : stack->quorChildren())
            for (size_t i = 0; i < cards.size(); ++i)
                if (child.get() == cards[i].get()) places.push_back(i);
        return places;
    }
    size_t finishesOf(plat::Object* action) const { return std::count(finished.begin(), finished.end(), action); }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    std::vector<plat::Ref<KXCard>> cards;
    plat::Ref<KXActionExecutionContext> context;
    // Borrowed pointers, compared only by address. A test must hold its action while it counts, or
    // another object could come to lie at the same address.
    std::vector<plat::Object*> finished;
};

// MARK: Card shuffler

TEST_F(CardActions, TheRangeIsClampedToTheLastCardAndTakenInEitherOrder)
{
    auto shuffler = attached(plat::make<KXCardShufflerAction>());
    // The range is given as first index and count, both ends included. For 99 and 3 the ends are
    // put in order, 99 comes down to 4, and 4 - 3 + 1 gives 2 cards from index 3. Equal ends still
    // give one card.
    const struct {
        uint32_t start, end, first, count;
    } cases[] = { { 3, 99, 3, 2 }, { 99, 3, 3, 2 }, { 1, 1, 1, 1 }, { 4, 0, 0, 5 } };
    for (const auto& c : cases) {
        shuffler->setStartingCardIndex(c.start);
        shuffler->setEndingCardIndex(c.end);
        EXPECT_EQ(shuffler->rangeForRandom(), std::make_pair(c.first, c.count)) << c.start << " " << c.end;
    }
}

TEST_F(CardActions, AShuffleOfThreeToNinetyNineMovesOnlyTheLastTwoCardsTemporarily)
{
    auto shuffler = attached(plat::make<KXCardShufflerAction>());
    shuffler->setStartingCardIndex(3);
    shuffler->setEndingCardIndex(99);
    // The setters above may have registered changes of their own; without this the canUndo() check
    // at the end would not be about the moves.
    document->undoManager()->removeAllActions();
    KXCardShufflerAction::seedRandomGeneratorOnce();
    // The draws are not fixed here, so the test waits until it has seen both possible orders. With
    // even odds, 64 runs of one kind only have a chance of 2 in 2^64.
    bool swapped = false, kept = false;
    for (int run = 0; run < 64 && !(swapped && kept); ++run) {
        shuffler->startInContext(context.get());
        const std::vector<size_t> now = order();
        // Cards 0 to 2 lie before the range and must keep their places in every run, whatever is
        // drawn.
        EXPECT_EQ(std::vector<size_t>(now.begin(), now.begin() + 3), (std::vector<size_t> { 0, 1, 2 }));
        (now[3] == 4 ? swapped : kept) = true;
        // Puts a swapped pair back, so that each run starts from 0, 1, 2, 3, 4 and a 4 in place 3
        // means that this very run swapped.
        if (now[3] == 4) stack->moveTemporarilyQuorChildFromIndexToIndex(3, 4);
    }
    EXPECT_TRUE(swapped && kept) << "two cards stay in order about half the time";
    // Tells that nothing but the shuffler finished; it does not say how many runs there were.
    EXPECT_EQ(finishesOf(shuffler.get()), finished.size());
    EXPECT_FALSE(document->undoManager()->canUndo());
    // The stored order is still the first.
    stack->moveTemporarilyQuorChildFromIndexToIndex(3, 4);
    // The pair was swapped by hand just before, so a restore that did nothing would leave 0, 1, 2,
    // 4, 3 and fail.
    stack->restoreOriginalChildrenOrderWithUndo(false);
    EXPECT_EQ(order(), (std::vector<size_t> { 0, 1, 2, 3, 4 }));
}

TEST_F(CardActions, WithoutClearingChangesEachMoveIsAnUndoableOrderChange)
{
    auto shuffler = attached(plat::make<KXCardShufflerAction>());
    // Clearing is on unless switched off, as the temporary moves of the test before show; only
    // without it do the moves become document changes.
    shuffler->setShouldClearChanges(false);
    shuffler->setEndingCardIndex(4);
    document->undoManager()->removeAllActions();
    srandom(3);
    shuffler->startInContext(context.get());
    // Stops the test if the shuffle changed nothing, since undoing would then prove nothing. One
    // of the 5! = 120 orders of five cards is the original.
    ASSERT_NE(order(), (std::vector<size_t> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE(document->undoManager()->canUndo());
    while (document->undoManager()->canUndo()) document->undoManager()->undo();
    // The loop above empties the undo stack, so this holds whether the moves were recorded as one
    // step or as several.
    EXPECT_EQ(order(), (std::vector<size_t> { 0, 1, 2, 3, 4 }));
}

TEST(CardShuffler, EachProcessSeedsItsGeneratorOnce)
{
    // What a child process draws after its first seeding, from a generator first reset to the
    // state an unseeded process starts in.
    auto drawInChild = [] {
        // The pipe brings the drawn number back, since after a fork the child's memory is no
        // longer shared with the parent.
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        // The child ends with _exit, so it neither runs the exit handlers of the test program nor
        // returns into the test.
        if (child == 0) {
            srandom(1);
            // The child inherits whatever the parent has already seeded. The comparisons below
            // therefore ask that seeding counts per process and not per copied memory.
            KXCardShufflerAction::seedRandomGeneratorOnce();
            const long value = random();
            (void)!::write(fds[1], &value, sizeof value);
            ::_exit(0);
        }
        ::close(fds[1]);
        // random() gives no negative numbers, so -1 can only mean that nothing was read.
        long value = -1;
        // The parent has closed its own write end, so a child that dies without writing gives end
        // of file here, 0 bytes, and not an endless wait.
        EXPECT_EQ(::read(fds[0], &value, sizeof value), ssize_t(sizeof value));
        ::close(fds[0]);
        // Waiting also clears the ended child from the process table.
        int status = 0;
        ::waitpid(child, &status, 0);
        return value;
    };
    srandom(1);
    const long unseeded = random();
    const long first = drawInChild(), second = drawInChild();
    EXPECT_NE(first, unseeded);
    EXPECT_NE(first, second);
    // A second call in the same process leaves the generator alone.
    KXCardShufflerAction::seedRandomGeneratorOnce();
    // By now this process has surely been seeded. The same seed is drawn from twice, with the call
    // in between the second time; had it seeded again, the two numbers would part.
    srandom(7);
    const long expected = random();
    srandom(7);
    KXCardShufflerAction::seedRandomGeneratorOnce();
    EXPECT_EQ(random(), expected);
}

TEST(CardShuffler, ExchangeAndWebFormsAndBadStoredValues)
{
    // This shuffler is in no stack, so the forms show the indices as they were set: 7 goes out as
    // 7, with no last card to clamp it to.
    auto shuffler = plat::make<KXCardShufflerAction>();
    shuffler->setStartingCardIndex(2);
    shuffler->setEndingCardIndex(7);
    shuffler->setShouldClearChanges(false);
    KXXMLElement element = shuffler->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actCardShuffler");
    EXPECT_EQ(*element.attribute("startingCardIndex"), "2");
    EXPECT_EQ(*element.attribute("endingCardIndex"), "7");
    EXPECT_EQ(*element.attribute("shouldClearChanges"), "0");
    // A new shuffler clears changes by default, so reading false afterwards shows that the value
    // came from the element.
    auto read = plat::make<KXCardShufflerAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_EQ(read->startingCardIndex(), 2u);
    EXPECT_EQ(read->endingCardIndex(), 7u);
    EXPECT_FALSE(read->shouldClearChanges());
    plat::Value web = shuffler->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web.asDictionary().find("endingCardIndex")->asString(), "7");
    EXPECT_EQ(web.asDictionary().find("shouldClearChanges")->asString(), "0");

    // Each value is bad in its own way: a negative index, text for a number, a dictionary for a
    // flag. The object must still come into being, with every bad value replaced by the default.
    auto bad = objectWithExtraDictionary<KXCardShufflerAction>(
        plat::Value::dict({ { "EXClassName", "KXCardShufflerAction" }, { "startingCardIndex", -4 },
            { "endingCardIndex", "x" }, { "shouldClearChanges", plat::Value::dict({}) } }));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->startingCardIndex(), 0u);
    EXPECT_EQ(bad->endingCardIndex(), 0u);
    EXPECT_TRUE(bad->shouldClearChanges());
}

// MARK: Move to front, restore stack

TEST_F(CardActions, MoveToFrontBringsTheObjectToTheEndAndADeletedOneIsInvalidButFinishes)
{
    // These references keep the shapes alive after one of them has been taken off the card further
    // down.
    std::vector<plat::Ref<KXShadowedObject>> shapes;
    for (int i = 0; i < 3; ++i) {
        shapes.push_back(KXUserObject::defaultObject<KXShadowedObject>());
        cards[0]->addChild(shapes.back().get());
    }
    auto front = attached(plat::make<KXMoveToFrontAction>());
    // Without a source object there is nothing to move, and the action says so before it is ever
    // started.
    EXPECT_FALSE(front->isValid());
    front->setSourceObjectUID(shapes[0]->UID());
    ASSERT_TRUE(front->isValid());
    front->startInContext(context.get());
    // Later children lie in front: the order 0, 1, 2 becomes 1, 2, 0.
    EXPECT_EQ(cards[0]->quorChildren().back().get(), shapes[0].get());
    EXPECT_EQ(finishesOf(front.get()), 1u);
    EXPECT_EQ(front->HTML5DictionaryRepresentationInContext(nullptr).asDictionary().find("object")->asString(),
        shapes[0]->UID()->stringValue());

    // Merged into an image: the copy brings the image to the front.
    plat::Ref<KXUID> image = KXUID::UID();
    const std::vector<std::string> merged { shapes[0]->UID()->stringValue() };
    // The copy comes back as a general action, hence the cast. The original keeps its own source,
    // as the exchange form at the end of the test shows.
    auto copy = plat::objectCast<KXMoveToFrontAction>(
        front->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(merged, merged, image.get()).get());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(KXSameUID(copy->sourceObjectUID(), image.get()));

    shapes[0]->removeFromQuorParent();
    EXPECT_FALSE(front->isValid());
    // An action without its object does nothing but must still report its end, so the count goes
    // from 1 to 2. Whoever waits for the notification would otherwise wait on.
    front->startInContext(context.get());
    EXPECT_EQ(finishesOf(front.get()), 2u);
    // The web form is dropped when the object cannot be found, while the exchange form below still
    // carries the UID.
    EXPECT_TRUE(front->HTML5DictionaryRepresentationInContext(nullptr).isNull());

    KXXMLElement element = front->XMLElementRepresentationInContext(nullptr);
    auto read = plat::make<KXMoveToFrontAction>();
    read->importFromXMLElementRepresentationInContext(element, nullptr);
    EXPECT_TRUE(KXSameUID(read->sourceObjectUID(), shapes[0]->UID()));
    // With no source at all the attribute is left out and not written empty.
    EXPECT_FALSE(
        plat::make<KXMoveToFrontAction>()->XMLElementRepresentationInContext(nullptr).attribute("sourceObjectUID"));
}

TEST_F(CardActions, RestoreStackHasRestoredWhenItFinishesInsideItsStart)
{
    auto shape = KXUserObject::defaultObject<KXShadowedObject>();
    cards[0]->addChild(shape.get());
    const std::string before = shape->quorName();
    // A change while playing.
    plat::UndoManager* undo = document->undoManager();
    // The explicit group closes the change before the action starts, so the context can already
    // count it as made during the presentation.
    undo->beginUndoGrouping();
    shape->setQuorName("changed");
    undo->endUndoGrouping();
    // Without a change to take back, the name check below would pass even if the action did
    // nothing.
    ASSERT_TRUE(context->hasPresentationChanges());
    auto restore = attached(plat::make<KXRestoreStackAction>());
    restore->startInContext(context.get());
    // Nothing runs between the start and this check, so both the restoring and the finish must
    // have happened inside the call.
    EXPECT_EQ(finishesOf(restore.get()), 1u);
    EXPECT_EQ(shape->quorName(), before);
    EXPECT_FALSE(context->hasPresentationChanges());
}

// MARK: Scroll card

TEST(ScrollCard, PointsAreWrittenWithTwoDecimalsInTheExchangeAndOneOnTheWeb)
{
    // One point has three written forms: 40 is 40.00 in the exchange, 40.0 on the web and plain 40
    // in the stored representation.
    auto scroll = plat::make<KXScrollCardAction>();
    scroll->setScrollPoint(plat::Point(12.5, 40));
    KXXMLElement element = scroll->XMLElementRepresentationInContext(nullptr);
    EXPECT_EQ(element.name, "actScrollCard");
    EXPECT_EQ(*element.attribute("scrollPoint_X"), "12.50");
    EXPECT_EQ(*element.attribute("scrollPoint_Y"), "40.00");
    plat::Value web = scroll->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web.asDictionary().find("xCoord")->asString(), "12.5");
    EXPECT_EQ(web.asDictionary().find("yCoord")->asString(), "40.0");
    EXPECT_FALSE(scroll->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));
    EXPECT_TRUE(scroll->isSynchronous());

    plat::Value stored = extraDictionaryRepresentation(scroll.get());
    EXPECT_EQ(stored.asDictionary().find("scrollPointRepresentation")->asString(), "{12.5, 40}");
    EXPECT_EQ(objectWithExtraDictionary<KXScrollCardAction>(stored)->scrollPoint(), plat::Point(12.5, 40));
    // Neither a number that is not one nor a missing bracket may reach the scroll point; the whole
    // text is refused and the point stays at zero.
    auto bad = objectWithExtraDictionary<KXScrollCardAction>(
        plat::Value::dict({ { "EXClassName", "KXScrollCardAction" }, { "scrollPointRepresentation", "{nan, 3" } }));
    EXPECT_EQ(bad->scrollPoint(), plat::Point(0, 0));
}

TEST_F(CardActions, TheSamePointAgainRegistersNoUndoAndPostsNothing)
{
    auto scroll = attached(plat::make<KXScrollCardAction>());
    scroll->setScrollPoint(plat::Point(5, 5));
    document->undoManager()->removeAllActions();
    size_t notices = 0;
    plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++notices; },
        KXAllAttributeChanges, &KXScrollCardActionAttribute::protocol(), scroll.get(), 0);
    scroll->setScrollPoint(plat::Point(5, 5));
    EXPECT_EQ(notices, 0u);
    EXPECT_FALSE(document->undoManager()->canUndo());
    scroll->setScrollPoint(plat::Point(6, 5));
    // A single change reaches this observer twice, so 2 stands for one accepted change and not for
    // two.
    EXPECT_EQ(notices, 2u);
    EXPECT_TRUE(document->undoManager()->canUndo());
    // The callback writes to a local by reference, so it must be cut off before the test returns.
    watch->invalidate();
}

TEST(ScrollCard, TheGlideStopsAtTheCardsEdges)
{
    // A 400 × 300 card in a 100 × 100 scroll view, and a 50 × 50 card in it.
    const struct {
        plat::Size card;
        plat::Point point;
        plat::Point target;
    } cases[] = {
        { { 400, 300 }, { 200, 150 }, { 150, 100 } },
        { { 400, 300 }, { 10, 20 }, { 0, 0 } },
        { { 400, 300 }, { 390, 295 }, { 300, 200 } },
        { { 50, 50 }, { 40, 40 }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        auto view = KXPlayerCardView::create(plat::Rect(plat::Point(0, 0), c.card));
        auto scroll = plat::ScrollView::create(plat::Rect(0, 0, 100, 100));
        scroll->setDocumentView(view.get());
        plat::Ref<KXScrollCardActionAnimation> glide
            = KXScrollCardActionAnimation::initWithViewScrollPoint(view.get(), c.point);
        ASSERT_TRUE(glide);
        EXPECT_EQ(glide->newOrigin(), c.target) << c.point.x << ", " << c.point.y;
        // Sets the end of the glide directly, so no time has to pass.
        glide->setCurrentProgress(1);
        EXPECT_EQ(scroll->contentView()->bounds().origin, c.target);
    }
    // A card view that lies in no scroll view gives no animation at all, so a caller must expect
    // null.
    EXPECT_FALSE(KXScrollCardActionAnimation::initWithViewScrollPoint(
        KXPlayerCardView::create(plat::Rect(0, 0, 10, 10)).get(), plat::Point()));
}

TEST_F(CardActions, AScrollGlidesToItsEndBeforeItFinishesAndWithoutACardViewFinishesAtOnce)
{
    auto shown = plat::make<ScrollingContext>();
    shown->setDocument(document.get());
    shown->view = KXPlayerCardView::create(plat::Rect(0, 0, 400, 400));
    auto scroll = plat::ScrollView::create(plat::Rect(0, 0, 100, 100));
    scroll->setDocumentView(shown->view.get());
    auto action = attached(plat::make<KXScrollCardAction>());
    action->setScrollPoint(plat::Point(200, 200));
    // The call returns only after the glide: the finish is already logged and the view already
    // stands at 200 - 50 = 150 on both axes.
    action->startInContext(shown.get());
    EXPECT_EQ(finishesOf(action.get()), 1u);
    EXPECT_EQ(scroll->contentView()->bounds().origin, plat::Point(150, 150));

    auto headless = plat::make<ScrollingContext>();
    headless->setDocument(document.get());
    // With no card view there is nothing to glide, yet the second finish must still come.
    action->startInContext(headless.get());
    EXPECT_EQ(finishesOf(action.get()), 2u);
}

} // namespace

QUOR_DEFINE_CLASS(ScrollingContext, "CardActionsTestScrollingContext")
