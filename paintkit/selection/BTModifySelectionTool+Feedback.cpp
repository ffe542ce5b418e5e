// What the modify-selection tool shows: marching ants half a view unit inside the outline, the
// eight handles, the centre mark, the arm and the rotation knob; the 0.1 s timer that moves the
// ants; the areas marked for redisplay; the cursor of each part.
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/selection/BTModifySelectionTool.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/View.h"

#include <cmath>

namespace {

// In view units; rotationKnobPoint() converts it to path units.
constexpr double kKnobDistance = 27.5;
// Counterclockwise from the right in steps of 45°. The cursor code computes indexes into this
// list, so the order must stay.
const char* const kDirections[]
    = { "CenterRight", "TopRight", "TopCenter", "TopLeft", "CenterLeft", "BottomLeft", "BottomCenter", "BottomRight" };

// For a transformed axis (x, y) this is how many path units make one view unit along it; 0 for a
// collapsed axis.
double inverseLength(double x, double y)
{
    double length = std::hypot(x, y);
    return length != 0 ? 1 / length : 0;
}

// The offset that puts a square of `extent` user units on whole device pixels: 0.5 for an odd
// number of pixels, 0 for an even one.
double alignmentOffset(double extent, double scale) { return std::fmod(std::round(extent * scale) * 0.5, 1); }

} // namespace

// MARK: - Cursors

std::string BTModifySelectionTool::BTModifySelectionTool_cursorSubnameForSelectionPart(int part) const
{
    const plat::AffineTransform& t = selectionAffineTransform_;
    bool flag = isSelectionFlippedHorizontally_;
    // The rotation in eighths of a turn. Rounding can reach 8, as for 350°, where 7.8 becomes 8,
    // and the remainder brings that back to 0.
    int k = int(std::lround(BTModifySelectionToolAngle(t, flag) / (M_PI / 4))) % 8;
    if (part == 1) return "Move";
    // The knob lies in the direction of the flip-corrected angle, so k names it directly.
    if (part == 10) return std::string("Rotate") + kDirections[k];
    if (part < 2 || part > 9) return {};
    // Parts 2 to 9 run clockwise from the bottom left corner, while the directions run
    // counterclockwise. Unflipped, part 7 gives 0 (CenterRight) and part 2 gives 5 (BottomLeft);
    // flipped, left and right change places, so part 3 gives 0. Adding 8 matters because % keeps
    // the sign: part 9 gives -2, then 6.
    int g = flag ? ((part - 3) % 8 + 8) % 8 : ((7 - part) % 8 + 8) % 8;
    // The same test for a vertical mirror as in unflip(). It swaps top and bottom: TopRight, 1,
    // becomes BottomRight, 7, and 0 stays 0.
    if (flag != (t.a * t.d < t.b * t.c)) g = (8 - g) % 8;
    g = (g + k) % 8;
    return std::string("Resize") + kDirections[g];
}

plat::Ref<plat::Cursor> BTModifySelectionTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t)
{
    if (!selectionPath_) return nullptr;
    // The name is empty for a point on no part, which gives no cursor. Otherwise it forms a key
    // such as "willResizeTopLeftSelectionCursor".
    std::string name = BTModifySelectionTool_cursorSubnameForSelectionPart(
        selectionPartAtImagePoint(convertViewPointToImagePoint(point)));
    if (name.empty()) return nullptr;
    return plat::Ref<plat::Cursor>(cursorForKey("will" + name + "SelectionCursor"));
}

// MARK: - Drawing

std::vector<std::string> BTModifySelectionTool::activeFeedbackLayersForDrawing()
{
    return { BTSelectionFeedbackLayer };
}

std::set<std::string> BTModifySelectionTool::activeFeedbackLayers() { return { BTSelectionFeedbackLayer }; }

bool BTModifySelectionTool::isFeedbackLayerActive(const std::string& layer)
{
    return layer == BTSelectionFeedbackLayer;
}

plat::Point BTModifySelectionTool::rotationKnobPoint()
{
    // The result is in path coordinates and still has to go through this transform. With m.a = 2
    // and m.b = 0, e is 0.5 and the knob sits 13.75 path units, or 27.5 view units, beyond the
    // edge.
    plat::AffineTransform m = selectionToViewTransform();
    double e = inverseLength(m.a, m.b);
    if (e == 0) e = 1;
    const plat::Rect& r = selectionPathBounds();
    // A flipped selection has the knob at its left edge, which the mirror then shows on the side
    // where the right edge was.
    double x = isSelectionFlippedHorizontally_ ? r.origin.x - kKnobDistance * e
                                               : r.origin.x + r.size.width + kKnobDistance * e;
    return plat::Point(x, plat::rectMidY(r));
}

void BTModifySelectionTool::draw_BTSelectionFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!selectionPath_ || !context) return;
    plat::AffineTransform m = selectionToViewTransform();
    const plat::Rect& r = selectionPathBounds();
    double minX = r.origin.x, minY = r.origin.y, w = r.size.width, h = r.size.height;

    // The ants, half a view unit inside the outline.
    double ix = 0.5 * inverseLength(m.a, m.b), iy = 0.5 * inverseLength(m.c, m.d);
    plat::Rect inset(minX + ix, minY + iy, w - 2 * ix, h - 2 * iy);
    context->saveGState();
    // A selection no more than one view unit wide or high has no room for ants; the handles and
    // arm are still drawn.
    if (inset.size.width > 0 && inset.size.height > 0) {
        double kx = w != 0 ? inset.size.width / w : 1, ky = h != 0 ? inset.size.height / h : 1;
        // Maps the path's bounds onto the inset ones. For minX = 10, w = 100 and ix = 0.5, kx is
        // 0.99 and the offset 0.6, so 10 goes to 10.5 and 110 to 109.5.
        plat::AffineTransform toInset { kx, 0, 0, ky, inset.origin.x - minX * kx, inset.origin.y - minY * ky };
        plat::AffineTransform toView = plat::transformConcat(toInset, m);
        auto outline = plat::MutablePath::create();
        // The points are transformed here, not the context, so line width and dashes keep their
        // size in view units however the selection is scaled.
        outline->addPath(*selectionPath_, &toView);
        // The two patterns fill each other's gaps over a period of 8: with the red phase 5 ahead,
        // white covers 0 to 3 and red 3 to 8. Changing a length means changing that shift too.
        static constexpr double kWhite[] = { 3, 5 }, kRed[] = { 5, 3 };
        context->setLineWidth(1);
        context->beginPath();
        context->addPath(*outline);
        context->setRGBStrokeColor(1, 1, 1, 1);
        context->setLineDash(selectionFeedbackLineDashPhase_, kWhite);
        context->strokePath();
        context->addPath(*outline);
        context->setRGBStrokeColor(1, 0, 0, 1);
        context->setLineDash(selectionFeedbackLineDashPhase_ + 5, kRed);
        context->strokePath();
        // Back to solid lines for the arm and the handles.
        context->setLineDash(0, {});
    }

    // Points aligned to the device pixels: a square of `extent` user units lands on whole pixels.
    plat::AffineTransform ctm = context->getCTM();
    plat::AffineTransform device = plat::transformConcat(m, ctm);
    plat::AffineTransform fromDevice = plat::transformInvert(ctm);
    double scaleX = std::hypot(ctm.a, ctm.b), scaleY = std::hypot(ctm.c, ctm.d);
    // Takes a point in path coordinates and returns one in view coordinates. `centres` puts it on
    // a pixel centre, for a thin line, instead of fitting a square.
    auto aligned = [&](plat::Point p, double extent, bool centres) {
        double ox = centres ? 0.5 : alignmentOffset(extent, scaleX),
               oy = centres ? 0.5 : alignmentOffset(extent, scaleY);
        plat::Point d = plat::pointApplyTransform(p, device);
        // At scale 1 an extent of 3 has the offset 0.5, so 10.2 becomes 10.5 and the square covers
        // 9 to 12. The 0.0001 keeps near ties from jumping: 10 and 9.99999 both give 10.5.
        return plat::pointApplyTransform(
            plat::Point(std::round(d.x + 0.0001 + ox) - ox, std::round(d.y + 0.0001 + oy) - oy), fromDevice);
    };
    plat::Point mid(minX + w / 2, minY + h / 2);
    plat::Point centre = aligned(mid, 0, true);
    plat::Point mark = aligned(mid, 3, false);
    plat::Point armEnd, knob;
    // During operation 3 the arm and knob follow the last tracked point, without alignment. The
    // redisplay code below makes the same choice and must stay in step.
    if (isTracking_ && selectionOperation_ == 3) {
        armEnd = knob = convertImagePointToViewPoint(lastImagePoint_);
    } else {
        plat::Point k = rotationKnobPoint();
        armEnd = aligned(k, 0, true);
        knob = aligned(k, 7, false);
    }
    context->setLineWidth(1);
    context->setRGBStrokeColor(1, 0, 0, 0.7);
    context->beginPath();
    context->moveToPoint(centre);
    context->addLineToPoint(armEnd);
    context->strokePath();
    context->setRGBFillColor(1, 0, 0, 0.7);
    context->fillRect(plat::Rect(mark.x - 1.5, mark.y - 1.5, 3, 3));

    context->setLineWidth(2);
    context->setRGBStrokeColor(1, 0, 0, 1);
    context->setRGBFillColor(1, 1, 1, 1);
    double maxX = minX + w, maxY = minY + h, midX = mid.x, midY = mid.y;
    // In the order of parts 2 to 9 in the cursor code.
    const plat::Point handles[] = { { minX, minY }, { minX, midY }, { minX, maxY }, { midX, maxY }, { maxX, maxY },
        { maxX, midY }, { maxX, minY }, { midX, minY } };
    // The 2-unit stroke round the 5-unit square reaches from 1.5 to 3.5 units off the centre, so
    // it meets the filled 3-unit square and makes 7 units overall, the extent used for alignment.
    auto drawKnob = [&](plat::Point at) {
        context->fillRect(plat::Rect(at.x - 1.5, at.y - 1.5, 3, 3));
        context->strokeRect(plat::Rect(at.x - 2.5, at.y - 2.5, 5, 5));
    };
    for (plat::Point handle : handles) drawKnob(aligned(handle, 7, false));
    drawKnob(knob);
    context->restoreGState();
}

// MARK: - Redisplay

void BTModifySelectionTool::invalidate(const plat::Rect& viewRect, double margin)
{
    // A null or non-finite rectangle has no area that could be marked, so it is dropped before the
    // rounding.
    if (!view() || plat::rectIsNull(viewRect) || !plat::rectIsFinite(viewRect)) return;
    view()->setNeedsDisplayInRect(plat::rectIntegral(plat::rectInset(viewRect, -margin, -margin)));
}

void BTModifySelectionTool::BTModifySelectionTool_setNeedsDisplaySelectionPath()
{
    if (!isViewInvalidationEnabled() || !selectionPath_) return;
    plat::AffineTransform m = selectionToViewTransform();
    auto mapped = plat::MutablePath::create();
    // The outline's own box is enough for the ants, since they are drawn inside it.
    mapped->addPath(*selectionPath_, &m);
    invalidate(CGEPathGetPathBoundingBox(mapped.get()), 0.05);
}

void BTModifySelectionTool::BTModifySelectionTool_setNeedsDisplaySelection()
{
    if (!isViewInvalidationEnabled() || !selectionPath_ || !view()) return;
    // Repeats the geometry of the drawing code, so a change there belongs here too. It marks the
    // place of the current state only; a change that moves the feedback needs a call before it and
    // one after.
    BTModifySelectionTool_setNeedsDisplaySelectionPath();
    plat::AffineTransform m = selectionToViewTransform();
    plat::View* v = view();
    plat::Size unit = v->convertSizeFromView(plat::Size(1, 1), nullptr);
    double ox = alignmentOffset(7, std::fabs(unit.width)), oy = alignmentOffset(7, std::fabs(unit.height));
    // Unlike its namesake in the drawing code, this takes a point already in view coordinates and
    // rounds it by way of the view's own conversions, as no graphics context is used here.
    auto aligned = [&](plat::Point p, double offsetX, double offsetY) {
        plat::Point w = v->convertPointToView(p, nullptr);
        return v->convertPointFromView(
            plat::Point(std::round(w.x + 0.0001 + offsetX) - offsetX, std::round(w.y + 0.0001 + offsetY) - offsetY),
            nullptr);
    };
    const plat::Rect& r = selectionPathBounds();
    double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
    double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    const plat::Point handles[] = { { minX, minY }, { minX, midY }, { minX, maxY }, { midX, maxY }, { maxX, maxY },
        { maxX, midY }, { maxX, minY }, { midX, minY } };
    for (plat::Point handle : handles) {
        plat::Point at = aligned(plat::pointApplyTransform(handle, m), ox, oy);
        invalidate(plat::Rect(at.x - 3.5, at.y - 3.5, 7, 7), 0.05);
    }
    plat::Point centre = aligned(plat::pointApplyTransform(plat::Point(midX, midY), m), 0.5, 0.5);
    plat::Point armEnd, knob;
    if (isTracking_ && selectionOperation_ == 3) {
        armEnd = knob = convertImagePointToViewPoint(lastImagePoint_);
    } else {
        plat::Point k = plat::pointApplyTransform(rotationKnobPoint(), m);
        armEnd = aligned(k, 0.5, 0.5);
        knob = aligned(k, ox, oy);
    }
    // The arm can point any way, so the corners are sorted. A level or upright arm gives a
    // rectangle with no height or width; the margin of 0.55 covers half the line width and a
    // little more.
    plat::Rect arm(std::min(centre.x, armEnd.x), std::min(centre.y, armEnd.y), std::fabs(armEnd.x - centre.x),
        std::fabs(armEnd.y - centre.y));
    invalidate(arm, 0.55);
    invalidate(plat::Rect(knob.x - 3.5, knob.y - 3.5, 7, 7), 0.05);
}

// MARK: - The ants' timer

void BTModifySelectionTool::BTModifySelectionTool_startSelectionFeedbackLineDashPhaseTimer()
{
    // One timer at a time; a second would make the ants run twice as fast.
    if (selectionFeedbackLineDashPhaseTimer_) return;
    // The timer's block holds the tool weakly, so a running timer does not keep it alive.
    plat::WeakRef<BTModifySelectionTool> weak(this);
    plat::Date first { plat::Clock::now().sinceReferenceDate + 0.1 };
    plat::Ref<plat::Timer> timer = plat::Timer::make(first, 0.1, [weak](plat::Timer* fired) {
        if (plat::Ref<BTModifySelectionTool> tool = weak.lock())
            tool->BTModifySelectionTool_selectionFeedbackLineDashPhaseTimerFireMethod(fired);
    });
    if (!timer) return;
    plat::RunLoop* loop = plat::RunLoop::current();
    // The default mode alone would stop the ants during mouse tracking and while a modal panel is
    // open.
    for (const char* mode : { plat::DefaultRunLoopMode, plat::EventTrackingRunLoopMode, plat::ModalPanelRunLoopMode })
        loop->addTimer(timer.get(), mode);
    selectionFeedbackLineDashPhaseTimer_ = timer;
}

void BTModifySelectionTool::BTModifySelectionTool_stopSelectionFeedbackLineDashPhaseTimer()
{
    if (!selectionFeedbackLineDashPhaseTimer_) return;
    selectionFeedbackLineDashPhaseTimer_->invalidate();
    // Clearing the reference lets the start method make a new timer later.
    selectionFeedbackLineDashPhaseTimer_ = nullptr;
}

void BTModifySelectionTool::BTModifySelectionTool_selectionFeedbackLineDashPhaseTimerFireMethod(plat::Object*)
{
    // The dashes repeat every 8 units, so at one unit per 0.1 s the pattern comes round every 0.8
    // s. The phase is not wrapped.
    selectionFeedbackLineDashPhase_ += 1;
    // The handles, arm and knob do not change with the phase, so the outline alone is marked.
    BTModifySelectionTool_setNeedsDisplaySelectionPath();
}
