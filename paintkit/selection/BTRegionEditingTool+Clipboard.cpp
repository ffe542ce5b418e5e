// The region-editing tool's cut, copy and paste. A cut or copy declares the floating region as
// the owner of its types and encodes nothing: each type is made when a reader asks for it, and
// a paste in this process takes the region object itself through its token. A paste reads, in
// order, the per-process region, the region archive, then any picture the platform can read.
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/View.h"

#include <bit>
#include <cstring>

namespace {

using Region = BTRegionEditingTool_BTImageRegion;

// x, y, width and height as big-endian IEEE doubles.
plat::Data rectangleBytes(const plat::Rect& rect)
{
    uint8_t bytes[32];
    const double values[4] = { rect.origin.x, rect.origin.y, rect.size.width, rect.size.height };
    for (int i = 0; i < 4; ++i) {
        uint64_t bits = std::bit_cast<uint64_t>(values[i]);
        // The top byte goes first, so the shift falls from 56 to 0 as b runs from 0 to 7. A value
        // of 1.0 has the bits 0x3FF0000000000000 and is written as 3F F0 followed by six zero
        // bytes.
        for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = uint8_t(bits >> (56 - 8 * b));
    }
    return plat::Data(bytes, sizeof bytes);
}

// How far a box wholly outside [0, extent] moves to just reach it along one axis.
double shiftToReach(double origin, double length, double extent)
{
    // A box that only touches the far edge counts as outside. It ends flush with that edge: origin
    // 120, length 30 and extent 100 give 100 - 150 = -50, so the box then spans 70 to 100.
    if (extent <= origin) return extent - (origin + length);
    // The near side works the same way: origin -40 and length 30 end at -10, and the shift of 40
    // puts the box at 0 to 30. A box that overlaps the range at all gets 0 and is not pulled
    // further in.
    if (origin + length <= 0) return -origin;
    return 0;
}

} // namespace

// MARK: - Cut and copy

void BTRegionEditingTool::cut(plat::Object*) { BTRegionEditingTool_copyWithDeletion(true); }
void BTRegionEditingTool::copy(plat::Object*) { BTRegionEditingTool_copyWithDeletion(false); }

bool BTRegionEditingTool::validateAction_cut()
{
    return workPasteboard() && selectionStage() == BTWaitingToModifySelectionToolStage;
}

bool BTRegionEditingTool::validateAction_copy() { return validateAction_cut(); }

// Cut and copy share this path and differ only in the deletion flag. A selection that is not yet
// positioned is first finalized with copying; then the floating image, its bounds, its transforms
// and the outline go into a region that is handed to the pasteboard.
void BTRegionEditingTool::BTRegionEditingTool_copyWithDeletion(bool deletion)
{
    if (selectionStage() != BTWaitingToModifySelectionToolStage) return;
    if (isSelectionPathPositioned_) {
        beginUndoAction();
    } else {
        // A refusal has to leave before beginUndoAction, or the undo action would stay open.
        if (!reportPositioning()) return;
        beginUndoAction();
        BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(true, deletion);
    }
    plat::Pasteboard* pasteboard = workPasteboard();
    const std::string& regionType = Region::imageRegionPasteboardType();
    plat::Ref<plat::Path> path = selectionTool_->selectionPath();
    // Without a pasteboard, a region type or a floating image nothing is declared or cleared, but
    // control still reaches the end of the undo action.
    if (pasteboard && !regionType.empty() && imageSelection_) {
        std::string mode = selectionTool_->currentCreateSelectionMode();
        std::optional<plat::Rect> prototype;
        // The rectangle is offered only in shape mode and only when the prototype path really is a
        // rectangle; otherwise prototype stays empty and its type is not declared.
        if (mode == BTShapeCreateSelectionMode)
            if (plat::Path* shape = selectionTool_->selectionShapePrototypePath()) {
                plat::Rect rect;
                if (shape->isRect(&rect)) prototype = rect;
            }
        std::vector<std::string> types = Region::providedPasteboardTypes();
        // The conditions for adding these two types must match those for writing their values
        // below, so that no type is declared without data.
        if (!mode.empty()) types.push_back(BTCreateSelectionModePboardType);
        if (prototype) types.push_back(BTSelectionRectPrototypePboardType);
        plat::Ref<Region> region
            = Region::create(imageSelection_.get(), imageSelectionBounds_, imageSelectionTransform(), path.get(),
                selectionTransform(), selectionTool_->isSelectionFlippedHorizontally());
        if (region) {
            // The pasteboard keeps the region while it owns the declaration.
            pasteboard->declareTypes(types, region);
            if (!mode.empty()) pasteboard->setStringForType(mode, BTCreateSelectionModePboardType);
            if (prototype) pasteboard->setDataForType(rectangleBytes(*prototype), BTSelectionRectPrototypePboardType);
            // The floating selection is cleared only inside the region check: if no region could
            // be made, the image and the outline stay in place even for a cut.
            if (deletion) {
                BTRegionEditingTool_disableWorkImageRestoration();
                BTRegionEditingTool_clearImageSelection();
                selectionTool_->setSelectionPath(nullptr);
            }
        }
    }
    // No return lies between beginUndoAction and this line, so the action is closed on every
    // route, including those that put nothing on the pasteboard.
    endUndoActionWithName(std::string(deletion ? "Cut Image Selection" : "Copy Image Selection"));
}

// MARK: - Paste

bool BTRegionEditingTool::validateAction_paste()
{
    // This looks only at which types are present. The stage and whether the data can be read are
    // checked when paste() runs, so an enabled command may still paste nothing.
    plat::Pasteboard* pasteboard = workPasteboard();
    if (!pasteboard) return false;
    if (pasteboard->availableTypeFromArray({ BTArchivedImageRegionPboardType, Region::imageRegionPasteboardType() }))
        return true;
    return plat::PlatformImage::canInitWithPasteboard(pasteboard);
}

// Each output pointer may be null, and outputs are written only after the last check has passed,
// so a false result leaves the caller's variables untouched. The path is returned untransformed,
// together with the transform that places it in the image.
bool BTRegionEditingTool::
    BTRegionEditingTool_pasteboardImageImageBoundsImageTransformPathPathTransformFlippedHorizontally(
        plat::Ref<plat::Object>* image, plat::Rect* imageBounds, plat::AffineTransform* imageTransform,
        plat::Ref<plat::Path>* path, plat::AffineTransform* pathTransform, bool* flippedHorizontally)
{
    plat::Pasteboard* pasteboard = workPasteboard();
    const std::string& regionType = Region::imageRegionPasteboardType();
    if (!pasteboard || regionType.empty()) return false;

    plat::Ref<Region> region;
    bool offered = false;
    // The archive is consulted only when there is no token data at all. A token that finds no
    // region sets offered and ends the paste, even if an archive lies beside it.
    if (std::optional<plat::Data> token = pasteboard->dataForType(regionType)) {
        offered = true;
        region = Region::regionForToken(*token);
    } else if (std::optional<plat::Data> archive = pasteboard->dataForType(BTArchivedImageRegionPboardType)) {
        offered = true;
        if (auto unarchiver = BTRegionEditingTool_BTImageRegionUnarchiver::create(*archive))
            region = Region::createWithCoder(*unarchiver);
    }
    // A region that does not read pastes nothing; the pictures are not tried in its place.
    if (offered && !region) return false;

    if (region) {
        plat::AffineTransform placement = region->imageTransform();
        plat::AffineTransform outlineTransform = region->pathTransform();
        // The outline transform has to be usable because paste() inverts it to relate the pixels
        // to the path.
        if (!BTIsUsableTransform(placement) || !BTIsUsableTransform(outlineTransform)) return false;
        // This transformed copy serves only to measure where the outline lands. If it cannot be
        // made, the box is null and the shift is skipped.
        plat::Ref<plat::Path> outline = region->path()->copyByTransformingPath(outlineTransform);
        plat::Rect box = outline ? CGEPathGetPathBoundingBox(outline.get()) : plat::rectNull();
        auto* work = plat::query<BTImage>(workImage());
        if (work && !plat::rectIsNull(box) && plat::rectIsFinite(box)) {
            // A region that would land wholly outside the image moves until it just reaches it.
            plat::Size size = work->imageSize();
            double dx = shiftToReach(box.origin.x, box.size.width, size.width);
            double dy = shiftToReach(box.origin.y, box.size.height, size.height);
            if (dx != 0 || dy != 0) {
                // The shift is appended after both transforms, so it acts in image coordinates and
                // moves pixels and outline together. For a 100 by 100 image and a box spanning 120
                // to 150 in x and 10 to 40 in y, it is (-50, 0).
                plat::AffineTransform shift = plat::transformMakeTranslation(dx, dy);
                placement = plat::transformConcat(placement, shift);
                outlineTransform = plat::transformConcat(outlineTransform, shift);
            }
        }
        if (image) *image = plat::Ref<plat::Object>(region->image());
        if (imageBounds) *imageBounds = region->imageBounds();
        if (imageTransform) *imageTransform = placement;
        if (path) *path = plat::Ref<plat::Path>(region->path());
        if (pathTransform) *pathTransform = outlineTransform;
        if (flippedHorizontally) *flippedHorizontally = region->isPathFlippedHorizontally();
        return true;
    }

    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::createWithPasteboard(pasteboard);
    if (!picture) return false;
    plat::Size size = picture->size();
    plat::Ref<BTCGBitmapLayer> pixels = BTRegionEditingTool_mutableImageOfSize(size);
    if (!pixels) return false;
    // Drawing must stay between the begin and end calls, and the end call is made even when there
    // is no context. The picture is drawn at the origin; its place in the image comes from bounds
    // alone.
    pixels->beginCGEditing();
    if (plat::GraphicsContext* context = pixels->imageCGContext())
        (void)picture->drawInRect(*context, plat::Rect(plat::Point(0, 0), size));
    pixels->endCGEditing();
    // Centred in the visible part of the view (in the image without a view).
    plat::Rect visible = view() ? convertViewRectToImageRect(view()->visibleRect())
        : workImage()           ? plat::Rect(plat::Point(0, 0), plat::query<BTImage>(workImage())->imageSize())
                                : plat::Rect(plat::Point(0, 0), size);
    // A 50 by 40 picture in a visible area of 200 by 100 at the origin has its corner at 100 - 25
    // = 75 and 50 - 20 = 30. With neither view nor image the picture is centred on its own
    // rectangle, which gives a corner at (0, 0).
    plat::Rect bounds(
        plat::rectMidX(visible) - size.width / 2, plat::rectMidY(visible) - size.height / 2, size.width, size.height);
    if (!plat::rectIsFinite(bounds)) return false;
    if (image) *image = pixels;
    if (imageBounds) *imageBounds = bounds;
    // The bounds and the rectangular outline are already in image coordinates, so both transforms
    // are left as default-built.
    if (imageTransform) *imageTransform = plat::AffineTransform();
    if (path) *path = plat::Path::createWithRect(bounds);
    if (pathTransform) *pathTransform = plat::AffineTransform();
    if (flippedHorizontally) *flippedHorizontally = false;
    return true;
}

// The pasteboard is read in full before the tool changes, so an unreadable one leaves the
// selection alone. After that the old floating selection is dealt with, the new outline is
// published, the undo is registered and the image fields are replaced, in that order.
void BTRegionEditingTool::paste(plat::Object*)
{
    std::string stage = selectionStage();
    if (stage != BTWaitingToModifySelectionToolStage && stage != BTWaitingToolStage) return;
    plat::Ref<plat::Object> image;
    plat::Rect bounds;
    plat::AffineTransform placement, outlineTransform;
    plat::Ref<plat::Path> path;
    bool flipped = false;
    if (!BTRegionEditingTool_pasteboardImageImageBoundsImageTransformPathPathTransformFlippedHorizontally(
            &image, &bounds, &placement, &path, &outlineTransform, &flipped))
        return;
    // An empty outline selects nothing to float under.
    if (!image || !path || path->isEmpty()) return;

    // Holds the tool to the end of the method, since the notices below call out to code that could
    // drop its last reference.
    plat::Ref<BTRegionEditingTool> keep(this);
    // A selection in the modify stage that is not yet positioned is reported as ending the
    // positioning stage; in the other cases the stage read at the start is passed on.
    tellStageEnd(stage == BTWaitingToModifySelectionToolStage && !isSelectionPathPositioned_
            ? BTWaitingToPositionSelectionPathToolStage
            : stage,
        nullptr, BTWaitingToModifySelectionToolStage);
    // Checked after the notice and before the undo action opens, so stopping here leaves nothing
    // to close.
    if (!currentSubtool()) return;

    beginUndoAction();
    // Remembered now because isSelectionPathPositioned_ may be set further down, while the choice
    // of undo depends on the state before the paste.
    bool wasFloating = isSelectionPathPositioned_;
    if (wasFloating) {
        BTRegionEditingTool_paste();
        // Invalidates while the fields still describe the old selection; the call at the end of
        // the method covers the new one.
        BTRegionEditingTool_invalidateImageSelection();
    }
    // A snapshot from before belongs to other pixels than the pasted region's.
    BTRegionEditingTool_disableWorkImageRestoration();

    tellWill(BTSelectionPathKey);
    selectionTool_->setSelectionPath(path.get());
    tellDid(BTSelectionPathKey);
    tellWill(BTSelectionPathTransformKey);
    selectionTool_->setSelectionAffineTransform(plat::Value(outlineTransform));
    tellDid(BTSelectionPathTransformKey);
    tellWill(BTSelectionPathFlippedHorizontallyKey);
    selectionTool_->setSelectionFlippedHorizontally(flipped);
    tellDid(BTSelectionPathFlippedHorizontallyKey);

    if (wasFloating) {
        // Must run before the bounds, transform and image are overwritten below, because it
        // records their present values as the state to return to. A missing image is recorded as
        // an empty value.
        registerSelectionUndo("BTRegionEditingTool_changeImageSelection:bounds:imageToPathTransform:",
            { imageSelection_ ? plat::Value(imageSelection_) : plat::Value(), plat::Value(imageSelectionBounds_),
                plat::Value(selectionImageToPathTransform_) });
    } else {
        isSelectionPathPositioned_ = true;
        // Nothing was floating before, so there are no earlier values to restore and undo only has
        // to clear the selection.
        registerSelectionUndo("BTRegionEditingTool_clearImageSelection", {});
    }
    if (!plat::rectEqualToRect(bounds, imageSelectionBounds_)) {
        tellWill(BTImageSelectionBoundsKey);
        imageSelectionBounds_ = bounds;
        tellDid(BTImageSelectionBoundsKey);
    }
    // Maps the image into the outline's own coordinates, so that this transform followed by the
    // outline transform gives placement again. With placement a translation by (30, 20) and the
    // outline by (10, 5), the result is a translation by (20, 15). A shift appended to both
    // cancels out here.
    selectionImageToPathTransform_ = plat::transformConcat(placement, plat::transformInvert(outlineTransform));
    // Skipped only when a calculated value already equals placement. If none had been calculated,
    // the new one is stored without notices.
    if (!(isImageSelectionTransformCalculated_ && placement == imageSelectionTransform_)) {
        bool wasCalculated = isImageSelectionTransformCalculated_;
        if (wasCalculated) tellWill(BTImageSelectionTransformKey);
        imageSelectionTransform_ = placement;
        isImageSelectionTransformCalculated_ = true;
        if (wasCalculated) tellDid(BTImageSelectionTransformKey);
    }
    // Compares object identity, not pixels: pasting the very same image object again sends no
    // change notice.
    if (image.get() != imageSelection_.get()) {
        tellWill(BTImageSelectionKey);
        imageSelection_ = image;
        tellDid(BTImageSelectionKey);
    }
    endUndoActionWithName(std::string("Paste Image Selection"));
    BTRegionEditingTool_invalidateImageSelection();
}
