/*
 * Carries out geometry edits on one object: a request goes to the adaptor, which answers with the
 * values the object allows, and those are written through the object's mutable geometry. Requests
 * that name a position or a single side are first turned into a delta or a full size from the
 * current geometry. Edits run through named(), or through moveBy for free moves, also give the
 * undo step its name; the setters of whole values near the end mostly write without naming.
 * Results are written in one setter call, so size, transform and flip change together.
 */
#include "deckcore/node/KXGeometryBehaviorApplier.h"

#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"
#include "platform/foundation/UndoManager.h"

QUOR_DEFINE_CLASS(KXGeometryBehaviorApplier, "KXGeometryBehaviorApplier")

plat::Ref<KXGeometryBehaviorApplier> KXGeometryBehaviorApplier::applierWithGeometryBehaviorAdaptor(
    KXGenericGeometryBehaviorAdaptor* adaptor)
{
    // An adaptor without an object yields no applier, and so does an object whose geometry can't
    // be changed. The methods rely on these checks and use geometry_ without testing it.
    if (!adaptor || !adaptor->quorObject()) return {};
    plat::Ref<plat::Object> geometry(
        adaptor->quorObject()->queryQuorInterface(KXMutableGeometryAttributes::protocol()));
    if (!geometry || !plat::query<KXMutableGeometryAttributes>(geometry.get())) return {};
    return plat::make<KXGeometryBehaviorApplier>(adaptor, geometry.get());
}

KXGeometryBehaviorApplier::KXGeometryBehaviorApplier(KXGenericGeometryBehaviorAdaptor* adaptor, plat::Object* geometry)
    : adaptor_(adaptor)
    , geometryObject_(geometry)
    , geometry_(plat::query<KXMutableGeometryAttributes>(geometry))
{
}

KXGeometryBehaviorApplier::~KXGeometryBehaviorApplier() = default;

plat::UndoManager* KXGeometryBehaviorApplier::undoManager() const
{
    // Null for an object that has no undo manager, such as a node under the generic support; edits
    // then go ahead without a name.
    KXNode* object = adaptor_->quorObject();
    return object ? object->undoManager() : nullptr;
}

// Runs the edit at once and does not store it, which is why the callers' lambdas may capture their
// parameters and locals by reference.
template <class Edit> void KXGeometryBehaviorApplier::named(const char* undoName, Edit edit)
{
    // The adaptor holds its applier only weakly, and the edit may make the last holder let go.
    // Without this reference the second undoManager() call could read a destroyed object.
    plat::Ref<KXGeometryBehaviorApplier> keep(this);
    const std::string name = KXLocalizedUndoActionName(undoName);
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(name);
    edit();
    // Named again because the setters called by the edit may have set a name of their own; the
    // last one set counts. The manager is asked for afresh, since the edit can change what the
    // object answers.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(name);
}

// MARK: Frames

void KXGeometryBehaviorApplier::resizeFrameProportionallyBy(
    double factor, plat::Point relativePoint, bool follow, Context context)
{
    // Size and transform belong together: for an unrotated, unscaled frame that grows from 100 to
    // 200 wide about its centre, tx has to drop by 50. Writing only one of them would shift the
    // object.
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        bool flipped = false;
        adaptor_->adaptResizingFrameProportionallyBy(factor, relativePoint, follow, context, &size, &t, &flipped);
        geometry_->setSizeAffineTransformFlippedHorizontally(size, t, flipped);
    });
}

void KXGeometryBehaviorApplier::resizeFrameBy(
    plat::Size factors, plat::Point relativePoint, bool follow, int32_t request, int32_t rule, Context context)
{
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        bool flipped = false;
        // When resizing or scaling by factors the adaptor also reports a flip, which is written
        // along with the rest. The variants that take a target get no flip back and use the setter
        // without one.
        adaptor_->adaptResizingFrameBy(factors, relativePoint, follow, request, rule, context, &size, &t, &flipped);
        geometry_->setSizeAffineTransformFlippedHorizontally(size, t, flipped);
    });
}

void KXGeometryBehaviorApplier::resizeFrameTo(plat::Size target, plat::Point relativePoint, bool follow,
    int32_t request, int32_t rule, Context context, bool force)
{
    // The target is in displayed units, unlike that of resizeTo. For an object of width 100 and
    // width scale 2, a target of 300 here asks for 300 on the card, while 300 passed to resizeTo
    // asks for a width that shows as 600.
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        adaptor_->adaptResizingFrameTo(target, relativePoint, follow, request, rule, context, force, &size, &t);
        geometry_->setSizeAffineTransform(size, t);
    });
}

void KXGeometryBehaviorApplier::resizeFrameToHeight(
    double height, plat::Point relativePoint, bool follow, int32_t request, Context context)
{
    // Only one side is given, so there is no rule to pass; the request alone says whether the
    // width follows.
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        adaptor_->adaptResizingFrameToHeight(height, relativePoint, follow, request, context, &size, &t);
        geometry_->setSizeAffineTransform(size, t);
    });
}

void KXGeometryBehaviorApplier::resizeFrameToWidth(
    double width, plat::Point relativePoint, bool follow, int32_t request, Context context)
{
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        adaptor_->adaptResizingFrameToWidth(width, relativePoint, follow, request, context, &size, &t);
        geometry_->setSizeAffineTransform(size, t);
    });
}

// MARK: Rotation, skew, flips

void KXGeometryBehaviorApplier::rotateBy(double radians, plat::Point relativePoint, Context context)
{
    // The adaptor returns the complete new transform, not a rotation to be added, so the setter
    // replaces the old one.
    named(
        "Rotation", [&] { geometry_->setAffineTransform(adaptor_->adaptRotationBy(radians, relativePoint, context)); });
}

void KXGeometryBehaviorApplier::rotateTo(double radians, plat::Point relativePoint, Context context)
{
    named(
        "Rotation", [&] { geometry_->setAffineTransform(adaptor_->adaptRotationTo(radians, relativePoint, context)); });
}

void KXGeometryBehaviorApplier::skewBy(double radians, Context context)
{
    named("Skew", [&] { geometry_->setAffineTransform(adaptor_->adaptSkewingBy(radians, context)); });
}

void KXGeometryBehaviorApplier::skewTo(double radians, Context context)
{
    named("Skew", [&] { geometry_->setAffineTransform(adaptor_->adaptSkewingTo(radians, context)); });
}

void KXGeometryBehaviorApplier::flipVertically(Context context)
{
    named("Vertical Flip", [&] { geometry_->setAffineTransform(adaptor_->adaptFlippingVertically(context)); });
}

void KXGeometryBehaviorApplier::flipHorizontally(Context context)
{
    // The flag has to travel with the matrix, which can't tell the cases apart: a = -1, d = 1 is a
    // horizontal flip, but equally a vertical flip followed by a half turn.
    named("Horizontal Flip", [&] {
        plat::AffineTransform t;
        bool flipped = false;
        adaptor_->adaptFlippingHorizontally(context, &t, &flipped);
        geometry_->setAffineTransformFlippedHorizontally(t, flipped);
    });
}

void KXGeometryBehaviorApplier::setFlippedVertically(bool flipped, Context context)
{
    // flipVertically toggles, so it is called only when the state differs. A request that already
    // holds writes nothing and leaves the undo name alone.
    if (flipped != geometry_->isFlippedVertically()) flipVertically(context);
}

void KXGeometryBehaviorApplier::setFlippedHorizontally(bool flipped, Context context)
{
    if (flipped != geometry_->isFlippedHorizontally()) flipHorizontally(context);
}

// MARK: Scale

void KXGeometryBehaviorApplier::sizeScaleTo(
    plat::Size scale, plat::Point relativePoint, int32_t request, int32_t rule, Context context)
{
    named("Scale", [&] {
        geometry_->setAffineTransform(
            adaptor_->adaptSizeScalingToAboutRelativePoint(scale, relativePoint, request, rule, context));
    });
}

void KXGeometryBehaviorApplier::heightScaleTo(double scale, plat::Point relativePoint, int32_t request, Context context)
{
    named("Scale", [&] {
        // The current width scale fills the other axis, and the height rule makes the new value
        // decide. From scales (2, 1), a height scale of 3 asks for (2, 3); with the ratio kept the
        // width becomes 6, limits aside. Under the smaller-change rule the unchanged width would
        // win instead.
        geometry_->setAffineTransform(adaptor_->adaptSizeScalingToAboutRelativePoint(
            { geometry_->widthScale(), scale }, relativePoint, request, KXAspectRatioMaintainingRuleHeight, context));
    });
}

void KXGeometryBehaviorApplier::widthScaleTo(double scale, plat::Point relativePoint, int32_t request, Context context)
{
    named("Scale", [&] {
        geometry_->setAffineTransform(adaptor_->adaptSizeScalingToAboutRelativePoint(
            { scale, geometry_->heightScale() }, relativePoint, request, KXAspectRatioMaintainingRuleWidth, context));
    });
}

void KXGeometryBehaviorApplier::sizeScaleProportionallyBy(double factor, plat::Point relativePoint, Context context)
{
    named("Scale", [&] {
        plat::AffineTransform t;
        bool flipped = false;
        adaptor_->adaptSizeScalingProportionallyByAboutRelativePoint(factor, relativePoint, context, &t, &flipped);
        geometry_->setAffineTransformFlippedHorizontally(t, flipped);
    });
}

void KXGeometryBehaviorApplier::sizeScaleBy(
    plat::Size factors, plat::Point relativePoint, int32_t request, int32_t rule, Context context)
{
    named("Scale", [&] {
        plat::AffineTransform t;
        bool flipped = false;
        adaptor_->adaptSizeScalingByAboutRelativePoint(factors, relativePoint, request, rule, context, &t, &flipped);
        geometry_->setAffineTransformFlippedHorizontally(t, flipped);
    });
}

// MARK: Moves

void KXGeometryBehaviorApplier::moveBy(plat::Size delta, Context context)
{
    // A move of several objects is one step: its name is registered with it, so that undoing and
    // redoing it name it again after the geometry's own registrations.
    plat::Ref<KXGeometryBehaviorApplier> keep(this);
    const std::string name = KXLocalizedUndoActionName("Move");
    // Undo runs registrations in reverse order, so the naming has to be registered before the
    // transform is set in order to run after it.
    if (plat::UndoManager* undo = undoManager()) setMultipleActionsName(undo, name);
    geometry_->setAffineTransform(adaptor_->adaptMovingBy(delta, context));
    // The registered name serves later undo and redo; this call names the step that has just been
    // made.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(name);
}

void KXGeometryBehaviorApplier::moveHorizontallyBy(double dx, Context context)
{
    named("Move", [&] { geometry_->setAffineTransform(adaptor_->adaptMovingHorizontallyBy(dx, context)); });
}

void KXGeometryBehaviorApplier::moveVerticallyBy(double dy, Context context)
{
    named("Move", [&] { geometry_->setAffineTransform(adaptor_->adaptMovingVerticallyBy(dy, context)); });
}

namespace {
// Where the centre of the object's frame lies on the card.
plat::Point frameCenterOf(KXMutableGeometryAttributes* geometry)
{
    const plat::Size size = geometry->size();
    const plat::AffineTransform t = geometry->affineTransform();
    // An affine transform maps the middle of the frame to the middle of its image, so this holds
    // under rotation and skew too. For a 100 by 50 frame with a quarter turn (a 0, b 1, c -1, d 0)
    // and the offset (200, 100), the centre is (175, 150).
    return { t.a * size.width / 2 + t.c * size.height / 2 + t.tx, t.b * size.width / 2 + t.d * size.height / 2 + t.ty };
}
} // namespace

void KXGeometryBehaviorApplier::moveCenterTo(plat::Point point, Context context)
{
    // Moves are requested as card distances, so the target becomes a difference: from the centre
    // (175, 150) to (200, 150) is (25, 0). The adaptor still decides how much of it is allowed, so
    // the centre may end short of the point.
    const plat::Point center = frameCenterOf(geometry_);
    moveBy({ point.x - center.x, point.y - center.y }, context);
}

void KXGeometryBehaviorApplier::moveHorizontalCenterTo(double x, Context context)
{
    moveHorizontallyBy(x - frameCenterOf(geometry_).x, context);
}

void KXGeometryBehaviorApplier::moveVerticalCenterTo(double y, Context context)
{
    moveVerticallyBy(y - frameCenterOf(geometry_).y, context);
}

void KXGeometryBehaviorApplier::moveMinHorizontalFrameBoundTo(double x, Context context)
{
    // Measured on the rectangle round all four corners, so a rotated object is aligned by its
    // outermost corner.
    moveHorizontallyBy(x - geometry_->frameBoundingRect().minX(), context);
}

void KXGeometryBehaviorApplier::moveMaxHorizontalFrameBoundTo(double x, Context context)
{
    const plat::Rect r = geometry_->frameBoundingRect();
    // The far edge is origin plus size: with bounds from 40 to 140 and a target of 200, the object
    // moves by 60.
    moveHorizontallyBy(x - (r.origin.x + r.size.width), context);
}

void KXGeometryBehaviorApplier::moveMinVerticalFrameBoundTo(double y, Context context)
{
    moveVerticallyBy(y - geometry_->frameBoundingRect().origin.y, context);
}

void KXGeometryBehaviorApplier::moveMaxVerticalFrameBoundTo(double y, Context context)
{
    const plat::Rect r = geometry_->frameBoundingRect();
    moveVerticallyBy(y - (r.origin.y + r.size.height), context);
}

void KXGeometryBehaviorApplier::moveFrameBoundingRectOriginTo(plat::Point point, Context context)
{
    // This origin is not the transform's offset once the object is turned. The quarter-turned
    // frame from the centre example has its offset at (200, 100) but its bounding origin at (150,
    // 100).
    const plat::Rect r = geometry_->frameBoundingRect();
    moveBy({ point.x - r.origin.x, point.y - r.origin.y }, context);
}

// MARK: Resizing about a relative point

void KXGeometryBehaviorApplier::resizeProportionallyBy(double factor, plat::Point relativePoint, Context context)
{
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        bool flipped = false;
        adaptor_->adaptResizingProportionallyByAboutRelativePoint(factor, relativePoint, context, &size, &t, &flipped);
        geometry_->setSizeAffineTransformFlippedHorizontally(size, t, flipped);
    });
}

void KXGeometryBehaviorApplier::resizeBy(
    plat::Size factors, plat::Point relativePoint, int32_t request, int32_t rule, Context context)
{
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        bool flipped = false;
        adaptor_->adaptResizingByAboutRelativePoint(
            factors, relativePoint, request, rule, context, &size, &t, &flipped);
        geometry_->setSizeAffineTransformFlippedHorizontally(size, t, flipped);
    });
}

void KXGeometryBehaviorApplier::resizeTo(
    plat::Size target, plat::Point relativePoint, int32_t request, int32_t rule, Context context)
{
    named("Resize", [&] {
        plat::Size size;
        plat::AffineTransform t;
        adaptor_->adaptResizingToAboutRelativePoint(target, relativePoint, request, rule, context, &size, &t);
        geometry_->setSizeAffineTransform(size, t);
    });
}

void KXGeometryBehaviorApplier::resizeToHeight(
    double height, plat::Point relativePoint, int32_t request, Context context)
{
    // The current width completes the target and the height rule lets the new height lead. For a
    // 200 by 100 object, a height of 50 asks for 200 by 50, which becomes 100 by 50 when the ratio
    // is kept.
    resizeTo({ geometry_->width(), height }, relativePoint, request, KXAspectRatioMaintainingRuleHeight, context);
}

void KXGeometryBehaviorApplier::resizeToWidth(double width, plat::Point relativePoint, int32_t request, Context context)
{
    resizeTo({ width, geometry_->height() }, relativePoint, request, KXAspectRatioMaintainingRuleWidth, context);
}

// MARK: Whole values

void KXGeometryBehaviorApplier::setSizeAffineTransformFlippedHorizontally(
    plat::Size size, const plat::AffineTransform& transform, bool flipped, Context context)
{
    named("Change Geometry", [&] {
        // The adaptor reads the wanted values from these variables and writes the allowed ones
        // back into them, so it needs copies of the constant arguments.
        plat::Size s = size;
        plat::AffineTransform t = transform;
        bool f = flipped;
        adaptor_->adaptSizeAffineTransform(&s, &t, &f, context);
        geometry_->setSizeAffineTransformFlippedHorizontally(s, t, f);
    });
}

void KXGeometryBehaviorApplier::setAffineTransformFlippedHorizontally(
    const plat::AffineTransform& transform, bool flipped, Context context)
{
    plat::AffineTransform t = transform;
    bool f = flipped;
    adaptor_->adaptAffineTransform(&t, &f, context);
    geometry_->setAffineTransformFlippedHorizontally(t, f);
}

void KXGeometryBehaviorApplier::setAffineTransform(const plat::AffineTransform& transform, Context context)
{
    plat::AffineTransform t = transform;
    // A null flip tells the adaptor to skip that output, and the setter used here takes none.
    adaptor_->adaptAffineTransform(&t, nullptr, context);
    geometry_->setAffineTransform(t);
}

void KXGeometryBehaviorApplier::resizeProportionallyBy(double factor, Context context)
{
    // Only the size is written from here on, with no transform beside it, so these overloads take
    // no relative point and set no undo name.
    geometry_->setSize(adaptor_->adaptResizingProportionallyBy(factor, context));
}

void KXGeometryBehaviorApplier::resizeTo(plat::Size size, int32_t request, int32_t rule, Context context)
{
    geometry_->setSize(adaptor_->adaptResizingTo(size, request, rule, context));
}

void KXGeometryBehaviorApplier::resizeBy(plat::Size factors, int32_t request, int32_t rule, Context context)
{
    const plat::Size size = geometry_->size();
    // The factors apply to the current size, not the displayed one: 200 by 100 with factors (1.5,
    // 2) asks for 300 by 200. The limits and the aspect ratio are then dealt with in resizeTo.
    resizeTo({ size.width * factors.width, size.height * factors.height }, request, rule, context);
}

void KXGeometryBehaviorApplier::resizeToHeight(double height, int32_t request, Context context)
{
    resizeTo({ geometry_->width(), height }, request, KXAspectRatioMaintainingRuleHeight, context);
}

void KXGeometryBehaviorApplier::resizeToWidth(double width, int32_t request, Context context)
{
    resizeTo({ width, geometry_->height() }, request, KXAspectRatioMaintainingRuleWidth, context);
}

void KXGeometryBehaviorApplier::setSize(plat::Size size, Context context)
{
    // No request or rule is passed, so keeping the ratio is left to the adaptor.
    geometry_->setSize(adaptor_->adaptSize(size, context));
}
