/*
 * Collects a list of points from mouse input and reports it to the delegate as it changes and when
 * it is finished. A mouse down opens the collecting stage and starts tracking, whose callbacks add
 * points or move the last one, either by clicks or by drags. A location goes from the event
 * through correction or snapping in view coordinates and is stored in image coordinates. The array
 * behind the list is shared with the containers handed out, so a new collection starts a new
 * array. Delegate calls may deactivate the tool, so its state is checked again after them.
 */
#include "paintkit/core/BTPointsCreationTool.h"

#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

namespace {

constexpr const char* kPointsArrayKey = "pointsArray";

plat::Value pointsCreationCursorValue(plat::Cursor* cursor)
{
    return plat::Value(static_cast<const plat::Object*>(cursor));
}

} // namespace

QUOR_DEFINE_CLASS(BTPointsContainer, "BTPointsContainer")

QUOR_DEFINE_CLASS(BTPointsCreationTool, "BTPointsCreationTool", [](plat::Class& c) {
    using T = BTPointsCreationTool;
    c.adopt(BTMouseTracker::protocol());
    // The cursor getters are not const, hence the const_cast in these key readers.
    c.key<T>(
        "willStartPointsCollectingCursor",
        [](const T& t) { return pointsCreationCursorValue(const_cast<T&>(t).willStartPointsCollectingCursor()); },
        [](T& t, const plat::Value& v) { t.setWillStartPointsCollectingCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "doPickPointCursor",
        [](const T& t) { return pointsCreationCursorValue(const_cast<T&>(t).doPickPointCursor()); },
        [](T& t, const plat::Value& v) { t.setDoPickPointCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "doDragPointCursor",
        [](const T& t) { return pointsCreationCursorValue(const_cast<T&>(t).doDragPointCursor()); },
        [](T& t, const plat::Value& v) { t.setDoDragPointCursor(v.asObject<plat::Cursor>()); });
    c.key<T>("isLastPointDynamic", &T::isLastPointDynamic, &T::setIsLastPointDynamic);
    c.key<T>("collectingMode", &T::collectingMode, &T::setCollectingMode);
    c.key<T>("maxPointsCount", &T::maxPointsCount, &T::setMaxPointsCount);
    c.key<T>("isCorrectionModePrimary", &T::isCorrectionModePrimary, &T::setIsCorrectionModePrimary);
    // No correction mode is an empty string inside and a null value outside; setting anything but
    // a string clears the mode.
    c.key<T>(
        "correctionMode",
        [](const T& t) { return t.correctionMode().empty() ? plat::Value() : plat::Value(t.correctionMode()); },
        [](T& t, const plat::Value& v) { t.setCorrectionMode(v.isString() ? v.asString() : std::string()); });
    c.key<T>("correctionDiagonalTangent", &T::correctionDiagonalTangent, &T::setCorrectionDiagonalTangent);
    c.key<T>("alternateCorrectionDiagonalTangent", &T::alternateCorrectionDiagonalTangent,
        &T::setAlternateCorrectionDiagonalTangent);
    // Without a setter: the points change through events and selectAllArea, not through the key.
    c.key<T>("pointsArray", [](const T& t) { return plat::Value(t.pointsArray()); });

    // Defaults ("default" + the key).
    c.key<T>("defaultWillStartPointsCollectingCursor",
        [](const T&) { return pointsCreationCursorValue(plat::Cursor::crosshairCursor()); });
    c.key<T>("defaultDoPickPointCursor",
        [](const T&) { return pointsCreationCursorValue(plat::Cursor::crosshairCursor()); });
    c.key<T>("defaultDoDragPointCursor",
        [](const T&) { return pointsCreationCursorValue(plat::Cursor::crosshairCursor()); });
    c.key<T>("defaultIsLastPointDynamic", [](const T&) { return false; });
    c.key<T>("defaultCollectingMode", [](const T&) { return std::string(BTCollectingPickPointsMode); });
    c.key<T>("defaultMaxPointsCount", [](const T&) { return uint64_t(BTUnlimitedMaxPointsCount); });
    c.key<T>("defaultIsCorrectionModePrimary", [](const T&) { return false; });
    c.key<T>("defaultCorrectionMode", [](const T&) { return plat::Value(); });
    c.key<T>("defaultCorrectionDiagonalTangent", [](const T&) { return 1.0; });
    c.key<T>("defaultAlternateCorrectionDiagonalTangent", [](const T&) { return 1.0; });

    // Published to menus and key bindings.
    c.method("selectAllArea:", &T::selectAllArea);
    c.method("validateAction_selectAllArea", &T::validateAction_selectAllArea);
})

// MARK: - The container

plat::Ref<BTPointsContainer> BTPointsContainer::containerWithDataArray(BTDataArray* array, uint64_t count)
{
    auto container = plat::make<BTPointsContainer>();
    // The array is shared, not copied, and the count is fixed now. Points appended later stay out
    // of pointAtIndex, but a point moved in place shows its new position.
    container->array_ = array;
    container->count_ = count;
    return container;
}

const void* BTPointsContainer::bytesOfItemAtIndex(uint64_t index) const
{
    if (!array_ || index >= array_->count()) return nullptr;
    return array_->bytesOfItemAtIndex(index);
}

plat::Point BTPointsContainer::pointAtIndex(uint64_t index) const
{
    // The index has to pass both the container's own count and the array's; otherwise the answer
    // is a default point.
    const auto* xy = static_cast<const double*>(index < count_ ? bytesOfItemAtIndex(index) : nullptr);
    return xy ? plat::Point(xy[0], xy[1]) : plat::Point();
}

plat::Ref<plat::Object> BTPointsContainer::copyObject() const { return containerWithDataArray(array_.get(), count_); }

// MARK: - Life cycle

BTPointsCreationTool::BTPointsCreationTool() { replacePointsWithEmptyArray(); }

bool BTPointsCreationTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation keeps everything as it is.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Points left from an earlier activation are dropped without telling the delegate. This waits
    // until the base class has accepted the activation, so a refused one keeps them.
    if (pointCount() > 0) replacePointsWithEmptyArray();
    return true;
}

void BTPointsCreationTool::performDeactivate()
{
    // The drag is aborted before the base class deactivates, while the view can still be asked
    // for. The points themselves stay until the next activation.
    if (isTracking_ && view()) BT_abortMouseTracking(view());
    isTracking_ = false;
    isPointCollectingStarted_ = false;
    BTTool::performDeactivate();
}

std::string BTPointsCreationTool::currentStage() const
{
    return isPointCollectingStarted_ ? BTCollectingPointsToolStage : BTWaitingToolStage;
}

std::vector<std::string> BTPointsCreationTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    // These names have to match the keys registered with the class above; a new input needs an
    // entry in both places.
    keys.insert(keys.end(),
        { "willStartPointsCollectingCursor", "doPickPointCursor", "doDragPointCursor", "isLastPointDynamic",
            "collectingMode", "maxPointsCount", "isCorrectionModePrimary", "correctionMode",
            "correctionDiagonalTangent", "alternateCorrectionDiagonalTangent" });
    return keys;
}

std::vector<std::string> BTPointsCreationTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.push_back(kPointsArrayKey);
    return keys;
}

// MARK: - Inputs

plat::Cursor* BTPointsCreationTool::willStartPointsCollectingCursor()
{
    // The flag tells a cursor that was never set from one set to null: the first gives the
    // crosshair, the second gives null. The other two cursors work the same way.
    return isWillStartPointsCollectingCursorInitialized_ ? willStartPointsCollectingCursor_.get()
                                                         : plat::Cursor::crosshairCursor();
}

void BTPointsCreationTool::setWillStartPointsCollectingCursor(plat::Cursor* cursor)
{
    willStartPointsCollectingCursor_ = cursor;
    isWillStartPointsCollectingCursorInitialized_ = true;
}

plat::Cursor* BTPointsCreationTool::doPickPointCursor()
{
    return isDoPickPointCursorInitialized_ ? doPickPointCursor_.get() : plat::Cursor::crosshairCursor();
}

void BTPointsCreationTool::setDoPickPointCursor(plat::Cursor* cursor)
{
    doPickPointCursor_ = cursor;
    isDoPickPointCursorInitialized_ = true;
}

plat::Cursor* BTPointsCreationTool::doDragPointCursor()
{
    return isDoDragPointCursorInitialized_ ? doDragPointCursor_.get() : plat::Cursor::crosshairCursor();
}

void BTPointsCreationTool::setDoDragPointCursor(plat::Cursor* cursor)
{
    doDragPointCursor_ = cursor;
    isDoDragPointCursorInitialized_ = true;
    // During a drag the change shows at once, with the arrow standing in for null.
    if (isTracking_) (cursor ? cursor : plat::Cursor::arrowCursor())->set();
}

std::string BTPointsCreationTool::collectingMode() const
{
    return isWaitingForClick_ ? BTCollectingPickPointsMode : BTCollectingDragPointsMode;
}

void BTPointsCreationTool::setCollectingMode(const std::string& mode)
{
    // The mode is kept as a flag, so any string other than the dragging mode selects picking and
    // reads back as the picking mode.
    isWaitingForClick_ = mode != BTCollectingDragPointsMode;
}

void BTPointsCreationTool::setMaxPointsCount(uint64_t count)
{
    maxPointsCount_ = count;
    // A list without a limit has no count to end it, so a double click does; with a limit the
    // count decides and double clicks have no special meaning.
    isStopCreationOnDoubleClick_ = count == BTUnlimitedMaxPointsCount;
}

// MARK: - Points

plat::Ref<BTPointsContainer> BTPointsCreationTool::pointsArray() const
{
    return BTPointsContainer::containerWithDataArray(pointsDataContainer_.get(), pointCount());
}

plat::Point BTPointsCreationTool::pointAt(uint64_t index) const
{
    // There is no range check here or in setPointAt: callers must pass an index below
    // pointCount(), which they ensure by testing the count first.
    const auto* xy = static_cast<const double*>(pointsDataContainer_->bytesOfItemAtIndex(index));
    return { xy[0], xy[1] };
}

void BTPointsCreationTool::setPointAt(uint64_t index, plat::Point point)
{
    auto* xy = static_cast<double*>(pointsDataContainer_->mutableBytesOfItemAtIndex(index));
    xy[0] = point.x;
    xy[1] = point.y;
}

void BTPointsCreationTool::replacePointsWithEmptyArray()
{
    // A new array, so that containers handed out before keep the points they showed.
    pointsDataContainer_ = BTMutableDataArray::arrayWithCountItemSize(0, 2 * sizeof(double));
}

void BTPointsCreationTool::notifyWillUpdate()
{
    // Pairs with notifyDidUpdate around a change to the points. The call before must come while
    // the old points are still in place.
    if (delegate()) delegate()->toolWillUpdateOutputForKey(this, kPointsArrayKey);
}

void BTPointsCreationTool::notifyDidUpdate()
{
    if (delegate()) delegate()->toolDidUpdateOutputForKey(this, kPointsArrayKey);
}

void BTPointsCreationTool::updateHostCursor(plat::Event* event)
{
    if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
}

uint8_t BTPointsCreationTool::BTPointsCreationTool_isInCorrectionModeForModifierFlags(uint64_t flags) const
{
    // Command gives 2 whatever Shift says. Otherwise Shift inverts the primary setting: with
    // correction primary, no Shift gives 1 and Shift gives 0. Callers treat 1 and 2 alike as
    // correcting, but the different values let trackFlagsChangedInView notice that the tangent has
    // changed.
    if (flags & plat::EventModifier::Command) return 2;
    bool shift = (flags & plat::EventModifier::Shift) != 0;
    return shift != isCorrectionModePrimary_ ? 1 : 0;
}

plat::Point BTPointsCreationTool::BTPointsCreationTool_guidePoint(
    plat::Point point, plat::Event* event, plat::Point previousPoint)
{
    bool command = event && (event->modifierFlags() & plat::EventModifier::Command);
    // Command switches to the alternate tangent; a missing event counts as no Command.
    double tangent = command ? alternateCorrectionDiagonalTangent_ : correctionDiagonalTangent_;
    return BTGuideCorrectedPoint(guidingEnvironment(), point, previousPoint, correctionMode_, tangent, event);
}

plat::Point BTPointsCreationTool::placePoint(plat::Point p, plat::Event* event, const plat::Point* previous)
{
    // p is in view coordinates but previous is a stored image point, so it is converted before the
    // two are compared. The first point of a list has no previous one to be corrected against and
    // is snapped to a device pixel centre even in correction mode. The infinite bounds and
    // undefined line leave that snap unrestricted.
    if (isInCorrectionMode_ != 0 && previous) {
        p = BTPointsCreationTool_guidePoint(p, event, convertImagePointToViewPoint(*previous));
    } else {
        snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(
            &p, true, -INFINITY, INFINITY, -INFINITY, INFINITY, CGELineUndefined, event, plat::Value());
    }
    return convertViewPointToImagePoint(p);
}

void BTPointsCreationTool::BTPointsCreationTool_addTrackPointWithEvent(plat::Event* event)
{
    notifyWillUpdate();
    // The raw location is kept so that a change of modifier keys can place the point afresh
    // without a mouse move.
    lastUncorrectedPoint_ = eventLocationInView(event);
    uint64_t count = pointCount();
    plat::Point previous = count > 0 ? pointAt(count - 1) : plat::Point();
    plat::Point point = placePoint(lastUncorrectedPoint_, event, count > 0 ? &previous : nullptr);
    double xy[2] = { point.x, point.y };
    pointsDataContainer_->addItemBytes(xy);
    notifyDidUpdate();
}

void BTPointsCreationTool::BTPointsCreationTool_trackMouse(plat::Event* event)
{
    uint64_t count = pointCount();
    if (count == 0) return;
    notifyWillUpdate();
    lastUncorrectedPoint_ = eventLocationInView(event);
    // The last point is the one being moved, so it is corrected against the one before it: with
    // three points, index 2 is placed again relative to index 1.
    plat::Point previous = count > 1 ? pointAt(count - 2) : plat::Point();
    setPointAt(count - 1, placePoint(lastUncorrectedPoint_, event, count > 1 ? &previous : nullptr));
    notifyDidUpdate();
}

void BTPointsCreationTool::BTPointsCreationTool_didFinalizeWithEvent(plat::Event* event)
{
    if (delegate()) {
        // The finished output is reported before the end of the stage, so a delegate that reacts
        // to the stage has already been given the points.
        delegate()->toolDidFinalizeOutputForKey(this, kPointsArrayKey);
        delegate()->toolDidFinalizeStageWithEventNextStage(this, BTCollectingPointsToolStage, event, std::string());
    }
    // The delegate may have deactivated the tool in the calls above; performDeactivate has then
    // already reset the stage.
    if (!isActive()) return;
    isPointCollectingStarted_ = false;
    updateHostCursor(event);
}

// MARK: - Events

bool BTPointsCreationTool::mouseDown(plat::Event* event)
{
    if (!event || !view()) return false;
    if (!isPointCollectingStarted_) {
        // The delegate hears that waiting has ended before anything is changed. If it deactivates
        // the tool in response, no collection begins and its answer is passed on.
        bool answer = delegate()
            && delegate()->toolDidFinalizeStageWithEventNextStage(
                this, BTWaitingToolStage, event, BTCollectingPointsToolStage);
        if (!isActive()) return answer;
        notifyWillUpdate();
        // The list is emptied only when a collection begins; later mouse downs in the same
        // collection go straight to tracking and add to it.
        replacePointsWithEmptyArray();
        isPointCollectingStarted_ = true;
        notifyDidUpdate();
    }
    // Tracking calls back into the tool, and a delegate told of the finish may let go of the tool
    // or the view. These references keep both alive until tracking returns.
    plat::Ref<plat::View> held(view());
    plat::Ref<BTPointsCreationTool> self(this);
    BT_trackMouseWithEventTracker(held.get(), event, this);
    return true;
}

bool BTPointsCreationTool::mouseMoved(plat::Event* event)
{
    // Between clicks the last point follows the pointer only if it is dynamic and the collection
    // already has a point.
    if (!isLastPointDynamic_ || !isPointCollectingStarted_ || pointCount() == 0) return false;
    BTPointsCreationTool_trackMouse(event);
    return true;
}

// Scrolling can bring another part of the image under a resting pointer, so the last point is
// placed again as for a move.
bool BTPointsCreationTool::scrollWheel(plat::Event* event) { return mouseMoved(event); }

plat::Ref<plat::Cursor> BTPointsCreationTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return isPointCollectingStarted_ ? doPickPointCursor() : willStartPointsCollectingCursor();
}

// MARK: - Tracking

void BTPointsCreationTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDownInView(event, view);
    // When picking, the press places nothing; haltWithMouseUpInView places the point on release.
    if (isWaitingForClick_) return;
    if (plat::Cursor* cursor = doDragPointCursor()) cursor->set();
    isTracking_ = true;
    isInCorrectionMode_ = BTPointsCreationTool_isInCorrectionModeForModifierFlags(event->modifierFlags());
    // A dynamic last point already follows the pointer, so the press settles it instead of adding
    // another. With a limit of 2 and an empty list, the press adds the start and then the point to
    // be dragged; with a limit of 1 the single point is itself dragged.
    if (isLastPointDynamic_ && pointCount() > 0)
        BTPointsCreationTool_trackMouse(event);
    else
        BTPointsCreationTool_addTrackPointWithEvent(event);
    // The point the drag moves.
    if (maxPointsCount_ == BTUnlimitedMaxPointsCount || pointCount() < maxPointsCount_)
        BTPointsCreationTool_addTrackPointWithEvent(event);
}

void BTPointsCreationTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDraggedInView(event, view);
    BTPointsCreationTool_trackMouse(event);
}

void BTPointsCreationTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackFlagsChangedInView(event, view);
    uint8_t state = BTPointsCreationTool_isInCorrectionModeForModifierFlags(event->modifierFlags());
    // Key changes that leave the state alone send no update to the delegate.
    if (state == isInCorrectionMode_) return;
    isInCorrectionMode_ = state;
    uint64_t count = pointCount();
    if (count == 0) return;
    notifyWillUpdate();
    plat::Point previous = count > 1 ? pointAt(count - 2) : plat::Point();
    // Uses the remembered raw location, not the already corrected point, so that turning
    // correction off brings back the uncorrected position.
    setPointAt(count - 1, placePoint(lastUncorrectedPoint_, event, count > 1 ? &previous : nullptr));
    notifyDidUpdate();
}

void BTPointsCreationTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseUpInView(event, view);
    BTPointsCreationTool_trackMouse(event);
    isTracking_ = false;
    // Checked before a dynamic point is added, which would otherwise push the list past its limit.
    if (maxPointsCount_ != BTUnlimitedMaxPointsCount && pointCount() == maxPointsCount_) {
        BTPointsCreationTool_didFinalizeWithEvent(event);
        return;
    }
    if (isLastPointDynamic_) {
        isInCorrectionMode_ = 0;
        // The next point starts following the pointer at once. With a limit of 3, the first drag
        // leaves two points and this adds the third; the next press settles it and its release
        // finishes the list.
        BTPointsCreationTool_addTrackPointWithEvent(event);
    }
    updateHostCursor(event);
}

void BTPointsCreationTool::haltWithMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->haltWithMouseUpInView(event, view);
    // The second click of a double click ends an unlimited list and adds no point of its own.
    if (isStopCreationOnDoubleClick_ && event->clickCount() == 2) {
        BTPointsCreationTool_didFinalizeWithEvent(event);
        return;
    }
    bool limited = maxPointsCount_ != BTUnlimitedMaxPointsCount;
    if (isWaitingForClick_) {
        if (isLastPointDynamic_ && pointCount() > 0)
            BTPointsCreationTool_trackMouse(event);
        else
            BTPointsCreationTool_addTrackPointWithEvent(event);
        // With a limit of 2 and a dynamic last point, the first click adds a point and then a
        // following one. The second click settles that one, and the count of 2 finishes the list.
        if (limited && pointCount() >= maxPointsCount_) {
            BTPointsCreationTool_didFinalizeWithEvent(event);
            return;
        }
        updateHostCursor(event);
        if (isLastPointDynamic_) BTPointsCreationTool_addTrackPointWithEvent(event);
        return;
    }
    // Taken before the click can add its point, because the test below needs the old count. With a
    // limit of 1 and an empty list, one point is added and the list is finished.
    uint64_t before = pointCount();
    if (!isLastPointDynamic_ && maxPointsCount_ == before + 1) BTPointsCreationTool_addTrackPointWithEvent(event);
    // A quick click finishes a list that has not begun, or one the click completed.
    if (!limited || (before != 0 && before != maxPointsCount_)) return;
    BTPointsCreationTool_didFinalizeWithEvent(event);
}

bool BTPointsCreationTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event)
{
    // For a view that is not the tool's own, and when there is no observer, autoscrolling is
    // allowed.
    if (!isOwnTrackingView(view)) return true;
    BTMouseTracker* observer = mouseTrackingDelegate();
    return observer ? observer->trackingViewShouldAutoscrollWithMouseEvent(view, event) : true;
}

void BTPointsCreationTool::trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate())
        observer->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
}

// MARK: - Select all

bool BTPointsCreationTool::validateAction_selectAllArea()
{
    return !isPointCollectingStarted_ && plat::query<BTImage>(workImage());
}

void BTPointsCreationTool::selectAllArea(plat::Object*)
{
    // Repeats the test of validateAction_selectAllArea, since the action can also be called
    // without validation; it then does nothing.
    BTImage* image = isPointCollectingStarted_ ? nullptr : plat::query<BTImage>(workImage());
    if (!image) return;
    plat::Size size = image->imageSize();
    notifyWillUpdate();
    replacePointsWithEmptyArray();
    // The corners are pixel centres counted from the bottom left: an image of 100 by 50 gives
    // (0.5, 49.5) and (99.5, 0.5).
    double topLeft[2] = { 0.5, size.height - 0.5 }, bottomRight[2] = { size.width - 0.5, 0.5 };
    pointsDataContainer_->addItemBytes(topLeft);
    pointsDataContainer_->addItemBytes(bottomRight);
    notifyDidUpdate();
    if (delegate()) {
        delegate()->toolDidFinalizeOutputForKey(this, kPointsArrayKey);
        // The collecting stage was never entered, so it is the waiting stage that is reported as
        // finished, and with no event because no mouse input led here.
        delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, nullptr, std::string());
    }
}
