/*
 * Copies a rectangle of the work image into a bitmap of its own and later writes it back through
 * the tool. Restoring and un-restoring share one helper, which announces the change to the host,
 * registers the opposite action for undo and then replaces the pixels. Undo and redo therefore
 * swap the same two bitmaps for as long as they are used.
 */
#include "paintkit/selection/BTRegionEditingTool_BTImageRestorator.h"

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "platform/runtime/Invocation.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRestorator, "BTRegionEditingTool_BTImageRestorator")

namespace {

// The pixels of `rect` of `workImage`, in a new image of the rectangle's size.
plat::Ref<plat::Object> snapshot(const plat::Rect& rect, plat::Object* workImage)
{
    auto* drawable = plat::query<BTCGImage>(workImage);
    if (!drawable) return nullptr;
    plat::Ref<BTCGBitmapLayer> copy = BTRegionEditingTool::BTRegionEditingTool_mutableImageOfSize(rect.size);
    if (!copy) return nullptr;
    copy->beginCGEditing();
    // Drawing at the negated origin moves the rectangle's corner to the copy's origin: with a
    // rectangle at (30, 40), the image is drawn at (-30, -40) and its pixel (30, 40) lands on (0,
    // 0).
    if (plat::GraphicsContext* context = copy->imageCGContext())
        drawable->drawInCGContextAtPoint(*context, plat::Point(-rect.origin.x, -rect.origin.y));
    copy->endCGEditing();
    return copy;
}

// Puts `pixels` into the tool's work image at `rect`, announced to the host and undone by
// `undoSelector` with the restorator.
void putBack(BTRegionEditingTool* tool, BTRegionEditingTool_BTImageRestorator* restorator, plat::Object* pixels,
    const char* undoSelector)
{
    const plat::Rect& rect = restorator->restorationRect();
    BTToolDelegate* host = tool->delegate();
    if (host) host->toolWillChangeImageInRect(tool, rect);
    if (plat::UndoManager* undoManager
        = host ? host->undoManagerForToolCategory(tool, BTToolWorkImageUndoCategory) : nullptr)
        if (plat::Object* recorder
            = tool->prepareUndoInManagerCategoryWithInvocationTarget(undoManager, BTToolWorkImageUndoCategory, tool)) {
            // The restorator itself is the argument, as a counted reference, so the entry needs no
            // pixels of its own: both snapshots hang on that object.
            plat::Invocation undo(
                recorder, plat::Sel(undoSelector), { plat::Value(plat::Ref<plat::Object>(restorator)) });
            recorder->invoke(undo);
        }
    auto* target = plat::query<BTCGMutableImage>(tool->workImage());
    auto* drawable = plat::query<BTCGImage>(pixels);
    if (target && drawable) {
        target->beginCGEditing();
        if (plat::GraphicsContext* context = target->imageCGContext()) {
            // Without the clearing, transparent parts of the snapshot would let the present pixels
            // show through instead of replacing them.
            context->clearRect(rect);
            drawable->drawInCGContextInRect(*context, rect);
        }
        target->endCGEditing();
    }
    if (host) host->toolDidChangeImageInRect(tool, rect);
}

} // namespace

plat::Ref<BTRegionEditingTool_BTImageRestorator> BTRegionEditingTool_BTImageRestorator::create(
    const plat::Rect& rect, plat::Object* workImage)
{
    plat::Ref<plat::Object> pixels = snapshot(rect, workImage);
    if (!pixels) return nullptr;
    auto restorator = plat::make<BTRegionEditingTool_BTImageRestorator>();
    restorator->restorationImage_ = pixels;
    restorator->restorationRect_ = rect;
    return restorator;
}

void BTRegionEditingTool_BTImageRestorator::restoreWorkImageForTool(BTRegionEditingTool* tool)
{
    if (!tool) return;
    // What the first restore covers is what every later un-restore brings back.
    if (!unrestorationImage_) unrestorationImage_ = snapshot(restorationRect_, tool->workImage());
    // The selector names the opposite action: a restore registers the un-restore, which in turn
    // registers the restore.
    putBack(tool, this, restorationImage_.get(), "BTRegionEditingTool_unrestoreImageWithRestorator:");
}

void BTRegionEditingTool_BTImageRestorator::unrestoreWorkImageForTool(BTRegionEditingTool* tool)
{
    // The second snapshot exists only after a first restore; before that there is nothing to go
    // back to.
    if (!tool || !unrestorationImage_) return;
    putBack(tool, this, unrestorationImage_.get(), "BTRegionEditingTool_restoreImageWithRestorator:");
}
