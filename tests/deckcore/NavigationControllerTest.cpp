// The document's navigation controller: where the commands lead, one operation at a time, the
// end of every operation announced, the checks of a destination, and the history it keeps.
#include "NavigationTestSupport.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace navtest;

namespace {

class NavigationController : public NavigationTestBase {
protected:
    void SetUp() override
    {
        NavigationTestBase::SetUp();
        previousPresenter = KXAlert::setPresenter(&alerts);
    }
    void TearDown() override
    {
        KXAlert::setPresenter(previousPresenter);
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        NavigationTestBase::TearDown();
    }
    // Performs the command and waits until no operation runs.
    static void perform(NavDeck& deck, const char* command)
    {
        ASSERT_TRUE(deck.navigation()->performCommand(plat::Sel(command), nullptr)) << command;
        EXPECT_TRUE(quortest::runMainUntil([&] { return !deck.navigation()->isNavigationOperationRunning(); }));
    }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

} // namespace

TEST_F(NavigationController, CommandsLeadWhereTheirIndexWrapsToWithEitherController)
{
    struct Case {
        size_t cards;
        size_t from;
        const char* command;
        int64_t to; // -1: no card
        size_t finishes;
    };
    const Case cases[] = {
        { 3, 2, "goToNextCard:", 0, 1 }, // asks for 3 (the count), which wraps to the first
        { 3, 0, "goToPreviousCard:", 2, 1 }, // asks for -1, the last
        { 1, 0, "goToPreviousCard:", 0, 1 }, // the check sees -1, not the current 0
        { 1, 0, "goToNextCard:", 0, 1 },
        { 3, 0, "goToFirstCard:", 0, 1 }, // first and last allow the current card
        { 3, 1, "goToLastCard:", 2, 1 },
        { 0, 0, "goToPreviousCard:", -1, 0 }, // no cards: nothing, no alert
        { 0, 0, "goToNextCard:", -1, 0 },
    };
    for (bool player : { false, true })
        for (const Case& c : cases) {
            NavDeck deck(c.cards, player);
            if (c.cards) deck.document->setCurrentCard(deck.card(c.from));
            StageRecorder recorder;
            perform(deck, c.command);
            EXPECT_EQ(deck.currentIndex(), c.to) << c.command << " " << c.cards << " cards, player " << player;
            EXPECT_EQ(recorder.finishes(), c.finishes) << c.command << " " << c.cards << " cards, player " << player;
            EXPECT_TRUE(alerts.shown().empty()) << c.command;
        }
}

TEST_F(NavigationController, OneOperationRunsAtATimeAndEveryEndIsAnnounced)
{
    NavDeck deck(3, false);
    KXNavigationController* navigation = deck.navigation();
    auto running = plat::make<KXNavigationOperation>();
    navigation->setNavigationOperation(running.get());

    // A start while one runs is dropped, unstarted and unannounced.
    StageRecorder recorder;
    auto dropped = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition("", 1, nullptr);
    EXPECT_FALSE(navigation->startNavigationOperation(dropped.get()));
    EXPECT_EQ(dropped->stage(), 0);
    EXPECT_TRUE(recorder.entries.empty());
    // Every command is disabled meanwhile, and "goToPreviousCard:" does nothing.
    for (const char* command : { "goBack:", "goForward:", "goToNextCard:", "goToPreviousCard:", "goToFirstCard:",
             "goToLastCard:", "goToSpecificCard:", "goToNextCardWithoutLeaveActions:" })
        EXPECT_FALSE(navigation->validateUserInterfaceItem(plat::Sel(command))) << command;

    // A cancelled operation is announced too, with itself in the user info.
    actiontest::NoticeRecorder finished({ KXNavigationControllerDidFinishNavigationOperationNotification });
    navigation->cancelNavigationOperation(running.get());
    EXPECT_EQ(running->stage(), 14);
    EXPECT_EQ(navigation->currentNavigationOperation(), nullptr);
    ASSERT_EQ(finished.notices.size(), 1u);
    EXPECT_EQ(finished.notices[0].object.get(), navigation);
    const plat::Value* info = finished.notices[0].userInfo.isDictionary()
        ? finished.notices[0].userInfo.asDictionary().find(KXNavigationOperationKey)
        : nullptr;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->asObject(), running.get());
    EXPECT_TRUE(navigation->validateUserInterfaceItem(plat::Sel("goToNextCard:")));
}

TEST_F(NavigationController, AListenerOfTheEndMayStartTheNextOperation)
{
    // The field is cleared before the end is announced: a start from the listener is not dropped.
    for (bool player : { false, true }) {
        NavDeck deck(3, player);
        bool started = false, again = false;
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [&](const plat::Notification&) {
                if (std::exchange(again, false)) {
                    auto next = KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
                        "", 2, nullptr);
                    started = deck.navigation()->startNavigationOperation(next.get());
                }
            },
            KXNavigationControllerDidFinishNavigationOperationNotification);
        again = true;
        perform(deck, "goToNextCard:");
        EXPECT_TRUE(quortest::runMainUntil([&] { return deck.currentIndex() == 2; })) << "player " << player;
        EXPECT_TRUE(started) << "player " << player;
        EXPECT_FALSE(deck.navigation()->isNavigationOperationRunning());
        plat::NotificationCenter::defaultCenter().removeObserver(this);
    }
}

TEST_F(NavigationController, ChecksRefuseDestinationsThatCannotBeReached)
{
    NavDeck deck(3, false);
    NavDeck other(2, false);
    KXNavigationController* navigation = deck.navigation();
    ASSERT_TRUE(deck.saveAs(folder / "Deck.stack"));
    const std::string own = KXFileURLWithPath(folder / "Deck.stack");
    auto byIndex = [](const std::string& url, uint32_t index) {
        return KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(url, index, nullptr);
    };
    auto byUID = [](KXStack* stack, KXCard* card) {
        auto operation = KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
            "", card->quorUID(), nullptr);
        operation->setDestinationStack(stack);
        return operation;
    };
    std::filesystem::create_directories(folder / "Folder.stack");
    const struct {
        const char* what;
        plat::Ref<KXNavigationOperation> operation;
        bool can;
    } cases[] = {
        { "this stack, another card", byIndex(own, 1), true },
        { "a folder", byIndex(KXFileURLWithPath(folder / "Folder.stack"), 0), false },
        { "a file that is not there", byIndex(KXFileURLWithPath(folder / "Gone.stack"), 0), false },
        { "a card of this stack object", byUID(deck.stack.get(), deck.card(2)), true },
        // A history item of another stack never saved would leave this stack and find nothing.
        { "a card of another stack object", byUID(other.stack.get(), other.card(1)), false },
        { "an index past the cards", byIndex("", 5), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(navigation->canPerformNavigationOperation(c.operation.get()), c.can) << c.what;

    // A URL the stack search does not find stays as given (it does not become "this stack"), so
    // the move fails and the user stays on the card.
    EXPECT_FALSE(navigation->canGoToCardAtIndexInStackAtURL(1, KXFileURLWithPath(folder / "Gone.stack")));
    navigation->goToCardAtIndexInStackAtURLWithTransition(1, KXFileURLWithPath(folder / "Gone.stack"), nullptr);
    EXPECT_EQ(deck.currentIndex(), 0);
    EXPECT_FALSE(navigation->isNavigationOperationRunning());
}

TEST_F(NavigationController, TheBaseFindsCardsByUIDIndexAndOldCardId)
{
    NavDeck deck(3, false);
    deck.card(2)->setCardIdOldFileFormat(42);
    auto byOldId
        = KXNavigationOperation::initWithDestinationStackURLDestinationCardIdOldFileFormatTransition("", 42, nullptr);
    EXPECT_TRUE(deck.navigation()->startNavigationOperation(byOldId.get()));
    EXPECT_EQ(byOldId->stage(), 13);
    EXPECT_EQ(deck.currentIndex(), 2);
    EXPECT_EQ(byOldId->destinationCard(), deck.card(2));

    // A card named by UID that is gone is cancelled and leaves the history.
    ASSERT_TRUE(deck.saveAs(folder / "Deck.stack"));
    deck.document->setCurrentCard(deck.card(1));
    KXHistoryStack::sharedHistoryStack()->pushCardWithTransition(deck.card(1), nullptr);
    deck.document->setCurrentCard(deck.card(0));
    plat::Ref<KXUID> gone(deck.card(1)->quorUID());
    deck.stack->removeChild(deck.card(1));
    ASSERT_TRUE(deck.navigation()->canGoBack());
    perform(deck, "goBack:");
    EXPECT_EQ(deck.currentIndex(), 0);
    EXPECT_FALSE(deck.navigation()->canGoBack());
}

TEST_F(NavigationController, BackAndForwardRetraceTheCardsLeft)
{
    for (bool player : { false, true }) {
        NavDeck deck(3, player);
        EXPECT_FALSE(deck.navigation()->canGoBack());
        perform(deck, "goToNextCard:");
        perform(deck, "goToLastCard:");
        ASSERT_EQ(deck.currentIndex(), 2);
        perform(deck, "goBack:");
        EXPECT_EQ(deck.currentIndex(), 1) << "player " << player;
        perform(deck, "goBack:");
        EXPECT_EQ(deck.currentIndex(), 0) << "player " << player;
        EXPECT_FALSE(deck.navigation()->canGoBack());
        perform(deck, "goForward:");
        EXPECT_EQ(deck.currentIndex(), 1) << "player " << player;
        // A new visit forgets what lay ahead.
        perform(deck, "goToFirstCard:");
        EXPECT_FALSE(deck.navigation()->canGoForward()) << "player " << player;
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
}
