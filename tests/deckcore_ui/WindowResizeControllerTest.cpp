// Animated window resizes on a real window (no window manager): a resize reaches its frame and
// leaves no table behind; a second request for the window stops the first and owns the window's
// entry, which the first's late stop report leaves alone; below the release gate the step timer
// shows the frames at progress 0, 0.1 ... 0.9 (moved by the square root), then the target; a
// frame that is not finite is refused.
#include "../ui/UITestSupport.h"
#include "deckcore/player/KXWindowResizeController.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/ui/ViewAnimation.h"

#include <cmath>
#include <limits>

using namespace quortest;

namespace {

class WindowResizeController : public testing::Test {
protected:
    void SetUp() override
    {
        window = plat::Window::create({ 100, 100, 300, 200 }, plat::WindowStyle::Borderless);
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        KXSystem::setAppKitVersionNumberOverride(std::nullopt);
        if (window) window->orderOut();
        EXPECT_FALSE(KXWindowResizeController::hasResizeTable());
    }

    plat::Ref<plat::Window> window;
};

} // namespace

TEST_F(WindowResizeController, AResizeReachesItsFrameAndLeavesNoTable)
{
    const plat::Rect target { 80, 90, 420, 260 };
    auto controller = KXWindowResizeController::resizeControllerForWindow(window.get());
    controller->resizeToFrame(target);
    EXPECT_EQ(KXWindowResizeController::controllerInTableForWindow(window.get()), controller.get());
    ASSERT_TRUE(controller->animation());
    EXPECT_DOUBLE_EQ(controller->animation()->duration(), window->animationResizeTime(target));
    controller = nullptr; // the table keeps it until the end
    EXPECT_TRUE(runUntil([&] { return !KXWindowResizeController::hasResizeTable(); }));
    EXPECT_EQ(window->frame(), target);
}

TEST_F(WindowResizeController, ASecondResizeStopsTheFirstAndTakesTheEntry)
{
    auto first = KXWindowResizeController::resizeControllerForWindow(window.get());
    first->resizeToFrame({ 100, 100, 900, 700 });
    plat::Ref<plat::ViewAnimation> firstAnimation(first->animation());
    ASSERT_TRUE(firstAnimation && firstAnimation->isAnimating());

    auto second = KXWindowResizeController::resizeControllerForWindow(window.get());
    second->resizeToFrame({ 100, 100, 320, 220 });
    EXPECT_FALSE(firstAnimation->isAnimating());
    EXPECT_EQ(KXWindowResizeController::controllerInTableForWindow(window.get()), second.get());
    // A stop report of the first coming late removes nothing of the second's.
    first->animationDidStop(firstAnimation.get());
    EXPECT_EQ(KXWindowResizeController::controllerInTableForWindow(window.get()), second.get());

    EXPECT_TRUE(runUntil([&] { return !KXWindowResizeController::hasResizeTable(); }));
    EXPECT_EQ(window->frame(), plat::Rect(100, 100, 320, 220));
    // Removing an entry that is gone, with no table, is harmless.
    second->removeSelfFromMapTable();
    EXPECT_FALSE(KXWindowResizeController::hasResizeTable());
}

TEST_F(WindowResizeController, BelowTheGateTenSteppedFramesThenTheTarget)
{
    KXSystem::setAppKitVersionNumberOverride(700);
    const plat::Rect start = window->frame();
    const plat::Rect target { 200, 50, 500, 400 };
    auto controller = KXWindowResizeController::resizeControllerForWindow(window.get());
    controller->resizeToFrame(target);
    EXPECT_FALSE(controller->animation());
    plat::Ref<plat::Timer> timer(controller->resizeTimer());
    ASSERT_TRUE(timer);
    EXPECT_DOUBLE_EQ(timer->timeInterval(), double(0.001f));

    std::vector<plat::Rect> shown;
    for (int i = 0; i < 11 && timer->isValid(); ++i) {
        timer->fire();
        shown.push_back(window->frame());
    }
    EXPECT_FALSE(timer->isValid());
    ASSERT_EQ(shown.size(), 11u);
    float p = 0;
    for (size_t i = 0; i < 10; ++i, p += 0.1f) {
        const double s = std::sqrt(double(p));
        const plat::Rect expected { start.origin.x + (target.origin.x - start.origin.x) * s,
            start.origin.y + (target.origin.y - start.origin.y) * s,
            start.size.width + (target.size.width - start.size.width) * s,
            start.size.height + (target.size.height - start.size.height) * s };
        EXPECT_NEAR(shown[i].origin.x, expected.origin.x, 1e-9) << i;
        EXPECT_NEAR(shown[i].size.width, expected.size.width, 1e-9) << i;
        EXPECT_NEAR(shown[i].size.height, expected.size.height, 1e-9) << i;
    }
    EXPECT_EQ(shown[0], start);
    EXPECT_EQ(shown[10], target);

    // Already there: no timer, no entry.
    controller->resizeToFrame(target);
    EXPECT_FALSE(controller->resizeTimer());
}

TEST_F(WindowResizeController, AFrameThatIsNotFiniteIsRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const plat::Rect before = window->frame();
    auto controller = KXWindowResizeController::resizeControllerForWindow(window.get());
    for (const plat::Rect& bad : { plat::Rect(nan, 0, 100, 100), plat::Rect(0, 0, INFINITY, 100) }) {
        controller->resizeToFrame(bad);
        EXPECT_FALSE(controller->animation());
        EXPECT_FALSE(KXWindowResizeController::hasResizeTable());
        EXPECT_EQ(window->frame(), before);
    }
}
