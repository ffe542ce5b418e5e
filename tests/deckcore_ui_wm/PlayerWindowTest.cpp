// The player's windows under a window manager (xfwm4, compositor off, in this executable's own
// X server): a stack opens in a titled window fitted to its card; going borderless keeps the card
// where it is on the screen; titled → borderless → full screen → titled keeps the first
// responder; the full-screen window covers its screen and Escape there stops a slideshow, else a
// transition; a press on an opaque pixel of a window layer over the card goes to the card view
// with its drags and release, one on a transparent pixel to the view below, with its drags.
#include "../ui/UITestSupport.h"
#include "../ui_wm/WindowManagerProcess.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "tests/support/TemporaryFolder.h"

// X11 names these as macros.
#undef Above
#undef Below
#undef Status

using namespace quortest;

namespace {

// Records the mouse events it is sent under its name.
template <class Base> class Recording : public Base {
public:
    void mouseDown(plat::Event*) override { log->push_back(name + " down"); }
    void mouseDragged(plat::Event*) override { log->push_back(name + " drag"); }
    void mouseUp(plat::Event*) override { log->push_back(name + " up"); }
    std::vector<std::string>* log = nullptr;
    std::string name;
};

class RecordingView : public Recording<plat::View> {
    QUOR_OBJECT(RecordingView, plat::View)
public:
    bool acceptsFirstResponder() const override { return true; }
};

class RecordingCardView : public Recording<KXCardView> {
    QUOR_OBJECT(RecordingCardView, KXCardView)
};

// Opaque on its left half, transparent on its right.
class HalfView : public plat::View {
    QUOR_OBJECT(HalfView, plat::View)
public:
    void drawRect(plat::Rect) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect(plat::Rect(0, 0, bounds().size.width / 2, bounds().size.height));
    }
};

class SlideshowPlayerView : public KXPlayerView {
    QUOR_OBJECT(SlideshowPlayerView, KXPlayerView)
public:
    bool isSlideshow() const override { return running; }
    void stopSlideshow() override { running = false; }
    bool running = false;
};

// The player's controller with a card view of the test's (over the player view's own) and the
// slideshow recorder as its player view.
class TestController : public KXPlayerWindowController {
    QUOR_OBJECT(TestController, KXPlayerWindowController)
public:
    KXCardView* cardView() const override { return card ? card.get() : KXPlayerWindowController::cardView(); }
    plat::Ref<KXPlayerView> makePlayerView(plat::Rect frame) override
    {
        auto view = plat::make<SlideshowPlayerView>();
        view->setFrame(frame);
        return view;
    }
    plat::Ref<KXCardView> card;
};

class PlayerWindow : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = manager_.start();
        ASSERT_TRUE(failure.empty()) << failure;

        stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize(plat::Size(200, 150));
        for (int i = 0; i < 3; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        document = plat::make<KXPlayerDocument>();
        document->setFileType(KXDocumentType);
        document->setStack(stack.get());
        document->setCurrentCard(plat::objectCast<KXCard>(stack->quorChildAtIndex(0)));
        controller = plat::make<TestController>();
        document->setMainWindowController(controller.get());
        document->addWindowController(controller.get());
    }
    void TearDown() override
    {
        if (controller) {
            for (plat::Window* w : { controller->window(), controller->oldWindow(), controller->borderlessWindow(),
                     controller->fullScreenWindow() })
                if (w) w->orderOut();
            document->removeWindowControllers();
        }
        manager_.stop();
    }
    // The player view's place on the screen.
    plat::Rect playerViewOnScreen()
    {
        KXPlayerView* view = controller->playerView();
        return view->window()->convertRectToScreen(view->convertRectToView(view->bounds(), nullptr));
    }
    // Shows the titled window and waits until the window manager framed it.
    plat::Window* showTitled()
    {
        document->showWindows();
        plat::Window* w = controller->window();
        EXPECT_TRUE(w && runUntil([&] { return w->isVisible() && plat::Window::titledFrameExtents().top > 0; }));
        return w;
    }

    WindowManagerProcess manager_;
    plat::Ref<KXStack> stack;
    plat::Ref<KXPlayerDocument> document;
    plat::Ref<TestController> controller;
};

plat::Ref<plat::Event> mouse(plat::EventType type, plat::Window* window, plat::Point at, long number)
{
    plat::Event::Fields f;
    f.type = type;
    f.window = window;
    f.locationInWindow = at;
    f.eventNumber = number;
    f.clickCount = 1;
    return plat::Event::create(f);
}

} // namespace

QUOR_DEFINE_CLASS(RecordingView, "PlayerWindowTestRecordingView")
QUOR_DEFINE_CLASS(RecordingCardView, "PlayerWindowTestRecordingCardView")
QUOR_DEFINE_CLASS(HalfView, "PlayerWindowTestHalfView")
QUOR_DEFINE_CLASS(SlideshowPlayerView, "PlayerWindowTestSlideshowPlayerView")
QUOR_DEFINE_CLASS(TestController, "PlayerWindowTestController")

TEST_F(PlayerWindow, ModesKeepTheCardInPlaceAndTheFirstResponder)
{
    plat::Window* titled = showTitled();
    ASSERT_TRUE(titled);
    KXPlayerView* view = controller->playerView();
    EXPECT_EQ(titled->contentView(), view);
    // Fitted to the card.
    EXPECT_EQ(titled->contentRectForFrame(titled->frame()).size,
        view->frameSizeForStackSize(controller->adjustedCardSize(), true));

    auto focus = plat::make<RecordingView>();
    focus->setFrame(plat::Rect(0, 0, 20, 20));
    view->addSubview(focus.get());
    ASSERT_TRUE(titled->makeFirstResponder(focus.get()));
    const plat::Rect before = playerViewOnScreen();

    controller->borderlessWindowMode(nullptr);
    plat::Window* borderless = controller->window();
    ASSERT_EQ(borderless, controller->borderlessWindow());
    EXPECT_TRUE(controller->isBorderlessWindowMode());
    EXPECT_EQ(borderless->contentView(), view);
    EXPECT_EQ(borderless->firstResponder(), focus.get());
    ASSERT_TRUE(runUntil([&] { return borderless->isVisible(); }));
    const plat::Rect after = playerViewOnScreen();
    EXPECT_NEAR(after.origin.x, before.origin.x, 1);
    EXPECT_NEAR(after.origin.y, before.origin.y, 1);

    controller->makeWindowBorderlessWithFullScreen(true);
    plat::Window* full = controller->window();
    ASSERT_EQ(full, controller->fullScreenWindow());
    EXPECT_TRUE(controller->isFullScreenMode());
    EXPECT_FALSE(controller->isBorderlessWindowMode());
    EXPECT_EQ(full->firstResponder(), focus.get());
    plat::Ref<plat::Screen> screen = full->screen() ? full->screen() : plat::Screen::mainScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(runUntil([&] { return full->frame() == screen->frame(); }));
    EXPECT_FALSE(controller->validateUserInterfaceItem("borderlessWindowMode:"));

    controller->exitBorderlessModeIfNeeded();
    EXPECT_EQ(controller->window(), titled);
    EXPECT_EQ(titled->contentView(), view);
    EXPECT_EQ(titled->firstResponder(), focus.get());
    EXPECT_EQ(controller->oldWindow(), nullptr);
    EXPECT_FALSE(controller->isFullScreenMode() || controller->isBorderlessWindowMode());
}

TEST_F(PlayerWindow, EscapeInFullScreenStopsASlideshowElseATransition)
{
    ASSERT_TRUE(showTitled());
    controller->makeWindowBorderlessWithFullScreen(true);
    plat::Window* full = controller->fullScreenWindow();
    ASSERT_TRUE(full);
    auto* view = static_cast<SlideshowPlayerView*>(controller->playerView());
    auto escape = [&] {
        plat::Event::Fields f;
        f.type = plat::EventType::KeyDown;
        f.window = full;
        f.characters = "\x1b";
        f.keyCode = 53;
        full->keyDown(plat::Event::create(f).get());
    };
    view->running = true;
    escape();
    EXPECT_FALSE(view->running);

    // No slideshow: a transition on the card (long enough not to end by itself) stops at once.
    auto transition = plat::make<KXTransition>("Dissolve");
    transition->setDuration(60);
    view->showTransition(transition.get());
    ASSERT_TRUE(view->isTransitionPlaying());
    escape();
    EXPECT_FALSE(view->isTransitionPlaying());
    view->stopTransition();
}

TEST_F(PlayerWindow, APressOnAnOpaqueLayerPixelGoesToTheCardViewWithItsDrags)
{
    std::vector<std::string> log;
    auto card = plat::make<RecordingCardView>();
    card->initWithFrame(plat::Rect(0, 0, 200, 150));
    card->log = &log;
    card->name = "card";
    controller->card = card;
    plat::Window* titled = showTitled();
    ASSERT_TRUE(titled);
    KXPlayerView* player = controller->playerView();
    player->addSubview(card.get());
    // A view above the card takes what the window delivers there itself.
    auto below = plat::make<RecordingView>();
    below->setFrame(plat::Rect(0, 0, 200, 150));
    below->log = &log;
    below->name = "below";
    player->addSubview(below.get());
    auto half = plat::make<HalfView>();
    half->setFrame(plat::Rect(0, 0, 200, 150));
    plat::Window* layer = card->addWindowLayerWithView(half.get());
    ASSERT_TRUE(layer);
    layer->setFrame(layer->frame(), true);
    titled->displayIfNeeded();

    const plat::Point opaque = card->convertPointToView(plat::Point(40, 75), nullptr);
    const plat::Point clear = card->convertPointToView(plat::Point(160, 75), nullptr);
    using T = plat::EventType;
    // Pressed on the opaque half: the card view has the press, the drag over the clear half and
    // the release.
    for (auto [type, at] :
        { std::pair { T::LeftMouseDown, opaque }, { T::LeftMouseDragged, clear }, { T::LeftMouseUp, clear } })
        titled->sendEvent(mouse(type, titled, at, 41).get());
    EXPECT_EQ(log, (std::vector<std::string> { "card down", "card drag", "card up" }));
    // Pressed on the clear half: the view below has it all, the drag over the opaque half too.
    log.clear();
    for (auto [type, at] :
        { std::pair { T::LeftMouseDown, clear }, { T::LeftMouseDragged, opaque }, { T::LeftMouseUp, opaque } })
        titled->sendEvent(mouse(type, titled, at, 42).get());
    EXPECT_EQ(log, (std::vector<std::string> { "below down", "below drag", "below up" }));
    card->removeWindowLayer(layer);
}

TEST_F(PlayerWindow, AStackWithoutTitleBarInFullScreenOpensInTheFullScreenWindow)
{
    stack->setQuorCardSize(plat::Size(640, 480));
    stack->setPresentationPlaysWithoutTitleBar(true);
    stack->setShouldPlayInFullScreen(true);
    controller->card = KXCardView::create(plat::Rect(0, 0, 640, 480));
    document->showWindows();
    plat::Window* full = controller->window();
    ASSERT_TRUE(full);
    EXPECT_EQ(full, controller->fullScreenWindow());
    EXPECT_TRUE(controller->isFullScreenMode());
    EXPECT_TRUE(full->hidesOnDeactivate());
    plat::Ref<plat::Screen> screen = plat::Screen::mainScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(runUntil([&] { return full->frame() == screen->frame(); }));
    // 640 × 480 on 1280 × 1024: twice the size.
    EXPECT_FLOAT_EQ(controller->card->zoomFactor(), 2);
}

TEST_F(PlayerWindow, FramesAreKeptOnTheScreenAndZoomShowsAtLeastTheMinimumCardArea)
{
    plat::Window* titled = showTitled();
    ASSERT_TRUE(titled);
    plat::Ref<plat::Screen> screen = titled->screen();
    ASSERT_TRUE(screen);
    const plat::Rect v = screen->visibleFrame();
    const std::pair<plat::Rect, plat::Rect> cases[] = {
        // Inside: unchanged.
        { plat::Rect(v.minX() + 10, v.minY() + 10, 400, 300), plat::Rect(v.minX() + 10, v.minY() + 10, 400, 300) },
        // Off the left and bottom edges: moved in, same size.
        { plat::Rect(v.minX() - 50, v.minY() - 20, 400, 300), plat::Rect(v.minX(), v.minY(), 400, 300) },
        // Past the right and top edges: moved back.
        { plat::Rect(v.maxX() - 100, v.maxY() - 50, 400, 300), plat::Rect(v.maxX() - 400, v.maxY() - 300, 400, 300) },
        // Larger than the screen: cut to it.
        { plat::Rect(v.minX(), v.minY(), v.size.width + 500, 300), plat::Rect(v.minX(), v.minY(), v.size.width, 300) },
    };
    for (const auto& [asked, expected] : cases)
        EXPECT_EQ(controller->constrainSizeOfWindowFrameForScreen(asked, screen.get()), expected);

    // A card smaller than 150 × 100 zooms to that area; the top edge stays.
    stack->setQuorCardSize(plat::Size(60, 40));
    const plat::Rect before = titled->frame();
    const plat::Rect zoomed = controller->windowWillUseStandardFrame(titled, plat::Rect());
    const plat::Size content = titled->contentRectForFrame(zoomed).size;
    EXPECT_GE(content.width, 150);
    EXPECT_GE(content.height, 100);
    EXPECT_NEAR(zoomed.maxY(), before.maxY(), 1);
}

TEST_F(PlayerWindow, AStackWithoutTitleBarOpensInABorderlessWindowOfItsCardsSize)
{
    stack->setPresentationPlaysWithoutTitleBar(true);
    document->showWindows();
    plat::Window* borderless = controller->window();
    ASSERT_TRUE(borderless);
    EXPECT_EQ(borderless, controller->borderlessWindow());
    EXPECT_TRUE(controller->isBorderlessWindowMode());
    EXPECT_EQ(borderless->contentRectForFrame(borderless->frame()).size,
        controller->playerView()->frameSizeForStackSize(plat::Size(200, 150), true));
    // Back to the titled window when the stack asks for its title bar again.
    stack->setPresentationPlaysWithoutTitleBar(false);
    EXPECT_FALSE(controller->isBorderlessWindowMode());
    EXPECT_EQ(controller->window(), controller->window()->contentView()->window());
    EXPECT_NE(controller->window(), borderless);
}

TEST_F(PlayerWindow, AResizedWindowsFrameIsSavedUnderItsFilesPath)
{
    testsupport::TemporaryFolder folder("quorvane");
    testsupport::ScopedEnv preferences("QUOR_PREFERENCES_FOLDER", folder.path.c_str());
    plat::UserDefaults::resetStandardUserDefaults();
    controller->card = KXCardView::create(plat::Rect(0, 0, 200, 150));
    controller->card->setCard(plat::objectCast<KXCard>(stack->quorChildAtIndex(0)));
    plat::Window* titled = showTitled();
    ASSERT_TRUE(titled);
    const std::string path = (folder.path / "Trip.stack").string();
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // Without a file nothing is stored; with one, the frame goes under its path.
    controller->windowDidResize(titled);
    EXPECT_TRUE(defaults->dictionaryForKey(KXDocumentWindowStatesKey).empty());
    document->setFilePath(path);
    controller->windowDidResize(titled);
    const plat::Dictionary states = defaults->dictionaryForKey(KXDocumentWindowStatesKey);
    const plat::Value* entry = states.find(path);
    ASSERT_TRUE(entry && entry->isDictionary());
    const plat::Value* frame = entry->asDictionary().find(KXMainWindowFrameAsStringKey);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->asString(), titled->stringWithSavedFrame());
    plat::UserDefaults::resetStandardUserDefaults();
}
