#include "platform/ui/ViewAnimation.h"

#include "UITestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

using namespace plat;
using namespace quortest;

namespace {

struct EndRecorder : AnimationDelegate {
    int ended = 0, stopped = 0;
    void animationDidEnd(Animation*) override { ++ended; }
    void animationDidStop(Animation*) override { ++stopped; }
};

} // namespace

TEST(ViewAnimation, StepsMoveWindowsAndViewsLinearlyAndEndExactlyOnTheEndFrame)
{
    auto window = plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<View>();
    view->setFrame(Rect(10, 10, 30, 30));
    // Frames whose midpoints and ends do not come out exactly from a + (b - a) * p.
    const Rect windowEnd(100.1, 99.7, 300.3, 133.3), viewEnd(0.1, 0.2, 90.7, 10.3);
    auto animation = make<ViewAnimation>(std::vector {
        ViewAnimationEntry::forWindow(window.get(), std::nullopt, windowEnd),
        ViewAnimationEntry::forView(view.get(), Rect(0, 0, 10, 10), viewEnd),
    });
    EXPECT_DOUBLE_EQ(animation->duration(), ViewAnimation::DefaultDuration);

    animation->setCurrentProgress(0);
    EXPECT_EQ(window->frame(), Rect(100, 100, 200, 100)); // its own frame as the start
    EXPECT_EQ(view->frame(), Rect(0, 0, 10, 10));
    animation->setCurrentProgress(0.5);
    EXPECT_NEAR(window->frame().size.width, 250.15, 1e-9);
    EXPECT_NEAR(window->frame().origin.y, 99.85, 1e-9);
    EXPECT_NEAR(view->frame().size.width, 50.35, 1e-9);
    // The start stays the frame the run began with, not the one the last step set.
    animation->setCurrentProgress(0.25);
    EXPECT_NEAR(window->frame().size.width, 225.075, 1e-9);
    animation->setCurrentProgress(1);
    EXPECT_EQ(window->frame(), windowEnd);
    EXPECT_EQ(view->frame(), viewEnd);
    window->close();
}

TEST(ViewAnimation, AStopLeavesTheTargetsWhereTheyAreAndARunEndsOnTheEndFrame)
{
    auto window = plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    EndRecorder recorder;
    // Windows go through setFrameDisplay: a subclass's screen constraint does not bend the path.
    const Rect end(400, 300, 120, 80);
    auto animation
        = make<ViewAnimation>(std::vector { ViewAnimationEntry::forWindow(window.get(), std::nullopt, end) });
    animation->setDelegate(&recorder);
    animation->setDuration(3600);
    animation->startAnimation();
    animation->setCurrentProgress(0.5);
    Rect halfway = window->frame();
    EXPECT_EQ(halfway, Rect(250, 200, 160, 90));
    animation->stopAnimation();
    EXPECT_EQ(window->frame(), halfway);
    EXPECT_EQ(recorder.stopped, 1);
    EXPECT_EQ(recorder.ended, 0);

    // A new start begins from where the window is now; a zero duration is one frame at the end.
    // Virtual time: the loop moves the clock to the frame's timer instead of waiting for it.
    {
        ScopedClock useClock(std::make_shared<VirtualClock>(Date { 1000 }));
        animation->setDuration(0);
        animation->startAnimation();
        RunLoop::current()->runInMode(DefaultRunLoopMode, 1, false);
    }
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_EQ(window->frame(), end);
    EXPECT_EQ(recorder.stopped, 1);
    animation->setViewAnimations({ ViewAnimationEntry::forWindow(window.get(), std::nullopt, std::nullopt) });
    animation->setCurrentProgress(0.5);
    EXPECT_EQ(window->frame(), end); // no end frame: the window stays
    window->close();
}

namespace {

// Keeps the window's and the view's frames at each step.
class RecordingViewAnimation : public ViewAnimation {
public:
    using ViewAnimation::ViewAnimation;
    std::vector<double> progress;
    std::vector<Rect> windowFrames, viewFrames;
    void setCurrentProgress(double p) override
    {
        ViewAnimation::setCurrentProgress(p);
        progress.push_back(currentProgress());
        windowFrames.push_back(viewAnimations()[0].window->frame());
        viewFrames.push_back(viewAnimations()[1].view->frame());
    }
};

} // namespace

TEST(ViewAnimation, ABlockingEaseInRunStaysBehindTheLinearFramesAndReturnsOnTheEndFrameAfterTheEnd)
{
    auto window = plat::Window::create(Rect(50, 50, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto view = make<View>();
    view->setFrame(Rect(0, 0, 10, 10));
    const Rect windowStart(50, 50, 300, 200), windowEnd(400, 300, 500, 400);
    const Rect viewStart(0, 0, 10, 10), viewEnd(100, 40, 30, 30);
    auto animation = make<RecordingViewAnimation>(std::vector {
        ViewAnimationEntry::forWindow(window.get(), std::nullopt, windowEnd),
        ViewAnimationEntry::forView(view.get(), std::nullopt, viewEnd),
    });
    animation->setDuration(1);
    animation->setAnimationCurve(AnimationCurve::EaseIn);
    animation->setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    EndRecorder recorder;
    animation->setDelegate(&recorder);
    {
        // Virtual time: the blocking run moves the clock to each frame's timer.
        ScopedClock useClock(std::make_shared<VirtualClock>(Date { 1000 }));
        animation->startAnimation();
    }
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_FALSE(animation->isAnimating());
    ASSERT_GE(animation->progress.size(), 50u);
    auto linear = [](double a, double b, double p) { return a + (b - a) * p; };
    for (size_t i = 0; i + 1 < animation->progress.size(); ++i) {
        const double p = animation->progress[i];
        SCOPED_TRACE(p);
        EXPECT_LT(animation->windowFrames[i].origin.x, linear(windowStart.origin.x, windowEnd.origin.x, p));
        EXPECT_LT(animation->windowFrames[i].size.width, linear(windowStart.size.width, windowEnd.size.width, p));
        EXPECT_NEAR(animation->windowFrames[i].origin.x, linear(windowStart.origin.x, windowEnd.origin.x, p * p), 1e-9);
        EXPECT_LT(animation->viewFrames[i].origin.y, linear(viewStart.origin.y, viewEnd.origin.y, p));
    }
    EXPECT_EQ(animation->progress.back(), 1.0);
    EXPECT_EQ(window->frame(), windowEnd);
    EXPECT_EQ(view->frame(), viewEnd);
    window->close();
}
