// Modal sessions: the caller turns the loop; the session answers "continue" until stopped.
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(ApplicationModalSession, TurnsContinueUntilStoppedAndStopEndsTheInnermostFirst)
{
    Application* app = Application::shared();
    auto window = plat::Window::create(Rect(100, 300, 200, 100), WindowStyle::Titled);
    auto inner = plat::Window::create(Rect(400, 300, 200, 100), WindowStyle::Titled);
    ASSERT_TRUE(window && inner);

    Application::ModalSession session = app->beginModalSessionForWindow(window.get());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->modalWindow(), window.get());

    // A turn does the modal mode's work and returns without waiting; default-mode work waits.
    int modalWork = 0, defaultWork = 0;
    RunLoop::main()->performBlock([&] { ++modalWork; }, { ModalPanelRunLoopMode });
    RunLoop::main()->performBlock([&] { ++defaultWork; }, { DefaultRunLoopMode });
    EXPECT_EQ(app->runModalSession(session), Application::RunContinuesResponse);
    EXPECT_EQ(modalWork, 1);
    EXPECT_EQ(defaultWork, 0);
    EXPECT_EQ(app->runModalSession(session), Application::RunContinuesResponse);

    // A modal run begun inside the session is the innermost: the first stop ends it alone.
    int innerCode = 0;
    RunLoop::main()->performBlock(
        [&] {
            RunLoop::main()->performBlock([&] { app->stopModalWithCode(7); }, { ModalPanelRunLoopMode });
            innerCode = app->runModalForWindow(inner.get());
        },
        { ModalPanelRunLoopMode });
    EXPECT_EQ(app->runModalSession(session), Application::RunContinuesResponse);
    EXPECT_EQ(innerCode, 7);
    EXPECT_EQ(app->modalWindow(), window.get());

    app->stopModalWithCode(1001);
    EXPECT_EQ(app->runModalSession(session), 1001);
    EXPECT_EQ(app->runModalSession(session), 1001);
    app->endModalSession(session);
    EXPECT_EQ(app->modalWindow(), nullptr);

    // Outside the session the default mode runs again.
    RunLoop::main()->runInMode(DefaultRunLoopMode, 0, false);
    EXPECT_EQ(defaultWork, 1);
    window->close();
    inner->close();
}
