// Turns a geometry edit of a card object into the size, transform and horizontal flip that the
// object actually allows: its behaviour (may it resize, scale, move, rotate, skew, flip; does it
// keep aspect ratios; does it prefer resizing to scaling) and its minimum and maximum displayed
// size (value constraints for "quorSize"). It never changes the object; the applier it hands out
// writes the adapted values.
//
// Made once per object by the object's interface query (the geometry unit names this class for
// KXGeometryBehaviorAdapting) and cached there; an object without geometry attributes or
// geometry behaviour attributes gets none. Every operation takes the layout-guiding context and
// passes it on unread. Out-arguments may be null: that output is then skipped.
#pragma once

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXGeometryTransformAdaptation.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXGeometryBehaviorApplier;

// Whether to keep the aspect ratio; other values behave as Preferred.
enum KXAspectRatioMaintainingRequest : int32_t {
    KXAspectRatioMaintainingRequestPreferred = 0,
    KXAspectRatioMaintainingRequestInverted = 1,
    KXAspectRatioMaintainingRequestNever = 2,
    KXAspectRatioMaintainingRequestAlways = 3,
};
// Which side of a request wins when the ratio is kept; other values behave as SmallerChange.
enum KXAspectRatioMaintainingRule : int32_t {
    KXAspectRatioMaintainingRuleSmallerChange = 0,
    KXAspectRatioMaintainingRuleLargerChange = 1,
    KXAspectRatioMaintainingRuleWidth = 2,
    KXAspectRatioMaintainingRuleHeight = 3,
};

class KXGenericGeometryBehaviorAdaptor : public KXWeaklyReferencedObject,
                                         public KXWeakReferencer,
                                         public KXNodeUnitBasedQuorImplementationCreating,
                                         public KXGeometryBehaviorAdapting {
    QUOR_OBJECT(KXGenericGeometryBehaviorAdaptor, KXWeaklyReferencedObject)
public:
    using Context = plat::Object*;

    // The unit is not used.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    // Null unless the object answers both attribute groups.
    static plat::Ref<KXGenericGeometryBehaviorAdaptor> adaptorWithQuorObject(KXNode* object)
    {
        return makeAdaptorWithQuorObject<KXGenericGeometryBehaviorAdaptor>(object);
    }

    KXGenericGeometryBehaviorAdaptor(KXNode* object, plat::Object* geometry, plat::Object* behavior);

    KXNode* quorObject() const { return object_.get(); }
    KXGeometryAttributes* geometryAttributes() const { return geometry_; }
    KXGeometryBehaviorAttributes* geometryBehaviorAttributes() const { return behavior_; }

    // The applier of this adaptor: the living one, else a new one (kept only by its holders).
    plat::Ref<KXGeometryBehaviorApplier> queryGeometryBehaviorApplier();
    void dereferenceObject(KXWeaklyReferencedObject* object) override;

    // MARK: Limits and preferences
    // The displayed-size limits from the value constraints ("Min"/"Max" of "quorSize"); a
    // missing or unreadable limit is a zero size.
    virtual plat::Size minSize() const;
    virtual plat::Size maxSize() const;
    bool maintainsSizeAspectRatioWithRequest(int32_t request) const;
    bool maintainsSizeScaleAspectRatioWithRequest(int32_t request) const;

    // MARK: Clamps (the ratio of `from` is kept; when no size at that ratio fits, `from` itself)
    static plat::Size adaptResizingProportionallyFromSize(
        plat::Size from, plat::Size to, plat::Size minSize, plat::Size maxSize, Context context);
    static plat::Size adaptResizingUnproportionallyFromSize(plat::Size from, plat::Size to, bool canResizeHorizontally,
        bool canResizeVertically, plat::Size minSize, plat::Size maxSize, Context context);

    // MARK: Sizes (the limits bound the displayed size)
    virtual plat::Size adaptResizingProportionallyTo(plat::Size size, Context context) const;
    virtual plat::Size adaptResizingUnproportionallyTo(
        plat::Size size, bool canResizeHorizontally, bool canResizeVertically, Context context) const;
    plat::Size adaptScalingProportionallyTo(plat::Size scale, Context context) const;
    plat::Size adaptScalingUnproportionallyTo(
        plat::Size scale, bool canScaleHorizontally, bool canScaleVertically, Context context) const;
    plat::Size adaptResizingTo(plat::Size target, int32_t request, int32_t rule, bool canResizeHorizontally,
        bool canResizeVertically, Context context) const;
    plat::Size adaptSizeScale(plat::Size target, int32_t request, int32_t rule, bool canScaleHorizontally,
        bool canScaleVertically, Context context) const;
    plat::Size adaptResizingTo(plat::Size target, int32_t request, int32_t rule, Context context) const;
    plat::Size adaptSize(plat::Size size, Context context) const;
    plat::Size adaptResizingProportionallyBy(double factor, Context context) const;

    // MARK: Transforms
    void adaptAffineTransform(plat::AffineTransform* transform, bool* flippedHorizontally, Context context) const;
    void adaptSizeAffineTransform(
        plat::Size* size, plat::AffineTransform* transform, bool* flippedHorizontally, Context context) const;
    plat::AffineTransform adaptMovingBy(plat::Size delta, Context context) const;
    plat::AffineTransform adaptMovingHorizontallyBy(double dx, Context context) const;
    plat::AffineTransform adaptMovingVerticallyBy(double dy, Context context) const;
    plat::AffineTransform adaptRotationBy(double radians, plat::Point relativePoint, Context context) const;
    plat::AffineTransform adaptRotationTo(double radians, plat::Point relativePoint, Context context) const;
    plat::AffineTransform adaptSkewingBy(double radians, Context context) const;
    plat::AffineTransform adaptSkewingTo(double radians, Context context) const;
    plat::AffineTransform adaptFlippingVertically(Context context) const;
    void adaptFlippingHorizontally(Context context, plat::AffineTransform* transform, bool* flippedHorizontally) const;

    // MARK: About a relative point (axes whose size change would move an immovable object are pinned)
    void adaptResizingToAboutRelativePoint(plat::Size target, plat::Point relativePoint, int32_t request, int32_t rule,
        bool canResizeHorizontally, bool canResizeVertically, Context context, plat::Size* adaptedSize,
        plat::AffineTransform* transform) const;
    void adaptResizingToAboutRelativePoint(plat::Size target, plat::Point relativePoint, int32_t request, int32_t rule,
        Context context, plat::Size* adaptedSize, plat::AffineTransform* transform) const;
    void adaptResizingByAboutRelativePoint(plat::Size factors, plat::Point relativePoint, int32_t request, int32_t rule,
        bool canResizeHorizontally, bool canResizeVertically, Context context, plat::Size* adaptedSize,
        plat::AffineTransform* transform, bool* flippedHorizontally) const;
    void adaptResizingByAboutRelativePoint(plat::Size factors, plat::Point relativePoint, int32_t request, int32_t rule,
        Context context, plat::Size* adaptedSize, plat::AffineTransform* transform, bool* flippedHorizontally) const;
    void adaptResizingProportionallyByAboutRelativePoint(double factor, plat::Point relativePoint,
        bool canResizeHorizontally, bool canResizeVertically, Context context, plat::Size* adaptedSize,
        plat::AffineTransform* transform, bool* flippedHorizontally) const;
    void adaptResizingProportionallyByAboutRelativePoint(double factor, plat::Point relativePoint, Context context,
        plat::Size* adaptedSize, plat::AffineTransform* transform, bool* flippedHorizontally) const;
    plat::AffineTransform adaptSizeScalingToAboutRelativePoint(plat::Size scale, plat::Point relativePoint,
        int32_t request, int32_t rule, bool canScaleHorizontally, bool canScaleVertically, Context context) const;
    plat::AffineTransform adaptSizeScalingToAboutRelativePoint(
        plat::Size scale, plat::Point relativePoint, int32_t request, int32_t rule, Context context) const;
    void adaptSizeScalingByAboutRelativePoint(plat::Size factors, plat::Point relativePoint, int32_t request,
        int32_t rule, bool canScaleHorizontally, bool canScaleVertically, Context context,
        plat::AffineTransform* transform, bool* flippedHorizontally) const;
    void adaptSizeScalingByAboutRelativePoint(plat::Size factors, plat::Point relativePoint, int32_t request,
        int32_t rule, Context context, plat::AffineTransform* transform, bool* flippedHorizontally) const;
    void adaptSizeScalingProportionallyByAboutRelativePoint(double factor, plat::Point relativePoint,
        bool canScaleHorizontally, bool canScaleVertically, Context context, plat::AffineTransform* transform,
        bool* flippedHorizontally) const;
    void adaptSizeScalingProportionallyByAboutRelativePoint(double factor, plat::Point relativePoint, Context context,
        plat::AffineTransform* transform, bool* flippedHorizontally) const;

    // MARK: Frames (displayed units; resizing or scaling by the object's preference)
    void adaptResizingFrameBy(plat::Size factors, plat::Point relativePoint, bool followResizingScalingPreference,
        int32_t request, int32_t rule, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform,
        bool* flippedHorizontally) const;
    void adaptResizingFrameProportionallyBy(double factor, plat::Point relativePoint,
        bool followResizingScalingPreference, Context context, plat::Size* adaptedSize,
        plat::AffineTransform* transform, bool* flippedHorizontally) const;
    void adaptResizingFrameTo(plat::Size target, plat::Point relativePoint, bool followResizingScalingPreference,
        int32_t request, int32_t rule, Context context, bool force, plat::Size* adaptedSize,
        plat::AffineTransform* transform) const;
    void adaptResizingFrameToWidth(double width, plat::Point relativePoint, bool followResizingScalingPreference,
        int32_t request, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform) const;
    void adaptResizingFrameToHeight(double height, plat::Point relativePoint, bool followResizingScalingPreference,
        int32_t request, Context context, plat::Size* adaptedSize, plat::AffineTransform* transform) const;

protected:
    ~KXGenericGeometryBehaviorAdaptor() override;

    // An adaptor of class `Adaptor` (this class or a subclass with the same constructor) for an
    // object that answers both attribute groups; null otherwise.
    template <class Adaptor> static plat::Ref<Adaptor> makeAdaptorWithQuorObject(KXNode* object)
    {
        plat::Ref<plat::Object> geometry, behavior;
        if (!attributeObjectsOf(object, &geometry, &behavior)) return {};
        return plat::make<Adaptor>(object, geometry.get(), behavior.get());
    }
    static bool attributeObjectsOf(
        KXNode* object, plat::Ref<plat::Object>* geometry, plat::Ref<plat::Object>* behavior);

private:
    KXGeometryTransformAdaptation adaptation() const;
    bool pinnedHorizontally(plat::Point relativePoint) const;
    bool pinnedVertically(plat::Point relativePoint) const;
    bool wantsResizing(bool followResizingScalingPreference) const;
    bool isDegenerate() const;

    plat::Ref<KXNode> object_;
    plat::Ref<plat::Object> geometryObject_, behaviorObject_;
    KXGeometryAttributes* geometry_ = nullptr;
    KXGeometryBehaviorAttributes* behavior_ = nullptr;
    KXGeometryBehaviorApplier* applier_ = nullptr; // weak: cleared by dereferenceObject
};
