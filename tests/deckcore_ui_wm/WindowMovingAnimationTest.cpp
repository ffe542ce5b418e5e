// A window glide under a window manager (xfwm4, compositor off, in this executable's own X
// server), on virtual time: the call returns after the delegate heard the end, with the window on
// its rectangle as the X server has it; the glide eases in and leaves the window deaf to the
// mouse.
#include "../ui/UITestSupport.h"
#include "../ui_wm/WindowManagerProcess.h"
#include "deckcore/animation/KXWindowMovingAnimation.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Screen.h"

#undef Above
#undef Below
#undef Status

#include <vector>

using namespace quortest;

namespace {

// Notes the window's left edge at each step and the delegate's calls.
class RecordingGlide : public KXWindowMovingAnimation, public plat::AnimationDelegate {
    QUOR_OBJECT(RecordingGlide, KXWindowMovingAnimation)
public:
    using KXWindowMovingAnimation::KXWindowMovingAnimation;

    void setCurrentProgress(double progress) override
    {
        KXWindowMovingAnimation::setCurrentProgress(progress);
        steps.push_back({ progress, sourceWindow()->frame().origin.x });
    }
    void animationDidEnd(plat::Animation*) override
    {
        ++ended;
        frameAtEnd = sourceWindow()->frame();
    }
    void animationDidStop(plat::Animation*) override { ++stopped; }

    struct Step {
        double progress, x;
    };
    std::vector<Step> steps;
    int ended = 0, stopped = 0;
    plat::Rect frameAtEnd;
};

class WindowMovingAnimation : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = manager_.start();
        ASSERT_TRUE(failure.empty()) << failure;
    }
    void TearDown() override { manager_.stop(); }
    WindowManagerProcess manager_;
};

} // namespace

QUOR_DEFINE_CLASS(RecordingGlide, "WindowMovingAnimationTestRecordingGlide")

TEST_F(WindowMovingAnimation, TheWindowGlidesEasingInAndIsOnItsRectangleWhenTheCallReturns)
{
    auto window = plat::Window::create(plat::Rect(50, 50, 300, 200), plat::WindowStyle::Borderless);
    ASSERT_TRUE(window);
    window->orderFront();
    ASSERT_TRUE(runUntil([&] { return window->isVisible(); }));

    const plat::Rect destination(400, 300, 500, 400);
    auto glide = plat::make<RecordingGlide>(window.get(), destination);
    glide->setDelegate(glide.get());
    {
        plat::ScopedClock useClock(std::make_shared<plat::VirtualClock>(plat::Date { 1000 }));
        glide->startAnimation();
    }
    EXPECT_EQ(glide->ended, 1) << "told before the call returned";
    EXPECT_EQ(glide->stopped, 0);
    EXPECT_EQ(glide->frameAtEnd, destination);
    EXPECT_EQ(window->frame(), destination);
    EXPECT_DOUBLE_EQ(glide->duration(), 0.5);
    EXPECT_TRUE(window->ignoresMouseEvents());

    // Slow at first: every step before the end is behind the straight-in-time place.
    ASSERT_GE(glide->steps.size(), 10u);
    for (const auto& step : glide->steps) {
        if (step.progress > 0 && step.progress < 1) {
            EXPECT_LT(step.x, 50 + 350 * step.progress) << step.progress;
        }
    }

    // The X server has it there too once the window manager has placed it (borderless: the
    // window's frame is its X rectangle).
    const short screenHeight = short(plat::Screen::mainScreen()->frame().size.height);
    XRectangle onServer {};
    EXPECT_TRUE(runUntil([&] {
        onServer = rootGeometry(window->windowSystemID());
        return onServer.x == 400 && onServer.y == screenHeight - 300 - 400 && onServer.width == 500
            && onServer.height == 400;
    })) << onServer.x
        << ", " << onServer.y << ", " << onServer.width << " x " << onServer.height;
    window->close();
}

TEST_F(WindowMovingAnimation, WithoutAWindowNothingHappens)
{
    auto glide = plat::make<RecordingGlide>(nullptr, plat::Rect(0, 0, 10, 10));
    glide->setDelegate(glide.get());
    glide->startAnimation();
    EXPECT_EQ(glide->ended + glide->stopped, 0);
    EXPECT_TRUE(glide->steps.empty());
}
