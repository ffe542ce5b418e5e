// A stepper: two small arrow buttons, one above the other, that step a number up or down by an
// increment between a minimum and a maximum, sending the action after each step. The value is
// always kept between the limits; with valueWraps a step past one limit lands on the other.
//
// Drawn as the theme's spin-button halves. Main thread only.
#pragma once

#include "platform/ui/Control.h"

namespace plat {

class Stepper : public Control {
    QUOR_OBJECT(Stepper, Control)
public:
    Stepper() = default;

    double minValue() const { return min_; }
    void setMinValue(double value);
    double maxValue() const { return max_; }
    void setMaxValue(double value);
    // How far one step goes (0 and above; a negative or non-finite value is taken as 1).
    double increment() const { return increment_; }
    void setIncrement(double value);
    bool valueWraps() const { return wraps_; }
    void setValueWraps(bool flag) { wraps_ = flag; }
    // Holding an arrow repeats the step; off: one step a press.
    bool autorepeat() const { return autorepeat_; }
    void setAutorepeat(bool flag) { autorepeat_ = flag; }

    // Clamped to the limits; a non-finite value is ignored.
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    int intValue() const;
    void setIntValue(int value) { setDoubleValue(value); }

    // One step up or down, then the action (as a click on the arrow).
    void stepUp();
    void stepDown();

    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }
    // A press on the upper half steps up, on the lower half down.
    void mouseDown(Event* event) override;

protected:
    ~Stepper() override;

private:
    void step(double delta);
    double min_ = 0, max_ = 59, increment_ = 1, value_ = 0;
    bool wraps_ = false;
    bool autorepeat_ = false;
    int pressed_ = 0; // 1 up, -1 down, shown pressed
};

} // namespace plat
