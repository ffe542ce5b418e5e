// The one entry point through which the editor, the player, animations and imports change an
// object's geometry. Each edit names its undo step, has the object's geometry behaviour adaptor
// turn the request into what the object allows, and writes the answer through the object's
// mutable geometry attributes (which announce the change and register the undo).
//
// Get it from the adaptor (`queryGeometryBehaviorApplier`); keep it while you use it (for the
// length of a drag, say): the adaptor holds it only weakly. Short forms: the request defaults to
// Preferred, the rule to SmallerChange, followResizingScalingPreference to true, force to false.
#pragma once

#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"

class KXGeometryBehaviorApplier : public KXWeaklyReferencedObject {
    QUOR_OBJECT(KXGeometryBehaviorApplier, KXWeaklyReferencedObject)
public:
    using Context = plat::Object*;

    // Null when the adaptor's object has no mutable geometry attributes.
    static plat::Ref<KXGeometryBehaviorApplier> applierWithGeometryBehaviorAdaptor(
        KXGenericGeometryBehaviorAdaptor* adaptor);
    KXGeometryBehaviorApplier(KXGenericGeometryBehaviorAdaptor* adaptor, plat::Object* mutableGeometry);

    KXGenericGeometryBehaviorAdaptor* geometryBehaviorAdaptor() const { return adaptor_.get(); }
    KXMutableGeometryAttributes* mutableGeometryAttributes() const { return geometry_; }

    // MARK: Frames ("Resize")
    void resizeFrameProportionallyBy(double factor, plat::Point relativePoint,
        bool followResizingScalingPreference = true, Context context = nullptr);
    void resizeFrameBy(plat::Size factors, plat::Point relativePoint, bool followResizingScalingPreference = true,
        int32_t request = 0, int32_t rule = 0, Context context = nullptr);
    void resizeFrameTo(plat::Size size, plat::Point relativePoint, bool followResizingScalingPreference = true,
        int32_t request = 0, int32_t rule = 0, Context context = nullptr, bool force = false);
    void resizeFrameToHeight(double height, plat::Point relativePoint, bool followResizingScalingPreference = true,
        int32_t request = 0, Context context = nullptr);
    void resizeFrameToWidth(double width, plat::Point relativePoint, bool followResizingScalingPreference = true,
        int32_t request = 0, Context context = nullptr);

    // MARK: Rotation, skew, flips
    void rotateBy(double radians, plat::Point relativePoint, Context context = nullptr);
    void rotateTo(double radians, plat::Point relativePoint, Context context = nullptr);
    void skewBy(double radians, Context context = nullptr);
    void skewTo(double radians, Context context = nullptr);
    void flipVertically(Context context = nullptr);
    void flipHorizontally(Context context = nullptr);
    // Flip only when the flag differs from the current one.
    void setFlippedVertically(bool flipped, Context context = nullptr);
    void setFlippedHorizontally(bool flipped, Context context = nullptr);

    // MARK: Scale ("Scale")
    void sizeScaleTo(
        plat::Size scale, plat::Point relativePoint, int32_t request = 0, int32_t rule = 0, Context context = nullptr);
    void heightScaleTo(double scale, plat::Point relativePoint, int32_t request = 0, Context context = nullptr);
    void widthScaleTo(double scale, plat::Point relativePoint, int32_t request = 0, Context context = nullptr);
    void sizeScaleProportionallyBy(double factor, plat::Point relativePoint, Context context = nullptr);
    void sizeScaleBy(plat::Size factors, plat::Point relativePoint, int32_t request = 0, int32_t rule = 0,
        Context context = nullptr);

    // MARK: Moves ("Move")
    void moveBy(plat::Size delta, Context context = nullptr);
    void moveHorizontallyBy(double dx, Context context = nullptr);
    void moveVerticallyBy(double dy, Context context = nullptr);
    void moveCenterTo(plat::Point point, Context context = nullptr);
    void moveHorizontalCenterTo(double x, Context context = nullptr);
    void moveVerticalCenterTo(double y, Context context = nullptr);
    void moveMinHorizontalFrameBoundTo(double x, Context context = nullptr);
    void moveMaxHorizontalFrameBoundTo(double x, Context context = nullptr);
    void moveMinVerticalFrameBoundTo(double y, Context context = nullptr);
    void moveMaxVerticalFrameBoundTo(double y, Context context = nullptr);
    void moveFrameBoundingRectOriginTo(plat::Point point, Context context = nullptr);

    // MARK: Resizing about a relative point ("Resize")
    void resizeProportionallyBy(double factor, plat::Point relativePoint, Context context = nullptr);
    void resizeBy(plat::Size factors, plat::Point relativePoint, int32_t request = 0, int32_t rule = 0,
        Context context = nullptr);
    void resizeTo(
        plat::Size size, plat::Point relativePoint, int32_t request = 0, int32_t rule = 0, Context context = nullptr);
    void resizeToHeight(double height, plat::Point relativePoint, int32_t request = 0, Context context = nullptr);
    void resizeToWidth(double width, plat::Point relativePoint, int32_t request = 0, Context context = nullptr);

    // MARK: Whole values
    // "Change Geometry".
    void setSizeAffineTransformFlippedHorizontally(
        plat::Size size, const plat::AffineTransform& transform, bool flipped, Context context = nullptr);
    // No undo name of their own (the caller's step names them).
    void setAffineTransformFlippedHorizontally(
        const plat::AffineTransform& transform, bool flipped, Context context = nullptr);
    void setAffineTransform(const plat::AffineTransform& transform, Context context = nullptr);
    void resizeProportionallyBy(double factor, Context context = nullptr);
    void resizeTo(plat::Size size, int32_t request = 0, int32_t rule = 0, Context context = nullptr);
    void resizeBy(plat::Size factors, int32_t request = 0, int32_t rule = 0, Context context = nullptr);
    // Rule Height, like the other height forms (a ratio-keeping request then follows the height).
    void resizeToHeight(double height, int32_t request = 0, Context context = nullptr);
    void resizeToWidth(double width, int32_t request = 0, Context context = nullptr);
    void setSize(plat::Size size, Context context = nullptr);

protected:
    ~KXGeometryBehaviorApplier() override;

private:
    plat::UndoManager* undoManager() const;
    // Names the step before the adaptor is asked (so the name is set even when nothing changes)
    // and again once written (the geometry writers name their own steps generically).
    template <class Edit> void named(const char* undoName, Edit edit);

    plat::Ref<KXGenericGeometryBehaviorAdaptor> adaptor_;
    plat::Ref<plat::Object> geometryObject_;
    KXMutableGeometryAttributes* geometry_ = nullptr;
};
