// Behaviour that only a window manager gives: decorations (frame extents) and focus. xfwm4 runs
// with its compositor off in this executable's own X server, started by the test and ended by it.
#include "WindowManagerProcess.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"

// X11 names these as macros; here they are window ordering modes and levels.
#undef Above
#undef Below
#undef Status

#include <algorithm>
#include <memory>

using namespace quortest;

namespace {

class WindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = manager_.start();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override
    {
        // The tests observe under the fixture's name: a failed assertion leaves nothing behind.
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        manager_.stop();
    }
    WindowManagerProcess manager_;
};

} // namespace

TEST_F(WindowManager, TitledFramesHoldTheDecorationsAndFocusMakesWindowsKey)
{
    auto first
        = plat::Window::create(plat::Rect(100, 100, 300, 200), plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    auto second = plat::Window::create(plat::Rect(500, 100, 300, 200), plat::WindowStyle::Titled);
    ASSERT_TRUE(first && second);
    int becameKey = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++becameKey; }, plat::WindowDidBecomeKeyNotification, first.get());
    first->makeKeyAndOrderFront();
    EXPECT_TRUE(first->isKeyWindow());
    // The window manager reports its decorations once it has framed the window.
    ASSERT_TRUE(runUntil([&] { return plat::Window::titledFrameExtents().top > 0; }));
    plat::Rect content = first->contentRectForFrame(first->frame());
    EXPECT_EQ(content.size, plat::Size(300, 200));
    EXPECT_GT(first->frame().size.height, content.size.height);
    EXPECT_EQ(plat::Window::frameRectForContentRect(content, first->styleMask()).size, first->frame().size);

    second->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return second->isKeyWindow(); }));
    EXPECT_FALSE(first->isKeyWindow());
    // A click on the first window: the window manager gives it the focus, which makes it key.
    // The window manager sets up its click-to-focus grab on the window that lost the focus on its
    // own time; a click that comes before the grab only reaches the application, so the click is
    // repeated until the focus moves (on a loaded machine the first one can be early).
    int x, y;
    plat::Rect firstContent = first->contentRectForFrame(first->frame());
    rootPoint(plat::Point(firstContent.origin.x + 150, firstContent.origin.y + 100), x, y);
    Display* d = xDisplay();
    bool focused = false;
    for (int click = 0; click < 10 && !focused; ++click) {
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
        focused = runUntil([&] { return first->isKeyWindow(); }, 2);
    }
    ASSERT_TRUE(focused);
    EXPECT_GE(becameKey, 2);
    // A borderless window never becomes key.
    auto borderless = plat::Window::create(plat::Rect(0, 0, 50, 50), plat::WindowStyle::Borderless);
    borderless->makeKeyAndOrderFront();
    EXPECT_FALSE(borderless->isKeyWindow());
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
    first->orderOut();
    second->orderOut();
    borderless->orderOut();
}

namespace {

// The window manager's frame around a client window (the client itself without one): what the
// root's stacking order lists.
unsigned long frameOf(unsigned long client)
{
    Display* d = xDisplay();
    // The window manager destroys and reparents frames on its own time: a window on the way up
    // can be gone by the time it is asked about (the walk then stops there).
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    ::Window window = client, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    while (XQueryTree(d, window, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        window = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return window;
}

// The viewable toplevels, bottom first. The same race as above: a frame the root listed can be
// destroyed before its attributes are read, and then it is simply not viewable.
std::vector<unsigned long> managedStackingOrder()
{
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    auto order = stackingOrder();
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return order;
}

size_t stackIndex(const plat::Window& w)
{
    auto order = managedStackingOrder();
    return size_t(std::find(order.begin(), order.end(), frameOf(w.windowSystemID())) - order.begin());
}

class SheetDelegate : public plat::WindowDelegate {
public:
    virtual ~SheetDelegate() = default;
    int willBegin = 0, didEnd = 0;
    void windowWillBeginSheet(plat::Window*) override { ++willBegin; }
    void windowDidEndSheet(plat::Window*) override { ++didEnd; }
};

} // namespace

TEST_F(WindowManager, LevelsAboveNormalStayOverNormalWindowsAndBelowUnder)
{
    auto status = plat::Window::create(plat::Rect(150, 150, 300, 200), plat::WindowStyle::Titled);
    auto below = plat::Window::create(plat::Rect(200, 200, 300, 200), plat::WindowStyle::Titled);
    auto normal = plat::Window::create(plat::Rect(100, 100, 300, 200), plat::WindowStyle::Titled);
    ASSERT_TRUE(status && below && normal);
    status->setLevel(plat::WindowLevel::Status);
    below->setLevel(-1);
    EXPECT_EQ(status->level(), 9);
    status->orderFront();
    below->orderFront();
    // The normal window asks to be in front of everything after them.
    normal->makeKeyAndOrderFront();
    auto viewable = [](const plat::Window& w) { return stackIndex(w) < managedStackingOrder().size(); };
    ASSERT_TRUE(runUntil([&] { return viewable(*status) && viewable(*below) && viewable(*normal); }));
    normal->orderFront();
    EXPECT_TRUE(runUntil([&] { return stackIndex(*status) > stackIndex(*normal); }));
    EXPECT_TRUE(runUntil([&] { return stackIndex(*below) < stackIndex(*normal); }));
    // Back to the normal level: an ordinary window again, which the normal one can cover.
    status->setLevel(plat::WindowLevel::Normal);
    normal->orderFront();
    EXPECT_TRUE(runUntil([&] { return stackIndex(*status) < stackIndex(*normal); }));
    status->orderOut();
    below->orderOut();
    normal->orderOut();
}

TEST_F(WindowManager, FocusMakesTheApplicationActiveAndHidingWindowsFollowIt)
{
    auto window = plat::Window::create(plat::Rect(100, 100, 300, 200), plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    window->setHidesOnDeactivate(true);
    // The windows of earlier tests are ordered out: none of ours has the focus.
    ASSERT_TRUE(runUntil([] { return !plat::Application::isActive(); }));
    int became = 0, resigned = 0;
    auto& center = plat::NotificationCenter::defaultCenter();
    auto becameToken = center.addObserver(
        this, [&](const plat::Notification&) { ++became; }, plat::ApplicationDidBecomeActiveNotification, nullptr);
    auto resignedToken = center.addObserver(
        this, [&](const plat::Notification&) { ++resigned; }, plat::ApplicationDidResignActiveNotification, nullptr);
    // A manager that has only just come up can leave a new window unfocused (it settles its
    // focus rules on its own time); asking again, as a user's click would, is what gets it.
    bool active = false;
    for (int attempt = 0; attempt < 5 && !active; ++attempt) {
        window->makeKeyAndOrderFront();
        active = runUntil([] { return plat::Application::isActive(); }, 3);
    }
    ASSERT_TRUE(active);
    EXPECT_EQ(became, 1);
    EXPECT_FALSE(window->isMiniaturized());

    // Another client takes the focus (asked of the window manager, as a pager would): we resign
    // and the window iconifies.
    // Closed (with its window) however the test ends, so that no later test finds it focused.
    std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr), XCloseDisplay);
    Display* other = connection.get();
    ASSERT_TRUE(other);
    ::Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 700, 100, 200, 200, 0, 0, 0);
    XMapWindow(other, foreign);
    XSync(other, False);
    auto activateForeign = [&] {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = foreign;
        e.xclient.message_type = XInternAtom(other, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(other, DefaultRootWindow(other), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(other, False);
    };
    bool resignedInTime = false;
    for (int attempt = 0; attempt < 10 && !resignedInTime; ++attempt) {
        activateForeign();
        resignedInTime = runUntil([&] { return !plat::Application::isActive(); }, 2);
    }
    ASSERT_TRUE(resignedInTime);
    EXPECT_EQ(resigned, 1);
    EXPECT_TRUE(runUntil([&] { return window->isMiniaturized(); }));

    // Activating brings it back and makes us active again.
    int becameBefore = became;
    plat::Application::activateIgnoringOtherApps(true);
    EXPECT_TRUE(runUntil([&] { return plat::Application::isActive() && !window->isMiniaturized(); }));
    EXPECT_EQ(became, becameBefore + 1);
    EXPECT_TRUE(window->isVisible());

    XDestroyWindow(other, foreign);
    center.removeObserverToken(becameToken);
    center.removeObserverToken(resignedToken);
    window->orderOut();
}

TEST_F(WindowManager, ASheetIsAModalDialogTransientForItsParent)
{
    auto parent = plat::Window::create(plat::Rect(100, 100, 400, 300), plat::WindowStyle::Titled);
    auto sheet = plat::Window::create(plat::Rect(0, 0, 200, 100), plat::WindowStyle::Titled);
    auto second = plat::Window::create(plat::Rect(0, 0, 200, 100), plat::WindowStyle::Titled);
    ASSERT_TRUE(parent && sheet && second);
    SheetDelegate delegate;
    parent->setDelegate(&delegate);
    parent->makeKeyAndOrderFront();
    long code = 0;
    parent->beginSheet(sheet.get(), [&](long c) { code = c; });
    EXPECT_EQ(parent->attachedSheet(), sheet.get());
    EXPECT_EQ(sheet->sheetParent(), parent.get());
    EXPECT_EQ(delegate.willBegin, 1);
    EXPECT_TRUE(sheet->isVisible());
    // Centred under the parent's top edge.
    plat::Rect content = parent->contentRectForFrame(parent->frame());
    EXPECT_EQ(sheet->frame().maxY(), content.maxY());
    EXPECT_EQ(sheet->frame().origin.x, content.origin.x + (content.size.width - sheet->frame().size.width) / 2);

    Display* d = xDisplay();
    plat::synchronizeWithDisplay();
    ::Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(d, sheet->windowSystemID(), &transientFor));
    EXPECT_EQ(transientFor, parent->windowSystemID());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, sheet->windowSystemID(), XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
        &type, &format, &count, &after, &data);
    ASSERT_TRUE(data && count == 1);
    EXPECT_EQ(*reinterpret_cast<Atom*>(data), XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False));
    XFree(data);

    // One sheet at a time.
    parent->beginSheet(second.get(), [&](long) { ADD_FAILURE() << "a refused sheet ended"; });
    EXPECT_EQ(parent->attachedSheet(), sheet.get());
    EXPECT_FALSE(second->isVisible());
    parent->endSheet(second.get(), 5);

    parent->endSheet(sheet.get(), 1001);
    EXPECT_EQ(code, 1001);
    EXPECT_EQ(delegate.didEnd, 1);
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_FALSE(sheet->isVisible());
    plat::synchronizeWithDisplay();
    transientFor = 0;
    EXPECT_FALSE(XGetTransientForHint(d, sheet->windowSystemID(), &transientFor) && transientFor);
    parent->setDelegate(nullptr);
    parent->orderOut();
}

namespace {

// Where the X server shows the window's client area, in the original's coordinates.
plat::Rect shownRect(const plat::Window& w)
{
    Display* d = xDisplay();
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    plat::synchronizeWithDisplay();
    XGetGeometry(d, w.windowSystemID(), &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(d, w.windowSystemID(), root, 0, 0, &x, &y, &child);
    int screenHeight = DisplayHeight(d, DefaultScreen(d));
    return plat::Rect(x, screenHeight - y - int(height), width, height);
}

} // namespace

// Xvfb's RandR has one output, and a RandR monitor takes an output from any other monitor that
// had it, so the toolkit never sees two monitors here: full screen is shown on the one monitor.
TEST_F(WindowManager, FullScreenCoversTheMonitorAndComesBack)
{
    auto screens = plat::Screen::screens();
    ASSERT_FALSE(screens.empty());
    plat::Ref<plat::Screen> screen = screens[0];
    EXPECT_EQ(screen->monitorIndex(), 0);

    auto window = plat::Window::create(plat::Rect(100, 100, 200, 150), plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return shownRect(*window).size == plat::Size(200, 150); }));
    plat::Rect before = window->frame();
    int liveResizes = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++liveResizes; }, plat::WindowWillStartLiveResizeNotification,
        window.get());

    window->enterFullScreenOnScreen(screen.get());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->frame(), screen->frame());
    EXPECT_EQ(window->contentRectForFrame(window->frame()), screen->frame());
    EXPECT_TRUE(runUntil([&] { return shownRect(*window) == screen->frame(); }));
    // The window manager's geometry was the one asked for: the frame holds, no live resize.
    EXPECT_EQ(window->frame(), screen->frame());

    window->exitFullScreen();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->frame(), before);
    EXPECT_TRUE(runUntil([&] { return shownRect(*window).size == plat::Size(200, 150); }));
    EXPECT_EQ(liveResizes, 0);
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
    window->orderOut();
}

TEST_F(WindowManager, APressOnTheBackgroundMovesAMovableWindow)
{
    auto window = plat::Window::create(plat::Rect(200, 300, 300, 200), plat::WindowStyle::Borderless);
    ASSERT_TRUE(window);
    window->setMovableByWindowBackground(true);
    int moves = 0;
    auto token = plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++moves; }, plat::WindowDidMoveNotification, window.get());
    window->orderFront();
    ASSERT_TRUE(runUntil([&] { return shownRect(*window) == plat::Rect(200, 300, 300, 200); }));
    Display* d = xDisplay();
    int x, y;
    rootPoint(plat::Point(300, 400), x, y);
    // The window manager takes the pointer once the press reached us; then the drag moves it.
    // It can refuse to: a press that reaches the window while the manager still holds its
    // click-to-focus grab, or whose time is older than the manager's own last grab, starts no
    // move. So the whole drag is repeated from the start until one moves the window (on a loaded
    // machine the first one can be early).
    bool moved = false;
    for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
        if (attempt > 0) {
            window->setFrameOrigin(plat::Point(200, 300));
            ASSERT_TRUE(runUntil([&] { return shownRect(*window) == plat::Rect(200, 300, 300, 200); }));
        }
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XFlush(d);
        moved = runUntil(
            [&] {
                XTestFakeMotionEvent(d, -1, x + 100, y + 50, 0);
                XFlush(d);
                return window->frame().origin == plat::Point(300, 250);
            },
            2);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(shownRect(*window).origin, plat::Point(300, 250));
    EXPECT_GE(moves, 1);
    plat::NotificationCenter::defaultCenter().removeObserverToken(token);
    window->orderOut();
}
