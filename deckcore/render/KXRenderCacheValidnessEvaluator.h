// How much of a cache's validness survives when it is drawn at a transform other than the one
// it was made for. Each deviation (scale, skew, rotation, a fractional pixel offset) becomes a
// factor; the evaluators multiply the ones they are made for into the cache's own validness.
// All arithmetic is in 32-bit floats.
//
//   auto evaluator = KXBitmapRenderCacheValidnessEvaluator::validnessEvaluatorForScalingSkewingRotationOffset(
//       true, false, false, true);
//   float v = evaluator->evaluateForAffineTransform(cachePixelsToDevice, cache->validness(), cache->affineTransform());
//
// Evaluators are immutable values. Merging gives one at least as strict as both, for caches that
// hold several layers.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"

class KXRenderCacheValidnessEvaluator : public plat::Object {
    QUOR_OBJECT(KXRenderCacheValidnessEvaluator, plat::Object)
public:
    // `transform` maps cache pixels to the device; `contentTransform` is the cache's own.
    virtual float evaluateForAffineTransform(const plat::AffineTransform& transform, float contentValidness,
        const plat::AffineTransform& contentTransform) const = 0;
    virtual plat::Ref<KXRenderCacheValidnessEvaluator> validnessEvaluatorByMergingWithValidnessEvaluator(
        KXRenderCacheValidnessEvaluator* other)
        = 0;

protected:
    ~KXRenderCacheValidnessEvaluator() override = default;
};

class KXBitmapRenderCacheValidnessEvaluator : public KXRenderCacheValidnessEvaluator {
    QUOR_OBJECT(KXBitmapRenderCacheValidnessEvaluator, KXRenderCacheValidnessEvaluator)
public:
    KXBitmapRenderCacheValidnessEvaluator() = default;
    KXBitmapRenderCacheValidnessEvaluator(bool scaling, bool skewing, bool rotation, bool offset)
        : scaling_(scaling)
        , skewing_(skewing)
        , rotation_(rotation)
        , offset_(offset)
    {
    }
    static plat::Ref<KXBitmapRenderCacheValidnessEvaluator> validnessEvaluatorForScalingSkewingRotationOffset(
        bool scaling, bool skewing, bool rotation, bool offset)
    {
        return plat::make<KXBitmapRenderCacheValidnessEvaluator>(scaling, skewing, rotation, offset);
    }

    bool evaluatesForScaling() const { return scaling_; }
    bool evaluatesForSkewing() const { return skewing_; }
    bool evaluatesForRotation() const { return rotation_; }
    bool evaluatesForOffset() const { return offset_; }

    // Measures of the transform from cache pixels to the device.
    virtual plat::Size scaleFactorForAffineTransform(
        const plat::AffineTransform& transform, const plat::AffineTransform& contentTransform) const;
    float skewAngleForAffineTransform(const plat::AffineTransform& transform) const;
    // In [0, 2π).
    float rotationAngleForAffineTransform(const plat::AffineTransform& transform) const;
    plat::Size offsetForAffineTransform(const plat::AffineTransform& transform) const
    {
        return { transform.tx, transform.ty };
    }

    // Factors.
    static float bitmapValidnessForScaleFactor(plat::Size factor);
    static float bitmapValidnessForSkewAngle(float angle);
    static float bitmapValidnessForRotationAngle(float angle);
    static float bitmapValidnessForOffset(plat::Size offset);
    static float KXBitmapRenderCacheValidnessEvaluator_bitmapValidnessForScaleFactor(float factor);

    float evaluateForAffineTransform(const plat::AffineTransform& transform, float contentValidness,
        const plat::AffineTransform& contentTransform) const override;
    plat::Ref<KXRenderCacheValidnessEvaluator> validnessEvaluatorByMergingWithValidnessEvaluator(
        KXRenderCacheValidnessEvaluator* other) override;
    // The evaluator whose class a merge uses: the argument here.
    virtual KXBitmapRenderCacheValidnessEvaluator* minBitmapValidnessEvaluatorForMergingWithBitmapValidnessEvaluator(
        KXBitmapRenderCacheValidnessEvaluator* other)
    {
        return other;
    }
    // A new evaluator of the receiver's class with these flags.
    virtual plat::Ref<KXBitmapRenderCacheValidnessEvaluator> evaluatorOfSameClass(
        bool scaling, bool skewing, bool rotation, bool offset) const
    {
        return plat::make<KXBitmapRenderCacheValidnessEvaluator>(scaling, skewing, rotation, offset);
    }

    bool isEqual(const plat::Object* object) const override;
    bool KXBitmapRenderCacheValidnessEvaluator_isEqualToBitmapValidnessEvaluator(
        const KXBitmapRenderCacheValidnessEvaluator* other) const;
    size_t hash() const override
    {
        return size_t(scaling_) | size_t(skewing_) << 1 | size_t(rotation_) << 2 | size_t(offset_) << 3;
    }

protected:
    ~KXBitmapRenderCacheValidnessEvaluator() override = default;

private:
    bool scaling_ = false, skewing_ = false, rotation_ = false, offset_ = false;
};

// Measures scale against the integer the cache was made at: a cache at scale 1 stays fully
// valid while the drawing scale rounds to 1 (below 1.25).
class KXIntegralScaleBitmapRenderCacheValidnessEvaluator : public KXBitmapRenderCacheValidnessEvaluator {
    QUOR_OBJECT(KXIntegralScaleBitmapRenderCacheValidnessEvaluator, KXBitmapRenderCacheValidnessEvaluator)
public:
    using KXBitmapRenderCacheValidnessEvaluator::KXBitmapRenderCacheValidnessEvaluator;
    static plat::Ref<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>
    validnessEvaluatorForScalingSkewingRotationOffset(bool scaling, bool skewing, bool rotation, bool offset)
    {
        return plat::make<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>(scaling, skewing, rotation, offset);
    }
    plat::Size scaleFactorForAffineTransform(
        const plat::AffineTransform& transform, const plat::AffineTransform& contentTransform) const override;
    plat::Ref<KXBitmapRenderCacheValidnessEvaluator> evaluatorOfSameClass(
        bool scaling, bool skewing, bool rotation, bool offset) const override
    {
        return plat::make<KXIntegralScaleBitmapRenderCacheValidnessEvaluator>(scaling, skewing, rotation, offset);
    }
    bool isEqual(const plat::Object* object) const override;

protected:
    ~KXIntegralScaleBitmapRenderCacheValidnessEvaluator() override = default;
};

// Two evaluators of different kinds judged together: the smaller answer wins.
class KXGroupRenderCacheValidnessEvaluator : public KXRenderCacheValidnessEvaluator {
    QUOR_OBJECT(KXGroupRenderCacheValidnessEvaluator, KXRenderCacheValidnessEvaluator)
public:
    KXGroupRenderCacheValidnessEvaluator(
        plat::Ref<KXRenderCacheValidnessEvaluator> first, plat::Ref<KXRenderCacheValidnessEvaluator> second)
        : first_(std::move(first))
        , second_(std::move(second))
    {
    }
    KXRenderCacheValidnessEvaluator* KXGroupRenderCacheValidnessEvaluator_validnessEvaluator1() const
    {
        return first_.get();
    }
    KXRenderCacheValidnessEvaluator* KXGroupRenderCacheValidnessEvaluator_validnessEvaluator2() const
    {
        return second_.get();
    }

    float evaluateForAffineTransform(const plat::AffineTransform& transform, float contentValidness,
        const plat::AffineTransform& contentTransform) const override;
    plat::Ref<KXRenderCacheValidnessEvaluator> validnessEvaluatorByMergingWithValidnessEvaluator(
        KXRenderCacheValidnessEvaluator* other) override;
    bool containsValidnessEvaluator(const KXRenderCacheValidnessEvaluator* other) const;
    bool isEqual(const plat::Object* object) const override;

protected:
    ~KXGroupRenderCacheValidnessEvaluator() override = default;

private:
    plat::Ref<KXRenderCacheValidnessEvaluator> first_, second_;
};
