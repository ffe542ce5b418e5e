/*
 * Traces the visible outline of an image object, bakes its effects into a new picture, and cuts it
 * with paths. The rendered look is traced by calculateBorderPath; the outline is then stored as a
 * relative clip path, used to fit the frame, or both. The public crop entry points bake first and
 * cut afterwards, either moving the frame or keeping it and shifting the picture inside. cropPath_
 * is the shared switch: while it is set, the drawing's clip, its reported bounds and
 * croppedImageFrame follow it, so it must be cleared after each cut. Loading the program also
 * registers a fitter for flattened images.
 */
#include "deckcore/pictures/KXImageCropApplier.h"

#include "basekit/graphics/CGEBitmapContour.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXFlattenedImageFitting.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"
#include "paintkit/core/BTPathFunctions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXImageCropApplier, "KXImageCropApplier")

namespace {

// The traced outline lies in the unit square with y upwards; relative coordinates run downwards.
constexpr plat::AffineTransform kFlip { 1, 0, 0, -1, 0, 1 };

// `t` with its translation moved by `offset` taken through its linear part: the object placed
// so that the point `offset` of its old frame becomes the new frame's origin.
plat::AffineTransform transformMovedBy(const plat::AffineTransform& t, plat::Point offset)
{
    // Only the translation changes, so scale, rotation and mirroring survive. With a scale of 2, a
    // translation of (10, 20) and an offset of (5, 3), the new translation is (10 + 10, 20 + 6) =
    // (20, 26).
    plat::AffineTransform moved = t;
    moved.tx = t.tx + t.a * offset.x + t.c * offset.y;
    moved.ty = t.ty + t.b * offset.x + t.d * offset.y;
    return moved;
}

// Maps `box` onto the unit square (a side of 0 keeps its scale).
plat::AffineTransform unitSquareTransformOf(const plat::Rect& box)
{
    // A box at (2, 4) sized 4 by 8 gives scales 0.25 and 0.125 and a translation of (-0.5, -0.5),
    // so its corner (6, 12) lands on (1, 1). Keeping the scale at 1 for a zero side avoids a
    // division by zero.
    const double sx = box.size.width != 0 ? 1 / box.size.width : 1;
    const double sy = box.size.height != 0 ? 1 / box.size.height : 1;
    return { sx, 0, 0, sy, -box.origin.x * sx, -box.origin.y * sy };
}

// A box with no area still passes here; a caller that divides by the sides or sets a size from
// them has to test for that as well.
bool hasUsableBounds(const plat::BezierPath* path)
{
    if (!path || path->isEmpty()) return false;
    const plat::Rect box = path->bounds();
    return !plat::rectIsNull(box) && plat::rectIsFinite(box);
}

} // namespace

plat::Ref<KXImageCropApplier> KXImageCropApplier::cropApplierForImageObject(plat::Object* object)
{
    // The constructor makes no such check, and the methods call through imageObject_ directly, so
    // an applier built without this function needs a non-null object.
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
    // The drawing is reference counted and may be held elsewhere, so it must not go on pointing at
    // an applier that is being destroyed.
    if (drawing_) drawing_->setDelegate(nullptr);
}

KXImageObjectAttributes* KXImageCropApplier::imageObjectAttributes() const
{
    return plat::query<KXImageObjectAttributes>(imageObject_->queryQuorInterface(KXImageObjectAttributes::protocol()));
}

// Null when the object has no geometry adaptor or has one of another class; callers test the
// result before touching geometry.
plat::Ref<KXGeometryBehaviorApplier> KXImageCropApplier::geometryBehaviorApplier() const
{
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        imageObject_->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    return adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
}

KXMutableClipPathsAttributes* KXImageCropApplier::clipPathsAttributes() const
{
    return plat::query<KXMutableClipPathsAttributes>(
        imageObject_->queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
}

KXCurrentImageDrawing* KXImageCropApplier::croppedImageDrawing()
{
    // Made on first use and then kept, so one drawing with this applier as its delegate serves
    // tracing, baking and frame queries alike.
    if (!drawing_) {
        drawing_ = plat::make<KXCurrentImageDrawing>(imageObject_.get());
        drawing_->setDelegate(this);
    }
    return drawing_.get();
}

// With `rect` at (0, 0) sized 100 by 80 and a path box at (20, -10) sized 50 by 50, the result is
// (20, 0) sized 50 by 40. An empty path answers the null rectangle, which keeps "cut everything
// away" apart from "no crop"; canApplyCurrentCropPathToImageObject refuses it.
plat::Rect KXImageCropApplier::croppedImageFrameForObjectBoundingRect(plat::Rect rect) const
{
    if (!cropPath_) return rect;
    if (cropPath_->isEmpty()) return plat::rectNull();
    return plat::rectIntersection(rect, cropPath_->bounds());
}

plat::Rect KXImageCropApplier::croppedImageFrame()
{
    // If the drawing has already asked the delegate for its bounds, intersecting with the same box
    // a second time changes nothing.
    return croppedImageFrameForObjectBoundingRect(croppedImageDrawing()->imageBoundingRect());
}

void KXImageCropApplier::imageObjectDrawingWillDrawImageInContext(
    KXCurrentImageDrawing*, plat::GraphicsContext* context)
{
    // The clip stays in the context's graphics state on return, because it has to hold for the
    // image drawn next; nothing here restores it.
    if (!cropPath_ || !context) return;
    plat::Ref<plat::Path> crop = quorCGPath(*cropPath_);
    if (!crop) return;
    context->addPath(*crop);
    context->clip();
}

std::optional<plat::Rect> KXImageCropApplier::imageObjectDrawingImageBoundsForObjectBoundingRect(
    KXCurrentImageDrawing*, const plat::Rect& rect)
{
    // An answer is given even without a crop path, namely the rectangle passed in. Bounds and clip
    // both come from cropPath_, so they cannot disagree.
    return croppedImageFrameForObjectBoundingRect(rect);
}

// MARK: Border

plat::Ref<plat::BezierPath> KXImageCropApplier::calculateBorderPath()
{
    plat::AutoreleasePool pool;
    KXCurrentImageDrawing* drawing = croppedImageDrawing();
    // Without the delegate the look is drawn whole: no crop clip, over the image and object bounds.
    KXCurrentImageDrawingDelegate* delegate = drawing->delegate();
    drawing->setDelegate(nullptr);
    plat::Ref<plat::BezierPath> answer;
    plat::Ref<CVEPixelBuffer> buffer = drawing->currentCVPixelBufferOfSize(nullptr);
    // The pixel address may be used only while the buffer is locked. Without a buffer or a lock,
    // `answer` stays null and the result is an empty path.
    if (buffer && buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) {
        const size_t width = buffer->width(), height = buffer->height();
        plat::Ref<plat::MutablePath> traced = plat::MutablePath::create();
        // The regions of fully transparent pixels, inverted: the outline of everything visible.
        const uint32_t clear = 0;
        CGEPathAddColoredPathsFromARGB8888PremultipliedBitmap(traced.get(), nullptr, buffer->baseAddress(), width,
            height, buffer->bytesPerRow(), &clear, 0, 0xFFFFFFFFu,
            kCGEBitmapPathTransparentPixelsMatch | kCGEBitmapPathInvert, nullptr);
        // The tracing is finished here; the steps below need only the path and the copied width
        // and height.
        buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
        // The zero test protects the divisions below. Corners are smoothed in pixel units and
        // scaled afterwards, so in a look of 200 by 100 pixels the point (50, 25) becomes (0.25,
        // 0.25).
        if (width && height && !traced->isEmpty())
            if (plat::Ref<plat::Path> smoothed = BTCGPathCreateCopyWithSmoothedCorners(traced.get()))
                answer = quorBezierPathWithCGPathAffineTransform(
                    *smoothed, plat::transformMakeScale(1.0 / double(width), 1.0 / double(height)));
    }
    // There is no return between the two setDelegate calls. An early exit added between them would
    // leave the drawing without its crop clip and bounds from then on.
    drawing->setDelegate(delegate);
    // Never null, so callers can pass the result on directly and need only test for emptiness.
    return answer ? answer : plat::BezierPath::bezierPath();
}

void KXImageCropApplier::setCurrentBorderPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform)
{
    // The caller's transform works first, in the y-upwards square, and the flip follows. The flip
    // alone takes (0.25, 0.25) to (0.25, 0.75).
    const plat::AffineTransform toRelative = transform ? plat::transformConcat(*transform, kFlip) : kFlip;
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    if (!clip) return;
    // The previous border has to go before the new one is added, or both would clip the picture.
    // The initial paths stay.
    clip->removeNonInitialClipPaths();
    if (path && !path->isEmpty()) clip->addRelativeClipPathTransform(path, &toRelative);
    setupInitialClipPathsIfNeeded();
}

void KXImageCropApplier::updateCurrentBorderPath()
{
    KXImageObjectAttributes* attributes = imageObjectAttributes();
    // Without an image the method ends before anything is removed, so the existing clip paths are
    // left alone.
    if (!attributes || !attributes->image()) return;
    plat::Ref<plat::BezierPath> border = calculateBorderPath();
    setCurrentBorderPathTransform(border.get(), nullptr);
}

void KXImageCropApplier::setupInitialClipPathsIfNeeded()
{
    // The initial clip paths live in the picture object's data.
    auto* object = plat::objectCast<KXImageObject>(imageObject_.get());
    KXImageObjectData* data = object ? object->imageObjectData() : nullptr;
    // Existing initial paths are never replaced. For an object of another class, or one without
    // data, this test cannot be made and the set-up is requested each time.
    if (data && !data->initialClipPaths().empty()) return;
    if (KXImageObjectAttributes* attributes = imageObjectAttributes()) attributes->setupInitialClipPaths();
}

// MARK: Baking

bool KXImageCropApplier::canUpdateEffectedMedia()
{
    KXImageObjectAttributes* attributes = imageObjectAttributes();
    if (!attributes) return false;
    // Either condition is enough: effected media already present, or an effect name still set on
    // the object.
    if (attributes->quorEffectedMedia()) return true;
    auto* object = plat::objectCast<KXConcreteCardObject>(imageObject_.get());
    return object && !object->quorEffectName().empty();
}

void KXImageCropApplier::updateEffectedMediaWithoutAdjustingToBorderSize()
{
    if (!canUpdateEffectedMedia()) return;
    KXImageObjectAttributes* attributes = imageObjectAttributes();
    // The PNG and the frame are both taken while the effect is still set, since they must describe
    // the same look. An empty PNG ends the bake before the object has been changed.
    const plat::Data png = croppedImageDrawing()->currentImagePNGRepresentationOfSize(nullptr);
    if (png.empty()) return;
    const plat::Rect frame = croppedImageFrame();
    if (auto* object = plat::objectCast<KXConcreteCardObject>(imageObject_.get()))
        object->setQuorEffectNameSettings(std::string(), std::nullopt);
    KXNewMedia* current = attributes->media();
    plat::Ref<KXNewMedia> baked
        = KXNewMedia::initWithDataNameType(png, current ? current->mediaName() : std::nullopt, "png");
    if (!baked) return;
    attributes->setQuorEffectedMediaRefreshName(baked.get(), false);
    // The old paths belonged to the picture being replaced, so the initial ones go too, unlike in
    // setCurrentBorderPathTransform. The unit rectangle set next makes the new picture fill the
    // frame.
    if (KXMutableClipPathsAttributes* clip = clipPathsAttributes()) clip->removeAllClipPaths();
    attributes->setRelativeImageRectUpdateClipPaths({ 0, 0, 1, 1 }, true);
    attributes->setCurrentClipPathsAreInitial(true);

    plat::Ref<KXGeometryBehaviorApplier> applier = geometryBehaviorApplier();
    KXMutableGeometryAttributes* geometry = applier ? applier->mutableGeometryAttributes() : nullptr;
    if (!geometry) return;
    // The frame grows to hold both the old frame and all the look drew outside it.
    const plat::Rect covered = plat::rectIntegral(plat::rectUnion(frame, geometry->boundingRect()));
    if (!plat::rectIsFinite(covered)) return;
    // A look at (-5.5, -3) sized 111 by 90 around an object at (0, 0) sized 100 by 80 gives a
    // covered box at (-6, -3) sized 112 by 90. The object takes that size, and its origin moves by
    // (-6, -3) along its own axes.
    applier->setSizeAffineTransformFlippedHorizontally(
        covered.size, transformMovedBy(geometry->affineTransform(), covered.origin), geometry->isFlippedHorizontally());
}

void KXImageCropApplier::updateEffectedMediaAndBorderWithAdjustingToBorderSize(bool adjust)
{
    if (!canUpdateEffectedMedia()) return;
    updateEffectedMediaWithoutAdjustingToBorderSize();
    // The outline is traced after the bake, so it describes the picture the object now holds.
    plat::Ref<plat::BezierPath> border = calculateBorderPath();
    plat::AffineTransform fill;
    // An empty outline has no box to fit the frame to.
    if (adjust && hasUsableBounds(border.get())) {
        plat::Ref<KXGeometryBehaviorApplier> applier = geometryBehaviorApplier();
        if (KXMutableGeometryAttributes* geometry = applier ? applier->mutableGeometryAttributes() : nullptr) {
            // The offset needs the frame's size from before the resize below. An outline box at
            // (0.1, 0.3) sized 0.5 by 0.6 flips to (0.1, 0.1) with the same size; in a frame of
            // 200 by 100 the origin then moves by (20, 10).
            const plat::Rect frame = croppedImageFrame();
            const plat::Rect box = plat::rectApplyTransform(border->bounds(), kFlip);
            const plat::Point offset { box.origin.x * frame.size.width, box.origin.y * frame.size.height };
            if (plat::pointIsFinite(offset))
                applier->setAffineTransform(transformMovedBy(geometry->affineTransform(), offset));
        }
        adjustObjectToBorderSizeWithRelativeBorderPath(border.get());
        // Once the frame has shrunk to the outline, the outline must span the whole frame. The box
        // is taken unflipped because setCurrentBorderPathTransform applies the flip after this
        // transform.
        fill = unitSquareTransformOf(border->bounds());
    }
    setCurrentBorderPathTransform(border.get(), &fill);
}

void KXImageCropApplier::adjustObjectSizeToBorderSize()
{
    plat::Ref<plat::BezierPath> border = calculateBorderPath();
    adjustObjectToBorderSizeWithRelativeBorderPath(border.get());
}

void KXImageCropApplier::adjustObjectToBorderSizeWithRelativeBorderPath(plat::BezierPath* path)
{
    // A box without area would give the object a side of 0, so such an outline changes nothing.
    if (!hasUsableBounds(path) || plat::rectIsEmpty(path->bounds())) return;
    KXImageObjectAttributes* attributes = imageObjectAttributes();
    plat::Ref<KXGeometryBehaviorApplier> applier = geometryBehaviorApplier();
    KXMutableGeometryAttributes* geometry = applier ? applier->mutableGeometryAttributes() : nullptr;
    if (!attributes || !geometry) return;
    // Both rectangles are read before setSize, since the new size depends on the old extent.
    const plat::Rect frame = croppedImageFrame();
    const plat::Rect covered = plat::rectUnion(frame, geometry->boundingRect());
    const plat::Rect box = plat::rectApplyTransform(path->bounds(), kFlip);
    const plat::AffineTransform toUnit = unitSquareTransformOf(box);
    // The picture keeps its place while the frame shrinks around it. For a box at (0.25, 0) sized
    // 0.5 by 1, a unit image rectangle becomes (-0.5, 0) sized 2 by 1, and a covered width of 200
    // becomes 100.
    attributes->setRelativeImageRectUpdateClipPaths(
        plat::rectApplyTransform(attributes->relativeImageRect(), toUnit), true);
    const plat::Size size { box.size.width * covered.size.width, box.size.height * covered.size.height };
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    applier->setSize(size);
    if (plat::pointIsFinite(frame.origin)) applier->moveBy(plat::Size(frame.origin.x, frame.origin.y));
}

// MARK: Cropping

void KXImageCropApplier::cropImageObjectWithPathsModifyObjectGeometry(
    const std::vector<plat::Ref<plat::BezierPath>>& paths, bool modifyObjectGeometry)
{
    // Effects are baked first so that the paths cut the finished look; without anything to bake
    // this does nothing. Passing false keeps the frame from being fitted to the outline.
    updateEffectedMediaAndBorderWithAdjustingToBorderSize(false);
    if (modifyObjectGeometry)
        for (const auto& path : paths) cropImageObjectAndModifyGeometryWithPath(path.get());
    else
        cropImageObjectWithPaths(paths);
    // Marking the paths as initial lets the crop outlast a later border update, which removes only
    // non-initial paths.
    if (KXImageObjectAttributes* attributes = imageObjectAttributes()) attributes->setCurrentClipPathsAreInitial(true);
}

void KXImageCropApplier::cropImageObjectWithPath(plat::BezierPath* path)
{
    updateEffectedMediaAndBorderWithAdjustingToBorderSize(false);
    cropImageObjectAndModifyGeometryWithPath(path);
    if (KXImageObjectAttributes* attributes = imageObjectAttributes()) attributes->setCurrentClipPathsAreInitial(true);
}

void KXImageCropApplier::cropImageObjectAndModifyGeometryWithPath(plat::BezierPath* path)
{
    if (!path || path->isEmpty()) return;
    // The calls below reach other objects that might drop the last outside reference, and
    // cropPath_ is still written after them.
    plat::Ref<KXImageCropApplier> keep(this);
    setCropPath(path);
    // A crop that leaves nothing usable is skipped, but cropPath_ is cleared either way.
    if (canApplyCurrentCropPathToImageObject()) cropImageObjectAndModifyGeometryWithCurrentCropPath();
    setCropPath(nullptr);
}

bool KXImageCropApplier::canApplyCurrentCropPathToImageObject()
{
    if (!cropPath_) return false;
    // A path lying beside the picture yields a null frame, and one that only touches its edge
    // yields an empty one; both are refused.
    const plat::Rect frame = croppedImageFrame();
    return !plat::rectIsNull(frame) && !plat::rectIsEmpty(frame) && plat::rectIsFinite(frame);
}

void KXImageCropApplier::cropImageObjectAndModifyGeometryWithCurrentCropPath()
{
    plat::AutoreleasePool pool;
    KXImageObjectAttributes* attributes = imageObjectAttributes();
    auto* image = plat::query<KXImageAttributes>(imageObject_->queryQuorInterface(KXImageAttributes::protocol()));
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    plat::Ref<KXGeometryBehaviorApplier> applier = geometryBehaviorApplier();
    KXMutableGeometryAttributes* geometry = applier ? applier->mutableGeometryAttributes() : nullptr;
    // Every collaborator is checked before the first write, so an object lacking one of them is
    // not left half cropped.
    if (!attributes || !image || !clip || !geometry || !cropPath_) return;
    plat::Ref<plat::BezierPath> crop = cropPath_;

    auto* node = plat::objectCast<KXNode>(imageObject_.get());
    plat::UndoManager* undo = node ? node->undoManager() : nullptr;
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Cropping"));
    // The image rectangle and the frame are read before any write, as the geometry calls below
    // change what they are measured against.
    const plat::Rect imageRect = image->imageRect();
    const plat::Rect frame = croppedImageFrame();
    const plat::Rect whole = plat::rectIntegral(frame);
    const plat::AffineTransform placed = transformMovedBy(geometry->affineTransform(), whole.origin);
    geometry->setSize(frame.size);
    applier->setAffineTransformFlippedHorizontally(placed, geometry->isFlippedHorizontally());
    // The picture keeps its size and slides so that the cut area starts at the frame's origin. An
    // image rectangle of 200 by 100 at (0, 0) with a frame at (20, 10) moves to (-20, -10).
    attributes->setImageRectUpdateClipPaths({ imageRect.origin.x - frame.origin.x, imageRect.origin.y - frame.origin.y,
                                                imageRect.size.width, imageRect.size.height },
        true);
    // The crop path outlines the new frame.
    const plat::AffineTransform toFrame = plat::transformMakeTranslation(-frame.origin.x, -frame.origin.y);
    // Added after the image rectangle is set, because this path is already expressed in the new
    // frame and must not be adjusted along with the older ones.
    clip->addObjectCropPathTransform(crop.get(), &toFrame);
    // The geometry writers named their own steps; the user cropped.
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Cropping"));
}

// Each path is given in the picture as the paths before it cut it; a path whose box misses the
// picture crops nothing and does not count as a cut for the paths after it.
void KXImageCropApplier::cropImageObjectWithPaths(const std::vector<plat::Ref<plat::BezierPath>>& paths)
{
    if (paths.empty()) return;
    KXImageObjectAttributes* attributes = imageObjectAttributes();
    auto* geometry
        = plat::query<KXGeometryAttributes>(imageObject_->queryQuorInterface(KXGeometryAttributes::protocol()));
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    plat::PlatformImage* picture = attributes ? attributes->image() : nullptr;
    if (!geometry || !clip || !picture) return;
    plat::Ref<plat::PlatformImage> keepPicture(picture);
    // The frame's size stays fixed here; the picture is scaled instead, until the cut area fills
    // the frame.
    const plat::Size frameSize = geometry->size();
    const plat::Size pixels = quorPixelsSize(*picture);
    const plat::Rect whole { 0, 0, pixels.width, pixels.height };

    std::vector<plat::Point> earlierOrigins;
    for (const auto& path : paths) {
        if (!path || path->isEmpty()) continue;
        plat::AutoreleasePool pool;
        const plat::Rect cut = plat::rectIntersection(path->bounds(), whole);
        if (plat::rectIsNull(cut) || !plat::rectIsFinite(cut)) continue;
        plat::Rect box = plat::rectIntegral(cut);
        plat::AffineTransform offset;
        // The earlier origins add up. After a first cut at (100, 50), a second path whose box
        // starts at (10, 20) lies at (110, 70) in the full picture.
        for (const plat::Point& origin : earlierOrigins) {
            box.origin.x += origin.x;
            box.origin.y += origin.y;
            offset = plat::transformTranslate(offset, origin.x, origin.y);
        }
        // The caller's path must stay as it was, so the shift is applied to a copy.
        plat::Ref<plat::Object> copied = path->copyObject();
        plat::Ref<plat::BezierPath> inPicture(plat::objectCast<plat::BezierPath>(copied.get()));
        if (!inPicture) continue;
        inPicture->transformUsingAffineTransform(offset);
        // For a frame of 200 by 100 and a box at (100, 50) sized 400 by 200, both scales are 0.5.
        // A picture of 1000 by 500 pixels then gets the rectangle (-50, -25) sized 500 by 250,
        // which puts the box exactly over the frame.
        const double sx = box.size.width != 0 ? frameSize.width / box.size.width : 1;
        const double sy = box.size.height != 0 ? frameSize.height / box.size.height : 1;
        const plat::AffineTransform stretch = plat::transformConcat(
            plat::transformMakeTranslation(-box.origin.x, -box.origin.y), plat::transformMakeScale(sx, sy));
        // The rectangle is computed from the whole picture for each path, so the last path that
        // cuts decides where the picture ends up.
        attributes->setImageRectUpdateClipPaths(plat::rectApplyTransform(whole, stretch), true);
        clip->addObjectClipPathTransform(inPicture.get(), &stretch);
        earlierOrigins.push_back(cut.origin);
    }
}

namespace {

// A card's flattened image object fits its frame to the picture's visible pixels.
void fitFlattenedImage(plat::Object* imageObject)
{
    if (plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(imageObject)) {
        // The outline is stored before the frame is fitted, so that the fitting, which asks for
        // clip paths to be updated, finds it in place.
        applier->updateCurrentBorderPath();
        applier->adjustObjectSizeToBorderSize();
    }
}

// The variable exists for its initialiser, which registers the fitter during static
// initialisation; its value is not read.
[[maybe_unused]] const bool installed = [] {
    KXSetFlattenedImageFitter(&fitFlattenedImage);
    return true;
}();

} // namespace
