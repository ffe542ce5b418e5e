// The slider cell without a display: its limits and value, the value a point gives along the
// track, tracking, its action, and that it draws nothing. (Drawn through the theme: the window
// tests, tests/ui/SliderCellDrawingTest.cpp.)
#include "platform/ui/SliderCell.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/NativeCanvas.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What an action reaches: the sender and the slider's value when it came.
class SlideTarget : public plat::Object {
    QUOR_OBJECT(SlideTarget, plat::Object)
public:
    std::vector<double> values;
    void onSlide(plat::Object* sender)
    {
        auto* slider = plat::objectCast<plat::SliderCell>(sender);
        values.push_back(slider ? slider->doubleValue() : kNaN);
    }
};

} // namespace

QUOR_DEFINE_CLASS(
    SlideTarget, "SliderCellTestTarget", [](plat::Class& c) { c.method("onSlide:", &SlideTarget::onSlide); })

TEST(SliderCell, TheValueStaysBetweenTheLimitsAndIgnoresWhatIsNotFinite)
{
    auto slider = plat::SliderCell::create();
    EXPECT_EQ(slider->minValue(), 0);
    EXPECT_EQ(slider->maxValue(), 1);
    EXPECT_EQ(slider->doubleValue(), 0);
    const struct {
        double set, expected;
    } values[] = { { 0.25, 0.25 }, { -3, 0 }, { 7, 1 }, { kNaN, 1 }, { -kInf, 1 }, { 0.5, 0.5 } };
    for (const auto& v : values) {
        slider->setDoubleValue(v.set);
        EXPECT_EQ(slider->doubleValue(), v.expected) << v.set;
    }

    // A limit past the other moves it along, and the value follows.
    slider->setMinValue(2);
    EXPECT_EQ(slider->maxValue(), 2);
    EXPECT_EQ(slider->doubleValue(), 2);
    slider->setMaxValue(-1);
    EXPECT_EQ(slider->minValue(), -1);
    EXPECT_EQ(slider->doubleValue(), -1);
    slider->setMaxValue(kNaN);
    slider->setMinValue(kInf);
    EXPECT_EQ(slider->minValue(), -1);
    EXPECT_EQ(slider->maxValue(), -1);

    slider->setControlSize(7);
    EXPECT_EQ(slider->controlSize(), plat::SliderCellMiniSize);
}

TEST(SliderCell, WithoutADisplayTheKnobRunsOverTheWholeFrameAndTrackingFollowsX)
{
    ASSERT_FALSE(plat::toolkitIsRunning());
    auto slider = plat::SliderCell::create();
    slider->setMinValue(10);
    slider->setMaxValue(20);
    const plat::Rect frame(40, 5, 200, 16);
    const auto travel = slider->knobTravelInFrame(frame);
    EXPECT_EQ(travel.start, 40);
    EXPECT_EQ(travel.end, 240);
    const struct {
        double x, value;
    } points[] = { { 40, 10 }, { 90, 12.5 }, { 240, 20 }, { 0, 10 }, { 900, 20 }, { kNaN, 10 } };
    for (const auto& p : points) EXPECT_DOUBLE_EQ(slider->valueForPointInFrame({ p.x, 8 }, frame), p.value) << p.x;
    // A frame without width gives no travel: the minimum.
    EXPECT_EQ(slider->valueForPointInFrame({ 50, 8 }, { 50, 5, 0, 16 }), 10);

    slider->setTrackRect(frame);
    ASSERT_TRUE(slider->startTrackingAt({ 140, 3 }, nullptr));
    EXPECT_TRUE(slider->isHighlighted());
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 15);
    EXPECT_TRUE(slider->continueTracking({ 140, 3 }, { 190, 3 }, nullptr));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 17.5);
    // A drag to a place that is not finite keeps the value.
    EXPECT_TRUE(slider->continueTracking({ 190, 3 }, { kNaN, 3 }, nullptr));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 17.5);
    slider->stopTracking({ 190, 3 }, { 400, 3 }, nullptr, true);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 20);
    EXPECT_FALSE(slider->isHighlighted());

    // Disabled, or pressed at no place: no tracking, nothing changes.
    EXPECT_FALSE(slider->startTrackingAt({ kNaN, 3 }, nullptr));
    slider->setEnabled(false);
    EXPECT_FALSE(slider->startTrackingAt({ 40, 3 }, nullptr));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 20);
    EXPECT_FALSE(slider->isHighlighted());
}

TEST(SliderCell, TheActionGoesToTheTargetWithTheSliderAsSenderUnlessDisabled)
{
    auto slider = plat::SliderCell::create();
    auto target = plat::make<SlideTarget>();
    EXPECT_FALSE(slider->sendAction()); // no action
    slider->setTarget(target.get());
    slider->setAction(plat::Sel("onSlide:"));
    slider->setDoubleValue(0.75);
    EXPECT_TRUE(slider->sendAction());
    EXPECT_EQ(target->values, std::vector<double> { 0.75 });
    slider->setEnabled(false);
    EXPECT_FALSE(slider->sendAction());
    EXPECT_EQ(target->values.size(), 1u);
    // The target is not kept.
    target = nullptr;
    EXPECT_EQ(slider->target(), nullptr);
}

TEST(SliderCell, WithoutADisplayNothingIsDrawnButTheFrameBecomesTheTrack)
{
    auto slider = plat::SliderCell::create();
    slider->setControlSize(plat::SliderCellSmallSize);
    slider->setDoubleValue(0.5);
    testsupport::NativeCanvas canvas(120, 20);
    {
        plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
        slider->drawWithFrameInView({ 10, 2, 100, 16 }, nullptr);
    }
    for (uint32_t pixel : canvas.px) ASSERT_EQ(pixel, 0u);
    EXPECT_EQ(slider->trackRect(), plat::Rect(10, 2, 100, 16));
}
