// The hit test of the handles, the press and the drags: a move (guided), a resize by a handle
// (proportional by Shift, about the centre by Command, never under one image unit) or a rotation
// by the knob (in steps of 45° with Shift, 15° with Option).
#include "paintkit/core/NSView+BTMouseTracking.h"
#include "paintkit/selection/BTModifySelectionTool.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"

#include <array>
#include <cmath>

namespace {

// Half a hit area and the knob's distance, in view units.
constexpr double kHandleReach = 5;
constexpr double kTrackingKnobDistance = 27.5;

// Gives how many units of the source space make one unit of the target space along an axis, taking
// the axis as the transform sends it. An axis stretched to length 2 yields 0.5. A collapsed axis
// has no such ratio, so the caller's fallback is returned in place of a division by zero.
double inverseLength(double x, double y, double otherwise)
{
    double length = std::hypot(x, y);
    return length != 0 ? 1 / length : otherwise;
}

// The aspect-ratio rules of a proportional resize.
void keepAspect(int rule, double& sx, double& sy)
{
    // Both factors end with the same magnitude, but copysign leaves each its own sign, so a
    // mirrored axis stays mirrored. With sx = -2 and sy = 1.5, rule 0 gives sx = -1.5 and leaves
    // sy alone.
    switch (rule) {
    case 0:
        if (std::fabs(sx) > std::fabs(sy))
            sx = std::copysign(std::fabs(sy), sx);
        else
            sy = std::copysign(std::fabs(sx), sy);
        break;
    // The counterpart of rule 0: here the larger magnitude wins, so -2 and 1.5 become -2 and 2.
    case 1:
        if (std::fabs(sy) >= std::fabs(sx))
            sx = std::copysign(std::fabs(sy), sx);
        else
            sy = std::copysign(std::fabs(sx), sy);
        break;
    // Rules 2 and 3 let one axis lead whatever the sizes. A side handle moves a single axis, so
    // the other one has to follow it.
    case 2:
        sy = std::copysign(std::fabs(sx), sy);
        break;
    case 3:
        sx = std::copysign(std::fabs(sy), sx);
        break;
    }
}

} // namespace

int BTModifySelectionTool::selectionPartAtImagePoint(plat::Point point)
{
    return BTModifySelectionTool_selectionPartForPoint(
        plat::pointApplyTransform(point, plat::transformInvert(selectionAffineTransform_)));
}

// Takes a point in path space, before the selection's transform. Returns 0 for a miss, 1 for the
// inside, 2 to 9 for the handles from the bottom left corner up the left side and on around to the
// bottom centre, and 10 for the rotation knob. Corners are therefore the even numbers and side
// centres the odd ones, which the resize code relies on.
int BTModifySelectionTool::BTModifySelectionTool_selectionPartForPoint(plat::Point p)
{
    if (!selectionPath_) return 0;
    plat::AffineTransform m = selectionToViewTransform();
    // The reaches are in view units while p is in path space, so they are divided by the length of
    // each axis in the view. If the view shows the path at twice its size, e is 0.5 and hx is 2.5
    // path units, still 5 on screen.
    double e = inverseLength(m.a, m.b, 1);
    double hx = kHandleReach * e, hy = kHandleReach * inverseLength(m.c, m.d, 1);
    const plat::Rect& r = selectionPathBounds();
    double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
    double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    // The knob sits at mid height, so this early exit cannot hide it.
    if (p.y < minY - hy || p.y > maxY + hy) return 0;
    enum { None, Bottom, Top, Middle } row = None;
    // The bands overlap when the outline is low. The order of the tests then decides: bottom
    // before top, top before middle.
    if (p.y <= minY + hy)
        row = Bottom;
    else if (p.y >= maxY - hy)
        row = Top;
    else if (midY - hy <= p.y && p.y <= midY + hy)
        row = Middle;
    // The knob hangs off the maxX side in path space, or off the minX side when the selection is
    // flipped.
    bool flipped = isSelectionFlippedHorizontally_;
    if (row != None) {
        if (p.x < minX - hx) {
            double k = minX - kTrackingKnobDistance * e;
            return row == Middle && flipped && k - hx <= p.x && p.x <= k + hx ? 10 : 0;
        }
        if (p.x <= minX + hx) return row == Bottom ? 2 : row == Top ? 4 : 3;
        // Between the left and right handles there is nothing to grab in the middle row, so such
        // points fall through to the test of the inside.
        if (p.x <= midX + hx) {
            if (p.x >= midX - hx && row != Middle) return row == Bottom ? 9 : 5;
        } else if (p.x <= maxX + hx) {
            if (p.x >= maxX - hx) return row == Bottom ? 8 : row == Top ? 6 : 7;
        } else {
            double k = maxX + kTrackingKnobDistance * e;
            return row == Middle && !flipped && k - hx <= p.x && p.x <= k + hx ? 10 : 0;
        }
    }
    // Handles have been tried first and win over the inside. The test uses the path itself and not
    // its bounds, so a point within the rectangle but outside the shape is a miss.
    return selectionPath_->containsPoint(p, plat::FillRule::Winding) ? 1 : 0;
}

// Works out which part was hit and stores what the drag needs before the tracking loop starts,
// since the tracking callbacks read these fields. A press that hits nothing leaves the operation
// at 0 and falls through to finalizing the stage.
bool BTModifySelectionTool::mouseDown(plat::Event* event)
{
    selectionOperation_ = 0;
    if (selectionPath_) {
        startImagePoint_ = eventLocationInImage(event);
        // Kept in path space so that a resize can subtract it from later pointer positions taken
        // back through the base transform.
        startSelectionPoint_
            = plat::pointApplyTransform(startImagePoint_, plat::transformInvert(selectionAffineTransform_));
        selectionPart_ = BTModifySelectionTool_selectionPartForPoint(startSelectionPoint_);
        const plat::Rect& r = selectionPathBounds();
        double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
        double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
        struct Drag {
            int rule;
            plat::Size factor;
            plat::Point centre;
        };
        // Indexed by part - 2. The factor turns pointer movement into growth: at the left side it
        // is -1, so moving 10 to the left widens by 10, and 0 freezes an axis. The centre is the
        // point opposite the handle, which stays put. For a side handle it lies at the middle of
        // the opposite side, so a proportional resize spreads evenly across the other axis.
        const std::array<Drag, 8> drags { {
            { 0, { -1, -1 }, { maxX, maxY } },
            { 2, { -1, 0 }, { maxX, midY } },
            { 0, { -1, 1 }, { maxX, minY } },
            { 3, { 0, 1 }, { midX, minY } },
            { 0, { 1, 1 }, { minX, minY } },
            { 2, { 1, 0 }, { minX, midY } },
            { 0, { 1, -1 }, { minX, maxY } },
            { 3, { 0, -1 }, { midX, maxY } },
        } };
        if (selectionPart_ == 1) {
            selectionOperation_ = 1;
            deltaFactor_ = plat::Size(1, 1);
        } else if (selectionPart_ >= 2 && selectionPart_ <= 9) {
            const Drag& drag = drags[size_t(selectionPart_ - 2)];
            selectionOperation_ = 2;
            selectionAspectRatioMaintainingRule_ = drag.rule;
            deltaFactor_ = drag.factor;
            selectionOperationCenter_ = drag.centre;
        } else if (selectionPart_ == 10) {
            selectionOperation_ = 3;
            // The rotation centre is in image space, whereas the resize centres above stay in path
            // space. Each case of the transform calculation expects its own space.
            selectionOperationCenter_ = plat::pointApplyTransform(plat::Point(midX, midY), selectionAffineTransform_);
        }
    }
    // The cursor name must be set before tracking begins, because trackMouseDownInView shows it.
    if (selectionOperation_) {
        trackingCursorName_
            = "do" + BTModifySelectionTool_cursorSubnameForSelectionPart(selectionPart_) + "SelectionCursor";
        BT_trackMouseWithEventTrackerStartDelay(view(), event, this, 0);
        // A loop that ended without a release (aborted, or no view to track in) leaves no drag.
        if (selectionOperation_ && !isTracking_) {
            selectionOperation_ = 0;
            trackingCursorName_.clear();
        }
        // The press counts as handled once a part was hit, even if the drag was cut short.
        return true;
    }
    // A click beside the selection ends its modification.
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTSelectionAffineTransformKey);
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, BTSelectionFlippedHorizontallyKey);
    return delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, event, {});
}

// A key may hold a null cursor, in which case the arrow is shown instead.
void BTModifySelectionTool::showTrackingCursor()
{
    if (trackingCursorName_.empty()) return;
    plat::Cursor* cursor = cursorForKey(trackingCursorName_);
    (cursor ? cursor : plat::Cursor::arrowCursor())->set();
}

// Opens the drag: the observer hears of it first, then the host is told of the stage change, and
// then the undo action begins. That action is closed by trackMouseUpInView.
void BTModifySelectionTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDownInView(event, view);
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(
            this, BTWaitingToolStage, event, BTModifyingSelectionToolStage);
    // The host may have deactivated the tool during the stage notice. Returning before isTracking_
    // is set makes the later drag and release callbacks do nothing.
    if (!isActive()) return;
    beginUndoAction();
    BTModifySelectionTool_setNeedsDisplaySelection();
    isTracking_ = true;
    // The mode is handed by address to the guiding calls of this move, so it is set once here and
    // not at every step.
    if (selectionOperation_ == 1) guidingMode_ = event && (event->modifierFlags() & BTShiftModifierFlag) ? 255 : 0;
    // The first guided step measures from this point, and a change of modifier keys before any
    // movement replays it.
    lastImagePoint_ = startImagePoint_;
    BTModifySelectionTool_setNeedsDisplaySelection();
    showTrackingCursor();
}

void BTModifySelectionTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDraggedInView(event, view);
    if (!isTracking_) return;
    plat::Point v = eventLocationInView(event);
    BTModifySelectionTool_trackMouseAtPointWithEvent(convertViewPointToImagePoint(v), v, event);
}

// Replays the last point with the new modifier flags, so pressing Shift in mid drag takes effect
// without moving the pointer.
void BTModifySelectionTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackFlagsChangedInView(event, view);
    if (!isTracking_) return;
    BTModifySelectionTool_trackMouseAtPointWithEvent(
        lastImagePoint_, convertImagePointToViewPoint(lastImagePoint_), event);
}

// Applies the release position as a last step, records the undo state, and only then makes the
// result the new base. The order matters, because the undo state is made from the base as it was
// before the drag.
void BTModifySelectionTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseUpInView(event, view);
    if (!isTracking_) return;
    plat::Point v = eventLocationInView(event);
    BTModifySelectionTool_trackMouseAtPointWithEvent(convertViewPointToImagePoint(v), v, event);

    plat::UndoManager* undo
        = delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
    // A drag that ends where it began registers nothing.
    if (undo && !(selectionAffineTransform_ == baseSelectionAffineTransform_)) {
        bool flipChanged = isSelectionFlippedHorizontally_ != isBaseSelectionFlippedHorizontally_;
        const char* kind = selectionOperation_ == 2 && flipChanged ? "both" : "transform";
        // Both the base and the current entries hold the values from before the drag, so an undo
        // goes back to the start and not to an intermediate step. The "both" kind is used when a
        // resize also changed the flip.
        registerUndo(plat::Value::dict({ { "kind", kind }, { "base", baseSelectionAffineTransform_ },
            { "current", baseSelectionAffineTransform_ }, { "baseFlip", isBaseSelectionFlippedHorizontally_ },
            { "flip", isBaseSelectionFlippedHorizontally_ } }));
    }
    // Every branch closes the undo action, the default one without a name, so the one begun at the
    // press is not left open.
    switch (selectionOperation_) {
    case 1:
        endUndoActionWithName(std::string("Move Selection"));
        break;
    case 2:
        endUndoActionWithName(std::string("Scale Selection"));
        break;
    case 3:
        endUndoActionWithName(std::string("Rotate Selection"));
        break;
    default:
        plat::log("Tracking without any operation.");
        endUndoActionWithName(std::nullopt);
    }
    baseSelectionAffineTransform_ = selectionAffineTransform_;
    isBaseSelectionFlippedHorizontally_ = isSelectionFlippedHorizontally_;
    isTracking_ = false;
    if (delegate())
        delegate()->toolDidFinalizeStageWithEventNextStage(
            this, BTModifyingSelectionToolStage, event, BTWaitingToolStage);
    // The stage notice can deactivate the tool. performDeactivate has then already cleared the
    // operation and the cursor name.
    if (!isActive()) return;
    BTModifySelectionTool_setNeedsDisplaySelection();
    updateCursor(event);
    // currentStage is derived from this field, so until here the tool still reports the modifying
    // stage.
    selectionOperation_ = 0;
    trackingCursorName_.clear();
}

void BTModifySelectionTool::haltWithMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->haltWithMouseUpInView(event, view);
    // With the operation cleared, currentStage reports the waiting stage again.
    selectionOperation_ = 0;
    trackingCursorName_.clear();
}

// Scrolling is allowed by default. An observer can refuse it, but just for the tool's own tracking
// view.
bool BTModifySelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event)
{
    if (!isOwnTrackingView(view)) return true;
    BTMouseTracker* observer = mouseTrackingDelegate();
    return observer ? observer->trackingViewShouldAutoscrollWithMouseEvent(view, event) : true;
}

void BTModifySelectionTool::trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate())
        observer->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
}

// One step of a drag, shared by movement, modifier changes and the release. The host's will and
// did notices enclose the change, with the flip notices nested inside the transform's. The redraw
// before the calculation covers the old outline, the one after it the new.
void BTModifySelectionTool::BTModifySelectionTool_trackMouseAtPointWithEvent(
    plat::Point imagePoint, plat::Point viewPoint, plat::Event* event)
{
    bool scaling = selectionOperation_ == 2;
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionAffineTransformKey);
    if (scaling) tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, BTSelectionFlippedHorizontallyKey);
    BTModifySelectionTool_setNeedsDisplaySelection();
    lastImagePoint_ = BTModifySelectionTool_calculateSelectionAffineTransformForPoint(imagePoint, viewPoint, event);
    // On release the second redraw is left to trackMouseUpInView, which asks for it after the
    // stage notice.
    if (!event || event->type() != plat::EventType::LeftMouseUp) BTModifySelectionTool_setNeedsDisplaySelection();
    if (scaling) tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionFlippedHorizontallyKey);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, BTSelectionAffineTransformKey);
    std::string name = "do" + BTModifySelectionTool_cursorSubnameForSelectionPart(selectionPart_) + "SelectionCursor";
    if (name != trackingCursorName_) {
        trackingCursorName_ = name;
        showTrackingCursor();
    }
}

// Expects selectionAffineTransform_ to hold the unguided move already, since the corners offered
// to the guides are computed from it.
plat::Point BTModifySelectionTool::guidedMovement(plat::Point viewPoint, plat::Event* event)
{
    plat::Point from = convertImagePointToViewPoint(lastImagePoint_);
    if (!layoutGuidingContext()) return guideMovementFromPointToPoint(from, viewPoint, true, &guidingMode_, event);
    plat::AffineTransform m = selectionToViewTransform();
    const plat::Rect& r = selectionPathBounds();
    double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
    std::array<plat::Point, 4> corners { { plat::pointApplyTransform({ minX, minY }, m),
        plat::pointApplyTransform({ minX, maxY }, m), plat::pointApplyTransform({ maxX, maxY }, m),
        plat::pointApplyTransform({ maxX, minY }, m) } };
    std::array<plat::AffineTransform, 4> reflections;
    // Each translation carries a corner onto the pointer, so it turns a snapped corner into the
    // matching pointer position. With a corner at (10, 10) and the pointer at (30, 25) the shift
    // is (20, 15), and a corner pulled to (12, 10) puts the pointer at (32, 25).
    for (size_t j = 0; j < 4; ++j)
        reflections[j] = plat::transformMakeTranslation(viewPoint.x - corners[j].x, viewPoint.y - corners[j].y);
    return guidePointsForMovement(corners, reflections, false, from, viewPoint, true, &guidingMode_, event);
}

// Sets the current transform for a pointer position and returns the position actually used, which
// becomes lastImagePoint_. Every operation starts from the base transform and not from the
// previous step, so rounding does not build up during a long drag.
plat::Point BTModifySelectionTool::BTModifySelectionTool_calculateSelectionAffineTransformForPoint(
    plat::Point p, plat::Point v, plat::Event* event)
{
    const plat::AffineTransform& b = baseSelectionAffineTransform_;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return lastImagePoint_;
    switch (selectionOperation_) {
    case 1: {
        plat::AffineTransform moved = b;
        moved.tx += p.x - startImagePoint_.x;
        moved.ty += p.y - startImagePoint_.y;
        // The plain move is stored first because guidedMovement reads it. The guided one, built
        // again from the base, then replaces it.
        selectionAffineTransform_ = moved;
        plat::Point g = guidedMovement(v, event);
        plat::Point guided = plat::pointApplyTransform(g, viewToImageTransform());
        if (!std::isfinite(guided.x) || !std::isfinite(guided.y)) guided = p;
        moved = b;
        moved.tx += guided.x - startImagePoint_.x;
        moved.ty += guided.y - startImagePoint_.y;
        selectionAffineTransform_ = moved;
        return guided;
    }
    case 2: {
        uint64_t flags = event ? event->modifierFlags() : 0;
        bool corner = selectionPart_ % 2 == 0;
        // Shift inverts the configured mode: where proportional is the primary mode, holding Shift
        // frees the axes.
        bool proportional = ((flags & BTShiftModifierFlag) != 0)
            != (corner ? isProportionalModePrimaryForCorners_ : isProportionalModePrimaryForSides_);
        const plat::Rect& r = selectionPathBounds();
        double w = r.size.width, h = r.size.height;
        plat::Point c = selectionOperationCenter_;
        plat::Size factor = deltaFactor_;
        // About the centre both sides move, so the factor doubles: dragging by 10 changes the size
        // by 20.
        if (flags & BTCommandModifierFlag) {
            c = plat::Point(plat::rectMidX(r), plat::rectMidY(r));
            factor = plat::Size(factor.width * 2, factor.height * 2);
        }
        double sx = 1, sy = 1;
        auto resize = [&](plat::Point at, bool coupled) {
            // The pointer goes back through the base and not the current transform, which changes
            // with each step. For a width of 100 and the right handle moved by 20, width is 120
            // and sx is 1.2.
            plat::Point q = plat::pointApplyTransform(at, plat::transformInvert(b));
            double width = (q.x - startSelectionPoint_.x) * factor.width + w;
            double height = (q.y - startSelectionPoint_.y) * factor.height + h;
            // These are the lengths of one image unit in path space. A smaller size is raised to
            // that length with its sign kept, so dragging across the fixed side jumps from a thin
            // outline to a thin mirrored one without passing through zero.
            double mw = inverseLength(b.a, b.b, 1), mh = inverseLength(b.c, b.d, 1);
            if (std::fabs(width) < mw) width = std::copysign(mw, width);
            if (std::fabs(height) < mh) height = std::copysign(mh, height);
            // An axis without extent cannot be resized: it keeps its factor 1.
            sx = w != 0 ? width / w : 1;
            sy = h != 0 ? height / h : 1;
            if (coupled && w != 0 && h != 0) keepAspect(selectionAspectRatioMaintainingRule_, sx, sy);
            plat::AffineTransform t = BTModifySelectionToolScaled(b, sx, sy, c);
            // If the result is not usable, the transform of the previous step stays.
            if (BTIsUsableTransform(t)) selectionAffineTransform_ = t;
        };
        // The guides take the corners from the current transform, so the unguided resize has to be
        // applied before they are asked.
        resize(p, proportional);
        if (BTModifySelectionTool_guideResizingAboutPointWithPointEventProportionallyAboutCenter(
                c, &p, event, proportional, (flags & BTCommandModifierFlag) != 0))
            resize(p, false);
        // Just the sign of the horizontal factor counts, relative to the flip at the start:
        // crossing over and back restores the original flag.
        isSelectionFlippedHorizontally_ = isBaseSelectionFlippedHorizontally_ != (sx < 0);
        return p;
    }
    case 3: {
        plat::Point c = selectionOperationCenter_;
        // The difference may be off by a full turn when the pointer crosses the negative x axis.
        // That is harmless, since both step sizes divide a full turn evenly.
        double delta
            = std::atan2(p.y - c.y, p.x - c.x) - std::atan2(startImagePoint_.y - c.y, startImagePoint_.x - c.x);
        uint64_t flags = event ? event->modifierFlags() : 0;
        double step = flags & BTShiftModifierFlag ? M_PI / 4 : flags & BTOptionModifierFlag ? M_PI / 12 : 0;
        // The total angle is rounded, not the amount of the drag. From a base of 10° a drag of 30°
        // with Shift gives 40°, which rounds to 45°, so delta becomes 35°.
        if (step != 0) {
            double theta0 = BTModifySelectionToolAngle(b, isBaseSelectionFlippedHorizontally_);
            delta = step * std::round((delta + theta0) / step) - theta0;
        }
        plat::AffineTransform t = BTModifySelectionToolRotated(b, delta, c);
        if (BTIsUsableTransform(t)) selectionAffineTransform_ = t;
        return p;
    }
    default:
        plat::log("Tracking without any operation.");
        return p;
    }
}
