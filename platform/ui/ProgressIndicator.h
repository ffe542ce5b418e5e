// A progress bar: a determinate bar fills from the left to the value's share of the range; an
// indeterminate one shows a block that moves back and forth while it is animated (a timer of the
// main run loop, in the default, modal and tracking modes, moves it every 50 ms).
//
// Drawn as the theme's progress bar. Main thread only.
#pragma once

#include "platform/ui/Control.h"

namespace plat {

class Timer;

class ProgressIndicator : public Control {
    QUOR_OBJECT(ProgressIndicator, Control)
public:
    ProgressIndicator() = default;

    // Indeterminate by default.
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool flag);
    double minValue() const { return min_; }
    void setMinValue(double value);
    double maxValue() const { return max_; }
    void setMaxValue(double value);
    // Clamped to the range; a non-finite value is ignored.
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    void incrementBy(double delta) { setDoubleValue(value_ + delta); }
    // The filled share of the bar, 0–1 (0 for an empty range).
    double fraction() const;

    // Starts or stops the pulse of an indeterminate bar (a determinate bar only notes it).
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    // Where the moving block is, 0–1 of its path; moves by one step each timer tick.
    double pulsePosition() const { return pulse_; }
    // One tick of the pulse (what the timer does).
    void animate();
    // Whether a stopped indeterminate bar is drawn (yes by default).
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool flag);

    static constexpr double PulseInterval = 0.05;
    static constexpr double PulseStep = 0.05;

    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }
    void viewDidMoveToWindow() override;

protected:
    ~ProgressIndicator() override;

private:
    bool indeterminate_ = true;
    double min_ = 0, max_ = 100, value_ = 0;
    bool animating_ = false;
    bool displayedWhenStopped_ = true;
    double pulse_ = 0;
    int direction_ = 1;
    Ref<Timer> timer_;
    void updateTimer();
};

} // namespace plat
