// The player window controller without a window: the document's card view and player view, the
// window title from the "stackTitle" flags, the UI mode it sets and takes back when its window
// closes, and slideshows stopped by miniaturising, a sheet or Escape and started again after.
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXBorderlessAttributes.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXBackgroundRendererView.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Color.h"
#include "platform/ui/DocumentController.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// A player view that only records the slideshow calls.
class SlideshowPlayerView : public KXPlayerView {
    QUOR_OBJECT(SlideshowPlayerView, KXPlayerView)
public:
    bool isSlideshow() const override { return running; }
    void stopSlideshow() override
    {
        running = false;
        calls.push_back("stop");
    }
    void startSlideshowWithOptions(const plat::Value& given) override
    {
        running = true;
        calls.push_back("start");
        options = given;
    }
    bool running = false;
    plat::Value options;
    std::vector<std::string> calls;
};

// A headless controller whose player view is the slideshow recorder and whose card view is one
// of its own (the player view's card view is the player view's business).
class TestPlayerWindowController : public KXPlayerWindowController {
    QUOR_OBJECT(TestPlayerWindowController, KXPlayerWindowController)
public:
    KXCardView* cardView() const override { return card.get(); }
    plat::Ref<KXPlayerView> makePlayerView(plat::Rect frame) override
    {
        auto view = plat::make<SlideshowPlayerView>();
        view->setFrame(frame);
        return view;
    }
    SlideshowPlayerView* slideshowView() { return static_cast<SlideshowPlayerView*>(playerView()); }
    // The dialog's answer (null: Cancel), counted.
    plat::Ref<KXSlideshowAttributes> slideshowAttributesFromDialog() override
    {
        ++dialogRuns;
        return dialogAnswer;
    }
    plat::Ref<KXSlideshowAttributes> dialogAnswer;
    int dialogRuns = 0;
    plat::Ref<KXCardView> card = KXCardView::create({ 0, 0, 640, 480 });
};

class RecordingBackend : public KXSystemUIBackend {
public:
    KXSystemUIMode systemUIMode() const override { return mode; }
    bool setSystemUIMode(KXSystemUIMode wanted) override
    {
        ++asked;
        mode = wanted;
        return true;
    }
    KXSystemUIMode mode;
    int asked = 0;
};

class PlayerWindowController : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        plat::UserDefaults::resetStandardUserDefaults();
        for (const char* title : { "One", "Intro", "Three" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::string(title));
            stack->addChild(card.get());
        }
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        backend = std::make_shared<RecordingBackend>();
        KXSystemUI::sharedSystemUI().setBackend(backend);
    }
    void TearDown() override
    {
        KXSystemUI::sharedSystemUI().setBackend(nullptr);
        plat::UserDefaults::resetStandardUserDefaults();
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    // A controller that the document shows its stack with.
    plat::Ref<TestPlayerWindowController> attach()
    {
        auto controller = plat::make<TestPlayerWindowController>();
        document->setMainWindowController(controller.get());
        document->addWindowController(controller.get());
        EXPECT_EQ(controller->window(), nullptr); // headless: no window, a player view all the same
        return controller;
    }

    folder_fixture::ScopedEnv preferences { "QUOR_PREFERENCES_FOLDER", folder.path.string() };
    plat::Ref<KXPlayerDocument> document = makeDocument<KXPlayerDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    std::shared_ptr<RecordingBackend> backend;
};

} // namespace

QUOR_DEFINE_CLASS(SlideshowPlayerView, "SlideshowPlayerView")
QUOR_DEFINE_CLASS(TestPlayerWindowController, "TestPlayerWindowController")

TEST_F(PlayerWindowController, TheDocumentAnswersTheControllersCardViewAndPlayerView)
{
    // No controller: the document's own card view stands in, showing the current card.
    KXCardView* own = document->playerCardView();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->card(), card(0));

    auto controller = attach();
    EXPECT_EQ(document->playerCardView(), controller->card.get());
    EXPECT_EQ(document->cardViewForNavigation(), controller->card.get());
    EXPECT_EQ(document->playerView(), controller->playerView());
    EXPECT_EQ(controller->playerView()->stack(), stack.get());
    EXPECT_EQ(controller->playerView()->delegate(), static_cast<KXPlayerViewDelegate*>(controller.get()));
    EXPECT_EQ(document->playerWindow(), nullptr);
}

TEST_F(PlayerWindowController, TheTitleFollowsTheStackTitleFlags)
{
    auto controller = attach();
    controller->card->setCard(card(1));
    const std::pair<int64_t, const char*> cases[] = {
        { 0, "Doc" },
        { 1, "Doc - Card 2" },
        { 2, "Doc - Intro" },
        { 3, "Doc - Intro (2 of 3)" },
    };
    for (const auto& [flags, title] : cases) {
        plat::UserDefaults::standardUserDefaults()->setIntegerForKey(flags, KXStackTitleKey);
        EXPECT_EQ(controller->windowTitleForDocumentDisplayName("Doc"), title) << flags;
    }
}

TEST_F(PlayerWindowController, TheUIModeFollowsTheMenuSettingAndGoesWithTheWindow)
{
    auto controller = attach();
    stack->setPresentationMenuVisible(false);
    controller->setupUIMode();
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));
    EXPECT_TRUE(controller->hasSetUIMode());
    stack->setPresentationMenuVisible(true);
    controller->setupUIMode();
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));

    // A change of the setting reaches the mode through the controller (it follows the stack).
    stack->setPresentationMenuVisible(false);
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));

    // A controller that is not the document's current one leaves the mode alone.
    auto other = plat::make<TestPlayerWindowController>();
    document->addWindowController(other.get());
    const int asked = backend->asked;
    stack->setPresentationMenuVisible(true);
    other->setupUIMode();
    EXPECT_EQ(backend->asked, asked + 1); // the current controller's, for the change
    stack->setPresentationMenuVisible(false);

    // Closing the window of the controller that hid the menu bars shows them again.
    ASSERT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));
    controller->windowWillClose(nullptr);
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));
    EXPECT_FALSE(KXSystemUI::sharedSystemUI().isUIModeSet());
}

TEST_F(PlayerWindowController, ASlideshowStopsForMiniaturisingASheetOrEscapeAndComesBack)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    struct Case {
        const char* name;
        std::function<void()> interrupt, resume;
    };
    const Case cases[] = {
        { "miniaturize", [&] { controller->windowWillMiniaturize(nullptr); },
            [&] { controller->windowDidDeminiaturize(nullptr); } },
        { "sheet", [&] { controller->windowWillBeginSheet(nullptr); },
            [&] { controller->windowDidEndSheet(nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running: stopped, then started again.
        view->running = true;
        view->calls.clear();
        c.interrupt();
        EXPECT_FALSE(view->running);
        c.resume();
        EXPECT_EQ(view->calls, (std::vector<std::string> { "stop", "start" }));
        // Not running: nothing is started afterwards.
        view->running = false;
        view->calls.clear();
        c.interrupt();
        c.resume();
        EXPECT_TRUE(view->calls.empty());
    }
    // Escape stops a running slideshow and does nothing without one.
    view->running = true;
    view->calls.clear();
    controller->cancelOperation();
    controller->cancelOperation();
    EXPECT_EQ(view->calls, std::vector<std::string> { "stop" });
}

TEST_F(PlayerWindowController, TheSlideshowCommandStartsWithTheSettingsOfTheDialog)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    // Cancel: no show.
    controller->slideshow(nullptr);
    EXPECT_EQ(controller->dialogRuns, 1);
    EXPECT_TRUE(view->calls.empty());
    // OK: the show starts with the settings chosen.
    controller->dialogAnswer = plat::make<KXSlideshowAttributes>();
    controller->slideshow(nullptr);
    EXPECT_EQ(view->calls, std::vector<std::string> { "start" });
    ASSERT_TRUE(view->options.isDictionary());
    const plat::Value* given = view->options.asDictionary().find(KXCustomSlideshowAttributesKey);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->asObject(), controller->dialogAnswer.get());
    // Running: the command stops it without asking.
    controller->slideshow(nullptr);
    EXPECT_EQ(controller->dialogRuns, 2);
    EXPECT_EQ(view->calls, (std::vector<std::string> { "start", "stop" }));
}

TEST_F(PlayerWindowController, ClosingTheLastDocumentsWindowIsAnnounced)
{
    auto controller = attach();
    int notices = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const plat::Notification&) { ++notices; }, KXLastDocumentWindowWillCloseNotification);
    auto documents = plat::make<plat::DocumentController>();
    plat::DocumentController::setSharedDocumentController(documents.get());
    // No document, or this one alone: the last window.
    controller->windowWillClose(nullptr);
    documents->addDocument(document.get());
    controller->windowWillClose(nullptr);
    EXPECT_EQ(notices, 2);
    // One of two: not the last.
    auto other = makeDocument<KXPlayerDocument>();
    documents->addDocument(other.get());
    controller->windowWillClose(nullptr);
    EXPECT_EQ(notices, 2);
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
}

TEST_F(PlayerWindowController, TitleCardIsOfferedOnlyForAnotherCardOfAnOpenStack)
{
    auto controller = attach();
    EXPECT_FALSE(controller->validateUserInterfaceItem("titleCard:"));
    document->setCurrentCard(card(2));
    EXPECT_TRUE(controller->validateUserInterfaceItem("titleCard:"));
    EXPECT_TRUE(controller->validateUserInterfaceItem("runMakeEveryCardNextCardExtra:"));
    stack->setQuorPassword(std::string("secret"));
    ASSERT_TRUE(document->isStackProtected());
    EXPECT_FALSE(controller->validateUserInterfaceItem("titleCard:"));
    EXPECT_FALSE(controller->validateUserInterfaceItem("runMakeEveryCardNextCardExtra:"));
}

TEST_F(PlayerWindowController, StartingUpRunsTheStacksTimersAsWellAsTheCards)
{
    auto controller = attach();
    KXAutomaticTimerActionsExecutionManager* timers = document->actionExecutionManager()->automaticTimerManager();
    ASSERT_FALSE(timers->isAutomaticTimerActionsForStackRunning());
    controller->runAutomaticTimersAndArrivingActions();
    EXPECT_TRUE(timers->isAutomaticTimerActionsForStackRunning());
    EXPECT_TRUE(timers->isAutomaticTimerActionsForCardRunning());
    controller->presentationSync()->endPresentation();
}

// The colour the full-screen background's renderer fills with.
static plat::Ref<plat::Color> fullScreenFill(KXPlayerView* view)
{
    auto* renderer = plat::objectCast<KXBackgroundViewRenderer>(view->backgroundView()->backgroundRenderer());
    auto* fill = renderer ? plat::objectCast<KXColor>(renderer->backgroundGraphics()) : nullptr;
    return fill ? fill->quorSolidColor() : nullptr;
}

TEST_F(PlayerWindowController, TheFullScreenBackgroundTakesTheAttributesColourElseBlack)
{
    auto controller = attach();
    KXPlayerView* view = controller->playerView();
    KXFullScreenAttributes* attributes = view->fullScreenAttributes();
    ASSERT_TRUE(attributes);
    view->makeBorderlessWithFullScreen(true);
    ASSERT_TRUE(view->backgroundView());
    auto black = plat::Color::createDeviceRGB(0, 0, 0, 1);
    ASSERT_TRUE(fullScreenFill(view));
    EXPECT_TRUE(fullScreenFill(view)->isEqual(black.get())) << "no colour: black";

    // A colour set while out of full screen is taken on the next entry.
    auto light = plat::Color::createDeviceRGB(0.9, 0.9, 0.9, 1);
    view->exitBorderlesMode();
    attributes->setBackGroundColor(light.get());
    view->makeBorderlessWithFullScreen(true);
    EXPECT_EQ(fullScreenFill(view).get(), light.get());
    EXPECT_TRUE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));

    view->setFullScreenAttributes(nullptr);
    EXPECT_TRUE(fullScreenFill(view)->isEqual(black.get()));
    EXPECT_FALSE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));
    view->exitBorderlesMode();
}
