// The process-wide history of cards left: which pushes add an item, what a new visit does to
// the forward list, the transition going back uses, and which items go when a card or stack goes.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXHistoryStack.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// Exercises the shared card history through small three-card documents built in memory. The
// fixture empties that history around each test, because the same object outlives them and
// leftover items would upset the counts. A test pushes cards as a visitor would leave them, then
// reads the back and forward lists, or the home stack's remembered index, to see the effect. Saved
// and untitled documents are both used, since the history treats their cards differently.
class HistoryStack : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        history->removeAllItems();
    }
    void TearDown() override
    {
        // Emptied before the base class tears down, so no items of this test's documents are left
        // for the next user of the shared history.
        history->removeAllItems();
        DocumentTestBase::TearDown();
    }
    // A document of three cards, saved at `path` when one is given (the file itself is never
    // read: the history goes by the document's path).
    plat::Ref<KXDocumentStoring> documentAt(const std::string& path)
    {
        // The new document already has one card, so two more make three and indices 0 to 2 are
        // valid.
        auto document = makeDocument();
        for (int i = 0; i < 2; ++i) document->stack()->addChild(KXUserObject::defaultObject<KXCard>().get());
        // With an empty path the file path is never set, which is what makes the document untitled
        // for these tests.
        if (!path.empty()) document->setFilePath(path);
        return document;
    }
    static KXCard* card(KXDocument* document, size_t index)
    {
        return plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(index));
    }

    // As a fixture member the pool lasts through the test body and TearDown, and is destroyed
    // before the base class part of the fixture.
    plat::AutoreleasePool pool;
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
};

TEST_F(HistoryStack, TheSameCardTwiceIsOneItemOnlyForASavedStack)
{
    for (const std::string path : { "/nowhere/Saved.stack", "" }) {
        SCOPED_TRACE(path.empty() ? "untitled" : "saved");
        // Both passes use the same history; without this the untitled pass would start with the
        // saved card's item and count three.
        history->removeAllItems();
        auto document = documentAt(path);
        EXPECT_NE(history->pushCardWithTransition(card(document.get(), 0), nullptr), nullptr);
        KXHistoryItem* second = history->pushCardWithTransition(card(document.get(), 0), nullptr);
        EXPECT_EQ(history->backItems().size(), path.empty() ? 2u : 1u);
        EXPECT_EQ(second != nullptr, path.empty()) << "the answer names the item appended, if any";
    }
}

TEST_F(HistoryStack, ANewVisitEmptiesTheForwardListAndGoingBackKeepsIt)
{
    auto document = documentAt("/nowhere/Trip.stack");
    history->pushCardWithTransition(card(document.get(), 0), nullptr);
    history->pushCardWithTransition(card(document.get(), 1), nullptr);

    // Back from card 2 to card 1: card 2 goes forward, card 1 leaves the back list.
    history->startBackOperation();
    // Between start and conclude a push goes to the forward list instead. The back list goes from
    // cards 0 and 1 to card 0 alone, and forward holds card 2.
    history->pushCardWithTransition(card(document.get(), 2), nullptr);
    history->concludeHistoryOperation(true);
    ASSERT_EQ(history->backItems().size(), 1u);
    ASSERT_EQ(history->forwardItems().size(), 1u);
    EXPECT_TRUE(history->forwardItems()[0]->isEqual(card(document.get(), 2)->quorUID()));

    // The same call outside a back operation is an ordinary visit: back grows to cards 0 and 1,
    // and forward is dropped.
    history->pushCardWithTransition(card(document.get(), 1), nullptr);
    EXPECT_TRUE(history->forwardItems().empty());
    EXPECT_EQ(history->backItems().size(), 2u);
}

TEST_F(HistoryStack, BackWithoutATransitionUndoesTheOneTheCardWasLeftWith)
{
    // With nothing given, the expected name is the opposite of the one left with; Fade is its own
    // opposite. In the last row a given Zoom wins over the derived Slide Right.
    const struct {
        const char* leftWith;
        const char* given;
        const char* expected;
    } cases[] = { { "Slide Left", nullptr, "Slide Right" }, { "Wipe Down", nullptr, "Wipe Up" },
        { "Explode", nullptr, "Implode" }, { "Fade", nullptr, "Fade" }, { "Slide Left", "Zoom", "Zoom" } };
    auto document = documentAt("/nowhere/Trip.stack");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftWith);
        history->removeAllItems();
        plat::Ref<KXTransition> leftWith = KXTransition::transitionWithName(c.leftWith);
        // A set duration shows that the derived transition copies more than the name.
        leftWith->setDuration(1.5);
        history->pushCardWithTransition(card(document.get(), 0), leftWith.get());
        plat::Ref<KXTransition> given = c.given ? KXTransition::transitionWithName(c.given) : nullptr;
        plat::Ref<KXNavigationOperation> back = history->createBackNavigationOperationWithTransition(given.get());
        ASSERT_TRUE(back && back->transition());
        EXPECT_EQ(back->transition()->name(), c.expected);
        if (!c.given) {
            EXPECT_EQ(back->transition()->duration(), 1.5);
        }
        // Creating the operation neither removes the item from the back list nor reverses its
        // stored transition in place.
        EXPECT_EQ(history->backItems()[0]->cardTransition()->name(), c.leftWith) << "the item keeps its own";
    }
}

TEST_F(HistoryStack, ACardOrStackGoingTakesOnlyItsOwnItemsUntitledOnesIncluded)
{
    auto saved = documentAt("/nowhere/Saved.stack");
    auto untitled = documentAt("");
    auto otherUntitled = documentAt("");
    // Rebuilds the same six items, cards 0 and 1 of each document, so every removal below is
    // judged from an equal start.
    auto pushAll = [&] {
        history->removeAllItems();
        for (KXDocument* document :
            { (KXDocument*)saved.get(), (KXDocument*)untitled.get(), (KXDocument*)otherUntitled.get() })
            for (size_t i = 0; i < 2; ++i) history->pushCardWithTransition(card(document, i), nullptr);
    };
    // Matches items by card UID alone, adding one per match. Card 2 is never pushed, so a full
    // document counts 2.
    auto count = [&](KXDocument* document) {
        size_t n = 0;
        for (const auto& item : history->backItems())
            for (size_t i = 0; i < 3; ++i) n += item->isEqual(card(document, i)->quorUID());
        return n;
    };

    pushAll();
    history->removeCardWithUIDInStack(card(saved.get(), 0)->quorUID(), saved->stack());
    EXPECT_EQ(count(saved.get()), 1u);
    EXPECT_EQ(count(untitled.get()), 2u) << "a missing card of a saved stack leaves untitled stacks alone";
    EXPECT_EQ(count(otherUntitled.get()), 2u);

    pushAll();
    history->removeCardWithUIDInStack(card(untitled.get(), 1)->quorUID(), untitled->stack());
    EXPECT_EQ(count(untitled.get()), 1u);
    EXPECT_EQ(count(otherUntitled.get()), 2u);
    EXPECT_EQ(count(saved.get()), 2u);

    pushAll();
    // Removing the stack takes both of its items at once, where the calls above took one card's.
    history->removeStack(untitled->stack());
    EXPECT_EQ(count(untitled.get()), 0u);
    EXPECT_EQ(count(otherUntitled.get()), 2u) << "closing one untitled document keeps the others' history";
    EXPECT_EQ(count(saved.get()), 2u);
}

TEST_F(HistoryStack, TheItemOfACancelledVisitCanBeTakenBack)
{
    auto document = documentAt("/nowhere/Trip.stack");
    history->pushCardWithTransition(card(document.get(), 0), nullptr);
    KXHistoryItem* pushed = history->pushCardWithTransition(card(document.get(), 1), nullptr);
    // Stops the test here if no item was appended, since the pointer is handed to removeItem next.
    ASSERT_NE(pushed, nullptr);
    history->removeItem(pushed);
    ASSERT_EQ(history->backItems().size(), 1u);
    EXPECT_TRUE(history->backItems()[0]->isEqual(card(document.get(), 0)->quorUID()));
}

} // namespace

TEST_F(HistoryStack, TheHomeStackRemembersTheLastOfItsCardsRecorded)
{
    KXHomeStackController* home = KXHomeStackController::sharedHomeStackController();
    // Holding a reference keeps the earlier URL alive while another takes its place, so it can be
    // put back at the end.
    plat::Ref<KXURL> before = home->homeStackURL();
    auto homeStack = documentAt("/nowhere/Home.stack");
    auto other = documentAt("/nowhere/Other.stack");
    // Uses the same path as homeStack, which is how its cards come to count as the home stack's.
    home->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath("/nowhere/Home.stack").get(), false);
    history->pushCardWithTransition(card(homeStack.get(), 1), nullptr);
    EXPECT_EQ(home->defaultCardIndex(), 1u);
    // Card 0 is chosen on purpose: if this push were recorded, the index would fall from 1 to 0.
    history->pushCardWithTransition(card(other.get(), 0), nullptr);
    EXPECT_EQ(home->defaultCardIndex(), 1u) << "another stack's card changes nothing";

    // As the test found it.
    history->pushCardWithTransition(card(homeStack.get(), 0), nullptr);
    EXPECT_EQ(home->defaultCardIndex(), 0u);
    home->setHomeStackURLStoreInDefaults(before.get(), false);
}
