/*
 * Turns one press, drag and release into a closed outline in image coordinates and reports each
 * stage and output to the delegate. mouseDown runs the whole gesture: it stores the start point,
 * then enters a tracking loop that calls back into the track methods, which add points to
 * workSelectionPath_. While isTracking_ is set, selectionPath() answers closed copies of that
 * line; afterwards the first request turns the line into the finished outline. If the tool stays
 * active, both paths are dropped once the final stage notice returns, so a host must take the
 * outline during the notices. selectAllArea sends the same outputs without tracking.
 */
#include "paintkit/selection/BTCreateFreeHandSelectionTool.h"

#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTShapeSelectionGeometry.h"
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kSelectionPathKey = BTSelectionPathKey;
constexpr const char* kSelectionStartPointKey = BTSelectionStartPointKey;
// How far the feedback line lies inside the outline's box, in view units.
constexpr double kFeedbackInset = 0.475;

plat::Value freeHandCursorValue(plat::Cursor* cursor) { return plat::Value(static_cast<const plat::Object*>(cursor)); }

} // namespace

QUOR_DEFINE_CLASS(BTCreateFreeHandSelectionTool, "BTCreateFreeHandSelectionTool", [](plat::Class& c) {
    using T = BTCreateFreeHandSelectionTool;
    c.adopt(BTMouseTracker::protocol());
    c.key<T>(
        "willCreateSelectionCursor", [](const T& t) { return freeHandCursorValue(t.willCreateSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setWillCreateSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "doCreateSelectionCursor", [](const T& t) { return freeHandCursorValue(t.doCreateSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setDoCreateSelectionCursor(v.asObject<plat::Cursor>()); });
    // Both defaults answer an empty value, so the lasso, which reads these keys for its free-hand
    // cursors, starts with none.
    c.key<T>("defaultWillCreateSelectionCursor", [](const T&) { return plat::Value(); });
    c.key<T>("defaultDoCreateSelectionCursor", [](const T&) { return plat::Value(); });
    c.key<T>(kSelectionStartPointKey, [](const T& t) { return t.selectionStartPoint(); });
    // The const_cast is needed because selectionPath() may turn the working line into the finished
    // outline: reading this key can change the tool's state.
    c.key<T>(kSelectionPathKey, [](const T& t) { return const_cast<T&>(t).selectionPath(); });
    c.method("selectAllArea:", &T::selectAllArea);
    c.method("validateAction_selectAllArea", &T::validateAction_selectAllArea);
    c.method("draw_BTSelectionFeedbackLayer_Rect:", &T::draw_BTSelectionFeedbackLayer_Rect);
})

BTCreateFreeHandSelectionTool::BTCreateFreeHandSelectionTool() = default;

// MARK: - Inputs and outputs

void BTCreateFreeHandSelectionTool::setWillCreateSelectionCursor(plat::Cursor* cursor)
{
    // Stored without setting it on screen; cursorForPointModifierFlags hands it out when the host
    // next asks.
    willCreateSelectionCursor_ = cursor;
}

void BTCreateFreeHandSelectionTool::setDoCreateSelectionCursor(plat::Cursor* cursor)
{
    doCreateSelectionCursor_ = cursor;
    // trackMouseDownInView sets the cursor once at the start of the drag, so a change during the
    // drag has to be applied here.
    if (isTracking_) (cursor ? cursor : plat::Cursor::arrowCursor())->set();
}

std::vector<std::string> BTCreateFreeHandSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    keys.insert(keys.end(), { "willCreateSelectionCursor", "doCreateSelectionCursor" });
    return keys;
}

std::vector<std::string> BTCreateFreeHandSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(), { kSelectionStartPointKey, kSelectionPathKey });
    return keys;
}

plat::Value BTCreateFreeHandSelectionTool::selectionStartPoint() const
{
    // The stored point outlives its outline, so the two paths decide whether it counts. Between a
    // press and its first drag both are null and the answer is empty, although
    // selectionStartPoint_ is already set.
    if (!workSelectionPath_ && !selectionPath_) return {};
    return plat::Value(selectionStartPoint_);
}

plat::Ref<plat::Path> BTCreateFreeHandSelectionTool::selectionPath()
{
    // The working line must stay open while points are still coming: closing it in place would
    // make the next segment begin a new subpath. The closing is therefore done on a copy.
    if (isTracking_) {
        if (!workSelectionPath_) return nullptr;
        auto closed = workSelectionPath_->mutableCopy();
        closed->closeSubpath();
        return closed->copy();
    }
    // The line is handed over once; later calls return the same finished object. With
    // workSelectionPath_ gone, drawing and invalidation have nothing left to work on.
    if (!selectionPath_ && workSelectionPath_) {
        selectionPath_ = workSelectionPath_->copy();
        workSelectionPath_ = nullptr;
    }
    return selectionPath_;
}

// MARK: - Tool

bool BTCreateFreeHandSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // Deactivation leaves the last outline readable; it is dropped here so that a new activation
    // doesn't report it as its own.
    selectionPath_ = nullptr;
    workSelectionPath_ = nullptr;
    return true;
}

void BTCreateFreeHandSelectionTool::performDeactivate()
{
    // Ends a drag in progress. The line's area is marked for redraw, and once isTracking_ is false
    // the feedback layer is no longer reported, so the redraw shows no line.
    if (isTracking_) {
        BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback();
        BT_abortMouseTracking(view());
        isTracking_ = false;
    }
    // mouseDown skips its own reset when the tool is no longer active, so the stage has to return
    // to waiting here.
    isCreatingSelectionPath_ = false;
    BTTool::performDeactivate();
}

std::string BTCreateFreeHandSelectionTool::currentStage() const
{
    // This flag covers more than isTracking_: it is set before the tracking loop starts and lasts
    // until the final stage notice has returned.
    return isCreatingSelectionPath_ ? BTCreatingSelectionToolStage : BTWaitingToolStage;
}

plat::Ref<plat::Cursor> BTCreateFreeHandSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return willCreateSelectionCursor_;
}

std::vector<const plat::Protocol*> BTCreateFreeHandSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

bool BTCreateFreeHandSelectionTool::mouseDown(plat::Event* event)
{
    // The delegate hears that waiting is over before anything changes. Its answer matters only if
    // the tool gets deactivated by this notice; a completed gesture returns true.
    bool answer = delegate()
        && delegate()->toolDidFinalizeStageWithEventNextStage(
            this, BTWaitingToolStage, event, BTCreatingSelectionToolStage);
    // Leaving before beginUndoAction keeps the undo calls paired.
    if (!isActive()) return answer;
    beginUndoAction();
    isCreatingSelectionPath_ = true;

    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionStartPointKey);
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
    // Taken before tracking starts, because the first drag begins the line at this point.
    selectionStartPoint_ = pointerLocation(event);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionStartPointKey);

    // Returns when tracking ends; meanwhile the track methods below have built the line. The last
    // event is held in a Ref because two notices after the loop still pass it on.
    plat::Ref<plat::Event> last = BT_trackMouseWithEventTracker(view(), event, this);

    // Sent even for a click without a drag. No line was created then, and selectionPath() answers
    // null.
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionPathKey);
    endUndoActionWithName(std::string("Create Free Hand Selection"));
    // An empty next stage marks the end of the creation; the lasso clears its own result on it.
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(this, BTCreatingSelectionToolStage, last.get(), {});
    // The notice may have deactivated the tool. In that case performDeactivate has already reset
    // the stage, and the outline stays readable until the next activation.
    if (isActive()) {
        selectionPath_ = nullptr;
        workSelectionPath_ = nullptr;
        isCreatingSelectionPath_ = false;
        // Tracking may have left the drawing cursor on screen, so the host is asked to choose
        // again.
        if (delegate()) delegate()->toolDidUpdateCursorWithEvent(this, last.get());
    }
    return true;
}

void BTCreateFreeHandSelectionTool::selectAllArea(plat::Object*)
{
    auto* image = plat::query<BTImage>(workImage());
    if (isTracking_ || !image) return;
    plat::Size size = image->imageSize();
    beginUndoAction();
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionStartPointKey);
    // The centre of the top left pixel: (0.5, 79.5) for an image 100 wide and 80 high. Lying
    // inside the image, it can serve the magic lasso as a start colour.
    selectionStartPoint_ = plat::Point(0.5, size.height - 0.5);
    // An older finished outline would keep selectionPath() from picking up the rectangle.
    selectionPath_ = nullptr;
    selectionPathBounds_ = plat::Rect(0, 0, size.width, size.height);
    workSelectionPath_ = plat::MutablePath::create();
    workSelectionPath_->addRect(selectionPathBounds_);
    // The box is known without measuring the path, so the cached value is marked as valid.
    areSelectionPathBoundsCalculated_ = true;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionStartPointKey);
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionStartPointKey);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionPathKey);
    endUndoActionWithName(std::string("Create All Area Free Hand Selection"));
    // No creating stage is passed through and there is no event, so the lasso doesn't read
    // modifier keys from this notice.
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, nullptr, {});
    if (isActive()) {
        selectionPath_ = nullptr;
        workSelectionPath_ = nullptr;
    }
}

bool BTCreateFreeHandSelectionTool::validateAction_selectAllArea() { return !isTracking_ && workImage(); }

// MARK: - Tracking

plat::Point BTCreateFreeHandSelectionTool::pointerLocation(plat::Event* event)
{
    // Infinite bounds leave the point unlimited: a line may run outside the image, and the magic
    // lasso later cuts its box to the image.
    constexpr double inf = std::numeric_limits<double>::infinity();
    plat::Point point = eventLocationInView(event);
    // Snapping works on view coordinates and so must come before the conversion to image
    // coordinates.
    snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(
        &point, false, -inf, inf, -inf, inf, CGELineUndefined, event, plat::Value(0));
    return convertViewPointToImagePoint(point);
}

void BTCreateFreeHandSelectionTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDownInView(event, view);
    // From here selectionPath() answers copies, the feedback layer is active and selectAllArea
    // does nothing.
    isTracking_ = true;
    if (doCreateSelectionCursor_) doCreateSelectionCursor_->set();
}

void BTCreateFreeHandSelectionTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDraggedInView(event, view);
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
    if (workSelectionPath_) {
        // The old area is marked before the point is added and the new one after it. The drawn
        // inset depends on the line's box, so a point that widens the box shifts the whole drawn
        // line.
        BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback();
    } else {
        // The first drag starts the line at the press.
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionStartPointKey);
        // Creating the line here and not at the press means that a click leaves no outline. It
        // also makes selectionStartPoint() answer a value, so the start point is finalized now.
        workSelectionPath_ = plat::MutablePath::create();
        workSelectionPath_->moveToPoint(selectionStartPoint_);
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionStartPointKey);
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionStartPointKey);
    }
    workSelectionPath_->addLineToPoint(pointerLocation(event));
    // Must precede the second invalidation, which would otherwise mark the box of the shorter
    // line.
    areSelectionPathBoundsCalculated_ = false;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
    BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback();
}

void BTCreateFreeHandSelectionTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseUpInView(event, view);
    if (workSelectionPath_) {
        BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback();
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
        workSelectionPath_->addLineToPoint(pointerLocation(event));
        // Here the working line itself is closed, since no further points follow.
        workSelectionPath_->closeSubpath();
        areSelectionPathBoundsCalculated_ = false;
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
    }
    // Cleared after the notice, so a host reading the outline inside it still gets a copy; the
    // next read takes over the line.
    isTracking_ = false;
}

void BTCreateFreeHandSelectionTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackFlagsChangedInView(event, view);
}

void BTCreateFreeHandSelectionTool::haltWithMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->haltWithMouseUpInView(event, view);
}

bool BTCreateFreeHandSelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event)
{
    // Without an observer, or for another view, the answer allows scrolling.
    if (!isOwnTrackingView(view)) return true;
    BTMouseTracker* observer = mouseTrackingDelegate();
    return observer ? observer->trackingViewShouldAutoscrollWithMouseEvent(view, event) : true;
}

void BTCreateFreeHandSelectionTool::trackingViewDidAutoscrollWithMouseEvent(
    plat::View* view, bool scrolled, plat::Event* event)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate())
        observer->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
}

// MARK: - Feedback

std::vector<std::string> BTCreateFreeHandSelectionTool::activeFeedbackLayersForDrawing()
{
    if (!isTracking_) return {};
    return { BTSelectionFeedbackLayer };
}

std::set<std::string> BTCreateFreeHandSelectionTool::activeFeedbackLayers()
{
    if (!isTracking_) return {};
    return { BTSelectionFeedbackLayer };
}

bool BTCreateFreeHandSelectionTool::isFeedbackLayerActive(const std::string& layer)
{
    return isTracking_ && layer == BTSelectionFeedbackLayer;
}

plat::Rect BTCreateFreeHandSelectionTool::workSelectionPathBounds()
{
    // Measured at most once per added point: the invalidation before a new segment reuses the box
    // left by the previous one.
    if (!areSelectionPathBoundsCalculated_) {
        selectionPathBounds_ = workSelectionPath_ ? CGEPathGetPathBoundingBox(workSelectionPath_.get()) : plat::Rect();
        areSelectionPathBoundsCalculated_ = true;
    }
    return selectionPathBounds_;
}

void BTCreateFreeHandSelectionTool::draw_BTSelectionFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!workSelectionPath_ || !context) return;
    plat::AffineTransform m = imageToViewTransform();
    plat::Rect box = workSelectionPathBounds();
    // View units per image unit along each axis. At zoom 2 the inset is 0.475 / 2 = 0.2375 image
    // units, so a box from x 4 to 14 shrinks to 4.2375 to 13.7625, with sx = 9.525 / 10 = 0.9525.
    double hx = std::hypot(m.a, m.b), hy = std::hypot(m.c, m.d);
    double ix = hx != 0 ? kFeedbackInset / hx : 0, iy = hy != 0 ? kFeedbackInset / hy : 0;
    plat::Rect inner(box.origin.x + ix, box.origin.y + iy, box.size.width - 2 * ix, box.size.height - 2 * iy);
    // A line thinner than the inset on both sides leaves nothing to draw.
    if (!(inner.size.width > 0) || !(inner.size.height > 0)) return;
    double sx = box.size.width != 0 ? inner.size.width / box.size.width : 1;
    double sy = box.size.height != 0 ? inner.size.height / box.size.height : 1;
    plat::AffineTransform inset { sx, 0, 0, sy, inner.origin.x - box.origin.x * sx,
        inner.origin.y - box.origin.y * sy };
    // The inset is expressed in image units and so is applied before the view transform; this
    // keeps it at 0.475 view units for any nonzero scale.
    plat::AffineTransform toView = plat::transformConcat(inset, m);
    auto outline = plat::MutablePath::create();
    outline->addPath(*workSelectionPath_, &toView);
    BTDrawShapeSelectionFeedback(*context, *outline);
}

void BTCreateFreeHandSelectionTool::BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback()
{
    if (!isViewInvalidationEnabled() || !workSelectionPath_ || !view()) return;
    plat::Rect area = BTIntegralRepaintRect(workSelectionPathBounds());
    if (plat::rectIsNull(area)) return;
    // Rounded outward after the conversion, since whole image pixels can land on fractions of view
    // units: at zoom 1.5 with no offset, 1 to 4 becomes 1.5 to 6 and then 1 to 6.
    view()->setNeedsDisplayInRect(plat::rectIntegral(convertImageRectToViewRect(area)));
}

void BTCreateFreeHandSelectionTool::tellHost(
    void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    // The delegate is looked up for each notice, so notices stop once there is none.
    if (delegate()) (delegate()->*notice)(this, key);
}
