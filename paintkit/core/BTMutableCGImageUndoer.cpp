#include "paintkit/core/BTMutableCGImageUndoer.h"

#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/runtime/Format.h"

#include <cmath>

using plat::Rect;
using plat::Ref;

QUOR_DEFINE_PROTOCOL(BTImageUndoing, "BTImageUndoing")

QUOR_DEFINE_CLASS(BTMutableCGImageUndoer, "BTMutableCGImageUndoer", [](plat::Class& c) {
    c.adopt(BTImageUndoing::protocol());
    // The action the undo manager performs.
    c.method("BTMutableCGImageUndoer_replaceRect:withImage:", &BTMutableCGImageUndoer::replaceRectWithImage);
})

namespace {

const char* const kReplaceSelector = "BTMutableCGImageUndoer_replaceRect:withImage:";

bool finite(const Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width)
        && std::isfinite(r.size.height);
}

} // namespace

Ref<BTMutableCGImageUndoer> BTMutableCGImageUndoer::undoerWithImageDelegate(
    plat::Object* image, BTImageUndoerDelegate* delegate)
{
    auto* cgImage = plat::query<BTCGImage>(image);
    auto* mutableImage = plat::query<BTCGMutableImage>(image);
    if (!cgImage || !mutableImage) return nullptr;
    auto undoer = plat::make<BTMutableCGImageUndoer>();
    undoer->image_ = image;
    undoer->cgImage_ = cgImage;
    undoer->mutableImage_ = mutableImage;
    undoer->delegate_ = delegate;
    return undoer;
}

void BTMutableCGImageUndoer::registerUndoInRect(const Rect& rect)
{
    if (!isGrouping_) {
        registerUndoInRectWithOriginalImage(rect, *cgImage_);
        return;
    }
    if (!originalImageCopy_) {
        originalImageCopy_ = copyRectFromImage(Rect(plat::Point(0, 0), cgImage_->imageSize()), *cgImage_);
        if (originalImageCopy_) changedRect_ = rect;
        return;
    }
    changedRect_ = plat::rectUnion(changedRect_, rect);
}

void BTMutableCGImageUndoer::beginUndoGrouping() { isGrouping_ = true; }

void BTMutableCGImageUndoer::endUndoGrouping()
{
    if (originalImageCopy_) {
        Ref<BTCGImageObject> original = std::move(originalImageCopy_);
        registerUndoInRectWithOriginalImage(changedRect_, *original);
    }
    isGrouping_ = false;
}

void BTMutableCGImageUndoer::registerUndoInRectWithOriginalImage(const Rect& rect, BTCGImage& original)
{
    if (!finite(rect)) return;
    const Rect integral = plat::rectIntegral(rect);
    Ref<BTCGImageObject> snapshot = copyRectFromImage(integral, original);
    if (!snapshot || !delegate_) return;
    if (plat::Object* recorder = delegate_->prepareUndoForImageUndoerWithInvocationTarget(this, this))
        recorder->perform(plat::Sel(kReplaceSelector), plat::Value(integral), plat::Value(Ref<plat::Object>(snapshot)));
}

void BTMutableCGImageUndoer::replaceRectWithImage(const Rect& rect, Ref<BTCGImageObject> snapshot)
{
    if (!snapshot) return;
    // A snapshot that cannot come back must not cost the pixels that are there.
    Ref<plat::Image> pixels = snapshot->coreGraphicsImage();
    if (!pixels) {
        plat::log("An image change could not be undone: its saved pixels could not be read back. The image is left as "
                  "it is.");
        return;
    }
    if (delegate_) delegate_->imageUndoerWillChangeImageInRect(this, rect);
    if (Ref<BTCGImageObject> opposite = copyRectFromImage(rect, *cgImage_); opposite && delegate_) {
        if (plat::Object* recorder = delegate_->prepareUndoForImageUndoerWithInvocationTarget(this, this))
            recorder->perform(plat::Sel(kReplaceSelector), plat::Value(rect), plat::Value(Ref<plat::Object>(opposite)));
    }
    mutableImage_->beginCGEditing();
    if (plat::GraphicsContext* context = mutableImage_->imageCGContext()) {
        context->saveGState();
        context->clearRect(rect);
        context->setBlendMode(plat::BlendMode::Normal);
        context->drawImage(rect, *pixels);
        context->restoreGState();
    }
    mutableImage_->endCGEditing();
    if (delegate_) delegate_->imageUndoerDidChangeImageInRect(this, rect);
}

Ref<BTCGImageObject> BTMutableCGImageUndoer::copyRectFromImage(const Rect& rect, BTCGImage& image)
{
    size_t width = 0, height = 0;
    if (!finite(rect) || !BTWorkingBitmapPixelSize(rect.size, width, height)) return nullptr;
    const size_t bytesPerRow = BTWorkingBitmapBytesPerRow(width);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(bytesPerRow * height, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    {
        Ref<plat::BitmapContext> context = BTWorkingBitmapContextCreateWithData(bytes.data(), width, height);
        if (!context) return nullptr;
        image.drawInCGContextAtPoint(*context, plat::Point(-rect.origin.x, -rect.origin.y));
        context->flush();
    }
    return BTCGImageObject::imageWithBitmapData(plat::Data(std::move(bytes)), width, height, 8, 32, bytesPerRow,
        plat::ColorSpace::deviceRGB(), BTWorkingBitmapInfo, nullptr, false, plat::RenderingIntent::Default);
}
