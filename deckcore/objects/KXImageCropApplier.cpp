/*
 * Connects an image object with a KXCurrentImageDrawing and answers that drawing's questions as
 * its delegate. The drawing is made on first use, and its bounding rectangle passes through
 * croppedImageFrameForObjectBoundingRect to become the cropped frame. The delegate callback goes
 * through the same method, so both routes agree on the frame for a given rectangle. Attribute
 * interfaces are queried from the image object at each call and not stored.
 */
#include "deckcore/objects/KXImageCropApplier.h"

#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/objects/KXImageAttributes.h"
#include "platform/graphics/Geometry.h"

QUOR_DEFINE_CLASS(KXImageCropApplier, "KXImageCropApplier")

// Tracing the border, baking and cropping come with the crop applier; until then an applier
// answers what it is given and changes nothing.

plat::Ref<KXImageCropApplier> KXImageCropApplier::cropApplierForImageObject(plat::Object* object)
{
    if (!object
        || !plat::query<KXImageObjectAttributes>(object->queryQuorInterface(KXImageObjectAttributes::protocol())))
        return nullptr;
    return plat::make<KXImageCropApplier>(object);
}

KXImageCropApplier::KXImageCropApplier(plat::Object* imageObject)
    : imageObject_(imageObject)
{
}

KXImageCropApplier::~KXImageCropApplier()
{
    // The drawing is reference counted and can outlive the applier, so the link back is cut here;
    // otherwise it would still name a destroyed delegate.
    if (drawing_) drawing_->setDelegate(nullptr);
}

KXImageObjectAttributes* KXImageCropApplier::imageObjectAttributes() const
{
    return plat::query<KXImageObjectAttributes>(imageObject_->queryQuorInterface(KXImageObjectAttributes::protocol()));
}

plat::Ref<KXGeometryBehaviorApplier> KXImageCropApplier::geometryBehaviorApplier() const
{
    // Null has two causes: the object offers no adaptor, or it offers one that is not a
    // KXGenericGeometryBehaviorAdaptor.
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        imageObject_->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    return adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
}

KXMutableClipPathsAttributes* KXImageCropApplier::clipPathsAttributes() const
{
    // Null when the image object does not offer clip paths, so callers have to test the result.
    return plat::query<KXMutableClipPathsAttributes>(
        imageObject_->queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
}

KXCurrentImageDrawing* KXImageCropApplier::croppedImageDrawing()
{
    // Made once, with the delegate set at the same time, so later calls return the same drawing
    // already connected. The applier keeps the reference and the caller gets a plain pointer.
    if (!drawing_) {
        drawing_ = plat::make<KXCurrentImageDrawing>(imageObject_.get());
        drawing_->setDelegate(this);
    }
    return drawing_.get();
}

plat::Rect KXImageCropApplier::croppedImageFrameForObjectBoundingRect(plat::Rect rect) const { return rect; }

plat::Rect KXImageCropApplier::croppedImageFrame()
{
    // Asking for the frame also creates the drawing when there is none yet.
    return croppedImageFrameForObjectBoundingRect(croppedImageDrawing()->imageBoundingRect());
}

void KXImageCropApplier::imageObjectDrawingWillDrawImageInContext(KXCurrentImageDrawing*, plat::GraphicsContext*) { }

std::optional<plat::Rect> KXImageCropApplier::imageObjectDrawingImageBoundsForObjectBoundingRect(
    KXCurrentImageDrawing*, const plat::Rect& rect)
{
    // Holds a rectangle for every input, never nullopt.
    return croppedImageFrameForObjectBoundingRect(rect);
}

plat::Ref<plat::BezierPath> KXImageCropApplier::calculateBorderPath() { return plat::BezierPath::bezierPath(); }
void KXImageCropApplier::setCurrentBorderPathTransform(plat::BezierPath*, const plat::AffineTransform*) { }
void KXImageCropApplier::updateCurrentBorderPath() { }
void KXImageCropApplier::setupInitialClipPathsIfNeeded() { }
// The answer fits updateEffectedMediaAndBorderWithAdjustingToBorderSize, which changes nothing.
bool KXImageCropApplier::canUpdateEffectedMedia() { return false; }
void KXImageCropApplier::updateEffectedMediaAndBorderWithAdjustingToBorderSize(bool) { }
void KXImageCropApplier::adjustObjectSizeToBorderSize()
{
    // The temporary reference to the border path lives until the end of this statement, so the
    // callee may use the pointer only during the call.
    adjustObjectToBorderSizeWithRelativeBorderPath(calculateBorderPath().get());
}
void KXImageCropApplier::adjustObjectToBorderSizeWithRelativeBorderPath(plat::BezierPath*) { }
void KXImageCropApplier::cropImageObjectWithPathsModifyObjectGeometry(
    const std::vector<plat::Ref<plat::BezierPath>>&, bool)
{
}
void KXImageCropApplier::cropImageObjectWithPath(plat::BezierPath*) { }
void KXImageCropApplier::cropImageObjectAndModifyGeometryWithPath(plat::BezierPath*) { }
bool KXImageCropApplier::canApplyCurrentCropPathToImageObject() { return false; }
void KXImageCropApplier::cropImageObjectAndModifyGeometryWithCurrentCropPath() { }
void KXImageCropApplier::cropImageObjectWithPaths(const std::vector<plat::Ref<plat::BezierPath>>&) { }
