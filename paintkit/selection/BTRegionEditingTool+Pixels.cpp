// The region-editing tool's pixel work: lifting the pixels under the outline into a floating
// region, filling the hole with the background, stamping the region back into the work image
// (by restoring the snapshot while the region sits where it was lifted), and the actions built
// on them: finalize, copy into the selection, stamp and delete.
#include "basekit/graphics/CGEColor.h"
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTClippedCGImage.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/foundation/UndoManager.h"

namespace {

// An object that does not answer BTImage gives the null rectangle, so callers that intersect with
// it get an empty area and stop there.
plat::Rect imageRect(plat::Object* image)
{
    auto* sized = plat::query<BTImage>(image);
    return sized ? plat::Rect(plat::Point(0, 0), sized->imageSize()) : plat::rectNull();
}

// The fill colour of the context: a platform colour, or a BTPointer holding a CGEColor.
bool setFillColor(plat::GraphicsContext& context, plat::Object* color, const plat::Rect& bounds)
{
    // A false answer means no usable colour was set. The deletion code then skips its fill, so the
    // hole stays cleared instead of taking whatever colour the context had before.
    if (auto* platformColor = plat::objectCast<plat::Color>(color)) {
        context.setFillColorWithColor(platformColor);
        return true;
    }
    if (auto* pointer = plat::objectCast<BTPointer>(color))
        if (pointer->pointer())
            return CGEContextSetFillColorWithColor(
                &context, nullptr, bounds, static_cast<CGEColorRef>(pointer->pointer()));
    return false;
}

// The outline's tight box in image coordinates (through `transform`), or null.
plat::Rect outlineBox(plat::Path* path, const plat::AffineTransform& transform)
{
    // The identity case measures the path directly and saves a transformed copy. A copy that
    // cannot be made gives the null rectangle, which callers treat as nothing to work on.
    if (plat::transformIsIdentity(transform)) return CGEPathGetPathBoundingBox(path);
    plat::Ref<plat::Path> placed = path->copyByTransformingPath(transform);
    return placed ? CGEPathGetPathBoundingBox(placed.get()) : plat::rectNull();
}

} // namespace

// MARK: - Lifting

void BTRegionEditingTool::BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(bool copying, bool deletion)
{
    plat::Ref<plat::Path> path = selectionTool_->selectionPath();
    if (!workImage() || !path) return;
    plat::AffineTransform s = selectionTransform();
    // The transform is inverted below to get from image to outline coordinates, so one that cannot
    // be used ends the lift before any state changes.
    if (!BTIsUsableTransform(s)) return;
    bool untransformed = plat::transformIsIdentity(s);
    // The lifted area is the part of the outline's box inside the image. In a 100 by 50 image, a
    // box from (-5.5, 2.2) to (14.5, 12.2) is cut to (0, 2.2) to (14.5, 12.2), and rounding
    // outward makes it origin (0, 2), size 15 by 11.
    plat::Rect area = plat::rectIntersection(outlineBox(path.get(), s), imageRect(workImage()));
    // Boxes that only touch lift nothing.
    if (plat::rectIsEmpty(area) || !plat::rectIsFinite(area)) return;
    area = plat::rectIntegral(area);
    plat::AffineTransform imageToPath = untransformed ? plat::AffineTransform() : plat::transformInvert(s);

    // The copy has to come before the deletion: it takes the pixels while they are still in the
    // image, and for a cut it also creates the snapshot that the deletion then reuses.
    if (copying) {
        // Clearing the region is the inverse of lifting it, so the undo step needs no old pixels
        // or bounds as arguments.
        registerSelectionUndo("BTRegionEditingTool_clearImageSelection", {});
        tellWill(BTImageSelectionBoundsKey);
        imageSelectionBounds_ = area;
        tellDid(BTImageSelectionBoundsKey);
        bool wasCalculated = isImageSelectionTransformCalculated_;
        if (wasCalculated) tellWill(BTImageSelectionTransformKey);
        // This must be set before the pixels are copied, because the copying method inverts it to
        // place the clip over the image.
        selectionImageToPathTransform_ = imageToPath;
        // The image-to-path transform was just made the inverse of the outline's transform, so the
        // two cancel and the pixels start out shown exactly where they were taken.
        imageSelectionTransform_ = plat::AffineTransform();
        isImageSelectionTransformCalculated_ = true;
        if (wasCalculated) tellDid(BTImageSelectionTransformKey);
        tellWill(BTImageSelectionKey);
        // The deletion flag picks the kind of copy: a cut floats the snapshot itself behind a
        // clip, while a plain copy gets a bitmap of its own and no snapshot.
        imageSelection_ = BTRegionEditingTool_copyWithClipPathCreateWorkImageRestorator(area, path.get(), deletion);
        tellDid(BTImageSelectionKey);
        isSelectionPathPositioned_ = true;
    }
    if (deletion) {
        // Without a copy nothing floats and P says nothing of where the outline is shown: the
        // hole is cut under the outline as placed by S.
        plat::AffineTransform kept = selectionImageToPathTransform_;
        if (!copying) selectionImageToPathTransform_ = imageToPath;
        BTRegionEditingTool_deleteInRectEnablingWorkImageRestoration(area, true);
        if (!copying) selectionImageToPathTransform_ = kept;
    }
}

// Takes the pixels of a rectangle, given in image coordinates, in one of two ways. With a
// restorator, the snapshot serves both as the region and as the means to put the image back.
// Without one, the work image is drawn into a new bitmap. The clip path is in outline coordinates,
// and a null one takes the whole rectangle. A null result means that the snapshot or the bitmap
// could not be had.
plat::Ref<plat::Object> BTRegionEditingTool::BTRegionEditingTool_copyWithClipPathCreateWorkImageRestorator(
    const plat::Rect& rect, plat::Path* clipPath, bool restorator)
{
    // Outline coordinates to the copy's own: to image coordinates, then to the rectangle's origin.
    plat::AffineTransform clipTransform = plat::transformConcat(plat::transformInvert(selectionImageToPathTransform_),
        plat::transformMakeTranslation(-rect.origin.x, -rect.origin.y));
    if (restorator) {
        // A new snapshot replaces any earlier one, so this has to run while the image still holds
        // the pixels to be kept.
        workImageRestorator_ = BTRegionEditingTool_BTImageRestorator::create(rect, workImage());
        if (!workImageRestorator_) return nullptr;
        plat::Object* snapshot = workImageRestorator_->restorationImage();
        if (!clipPath) return plat::Ref<plat::Object>(snapshot);
        return BTRegionEditingTool_BTClippedCGImage::create(snapshot, clipPath, clipTransform);
    }
    auto* source = plat::query<BTCGImage>(workImage());
    plat::Ref<BTCGBitmapLayer> copy = BTRegionEditingTool_mutableImageOfSize(rect.size);
    if (!source || !copy) return nullptr;
    copy->beginCGEditing();
    if (plat::GraphicsContext* context = copy->imageCGContext()) {
        context->saveGState();
        if (clipPath) {
            auto outline = plat::MutablePath::create();
            // With an identity image-to-path transform and a rectangle at (10, 20), an outline
            // point at (12, 25) lands at (2, 5) in the copy.
            outline->addPath(*clipPath, &clipTransform);
            context->beginPath();
            context->addPath(*outline);
            // The even-odd rule leaves doubly enclosed parts of the outline out. The deletion uses
            // the same rule, so the copy and the hole agree in shape.
            context->eoClip();
        }
        // Shifting the image by the negative origin puts the rectangle's corner at the bitmap's
        // own origin.
        source->drawInCGContextAtPoint(*context, plat::Point(-rect.origin.x, -rect.origin.y));
        context->restoreGState();
    }
    copy->endCGEditing();
    return copy;
}

// Chooses what fills the hole. Outside the external-colour mode, the pixel at the selection's
// start point is tried first and backgroundColor_ is the fallback. A null result means that the
// hole is cleared, not painted.
plat::Ref<plat::Object> BTRegionEditingTool::BTRegionEditingTool_backgroundColor()
{
    if (!workImage()) return nullptr;
    if (backgroundMode_ != BTExternalColorBackgroundMode) {
        plat::Value start = selectionTool_->selectionStartPoint();
        // A missing start point becomes (-1, -1), which is finite and so still goes to the colour
        // lookup. If no colour comes back, the stored background is used.
        plat::Point at = start.isNull() ? plat::Point(-1, -1) : start.asPoint();
        if (auto* image = plat::query<BTCGImage>(workImage()); image && plat::pointIsFinite(at))
            if (plat::Ref<plat::Color> color = image->colorAtPoint(at)) return color;
    }
    return backgroundColor_;
}

// Cuts the hole under the outline. The outline is placed by the inverse of the image-to-path
// transform, not by the selection's current transform, so that transform must already describe
// where the outline lies over the image.
void BTRegionEditingTool::BTRegionEditingTool_deleteInRectEnablingWorkImageRestoration(
    const plat::Rect& rect, bool enabling)
{
    plat::Ref<plat::Path> path = selectionTool_->selectionPath();
    plat::Ref<plat::Object> work(workImage());
    if (!path || !work) return;
    plat::AffineTransform toImage = plat::transformInvert(selectionImageToPathTransform_);
    plat::Ref<plat::Object> background = BTRegionEditingTool_backgroundColor();
    if (enabling) {
        if (!workImageRestorator_)
            workImageRestorator_ = BTRegionEditingTool_BTImageRestorator::create(rect, work.get());
        // The snapshot made by a preceding lift is kept, since it shows the image before the hole.
        // With no snapshot the flag is false, and a later stamp draws the floating pixels.
        shouldRestoreWorkImage_ = workImageRestorator_ != nullptr;
    }
    auto outline = plat::MutablePath::create();
    outline->addPath(*path, &toImage);

    if (auto* editable = plat::query<BTCGMutableImage>(work.get())) {
        plat::Ref<plat::Object> source;
        if (background) {
            // The rectangle is cleared and filled as a whole below, so its old pixels are needed
            // to rebuild the part outside the outline. If they cannot be had, the method leaves
            // before the delegate hears of a change.
            source = workImageRestorator_
                ? plat::Ref<plat::Object>(workImageRestorator_->restorationImage())
                : BTRegionEditingTool_copyWithClipPathCreateWorkImageRestorator(rect, nullptr, false);
            if (!source) return;
        }
        if (delegate()) delegate()->toolWillChangeImageInRect(this, rect);
        // The snapshot already holds the old pixels, so the undo step refers to it and stores no
        // second copy. Without a snapshot the ordinary pixel undo for the rectangle is registered.
        if (workImageRestorator_) {
            plat::UndoManager* undoManager
                = delegate() ? delegate()->undoManagerForToolCategory(this, BTToolWorkImageUndoCategory) : nullptr;
            if (plat::Object* recorder = undoManager
                    ? prepareUndoInManagerCategoryWithInvocationTarget(undoManager, BTToolWorkImageUndoCategory, this)
                    : nullptr) {
                plat::Invocation undo(recorder, plat::Sel("BTRegionEditingTool_restoreImageWithRestorator:"),
                    { plat::Value(plat::Ref<plat::Object>(workImageRestorator_.get())) });
                recorder->invoke(undo);
            }
        } else {
            registerWorkImageUndoInRect(rect);
        }
        editable->beginCGEditing();
        if (plat::GraphicsContext* context = editable->imageCGContext()) {
            context->saveGState();
            if (background) {
                // The colour everywhere in the rectangle, then the old pixels back outside the
                // outline.
                context->clearRect(rect);
                if (setFillColor(*context, background.get(), rect)) context->fillRect(rect);
                context->beginPath();
                context->addPath(*outline);
                context->addRect(rect);
                // Outline and rectangle together under the even-odd rule select what lies outside
                // the outline. For a rectangle from 0 to 10 and an outline from 2 to 5 on both
                // axes, (3, 3) is enclosed twice and keeps the fill, while (8, 8) is enclosed once
                // and gets its old pixel back.
                context->eoClip();
                if (auto* drawable = plat::query<BTCGImage>(source.get()))
                    drawable->drawInCGContextInRect(*context, rect);
            } else {
                // With no background there is nothing to rebuild: clearing through the outline
                // leaves the surrounding pixels untouched.
                context->beginPath();
                context->addPath(*outline);
                context->eoClip();
                context->clearRect(rect);
            }
            context->restoreGState();
        }
        editable->endCGEditing();
        if (delegate()) delegate()->toolDidChangeImageInRect(this, rect);
        return;
    }

    // An image that cannot be edited in place is replaced by a new one.
    const plat::Rect whole = imageRect(work.get());
    auto* old = plat::query<BTCGImage>(work.get());
    plat::Ref<BTCGBitmapLayer> replacement = BTRegionEditingTool_mutableImageOfSize(whole.size);
    if (!replacement || !old) return;
    preEditWorkImageInRect(replacement.get(), rect);
    replacement->beginCGEditing();
    if (plat::GraphicsContext* context = replacement->imageCGContext()) {
        context->saveGState();
        if (background && setFillColor(*context, background.get(), rect)) context->fillRect(rect);
        context->beginPath();
        context->addPath(*outline);
        context->moveToPoint(plat::Point(0, 0));
        context->addLineToPoint(plat::Point(0, whole.size.height));
        context->addLineToPoint(plat::Point(whole.size.width, whole.size.height));
        context->addLineToPoint(plat::Point(whole.size.width, 0));
        context->closePath();
        // The border around the whole image turns the outline into a gap in the clip, so the old
        // image is drawn everywhere except in the hole, where the fill made above remains.
        context->eoClip();
        old->drawInCGContextAtPoint(*context, plat::Point(0, 0));
        context->restoreGState();
    }
    replacement->endCGEditing();
    postEditWorkImageInRect(rect);
}

// MARK: - Stamping

void BTRegionEditingTool::BTRegionEditingTool_paste()
{
    // Restoring the snapshot gives back the exact old pixels, with no resampling or blending along
    // the outline's edge. The snapshot stays in place, so callers drop it once they have stamped.
    if (shouldRestoreWorkImage_ && workImageRestorator_) {
        workImageRestorator_->restoreWorkImageForTool(this);
        return;
    }
    auto* floating = plat::query<BTCGImage>(imageSelection_.get());
    plat::Ref<plat::Object> work(workImage());
    if (!floating || !work) return;
    const plat::Rect whole = imageRect(work.get());
    plat::Ref<plat::Object> target = work;
    // An image without in-place editing is first copied in full. The stamp then goes into the
    // copy, which is handed to the edit calls as the new image.
    if (!plat::query<BTCGMutableImage>(work.get())) {
        auto* old = plat::query<BTCGImage>(work.get());
        plat::Ref<BTCGBitmapLayer> copy = BTRegionEditingTool_mutableImageOfSize(whole.size);
        if (!copy || !old) return;
        copy->beginCGEditing();
        if (plat::GraphicsContext* context = copy->imageCGContext())
            old->drawInCGContextAtPoint(*context, plat::Point(0, 0));
        copy->endCGEditing();
        target = copy;
    }
    plat::AffineTransform shown = imageSelectionTransform();
    plat::Rect area = plat::rectApplyTransform(imageSelectionBounds_, shown);
    if (!plat::rectIsFinite(area)) return;
    // Growing by 0.05 before rounding adds a margin for pixels touched at the edge. Edges at 10
    // and 30 become 9.95 and 30.05, then 9 and 31; edges at 10.5 and 30.5 give 10 and 31.
    area = plat::rectIntersection(plat::rectIntegral(plat::rectInset(area, -0.05, -0.05)), whole);
    // A region dragged wholly off the image changes no pixels and registers no undo.
    if (plat::rectIsEmpty(area)) return;
    preEditWorkImageInRect(target.get(), area);
    auto* editable = plat::query<BTCGMutableImage>(target.get());
    editable->beginCGEditing();
    if (plat::GraphicsContext* context = editable->imageCGContext()) {
        context->saveGState();
        context->concatCTM(shown);
        floating->drawInCGContextInRect(*context, imageSelectionBounds_);
        context->restoreGState();
    }
    editable->endCGEditing();
    postEditWorkImageInRect(area);
}

void BTRegionEditingTool::BTRegionEditingTool_disableWorkImageRestoration()
{
    // Both go together: a flag left on would describe a snapshot that is gone, and
    // updateRestoreFlag does not touch the flag without one.
    workImageRestorator_ = nullptr;
    shouldRestoreWorkImage_ = false;
}

// MARK: - Actions

bool BTRegionEditingTool::reportPositioning()
{
    // The delegate may deactivate the tool while it handles this report. The missing subtool shows
    // that, and the action must then stop before it changes anything.
    tellStageEnd(BTWaitingToPositionSelectionPathToolStage, nullptr, BTWaitingToModifySelectionToolStage);
    return currentSubtool() != nullptr;
}

void BTRegionEditingTool::finalizeSelection(plat::Object*)
{
    if (!validateAction_finalizeSelection()) return;
    if (!reportPositioning()) return;
    beginUndoAction();
    BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(true, true);
    endUndoActionWithName(std::string("Cut Image Selection"));
}

bool BTRegionEditingTool::validateAction_finalizeSelection()
{
    return !isSelectionPathPositioned_ && selectionStage() == BTWaitingToModifySelectionToolStage;
}

// Does one of two things. An outline that has not been lifted is lifted as a copy, leaving the
// image whole. A region that already floats has its pixels replaced by what the image now holds
// under the outline, without being stamped first.
void BTRegionEditingTool::copyIntoSelection(plat::Object*)
{
    if (selectionStage() != BTWaitingToModifySelectionToolStage || !workImage()) return;
    if (!isSelectionPathPositioned_) {
        if (!reportPositioning()) return;
        beginUndoAction();
        BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(true, false);
        endUndoActionWithName(std::string("Copy Image Selection"));
        return;
    }
    plat::Ref<plat::Path> path = selectionTool_->selectionPath();
    plat::AffineTransform s = selectionTransform();
    if (!path || !BTIsUsableTransform(s)) return;
    plat::Rect area = outlineBox(path.get(), s);
    // Unlike a lift, this area is not cut to the image. A box from 90 to 110 over an image 100
    // wide gives a copy 20 wide whose right half receives no image pixels.
    if (plat::rectIsNull(area) || !plat::rectIsFinite(area)) return;
    area = plat::rectIntegral(area);
    beginUndoAction();
    // Undo gives the region its old pixels, bounds and placement back.
    registerSelectionUndo("BTRegionEditingTool_changeImageSelection:bounds:imageToPathTransform:",
        { imageSelection_ ? plat::Value(imageSelection_) : plat::Value(), plat::Value(imageSelectionBounds_),
            plat::Value(selectionImageToPathTransform_) });
    BTRegionEditingTool_invalidateImageSelection();
    tellWill(BTImageSelectionKey);
    tellWill(BTImageSelectionBoundsKey);
    tellWill(BTImageSelectionTransformKey);
    imageSelectionBounds_ = area;
    selectionImageToPathTransform_ = plat::transformInvert(s);
    imageSelectionTransform_ = plat::AffineTransform();
    isImageSelectionTransformCalculated_ = true;
    // The snapshot belongs to the region being replaced. Restoring it later would bring back old
    // pixels instead of stamping the new ones.
    BTRegionEditingTool_disableWorkImageRestoration();
    imageSelection_ = BTRegionEditingTool_copyWithClipPathCreateWorkImageRestorator(area, path.get(), false);
    tellDid(BTImageSelectionTransformKey);
    tellDid(BTImageSelectionBoundsKey);
    tellDid(BTImageSelectionKey);
    BTRegionEditingTool_invalidateImageSelection();
    endUndoActionWithName(std::string("Copy Image Into Selection"));
}

bool BTRegionEditingTool::validateAction_copyIntoSelection()
{
    return isSelectionPathPositioned_ && selectionStage() == BTWaitingToModifySelectionToolStage
        && selectionTool_->selectionPath();
}

void BTRegionEditingTool::stamp(plat::Object*)
{
    if (!validateAction_stamp()) return;
    beginUndoAction();
    BTRegionEditingTool_paste();
    // The region goes on floating after the stamp, so later stamps must draw it at its current
    // place and not fall back on the snapshot.
    BTRegionEditingTool_disableWorkImageRestoration();
    endUndoActionWithName(std::string("Flatten Image Selection"));
}

bool BTRegionEditingTool::validateAction_stamp()
{
    return isSelectionPathPositioned_ && selectionStage() == BTWaitingToModifySelectionToolStage;
}

void BTRegionEditingTool::deleteSelection(plat::Object*)
{
    if (!validateAction_delete()) return;
    beginUndoAction();
    // An outline that was never lifted still has its pixels in the image, so the hole is cut now.
    // For a floating region, dropping it is enough.
    if (!isSelectionPathPositioned_) BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(false, true);
    BTRegionEditingTool_disableWorkImageRestoration();
    // Undoing a clear marks a region as floating: only a region that floats is cleared.
    if (isSelectionPathPositioned_) BTRegionEditingTool_clearImageSelection();
    // The path goes last. The end of a selection stamps a region that still counts as floating,
    // which would put the deleted pixels back.
    selectionTool_->setSelectionPath(nullptr);
    endUndoActionWithName(std::string("Delete Image Selection"));
}

bool BTRegionEditingTool::validateAction_delete() { return selectionStage() == BTWaitingToModifySelectionToolStage; }
