/*
 * Turns a mouse or stylus drag into brush touches and paints them into the work image. mouseDown
 * runs a tracking loop that calls the track…InView methods; each painting step records the segment
 * from imageStartPoint_ to the new point into a fresh storage, draws that storage, and then the
 * drag moves imageStartPoint_ on. Beginning and ending a drawing bracket these edits, and
 * isChangingImage_ tells mouse-up and deactivation whether there is a bracket to close. A
 * colour-picking drag takes the same path but opens the bracket only if its modifier is let go.
 * Recording along a polyline uses the same segment routine without view, image or registered
 * consumers.
 */
#include "paintkit/paint/BTBrushTool.h"

#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSApplication+BTEvents.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushRandom.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The least distance between two touches of a stepped segment.
constexpr double kLeastSpacing = 0.01;
// The most record bytes one segment may ask for; a segment needing more records nothing.
constexpr double kMostRecordBytes = 1024.0 * 1024.0 * 1024.0;
// The least airbrush interval (the repeat of a platform timer with none of its own).
constexpr double kLeastTouchInterval = 0.0001;

// The zero rectangle a recording answers when it recorded nothing.
bool isNoRect(const plat::Rect& r) { return r == plat::Rect(); }

// The consumer form of a group: its doubles as bytes, none when empty.
std::optional<plat::Data> dataOfDoubles(const std::vector<double>& values)
{
    if (values.empty()) return std::nullopt;
    return plat::Data(values.data(), values.size() * sizeof(double));
}

// The order of `groups` is fixed: colour HSVA, colour native, shadow HSVA, shadow native. Both
// places that build the array must keep it, because the values go on by index alone.
void sendTouch(BTBrushTouchConsumer* consumer, const BTBrushTouch& touch, const std::optional<plat::Data> (&groups)[4])
{
    // A group without values reaches the consumer as a null pointer, not as empty data.
    auto data = [&](int i) { return groups[i] ? &*groups[i] : nullptr; };
    consumer
        ->addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
            touch.position, touch.sizeDeviation, touch.rotationAngleDeviation, touch.opacityDeviation,
            touch.isAlternate(), data(0), data(1), data(2), data(3));
}

// One deviation per amplitude, amplitude × (2r − 1); an HSVA oscillation gives one only with its
// four values.
void deviate(const std::optional<std::vector<double>>& oscillation, bool hsva, std::vector<double>* deviation)
{
    deviation->clear();
    // An oscillation that does not apply leaves the list empty and draws no random number, so
    // setting one shifts the random sequence of what follows.
    if (!oscillation || (hsva && oscillation->size() != 4)) return;
    deviation->reserve(oscillation->size());
    // An amplitude of 0.2 with a factor of 0.75 gives 0.2 × 0.5 = 0.1.
    for (double amplitude : *oscillation)
        deviation->push_back(amplitude * (2 * BTBrushTool::BTBrushTool_randomFactor() - 1));
}

// An event's pressure; a mouse's 0 (a device of unknown type) and a pressure that is not a
// number count as full.
double pressureOfEvent(const plat::Event* event)
{
    // A not-a-number pressure must be replaced here, since the segment recorder refuses it and the
    // step would paint nothing. A known device reporting 0 keeps its 0.
    const double pressure = event->pressure();
    if (std::isnan(pressure)) return 1.0;
    if (pressure == 0 && event->pointingDeviceType() == plat::PointingDevice::Unknown) return 1.0;
    return pressure;
}

} // namespace

BTBrushTool::BTBrushTool()
    : padCache_(std::make_unique<BTBrushPadCache>())
{
}

BTBrushTool::~BTBrushTool()
{
    // The timer's callback holds a bare pointer to this tool, so it must not fire once the tool is
    // gone.
    if (touchTimer_) touchTimer_->invalidate();
}

// MARK: Consumers

void BTBrushTool::startRecordTouchesWithConsumer(plat::Object* consumer) { touchConsumers_.start(consumer); }

void BTBrushTool::stopRecordTouchesWithConsumer(plat::Object* consumer) { touchConsumers_.stop(consumer); }

// MARK: Recording

// Each touch goes to every registered consumer; one that raises is logged and skipped, so the
// others are still served. The registry is copied first: a consumer may stop itself.
void BTBrushTool::BTBrushTool_recordTouch(const BTBrushTouch& touch)
{
    // Leaving early spares a stroke without listeners the conversion of its deviations to bytes.
    if (touchConsumers_.isEmpty()) return;
    const std::optional<plat::Data> groups[4]
        = { dataOfDoubles(touch.colorHSVADeviation), dataOfDoubles(touch.colorNativeDeviation),
              dataOfDoubles(touch.shadowColorHSVADeviation), dataOfDoubles(touch.shadowColorNativeDeviation) };
    touchConsumers_.forEach(
        BTBrushConsumerExceptionMessage, [&](BTBrushTouchConsumer& consumer) { sendTouch(&consumer, touch, groups); });
}

// A segment leaves out its own start, so inner corners are not stamped twice and the first point
// gets no touch of its own. With a spacing of 0, points A, B and C give one touch at B and one at
// C. Spacing starts afresh at each corner.
plat::Rect BTBrushTool::recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(
    const plat::Point* points, uint64_t count, bool alternateColor, double pressure, BTBrushTouchConsumer* consumer)
{
    if (count == 0 || !points) return {};
    if (count == 1)
        return BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
            points[0], points[0], alternateColor, pressure, consumer, false);
    plat::Rect changed = plat::rectNull();
    for (uint64_t i = 0; i + 1 < count; ++i) {
        const plat::Rect segment
            = BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
                points[i], points[i + 1], alternateColor, pressure, consumer, false);
        // The zero rectangle means "nothing recorded" here. Joining it as if it were an area could
        // stretch the result to the image's origin.
        if (!isNoRect(segment)) changed = plat::rectUnion(changed, segment);
    }
    return plat::rectIsNull(changed) ? plat::Rect() : changed;
}

plat::Rect BTBrushTool::BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
    plat::Point from, plat::Point to, bool alternateColor, double pressure, BTBrushTouchConsumer* consumer,
    bool toConsumers)
{
    // An infinite pressure passes this test and is clamped to 0 or 1 below; the clamp also keeps
    // the square root of 1 − p real.
    if (!BTPaintIsFinite(from) || !BTPaintIsFinite(to) || std::isnan(pressure)) return {};
    const double p = std::clamp(pressure, 0.0, 1.0);
    const double dx = to.x - from.x, dy = to.y - from.y, d = std::hypot(dx, dy);
    // Two finite points can lie so far apart that their distance overflows to infinity, which
    // would leave no usable step.
    if (!std::isfinite(d)) return {};

    // A spacing of 0 or less, or a segment of no length, gives one touch at the end. A spacing
    // is never below 0.01, oscillated or not: a smaller one asks for more touches than any
    // stroke needs, and a step under t's precision would never reach the end.
    const bool stepped = spacing_ > 0 && d != 0;
    const bool oscillated = stepped && spacingOscillation_ != 0;
    // The step is a fraction of the segment. Spacing 3 over a length of 12 gives 0.25, so touches
    // at 0.25, 0.5, 0.75 and 1; spacing 5 gives about 0.417, 0.833 and 1, with a shorter last gap.
    // A spacing longer than the segment still gives one touch at the end, so short drag steps can
    // stamp closer together than the spacing.
    const double fixedStep = stepped ? std::min(std::max(spacing_, kLeastSpacing) / d, 1.0) : 1.0;

    // These counts must follow the same rule as deviate(): an HSVA oscillation without exactly
    // four values adds nothing to a touch.
    const int hsvaCount = colorHSVAOscillation_ && colorHSVAOscillation_->size() == 4 ? 4 : 0;
    const size_t nativeCount = colorNativeOscillation_ ? colorNativeOscillation_->size() : 0;
    const int shadowHSVACount = shadowColorHSVAOscillation_ && shadowColorHSVAOscillation_->size() == 4 ? 4 : 0;
    const size_t shadowNativeCount = shadowColorNativeOscillation_ ? shadowColorNativeOscillation_->size() : 0;
    // The records the segment needs, bounded before any is made.
    if (stepped) {
        // The worst case is the tightest spacing the oscillation can reach, whatever its sign.
        // Spacing 3 with oscillation 2 gives 1, so a length of 100 is counted as 101 touches.
        const double leastSpacing
            = std::max(oscillated ? spacing_ - std::fabs(spacingOscillation_) : spacing_, kLeastSpacing);
        const double touches = std::ceil(d / leastSpacing) + 1;
        const double recordBytes = 8.0 * double(11 + hsvaCount + nativeCount + shadowHSVACount + shadowNativeCount);
        // The negated comparison refuses a not-a-number product as well as one that is too large
        // or infinite. It stands before the loop, so a refused segment reaches no consumer, not
        // even in part.
        if (!(touches * recordBytes <= kMostRecordBytes)) return {};
    }

    // The shadow the rectangles make room for: an unblurred copy when a shadow mask draws it,
    // else the blur about the offset; none without a shadow colour.
    plat::Size shadowOffset {};
    double shadowBlur = 0;
    if (shadowColor_) {
        shadowOffset = shadowOffset_;
        // Not-a-number is a marker for the mask-drawn shadow, not a radius, so keep it out of
        // arithmetic.
        shadowBlur = shadowMask_ ? std::numeric_limits<double>::quiet_NaN() : shadowBlurRadius_;
    }

    // The box starts inside out, so the first finite touch sets all four sides. If it is still
    // inside out after the loop, no touch had a finite rectangle.
    double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
    double t = 0;
    // The test comes last so that an unstepped segment, whose step is 1, still makes its one
    // touch.
    do {
        double step = fixedStep;
        if (oscillated) {
            // Each touch draws its own spacing: spacing 10, oscillation 4 and a factor of 0.25
            // give 10 − 0.5 × 4 = 8.
            const double s
                = std::max(spacing_ + (2 * BTBrushTool_randomFactor() - 1) * spacingOscillation_, kLeastSpacing);
            step = std::min(s / d, 1.0);
        }
        // Capping at 1 puts the last touch at the end of the segment, before position oscillation,
        // and ends the loop.
        t = std::min(t + step, 1.0);
        BTBrushTouch touch;
        touch.position = plat::Point(from.x + t * dx, from.y + t * dy);
        // Unlike the four factors below, a position factor is drawn only for an axis that
        // oscillates, so switching an axis on changes the random sequence.
        if (positionOscillation_.width != 0)
            touch.position.x += positionOscillation_.width * (2 * BTBrushTool_randomFactor() - 1);
        if (positionOscillation_.height != 0)
            touch.position.y += positionOscillation_.height * (2 * BTBrushTool_randomFactor() - 1);
        // Four factors always, in this order, whatever the amplitudes.
        const double r1 = BTBrushTool_randomFactor(), r2 = BTBrushTool_randomFactor();
        // Named values fix the order of the draws. C++ leaves the evaluation order of a call's
        // arguments open, so drawing inside the Size call below could swap width and height.
        const double r3 = BTBrushTool_randomFactor(), r4 = BTBrushTool_randomFactor();
        // Pressure takes up to 0.45 off both sides. With p = 0.5, an oscillation of 0.2 and a
        // factor of 0.75, the width deviation is 0.1 − 0.225 = −0.125.
        touch.sizeDeviation = plat::Size((2 * r1 - 1) * sizeOscillation_.width - 0.45 * (1 - p),
            (2 * r2 - 1) * sizeOscillation_.height - 0.45 * (1 - p));
        touch.rotationAngleDeviation = (2 * r3 - 1) * rotationAngleOscillation_;
        // Opacity falls fast as pressure eases: p = 1 takes off nothing, p = 0.96 takes 0.2, p =
        // 0.75 takes 0.5 and p = 0 takes 1.
        touch.opacityDeviation = (2 * r4 - 1) * opacityOscillation_ - std::sqrt(1 - p);
        deviate(colorHSVAOscillation_, true, &touch.colorHSVADeviation);
        deviate(colorNativeOscillation_, false, &touch.colorNativeDeviation);
        deviate(shadowColorHSVAOscillation_, true, &touch.shadowColorHSVADeviation);
        deviate(shadowColorNativeOscillation_, false, &touch.shadowColorNativeDeviation);
        touch.flag = alternateColor ? 1 : 0;

        // The caller's own consumer gets the touch directly, not through the registry's logging
        // and skipping, and before the registered ones.
        if (consumer) {
            const std::optional<plat::Data> groups[4]
                = { dataOfDoubles(touch.colorHSVADeviation), dataOfDoubles(touch.colorNativeDeviation),
                      dataOfDoubles(touch.shadowColorHSVADeviation), dataOfDoubles(touch.shadowColorNativeDeviation) };
            sendTouch(consumer, touch, groups);
        }
        if (toConsumers) BTBrushTool_recordTouch(touch);

        // A touch carries only deviations, so the rectangle also needs the tool's base size, angle
        // and shadow. It fits the painted pad only if those settings are the same when the touches
        // are drawn.
        const plat::Rect r = BTBrushTouchStorage::boundingRectOfPad(touch.position, touch.sizeDeviation,
            touch.rotationAngleDeviation, size_, rotationAngle_, shadowOffset, shadowBlur);
        // A touch whose rectangle is not finite draws nothing and widens nothing.
        if (plat::rectIsFinite(r)) {
            minX = std::min(minX, r.minX()), minY = std::min(minY, r.minY());
            maxX = std::max(maxX, r.maxX()), maxY = std::max(maxY, r.maxY());
        }
    } while (t < 1);
    // The zero rectangle can come back even though the consumer did receive touches.
    if (minX > maxX || minY > maxY) return {};
    return plat::Rect(minX, minY, maxX - minX, maxY - minY);
}

void BTBrushTool::BTBrushTool_drawToPointWithPressure(plat::Point point, double pressure)
{
    auto storage = plat::make<BTBrushTouchStorage>();
    const plat::Rect recorded
        = BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
            imageStartPoint_, point, isUsingAlternateColor_, pressure, storage.get(), true);
    // The image is looked up only after recording, so registered consumers hear the touches even
    // when there is nothing to draw into.
    auto* image = plat::query<BTCGMutableImage>(workImage());
    if (!image || storage->numberOfTouches() == 0 || isNoRect(recorded)) return;
    const plat::Size imageSize = image->imageSize();
    const plat::Rect changed = BTPaintChangedRect(recorded, 0.95, imageSize);
    if (plat::rectIsNull(changed)) return;
    // The pre-edit and post-edit calls enclose the pixel changes and name the same rectangle. The
    // early returns all stand above, so none of them can leave half a pair.
    preEditWorkImageInRect(workImage(), changed);
    image->beginCGEditing();
    // Without a context nothing is painted, but the editing and the post-edit call are still
    // closed below.
    if (plat::GraphicsContext* context = image->imageCGContext()) {
        // The clip keeps paint inside the rectangle announced as changed, while the bounds passed
        // on remain those of the whole image.
        BTPaintEditClip(context, changed);
        drawWithTouchProviderInContextWithBounds(
            storage.get(), context, plat::Rect(0, 0, imageSize.width, imageSize.height));
    }
    image->endCGEditing();
    postEditWorkImageInRect(changed);
}

// A remainder of 7500 gives 0.75, which 2r − 1 turns into 0.5. The largest factor is 0.9999, so a
// deviation stops just short of its full positive amplitude.
double BTBrushTool::BTBrushTool_randomFactor() { return double(BTBrushRandom() % 10000) * 0.0001; }

// MARK: The tool

std::vector<std::string> BTBrushTool::outputKeys() const { return { "color", "alternateColor" }; }

std::vector<const plat::Protocol*> BTBrushTool::requiredImageProtocols() const
{
    return { &BTCGMutableImage::protocol() };
}

bool BTBrushTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Activation brings no event, so the current modifiers and device are asked for; a key already
    // held counts from the start.
    const uint64_t flags = BT_effectiveModifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser;
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
    return true;
}

std::string BTBrushTool::currentStage() const { return isDrawing_ ? BTDrawingToolStage : BTWaitingToolStage; }

bool BTBrushTool::mouseDown(plat::Event* event)
{
    if (!event || !workImage() || !view()) return false;
    // The delegate may let go of the tool during the calls below, so this reference keeps it alive
    // until the method returns.
    plat::Ref<BTBrushTool> self(this);
    const bool answer = delegate()
        && delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, event, BTDrawingToolStage);
    // The delegate may have deactivated the tool in that call; then no tracking starts and its
    // answer is passed back.
    if (!isActive()) return answer;
    // Both flags must be set before tracking starts, because trackMouseDownInView chooses between
    // picking and painting by them.
    const uint64_t flags = event->modifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || event->pointingDeviceType() == plat::PointingDevice::Eraser;
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
    // The press itself picks here, since trackMouseDownInView only notes the start point while
    // picking.
    if (isColorPicking_) BTBrushTool_pickColorAtPoint(eventLocationInImage(event));
    // The view is held too, as the tool may be deactivated while the tracking loop runs.
    plat::Ref<plat::View> held(view());
    plat::Ref<plat::Event> last = BT_trackMouseWithEventTrackerStartDelay(held.get(), event, this, 0);
    plat::Event* ending = last ? last.get() : event;
    // The delegate is fetched anew because deactivation during the drag may have removed it.
    // isDrawing_ is cleared only after this call, so currentStage() still answers the drawing
    // stage during it if the drag painted.
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTDrawingToolStage, ending, std::string());
    if (isActive()) {
        isDrawing_ = false;
        if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, ending);
    }
    return true;
}

bool BTBrushTool::flagsChanged(plat::Event* event)
{
    if (!event) return false;
    const uint64_t flags = event->modifierFlags();
    const bool alternate = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser;
    const bool picking = BTModifierOptionIsActive(colorPickingOption_, flags);
    // A change that touches neither option, such as Shift alone under the default options, leaves
    // the cursor as it is and the event unhandled.
    if (alternate == isUsingAlternateColor_ && picking == isColorPicking_) return false;
    isUsingAlternateColor_ = alternate;
    isColorPicking_ = picking;
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
    return true;
}

// A tool deactivated mid-drag still leaves one undo step: the undo action, the work-image
// grouping and the host's continuous change are ended before the delegate goes.
void BTBrushTool::performDeactivate()
{
    // The timer goes first so that no stamp lands while the rest is taken apart.
    BTBrushTool_stopTouchTimer();
    padCache_->dropPadLayers();
    if (isTracking_) {
        BT_abortMouseTracking(view());
        isTracking_ = false;
    }
    // isChangingImage_ is the flag to test, not isDrawing_: after mouse-up the drawing has ended
    // although isDrawing_ is still set, and ending it again would unbalance the undo calls.
    if (isChangingImage_) BTBrushTool_endDrawing();
    isDrawing_ = false;
    BTTool::performDeactivate();
}

// MARK: Drawing, picking and the airbrush

std::string BTBrushTool::BTBrushTool_undoActionName() const
{
    // While the alternate colour is in use only that colour counts, so a brush with just a main
    // colour is named "Erase" then.
    const bool hasColor = isUsingAlternateColor_ ? bool(alternateColor_) : bool(color_);
    return image_ || hasColor ? "Paint" : "Erase";
}

void BTBrushTool::BTBrushTool_beginDrawing()
{
    const bool alternate = isUsingAlternateColor_ && alternateColor_;
    plat::Cursor* cursor = alternate ? doAlternateDrawCursor() : doDrawCursor();
    if (doDrawCursorShapeContour_)
        cursor = alternate ? BTBrushTool_doAlternateDrawShapeContourCursor(nullptr)
                           : BTBrushTool_doDrawShapeContourCursor(nullptr);
    if (cursor) cursor->set();
    // The host's change, the undo action and the work-image grouping open in this order, and
    // BTBrushTool_endDrawing closes them in reverse. Anything that edits the image for the stroke
    // belongs between the two.
    if (delegate()) delegate()->toolWillBeginChangingImageContinuously(this);
    beginUndoAction();
    beginWorkImageUndoGrouping();
    // This must be set before the timer is scheduled, as the scheduling does nothing while it is
    // false.
    isChangingImage_ = true;
    BTBrushTool_scheduleTouchTimerIfNeeded();
}

void BTBrushTool::BTBrushTool_endDrawing()
{
    // Clearing the flag first means that a deactivation set off by the calls below does not end
    // the drawing a second time, and a changed interval starts no new timer.
    isChangingImage_ = false;
    BTBrushTool_stopTouchTimer();
    endWorkImageUndoGrouping();
    endUndoActionWithName(BTBrushTool_undoActionName());
    if (delegate()) delegate()->toolDidEndChangingImageContinuously(this);
}

bool BTBrushTool::BTBrushTool_pickColorAtPoint(plat::Point point)
{
    auto* image = plat::query<BTCGImage>(workImage());
    if (!image || !BTPaintIsFinite(point)) return false;
    plat::Ref<plat::Color> picked = image->colorAtPoint(point);
    // The failures return before the delegate is told, so its will-update and did-update calls
    // come as a pair around a real pick.
    if (!picked) return false;
    const char* key = isUsingAlternateColor_ ? "alternateColor" : "color";
    if (delegate()) delegate()->toolWillUpdateOutputForKey(this, key);
    if (isUsingAlternateColor_)
        setAlternateColor(picked.get());
    else
        setColor(picked.get());
    if (delegate()) delegate()->toolDidUpdateOutputForKey(this, key);
    return true;
}

void BTBrushTool::BTBrushTool_stopTouchTimer()
{
    if (!touchTimer_) return;
    // Dropping the reference alone might not stop the timer if the run loop also holds it, so it
    // is invalidated first.
    touchTimer_->invalidate();
    touchTimer_ = nullptr;
}

void BTBrushTool::BTBrushTool_scheduleTouchTimerIfNeeded()
{
    // Stopping first makes this a restart: a new interval replaces the running timer and does not
    // add a second one.
    BTBrushTool_stopTouchTimer();
    if (!isChangingImage_ || !std::isfinite(touchInterval_) || !(touchInterval_ > 0)) return;
    // The first firing comes one interval from now. Each firing draws from imageStartPoint_ to
    // itself, a segment of no length and so a single touch, at full pressure whatever the stylus
    // last reported.
    const double interval = std::max(touchInterval_, kLeastTouchInterval);
    // The timer is invalidated before the tool goes (end of drawing, deactivation, destructor).
    touchTimer_ = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + interval }, interval,
        [this](plat::Timer*) { BTBrushTool_drawToPointWithPressure(imageStartPoint_, 1.0); });
    // Only while the tracking loop runs: holding still keeps stamping, nothing fires outside it.
    plat::RunLoop::current()->addTimer(touchTimer_.get(), plat::EventTrackingRunLoopMode);
}

// MARK: BTMouseTracker

void BTBrushTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDownInView, event, view)) return;
    isTracking_ = true;
    // The mode is chosen once, at the press. Each drag step passes its address to the guide, so
    // the value carries over from step to step.
    guidingMode_ = (event->modifierFlags() & plat::EventModifier::Shift) ? 255 : 0;
    plat::Point point = eventLocationInView(event);
    // The infinite limits leave the point unbounded. Snapping is done in view coordinates, so it
    // must come before the conversion to image coordinates.
    snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(
        &point, true, -INFINITY, INFINITY, -INFINITY, INFINITY, CGELineUndefined, event, plat::Value());
    imageStartPoint_ = convertViewPointToImagePoint(point);
    // The start point is already stored, so if the picking modifier is let go before the mouse
    // moves, painting starts from the press.
    if (isColorPicking_) return;
    isDrawing_ = true;
    // The drawing is begun before the first stamp so that the stamp falls within the undo step. A
    // click without movement leaves this one touch.
    BTBrushTool_beginDrawing();
    BTBrushTool_drawToPointWithPressure(imageStartPoint_, pressureOfEvent(event));
}

void BTBrushTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseDraggedInView, event, view)) return;
    // The start point is kept in image coordinates and converted back here because the guide
    // compares it with the event's place in the view.
    const plat::Point guided = guideMovementFromPointToPoint(
        convertImagePointToViewPoint(imageStartPoint_), eventLocationInView(event), true, &guidingMode_, event);
    const plat::Point point = convertViewPointToImagePoint(guided);
    // A point that is not finite draws nothing and leaves the next step starting where it was.
    if (!BTPaintIsFinite(point)) return;
    if (isColorPicking_)
        BTBrushTool_pickColorAtPoint(point);
    else
        BTBrushTool_drawToPointWithPressure(point, pressureOfEvent(event));
    // This moves on only after the drawing, which reads it as the segment's start. It also moves
    // while picking, so painting that follows begins where the picking stopped.
    imageStartPoint_ = point;
}

void BTBrushTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackFlagsChangedInView, event, view)) return;
    // Once the stroke paints, modifier changes are ignored until mouse-up, so it keeps one colour
    // choice and its undo name matches.
    if (!isColorPicking_) return;
    const uint64_t flags = event->modifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || BT_effectivePointingDeviceType() == plat::PointingDevice::Eraser;
    // With the picking modifier still down, only the target may have changed: the next pick goes
    // to the other colour.
    if (BTModifierOptionIsActive(colorPickingOption_, flags)) return;
    // The chord let go: the same drag goes on painting.
    isColorPicking_ = false;
    isDrawing_ = true;
    // Both outputs are finalized because the alternate modifier may have changed during the pick,
    // so either colour may have been set.
    if (delegate()) {
        delegate()->toolDidFinalizeOutputForKey(this, "alternateColor");
        delegate()->toolDidFinalizeOutputForKey(this, "color");
    }
    // Nothing is stamped here; the next drag step, or the airbrush timer if one runs, makes the
    // first touch.
    BTBrushTool_beginDrawing();
}

void BTBrushTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!forwardToHostTracker(&BTMouseTracker::trackMouseUpInView, event, view)) return;
    if (isChangingImage_) {
        // The drawing ends before the modifiers are read again below, because the undo name
        // depends on isUsingAlternateColor_ as it was during the stroke.
        BTBrushTool_endDrawing();
    } else if (isColorPicking_ && delegate()) {
        delegate()->toolDidFinalizeOutputForKey(this, "alternateColor");
        delegate()->toolDidFinalizeOutputForKey(this, "color");
    }
    // The flags now follow the keys and the device at release, ready for what comes after the
    // drag.
    const uint64_t flags = event->modifierFlags();
    isUsingAlternateColor_ = BTModifierOptionIsActive(alternateColorOption_, flags)
        || event->pointingDeviceType() == plat::PointingDevice::Eraser;
    isColorPicking_ = BTModifierOptionIsActive(colorPickingOption_, flags);
    // This is cleared last, so a deactivation caused by the calls above still finds the tool
    // tracking and aborts the loop.
    isTracking_ = false;
}
