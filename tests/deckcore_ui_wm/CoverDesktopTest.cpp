// The desktop cover under a window manager (xfwm4, compositor off, this executable's own X
// server), with the player's window of a stack: with the cover enabled for mode 0 and a colour,
// the background window has its monitor's geometry, lies directly below the player's window and
// shows the colour; a click on it leaves the player's window key and in front; another client's
// window taking the focus orders the cover out, and the focus coming back puts it below the
// player's window again. The document has no mode switcher, so these checks also show that its
// window counts among ours (otherwise the cover would come out in front of it).
#include "../ui/UITestSupport.h"
#include "../ui_wm/WindowManagerProcess.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/player/KXBackgroundWindow.h"
#include "deckcore/player/KXBackgroundWindowController.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/player/KXUI.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "tests/support/ScreensForTesting.h"

#undef Above
#undef Below
#undef Status

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace quortest;

namespace {

// Counts the presses it gets and passes them on up the responder chain (to the window).
class PressCountingView : public plat::View {
    QUOR_OBJECT(PressCountingView, plat::View)
public:
    void mouseDown(plat::Event* event) override
    {
        ++presses;
        plat::View::mouseDown(event);
    }
    int presses = 0;
};

// A document playing a presentation.
class PresentingDocument : public KXPlayerDocument {
    QUOR_OBJECT(PresentingDocument, KXPlayerDocument)
public:
    bool isInPresentationMode() const override { return true; }
};

// A program whose documents carry no presentation settings of their own.
class NoDocumentSettingsController : public KXApplicationController {
    QUOR_OBJECT(NoDocumentSettingsController, KXApplicationController)
public:
    bool areDocumentSpecificPresentationSettingsActive() const override { return false; }
};

} // namespace

QUOR_DEFINE_CLASS(PresentingDocument, "CoverDesktopTestPresentingDocument")
QUOR_DEFINE_CLASS(NoDocumentSettingsController, "CoverDesktopTestNoDocumentSettingsController")
QUOR_DEFINE_CLASS(PressCountingView, "CoverDesktopTestPressCountingView")

namespace {

unsigned long rootWindowProperty(const char* name)
{
    std::vector<unsigned long> items = windowProperty32(DefaultRootWindow(xDisplay()), name, XA_WINDOW, 1);
    return items.size() == 1 ? items[0] : 0;
}

// The window manager's stacking list of client windows, bottom first.
std::vector<unsigned long> clientStacking()
{
    plat::synchronizeWithDisplay();
    return windowProperty32(DefaultRootWindow(xDisplay()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

// Whether `lower` lies directly below `upper` in the stacking list.
bool directlyBelow(unsigned long lower, unsigned long upper)
{
    const std::vector<unsigned long> list = clientStacking();
    auto at = std::find(list.begin(), list.end(), upper);
    return at != list.begin() && at != list.end() && *(at - 1) == lower;
}

std::string describe(unsigned long background, unsigned long player)
{
    std::string text = " background " + std::to_string(background) + " player " + std::to_string(player) + " list";
    for (unsigned long id : clientStacking()) text += " " + std::to_string(id);
    text += " active " + std::to_string(rootWindowProperty("_NET_ACTIVE_WINDOW"));
    return text;
}

uint32_t rootPixel(int x, int y)
{
    plat::synchronizeWithDisplay();
    Display* d = xDisplay();
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xffffffff;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

bool nearColour(uint32_t pixel, int r, int g, int b)
{
    return std::abs(int(pixel >> 16 & 0xff) - r) <= 2 && std::abs(int(pixel >> 8 & 0xff) - g) <= 2
        && std::abs(int(pixel & 0xff) - b) <= 2;
}

// Asks the window manager to give `window` the focus, as a pager would.
void requestActivation(Display* d, unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
}

class CoverDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = manager_.start();
        ASSERT_TRUE(failure.empty()) << failure;
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXUIUserDefaultsEntryKey);
        KXUI::sharedUI()->resetForTesting();

        application = plat::make<KXApplicationController>();
        plat::DocumentController::setSharedDocumentController(application.get());
        cover = KXBackgroundWindowController::backgroundWindowController();
        ASSERT_TRUE(cover);
        ASSERT_TRUE(cover->backgroundWindow());

        stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize(plat::Size(200, 150));
        stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        document = plat::make<KXPlayerDocument>();
        document->setFileType(KXDocumentType);
        document->setStack(stack.get());
        document->setCurrentCard(plat::objectCast<KXCard>(stack->quorChildAtIndex(0)));
        player = plat::make<KXPlayerWindowController>();
        document->setMainWindowController(player.get());
        document->addWindowController(player.get());
        application->addDocument(document.get());
    }
    void TearDown() override
    {
        if (other) {
            XCloseDisplay(other);
            other = nullptr;
        }
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXUIUserDefaultsEntryKey);
        KXUI::sharedUI()->resetForTesting();
        if (cover) cover->deactivate();
        if (document) {
            for (plat::Window* w :
                { player->window(), player->oldWindow(), player->borderlessWindow(), player->fullScreenWindow() })
                if (w) w->orderOut();
            document->removeWindowControllers();
            application->removeDocument(document.get());
        }
        plat::DocumentController::setSharedDocumentController(nullptr);
        manager_.stop();
    }

    // Cover on for mode 0 in a colour; the player's window shown and the cover validated on its
    // screen, as the player does.
    plat::Window* showCoveredPlayer()
    {
        auto colour = plat::make<KXColor>();
        colour->setStartColor(plat::Color::createDeviceRGB(0.2, 0.6, 0.3, 1));
        KXUI::sharedUI()->setBackgroundGraphics(colour.get());
        KXUI::sharedUI()->setSettingsForKeyMode(plat::Value(true), KXUIModeIsCoverDesktopEnabled, 0);
        document->showWindows();
        plat::Window* w = player->window();
        EXPECT_TRUE(w && runUntil([&] { return w->isVisible() && w->isKeyWindow(); }));
        cover->validateAndDisplayOnScreen(false, w ? w->screen().get() : nullptr);
        return w;
    }
    // A root point on the cover, outside the player's window.
    void pointOnCover(plat::Window* w, int& x, int& y)
    {
        const XRectangle p = rootGeometry(w->windowSystemID());
        Display* d = xDisplay();
        const int W = DisplayWidth(d, DefaultScreen(d)), H = DisplayHeight(d, DefaultScreen(d));
        for (auto [cx, cy] : { std::pair { 5, 5 }, { W - 6, H - 6 }, { W - 6, 5 }, { 5, H - 6 } }) {
            x = cx;
            y = cy;
            if (!(cx >= p.x - 20 && cx < p.x + p.width + 20 && cy >= p.y - 40 && cy < p.y + p.height + 20)) return;
        }
    }

    WindowManagerProcess manager_;
    plat::Ref<KXApplicationController> application;
    KXBackgroundWindowController* cover = nullptr;
    plat::Ref<KXStack> stack;
    plat::Ref<KXPlayerDocument> document;
    plat::Ref<KXPlayerWindowController> player;
    Display* other = nullptr;
};

TEST_F(CoverDesktop, CoversTheMonitorDirectlyBelowThePlayerInTheCoverColour)
{
    plat::Window* w = showCoveredPlayer();
    ASSERT_TRUE(w);
    KXBackgroundWindow* background = cover->backgroundWindow();
    const unsigned long backgroundID = background->windowSystemID(), playerID = w->windowSystemID();
    ASSERT_TRUE(runUntil([&] { return background->isVisible() && directlyBelow(backgroundID, playerID); }))
        << "the cover lies directly below the player's window" << describe(backgroundID, playerID);

    GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle m {};
    gdk_monitor_get_geometry(monitor, &m);
    ASSERT_TRUE(runUntil([&] {
        const XRectangle g = rootGeometry(backgroundID);
        return g.x == m.x && g.y == m.y && g.width == m.width && g.height == m.height;
    })) << "the cover has the monitor's geometry";

    int x = 0, y = 0;
    pointOnCover(w, x, y);
    EXPECT_TRUE(runUntil([&] { return nearColour(rootPixel(x, y), 51, 153, 77); })) << std::hex << rootPixel(x, y);
    EXPECT_TRUE(w->isKeyWindow());
}

TEST_F(CoverDesktop, AClickOnTheCoverLeavesThePlayerKeyAndInFront)
{
    plat::Window* w = showCoveredPlayer();
    ASSERT_TRUE(w);
    KXBackgroundWindow* background = cover->backgroundWindow();
    const unsigned long backgroundID = background->windowSystemID(), playerID = w->windowSystemID();
    ASSERT_TRUE(runUntil([&] { return background->isVisible() && directlyBelow(backgroundID, playerID); }));
    auto counter = plat::make<PressCountingView>();
    counter->setFrame(background->contentView()->bounds());
    background->contentView()->addSubview(counter.get());

    int x = 0, y = 0;
    pointOnCover(w, x, y);
    Display* d = xDisplay();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return counter->presses > 0; })) << "the press reached the cover";
    EXPECT_TRUE(runUntil(
        [&] { return rootWindowProperty("_NET_ACTIVE_WINDOW") == playerID && directlyBelow(backgroundID, playerID); }));
    EXPECT_TRUE(w->isKeyWindow());
    EXPECT_FALSE(background->isKeyWindow());
    counter->removeFromSuperview();
}

TEST_F(CoverDesktop, AnotherClientsFocusOrdersTheCoverOutAndComingBackRestacksIt)
{
    plat::Window* w = showCoveredPlayer();
    ASSERT_TRUE(w);
    KXBackgroundWindow* background = cover->backgroundWindow();
    const unsigned long backgroundID = background->windowSystemID(), playerID = w->windowSystemID();
    ASSERT_TRUE(runUntil([&] { return background->isVisible() && directlyBelow(backgroundID, playerID); }));

    // Another client's window, on a connection of its own.
    other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    ::Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 100, 200, 100, 0, 0, 0xffffff);
    XWMHints hints {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(other, foreign, &hints);
    XMapWindow(other, foreign);
    XFlush(other);
    ASSERT_TRUE(runUntil([&] {
        const auto list = clientStacking();
        return std::find(list.begin(), list.end(), foreign) != list.end();
    }));
    // The other client takes the focus itself, as a program the user switched to does. The window
    // manager may still be deciding where the focus goes after the map, and its decision can land
    // after ours: the client takes the focus again whenever it finds it lost.
    EXPECT_TRUE(runUntil([&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(other, &focus, &revert);
        if (focus != foreign) {
            XRaiseWindow(other, foreign);
            XSetInputFocus(other, foreign, RevertToParent, CurrentTime);
            XFlush(other);
        }
        return !background->isVisible();
    })) << "the cover goes with the focus"
        << describe(backgroundID, playerID) << " foreign " << foreign;
    EXPECT_FALSE(cover->isActive());

    requestActivation(xDisplay(), playerID);
    EXPECT_TRUE(runUntil([&] { return background->isVisible() && directlyBelow(backgroundID, playerID); }))
        << "back below the player's window";
    EXPECT_TRUE(cover->isActive());
    XDestroyWindow(other, foreign);
    XFlush(other);
}

// Whether the cover shows: the UI mode outside presentations; during one, only for a program
// with document settings and a stack that covers the desktop with graphics of its own.
TEST_F(CoverDesktop, DuringAPresentationOnlyACoveringStackWithGraphicsShowsTheCover)
{
    KXUI::sharedUI()->setSettingsForKeyMode(plat::Value(true), KXUIModeIsCoverDesktopEnabled, 0);
    EXPECT_TRUE(cover->shouldBeActive()) << "the UI mode";

    auto presenting = plat::make<PresentingDocument>();
    presenting->setFileType(KXDocumentType);
    auto covering = KXUserObject::defaultObject<KXStack>();
    covering->addChild(KXUserObject::defaultObject<KXCard>().get());
    covering->storePresentationFlag(KXStack::CoverDesktop, true);
    presenting->setStack(covering.get());
    application->removeDocument(document.get());
    application->addDocument(presenting.get());
    EXPECT_FALSE(cover->shouldBeActive()) << "a covering stack without graphics";
    cover->validateAndDisplay(false);
    EXPECT_FALSE(cover->backgroundWindow()->isVisible());

    auto colour = plat::make<KXColor>();
    colour->setStartColor(plat::Color::createDeviceRGB(0, 0, 1, 1));
    covering->setBackgroundGraphics(colour.get());
    EXPECT_TRUE(cover->shouldBeActive());
    cover->verifyBackgroundRendererState();
    EXPECT_EQ(cover->backgroundRenderer()->backgroundGraphics(), colour.get()) << "the stack's graphics";

    // Not for a program without document settings, whatever the UI mode says.
    auto other = plat::make<NoDocumentSettingsController>();
    other->addDocument(presenting.get());
    plat::DocumentController::setSharedDocumentController(other.get());
    EXPECT_FALSE(cover->shouldBeActive());
    other->removeDocument(presenting.get());
    plat::DocumentController::setSharedDocumentController(application.get());
    application->removeDocument(presenting.get());
    application->addDocument(document.get());
}

// Revalidating on a screen fits the window to it and centres it; a change of screens makes the
// window cover its screen; with no screen left it is ordered out.
TEST_F(CoverDesktop, RevalidatingFitsTheWindowToTheScreenAndCentresIt)
{
    plat::Window* w = showCoveredPlayer();
    ASSERT_TRUE(w);
    KXBackgroundWindow* background = cover->backgroundWindow();
    ASSERT_TRUE(runUntil([&] { return background->isVisible(); }));
    background->setFrameDisplay(plat::Rect(0, 0, 1280, 1024), true);

    ScreensForTesting screens({ plat::Rect(0, 0, 1280, 1024) });
    // From a 1280 × 1024 window: a smaller screen shrinks it to the screen, a larger one only
    // centres it. (The screen change itself already makes the window cover the new screen: the
    // window is put back to 1280 × 1024 before each revalidation.)
    const struct {
        plat::Rect screen;
        plat::Rect expected;
    } cases[] = {
        { plat::Rect(100, 50, 800, 600), plat::Rect(100, 50, 800, 600) },
        { plat::Rect(0, 0, 1600, 1200), plat::Rect(160, 88, 1280, 1024) },
    };
    for (const auto& c : cases) {
        screens.set({ c.screen });
        plat::Ref<plat::Screen> screen = plat::Screen::mainScreen();
        ASSERT_TRUE(screen);
        background->setFrameDisplay(plat::Rect(0, 0, 1280, 1024), true);
        cover->validateAndDisplayOnScreen(false, screen.get());
        EXPECT_EQ(background->frame(), c.expected);
    }

    // The constraint answers the screen's frame, whatever is proposed, and sets nothing.
    const plat::Rect before = background->frame();
    EXPECT_EQ(background->constrainFrameRectToScreen(plat::Rect(5, 5, 5, 5), plat::Screen::mainScreen().get()),
        plat::Rect(0, 0, 1600, 1200));
    EXPECT_EQ(background->frame(), before);

    // A screen change covers the window's screen again; none left orders the window out.
    screens.set({ plat::Rect(0, 0, 1024, 768) });
    EXPECT_EQ(background->frame(), plat::Rect(0, 0, 1024, 768));
    screens.set({});
    EXPECT_FALSE(background->isVisible());
    cover->validateAndDisplayOnScreen(false, nullptr);

    // A screen whose frame is no rectangle counts as none: the frame stays.
    screens.set({ plat::Rect(std::nan(""), 0, 800, 600) });
    const plat::Rect kept = background->frame();
    cover->validateAndDisplayOnScreen(false, plat::Screen::mainScreen().get());
    EXPECT_EQ(background->frame(), kept);
}

} // namespace
