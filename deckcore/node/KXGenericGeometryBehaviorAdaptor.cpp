/*
 * Works out the size and transform a node would take for a requested resize, scale, move,
 * rotation, skew or flip, and hands back the result without changing the node. Sizes and scales
 * are first reduced to a target that keeps or breaks the aspect ratio, then clamped between the
 * node's minimum and maximum. Transforms go to a KXGeometryTransformAdaptation built from the
 * current geometry and permissions. The "about relative point" methods combine both steps, and the
 * frame methods on top choose whether a frame change becomes a new size or a new scale. An applier
 * is created on demand and held weakly.
 */
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"

#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXMutableGeometryBehaviorAttributesImplementation.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/NSObject+KXValueConstraints.h"
#include "deckcore/util/geometry/KXGeometryText.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXGenericGeometryBehaviorAdaptor, "KXGenericGeometryBehaviorAdaptor", [](plat::Class& c) {
    c.adopt(KXWeakReferencer::protocol());
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXGeometryBehaviorAdapting::protocol());
    // Ties the class to the static factory below, which wraps the node it is given and ignores its
    // second argument.
    KXRegisterQuorImplementationFactory(c, &KXGenericGeometryBehaviorAdaptor::quorImplementationWithNodeUnit);
})

namespace {
// Geometry values are single-precision: every size the adaptor answers is narrowed.
plat::Size f(plat::Size s) { return { float(s.width), float(s.height) }; }

// The minimum is tested first, so it wins for a value below both bounds if they are ever crossed.
// NaN fails both tests and comes back unchanged.
float clampValue(float v, float minimum, float maximum)
{
    if (v < minimum) return minimum;
    if (v > maximum) return maximum;
    return v;
}

// Reads the constraint as text and parses it. A value that is not a string, or a parsed size with
// one infinite or NaN side, gives a default Size, so one bad side also discards the good one.
plat::Size sizeLimit(KXNode* object, const char* limit)
{
    plat::Value value = quorConstraintValueForAttribute(object, limit, "quorSize");
    if (!value.isString()) return {};
    plat::Size size = KXSizeFromString(value.asString());
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return {};
    return size;
}

// Out parameters are optional throughout the adaptor; going through this helper lets a caller pass
// null for a result it does not want.
template <class T> void put(T* out, const T& value)
{
    if (out) *out = value;
}
} // namespace

plat::Ref<plat::Object> KXGenericGeometryBehaviorAdaptor::quorImplementationWithNodeUnit(KXNode* node, plat::Object*)
{
    return adaptorWithQuorObject(node);
}

// Succeeds only when the node answers both interfaces. A null node leaves the outputs untouched,
// but a half-found pair is still written, so callers must go by the returned bool and not by one
// of the references.
bool KXGenericGeometryBehaviorAdaptor::attributeObjectsOf(
    KXNode* object, plat::Ref<plat::Object>* geometry, plat::Ref<plat::Object>* behavior)
{
    if (!object) return false;
    // Kept from the first query on: the second may change what the node caches.
    *geometry = plat::Ref<plat::Object>(object->queryQuorInterface(KXGeometryAttributes::protocol()));
    *behavior = plat::Ref<plat::Object>(object->queryQuorInterface(KXGeometryBehaviorAttributes::protocol()));
    return *geometry && *behavior;
}

// Both attribute objects must answer their interface: geometry_ and behavior_ are used later
// without a null check. The initialisers read the parameters and not other members, so they do not
// depend on the order in which the members are declared.
KXGenericGeometryBehaviorAdaptor::KXGenericGeometryBehaviorAdaptor(
    KXNode* object, plat::Object* geometry, plat::Object* behavior)
    : object_(object)
    , geometryObject_(geometry)
    , behaviorObject_(behavior)
    , geometry_(plat::query<KXGeometryAttributes>(geometry))
    , behavior_(plat::query<KXGeometryBehaviorAttributes>(behavior))
{
}

// The applier may outlive the adaptor. Without this call it would keep a pointer to a destroyed
// referencer.
KXGenericGeometryBehaviorAdaptor::~KXGenericGeometryBehaviorAdaptor()
{
    if (applier_) applier_->unregisterWeakReferencer(this);
}

// Creates the applier at the first request and shares it while it lives. Only a plain pointer is
// remembered, so the returned reference is what keeps the applier alive; once it is gone, the next
// call creates another.
plat::Ref<KXGeometryBehaviorApplier> KXGenericGeometryBehaviorAdaptor::queryGeometryBehaviorApplier()
{
    if (applier_) return plat::Ref<KXGeometryBehaviorApplier>(applier_);
    auto applier = KXGeometryBehaviorApplier::applierWithGeometryBehaviorAdaptor(this);
    if (!applier) return {};
    applier_ = applier.get();
    // Registration must accompany the stored pointer: dereferenceObject is what resets applier_,
    // and without it the next query would wrap a dangling pointer.
    applier_->registerWeakReferencer(this);
    return applier;
}

// The identity test keeps a notice about some other object from dropping the current applier.
void KXGenericGeometryBehaviorAdaptor::dereferenceObject(KXWeaklyReferencedObject* object)
{
    if (object == applier_) applier_ = nullptr;
}

// MARK: Limits and preferences

plat::Size KXGenericGeometryBehaviorAdaptor::minSize() const { return sizeLimit(object_.get(), "Min"); }

plat::Size KXGenericGeometryBehaviorAdaptor::maxSize() const { return sizeLimit(object_.get(), "Max"); }

// Combines a caller's request with the node's own preference. Inverted turns a preference of true
// into false and the reverse, Never and Always ignore the preference, and an unlisted request
// value falls back to it.
static bool maintainsWithRequest(int32_t request, bool preference)
{
    switch (request) {
    case KXAspectRatioMaintainingRequestInverted:
        return !preference;
    case KXAspectRatioMaintainingRequestNever:
        return false;
    case KXAspectRatioMaintainingRequestAlways:
        return true;
    default:
        return preference;
    }
}

bool KXGenericGeometryBehaviorAdaptor::maintainsSizeAspectRatioWithRequest(int32_t request) const
{
    return maintainsWithRequest(request, behavior_->prefersToMaintainSizeAspectRatio());
}

bool KXGenericGeometryBehaviorAdaptor::maintainsSizeScaleAspectRatioWithRequest(int32_t request) const
{
    return maintainsWithRequest(request, behavior_->prefersToMaintainSizeScaleAspectRatio());
}

// MARK: Clamps

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyFromSize(
    plat::Size fromSize, plat::Size toSize, plat::Size minSize, plat::Size maxSize, Context)
{
    // Everything is narrowed to float before comparing, so the bounds and the sizes are tested at
    // the same precision.
    const float fw = float(fromSize.width), fh = float(fromSize.height);
    const float tw = float(toSize.width), th = float(toSize.height);
    const float mnw = float(minSize.width), mnh = float(minSize.height);
    const float mxw = float(maxSize.width), mxh = float(maxSize.height);
    const plat::Size from { fw, fh };
    // With a zero side there is no ratio to keep and the divisions below would fail, so the
    // starting size is returned.
    if (fw == 0 || fh == 0) return from;
    // Only the first violated bound is corrected, in this order.
    if (tw < mnw) {
        // Puts the width on its minimum and derives the height. From {100, 50} to {20, 10} with
        // minimum {40, 30} and a large maximum, h1 is 20, still under 30, so the height leads
        // instead: w1 = 100 * 30 / 50 = 60 and the result is {60, 30}.
        const float h1 = fh * mnw / fw;
        // The width cannot go lower and the height is already too large, so no size of this ratio
        // fits; the resize is refused by returning the starting size.
        if (h1 > mxh) return from;
        if (h1 >= mnh) return { mnw, h1 };
        const float w1 = fw * mnh / fh;
        return w1 > mxw ? from : plat::Size { w1, mnh };
    }
    if (tw > mxw) {
        // Mirror case for a width that is too large. From {100, 50} to {400, 200} with maximum
        // {300, 120}, h2 is 150, above 120, so w2 = 100 * 120 / 50 = 240 and the result is {240,
        // 120}.
        const float h2 = fh * mxw / fw;
        if (h2 < mnh) return from;
        if (h2 <= mxh) return { mxw, h2 };
        const float w2 = fw * mxh / fh;
        return w2 < mnw ? from : plat::Size { w2, mxh };
    }
    // Reached only when the width is within bounds. From {100, 50} to {60, 30} with minimum {40,
    // 40}, w3 = 100 * 40 / 50 = 80 and the result is {80, 40}.
    if (th < mnh) {
        const float w3 = fw * mnh / fh;
        if (w3 > mxw) return from;
        if (w3 >= mnw) return { w3, mnh };
        // For positive sizes, a target that already has the starting ratio does not get here:
        // raising its height also raises its width, which was not below the minimum. This covers
        // targets that are off the ratio.
        const float h3 = fh * mnw / fw;
        return h3 > mxh ? from : plat::Size { mnw, h3 };
    }
    // From {100, 50} to {200, 100} with maximum {300, 80}, w4 = 100 * 80 / 50 = 160 and the result
    // is {160, 80}.
    if (th > mxh) {
        const float w4 = fw * mxh / fh;
        if (w4 < mnw) return from;
        if (w4 <= mxw) return { w4, mxh };
        const float h4 = fh * mxw / fw;
        return h4 < mnh ? from : plat::Size { mxw, h4 };
    }
    // A target within bounds is returned as given, and its ratio is not checked. Callers must pass
    // a target that already has the proportions they want.
    return { tw, th };
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingUnproportionallyFromSize(plat::Size from, plat::Size to,
    bool canResizeHorizontally, bool canResizeVertically, plat::Size minSize, plat::Size maxSize, Context)
{
    // The axes are independent. A locked axis keeps its starting value even if that lies outside
    // the limits, since only a side that may change is clamped.
    return { canResizeHorizontally ? clampValue(float(to.width), float(minSize.width), float(maxSize.width))
                                   : float(from.width),
        canResizeVertically ? clampValue(float(to.height), float(minSize.height), float(maxSize.height))
                            : float(from.height) };
}

// MARK: Sizes

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyTo(plat::Size target, Context context) const
{
    // The limits apply to the size as scaled, so size and target are multiplied by the scale
    // before clamping and divided by it afterwards. With size {100, 50}, scale {2, 2}, target
    // {200, 100} and maximum {300, 300}, {400, 200} is clamped to {300, 150} and the answer is
    // {150, 75}.
    plat::Size scale = geometry_->sizeScale(), size = geometry_->size();
    // A zero scale counts as 1, which keeps the division at the end defined and compares the
    // unscaled size with the limits.
    const float sx = float(scale.width) == 0 ? 1 : float(scale.width);
    const float sy = float(scale.height) == 0 ? 1 : float(scale.height);
    plat::Size r = adaptResizingProportionallyFromSize({ float(size.width) * sx, float(size.height) * sy },
        { float(target.width) * sx, float(target.height) * sy }, minSize(), maxSize(), context);
    return { float(r.width) / sx, float(r.height) / sy };
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingUnproportionallyTo(
    plat::Size target, bool canResizeHorizontally, bool canResizeVertically, Context context) const
{
    // Same conversion into scaled units and back as in the proportional version, but each axis is
    // clamped alone and a locked one returns to its current size.
    plat::Size scale = geometry_->sizeScale(), size = geometry_->size();
    const float sx = float(scale.width) == 0 ? 1 : float(scale.width);
    const float sy = float(scale.height) == 0 ? 1 : float(scale.height);
    plat::Size r = adaptResizingUnproportionallyFromSize({ float(size.width) * sx, float(size.height) * sy },
        { float(target.width) * sx, float(target.height) * sy }, canResizeHorizontally, canResizeVertically, minSize(),
        maxSize(), context);
    return { float(r.width) / sx, float(r.height) / sy };
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptScalingProportionallyTo(plat::Size target, Context context) const
{
    // Target and result are scales, while the limits are sizes, so the scale is turned into a
    // frame size, clamped and turned back. With size {100, 50}, an equal frame, target {4, 4} and
    // maximum {300, 300}, {400, 200} becomes {300, 150} and the answer is {3, 3}.
    const float w = float(geometry_->size().width), h = float(geometry_->size().height);
    const plat::Size frame = geometry_->affineFrameSize();
    if (w != 0 && h != 0) {
        plat::Size r = adaptResizingProportionallyFromSize(
            frame, { float(target.width) * w, float(target.height) * h }, minSize(), maxSize(), context);
        return { float(r.width) / w, float(r.height) / h };
    }
    // With no height, only the width can be measured against the limits. The scale found for it is
    // used on both axes and the target's height scale is dropped: width 100, target {5, 2} and
    // maximum width 300 give {3, 3}.
    if (w != 0) {
        plat::Size r = adaptResizingUnproportionallyFromSize(
            frame, { float(target.width) * w, 0 }, true, false, minSize(), maxSize(), context);
        const float s = float(r.width) / w;
        return { s, s };
    }
    if (h != 0) {
        plat::Size r = adaptResizingUnproportionallyFromSize(
            frame, { 0, float(target.height) * h }, false, true, minSize(), maxSize(), context);
        const float s = float(r.height) / h;
        return { s, s };
    }
    // With both sides zero, no scale can alter the frame, so there is nothing to clamp.
    return f(target);
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptScalingUnproportionallyTo(
    plat::Size target, bool canScaleHorizontally, bool canScaleVertically, Context context) const
{
    // Starts from the affine frame size, so a locked axis with a nonzero side yields the frame's
    // present size divided by the unscaled one.
    const float w = float(geometry_->size().width), h = float(geometry_->size().height);
    plat::Size r = adaptResizingUnproportionallyFromSize(geometry_->affineFrameSize(),
        { w * float(target.width), h * float(target.height) }, canScaleHorizontally, canScaleVertically, minSize(),
        maxSize(), context);
    // A zero side takes the target scale directly, because dividing by it would not give a usable
    // number.
    return { w == 0 ? float(target.width) : float(r.width) / w, h == 0 ? float(target.height) : float(r.height) / h };
}

// The ratio-keeping target for `target` from `current` under `rule`.
static plat::Size ratioKeptTarget(plat::Size current, plat::Size target, int32_t rule)
{
    const float cw = float(current.width), ch = float(current.height);
    const float tw = float(target.width), th = float(target.height);
    // Both sides of `current` must be nonzero; the two callers test this first. For {100, 50} to
    // {200, 150}, rw is 2 and rh is 3: the larger-change and height rules give {300, 150}, the
    // width rule and the default give {200, 100}.
    const float rw = tw / cw, rh = th / ch;
    switch (rule) {
    case KXAspectRatioMaintainingRuleLargerChange:
        // The larger factor wins, not the larger distance from 1: with factors 0.5 and 0.9 the 0.9
        // is used on both axes.
        return rw >= rh ? plat::Size { tw, ch * rw } : plat::Size { cw * rh, th };
    case KXAspectRatioMaintainingRuleHeight:
        return { cw * th / ch, th };
    case KXAspectRatioMaintainingRuleWidth:
        return { tw, ch * tw / cw };
    default:
        return rh >= rw ? plat::Size { tw, ch * rw } : plat::Size { cw * rh, th };
    }
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingTo(plat::Size target, int32_t request, int32_t rule,
    bool canResizeHorizontally, bool canResizeVertically, Context context) const
{
    const plat::Size current = f(geometry_->size());
    // Used where the ratio cannot be kept, because a side is zero or only one axis may change. A
    // request to always keep it then means no change at all.
    auto freely = [&] {
        return request == KXAspectRatioMaintainingRequestAlways
            ? current
            : adaptResizingUnproportionallyTo(target, canResizeHorizontally, canResizeVertically, context);
    };
    if (current.width == 0 || current.height == 0) return freely();
    const bool both = canResizeHorizontally && canResizeVertically;
    // Breaking the ratio needs the node's permission. Where it is granted, a single free axis may
    // change alone, and with two free axes the request decides; a kept ratio falls through to the
    // last line.
    if (behavior_->canBreakSizeAspectRatio()) {
        if (!both) return freely();
        if (!maintainsSizeAspectRatioWithRequest(request))
            return adaptResizingUnproportionallyTo(target, true, true, context);
    } else if (!both) {
        // One axis alone cannot change without altering the ratio, which this node forbids, so the
        // size stays.
        return current;
    }
    // Also reached with a Never request when the node forbids breaking the ratio: the permission
    // outranks the request. The rule picks the leading side before the limits are applied, as the
    // clamp expects a target in proportion.
    return adaptResizingProportionallyTo(ratioKeptTarget(current, target, rule), context);
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptSizeScale(plat::Size target, int32_t request, int32_t rule,
    bool canScaleHorizontally, bool canScaleVertically, Context context) const
{
    // Takes the same decisions as adaptResizingTo, but on the scale and with the scale's own
    // permission and preference. The ratio kept here is that between the two scale factors, not
    // between width and height.
    const plat::Size current = f(geometry_->sizeScale());
    auto freely = [&] {
        return request == KXAspectRatioMaintainingRequestAlways
            ? current
            : adaptScalingUnproportionallyTo(target, canScaleHorizontally, canScaleVertically, context);
    };
    if (current.width == 0 || current.height == 0) return freely();
    const bool both = canScaleHorizontally && canScaleVertically;
    if (behavior_->canBreakSizeScaleAspectRatio()) {
        if (!both) return freely();
        if (!maintainsSizeScaleAspectRatioWithRequest(request))
            return adaptScalingUnproportionallyTo(target, true, true, context);
    } else if (!both) {
        return current;
    }
    return adaptScalingProportionallyTo(ratioKeptTarget(current, target, rule), context);
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingTo(
    plat::Size target, int32_t request, int32_t rule, Context context) const
{
    // Takes the axis permissions from the node, where the longer overload trusts the flags it is
    // passed.
    const bool h = behavior_->canResizeHorizontally(), v = behavior_->canResizeVertically();
    if (!h && !v) return f(geometry_->size());
    return adaptResizingTo(target, request, rule, h, v, context);
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptSize(plat::Size size, Context context) const
{
    // Never asks for free sides, yet a node that forbids breaking its ratio still gets a
    // proportional size. The smaller-change rule then applies: {100, 50} asked to become {200,
    // 150} aims for {200, 100}.
    return adaptResizingTo(
        size, KXAspectRatioMaintainingRequestNever, KXAspectRatioMaintainingRuleSmallerChange, context);
}

plat::Size KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyBy(double factor, Context context) const
{
    const plat::Size size = f(geometry_->size());
    // A proportional change moves both sides, so one locked axis is enough to refuse it.
    if (!behavior_->canResizeHorizontally() || !behavior_->canResizeVertically()) return size;
    return adaptResizingProportionallyTo({ size.width * factor, size.height * factor }, context);
}

// MARK: Transforms

KXGeometryTransformAdaptation KXGenericGeometryBehaviorAdaptor::adaptation() const
{
    // Built anew for each call from the present size, transform, flip flag and permissions, so a
    // result reflects the geometry at that moment and not an earlier one.
    return KXGeometryTransformAdaptation(
        { f(geometry_->size()), geometry_->affineTransform(), geometry_->isFlippedHorizontally() },
        KXGeometryPermissionsOf(behavior_));
}

void KXGenericGeometryBehaviorAdaptor::adaptAffineTransform(
    plat::AffineTransform* transform, bool* flippedHorizontally, Context) const
{
    // The flag is both input and output. When the caller passes none, the node's present flip
    // state stands in as the request.
    const bool requested = flippedHorizontally ? *flippedHorizontally : geometry_->isFlippedHorizontally();
    const KXGeometryTransformAdaptation a = adaptation();
    // Without a transform only the flag is checked; with both pointers null, nothing is written.
    if (!transform) {
        put(flippedHorizontally, a.adaptFlag(requested));
        return;
    }
    const KXAdaptedTransform adapted = a.adaptAffineTransform(*transform, requested);
    *transform = adapted.transform;
    put(flippedHorizontally, adapted.flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptSizeAffineTransform(
    plat::Size* size, plat::AffineTransform* transform, bool* flippedHorizontally, Context context) const
{
    // The two parts are adapted separately: the transform step reads the node's stored size, not
    // the size just adapted here.
    if (size) *size = adaptSize(*size, context);
    if (transform || flippedHorizontally) adaptAffineTransform(transform, flippedHorizontally, context);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptMovingBy(plat::Size delta, Context) const
{
    return adaptation().adaptMovingBy(delta);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptMovingHorizontallyBy(double dx, Context) const
{
    // The explicit flags restrict the move to one axis: the other is passed as locked, whatever
    // the node permits there.
    return adaptation().adaptMovingBy({ dx, 0 }, behavior_->canMoveHorizontally(), false);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptMovingVerticallyBy(double dy, Context) const
{
    return adaptation().adaptMovingBy({ 0, dy }, false, behavior_->canMoveVertically());
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptRotationBy(
    double radians, plat::Point relativePoint, Context) const
{
    return adaptation().adaptRotationBy(radians, relativePoint);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptRotationTo(
    double radians, plat::Point relativePoint, Context) const
{
    return adaptation().adaptRotationTo(radians, relativePoint);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptSkewingBy(double radians, Context) const
{
    return adaptation().adaptSkewingBy(radians);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptSkewingTo(double radians, Context) const
{
    return adaptation().adaptSkewingTo(radians);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptFlippingVertically(Context) const
{
    return adaptation().adaptFlippingVertically();
}

void KXGenericGeometryBehaviorAdaptor::adaptFlippingHorizontally(
    Context, plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    // Both outputs come from a single result, so the transform and the flag belong together.
    const KXAdaptedTransform adapted = adaptation().adaptFlippingHorizontally();
    put(transform, adapted.transform);
    put(flippedHorizontally, adapted.flippedHorizontally);
}

// MARK: About a relative point

bool KXGenericGeometryBehaviorAdaptor::pinnedHorizontally(plat::Point p) const
{
    // Resizing about a point away from x = 0 shifts the object, so an axis that may not move must
    // not resize or scale about it either. The point is narrowed first: an offset such as 1e-50
    // becomes 0 and does not pin.
    return float(p.x) != 0 && !behavior_->canMoveHorizontally();
}

bool KXGenericGeometryBehaviorAdaptor::pinnedVertically(plat::Point p) const
{
    // Judged apart from the horizontal axis: for a node that may not move, the point {0, 10} locks
    // the height but leaves the width free.
    return float(p.y) != 0 && !behavior_->canMoveVertically();
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingToAboutRelativePoint(plat::Size target, plat::Point relativePoint,
    int32_t request, int32_t rule, bool canResizeHorizontally, bool canResizeVertically, Context context,
    plat::Size* adaptedSize, plat::AffineTransform* transform) const
{
    // The size must be settled first, since the transform is worked out for the size after
    // clamping, not for the requested one.
    const plat::Size size = adaptResizingTo(target, request, rule, canResizeHorizontally, canResizeVertically, context);
    put(adaptedSize, size);
    put(transform, adaptation().adaptResizingTo(size, relativePoint));
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingToAboutRelativePoint(plat::Size target, plat::Point relativePoint,
    int32_t request, int32_t rule, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform) const
{
    const bool h = behavior_->canResizeHorizontally() && !pinnedHorizontally(relativePoint);
    const bool v = behavior_->canResizeVertically() && !pinnedVertically(relativePoint);
    // With both axes locked, the present size and transform are returned and the request and rule
    // play no part.
    if (!h && !v) {
        put(adaptedSize, f(geometry_->size()));
        put(transform, geometry_->affineTransform());
        return;
    }
    adaptResizingToAboutRelativePoint(target, relativePoint, request, rule, h, v, context, adaptedSize, transform);
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingByAboutRelativePoint(plat::Size factors, plat::Point relativePoint,
    int32_t request, int32_t rule, bool canResizeHorizontally, bool canResizeVertically, Context context,
    plat::Size* adaptedSize, plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    // The magnitude of each factor sets the size and its sign is passed on as a flip. With size
    // {100, 50} and factors {-2, 1}, the target is {200, 50} and only the horizontal flip is
    // requested.
    const plat::Size size = f(geometry_->size());
    const plat::Size adapted
        = adaptResizingTo({ size.width * std::fabs(factors.width), size.height * std::fabs(factors.height) }, request,
            rule, canResizeHorizontally, canResizeVertically, context);
    put(adaptedSize, adapted);
    if (transform || flippedHorizontally) {
        const KXAdaptedTransform t = adaptation().adaptAffineTransformForResizingByFactorToSize(
            adapted, relativePoint, factors.width < 0, factors.height < 0);
        put(transform, t.transform);
        put(flippedHorizontally, t.flippedHorizontally);
    }
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingByAboutRelativePoint(plat::Size factors, plat::Point relativePoint,
    int32_t request, int32_t rule, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform,
    bool* flippedHorizontally) const
{
    // There is no early return for two locked axes. The size then stays, but a negative factor
    // still reaches the transform step as a flip.
    adaptResizingByAboutRelativePoint(factors, relativePoint, request, rule,
        behavior_->canResizeHorizontally() && !pinnedHorizontally(relativePoint),
        behavior_->canResizeVertically() && !pinnedVertically(relativePoint), context, adaptedSize, transform,
        flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyByAboutRelativePoint(double factor,
    plat::Point relativePoint, bool canResizeHorizontally, bool canResizeVertically, Context context,
    plat::Size* adaptedSize, plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    // Both axes must be free or the size stays. A single factor flips both axes when negative:
    // -1.5 on {100, 50} aims for {150, 75} with both flips set.
    const plat::Size size = f(geometry_->size());
    const plat::Size adapted = canResizeHorizontally && canResizeVertically
        ? adaptResizingProportionallyTo({ size.width * std::fabs(factor), size.height * std::fabs(factor) }, context)
        : size;
    put(adaptedSize, adapted);
    if (transform || flippedHorizontally) {
        const KXAdaptedTransform t = adaptation().adaptAffineTransformForResizingByFactorToSize(
            adapted, relativePoint, factor < 0, factor < 0);
        put(transform, t.transform);
        put(flippedHorizontally, t.flippedHorizontally);
    }
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyByAboutRelativePoint(double factor,
    plat::Point relativePoint, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform,
    bool* flippedHorizontally) const
{
    adaptResizingProportionallyByAboutRelativePoint(factor, relativePoint,
        behavior_->canResizeHorizontally() && !pinnedHorizontally(relativePoint),
        behavior_->canResizeVertically() && !pinnedVertically(relativePoint), context, adaptedSize, transform,
        flippedHorizontally);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptSizeScalingToAboutRelativePoint(plat::Size scale,
    plat::Point relativePoint, int32_t request, int32_t rule, bool canScaleHorizontally, bool canScaleVertically,
    Context context) const
{
    // The flags are needed twice: once to limit the scale and again so the transform step knows
    // which axes may change.
    const plat::Size adapted = adaptSizeScale(scale, request, rule, canScaleHorizontally, canScaleVertically, context);
    return adaptation().adaptSizeScalingTo(adapted, relativePoint, canScaleHorizontally, canScaleVertically);
}

plat::AffineTransform KXGenericGeometryBehaviorAdaptor::adaptSizeScalingToAboutRelativePoint(
    plat::Size scale, plat::Point relativePoint, int32_t request, int32_t rule, Context context) const
{
    const bool h = behavior_->canScaleHorizontally() && !pinnedHorizontally(relativePoint);
    const bool v = behavior_->canScaleVertically() && !pinnedVertically(relativePoint);
    // Leaves before any transform is computed, so a fully locked node gets back exactly the one it
    // has.
    if (!h && !v) return geometry_->affineTransform();
    return adaptSizeScalingToAboutRelativePoint(scale, relativePoint, request, rule, h, v, context);
}

void KXGenericGeometryBehaviorAdaptor::adaptSizeScalingByAboutRelativePoint(plat::Size factors,
    plat::Point relativePoint, int32_t request, int32_t rule, bool canScaleHorizontally, bool canScaleVertically,
    Context context, plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    // The target scale is built from magnitudes, so the signed factors go to the transform step as
    // well. With scale {2, 2} and factors {-1.5, 1} the target is {3, 2}, and only the factors
    // still carry the flip.
    const plat::Size current = f(geometry_->sizeScale());
    const plat::Size adapted
        = adaptSizeScale({ std::fabs(factors.width) * current.width, std::fabs(factors.height) * current.height },
            request, rule, canScaleHorizontally, canScaleVertically, context);
    const KXAdaptedTransform t = adaptation().adaptSizeScalingBy(factors, adapted, relativePoint);
    put(transform, t.transform);
    put(flippedHorizontally, t.flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptSizeScalingByAboutRelativePoint(plat::Size factors,
    plat::Point relativePoint, int32_t request, int32_t rule, Context context, plat::AffineTransform* transform,
    bool* flippedHorizontally) const
{
    adaptSizeScalingByAboutRelativePoint(factors, relativePoint, request, rule,
        behavior_->canScaleHorizontally() && !pinnedHorizontally(relativePoint),
        behavior_->canScaleVertically() && !pinnedVertically(relativePoint), context, transform, flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptSizeScalingProportionallyByAboutRelativePoint(double factor,
    plat::Point relativePoint, bool canScaleHorizontally, bool canScaleVertically, Context context,
    plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    // Keeps the current scale unless both axes are free. The signed factor and both flags still go
    // to the transform step, which therefore runs even when the scale does not change.
    const plat::Size current = f(geometry_->sizeScale());
    const plat::Size adapted = canScaleHorizontally && canScaleVertically ? adaptScalingProportionallyTo(
                                   { std::fabs(factor) * current.width, std::fabs(factor) * current.height }, context)
                                                                          : current;
    const KXAdaptedTransform t = adaptation().adaptSizeScalingProportionallyBy(
        factor, adapted, relativePoint, canScaleHorizontally, canScaleVertically);
    put(transform, t.transform);
    put(flippedHorizontally, t.flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptSizeScalingProportionallyByAboutRelativePoint(double factor,
    plat::Point relativePoint, Context context, plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    adaptSizeScalingProportionallyByAboutRelativePoint(factor, relativePoint,
        behavior_->canScaleHorizontally() && !pinnedHorizontally(relativePoint),
        behavior_->canScaleVertically() && !pinnedVertically(relativePoint), context, transform, flippedHorizontally);
}

// MARK: Frames

bool KXGenericGeometryBehaviorAdaptor::wantsResizing(bool followResizingScalingPreference) const
{
    // True follows the node's preference and false reverses it: a node preferring resizing is
    // resized for true and scaled for false, and one preferring scaling the other way round.
    return followResizingScalingPreference == behavior_->prefersResizingToScaling();
}

bool KXGenericGeometryBehaviorAdaptor::isDegenerate() const
{
    // A zero width or height stays zero under any scale, so the frame methods use this to turn to
    // resizing.
    return float(geometry_->width()) == 0 || float(geometry_->height()) == 0;
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingFrameBy(plat::Size factors, plat::Point relativePoint,
    bool followResizingScalingPreference, int32_t request, int32_t rule, Context context, plat::Size* adaptedSize,
    plat::AffineTransform* transform, bool* flippedHorizontally) const
{
    const bool pinH = pinnedHorizontally(relativePoint), pinV = pinnedVertically(relativePoint);
    const bool resizeH = behavior_->canResizeHorizontally() && !pinH,
               resizeV = behavior_->canResizeVertically() && !pinV;
    const bool scaleH = behavior_->canScaleHorizontally() && !pinH, scaleV = behavior_->canScaleVertically() && !pinV;
    // Resizing needs at least one free axis and a reason: it is wanted, scaling would have no
    // effect on a zero side, or no axis may scale. In other cases the change goes to the scale.
    if ((resizeH || resizeV)
        && (wantsResizing(followResizingScalingPreference) || isDegenerate() || (!scaleH && !scaleV))) {
        adaptResizingByAboutRelativePoint(factors, relativePoint, request, rule, resizeH, resizeV, context, adaptedSize,
            transform, flippedHorizontally);
        return;
    }
    // On the scaling path the size is reported unchanged and the whole change lies in the
    // transform and flag.
    put(adaptedSize, f(geometry_->size()));
    if (transform || flippedHorizontally)
        adaptSizeScalingByAboutRelativePoint(
            factors, relativePoint, request, rule, scaleH, scaleV, context, transform, flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingFrameProportionallyBy(double factor, plat::Point relativePoint,
    bool followResizingScalingPreference, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform,
    bool* flippedHorizontally) const
{
    const bool pinH = pinnedHorizontally(relativePoint), pinV = pinnedVertically(relativePoint);
    const bool resizeH = behavior_->canResizeHorizontally() && !pinH,
               resizeV = behavior_->canResizeVertically() && !pinV;
    const bool scaleH = behavior_->canScaleHorizontally() && !pinH, scaleV = behavior_->canScaleVertically() && !pinV;
    // Stricter than the two-factor version: a uniform change needs both axes, so both must be
    // resizable, and one axis locked for scaling is already a reason to resize.
    if (resizeH && resizeV
        && (wantsResizing(followResizingScalingPreference) || isDegenerate() || !scaleH || !scaleV)) {
        adaptResizingProportionallyByAboutRelativePoint(
            factor, relativePoint, resizeH, resizeV, context, adaptedSize, transform, flippedHorizontally);
        return;
    }
    put(adaptedSize, f(geometry_->size()));
    if (transform || flippedHorizontally)
        adaptSizeScalingProportionallyByAboutRelativePoint(
            factor, relativePoint, scaleH, scaleV, context, transform, flippedHorizontally);
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingFrameTo(plat::Size target, plat::Point relativePoint,
    bool followResizingScalingPreference, int32_t request, int32_t rule, Context context, bool force,
    plat::Size* adaptedSize, plat::AffineTransform* transform) const
{
    const plat::Size size = f(geometry_->size());
    const plat::AffineTransform current = geometry_->affineTransform();
    const bool pinH = pinnedHorizontally(relativePoint), pinV = pinnedVertically(relativePoint);
    // Tested before `force` is considered, so a forced change still cannot resize about a point
    // that would move a node that may not move.
    if (pinH && pinV) {
        put(adaptedSize, size);
        put(transform, current);
        return;
    }
    // `force` lifts only the axis permissions. Pins, the size limits and the node's rule on
    // breaking its ratio still hold further down.
    const bool resizeH = (force || behavior_->canResizeHorizontally()) && !pinH;
    const bool resizeV = (force || behavior_->canResizeVertically()) && !pinV;
    const bool scaleH = (force || behavior_->canScaleHorizontally()) && !pinH;
    const bool scaleV = (force || behavior_->canScaleVertically()) && !pinV;
    const plat::Size scale = f(geometry_->sizeScale());
    if ((resizeH || resizeV)
        && (wantsResizing(followResizingScalingPreference) || isDegenerate() || (!scaleH && !scaleV))) {
        // The target is a frame size, but resizing works on the unscaled size. A frame of {300,
        // 100} at scale {2, 2} needs a local size of {150, 50}; a zero scale leaves that side of
        // the target as it is.
        const plat::Size local { scale.width != 0 ? float(target.width) / scale.width : float(target.width),
            scale.height != 0 ? float(target.height) / scale.height : float(target.height) };
        adaptResizingToAboutRelativePoint(
            local, relativePoint, request, rule, resizeH, resizeV, context, adaptedSize, transform);
        return;
    }
    put(adaptedSize, size);
    if (!transform) return;
    // Nothing can be scaled here: either both axes are locked or both sides are zero, so the
    // present transform is kept.
    if ((!scaleH && !scaleV) || (size.width == 0 && size.height == 0)) {
        *transform = current;
        return;
    }
    // The scale needed is frame over size: width 300 on a size of 100 asks for 3. A zero side
    // gives no such quotient and keeps its present scale.
    const plat::Size targetScale { size.width != 0 ? float(target.width) / size.width : float(geometry_->widthScale()),
        size.height != 0 ? float(target.height) / size.height : float(geometry_->heightScale()) };
    *transform
        = adaptSizeScalingToAboutRelativePoint(targetScale, relativePoint, request, rule, scaleH, scaleV, context);
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingFrameToHeight(double height, plat::Point relativePoint,
    bool followResizingScalingPreference, int32_t request, Context context, plat::Size* adaptedSize,
    plat::AffineTransform* transform) const
{
    const plat::Size size = f(geometry_->size());
    const plat::AffineTransform current = geometry_->affineTransform();
    const bool pinH = pinnedHorizontally(relativePoint), pinV = pinnedVertically(relativePoint);
    const bool resizeV = behavior_->canResizeVertically(), scaleV = behavior_->canScaleVertically();
    // Only the vertical axis decides whether anything happens; a locked horizontal axis merely
    // stops the width from following.
    if (pinV || (!resizeV && !scaleV)) {
        put(adaptedSize, size);
        put(transform, current);
        return;
    }
    const float heightScale = geometry_->heightScale();
    if (resizeV && (wantsResizing(followResizingScalingPreference) || size.height == 0 || !scaleV)) {
        // The current width is passed as its own target, so it changes only if the ratio is kept.
        // With height 80, height scale 2 and size {100, 20}, the target height is 40; keeping the
        // ratio makes the width 100 * 40 / 20 = 200.
        const plat::Size target { size.width, heightScale != 0 ? float(height) / heightScale : float(height) };
        // The vertical flag can be a plain true because the pin and the permission were tested
        // above. The height rule makes the height the leading side.
        adaptResizingToAboutRelativePoint(target, relativePoint, request, KXAspectRatioMaintainingRuleHeight,
            behavior_->canResizeHorizontally() && !pinH, true, context, adaptedSize, transform);
        return;
    }
    put(adaptedSize, size);
    if (!transform) return;
    // A zero height gets here only when the node may not resize vertically. Scaling cannot give it
    // a height, and the division below would fail.
    if (size.height == 0) {
        *transform = current;
        return;
    }
    *transform
        = adaptSizeScalingToAboutRelativePoint({ geometry_->widthScale(), float(height) / size.height }, relativePoint,
            request, KXAspectRatioMaintainingRuleHeight, behavior_->canScaleHorizontally() && !pinH, true, context);
}

void KXGenericGeometryBehaviorAdaptor::adaptResizingFrameToWidth(double width, plat::Point relativePoint,
    bool followResizingScalingPreference, int32_t request, Context context, plat::Size* adaptedSize,
    plat::AffineTransform* transform) const
{
    const plat::Size size = f(geometry_->size());
    const plat::AffineTransform current = geometry_->affineTransform();
    const bool pinH = pinnedHorizontally(relativePoint), pinV = pinnedVertically(relativePoint);
    const bool resizeH = behavior_->canResizeHorizontally(), scaleH = behavior_->canScaleHorizontally();
    // Same steps as the height version with the axes exchanged: here the horizontal axis decides,
    // and the height can only follow.
    if (pinH || (!resizeH && !scaleH)) {
        put(adaptedSize, size);
        put(transform, current);
        return;
    }
    const float widthScale = geometry_->widthScale();
    if (resizeH && (wantsResizing(followResizingScalingPreference) || size.width == 0 || !scaleH)) {
        // The frame width is converted to an unscaled one: 60 at width scale 0.5 becomes 120. The
        // height stays at its present value unless the ratio is kept under the width rule.
        const plat::Size target { widthScale != 0 ? float(width) / widthScale : float(width), size.height };
        adaptResizingToAboutRelativePoint(target, relativePoint, request, KXAspectRatioMaintainingRuleWidth, true,
            behavior_->canResizeVertically() && !pinV, context, adaptedSize, transform);
        return;
    }
    put(adaptedSize, size);
    if (!transform) return;
    // Guards the division below. The present height scale is passed there as its own target, so it
    // changes only when the scale ratio is kept.
    if (size.width == 0) {
        *transform = current;
        return;
    }
    *transform
        = adaptSizeScalingToAboutRelativePoint({ float(width) / size.width, geometry_->heightScale() }, relativePoint,
            request, KXAspectRatioMaintainingRuleWidth, true, behavior_->canScaleVertically() && !pinV, context);
}
