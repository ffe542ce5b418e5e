// The player window controller without a window: the document's card view and player view, the
// window title from the "stackTitle" flags, the UI mode it sets and takes back when its window
// closes, slideshows stopped or paused by miniaturising, a sheet or Escape and started again
// after, the slideshow settings offered again, the go-home key under sheets and modal windows,
// the bottom toolbar's zoom minimum, mode switching, item validation and the full-screen
// background.
#include "DocumentTestSupport.h"
#include "TestMainWindowController.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXBorderlessAttributes.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXBackgroundRendererView.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/player/KXModeSwitching.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/player/KXUI.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Toolbar.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// A player view that only records the slideshow calls.
class SlideshowPlayerView : public KXPlayerView {
    // Nothing is shown by this view. The test sets `running` and `pictureShow` by hand, the
    // controller reads them through the overrides, and the order of the controller's calls is left
    // in `calls`.
    QUOR_OBJECT(SlideshowPlayerView, KXPlayerView)
public:
    bool isSlideshow() const override { return running; }
    // A stop is recorded even when no show is running, so an empty `calls` proves that the
    // controller asked isSlideshow() first and did not just stop blindly.
    void stopSlideshow() override
    {
        running = false;
        calls.push_back("stop");
    }
    // The start takes effect at once: isSlideshow() answers true from here on, so a following
    // command sees a running show. The options of the latest start replace those of the one
    // before, and startedWith() reads them.
    void startSlideshowWithOptions(const plat::Value& given) override
    {
        running = true;
        calls.push_back("start");
        options = given;
    }
    bool isPictureShow() const override { return pictureShow; }
    // Pausing leaves `running` alone, unlike stopSlideshow(). A test can therefore tell a paused
    // picture show from a stopped one by the flag as well as by the recorded word.
    void pausePictureShow() override { calls.push_back("pause"); }
    void resumePictureShow() override { calls.push_back("resume"); }
    plat::Value slideshowAttributes() const override { return plat::Value(liveAttributes); }
    // The settings a start was given under "KXCustomSlideshowAttributes", or null.
    KXSlideshowAttributes* startedWith() const
    {
        // Options that are no dictionary, as before the first start, and a dictionary without the
        // key both end in null. The pointer found lies inside `options`, so it is used before
        // anything can replace them.
        const plat::Value* given
            = options.isDictionary() ? options.asDictionary().find(KXCustomSlideshowAttributesKey) : nullptr;
        return given ? given->asObject<KXSlideshowAttributes>() : nullptr;
    }
    bool running = false;
    bool pictureShow = false;
    // These stand for the settings of the show now running. The controller gets this very object
    // through slideshowAttributes(), so tests can compare by identity and change the settings from
    // outside.
    plat::Ref<KXSlideshowAttributes> liveAttributes = plat::make<KXSlideshowAttributes>();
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
        // The view made here is what playerView() later returns, and slideshowView() depends on
        // that: its cast is unchecked, so this method must go on making a SlideshowPlayerView or a
        // class derived from it.
        auto view = plat::make<SlideshowPlayerView>();
        view->setFrame(frame);
        return view;
    }
    SlideshowPlayerView* slideshowView() { return static_cast<SlideshowPlayerView*>(playerView()); }
    // The dialog's answer (null: Cancel), counted.
    plat::Ref<KXSlideshowAttributes> slideshowAttributesFromDialog() override
    {
        // Counted before the answer is given, so a cancelled dialog counts as a run too. Tests use
        // the number to show that a command did not ask at all.
        ++dialogRuns;
        return dialogAnswer;
    }
    plat::Ref<KXSlideshowAttributes> dialogAnswer;
    int dialogRuns = 0;
    plat::Ref<KXCardView> card = KXCardView::create({ 0, 0, 640, 480 });
    // What a mode switcher asks: whether it has a card view to show and the minimal mode.
    bool supportsMinimalWindowMode() const override { return minimal; }
    // The card view and supportsMinimalWindowMode() hang on the same flag, so a controller without
    // the minimal mode answers null here and has nothing to hand over.
    KXCardView* modeSwitcherCardView(KXModeSwitcher*) const override { return minimal ? card.get() : nullptr; }
    bool minimal = false;
};

// An action that counts its conversions from older versions.
class ConvertingAction : public KXAction {
    QUOR_OBJECT(ConvertingAction, KXAction)
public:
    // The base's conversion is deliberately not called: the count is the whole effect, and a
    // second conversion of the same action shows as 2.
    void convertOldVersionAttributesIfNeeded() override { ++conversions; }
    int conversions = 0;
};

// An editing application's pieces, as far as the window controller asks them.
class FakeSwitcher : public KXModeSwitcher {
public:
    // Null means that no controller was working before, which the mode switching has to treat like
    // one without the minimal mode.
    plat::Object* previousModeController() const override { return previous; }
    bool switchesAllWindows() const override { return all; }
    plat::Object* previous = nullptr;
    bool all = false;
};

// Keeps the arguments of both calls in order, with one list for each. The card views are plain
// pointers kept for comparison and are not owned; a null entry records that a null view was handed
// over.
class FakeApplier : public KXMinimalWindowApplier {
public:
    void replaceCardView(KXCardView* view) override { replaced.push_back(view); }
    void setSupportsMinimalWindowMode(bool flag) override { supports.push_back(flag); }
    std::vector<KXCardView*> replaced;
    std::vector<bool> supports;
};

// A player document that also answers as an editing one. The flags choose the mode it claims to be
// in, and each request to leave a mode is written to `calls` without changing the flags, so the
// order of requests can be checked afterwards.
class EditingDocument : public KXPlayerDocument, public KXEditingModesDocument {
    QUOR_OBJECT(EditingDocument, KXPlayerDocument)
public:
    bool isInPurePlayerMode() const override { return purePlayer; }
    bool isInPresentationMode() const override { return presentation; }
    KXMinimalWindowApplier* minimalWindowApplier() const override { return applier.get(); }
    void detachToolView() override { calls.push_back("detachToolView"); }
    void switchToEditor() override { calls.push_back("switchToEditor"); }
    void exitPurePlayerModeWithAnimation(bool animated) override
    {
        // The two spellings let a test check the animation flag together with the call: switching
        // other documents in the background is expected without animation.
        calls.push_back(animated ? "exitPurePlayerMode animated" : "exitPurePlayerMode");
    }
    bool isInQuorCastingMode() const override { return casting; }
    void stopExport() override { calls.push_back("stopExport"); }
    bool purePlayer = false, presentation = false, casting = false;
    // The document owns the applier and hands out a plain pointer, so a reference taken by a test
    // is good only as long as the document lives.
    std::unique_ptr<FakeApplier> applier = std::make_unique<FakeApplier>();
    std::vector<std::string> calls;
};

// An application controller in the editor's multi-document mode (or not).
class FakeApplication : public plat::DocumentController, public KXApplicationServices {
    QUOR_OBJECT(FakeApplication, plat::DocumentController)
public:
    bool ignoreVersioning() const override { return false; }
    void setIgnoreVersioning(bool) override { }
    bool isStackTakeawayController() const override { return false; }
    bool areDocumentSpecificPresentationSettingsActive() const override { return false; }
    plat::Ref<KXDocument> readDocumentForWindowOfDocument(const std::string&, KXDocument*, plat::Error*) override
    {
        return nullptr;
    }
    void takeOverWindowOfDocument(KXDocument*, KXDocument*) override { }
    void replaceDocumentInWindow(KXDocument*, KXDocument*) override { }
    // The one answer here that a test changes. It starts as true, so a test of the other case must
    // clear `multi` itself.
    bool isMultiDocumentMode() const override { return multi; }
    bool multi = true;
};

// Takes the place of the system's menu bar handling. It accepts each mode it is given and
// remembers the last one, so no test touches the real screen.
class RecordingBackend : public KXSystemUIBackend {
public:
    KXSystemUIMode systemUIMode() const override { return mode; }
    bool setSystemUIMode(KXSystemUIMode wanted) override
    {
        // Requests are counted even when the mode asked for is the one already set. An unchanged
        // count therefore means that nobody asked, which the mode alone could not show.
        ++asked;
        mode = wanted;
        return true;
    }
    KXSystemUIMode mode;
    int asked = 0;
};

// Each test starts with a document showing a stack of three cards, the first being current, and
// with fresh user defaults and a recording system UI backend. Most tests then call attach() to put
// a headless controller on that document.
class PlayerWindowController : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        plat::UserDefaults::resetStandardUserDefaults();
        // The titles matter to the window title test: index 1 is the card "Intro", the second of
        // three.
        for (const char* title : { "One", "Intro", "Three" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::string(title));
            stack->addChild(card.get());
        }
        // The stack goes in before the current card is chosen, since card(0) is one of its
        // children and means something to the document only once it shows that stack.
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        // Held by the fixture as well as by the shared KXSystemUI, so a test can read the mode and
        // the count while the controllers work through the shared object.
        backend = std::make_shared<RecordingBackend>();
        KXSystemUI::sharedSystemUI().setBackend(backend);
    }
    void TearDown() override
    {
        // The shared system UI outlives the test. Without this the next test would begin with this
        // one's backend still in place.
        KXSystemUI::sharedSystemUI().setBackend(nullptr);
        plat::UserDefaults::resetStandardUserDefaults();
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    // A controller that the document shows its stack with.
    plat::Ref<TestPlayerWindowController> attach()
    {
        auto controller = plat::make<TestPlayerWindowController>();
        // Adding a controller does not by itself make it the document's main one. A test that
        // wants a second, non-current controller leaves this call out and uses
        // addWindowController() alone.
        document->setMainWindowController(controller.get());
        document->addWindowController(controller.get());
        // Asking for the window does more than check for null: it makes the controller load and
        // bind to its document. Tests that add a controller by hand call window() for that effect,
        // even though it returns null here.
        EXPECT_EQ(controller->window(), nullptr); // headless: no window, a player view all the same
        return controller;
    }

    // Members are built in the order of declaration, so the variable points to the test's own
    // folder before the document below is made, and is put back only after the document is gone.
    folder_fixture::ScopedEnv preferences { "QUOR_PREFERENCES_FOLDER", folder.path.string() };
    plat::Ref<KXPlayerDocument> document = makeDocument<KXPlayerDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    std::shared_ptr<RecordingBackend> backend;
};

} // namespace

// The class definitions stand outside the unnamed namespace, while the classes themselves are
// inside it. The string is the name the class is registered under, which for some of them differs
// from the C++ name.
QUOR_DEFINE_CLASS(SlideshowPlayerView, "SlideshowPlayerView")
QUOR_DEFINE_CLASS(TestPlayerWindowController, "TestPlayerWindowController")
QUOR_DEFINE_CLASS(EditingDocument, "QuorTestEditingDocument")
QUOR_DEFINE_CLASS(ConvertingAction, "QuorTestConvertingAction")
QUOR_DEFINE_CLASS(
    FakeApplication, "QuorTestModesApplication", [](plat::Class& c) { c.adopt(KXApplicationServices::protocol()); })

TEST_F(PlayerWindowController, TheDocumentAnswersTheControllersCardViewAndPlayerView)
{
    // No controller: the document's own card view stands in, showing the current card.
    KXCardView* own = document->playerCardView();
    // Must end the test when null, because the next line goes through the pointer.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->card(), card(0));

    auto controller = attach();
    // The document's own card view, still held in `own`, is no longer the answer once a controller
    // is attached. Both ways of asking must name the controller's view.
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
    // The title is taken from the card in the controller's card view, not from the document's
    // current card, which is still the first one here. Index 1 gives "Card 2" in the title, since
    // cards are numbered from 1.
    controller->card->setCard(card(1));
    // The flags add up: 1 asks for the number, 2 for the card's title, and 3 for both. With the
    // second of three cards, 3 gives "Intro (2 of 3)", while 1 alone gives "Card 2" without the
    // total.
    const std::pair<int64_t, const char*> cases[] = {
        { 0, "Doc" },
        { 1, "Doc - Card 2" },
        { 2, "Doc - Intro" },
        { 3, "Doc - Intro (2 of 3)" },
    };
    for (const auto& [flags, title] : cases) {
        // The setting is written straight to the defaults with no notice sent, so the title must
        // be worked out from the stored value at each call.
        plat::UserDefaults::standardUserDefaults()->setIntegerForKey(flags, KXStackTitleKey);
        EXPECT_EQ(controller->windowTitleForDocumentDisplayName("Doc"), title) << flags;
    }
}

TEST_F(PlayerWindowController, TheUIModeFollowsTheMenuSettingAndGoesWithTheWindow)
{
    auto controller = attach();
    stack->setPresentationMenuVisible(false);
    controller->setupUIMode();
    // Hiding the menu has to reach the backend as this pair, and showing it as two zeros. The
    // pairs are compared whole, so a change to one half alone would fail.
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));
    EXPECT_TRUE(controller->hasSetUIMode());
    stack->setPresentationMenuVisible(true);
    controller->setupUIMode();
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));

    // A change of the setting reaches the mode through the controller (it follows the stack).
    stack->setPresentationMenuVisible(false);
    // No call to setupUIMode() comes between the change and this check, so the mode can only have
    // moved because the controller watches the stack's setting.
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));

    // A controller that is not the document's current one leaves the mode alone.
    auto other = plat::make<TestPlayerWindowController>();
    document->addWindowController(other.get());
    // Two things that could ask follow: the change of the setting and the other controller's
    // setupUIMode(). Exactly one more request means that the change was passed on once and the
    // second controller asked for nothing.
    const int asked = backend->asked;
    stack->setPresentationMenuVisible(true);
    other->setupUIMode();
    EXPECT_EQ(backend->asked, asked + 1); // the current controller's, for the change
    // Hides the menu again, so that closing the window below has something to take back. With the
    // menu visible the mode would be zeros already and the check would prove nothing.
    stack->setPresentationMenuVisible(false);

    // Closing the window of the controller that hid the menu bars shows them again.
    ASSERT_EQ(backend->mode, (KXSystemUIMode { 3, 1 }));
    // The mode goes back although the stack still wants its menu hidden: the setting counts only
    // while the controller's window is open.
    controller->windowWillClose(nullptr);
    EXPECT_EQ(backend->mode, (KXSystemUIMode { 0, 0 }));
    EXPECT_FALSE(KXSystemUI::sharedSystemUI().isUIModeSet());
}

TEST_F(PlayerWindowController, ASlideshowStopsForMiniaturisingASheetOrEscapeAndComesBack)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    // Pairs an interruption with the event that ends it. The functions capture the local
    // controller by reference, so they are called only within this test.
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
        // The controller must remember that it was the one that stopped the show, because the view
        // by now says that nothing is running.
        c.resume();
        EXPECT_EQ(view->calls, (std::vector<std::string> { "stop", "start" }));
        // Not running: nothing is started afterwards.
        view->running = false;
        // This second round also shows that the memory of the first was used up. Had it been kept,
        // the resume below would start a show that was not running before the interruption.
        view->calls.clear();
        c.interrupt();
        c.resume();
        EXPECT_TRUE(view->calls.empty());
    }
    // Escape stops a running slideshow and does nothing without one.
    view->running = true;
    view->calls.clear();
    controller->cancelOperation();
    // The first call stopped the show and cleared `running`, so this one finds nothing to stop.
    // One "stop" for two calls shows that the state is asked each time.
    controller->cancelOperation();
    EXPECT_EQ(view->calls, std::vector<std::string> { "stop" });
}

TEST_F(PlayerWindowController, TheLiveSlideshowCommandStartsWithTheSettingsOfTheDialog)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    // Cancel: no show.
    controller->liveSlideShow(nullptr);
    EXPECT_EQ(controller->dialogRuns, 1);
    EXPECT_TRUE(view->calls.empty());
    // OK: the show starts with the settings chosen, which become the session's.
    controller->dialogAnswer = plat::make<KXSlideshowAttributes>();
    controller->liveSlideShow(nullptr);
    EXPECT_EQ(view->calls, std::vector<std::string> { "start" });
    // Compared by identity: the object from the dialog is passed on itself, both to the view and
    // to the session, rather than a copy with equal values.
    EXPECT_EQ(view->startedWith(), controller->dialogAnswer.get());
    EXPECT_EQ(controller->sessionSlideshowAttributes(), controller->dialogAnswer.get());
    // Running: the command stops it without asking.
    controller->liveSlideShow(nullptr);
    // Two runs for three commands: one cancelled and one accepted. The third command found a
    // running show and went straight to the stop.
    EXPECT_EQ(controller->dialogRuns, 2);
    EXPECT_EQ(view->calls, (std::vector<std::string> { "start", "stop" }));

    // The plain command starts with the user's defaults, dropping the session's settings.
    view->calls.clear();
    controller->slideshow(nullptr);
    EXPECT_EQ(view->calls, std::vector<std::string> { "start" });
    // Null means that the options named no custom settings, which leaves the view to take the
    // user's defaults.
    EXPECT_EQ(view->startedWith(), nullptr);
    EXPECT_NE(controller->sessionSlideshowAttributes(), controller->dialogAnswer.get());
    // The plain command is a switch as well: a second call while the show runs stops it. It never
    // asked the dialog, so the count stays at 2.
    controller->slideshow(nullptr);
    EXPECT_FALSE(view->running);
    EXPECT_EQ(controller->dialogRuns, 2);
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
    // The count of open documents decides. Closing with none registered gave the first notice, and
    // closing with just this one gives the second.
    documents->addDocument(document.get());
    controller->windowWillClose(nullptr);
    EXPECT_EQ(notices, 2);
    // One of two: not the last.
    auto other = makeDocument<KXPlayerDocument>();
    documents->addDocument(other.get());
    // Two documents are now registered, so one stays open after this window and the number of
    // notices must remain 2.
    controller->windowWillClose(nullptr);
    EXPECT_EQ(notices, 2);
    // The observer writes to the local `notices`, so it has to be gone before this function
    // returns.
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
}

TEST_F(PlayerWindowController, TitleCardIsOfferedOnlyForAnotherCardOfAnOpenStack)
{
    auto controller = attach();
    // The current card is still the first, set by the fixture, and going to the title card from
    // there would lead nowhere.
    EXPECT_FALSE(controller->validateUserInterfaceItem("titleCard:"));
    document->setCurrentCard(card(2));
    EXPECT_TRUE(controller->validateUserInterfaceItem("titleCard:"));
    EXPECT_TRUE(controller->validateUserInterfaceItem("runMakeEveryCardNextCardExtra:"));
    // The password closes the stack for editing. The current card is still the third, so the
    // refusal below can come only from the protection and not from the position.
    stack->setQuorPassword(std::string("secret"));
    ASSERT_TRUE(document->isStackProtected());
    EXPECT_FALSE(controller->validateUserInterfaceItem("titleCard:"));
    EXPECT_FALSE(controller->validateUserInterfaceItem("runMakeEveryCardNextCardExtra:"));
}

TEST_F(PlayerWindowController, StartingUpRunsTheStacksTimersAsWellAsTheCards)
{
    auto controller = attach();
    KXAutomaticTimerActionsExecutionManager* timers = document->actionExecutionManager()->automaticTimerManager();
    // Makes sure that the timers are idle beforehand, as otherwise the checks after the start
    // would pass without the controller having done anything.
    ASSERT_FALSE(timers->isAutomaticTimerActionsForStackRunning());
    controller->runAutomaticTimersAndArrivingActions();
    EXPECT_TRUE(timers->isAutomaticTimerActionsForStackRunning());
    EXPECT_TRUE(timers->isAutomaticTimerActionsForCardRunning());
    controller->presentationSync()->endPresentation();
}

// The colour under the full-screen background.
static plat::Ref<plat::Color> fullScreenFill(KXPlayerView* view)
{
    // Reads the colour from the background view, so it may be called only while the player view
    // has one. The tests assert that view after entering full screen.
    return plat::Ref<plat::Color>(view->backgroundView()->backgroundColor());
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
    // Black is compared by value, because the view supplies a colour object of its own. The colour
    // from the attributes is compared by identity further down.
    EXPECT_TRUE(fullScreenFill(view)->isEqual(black.get())) << "no colour: black";

    // A colour set while out of full screen is taken on the next entry.
    auto light = plat::Color::createDeviceRGB(0.9, 0.9, 0.9, 1);
    view->exitBorderlesMode();
    // The attributes object fetched at the start is changed in place, and the view is not told.
    // The new colour must be read from it when full screen is entered again.
    attributes->setBackGroundColor(light.get());
    view->makeBorderlessWithFullScreen(true);
    EXPECT_EQ(fullScreenFill(view).get(), light.get());
    EXPECT_TRUE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));

    // Taking the attributes away while in full screen works at once: the fill goes back to black
    // without leaving and entering again, and the brightness answer follows.
    view->setFullScreenAttributes(nullptr);
    EXPECT_TRUE(fullScreenFill(view)->isEqual(black.get()));
    EXPECT_FALSE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));
    view->exitBorderlesMode();
    EXPECT_FALSE(view->selfBackgroundColor()) << "no colour of its own in a titled window";
}

TEST_F(PlayerWindowController, FullScreenDrawsTheStacksBackgroundAndFollowsItsChanges)
{
    auto controller = attach();
    KXPlayerView* view = controller->playerView();
    view->makeBorderlessWithFullScreen(true);
    KXBackgroundRendererView* background = view->backgroundView();
    ASSERT_TRUE(background);
    EXPECT_EQ(background->backgroundRenderer(), stack.get());

    // A solid background answers by its brightness without drawing; plain graphics fill nothing;
    // a background changed while shown is drawn again.
    auto white = plat::make<KXColor>();
    white->setStartColor(plat::Color::createDeviceRGB(1, 1, 1, 1));
    // Emptied on purpose. If the stack is the renderer again after the next change, the view must
    // have heard of that change; otherwise the old value would satisfy the check.
    background->setBackgroundRenderer(nullptr);
    stack->setQuorBackgroundGraphicsCopyObject(white.get(), false);
    EXPECT_EQ(background->backgroundRenderer(), stack.get()) << "taken again on the change";
    EXPECT_TRUE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));

    // What full screen draws around the card is the stack's background, over the colour.
    auto red = plat::make<KXColor>();
    red->setStartColor(plat::Color::createDeviceRGB(1, 0, 0, 1));
    stack->setQuorBackgroundGraphicsCopyObject(red.get(), false);
    uint32_t pixel = 0;
    {
        // One pixel of four 8-bit parts, hence 4 bytes to the row, written straight into `pixel`.
        auto context
            = plat::BitmapContext::create(&pixel, 1, 1, 8, 4, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        ASSERT_TRUE(context);
        // Shrinks the 20 by 20 rectangle drawn below to 1 by 1, so the whole background lands on
        // the single pixel.
        context->scaleCTM(1.0 / 20, 1.0 / 20);
        // drawRect() takes no context and draws into the current one, which this scope sets. The
        // block ends the scope before the result is read.
        plat::CurrentGraphicsContextScope scope(context.get());
        background->drawRect(plat::Rect(0, 0, 20, 20));
        context->flush();
    }
    // Read as alpha, red, green, blue: ff, ff, 00, 00 is opaque red. The black under the stack's
    // background must not show through.
    EXPECT_EQ(pixel, 0xffff0000u) << std::hex << pixel;

    // The answer must drop back to false here, since plain graphics have no colour of their own to
    // make the background light.
    stack->setQuorBackgroundGraphicsCopyObject(plat::make<KXGraphics>().get(), false);
    EXPECT_FALSE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));
    auto dark = plat::make<KXColor>();
    dark->setStartColor(plat::Color::createDeviceRGB(0.1, 0.1, 0.2, 1));
    stack->setQuorBackgroundGraphicsCopyObject(dark.get(), false);
    EXPECT_FALSE(view->isBackgroundRatherLightInRect(plat::Rect(0, 0, 10, 10)));

    // A change of the cover-desktop graphics takes the renderer again.
    background->setBackgroundRenderer(nullptr);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXUICoverDesktopBackgroundDidChangeNotification);
    EXPECT_EQ(background->backgroundRenderer(), stack.get());
    view->exitBorderlesMode();
}

TEST_F(PlayerWindowController, APictureShowPausesAndResumesWhileACardSlideshowRestartsWithTheSessionsSettings)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    // Minimising pauses a picture show where it stands; restoring resumes it.
    view->running = view->pictureShow = true;
    controller->windowWillMiniaturize(nullptr);
    controller->windowDidDeminiaturize(nullptr);
    EXPECT_EQ(view->calls, (std::vector<std::string> { "pause", "resume" }));
    EXPECT_TRUE(view->running);

    // A card slideshow stops for a sheet and starts again with the session's settings.
    view->pictureShow = false;
    view->calls.clear();
    auto chosen = plat::make<KXSlideshowAttributes>();
    view->running = false;
    // Started through the controller rather than by setting `running`, so that `chosen` becomes
    // the session's settings and can be used for the restart.
    controller->startSlideShowWithAttributes(chosen.get());
    controller->windowWillBeginSheet(nullptr);
    controller->windowDidEndSheet(nullptr);
    EXPECT_EQ(view->calls, (std::vector<std::string> { "start", "stop", "start" }));
    // startedWith() tells of the latest start, the third call, so it was the restart after the
    // sheet that brought `chosen` along.
    EXPECT_EQ(view->startedWith(), chosen.get());
    // Null settings, as from a cancelled dialog, start nothing, and the number of calls stays at
    // 3.
    controller->startSlideShowWithAttributes(nullptr);
    EXPECT_EQ(view->calls.size(), 3u);
}

TEST_F(PlayerWindowController, TheDialogOffersTheSessionsSettingsOrTheLastLiveShowsWithLaterDefaults)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    KXSlideshowAttributes* session = controller->sessionSlideshowAttributes();
    session->setDurationBetweenSlides(7);
    session->setStopsAfterEnd(true);
    session->setUseClickOnExitCard(true);
    plat::Ref<KXSlideshowAttributes> offered = controller->slideshowAttributesForDialog();
    // The dialog gets an object of its own, so what the user changes there does not touch the
    // session's settings unless the answer is accepted.
    EXPECT_NE(offered.get(), session);
    EXPECT_EQ(offered->durationBetweenSlides(), 7);
    EXPECT_TRUE(offered->stopsAfterEnd());
    EXPECT_FALSE(offered->useClickOnExitCard()) << "only the timing and end settings are the session's";

    // A live show stopped keeps its settings; the defaults changed since reach them, the rest
    // stays as the show had it.
    view->running = true;
    view->liveAttributes->setStopsAfterEnd(true);
    view->liveAttributes->setDurationBetweenSlides(2);
    // With a show running this call stops it and first takes hold of its settings. They are the
    // view's own object, which the identity check below confirms.
    controller->startSlideShowIsLive(true);
    EXPECT_FALSE(view->running);
    ASSERT_EQ(controller->lastSlideShowOptions(), view->liveAttributes.get());
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(
        plat::Value::dict({ { "durationBetweenSlides", plat::Value(5.0) } }), KXSlideshowAttributesKeyString);
    // Storing the new default is not enough: the notice names the settings that changed, and those
    // are carried over. Here the duration goes from 2 to 5, while `stopsAfterEnd`, which is not
    // named, stays true.
    plat::NotificationCenter::defaultCenter().postNotificationName(KXSlideshowDidChangeAttributesNotification, nullptr,
        plat::Value::dict({ { KXSlideshowAttributesNotificationModifiedSetting,
            plat::Value::array({ plat::Value("durationBetweenSlides") }) } }));
    offered = controller->slideshowAttributesForDialog();
    // Unlike the session's settings above, the last live show's are offered as the object itself
    // and not as a copy.
    EXPECT_EQ(offered.get(), view->liveAttributes.get());
    EXPECT_EQ(offered->durationBetweenSlides(), 5);
    EXPECT_TRUE(offered->stopsAfterEnd());

    // With a last live show, new settings start the show without becoming the session's.
    auto next = plat::make<KXSlideshowAttributes>();
    controller->startSlideShowWithAttributes(next.get());
    EXPECT_EQ(view->startedWith(), next.get());
    // Still the object fetched at the start of the test, so neither the live show nor the new
    // start replaced the session's settings.
    EXPECT_EQ(controller->sessionSlideshowAttributes(), session);
}

TEST_F(PlayerWindowController, TheGoHomeKeyMovesAsideUntilTheLastSheetOrModalWindowEnds)
{
    auto menu = plat::make<plat::Menu>();
    auto go = plat::make<plat::MenuItem>("Go", plat::Sel(), "");
    go->setTag(KXGoMenuItemTag);
    auto items = plat::make<plat::Menu>("Go");
    auto home = plat::make<plat::MenuItem>("Home", plat::Sel("goToHome:"), "H");
    home->setTag(KXGoToHomeMenuItemTag);
    // Another item stands before Home, so taking the first item of the submenu would move the
    // wrong key. Both the Go item and Home carry the tags that mark them.
    items->addItem(plat::make<plat::MenuItem>("First Card", plat::Sel("goToFirstCard:"), "").get());
    items->addItem(home.get());
    go->setSubmenu(items.get());
    menu->addItem(go.get());
    plat::Application::shared()->setMainMenu(menu.get());
    auto controller = attach();
    // Reads the item anew at each call, so the key and its modifier are always compared as they
    // are at that moment.
    auto key = [&] { return std::make_pair(home->keyEquivalent(), home->keyEquivalentModifierMask()); };
    const auto aside = std::make_pair(std::string("h"), plat::EventModifier::Option);
    const auto back = std::make_pair(std::string("H"), plat::EventModifier::Command);
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();

    controller->windowWillBeginSheet(nullptr);
    EXPECT_EQ(key(), aside);
    controller->windowDidEndSheet(nullptr);
    EXPECT_EQ(key(), back);

    // A modal window inside a sheet ends first: the key stays aside until the sheet ends too,
    // however many windows hear the modal run's notices and whether they close meanwhile.
    auto other = plat::make<TestPlayerWindowController>();
    // Only added, not made the main controller. It is here as a second listener to the modal run's
    // notices.
    document->addWindowController(other.get());
    other->window();
    // The interruptions are counted once for the application: the sheet makes 1, the modal run 2,
    // its end 1, and the sheet's end 0, when the key returns. Were each controller to count for
    // itself, two would add one each for the modal run and only one would be left to take it off,
    // so the key would never come back.
    controller->windowWillBeginSheet(nullptr);
    center.postNotificationName(KXWillRunModalWindowNotification);
    document->removeWindowController(other.get());
    // Drops the test's own reference between the two notices, so that the second controller does
    // not live to hear the end of the run it heard begin.
    other = nullptr;
    center.postNotificationName(KXDidEndModalWindowNotification);
    EXPECT_EQ(key(), aside);
    controller->windowDidEndSheet(nullptr);
    EXPECT_EQ(key(), back);
    // An end without a start changes nothing.
    controller->windowDidEndSheet(nullptr);
    controller->windowWillBeginSheet(nullptr);
    EXPECT_EQ(key(), aside);
    controller->windowDidEndSheet(nullptr);
    EXPECT_EQ(key(), back);
    // The application is shared and outlives the test, while this menu belongs to the test.
    plat::Application::shared()->setMainMenu(nullptr);
}

TEST_F(PlayerWindowController, TheBottomToolbarSettingSetsTheSmallestZoomedCardArea)
{
    // Absent: stored as shown. Stored: taken as it is.
    KXUI* ui = KXUI::sharedUI();
    // The settings are shared by the whole process, so they are emptied first to get the case of a
    // setting never stored, and once more at the end for the tests that follow.
    ui->resetForTesting();
    auto base = plat::make<TestMainWindowController>();
    base->window();
    EXPECT_TRUE(base->isBottomToolbarVisible());
    EXPECT_EQ(ui->settingsForKey(KXUIModeIsBottomToolbarShown), plat::Value(true));
    ui->setSettingsForKey(plat::Value(false), KXUIModeIsBottomToolbarShown);
    // A change of the stored setting does not move the toolbar by itself in this test: the
    // controller is told to read it again.
    base->setupBottomToolbar();
    EXPECT_FALSE(base->isBottomToolbarVisible());

    // The player shows no bottom toolbar whatever the setting.
    ui->setSettingsForKey(plat::Value(true), KXUIModeIsBottomToolbarShown);
    auto controller = attach();
    EXPECT_FALSE(controller->isBottomToolbarVisible());
    // The size is worked out for the card being shown, so the card view needs one before the
    // stack's card size is changed below.
    controller->card->setCard(card(0));
    // Each side is raised to its minimum by itself: 150 by 100 without the toolbar, and a width of
    // 640 with it. So 100 x 50 gives 150 x 100 or 640 x 100, 800 x 60 keeps its width and gets the
    // height 100, and 800 x 600 is large enough to stay.
    const struct {
        plat::Size card;
        bool toolbar;
        plat::Size zoomed;
    } cases[] = {
        { { 100, 50 }, false, { 150, 100 } },
        { { 100, 50 }, true, { 640, 100 } },
        { { 800, 60 }, true, { 800, 100 } },
        { { 800, 600 }, false, { 800, 600 } },
    };
    for (const auto& c : cases) {
        stack->setQuorCardSize(c.card);
        // Set directly on the controller, since the stored setting has no effect on the player's
        // toolbar.
        controller->setBottomToolbarVisible(c.toolbar);
        EXPECT_EQ(controller->windowFrameSizeAdjustedToCurrentContent(), c.zoomed)
            << c.card.width << " x " << c.card.height << (c.toolbar ? " with toolbar" : "");
    }
    ui->resetForTesting();
}

TEST_F(PlayerWindowController, AModeSwitcherHandsTheCardViewToTheMinimalWindow)
{
    auto editing = makeDocument<EditingDocument>();
    editing->setStack(stack.get());
    auto controller = plat::make<TestPlayerWindowController>();
    editing->setMainWindowController(controller.get());
    editing->addWindowController(controller.get());
    controller->window();
    FakeApplier& applier = *editing->applier;
    FakeSwitcher switcher;

    // From a controller without the minimal mode to one with it: the support is refreshed.
    controller->minimal = true;
    EXPECT_TRUE(KXMainWindowController::modeControllerSupportsMinimalWindowMode(controller.get(), &switcher));
    // The previous controller is null and this one has the minimal mode, so the two differ and a
    // refresh is noted. It is carried out only in didBecomeWorkingInModeSwitcher(), where the
    // applier is called.
    controller->willBecomeWorkingInModeSwitcher(&switcher);
    EXPECT_TRUE(controller->hasPendingRequestToRefreshMinimalWindowModeSupport());
    // Puts the card view to sleep first, so the check below shows that becoming the working
    // controller wakes it.
    controller->card->hibernate();
    controller->didBecomeWorkingInModeSwitcher(&switcher);
    EXPECT_EQ(applier.replaced, std::vector<KXCardView*> { controller->card.get() });
    EXPECT_EQ(applier.supports, std::vector<bool> { true });
    EXPECT_FALSE(controller->hasPendingRequestToRefreshMinimalWindowModeSupport());
    EXPECT_FALSE(controller->card->isHibernating());

    // Between two controllers that answer alike nothing is refreshed; one without the mode
    // hands over no card view.
    auto other = plat::make<TestPlayerWindowController>();
    // Both controllers now answer no to the minimal mode, so no refresh is due. The applier still
    // hears of the card view, which is null this time, while its list of supports keeps its single
    // entry.
    switcher.previous = other.get();
    controller->minimal = false;
    controller->willBecomeWorkingInModeSwitcher(&switcher);
    controller->didBecomeWorkingInModeSwitcher(&switcher);
    EXPECT_EQ(applier.replaced, (std::vector<KXCardView*> { controller->card.get(), nullptr }));
    EXPECT_EQ(applier.supports.size(), 1u);

    // Leaving is the reverse of arriving: the tool view is detached from the document and the card
    // view goes to sleep. It is woken again by hand afterwards.
    controller->willBecameNonWorkingInModeSwitcher(&switcher);
    controller->didBecomeNonWorkingInModeSwitcher(&switcher);
    EXPECT_EQ(editing->calls, std::vector<std::string> { "detachToolView" });
    EXPECT_TRUE(controller->card->isHibernating());
    controller->card->dehibernate();
    EXPECT_FALSE(controller->shouldDisableAnimationInModeSwitcher(&switcher));
    switcher.all = true;
    EXPECT_TRUE(controller->shouldDisableAnimationInModeSwitcher(&switcher));
    // Headless, the controller has no window to offer, and the switcher must be able to take null
    // and an empty list.
    EXPECT_EQ(controller->mainModeSwitcherWindow(&switcher), nullptr);
    EXPECT_TRUE(controller->secondaryModeSwitcherWindows(&switcher).empty());
    editing->removeWindowController(controller.get());
}

TEST_F(PlayerWindowController, BecomingMainInTheMultiDocumentModeBringsTheOthersBackToTheEditor)
{
    auto application = plat::make<FakeApplication>();
    plat::DocumentController::setSharedDocumentController(application.get());
    auto controller = attach();
    application->addDocument(document.get());
    struct Case {
        const char* name;
        std::function<void(EditingDocument&)> set;
        std::vector<std::string> calls;
    };
    // The expected calls are in order: a document first leaves the mode it is in and then goes to
    // the editor. The flags of the fakes stay as set, so each list comes from one pass. A
    // protected stack may not be edited, so its document is left as it is.
    const Case cases[] = {
        { "player mode", [](EditingDocument&) {}, { "switchToEditor" } },
        { "pure player mode", [](EditingDocument& d) { d.purePlayer = true; },
            { "exitPurePlayerMode", "switchToEditor" } },
        { "presentation mode", [](EditingDocument& d) { d.presentation = true; },
            { "exitPurePlayerMode", "switchToEditor" } },
        { "casting", [](EditingDocument& d) { d.casting = true; }, { "stopExport", "switchToEditor" } },
        { "protected", [](EditingDocument& d) { d.stack()->setQuorPassword(std::string("secret")); }, {} },
    };
    // Keeps the documents alive and in the order of the cases, so the index below matches a
    // document with its expected calls.
    std::vector<plat::Ref<EditingDocument>> others;
    for (const Case& c : cases) {
        others.push_back(makeDocument<EditingDocument>());
        c.set(*others.back());
        application->addDocument(others.back().get());
    }
    // The controller's own document is registered too, but it is the one whose window becomes
    // main, so the others are the ones to be switched.
    controller->windowDidBecomeMain(nullptr);
    for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(others[i]->calls, cases[i].calls) << cases[i].name;

    // Outside that mode nobody is switched.
    application->multi = false;
    for (auto& other : others) other->calls.clear();
    controller->windowDidBecomeMain(nullptr);
    for (auto& other : others) EXPECT_TRUE(other->calls.empty());
    // The application controller is local to this test and must not stay behind as the shared one.
    plat::DocumentController::setSharedDocumentController(nullptr);
}

TEST_F(PlayerWindowController, OnlyADropOffTargetNeedsACoachingHint)
{
    auto picture = KXUserObject::defaultObject<KXImageObject>();
    EXPECT_FALSE(KXMainWindowController::needsHelpCoachingHintForObject(picture.get()));
    // The drop-off flag belongs to the snap options, which the picture offers through a separate
    // interface, so it has to be queried for and may not be assumed.
    auto* options = plat::query<KXMutableSnapOptionsAttributes>(picture.get());
    ASSERT_TRUE(options);
    options->setIsDropOffTarget(true);
    EXPECT_TRUE(KXMainWindowController::needsHelpCoachingHintForObject(picture.get()));
    // A card and null are both answered with no, so callers may ask about whatever is selected, or
    // about nothing, without a check first.
    EXPECT_FALSE(KXMainWindowController::needsHelpCoachingHintForObject(card(0)));
    EXPECT_FALSE(KXMainWindowController::needsHelpCoachingHintForObject(nullptr));
}

TEST_F(PlayerWindowController, MenuAndToolbarItemsShowTheModeAndTheSlideshowState)
{
    auto controller = attach();
    SlideshowPlayerView* view = controller->slideshowView();
    view->setActiveCard(card(0));
    // Made with an empty title, so the text checked below can only have been put there by the
    // validation.
    auto borderless = plat::make<plat::MenuItem>("", plat::Sel("borderlessWindowMode:"), "");
    borderless->setTarget(controller.get());
    // Through the application's validation of an item, as a menu's update asks it.
    EXPECT_TRUE(plat::Application::shared()->validateItem(borderless.get()));
    EXPECT_EQ(borderless->title(), "Borderless Window");
    // Validation has to turn the item into the way back: it stays enabled in the borderless
    // window, with the other title. In full screen it is refused instead.
    controller->makeWindowBorderlessWithFullScreen(false);
    EXPECT_TRUE(controller->validateMenuItem(borderless.get()));
    EXPECT_EQ(borderless->title(), "Exit Borderless Window");
    controller->makeWindowBorderlessWithFullScreen(true);
    EXPECT_FALSE(controller->validateMenuItem(borderless.get())) << "not in full screen";
    controller->exitBorderlessModeIfNeeded();

    auto slideshow = plat::make<plat::MenuItem>("Slideshow", plat::Sel("slideshow:"), "");
    auto tool = plat::make<plat::ToolbarItem>("Slideshow");
    tool->setAction(plat::Sel("liveSlideShow:"));
    // The menu item shows the running show by its check mark and the toolbar item by its label and
    // tool tip, and both stay enabled, because the same command also stops the show.
    for (bool running : { false, true }) {
        view->running = running;
        EXPECT_TRUE(controller->validateMenuItem(slideshow.get()));
        EXPECT_EQ(slideshow->state(), running ? plat::MenuItem::OnState : plat::MenuItem::OffState);
        EXPECT_TRUE(controller->validateToolbarItem(tool.get()));
        // The expected texts are the keys of the localized strings themselves, so the check does
        // not depend on a language.
        EXPECT_EQ(tool->label(), running ? "KXToolBarSlideshowAlternateLabelKey" : "KXToolBarSlideshowLabelKey");
        EXPECT_EQ(tool->toolTip(), running ? "KXToolBarSlideshowAlternateToolTipKey" : "KXToolBarSlideshowToolTipKey");
    }
    view->running = false;

    // The spelling setting shows on its item; no toolbar to show or customize headless, and
    // never a palette; no font traits without a text field being edited.
    auto spelling = plat::make<plat::MenuItem>("", plat::Sel("toggleContinuousSpellChecking:"), "");
    controller->toggleContinuousSpellChecking(nullptr);
    EXPECT_TRUE(controller->validateMenuItem(spelling.get()));
    EXPECT_EQ(spelling->state(), plat::MenuItem::OnState);
    EXPECT_FALSE(controller->validateUserInterfaceItem("customizeToolbar:"));
    // Enabled even without a toolbar, in contrast to customizing above, so the two commands cannot
    // share one test for a toolbar.
    EXPECT_TRUE(controller->validateUserInterfaceItem("hideShowToolbar:"));
    EXPECT_FALSE(controller->validateUserInterfaceItem("changeFontTrait:"));
}

TEST_F(PlayerWindowController, BindingBringsUpTheActionsOfTheStackItsCardsAndTheirChildren)
{
    auto picture = KXUserObject::defaultObject<KXImageObject>();
    // Places the picture one level below a card, so the three holders cover the stack, a card and
    // a child of a card.
    card(1)->addChild(picture.get());
    std::vector<plat::Ref<ConvertingAction>> actions;
    // The casts bring the three pointers to one type, which the braced list needs. Each holder
    // gets its own action, so a level that is passed over shows up by itself.
    for (KXUserObject* holder : { static_cast<KXUserObject*>(stack.get()), static_cast<KXUserObject*>(card(0)),
             static_cast<KXUserObject*>(picture.get()) }) {
        actions.push_back(plat::make<ConvertingAction>());
        holder->actor()->addQuorActionForEvent(actions.back().get(), KXActionEvent::click());
    }
    // A base controller converts when it binds; the player's binding replaces the base's and
    // leaves them.
    auto base = plat::make<TestMainWindowController>();
    document->addWindowController(base.get());
    base->window();
    // Exactly 1 rules out both a holder that was not reached and one that was visited twice.
    for (const auto& action : actions) EXPECT_EQ(action->conversions, 1);
    attach();
    // The counts are those left by the base controller. A 2 here would mean that the player's
    // binding had converted the actions again.
    for (const auto& action : actions) EXPECT_EQ(action->conversions, 1);
    document->removeWindowController(base.get());
}
