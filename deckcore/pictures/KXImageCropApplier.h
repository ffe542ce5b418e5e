// Bakes effects and crops into an image object, through its interfaces only (KXImageObjectAttributes,
// its geometry behaviour applier, KXMutableClipPathsAttributes and its drawing, KXCurrentImageDrawing,
// whose delegate the applier is: the drawing is clipped to the crop path while one is set).
//
// The border path: the object's look rendered at its natural size, traced (every pixel that is not
// fully transparent), smoothed and scaled into the unit square with y upwards; F = (1, 0, 0, −1,
// 0, 1) takes it to relative coordinates. An empty look gives an empty path, and setting it then
// only removes the non-initial clip paths.
//
// Baking makes PNG media ("png", named after the media) of the look, removes the effect and the
// paths, sets the unit image rectangle and grows the frame to the union. Cropping with a changed
// frame is one undo step named "Cropping"; cropping inside the frame skips paths whose box misses
// the picture (they shift nothing). Main thread only.
#pragma once

#include "deckcore/pictures/KXCurrentImageDrawing.h"
#include "platform/graphics/BezierPath.h"

#include <optional>
#include <vector>

class KXGeometryBehaviorApplier;
class KXImageObjectAttributes;
class KXMutableClipPathsAttributes;

class KXImageCropApplier : public plat::Object, public KXCurrentImageDrawingDelegate {
    QUOR_OBJECT(KXImageCropApplier, plat::Object)
public:
    // Null when the object does not answer KXImageObjectAttributes.
    static plat::Ref<KXImageCropApplier> cropApplierForImageObject(plat::Object* object);
    explicit KXImageCropApplier(plat::Object* imageObject);

    KXImageObjectAttributes* imageObjectAttributes() const;
    // In object coordinates; set only for the duration of one crop.
    plat::BezierPath* cropPath() const { return cropPath_.get(); }
    void setCropPath(plat::BezierPath* path) { cropPath_ = path; }
    plat::Ref<KXGeometryBehaviorApplier> geometryBehaviorApplier() const;
    KXMutableClipPathsAttributes* clipPathsAttributes() const;
    KXCurrentImageDrawing* croppedImageDrawing();

    // `rect` without a crop path; the empty rectangle for an empty one; else `rect` ∩ the path's box.
    plat::Rect croppedImageFrameForObjectBoundingRect(plat::Rect rect) const;
    plat::Rect croppedImageFrame();

    // MARK: KXCurrentImageDrawingDelegate
    void imageObjectDrawingWillDrawImageInContext(
        KXCurrentImageDrawing* drawing, plat::GraphicsContext* context) override;
    std::optional<plat::Rect> imageObjectDrawingImageBoundsForObjectBoundingRect(
        KXCurrentImageDrawing* drawing, const plat::Rect& rect) override;

    // MARK: Border
    plat::Ref<plat::BezierPath> calculateBorderPath();
    // `transform` null: F alone.
    void setCurrentBorderPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform);
    void updateCurrentBorderPath();
    void setupInitialClipPathsIfNeeded();

    // MARK: Baking
    bool canUpdateEffectedMedia();
    void updateEffectedImageObject() { updateEffectedMediaAndBorderWithAdjustingToBorderSize(true); }
    // The bake alone: the border path is left as it is.
    void updateEffectedMediaWithoutAdjustingToBorderSize();
    void updateEffectedMediaAndBorderWithAdjustingToBorderSize(bool adjust);
    void adjustObjectSizeToBorderSize();
    void adjustObjectToBorderSizeWithRelativeBorderPath(plat::BezierPath* path);

    // MARK: Cropping
    void cropImageObjectWithPathsModifyObjectGeometry(
        const std::vector<plat::Ref<plat::BezierPath>>& paths, bool modifyObjectGeometry);
    void cropImageObjectWithPath(plat::BezierPath* path);
    void cropImageObjectAndModifyGeometryWithPath(plat::BezierPath* path);
    bool canApplyCurrentCropPathToImageObject();
    void cropImageObjectAndModifyGeometryWithCurrentCropPath();
    void cropImageObjectWithPaths(const std::vector<plat::Ref<plat::BezierPath>>& paths);

protected:
    ~KXImageCropApplier() override;

private:
    plat::Ref<plat::Object> imageObject_;
    plat::Ref<plat::BezierPath> cropPath_;
    plat::Ref<KXCurrentImageDrawing> drawing_;
};
