// The change-card action and the card-navigation actions over the player's navigation
// controller, its presentation sync and the history: where next and previous lead, the stages
// and notices of a card change, the alerts and the paths that end without navigating.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/MainLoopWaiting.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// A document of `count` cards shown by the player's navigation controller, with a run context.
struct Player {
    explicit Player(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle("Card " + std::to_string(i));
            stack->addChild(card.get());
        }
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        document->setNavigationController(controller.get());
        context->activate();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    size_t currentIndex() { return stack->indexOfQuorChild(document->currentCard()); }
    // An action of the given kind for the click on card `index`.
    template <class T> plat::Ref<T> actionOnCard(size_t index)
    {
        auto action = plat::make<T>();
        action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
        plat::query<KXActor>(card(index))->setActions({ action });
        return action;
    }

    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXPlayerNavigationController> controller = KXPlayerNavigationController::initWithDocument(document.get());
    // The document's own run context, which the player's controller runs actions in.
    plat::Ref<KXActionExecutionContext> context { document->actionExecutionContext() };
};

class NavigationActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        DocumentTestBase::TearDown();
    }
    // Counts the finishes the action posts.
    int& finishesOf(KXAction* action)
    {
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action);
        return finishes;
    }
    // Records the player's notices: each stage notice with the operation's stage when posted.
    void recordNotices()
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        auto stage = [this](const char* kind) {
            return [this, kind](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                notices.push_back(std::string(kind) + std::to_string(operation ? operation->stage() : -1));
            };
        };
        auto named = [this](std::string label) {
            return [this, label](const plat::Notification&) { notices.push_back(label); };
        };
        center.addObserver(this, stage("will "), KXNavigationOperationStageWillChangeNotification);
        center.addObserver(this, stage("did "), KXNavigationOperationStageDidChangeNotification);
        center.addObserver(this, named("leave finished"), KXActionsForObjectDidFinishNotification);
        center.addObserver(
            this, named("operation finished"), KXNavigationControllerDidFinishNavigationOperationNotification);
        center.addObserver(this, named("action finished"), KXQuorActionDidFinishNotification);
        center.addObserver(this, named("navigation finished"), KXPresentationSyncDidFinishNavigationNotification);
    }

    int finishes = 0;
    std::vector<std::string> notices;
};

} // namespace

TEST_F(NavigationActions, NextAndPreviousWrapRoundTheStack)
{
    struct Case {
        size_t cards, from;
        uint32_t next, previous;
    };
    const Case cases[] = {
        { 3, 0, 1, 2 }, // previous on the first card goes to the last
        { 3, 2, 0, 1 }, // next on the last card goes to the first
        { 3, 1, 2, 0 }, { 1, 0, 0, 0 }, // a single card leads to itself both ways
    };
    for (const Case& c : cases) {
        Player player(c.cards);
        EXPECT_EQ(player.actionOnCard<KXNextCardAction>(c.from)->destinationCardIndex(), c.next)
            << c.cards << " cards, from " << c.from;
        EXPECT_EQ(player.actionOnCard<KXPreviousCardAction>(c.from)->destinationCardIndex(), c.previous)
            << c.cards << " cards, from " << c.from;
    }
    // An action on no card of the stack has no index.
    EXPECT_EQ(plat::make<KXNextCardAction>()->destinationCardIndex(), KXNavigationIndexNotFound);
}

TEST_F(NavigationActions, ANextActionChangesTheCardThroughTheStagesWithTheNoticesInTheirOrder)
{
    Player player(3);
    auto next = player.actionOnCard<KXNextCardAction>(2);
    player.document->setCurrentCard(player.card(2));
    player.context->increaseLimitedMode();
    // While the card changes, the change-card actions are counted and a second one may not run.
    bool refusedWhileNavigating = false;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification&) {
            refusedWhileNavigating = KXChangeCardAction::navigatingCount() == 1
                && !plat::make<KXNextCardAction>()->canRunInContext(player.context.get());
        },
        KXNavigationOperationStageWillChangeNotification);
    recordNotices();
    int& finished = finishesOf(next.get());

    next->startInContext(player.context.get());
    EXPECT_TRUE(notices.empty()) << "the navigate waits for the next pass";
    ASSERT_TRUE(quortest::runMainPass());

    const std::vector<std::string> expected
        = { "will 0", "did 1", "leave finished", "will 1", "did 2", "will 2", "did 7", "will 7", "did 11", "will 11",
              "did 12", "will 12", "operation finished", "did 13", "action finished", "navigation finished" };
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(player.currentIndex(), 0u) << "next on the last card goes to the first";
    EXPECT_EQ(player.document->playerCardView()->card(), player.card(0));
    EXPECT_FALSE(player.context->isInLimitedMode()) << "leaving the card leaves limited mode";
    EXPECT_FALSE(player.context->isTransitionPlaying());
    EXPECT_EQ(player.controller->currentNavigationOperation(), nullptr);
    EXPECT_TRUE(refusedWhileNavigating);
    EXPECT_EQ(KXChangeCardAction::navigatingCount(), 0);
    // The card left is in the history, so going back returns to it.
    ASSERT_EQ(KXHistoryStack::sharedHistoryStack()->backItems().size(), 1u);
    auto back = player.actionOnCard<KXBackAction>(0);
    back->startInContext(player.context.get());
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(player.currentIndex(), 2u);
    EXPECT_TRUE(KXHistoryStack::sharedHistoryStack()->backItems().empty()) << "the card reached leaves the history";
    EXPECT_EQ(KXHistoryStack::sharedHistoryStack()->forwardItems().size(), 1u);
}

TEST_F(NavigationActions, BackWithNoHistoryShowsTheCannotGoBackAlertAndEndsWithoutNavigating)
{
    Player player(2);
    auto back = player.actionOnCard<KXBackAction>(0);
    recordNotices();
    int& finished = finishesOf(back.get());

    back->startInContext(player.context.get());
    ASSERT_TRUE(quortest::runMainPass());

    EXPECT_EQ(back->alert()->messageText(), KXAlertsText("KXCannotGoBackAlertTitle"));
    EXPECT_EQ(back->alert()->informativeText(), KXAlertsText("KXCannotGoBackAlertMessage"));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(notices, std::vector<std::string> { "action finished" }) << "no operation was made";
    EXPECT_EQ(player.currentIndex(), 0u);
}

TEST_F(NavigationActions, ActionsOfAnotherStackDoNotRun)
{
    Player shown(2), other(2);
    const std::vector<plat::Ref<KXAction>> actions
        = { plat::make<KXNextCardAction>(), plat::make<KXPreviousCardAction>(), plat::make<KXBackAction>(),
              plat::make<KXForwardAction>(), plat::make<KXGoToLastMarkedCardAction>() };
    plat::query<KXActor>(other.card(0))->setActions(actions);
    for (const auto& action : actions) {
        EXPECT_FALSE(action->canRunInContext(shown.context.get())) << action->className();
        EXPECT_TRUE(action->canRunInContext(other.context.get())) << action->className();
    }
}

TEST_F(NavigationActions, AStopBeforeTheDeferredNavigateCancelsIt)
{
    Player player(3);
    auto next = player.actionOnCard<KXNextCardAction>(0);
    recordNotices();
    int& finished = finishesOf(next.get());

    next->startInContext(player.context.get());
    ASSERT_TRUE(next->canBeStopped());
    next->stop(nullptr);
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(quortest::runMainPass());

    // Without the cancel the navigate would still run: the card would change and the action
    // would post its finish a second time.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(notices, std::vector<std::string> { "action finished" });
    EXPECT_EQ(player.currentIndex(), 0u);
    EXPECT_EQ(KXChangeCardAction::navigatingCount(), 0);

    // Once navigating it cannot be stopped: a stop then changes nothing, and the action ends
    // once, with its operation.
    auto again = player.actionOnCard<KXNextCardAction>(0);
    int& finishedAgain = finishesOf(again.get());
    finishedAgain = 0;
    bool stoppable = true;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const plat::Notification& n) {
            if (plat::objectCast<KXNavigationOperation>(n.object())->stage() != 2) return;
            stoppable = again->canBeStopped();
            again->stop(nullptr);
        },
        KXNavigationOperationStageDidChangeNotification);
    again->startInContext(player.context.get());
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_FALSE(stoppable);
    EXPECT_EQ(finishedAgain, 1);
    EXPECT_EQ(player.currentIndex(), 1u);
}

TEST_F(NavigationActions, PathsWithNowhereToGoEndWithoutNavigating)
{
    // Forward with nothing ahead and a document whose navigation controller is not the player's:
    // each ends once, and no operation starts.
    Player player(2);
    Player standIn(2);
    standIn.document->setNavigationController(KXNavigationController::initWithDocument(standIn.document.get()).get());
    std::vector<std::pair<plat::Ref<KXChangeCardAction>, KXActionExecutionContext*>> cases = {
        { player.actionOnCard<KXForwardAction>(0), player.context.get() },
        { standIn.actionOnCard<KXNextCardAction>(0), standIn.context.get() },
    };
    recordNotices();
    for (auto& [action, context] : cases) {
        notices.clear();
        action->startInContext(context);
        ASSERT_TRUE(quortest::runMainPass());
        EXPECT_EQ(notices, std::vector<std::string> { "action finished" }) << action->className();
        EXPECT_EQ(KXChangeCardAction::navigatingCount(), 0) << action->className();
    }
    EXPECT_EQ(player.currentIndex(), 0u);
    EXPECT_EQ(standIn.currentIndex(), 0u);
}

TEST_F(NavigationActions, TheHistoryKeepsOneItemPerVisitAndForgetsWhatLayAheadOnANewVisit)
{
    Player player(3);
    KXHistoryStack* history = KXHistoryStack::sharedHistoryStack();
    EXPECT_EQ(history->createBackNavigationOperationWithTransition(nullptr), nullptr);

    // A stack never saved: its items keep the stack and equal no other item.
    history->pushCardWithTransition(player.card(0), nullptr);
    history->pushCardWithTransition(player.card(0), nullptr);
    EXPECT_EQ(history->backItems().size(), 2u);

    // Once saved, the same card pushed twice in a row is one item.
    history->removeAllItems();
    player.document->setFilePath("/tmp/Saved.stack");
    history->pushCardWithTransition(player.card(0), nullptr);
    history->pushCardWithTransition(player.card(0), nullptr);
    ASSERT_EQ(history->backItems().size(), 1u);
    plat::Ref<KXNavigationOperation> back = history->createBackNavigationOperationWithTransition(nullptr);
    ASSERT_TRUE(back);
    EXPECT_TRUE(KXSameUID(back->destinationCardUID(), player.card(0)->quorUID()));
    EXPECT_EQ(back->destinationStackURL(), KXFileURLWithPath("/tmp/Saved.stack"));

    // Going back keeps the forward list; a new visit empties it.
    history->startBackOperation();
    history->pushCardWithTransition(player.card(1), nullptr);
    history->concludeHistoryOperation(true);
    EXPECT_TRUE(history->backItems().empty());
    EXPECT_EQ(history->forwardItems().size(), 1u);
    history->pushCardWithTransition(player.card(2), nullptr);
    EXPECT_TRUE(history->forwardItems().empty());
}

// MARK: The home stack

namespace {

// The home stack's actions in a program that keeps one (or, with `takeaway`, the standalone
// player), with the alerts answered by the test. The home stack in force and the stored one are
// given back afterwards.
class HomeStackActions : public NavigationActions {
protected:
    class Program : public KXApplicationController {
    public:
        bool isStackTakeawayController() const override { return takeaway; }
        bool takeaway = false;
    };

    void SetUp() override
    {
        NavigationActions::SetUp();
        homeBefore = home()->homeStackURL();
        storedBefore = plat::UserDefaults::standardUserDefaults()->objectForKey(KXHomeStackPathPreferencesKey);
        previousPresenter = KXAlert::setPresenter(&alerts);
        plat::DocumentController::setSharedDocumentController(program.get());
    }
    void TearDown() override
    {
        KXAlert::setPresenter(previousPresenter);
        if (storedBefore.isNull())
            plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXHomeStackPathPreferencesKey);
        else
            (void)plat::UserDefaults::standardUserDefaults()->setObjectForKey(
                storedBefore, KXHomeStackPathPreferencesKey);
        home()->setHomeStackURLStoreInDefaults(homeBefore.get(), false);
        NavigationActions::TearDown();
    }
    static KXHomeStackController* home() { return KXHomeStackController::sharedHomeStackController(); }

    plat::Ref<Program> program = plat::make<Program>();
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    plat::Ref<KXURL> homeBefore;
    plat::Value storedBefore;
};

} // namespace

TEST_F(HomeStackActions, TheStandalonePlayerSaysItKeepsNoHomeStack)
{
    program->takeaway = true;
    Player player(2);
    auto action = player.actionOnCard<KXGoToHomeStackAction>(1);
    EXPECT_TRUE(action->isValid()) << "the alert tells why nothing happens";
    recordNotices();
    action->startInContext(player.context.get());
    ASSERT_TRUE(quortest::runMainUntil([&] { return alerts.openSheetCount() == 1; }));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, KXAlertsText("CantGoToHomeStackAlertMessageText"));
    EXPECT_EQ(alerts.shown()[0].informative, KXAlertsText("CantGoToHomeStackAlertInformativeText"));
    EXPECT_EQ(alerts.shown()[0].style, KXAlert::ApplicationIconStyle);
    EXPECT_TRUE(notices.empty()) << "the action waits for the alert";
    ASSERT_TRUE(alerts.endSheet());
    ASSERT_TRUE(quortest::runMainUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices, std::vector<std::string> { "action finished" });
    EXPECT_EQ(player.currentIndex(), 0u) << "no card change";
}

TEST_F(HomeStackActions, AHomeStackThatCannotBeReadIsReplacedByTheDefaultOneAfterTheAlert)
{
    home()->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath((folder.path / "Gone.stack").string()).get(), false);
    Player player(2);
    auto action = player.actionOnCard<KXGoToHomeStackAction>(1);
    EXPECT_FALSE(action->isValid());
    recordNotices();
    action->startInContext(player.context.get());
    ASSERT_TRUE(quortest::runMainUntil([&] { return alerts.openSheetCount() == 1; }));
    EXPECT_EQ(alerts.shown()[0].message, KXAlertsText("CannotOpenHomeStackAlertTitle"));
    EXPECT_EQ(alerts.shown()[0].informative, KXAlertsText("CannotOpenHomeStackAlertMessage"));
    // Whatever the answer, the program's default home stack becomes the home stack (the tests'
    // program comes with none, so the action ends there without navigating).
    ASSERT_TRUE(alerts.endSheet(KXAlert::SecondButtonReturn));
    ASSERT_TRUE(quortest::runMainUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices, std::vector<std::string> { "action finished" });
    plat::Ref<KXURL> now = home()->homeStackURL(), fallback = home()->defaultHomeStackURL();
    EXPECT_EQ(now ? now->absoluteString() : "", fallback ? fallback->absoluteString() : "");
    EXPECT_EQ(player.currentIndex(), 0u) << "no card change";
}

TEST_F(HomeStackActions, TheHomeStackOpensAtItsDefaultCardAlsoThroughAnOpenStackAction)
{
    const std::filesystem::path homePath = savedPackage("Home.stack");
    const std::filesystem::path otherPath = savedPackage("Other.stack");
    home()->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath(homePath.string()).get(), false);
    // The history records a visit of the home stack's third card.
    Player visited(3);
    visited.document->setFilePath(homePath.string());
    home()->updateDefaultCardIndexUsingCurrentCard(visited.card(2));
    ASSERT_EQ(home()->defaultCardIndex(), 2u);

    Player player(2);
    auto action = player.actionOnCard<KXGoToHomeStackAction>(0);
    EXPECT_TRUE(action->isValid());
    plat::Ref<KXNavigationOperation> operation = action->createNavigationOperation();
    ASSERT_TRUE(operation);
    EXPECT_EQ(KXPathOfFileURL(operation->destinationStackURL()), homePath.string());
    EXPECT_EQ(operation->destinationCardIndex(), 2);

    for (const auto& [path, index] : { std::pair { homePath, 2 }, std::pair { otherPath, 0 } }) {
        auto open = player.actionOnCard<KXOpenStackAction>(0);
        open->setURL(KXURL::fileURLWithPath(path.string()).get());
        operation = open->createNavigationOperation();
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->destinationCardIndex(), index) << path;
    }
    // The shared controller's card goes back to the first.
    home()->updateDefaultCardIndexUsingCurrentCard(visited.card(0));

    // A new home stack stored re-announces the validity of the actions that asked.
    int announced = 0;
    plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification*) { ++announced; },
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), action.get(), 0.0f);
    home()->setHomeStackURLStoreInDefaults(KXURL::fileURLWithPath(otherPath.string()).get(), true);
    EXPECT_EQ(announced, 1);
}
