#include "platform/ui/Animation.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace plat;

namespace {

class RecordingAnimation : public Animation, public AnimationDelegate {
public:
    using Animation::Animation;
    std::vector<double> steps;
    std::vector<double> values; // the curve's value at each step
    std::vector<std::string> modes; // the run-loop mode of each step
    int ends = 0;
    int stops = 0;
    double stopAt = 2; // stops itself from inside the step that reaches this progress

    void setCurrentProgress(double p) override
    {
        Animation::setCurrentProgress(p);
        steps.push_back(currentProgress());
        values.push_back(currentValue());
        modes.push_back(RunLoop::current()->currentMode());
        if (p >= stopAt) stopAnimation();
    }
    void animationDidEnd(Animation*) override { ++ends; }
    void animationDidStop(Animation*) override { ++stops; }
};

// Virtual time: the run loop moves the clock to each frame's timer instead of sleeping.
class AnimationTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date { 1000 });
    ScopedClock useClock { clock };
    AutoreleasePool pool;

    static Ref<RecordingAnimation> make(double duration)
    {
        auto a = plat::make<RecordingAnimation>(duration);
        a->setDelegate(a.get());
        return a;
    }
    // Runs `mode` until it has nothing left (the animation's timer gone) or 10 virtual seconds.
    static void run(const std::string& mode) { RunLoop::current()->runInMode(mode, 10, false); }
};

TEST_F(AnimationTest, RunsInEachOfItsModesWithRisingProgressEndingExactlyAtOneWithOneEndReport)
{
    for (const char* mode : { EventTrackingRunLoopMode, DefaultRunLoopMode, ModalPanelRunLoopMode }) {
        SCOPED_TRACE(mode);
        auto a = make(0.1);
        a->startAnimation();
        EXPECT_TRUE(a->isAnimating());
        run(mode);
        EXPECT_FALSE(a->isAnimating());
        ASSERT_GE(a->steps.size(), 5u);
        for (size_t i = 1; i < a->steps.size(); ++i) EXPECT_GT(a->steps[i], a->steps[i - 1]);
        EXPECT_GT(a->steps.front(), 0);
        EXPECT_EQ(a->steps.back(), 1.0);
        EXPECT_EQ(a->ends, 1);
        EXPECT_EQ(a->stops, 0);
    }
}

TEST_F(AnimationTest, AStopEndsItWithOneStopReportAndNoFurtherFrames)
{
    auto a = make(0.1);
    a->stopAt = 0.5;
    a->startAnimation();
    run(EventTrackingRunLoopMode);
    EXPECT_FALSE(a->isAnimating());
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(a->ends, 0);
    size_t frames = a->steps.size();
    EXPECT_LT(a->steps.back(), 1.0);
    // The timer is gone: running again shows nothing more, and a second stop reports nothing.
    a->stopAnimation();
    clock->advanceBy(1);
    run(EventTrackingRunLoopMode);
    EXPECT_EQ(a->steps.size(), frames);
    EXPECT_EQ(a->stops, 1);
    // A stop from outside a frame reports too, and it can start again from 0.
    a->stopAt = 2;
    a->startAnimation();
    EXPECT_EQ(a->currentProgress(), 0);
    a->stopAnimation();
    EXPECT_EQ(a->stops, 2);
    a->startAnimation();
    run(EventTrackingRunLoopMode);
    EXPECT_EQ(a->ends, 1);
}

TEST_F(AnimationTest, ABadDurationGivesOneFrameAtOneAndAnEndReport)
{
    for (double duration : { 0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(duration);
        auto a = make(duration);
        a->setFrameRate(std::nan("")); // a bad rate is the default one
        EXPECT_EQ(a->frameRate(), Animation::DefaultFrameRate);
        a->startAnimation();
        run(EventTrackingRunLoopMode);
        EXPECT_EQ(a->steps, std::vector<double> { 1.0 });
        EXPECT_EQ(a->ends, 1);
    }
}

TEST_F(AnimationTest, ItKeepsItselfAliveWhileRunningAndGoesAfterwards)
{
    WeakRef<RecordingAnimation> weak;
    int endsSeen = 0;
    struct Delegate : AnimationDelegate {
        int* ends;
        void animationDidEnd(Animation*) override { ++*ends; }
    } delegate;
    delegate.ends = &endsSeen;
    {
        auto a = plat::make<RecordingAnimation>(0.05);
        a->setDelegate(&delegate);
        a->startAnimation();
        weak = a;
    }
    ASSERT_TRUE(weak.lock());
    run(EventTrackingRunLoopMode);
    EXPECT_EQ(endsSeen, 1);
    pool.drain();
    EXPECT_FALSE(weak.lock());
}

TEST_F(AnimationTest, ABlockingRunRunsOnlyItsTimerAndReturnsAfterTheDelegateWasTold)
{
    auto a = make(0.5);
    a->setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    a->setAnimationCurve(AnimationCurve::EaseIn);
    bool blockRan = false;
    RunLoop::current()->performBlock([&] { blockRan = true; }, { CommonRunLoopModes });
    const double started = clock->date().sinceReferenceDate;
    a->startAnimation();
    // Over when the call returns: the whole half second ran, and the delegate heard the end.
    EXPECT_FALSE(a->isAnimating());
    EXPECT_EQ(a->ends, 1);
    const double ran = clock->date().sinceReferenceDate - started;
    EXPECT_GE(ran, 0.5 - 1e-9);
    EXPECT_LE(ran, 0.5 + 1 / Animation::DefaultFrameRate + 1e-9); // the frames' dates carry rounding
    ASSERT_GE(a->steps.size(), 30u);
    for (const std::string& mode : a->modes) EXPECT_EQ(mode, Animation::BlockingRunLoopMode);
    // Easing in: the square of the progress, behind it until the end, exactly 1 there.
    for (size_t i = 0; i + 1 < a->steps.size(); ++i) {
        EXPECT_DOUBLE_EQ(a->values[i], a->steps[i] * a->steps[i]);
        EXPECT_LT(a->values[i], a->steps[i]);
    }
    EXPECT_EQ(a->values.back(), 1.0);
    // Nothing else ran meanwhile; it runs in the common modes afterwards.
    EXPECT_FALSE(blockRan);
    run(DefaultRunLoopMode);
    EXPECT_TRUE(blockRan);

    // A stop from inside a step ends the blocking run too, with the stop told.
    a->stopAt = 0.5;
    a->startAnimation();
    EXPECT_FALSE(a->isAnimating());
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(a->ends, 1);
    EXPECT_LT(a->steps.back(), 1.0);
    // The default stays linear.
    EXPECT_EQ(make(1)->animationCurve(), AnimationCurve::Linear);
    EXPECT_EQ(make(1)->animationBlockingMode(), AnimationBlockingMode::NonBlocking);
}

TEST_F(AnimationTest, EasingInAndOutIsSlowAtBothEndsAndSymmetric)
{
    auto a = make(1);
    a->setAnimationCurve(AnimationCurve::EaseInOut);
    struct Case {
        double progress, value;
    };
    for (const Case& c :
        { Case { 0, 0 }, Case { 0.25, 0.15625 }, Case { 0.5, 0.5 }, Case { 0.75, 0.84375 }, Case { 1, 1 } }) {
        a->setCurrentProgress(c.progress);
        EXPECT_DOUBLE_EQ(a->currentValue(), c.value) << c.progress;
    }
    // Behind the progress before halfway, ahead after it.
    a->setCurrentProgress(0.1);
    EXPECT_LT(a->currentValue(), 0.1);
    a->setCurrentProgress(0.9);
    EXPECT_GT(a->currentValue(), 0.9);
}

} // namespace
