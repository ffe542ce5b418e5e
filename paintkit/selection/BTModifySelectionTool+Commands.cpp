// Programmatic transforms and the commands bound to keys. Each one is an undo action of its own
// name around "Transform Selection"; a result that could not place the outline (not finite, or
// singular) changes nothing.
#include "paintkit/selection/BTModifySelectionTool.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/graphics/Geometry.h"

#include <cmath>

namespace {

// The angle of a transform with its flip, in [0, 2π).
double angleOf(const plat::AffineTransform& t, bool flipped)
{
    // The angle is the direction in which the transform sends the x axis, that is the vector (a,
    // b).
    double y = t.b, x = t.a;
    double offset = 0;
    // With the x axis collapsed to nothing, the y axis (c, d) stands in. It runs a quarter turn
    // ahead, so π/2 comes off: c = -1, d = 0 gives atan2 = π and a result of π/2.
    if (t.a == 0 && t.b == 0) {
        y = t.d;
        x = t.c;
        offset = -M_PI / 2;
    }
    // A horizontal flip reverses the x axis, and turning the vector round takes that half turn out
    // again. A plain mirror with a = -1 and the flag set thus reads as 0, not π.
    if (flipped) {
        y = -y;
        x = -x;
    }
    double theta = std::atan2(y, x) + offset;
    while (theta < 0) theta += 2 * M_PI;
    while (theta >= 2 * M_PI) theta -= 2 * M_PI;
    return theta;
}

} // namespace

double BTModifySelectionToolAngle(const plat::AffineTransform& transform, bool flipped)
{
    return angleOf(transform, flipped);
}

// Applies `b` first and then the turn, so `c` is a point in the transform's output space and stays
// where it is. The identity turned by π/2 about (10, 0) gives tx = 10 and ty = -10, which sends
// (10, 0) back to (10, 0).
plat::AffineTransform BTModifySelectionToolRotated(const plat::AffineTransform& b, double radians, plat::Point c)
{
    double cs = std::cos(radians), sn = std::sin(radians);
    return { b.a * cs - b.b * sn, b.b * cs + b.a * sn, b.c * cs - b.d * sn, b.d * cs + b.c * sn,
        b.tx * cs - b.ty * sn + (1 - cs) * c.x + sn * c.y, b.ty * cs + b.tx * sn + (1 - cs) * c.y - sn * c.x };
}

// Scales before `b` applies, so here `c` is in the path's own coordinates, unlike in the rotation
// above, and the factors follow the selection's own axes even when it is turned. The identity
// scaled by sx = 2 about x = 10 gets tx = -10: 10 stays at 10 and 0 goes to -10.
plat::AffineTransform BTModifySelectionToolScaled(const plat::AffineTransform& b, double sx, double sy, plat::Point c)
{
    return { b.a * sx, b.b * sx, b.c * sy, b.d * sy, b.a * (1 - sx) * c.x + b.c * (1 - sy) * c.y + b.tx,
        b.b * (1 - sx) * c.x + b.d * (1 - sy) * c.y + b.ty };
}

void BTModifySelectionTool::moveSelectionBy(plat::Size delta)
{
    if (!hasPath()) return;
    plat::AffineTransform t = selectionAffineTransform_;
    t.tx += delta.width;
    t.ty += delta.height;
    // Tested before the undo action opens, so that a refused move leaves no empty action behind.
    // The setter tests again for its other callers.
    if (!BTIsUsableTransform(t)) return;
    beginUndoAction();
    setSelectionAffineTransformFlippedHorizontally(t, isSelectionFlippedHorizontally_);
    endUndoActionWithName(std::string("Move Selection"));
}

void BTModifySelectionTool::rotateSelectionAboutCenterBy(double radians)
{
    if (!hasPath()) return;
    const plat::Rect& bounds = selectionPathBounds();
    const plat::AffineTransform& b = selectionAffineTransform_;
    // The centre of the untransformed bounds has to go through the current transform first,
    // because the rotation takes its fixed point in output space.
    plat::Point c = plat::pointApplyTransform(plat::Point(plat::rectMidX(bounds), plat::rectMidY(bounds)), b);
    plat::AffineTransform t = BTModifySelectionToolRotated(b, radians, c);
    if (!BTIsUsableTransform(t)) return;
    beginUndoAction();
    setSelectionAffineTransformFlippedHorizontally(t, isSelectionFlippedHorizontally_);
    endUndoActionWithName(std::string("Rotate Selection"));
}

void BTModifySelectionTool::scaleSelectionAboutCenterBy(plat::Size factors)
{
    if (!hasPath()) return;
    double sx = factors.width, sy = factors.height;
    const plat::Rect& bounds = selectionPathBounds();
    double mx = plat::rectMidX(bounds), my = plat::rectMidY(bounds);
    const plat::AffineTransform& b = selectionAffineTransform_;
    plat::AffineTransform t = BTModifySelectionToolScaled(b, sx, sy, plat::Point(mx, my));
    // A zero or non-finite factor would make the outline unplaceable.
    if (!BTIsUsableTransform(t)) return;
    beginUndoAction();
    // A negative width factor mirrors the selection, so the flag toggles with it. A negative
    // height factor leaves the flag alone; that mirror shows up only in the sign of the
    // determinant, which unflip() reads.
    setSelectionAffineTransformFlippedHorizontally(t, isSelectionFlippedHorizontally_ != (sx < 0));
    endUndoActionWithName(std::string("Scale Selection"));
}

void BTModifySelectionTool::flipSelectionVertically()
{
    if (!hasPath()) return;
    const plat::Rect& bounds = selectionPathBounds();
    const plat::AffineTransform& b = selectionAffineTransform_;
    // k is the lower plus the upper edge, so y becomes k - y and the bounds map onto themselves.
    // With origin 10 and height 20, k is 40, and 10 and 30 change places.
    double k = 2 * bounds.origin.y + bounds.size.height;
    plat::AffineTransform t { b.a, b.b, -b.c, -b.d, b.tx + b.c * k, b.ty + b.d * k };
    beginUndoAction();
    setSelectionAffineTransformFlippedHorizontally(t, isSelectionFlippedHorizontally_);
    endUndoActionWithName(std::string("Flip Vertically Selection"));
}

void BTModifySelectionTool::flipSelectionHorizontally()
{
    if (!hasPath()) return;
    const plat::Rect& bounds = selectionPathBounds();
    const plat::AffineTransform& b = selectionAffineTransform_;
    // The same reflection along x, x becoming k - x. This one also toggles the flag, which the
    // vertical flip does not.
    double k = 2 * bounds.origin.x + bounds.size.width;
    plat::AffineTransform t { -b.a, -b.b, b.c, b.d, b.tx + b.a * k, b.ty + b.b * k };
    beginUndoAction();
    setSelectionAffineTransformFlippedHorizontally(t, !isSelectionFlippedHorizontally_);
    endUndoActionWithName(std::string("Flip Horizontally Selection"));
}

void BTModifySelectionTool::posttransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    // The current transform applies first and `transform` after it, so `transform` works in output
    // space.
    setSelectionAffineTransformFlippedHorizontally(
        plat::transformConcat(selectionAffineTransform_, transform), isSelectionFlippedHorizontally_ != flipping);
}

void BTModifySelectionTool::pretransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    // Here `transform` applies first, in the path's own coordinates, before the current placement.
    setSelectionAffineTransformFlippedHorizontally(
        plat::transformConcat(transform, selectionAffineTransform_), isSelectionFlippedHorizontally_ != flipping);
}

void BTModifySelectionTool::setSelectionAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    // `flipping` says whether to toggle the flag, while `flipped` in the setter below is the
    // flag's final value.
    setSelectionAffineTransformFlippedHorizontally(transform, isSelectionFlippedHorizontally_ != flipping);
}

void BTModifySelectionTool::setSelectionAffineTransformFlippedHorizontally(
    const plat::AffineTransform& transform, bool flipped)
{
    // The other changes in these commands end up here, so this test covers the callers that make
    // none of their own.
    if (!hasPath() || !BTIsUsableTransform(transform)) return;
    beginUndoAction();
    // With the same matrix, at most the flag is left to set. When both are unchanged no setter is
    // called.
    if (transform == selectionAffineTransform_) {
        if (flipped != isSelectionFlippedHorizontally_)
            BTModifySelectionTool_setBaseSelectionFlippedHorizontallySelectionFlippedHorizontally(flipped, flipped);
    } else if (flipped != isSelectionFlippedHorizontally_) {
        // Matrix and flag go in through one call, and each value is passed twice, for the base and
        // for the current state.
        BTModifySelectionTool_setBaseSelectionAffineTransformHorizontalFlipSelectionAffineTransformHorizontalFlip(
            transform, flipped, transform, flipped);
    } else {
        BTModifySelectionTool_setBaseSelectionAffineTransformSelectionAffineTransform(transform, transform);
    }
    endUndoActionWithName(std::string("Transform Selection"));
}

// MARK: - Commands

void BTModifySelectionTool::finalize(plat::Object*)
{
    // Nothing is reported while an operation is under way. Otherwise the host hears that the
    // waiting stage ended, with no event and no next stage; the selection itself is not touched
    // here.
    if (selectionOperation_) return;
    if (delegate()) delegate()->toolDidFinalizeStageWithEventNextStage(this, BTWaitingToolStage, nullptr, {});
}

void BTModifySelectionTool::reset(plat::Object*)
{
    if (!hasPath()) return;
    beginUndoAction();
    // Passing the flag as its own toggle clears it in both cases, since true != true and false !=
    // false are both false.
    setSelectionAffineTransformFlippingHorizontally({}, isSelectionFlippedHorizontally_);
    endUndoActionWithName(std::string("Reset Selection"));
}

void BTModifySelectionTool::unrotate(plat::Object*)
{
    if (!hasPath()) return;
    beginUndoAction();
    // Turning back by the flip-corrected angle leaves a mirrored selection mirrored and upright
    // instead of giving it an extra half turn.
    rotateSelectionAboutCenterBy(-angleOf(selectionAffineTransform_, isSelectionFlippedHorizontally_));
    endUndoActionWithName(std::string("Unrotate Selection"));
}

void BTModifySelectionTool::unscale(plat::Object*)
{
    if (!hasPath()) return;
    const plat::AffineTransform& t = selectionAffineTransform_;
    // These are the lengths of the transformed unit axes. Both factors below are positive, so
    // rotation and mirroring survive: a = 0, b = 2 has length 2 and is scaled by 0.5. A zero
    // length falls back to 1 to avoid dividing by zero.
    double lx = std::hypot(t.a, t.b), ly = std::hypot(t.c, t.d);
    beginUndoAction();
    scaleSelectionAboutCenterBy(plat::Size(lx != 0 ? 1 / lx : 1, ly != 0 ? 1 / ly : 1));
    endUndoActionWithName(std::string("Unscale Selection"));
}

void BTModifySelectionTool::unflip(plat::Object*)
{
    if (!hasPath()) return;
    const plat::AffineTransform& t = selectionAffineTransform_;
    bool flag = isSelectionFlippedHorizontally_;
    // A negative determinant means an odd number of mirrors. Where it disagrees with the flag,
    // there is a vertical mirror too: flipped both ways, a = d = -1 has a positive determinant but
    // the flag set, so this is true. A half turn has the same matrix with the flag clear and is
    // left alone.
    bool mirrored = (t.a * t.d < t.b * t.c) != flag;
    if (!flag && !mirrored) return;
    const plat::Rect& bounds = selectionPathBounds();
    double kx = 2 * bounds.origin.x + bounds.size.width, ky = 2 * bounds.origin.y + bounds.size.height;
    // Picks the reflection in x, in both axes or in y that undoes the mirrors found. Each one maps
    // the path's bounds onto themselves, so the selection keeps its place.
    plat::AffineTransform reflection = flag && !mirrored ? plat::AffineTransform { -1, 0, 0, 1, kx, 0 }
        : flag                                           ? plat::AffineTransform { -1, 0, 0, -1, kx, ky }
                                                         : plat::AffineTransform { 1, 0, 0, -1, 0, ky };
    beginUndoAction();
    // Toggling by `flag` itself always leaves the flag clear.
    pretransformSelectionUsingAffineTransformFlippingHorizontally(reflection, flag);
    endUndoActionWithName(std::string("Unflip Selection"));
}

void BTModifySelectionTool::rotateBy90DegreesCounterClockwise(plat::Object*) { rotateSelectionAboutCenterBy(M_PI / 2); }
void BTModifySelectionTool::rotateBy90DegreesClockwise(plat::Object*) { rotateSelectionAboutCenterBy(-M_PI / 2); }
void BTModifySelectionTool::flipVertically(plat::Object*) { flipSelectionVertically(); }
void BTModifySelectionTool::flipHorizontally(plat::Object*) { flipSelectionHorizontally(); }
// Nudges go 10 units and the moves below 1, in output space, so the direction does not depend on
// the selection's rotation. Up is positive y.
void BTModifySelectionTool::nudgeLeft(plat::Object*) { moveSelectionBy(plat::Size(-10, 0)); }
void BTModifySelectionTool::nudgeRight(plat::Object*) { moveSelectionBy(plat::Size(10, 0)); }
void BTModifySelectionTool::nudgeDown(plat::Object*) { moveSelectionBy(plat::Size(0, -10)); }
void BTModifySelectionTool::nudgeUp(plat::Object*) { moveSelectionBy(plat::Size(0, 10)); }
void BTModifySelectionTool::moveLeft(plat::Object*) { moveSelectionBy(plat::Size(-1, 0)); }
void BTModifySelectionTool::moveRight(plat::Object*) { moveSelectionBy(plat::Size(1, 0)); }
void BTModifySelectionTool::moveDown(plat::Object*) { moveSelectionBy(plat::Size(0, -1)); }
void BTModifySelectionTool::moveUp(plat::Object*) { moveSelectionBy(plat::Size(0, 1)); }
