/*
 * Steps a bounded number from clicks on two stacked halves and paints both with the theme's faces.
 * A press picks a direction, and stepUp or stepDown passes a signed increment to one shared step,
 * which wraps, stores the number through setDoubleValue and sends the action. The limit setters go
 * through setDoubleValue as well, so clamping and the redraw request sit in one place. During a
 * press, pressed_ tells the drawing code which half to show as active.
 */
#include "platform/ui/Stepper.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/ThemeDrawing.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(Stepper, "NSStepper")

Stepper::~Stepper() = default;

void Stepper::setMinValue(double value)
{
    if (!ui::finite(value)) return;
    min_ = value;
    // The limits are put in order before the value is clamped again, because std::clamp needs low
    // <= high: a minimum of 80 over a maximum of 59 gives 80 to 80 and the value 80.
    if (max_ < min_) max_ = min_;
    setDoubleValue(value_);
}

void Stepper::setMaxValue(double value)
{
    if (!ui::finite(value)) return;
    max_ = value;
    if (min_ > max_) min_ = max_;
    setDoubleValue(value_);
}

void Stepper::setIncrement(double value) { increment_ = ui::finite(value) && value >= 0 ? value : 1; }

void Stepper::setDoubleValue(double value)
{
    if (!ui::finite(value)) return;
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay(true);
}

int Stepper::intValue() const { return int(std::lround(value_)); }

void Stepper::step(double delta)
{
    double next = value_ + delta;
    if (wraps_) {
        // A step past a limit lands on the other limit, not on the remainder: with 0 to 59 and an
        // increment of 10, 55 goes to 0.
        if (next > max_) next = min_;
        if (next < min_) next = max_;
    }
    setDoubleValue(next);
    // Sent even when the value was already at its limit and did not change.
    sendAction();
}

void Stepper::stepUp()
{
    if (isEnabled()) step(increment_);
}

void Stepper::stepDown()
{
    if (isEnabled()) step(-increment_);
}

void Stepper::drawRect(Rect)
{
    GraphicsContext* graphics = currentGraphicsContext();
    cairo_t* cr = graphics ? cairoContextOf(*graphics) : nullptr;
    if (!cr) return;
    const Rect b = bounds();
    // An odd height gives its spare point to the lower half: 23 becomes 11 and 12.
    const double half = std::floor(b.size.height / 2);
    const Rect up(b.origin.x, b.origin.y, b.size.width, half);
    const Rect down(b.origin.x, b.origin.y + half, b.size.width, b.size.height - half);
    auto state = [&](int which) {
        if (!isEnabled()) return GTK_STATE_FLAG_INSENSITIVE;
        return pressed_ == which ? GTK_STATE_FLAG_ACTIVE : GTK_STATE_FLAG_NORMAL;
    };
    ui::renderThemeFace(cr, ui::ThemeNode::SpinButton, state(1), up);
    ui::renderThemeFace(cr, ui::ThemeNode::SpinButton, state(-1), down);
    const double side = std::clamp(std::min(b.size.width, half) / 2, 3.0, 8.0);
    ui::renderTriangle(cr, ui::ThemeNode::SpinButton, state(1), up, 2, side);
    ui::renderTriangle(cr, ui::ThemeNode::SpinButton, state(-1), down, 1, side);
}

void Stepper::mouseDown(Event* event)
{
    if (!isEnabled() || !event) return;
    // The action may release the stepper, and pressed_ is still written after it.
    Ref<Stepper> keep(this);
    Point p = convertPointFromView(event->locationInWindow(), nullptr);
    if (!rectContainsPoint(bounds(), p)) return;
    const bool up = p.y < bounds().origin.y + bounds().size.height / 2;
    pressed_ = up ? 1 : -1;
    setNeedsDisplay(true);
    if (up)
        stepUp();
    else
        stepDown();
    // Held with autorepeat on: another step after half a second, then every tenth, until the
    // release.
    if (autorepeat_ && window()) {
        Ref<Window> window(this->window());
        const uint64_t mask = EventMask::of(EventType::LeftMouseUp) | EventMask::of(EventType::AppKitDefined);
        double wait = 0.5;
        for (;;) {
            window->displayIfNeeded();
            // No event by the deadline means another step; a matched event ends the loop.
            Ref<Event> next = EventQueue::nextEventMatchingMask(
                mask, Date { Date::now().sinceReferenceDate + wait }, EventTrackingRunLoopMode, true);
            if (next) break;
            if (up)
                stepUp();
            else
                stepDown();
            wait = 0.1;
        }
    }
    pressed_ = 0;
    setNeedsDisplay(true);
}

} // namespace plat
