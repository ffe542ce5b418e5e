/*
 * Keeps a value inside a range and draws it as a themed bar or, when indeterminate, as a block
 * whose position a repeating timer advances. The setters hold min_ <= value_ <= max_, and drawRect
 * works out the fill from that state at each redraw. Whether the timer exists depends on the
 * animating flag, the indeterminate flag and being in a window; code that changes one of these
 * calls updateTimer.
 */
#include "platform/ui/ProgressIndicator.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/ui/ThemeDrawing.h"
#include "platform/ui/UIInternal.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(ProgressIndicator, "NSProgressIndicator")

ProgressIndicator::~ProgressIndicator()
{
    if (timer_) timer_->invalidate();
}

void ProgressIndicator::setIndeterminate(bool flag)
{
    if (indeterminate_ == flag) return;
    indeterminate_ = flag;
    updateTimer();
    setNeedsDisplay(true);
}

// A minimum above the maximum pulls the maximum up with it, because std::clamp in setDoubleValue
// needs low <= high. With a range of 0 to 100 and value 30, a minimum of 150 leaves 150 to 150 and
// value 150.
void ProgressIndicator::setMinValue(double value)
{
    if (!ui::finite(value)) return;
    min_ = value;
    if (max_ < min_) max_ = min_;
    setDoubleValue(value_);
    // Needed even when the value did not move: the same value is now another share of the range.
    setNeedsDisplay(true);
}

void ProgressIndicator::setMaxValue(double value)
{
    if (!ui::finite(value)) return;
    max_ = value;
    if (min_ > max_) min_ = max_;
    setDoubleValue(value_);
    setNeedsDisplay(true);
}

void ProgressIndicator::setDoubleValue(double value)
{
    if (!ui::finite(value)) return;
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay(true);
}

double ProgressIndicator::fraction() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0; }

void ProgressIndicator::startAnimation()
{
    animating_ = true;
    updateTimer();
    setNeedsDisplay(true);
}

void ProgressIndicator::stopAnimation()
{
    animating_ = false;
    updateTimer();
    setNeedsDisplay(true);
}

void ProgressIndicator::setDisplayedWhenStopped(bool flag)
{
    displayedWhenStopped_ = flag;
    setNeedsDisplay(true);
}

// Stopping exactly at 0 or 1 before turning round absorbs the rounding of repeated additions and
// keeps the block inside the bar. One pass takes about twenty ticks.
void ProgressIndicator::animate()
{
    pulse_ += PulseStep * direction_;
    if (pulse_ >= 1) {
        pulse_ = 1;
        direction_ = -1;
    } else if (pulse_ <= 0) {
        pulse_ = 0;
        direction_ = 1;
    }
    setNeedsDisplay(true);
}

void ProgressIndicator::viewDidMoveToWindow() { updateTimer(); }

// The timer runs while an indeterminate bar is animated in a window; it holds the bar weakly, so
// a bar that goes away takes its timer with it (the destructor invalidates it).
void ProgressIndicator::updateTimer()
{
    const bool wanted = animating_ && indeterminate_ && window();
    // timer_ doubles as the "running" flag, so a repeated startAnimation leaves the present timer
    // and its rhythm alone.
    if (wanted == bool(timer_)) return;
    if (!wanted) {
        timer_->invalidate();
        timer_ = nullptr;
        return;
    }
    WeakRef<ProgressIndicator> weak(this);
    timer_ = Timer::make(Date { Date::now().sinceReferenceDate + PulseInterval }, PulseInterval, [weak](Timer*) {
        if (Ref<ProgressIndicator> self = weak.lock()) self->animate();
    });
    RunLoop* loop = RunLoop::main();
    loop->addTimer(timer_.get(), DefaultRunLoopMode);
    loop->addTimer(timer_.get(), ModalPanelRunLoopMode);
    loop->addTimer(timer_.get(), EventTrackingRunLoopMode);
}

void ProgressIndicator::drawRect(Rect)
{
    GraphicsContext* graphics = currentGraphicsContext();
    cairo_t* cr = graphics ? cairoContextOf(*graphics) : nullptr;
    if (!cr) return;
    if (indeterminate_ && !animating_ && !displayedWhenStopped_) return;
    const Rect b = bounds();
    const GtkStateFlags state = isEnabled() ? GTK_STATE_FLAG_NORMAL : GTK_STATE_FLAG_INSENSITIVE;
    ui::renderThemeFace(cr, ui::ThemeNode::ProgressTrough, state, b);
    Rect fill;
    if (indeterminate_) {
        if (!animating_) return;
        // The block is a quarter of the bar and travels over the rest: for a width of 200 it is 50
        // wide, and pulse 0.5 puts it 75 from the left.
        const double block = std::floor(b.size.width / 4);
        fill = Rect(b.origin.x + std::round((b.size.width - block) * pulse_), b.origin.y, block, b.size.height);
    } else {
        fill = Rect(b.origin.x, b.origin.y, std::round(b.size.width * fraction()), b.size.height);
    }
    if (fill.size.width <= 0) return;
    ui::renderThemeFace(cr, ui::ThemeNode::Progress, state, fill);
}

} // namespace plat
