// Behaviour that only a window manager gives: decorations (frame extents) and focus. xfwm4 runs
// with its compositor off in this executable's own X server, started by the test and ended by it.
#include "../ui/UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace quortest;

namespace {

class WindowManager : public testing::Test {
protected:
    void SetUp() override
    {
        char program[] = "xfwm4";
        char option[] = "--compositor=off";
        char* argv[] = { program, option, nullptr };
        if (posix_spawnp(&pid_, "xfwm4", nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            GTEST_SKIP() << "xfwm4 cannot be started";
        }
        Display* d = xDisplay();
        Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        bool running = runUntil([&] {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(
                d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
            if (data) XFree(data);
            return count > 0;
        });
        if (!running) GTEST_SKIP() << "xfwm4 did not come up";
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid_ = 0;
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
        nullptr, [&](const plat::Notification&) { ++becameKey; }, plat::WindowDidBecomeKeyNotification, first.get());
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
