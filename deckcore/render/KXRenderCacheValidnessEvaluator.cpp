/*
 * Turns the geometry of a transform into a number saying how well a cached bitmap still serves. A
 * bitmap evaluator measures scale, skew, rotation and offset, maps each measure it is flagged for
 * to a factor of at most 1, and scales the content validness by them. The integral variant
 * replaces only the scale measure, through a virtual call, and a group takes the lower answer of
 * its two members. Merging joins bitmap evaluators by uniting their flags and wraps other pairs in
 * a group, with class checks deciding which side does the work.
 */
#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = std::numbers::pi_v<float>;

} // namespace

plat::Size KXBitmapRenderCacheValidnessEvaluator::scaleFactorForAffineTransform(
    const plat::AffineTransform& t, const plat::AffineTransform&) const
{
    // The lengths of the two transformed unit axes, so rotation and mirroring leave the factors
    // unchanged and neither is negative.
    return { std::hypot(float(t.a), float(t.b)), std::hypot(float(t.c), float(t.d)) };
}

float KXBitmapRenderCacheValidnessEvaluator::skewAngleForAffineTransform(const plat::AffineTransform& t) const
{
    float a = float(t.a), b = float(t.b), c = float(t.c), d = float(t.d);
    // Dot product over determinant gives how far the axes are from perpendicular: a=1, b=0, c=1,
    // d=1 yields atan2(1, 1), an eighth of a turn. A mirrored transform has a negative determinant
    // and lands near ±π, so the next two steps fold it back and a pure mirror counts as unskewed.
    float angle = std::atan2(a * c + b * d, a * d - b * c);
    if (angle < -kHalfPi) angle += kPi;
    if (angle > kHalfPi) angle -= kPi;
    return angle;
}

float KXBitmapRenderCacheValidnessEvaluator::rotationAngleForAffineTransform(const plat::AffineTransform& t) const
{
    float a = float(t.a), b = float(t.b), c = float(t.c), d = float(t.d);
    // When the x axis collapses to zero it has no direction, so the angle comes from the y axis,
    // less the quarter turn that separates the two.
    float angle = (a == 0 && b == 0) ? std::atan2(d, c) - kHalfPi : std::atan2(b, a);
    angle = std::fmod(angle, 2 * kPi);
    if (angle < 0) angle += 2 * kPi;
    return angle;
}

float KXBitmapRenderCacheValidnessEvaluator::KXBitmapRenderCacheValidnessEvaluator_bitmapValidnessForScaleFactor(
    float f)
{
    if (!std::isfinite(f)) return 0;
    // The narrow band absorbs float rounding; just outside it the result drops straight to 0.95 on
    // either side.
    if (f >= 0.99995f && f <= 1.00005f) return 1;
    if (f > 1) {
        float a = f - 1;
        // Enlarging costs at least 0.05: a factor of 1.02 gives 0.95 and 1.08 gives 0.92.
        if (a <= 0.10005f) return 1 - std::max(a, 0.05f);
        if (a <= 0.50005f) return 1 - a;
        // Capping at 0.5 keeps the curve from rising again after the linear part: 1.6 would give
        // 0.625 but yields 0.5, while 4 yields 0.25.
        return std::min(1 / f, 0.5f);
    }
    float d = 1 - f;
    // Shrinking down to about half is penalised at a fifth of the rate of enlarging: 0.9 gives
    // 0.95, 0.6 gives 0.92 and 0.5 gives 0.9. Below that the factor itself is the answer, so 0.4
    // gives 0.4.
    if (d <= 0.50005f) return 1 - std::max(0.2f * d, 0.05f);
    return std::max(f, 0.0f);
}

float KXBitmapRenderCacheValidnessEvaluator::bitmapValidnessForScaleFactor(plat::Size factor)
{
    // The worse axis decides: 1.3 by 1 gives 0.7.
    return std::min(KXBitmapRenderCacheValidnessEvaluator_bitmapValidnessForScaleFactor(float(factor.width)),
        KXBitmapRenderCacheValidnessEvaluator_bitmapValidnessForScaleFactor(float(factor.height)));
}

float KXBitmapRenderCacheValidnessEvaluator::bitmapValidnessForSkewAngle(float s)
{
    return (s >= -0.00005f && s <= 0.00005f) ? 1.0f : 0.95f;
}

float KXBitmapRenderCacheValidnessEvaluator::bitmapValidnessForRotationAngle(float angle)
{
    // Bitmaps turned by whole quarter turns copy exactly: the remainder by a quarter turn must
    // lie at one of its two ends.
    if (!std::isfinite(angle)) return 0.95f;
    float r = std::fmod(angle, kHalfPi);
    // fmod keeps the sign of its first argument, so a negative angle is moved into the same range
    // before both ends are compared.
    if (r < 0) r += kHalfPi;
    return (std::fabs(r) <= 0.00005f || std::fabs(r - kHalfPi) <= 0.00005f) ? 1.0f : 0.95f;
}

float KXBitmapRenderCacheValidnessEvaluator::bitmapValidnessForOffset(plat::Size offset)
{
    // An offset of 12.004 passes as whole, 12.01 does not. Non-finite offsets count as off the
    // grid.
    auto onGrid = [](double v) { return std::isfinite(v) && std::fabs(float(v) - std::round(float(v))) <= 0.005f; };
    return onGrid(offset.width) && onGrid(offset.height) ? 1.0f : 0.95f;
}

float KXBitmapRenderCacheValidnessEvaluator::evaluateForAffineTransform(
    const plat::AffineTransform& transform, float contentValidness, const plat::AffineTransform& contentTransform) const
{
    if (!plat::transformIsFinite(transform)) return 0;
    float v = contentValidness;
    // The measure is virtual, so the integral subclass changes the scale judgement without
    // overriding this method.
    if (scaling_) v *= bitmapValidnessForScaleFactor(scaleFactorForAffineTransform(transform, contentTransform));
    float l = 1;
    if (skewing_) l = bitmapValidnessForSkewAngle(skewAngleForAffineTransform(transform));
    // Skew and rotation share one penalty through the minimum instead of multiplying, since a
    // sheared transform often shows up in both angles. With full content validness, scale 2 plus
    // skew, rotation and a half-pixel offset gives 0.5 * 0.95 * 0.95.
    if (rotation_) l = std::min(l, bitmapValidnessForRotationAngle(rotationAngleForAffineTransform(transform)));
    if (offset_) return v * l * bitmapValidnessForOffset(offsetForAffineTransform(transform));
    return v * l;
}

plat::Ref<KXRenderCacheValidnessEvaluator>
KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorByMergingWithValidnessEvaluator(
    KXRenderCacheValidnessEvaluator* other)
{
    if (!other || other == this) return plat::Ref<KXRenderCacheValidnessEvaluator>(this);
    auto* bitmap = plat::objectCast<KXBitmapRenderCacheValidnessEvaluator>(other);
    // Groups and strict subclasses take over the merge with the roles swapped. The identity test
    // keeps two evaluators of the same class from handing the call back and forth.
    if (other->isKindOf<KXGroupRenderCacheValidnessEvaluator>()
        || (bitmap && &bitmap->isa() != &isa() && bitmap->isa().isSubclassOf(isa())))
        return other->validnessEvaluatorByMergingWithValidnessEvaluator(this);
    if (!bitmap)
        return plat::make<KXGroupRenderCacheValidnessEvaluator>(
            plat::Ref<KXRenderCacheValidnessEvaluator>(this), plat::Ref<KXRenderCacheValidnessEvaluator>(other));
    // The default picks the argument. When a plain and an integral evaluator meet, the step above
    // makes the integral one the receiver, so the result is plain in either order, and its scale
    // judgement is never the more lenient one.
    KXBitmapRenderCacheValidnessEvaluator* model
        = minBitmapValidnessEvaluatorForMergingWithBitmapValidnessEvaluator(bitmap);
    if (KXBitmapRenderCacheValidnessEvaluator_isEqualToBitmapValidnessEvaluator(bitmap))
        return plat::Ref<KXRenderCacheValidnessEvaluator>(model);
    // Uniting the flags can only add factors of at most 1, which is what keeps the merged
    // evaluator as strict as both sources.
    return model->evaluatorOfSameClass(scaling_ || bitmap->scaling_, skewing_ || bitmap->skewing_,
        rotation_ || bitmap->rotation_, offset_ || bitmap->offset_);
}

// Compares the flags alone and ignores class; the merge relies on this to reuse the chosen
// evaluator even when the classes differ.
bool KXBitmapRenderCacheValidnessEvaluator::KXBitmapRenderCacheValidnessEvaluator_isEqualToBitmapValidnessEvaluator(
    const KXBitmapRenderCacheValidnessEvaluator* other) const
{
    return other && scaling_ == other->scaling_ && skewing_ == other->skewing_ && rotation_ == other->rotation_
        && offset_ == other->offset_;
}

bool KXBitmapRenderCacheValidnessEvaluator::isEqual(const plat::Object* object) const
{
    if (object == this) return true;
    auto* other = plat::objectCast<KXBitmapRenderCacheValidnessEvaluator>(object);
    return other && KXBitmapRenderCacheValidnessEvaluator_isEqualToBitmapValidnessEvaluator(other);
}

plat::Size KXIntegralScaleBitmapRenderCacheValidnessEvaluator::scaleFactorForAffineTransform(
    const plat::AffineTransform& t, const plat::AffineTransform& c) const
{
    auto factor = [](float f, float d) {
        // d * f is the drawing scale, and adding 0.25 moves the rounding threshold down. A cache
        // at 2 therefore covers drawing scales from 1.25 up to but not including 2.25. The floor
        // of 1 keeps a cache at scale 1 fully valid however small it is drawn.
        float integral = std::max(1.0f, std::round(d * f + 0.25f));
        // On a mismatch the raw ratio is judged as usual: a cache at 1 drawn at 1.25 rounds to 2
        // and returns 1.25, for a validness of 0.75. A cache made at a fractional scale never
        // matches.
        return d == integral ? 1.0f : f;
    };
    return { factor(std::hypot(float(t.a), float(t.b)), std::hypot(float(c.a), float(c.b))),
        factor(std::hypot(float(t.c), float(t.d)), std::hypot(float(c.c), float(c.d))) };
}

bool KXIntegralScaleBitmapRenderCacheValidnessEvaluator::isEqual(const plat::Object* object) const
{
    // Requires the integral class as well as equal flags, because a plain evaluator with the same
    // flags judges scale differently.
    return object && object->isKindOf<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>()
        && KXBitmapRenderCacheValidnessEvaluator::isEqual(object);
}

// Both members receive the full content validness, and taking the minimum means it is applied
// once. Neither member may be null.
float KXGroupRenderCacheValidnessEvaluator::evaluateForAffineTransform(
    const plat::AffineTransform& transform, float contentValidness, const plat::AffineTransform& contentTransform) const
{
    float second = second_->evaluateForAffineTransform(transform, contentValidness, contentTransform);
    float first = first_->evaluateForAffineTransform(transform, contentValidness, contentTransform);
    return std::min(first, second);
}

plat::Ref<KXRenderCacheValidnessEvaluator>
KXGroupRenderCacheValidnessEvaluator::validnessEvaluatorByMergingWithValidnessEvaluator(
    KXRenderCacheValidnessEvaluator* other)
{
    // An evaluator equal to this group or to something nested in it adds no strictness, so the
    // group is reused; otherwise the group becomes the first member of a new one.
    if (!other || containsValidnessEvaluator(other)) return plat::Ref<KXRenderCacheValidnessEvaluator>(this);
    return plat::make<KXGroupRenderCacheValidnessEvaluator>(
        plat::Ref<KXRenderCacheValidnessEvaluator>(this), plat::Ref<KXRenderCacheValidnessEvaluator>(other));
}

// Searches nested groups recursively and matches by equality, not identity.
bool KXGroupRenderCacheValidnessEvaluator::containsValidnessEvaluator(
    const KXRenderCacheValidnessEvaluator* other) const
{
    if (isEqual(other)) return true;
    auto contains = [other](const KXRenderCacheValidnessEvaluator* leaf) {
        if (auto* group = plat::objectCast<KXGroupRenderCacheValidnessEvaluator>(leaf))
            return group->containsValidnessEvaluator(other);
        return leaf->isEqual(other);
    };
    return contains(first_.get()) || contains(second_.get());
}

bool KXGroupRenderCacheValidnessEvaluator::isEqual(const plat::Object* object) const
{
    if (object == this) return true;
    auto* other = plat::objectCast<KXGroupRenderCacheValidnessEvaluator>(object);
    if (!other) return false;
    // A strict subclass gets to decide, so that any extra condition it has applies from both
    // sides.
    if (&other->isa() != &isa() && other->isa().isSubclassOf(isa())) return other->isEqual(this);
    // Member order does not matter, as the minimum is the same either way.
    return (first_->isEqual(other->first_.get()) && second_->isEqual(other->second_.get()))
        || (first_->isEqual(other->second_.get()) && second_->isEqual(other->first_.get()));
}

QUOR_DEFINE_CLASS(KXRenderCacheValidnessEvaluator, "KXRenderCacheValidnessEvaluator")
QUOR_DEFINE_CLASS(KXBitmapRenderCacheValidnessEvaluator, "KXBitmapRenderCacheValidnessEvaluator")
QUOR_DEFINE_CLASS(
    KXIntegralScaleBitmapRenderCacheValidnessEvaluator, "KXIntegralScaleBitmapRenderCacheValidnessEvaluator")
QUOR_DEFINE_CLASS(KXGroupRenderCacheValidnessEvaluator, "KXGroupRenderCacheValidnessEvaluator")
