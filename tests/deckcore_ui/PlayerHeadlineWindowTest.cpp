// The player end to end in a real window (Xvfb, no window manager: a titled window's frame is its
// content there). A saved three-card stack opens as a player document in a titled window fitted to
// its first card, whose pixels are what render_cards draws of the same file; the click on shape B
// runs through the document's execution manager and posts the same notices as the action engine's
// headless headline, the window then shows card 2 as render_cards draws a copy of the stack saved
// with H hidden, and going back shows card 1 again. A stack that plays in full screen without a
// title bar fills the 1280 × 1024 screen at twice its 640 × 480 size.
#include "../deckcore/FolderFixture.h"
#include "PlayerPackageTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Screen.h"
#include "tests/support/CardRendering.h"
#include "tests/ui/UITestSupport.h"

#include <optional>

// Last: the fixture brings in X11.
#include "PlayedPackageFixture.h"

namespace {

namespace fs = std::filesystem;

// Hears the hidden attribute of H and the end of the click actions it asked for, into the list.
class PlayerHeadlineListener : public plat::Object, public KXActionExecutionRequestor {
    QUOR_OBJECT(PlayerHeadlineListener, plat::Object)
public:
    void hiddenChanged(KXAttributeNotification* notification)
    {
        if (list)
            list->push_back(notification->attributeChange() == 1 ? "H hidden will change" : "H hidden did change");
    }
    void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object*, KXActionEvent* event, KXActionExecutionManager*) override
    {
        if (list) list->push_back("requestor told " + event->eventType());
    }
    std::vector<std::string>* list = nullptr;

protected:
    ~PlayerHeadlineListener() override { KXAttributeNotificationCenter::defaultCenter()->removeObserver(this); }
};

} // namespace

QUOR_DEFINE_CLASS(PlayerHeadlineListener, "PlayerHeadlineListener", [](plat::Class& c) {
    c.method("hiddenChanged:", &PlayerHeadlineListener::hiddenChanged);
    c.adopt(KXActionExecutionRequestor::protocol());
})

namespace {

constexpr const char* kShapeB = "B";
constexpr const char* kShapeH = "H";

plat::Ref<KXVectorGraphicsObject> shapeNamed(const char* name, plat::Point origin)
{
    auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        quorBezierPathWithString("M 0 0 L 40 0 L 40 30 L 0 30 Z").get(), origin);
    shape->setName(name);
    // A wide red outline, so that a card with the shape and one without it differ.
    shape->setStrokeColor(plat::Color::createDeviceRGB(0.8, 0.1, 0.1, 1).get());
    shape->setLineWidth(4);
    return shape;
}

KXCard* cardAt(KXStack* stack, size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

KXNode* childNamed(KXCard* card, const std::string& name)
{
    for (const plat::Ref<KXNode>& child : card->quorChildren())
        if (auto* object = plat::objectCast<KXUserObject>(child.get()); object && object->quorName() == name)
            return child.get();
    return nullptr;
}

// The action engine's headline stack (card 1: shape B, whose click goes to the next card without
// a transition; card 2: shape H, which the card's arrive action hides) and a third card with a
// shape of its own. With `hHidden`, H is saved hidden: what card 2 looks like once played.
plat::Ref<KXStack> headlineStack(bool hHidden = false)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    for (int i = 0; i < 3; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto b = shapeNamed(kShapeB, { 10, 10 });
    auto next = plat::make<KXNextCardAction>();
    next->setTransition(KXTransition::transitionWithName("No Transition").get());
    b->actor()->addQuorActionForEvent(next.get(), KXActionEvent::click());
    cardAt(stack.get(), 0)->addChild(b.get());
    auto h = shapeNamed(kShapeH, { 80, 10 });
    cardAt(stack.get(), 1)->addChild(h.get());
    if (hHidden) plat::query<KXMutableCardObjectAttributes>(h.get())->setHidden(true);
    auto hide = plat::make<KXShowHideObjectAction>();
    hide->addObjectUIDActionShowEffectSettingsHideEffectSettings(h->UID(), KXHideVisibilityAction, nullptr, nullptr);
    plat::query<KXActor>(cardAt(stack.get(), 1))->addQuorActionForEvent(hide.get(), KXActionEvent::arrive());
    cardAt(stack.get(), 2)->addChild(shapeNamed("C", { 150, 60 }).get());
    return stack;
}

class PlayerHeadlineWindow : public playertest::PlayedPackageTest {
protected:
    KXCardView* cardView() const { return playerController() ? playerController()->cardView() : nullptr; }

    plat::Ref<plat::BitmapContext> shownCard() { return playertest::shownCardOf(cardView()); }

    // Records the engine's and the navigation's notices into `list`.
    void record(std::vector<std::string>& list)
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        auto eventOf = [](const plat::Notification& n) {
            auto* event = n.userInfo()[KXActionsForObjectDidFinishEventKey].asObject<KXActionEvent>();
            return event ? event->eventType() : std::string("?");
        };
        auto queueEvent = [](const plat::Notification& n) {
            auto* queue = plat::objectCast<KXActionQueue>(n.object());
            return queue && queue->actionEvent() ? queue->actionEvent()->eventType() : std::string("?");
        };
        center.addObserver(
            this,
            [&list, queueEvent](const plat::Notification& n) { list.push_back("queue will start " + queueEvent(n)); },
            KXActionQueueWillStartNotification);
        center.addObserver(
            this,
            [&list, queueEvent](const plat::Notification& n) { list.push_back("queue did finish " + queueEvent(n)); },
            KXActionQueueDidFinishNotification);
        auto stage = [&list](const char* kind) {
            return [&list, kind](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                list.push_back(std::string(kind) + std::to_string(operation ? operation->stage() : -1));
            };
        };
        center.addObserver(this, stage("stage will change from "), KXNavigationOperationStageWillChangeNotification);
        center.addObserver(this, stage("stage did change to "), KXNavigationOperationStageDidChangeNotification);
        center.addObserver(
            this,
            [&list, eventOf](const plat::Notification& n) {
                list.push_back("actions finished " + n.object()->className() + " " + eventOf(n));
            },
            KXActionsForObjectDidFinishNotification);
        center.addObserver(
            this, [&list](const plat::Notification&) { list.push_back("operation finished"); },
            KXNavigationControllerDidFinishNavigationOperationNotification);
        center.addObserver(
            this,
            [&list](const plat::Notification& n) { list.push_back("action finished " + n.object()->className()); },
            KXQuorActionDidFinishNotification);
        center.addObserver(
            this, [&list](const plat::Notification&) { list.push_back("idle"); },
            KXActionExecutionManagerDidBecomeIdleNotification);
        center.addObserver(
            this, [&list](const plat::Notification&) { list.push_back("navigation finished"); },
            KXPresentationSyncDidFinishNavigationNotification);
    }

    static void passes(int count)
    {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(quortest::runMainPass());
    }
};

} // namespace

TEST_F(PlayerHeadlineWindow, TheHeadlineStackPlaysInItsWindowAsRenderCardsDrawsIt)
{
    const fs::path path = save(headlineStack().get(), "Headline.stack");
    const fs::path hiddenPath = save(headlineStack(true).get(), "HiddenH.stack");
    const auto cards = playertest::renderedCards(path, folder.path);
    const auto played = playertest::renderedCards(hiddenPath, folder.path);
    ASSERT_EQ(cards.size(), 3u);
    ASSERT_EQ(played.size(), 3u);
    ASSERT_TRUE(cards[0] && played[1]);
    // B and H lie in different places: the pictures tell which card the window shows.
    ASSERT_GT(testsupport::largestDifference(cards[0].get(), played[1].get()), 2);

    ASSERT_NO_FATAL_FAILURE(open(path));
    KXPlayerWindowController* controller = playerController();
    plat::Window* window = controller->window();
    KXStack* stack = document->stack();
    KXCard* first = cardAt(stack, 0);
    EXPECT_FALSE(controller->isBorderlessWindowMode() || controller->isFullScreenMode());
    EXPECT_EQ(document->currentCard(), first);
    // Fitted to the card: the content is the player view's size for the card.
    EXPECT_EQ(window->contentRectForFrame(window->frame()).size,
        controller->playerView()->frameSizeForStackSize(controller->adjustedCardSize(), true));
    EXPECT_EQ(cardView()->bounds().size, stack->quorCardSize());
    auto shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), cards[0].get()), 2) << "card 1";

    // The click on B, run as the engine's headline runs it: the document's manager, its context.
    // The window's player view, the player's navigation controller and its synchroniser post the
    // headless headline's sequence as it is: the player view's share of stages 11 and 12 and the
    // window's display add no notice, and a move without a transition ends within stage 12.
    const std::vector<std::string> expected = {
        "queue will start KXClickActionEventType",
        "limited 1",
        "-- pass",
        "stage will change from 0",
        "stage did change to 1",
        "actions finished KXCard KXLeaveActionEventType",
        "stage will change from 1",
        "stage did change to 2",
        "stage will change from 2",
        "stage did change to 7",
        "stage will change from 7",
        "stage did change to 11",
        "stage will change from 11",
        "stage did change to 12",
        "stage will change from 12",
        "operation finished",
        "stage did change to 13",
        "action finished KXNextCardAction",
        "action finished KXActionGroup",
        "queue did finish KXClickActionEventType",
        "actions finished KXVectorGraphicsObject KXClickActionEventType",
        "requestor told KXClickActionEventType",
        "idle",
        "navigation finished",
        "current card 1",
        "limited 0",
        "-- pass",
        "queue will start KXArriveActionEventType",
        "H hidden will change",
        "H hidden did change",
        "action finished KXShowHideObjectAction",
        "action finished KXActionGroup",
        "queue did finish KXArriveActionEventType",
        "actions finished KXCard KXArriveActionEventType",
        "idle",
    };
    KXActionExecutionContext* context = document->actionExecutionContext();
    ASSERT_TRUE(context->isActive());
    std::vector<std::string> list;
    record(list);
    auto listener = plat::make<PlayerHeadlineListener>();
    listener->list = &list;
    KXNode* h = childNamed(cardAt(stack, 1), kShapeH);
    KXNode* b = childNamed(first, kShapeB);
    ASSERT_TRUE(h && b);
    KXAttributeNotificationCenter::defaultCenter()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        listener.get(), plat::Sel("hiddenChanged:"), 1 | 2, &KXCardObjectHiddenAttribute::protocol(), h, 0);
    document->actionExecutionManager()->runActionsForObjectWithEventInContextForRequestor(
        b, KXActionEvent::click(), context, listener.get());
    list.push_back("limited " + std::to_string(context->limitedModeCounter()));
    list.push_back("-- pass");
    passes(1);
    list.push_back("current card " + std::to_string(stack->indexOfQuorChild(document->currentCard())));
    list.push_back("limited " + std::to_string(context->limitedModeCounter()));
    list.push_back("-- pass");
    passes(2);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    listener->list = nullptr;
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(plat::query<KXCardObjectAttributes>(h)->isHiddenInPlayer());
    EXPECT_FALSE(document->actionExecutionManager()->areAnyActionsRunning());

    EXPECT_EQ(cardView()->card(), cardAt(stack, 1));
    shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), played[1].get()), 2) << "card 2";

    // Back to card 1, which shows as it did.
    document->goBack(nullptr);
    ASSERT_TRUE(quortest::runUntil([&] {
        return document->currentCard() == first && !document->navigationController()->isNavigationOperationRunning();
    }));
    EXPECT_EQ(cardView()->card(), first);
    shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), cards[0].get()), 2) << "card 1 again";
}

TEST_F(PlayerHeadlineWindow, CardTwoOncePlayedLeavesTheHiddenShapeOut)
{
    const fs::path path = save(headlineStack().get(), "Headline.stack");
    const auto cards = playertest::renderedCards(path, folder.path);
    const auto played = playertest::renderedCards(save(headlineStack(true).get(), "HiddenH.stack"), folder.path);
    ASSERT_TRUE(cards.size() == 3 && played.size() == 3 && cards[1] && played[1]);
    // The show/hide layer leaves an object hidden in the player out: the copy saved with H hidden
    // draws card 2 without it.
    ASSERT_GT(testsupport::largestDifference(cards[1].get(), played[1].get()), 2) << "hidden H is still drawn";

    ASSERT_NO_FATAL_FAILURE(open(path));
    KXStack* stack = document->stack();
    KXNode* h = childNamed(cardAt(stack, 1), kShapeH);
    KXNode* b = childNamed(cardAt(stack, 0), kShapeB);
    ASSERT_TRUE(h && b);
    document->actionExecutionManager()->runActionsForObjectWithEventInContextForRequestor(
        b, KXActionEvent::click(), document->actionExecutionContext(), nullptr);
    ASSERT_TRUE(quortest::runUntil([&] {
        return document->currentCard() == cardAt(stack, 1) && plat::query<KXCardObjectAttributes>(h)->isHiddenInPlayer()
            && !document->actionExecutionManager()->areAnyActionsRunning();
    }));
    auto shown = shownCard();
    ASSERT_TRUE(shown);
    EXPECT_LE(testsupport::largestDifference(shown.get(), played[1].get()), 2);
    EXPECT_GT(testsupport::largestDifference(shown.get(), cards[1].get()), 2) << "H is drawn after its hiding";
}

TEST_F(PlayerHeadlineWindow, AStackInFullScreenWithoutTitleBarFillsTheScreenAtTwiceItsSize)
{
    auto stack = headlineStack();
    stack->setQuorCardSize(plat::Size(640, 480));
    stack->setPresentationPlaysWithoutTitleBar(true);
    stack->setShouldPlayInFullScreen(true);
    ASSERT_NO_FATAL_FAILURE(open(save(stack.get(), "FullScreen.stack")));
    KXPlayerWindowController* controller = playerController();
    plat::Window* full = controller->window();
    ASSERT_EQ(full, controller->fullScreenWindow());
    EXPECT_TRUE(controller->isFullScreenMode());
    plat::Ref<plat::Screen> screen = plat::Screen::mainScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->frame(), plat::Rect(0, 0, 1280, 1024));
    EXPECT_TRUE(quortest::runUntil([&] { return full->frame() == screen->frame(); }));
    KXCardView* view = cardView();
    EXPECT_FLOAT_EQ(view->zoomFactor(), 2);
    EXPECT_EQ(
        full->convertRectToScreen(view->convertRectToView(view->bounds(), nullptr)), plat::Rect(0, 32, 1280, 960));
}
