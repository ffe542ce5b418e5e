// The progress window of long tasks on the main thread: values only move forwards, and a click on
// Cancel arrives through the progress reports themselves.
#include "platform/ui/ProgressWindow.h"

#include "UITestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/Window.h"

#include <X11/extensions/XTest.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

TEST(ProgressWindow, ValuesMoveForwardAndCancelArrivesThroughTheReports)
{
    Application::shared();
    auto progress = make<ProgressWindow>("Converting", "Cancel");
    int cancels = 0;
    progress->setCancelHandler([&] { ++cancels; });
    ASSERT_TRUE(progress->beginModalSession());
    plat::Window* window = progress->window();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(Application::shared()->modalWindow(), window);
    EXPECT_TRUE(progress->progressIndicator()->isIndeterminate());
    EXPECT_TRUE(progress->progressIndicator()->isAnimating());

    progress->startOperation("Items", 0, 1);
    EXPECT_EQ(progress->taskText(), "Items");
    EXPECT_FALSE(progress->progressIndicator()->isIndeterminate());
    EXPECT_FALSE(progress->progressIndicator()->isAnimating());
    progress->setValue(0.5);
    progress->setValue(0.25); // never backwards
    EXPECT_EQ(progress->value(), 0.5);

    // Reports as a task makes them, each turning the session once, until `done`.
    double value = 0.5;
    auto reportUntil = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            value += 1e-7;
            progress->setValue(value);
        }
        return done();
    };
    ASSERT_TRUE(reportUntil([&] { return window->screenUpdateCount() > 0; }));
    // A real click on the button is handled inside one of the reports.
    Rect button = window->convertRectToScreen(
        progress->cancelButton()->convertRectToView(progress->cancelButton()->bounds(), nullptr));
    Display* d = xDisplay();
    int x, y;
    rootPoint(Point(button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    EXPECT_TRUE(reportUntil([&] { return cancels > 0; }));
    EXPECT_EQ(cancels, 1);

    progress->finishCurrentOperation();
    EXPECT_EQ(progress->taskText(), "Converting");
    EXPECT_TRUE(progress->progressIndicator()->isIndeterminate());
    progress->endModalSession();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Application::shared()->modalWindow(), nullptr);
}
