/*
 * Draws a movie's controller bar and runs the presses on it, asking its delegate for the play
 * state, duration and time whenever it needs them. One set of frame functions serves both drawing
 * and hit testing, so a part is pressed where it is drawn. A press enters at
 * handleMouseDownInRectOfView and stays in one of two tracking loops, which pull events through
 * nextPressStep and make the button or slider cell send its action. That action comes back to this
 * object by selector, and the handler passes it on to the delegate. The handlers read the tracking
 * flags, so these are set before a loop starts and cleared only after the last action.
 */
#include "deckcore/movie/KXMovieControllerCell.h"

#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/SliderCell.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

// The cells find their handlers by these selector strings, so a name changed here must also change
// where the constructor sets the actions.
QUOR_DEFINE_CLASS(KXMovieControllerCell, "KXMovieControllerCell", [](plat::Class& c) {
    c.method("onPlayStop:", &KXMovieControllerCell::onPlayStop);
    c.method("onSlide:", &KXMovieControllerCell::onSlide);
    c.method("stepBackward:", &KXMovieControllerCell::stepBackward);
    c.method("stepForward:", &KXMovieControllerCell::stepForward);
    c.method("onGoToBeginning:", &KXMovieControllerCell::onGoToBeginning);
    c.method("onGoToEnd:", &KXMovieControllerCell::onGoToEnd);
})

namespace {

// How dark a pressed button is drawn: black at this opacity over its picture.
constexpr double kPressedShade = 0.25;

// A missing picture counts as 0 wide, so the layout sums below need no null checks.
double widthOf(const plat::PlatformImage* image) { return image ? image->size().width : 0; }

plat::Ref<plat::ButtonCell> imageButtonCell(
    plat::PlatformImage* image, KXMovieControllerCell* target, const char* action)
{
    auto cell = plat::ButtonCell::create();
    cell->setImage(image);
    cell->setImagePosition(plat::ButtonCellImageOnly);
    cell->setBordered(false);
    cell->setTarget(target);
    cell->setAction(plat::Sel(action));
    return cell;
}

// Where an event happened, in the card's user coordinates: into the view, then out of its view
// space (a view without a user space takes its own coordinates as user coordinates).
plat::Point userPointOfEvent(plat::Event* event, plat::View* view)
{
    plat::Point point = event->locationInWindow();
    // Without a view there is nothing to convert through, and the window point is used as it is.
    if (!view) return point;
    point = view->convertPointFromView(point, nullptr);
    if (auto* userView = plat::objectCast<KXView>(view)) point = userView->convertPointFromViewSpaceToUserSpace(point);
    return point;
}

// One step of a tracked press: where the pointer is, in user coordinates, and whether the button
// went up there.
struct PressStep {
    plat::Point point;
    bool up = false;
};

// The next drag or the release of the press tracked in `view`; `last` is where the pointer was
// last seen. A release that cannot be placed in the view (of another window, at a place that is
// not finite) ends the press at `last`, and so does a queue that answers no event; drags that
// cannot be placed are skipped. The window layer ends a press whose window closes or whose grab
// breaks with a release at its last place, so the wait always ends.
PressStep nextPressStep(plat::View* view, plat::Point last)
{
    // Only drags and releases are asked for, and the wait has no time limit.
    const uint64_t mask
        = plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::LeftMouseUp);
    for (;;) {
        plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
            mask, plat::RunLoop::distantFuture(), plat::DefaultRunLoopMode, true);
        if (!event) return { last, true };
        const bool up = event->type() == plat::EventType::LeftMouseUp;
        plat::Window* own = view ? view->window() : nullptr;
        // Tested before the point is converted, because a location in another window would be read
        // as if it lay in this view's window. When the event or the view has no window, the test
        // is passed over and the point is converted as usual.
        if (event->window() && own && event->window() != own) {
            if (up) return { last, true };
            continue;
        }
        const plat::Point point = userPointOfEvent(event.get(), view);
        if (!plat::pointIsFinite(point)) {
            if (up) return { last, true };
            continue;
        }
        return { point, up };
    }
}

// Accepts a null view, so the tracking loops can call it unconditionally.
void markForDisplay(plat::View* view)
{
    if (view) view->setNeedsDisplay(true);
}

} // namespace

KXMovieControllerCell::KXMovieControllerCell()
    : playStopButtonCell_(imageButtonCell(playButtonImage(), this, "onPlayStop:"))
    , sliderCell_(plat::SliderCell::create())
    , goToBeginningButtonCell_(imageButtonCell(goToBeginningButtonImage(), this, "stepBackward:"))
    , goToEndButtonCell_(imageButtonCell(goToEndButtonImage(), this, "stepForward:"))
{
    sliderCell_->setControlSize(plat::SliderCellSmallSize);
    sliderCell_->setMinValue(0);
    sliderCell_->setMaxValue(1);
    sliderCell_->setDoubleValue(0);
    sliderCell_->setTarget(this);
    sliderCell_->setAction(plat::Sel("onSlide:"));
}

KXMovieControllerCell::~KXMovieControllerCell() = default;

// MARK: - Pictures and layout

plat::PlatformImage* KXMovieControllerCell::playButtonImage()
{
    // The static owns the picture, so the raw pointer handed out stays valid. The lookup runs
    // once, and a null result is kept as well: a missing resource is not looked up again. The
    // other four pictures work the same way.
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("MoviePlayButton");
    return image.get();
}

plat::PlatformImage* KXMovieControllerCell::stopButtonImage()
{
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("MovieStopButton");
    return image.get();
}

plat::PlatformImage* KXMovieControllerCell::goToBeginningButtonImage()
{
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("MovieGoToBeginningButton");
    return image.get();
}

plat::PlatformImage* KXMovieControllerCell::goToEndButtonImage()
{
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("MovieGoToEndButton");
    return image.get();
}

plat::PlatformImage* KXMovieControllerCell::sliderBackgroundImage()
{
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("MovieSliderBackground");
    return image.get();
}

float KXMovieControllerCell::minControllerWidth() const
{
    // With pictures 16 wide this is 3 * 16 + 2 * 16 = 80. With pictures 17 wide it is 51 + 32 =
    // 83, and taking off the remainder of 2 gives 82.
    const double width = std::trunc(widthOf(playButtonImage()) + widthOf(goToBeginningButtonImage())
        + widthOf(goToEndButtonImage()) + 2 * double(kControllerHeight));
    return float(width - std::fmod(width, 2.0));
}

plat::Rect KXMovieControllerCell::playStopButtonFrameForControllerArea(plat::Rect area)
{
    // The width comes from the play picture even while the stop picture shows, so the layout does
    // not shift when the two are swapped.
    return { area.origin.x, area.origin.y, widthOf(playButtonImage()), area.size.height };
}

plat::Rect KXMovieControllerCell::goToEndButtonFrameForControllerArea(plat::Rect area)
{
    const double width = widthOf(goToEndButtonImage());
    return { area.origin.x + area.size.width - width, area.origin.y, width, area.size.height };
}

plat::Rect KXMovieControllerCell::goToBeginningButtonFrameForControllerArea(plat::Rect area)
{
    const double width = widthOf(goToBeginningButtonImage());
    // Placed from the right edge inwards: in an area 100 wide at x = 0 with pictures 16 wide, the
    // right button starts at 84 and this one at 100 - 16 - 16 = 68.
    const double x = area.origin.x + area.size.width - goToEndButtonFrameForControllerArea(area).size.width - width;
    return { x, area.origin.y, width, area.size.height };
}

plat::Rect KXMovieControllerCell::sliderFrameForControllerArea(plat::Rect area)
{
    const plat::Rect playStop = playStopButtonFrameForControllerArea(area);
    // With pictures 16 wide, an area 100 wide leaves the slider 52, one 48 wide leaves 0, and one
    // 40 wide gives -8, which becomes 1.
    double width = area.size.width - playStop.size.width - goToBeginningButtonFrameForControllerArea(area).size.width
        - goToEndButtonFrameForControllerArea(area).size.width;
    if (width < 0) width = 1;
    return { area.origin.x + playStop.size.width, area.origin.y, width, area.size.height };
}

// MARK: - Actions

void KXMovieControllerCell::onPlayStop(plat::Object*)
{
    KXMovieControllerCellDelegate* delegate = this->delegate();
    if (!delegate) return;
    // For a stopped movie, a pointer inside plays and one outside stops; for a playing movie it is
    // the reverse. As the action is sent at each drag too, dragging out of the button puts the
    // movie back to the state it had at the press.
    const bool inside = isTrackingInsideButtonCell_, was = wasPlayingBeforeTracking_;
    if ((!was && inside) || (was && !inside))
        delegate->playForMovieController(this);
    else
        delegate->stopForMovieController(this);
}

void KXMovieControllerCell::onSlide(plat::Object*)
{
    // The delegate calls below may release this bar, whose slider and flags are still read after
    // them.
    plat::Ref<KXMovieControllerCell> keep(this);
    KXMovieControllerCellDelegate* delegate = this->delegate();
    if (!delegate) return;
    const double duration = delegate->durationForMovieController(this);
    const bool hasDuration = KXFuzzyPositive(float(duration));
    double value = sliderCell_->doubleValue();
    // The movie takes any time it is given: the slider's is held within the play range first.
    if (hasDuration) {
        const KXTimeRange range = delegate->playRangeForMovieController(this);
        // The slider runs from 0 to 1, so the range is scaled by the duration. For a movie of 10
        // seconds with a play range from 2 to 8, lo is 0.2 and hi 0.8; a slider at 0.9 is held at
        // 0.8 and the movie is sent to 8 seconds.
        const double lo = range.location / duration, hi = KXMaxTimeRange(range) / duration;
        if (value < lo) value = lo;
        if (value > hi) value = hi;
    }
    delegate->movieControllerSetCurrentTime(this, value * duration);
    // Reads the time back from the delegate, so the slider shows where the movie really went, not
    // where it was asked to go.
    sliderCell_->setDoubleValue(hasDuration ? delegate->currentTimeForMovieController(this) / duration : 0);
    // The slide counts as final once isSliding_ is clear, which is why handleMouseDownInRectOfView
    // clears it before it sends the last action.
    delegate->slideWasPlayingIsFinalForMovieController(wasPlayingBeforeSliding_, !isSliding_, this);
}

void KXMovieControllerCell::stepBackward(plat::Object*)
{
    if (KXMovieControllerCellDelegate* delegate = this->delegate()) delegate->stepBackwardForMovieController(this);
}

void KXMovieControllerCell::stepForward(plat::Object*)
{
    if (KXMovieControllerCellDelegate* delegate = this->delegate()) delegate->stepForwardForMovieController(this);
}

void KXMovieControllerCell::onGoToBeginning(plat::Object*)
{
    if (KXMovieControllerCellDelegate* delegate = this->delegate()) delegate->gotoBeginningForMovieController(this);
}

void KXMovieControllerCell::onGoToEnd(plat::Object*)
{
    if (KXMovieControllerCellDelegate* delegate = this->delegate()) delegate->gotoEndForMovieController(this);
}

void KXMovieControllerCell::notifyDelegateForNeedsDisplay()
{
    if (KXMovieControllerCellDelegate* delegate = this->delegate()) delegate->setNeedsDisplayForController(this);
}

void KXMovieControllerCell::setPlayStopImage()
{
    KXMovieControllerCellDelegate* delegate = this->delegate();
    const bool playing = delegate && delegate->isPlayingForMovieController(this);
    playStopButtonCell_->setImage(playing ? stopButtonImage() : playButtonImage());
}

void KXMovieControllerCell::updateSlider()
{
    KXMovieControllerCellDelegate* delegate = this->delegate();
    // No delegate gives a duration of 0, hence no hasDuration, and that test guards each use of
    // the delegate below.
    const double duration = delegate ? delegate->durationForMovieController(this) : 0;
    const bool hasDuration = KXFuzzyPositive(float(duration));
    // While slid, the slider keeps the value tracking gave it; setting it to the movie's time here
    // would pull it away from the pointer on every redraw.
    if (!isSliding_) {
        sliderCell_->setDoubleValue(hasDuration ? delegate->currentTimeForMovieController(this) / duration : 0);
        return;
    }
    // Without a usable duration both bounds stay 0, which holds the slider at its left end.
    double lo = 0, hi = 0;
    if (hasDuration) {
        const KXTimeRange range = delegate->playRangeForMovieController(this);
        lo = range.location / duration;
        hi = KXMaxTimeRange(range) / duration;
    }
    if (sliderCell_->doubleValue() < lo) sliderCell_->setDoubleValue(lo);
    if (sliderCell_->doubleValue() > hi) sliderCell_->setDoubleValue(hi);
}

// MARK: - Drawing

void KXMovieControllerCell::drawWithFrameInView(plat::Rect cellFrame, plat::View* controlView)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !plat::rectIsFinite(cellFrame) || plat::rectIsEmpty(cellFrame)) return;
    const plat::Rect area = plat::rectStandardize(cellFrame);
    const plat::Rect sliderFrame = sliderFrameForControllerArea(area);
    // The picture and the slider value are fetched at each draw, so a redraw is enough to bring
    // the bar in step with the movie.
    setPlayStopImage();
    updateSlider();

    auto drawButton = [&](plat::ButtonCell* button, plat::Rect frame) {
        if (plat::rectIsEmpty(frame)) return;
        button->drawWithFrameInView(frame, controlView);
        // The shade is filled after the button has drawn, so that it lies over the picture; the
        // saved state keeps its fill colour from reaching later drawing.
        if (!button->isHighlighted()) return;
        context->saveGState();
        context->setRGBFillColor(0, 0, 0, kPressedShade);
        context->fillRect(frame);
        context->restoreGState();
    };
    drawButton(playStopButtonCell_.get(), playStopButtonFrameForControllerArea(area));
    if (plat::PlatformImage* ground = sliderBackgroundImage(); ground && !plat::rectIsEmpty(sliderFrame)) {
        context->saveGState();
        // Pictures draw with their first row at the top in unflipped space.
        if (controlView && controlView->isFlipped()) {
            // Mirrors the slider's frame onto itself: for y = 100 and height 16 the shift is 216,
            // so 100 maps to 116 and 116 to 100. The state is restored before the slider draws,
            // which must not be mirrored.
            context->translateCTM(0, sliderFrame.origin.y * 2 + sliderFrame.size.height);
            context->scaleCTM(1, -1);
        }
        ground->drawInRect(*context, sliderFrame);
        context->restoreGState();
    }
    sliderCell_->drawWithFrameInView(sliderFrame, controlView);
    drawButton(goToBeginningButtonCell_.get(), goToBeginningButtonFrameForControllerArea(area));
    drawButton(goToEndButtonCell_.get(), goToEndButtonFrameForControllerArea(area));
}

// MARK: - Presses

void KXMovieControllerCell::handleMouseDownInRectOfView(plat::Event* event, plat::Rect barRect, plat::View* view)
{
    if (!event || !plat::rectIsFinite(barRect)) return;
    // What the delegate does meanwhile may drop the bar or the view.
    plat::Ref<KXMovieControllerCell> keep(this);
    plat::Ref<plat::View> keepView(view);
    const plat::Rect area = plat::rectStandardize(barRect);
    const plat::Point point = userPointOfEvent(event, view);
    auto isPlaying = [this] {
        KXMovieControllerCellDelegate* delegate = this->delegate();
        return delegate && delegate->isPlayingForMovieController(this);
    };
    // The frames are worked out once and hold for the whole press, even if the bar is laid out
    // anew meanwhile.
    const plat::Rect playStop = playStopButtonFrameForControllerArea(area);
    const plat::Rect slider = sliderFrameForControllerArea(area);
    const plat::Rect goToBeginning = goToBeginningButtonFrameForControllerArea(area);
    const plat::Rect goToEnd = goToEndButtonFrameForControllerArea(area);
    // The first frame that holds the point wins, which matters when a narrow bar makes them
    // overlap. In an area 40 wide with pictures 16 wide, play/stop covers 0 to 16 and the step
    // back button 8 to 24, so a press at 10 goes to play/stop.
    if (plat::rectContainsPoint(playStop, point)) {
        // Read before tracking, since the actions sent during the press start and stop the movie.
        wasPlayingBeforeTracking_ = isPlaying();
        trackButtonCellFrameEventViewSendActionContinuously(playStopButtonCell_.get(), playStop, event, view, true);
        wasPlayingBeforeTracking_ = false;
    } else if (plat::rectContainsPoint(slider, point)) {
        wasPlayingBeforeSliding_ = isPlaying();
        isSliding_ = true;
        trackSliderCellOriginEventViewCellFrame(sliderCell_.get(), area.origin, event, view, slider);
        isSliding_ = false;
        // The final slide: the movie plays again when it played before.
        sliderCell_->sendAction();
        wasPlayingBeforeSliding_ = false;
    } else if (plat::rectContainsPoint(goToBeginning, point)) {
        trackButtonCellFrameEventViewSendActionContinuously(
            goToBeginningButtonCell_.get(), goToBeginning, event, view, false);
    } else if (plat::rectContainsPoint(goToEnd, point)) {
        trackButtonCellFrameEventViewSendActionContinuously(goToEndButtonCell_.get(), goToEnd, event, view, false);
    }
}

void KXMovieControllerCell::trackButtonCellFrameEventViewSendActionContinuously(
    plat::ButtonCell* button, plat::Rect frame, plat::Event* event, plat::View* view, bool continuously)
{
    if (!button || !event) return;
    plat::Ref<KXMovieControllerCell> keep(this);
    plat::Ref<plat::ButtonCell> keepButton(button);
    // Stays false for the step buttons, which do not act continuously.
    isTracking_ = continuously;
    // The caller has already found the press inside the frame.
    isTrackingInsideButtonCell_ = true;
    button->setHighlighted(true);
    markForDisplay(view);
    notifyDelegateForNeedsDisplay();

    plat::Point last = userPointOfEvent(event, view);
    for (;;) {
        const PressStep step = nextPressStep(view, last);
        last = step.point;
        // Updated for the release as well, before the loop ends, so the last action goes by where
        // the button went up.
        isTrackingInsideButtonCell_ = plat::rectContainsPoint(frame, step.point);
        if (step.up) break;
        button->setHighlighted(isTrackingInsideButtonCell_);
        markForDisplay(view);
        notifyDelegateForNeedsDisplay();
        if (continuously) button->sendAction();
    }

    button->setHighlighted(false);
    markForDisplay(view);
    notifyDelegateForNeedsDisplay();
    // A continuous button sends its action even after a release outside, so that onPlayStop can
    // return the movie to its earlier state; a step button acts only when released inside.
    if (continuously || isTrackingInsideButtonCell_) button->sendAction();
    isTrackingInsideButtonCell_ = false;
    isTracking_ = false;
}

void KXMovieControllerCell::trackSliderCellOriginEventViewCellFrame(
    plat::SliderCell* slider, plat::Point origin, plat::Event* event, plat::View* view, plat::Rect frame)
{
    if (!slider || !event) return;
    plat::Ref<KXMovieControllerCell> keep(this);
    // With the bar at x = 20 and the slider's frame at 36, the track starts at 16 and a pointer at
    // 50 is read as 30. Only x is shifted.
    plat::Ref<plat::SliderCell> keepSlider(slider);
    // The slider reads its points with the bar's left end as x = 0.
    auto relative = [&origin](plat::Point point) { return plat::Point(point.x - origin.x, point.y); };
    slider->setTrackRect(plat::Rect(frame.origin.x - origin.x, frame.origin.y, frame.size.width, frame.size.height));
    // The pointer is kept twice: in user coordinates for nextPressStep, which falls back on it,
    // and relative to the bar for the slider.
    plat::Point lastUser = userPointOfEvent(event, view);
    plat::Point last = relative(lastUser);
    if (!slider->startTrackingAt(last, view)) return;
    // Moves the movie to the pressed place at once, before any drag.
    slider->sendAction();

    plat::Point current = last;
    bool mouseIsUp = false;
    for (;;) {
        const PressStep step = nextPressStep(view, lastUser);
        lastUser = step.point;
        current = relative(step.point);
        if (step.up) {
            mouseIsUp = true;
            break;
        }
        markForDisplay(view);
        notifyDelegateForNeedsDisplay();
        // The action reports where the slider stood before this step.
        slider->sendAction();
        // When the slider ends the tracking itself, mouseIsUp stays false and stopTracking is told
        // so.
        if (!slider->continueTracking(last, current, view)) break;
        last = current;
    }

    markForDisplay(view);
    notifyDelegateForNeedsDisplay();
    slider->sendAction();
    // Gets the release point only after the action above; the caller's final action then reports
    // the value the slider is left with.
    slider->stopTracking(last, current, view, mouseIsUp);
}
