#include "paintkit/core/BTMutableCGImageUndoer.h"

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/runtime/Format.h"

#include <cstring>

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

// The working bitmap under an image when its rows can be copied directly: a bitmap layer over a
// working bitmap, outside an edit, with `rect` whole pixels inside it. Drawing would do the same
// through the graphics layer's converted layouts, at many times the cost for a small rectangle
// of a large image.
BTCGBitmapLayer* workingLayerAround(plat::Object* image, const Rect& rect)
{
    auto* layer = dynamic_cast<BTCGBitmapLayer*>(image);
    if (!layer || layer->isEditing() || !BTIsWorkingBitmapContext(layer->CGContext())) return nullptr;
    const plat::BitmapContext& bitmap = *layer->CGContext();
    if (rect != plat::rectIntegral(rect) || rect.origin.x < 0 || rect.origin.y < 0
        || rect.maxX() > double(bitmap.width()) || rect.maxY() > double(bitmap.height()))
        return nullptr;
    return layer;
}

// Copies the rows of `rect` between the layer's bytes and a snapshot's (bytes per row
// `snapshotRowBytes`); rows run top first in both, the rectangle's origin is bottom-left.
void copyRows(BTCGBitmapLayer& layer, const Rect& rect, uint8_t* layerBytes, uint8_t* snapshotBytes,
    size_t snapshotRowBytes, bool intoSnapshot)
{
    const plat::BitmapContext& bitmap = *layer.CGContext();
    const size_t x = size_t(rect.origin.x), w = size_t(rect.size.width), h = size_t(rect.size.height);
    const size_t top = bitmap.height() - size_t(rect.origin.y) - h;
    for (size_t row = 0; row < h; ++row) {
        uint8_t* image = layerBytes + (top + row) * bitmap.bytesPerRow() + x * 4;
        uint8_t* snapshot = snapshotBytes + row * snapshotRowBytes;
        if (intoSnapshot)
            std::memcpy(snapshot, image, w * 4);
        else
            std::memcpy(image, snapshot, w * 4);
    }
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
    if (!plat::rectIsFinite(rect)) return;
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
    // The opposite step is only worth copying when there is someone to register it with.
    if (delegate_)
        if (Ref<BTCGImageObject> opposite = copyRectFromImage(rect, *cgImage_))
            if (plat::Object* recorder = delegate_->prepareUndoForImageUndoerWithInvocationTarget(this, this))
                recorder->perform(
                    plat::Sel(kReplaceSelector), plat::Value(rect), plat::Value(Ref<plat::Object>(opposite)));
    // The same result as clearing and drawing: the snapshot holds the exact pixels.
    if (BTCGBitmapLayer* layer = workingLayerAround(image_.get(), rect); layer && snapshot->imageSize() == rect.size) {
        plat::Data bytes = snapshot->loadedBitmapData();
        const size_t rowBytes = BTWorkingBitmapBytesPerRow(size_t(rect.size.width));
        if (bytes.size() >= rowBytes * size_t(rect.size.height)) {
            layer->beginRawEditing();
            copyRows(*layer, rect, layer->mutableImageBytes(), const_cast<uint8_t*>(bytes.bytes()), rowBytes, false);
            layer->endRawEditing();
            if (delegate_) delegate_->imageUndoerDidChangeImageInRect(this, rect);
            return;
        }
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
    if (!plat::rectIsFinite(rect) || !BTWorkingBitmapPixelSize(rect.size, width, height)) return nullptr;
    const size_t bytesPerRow = BTWorkingBitmapBytesPerRow(width);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(bytesPerRow * height, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (BTCGBitmapLayer* layer = workingLayerAround(dynamic_cast<plat::Object*>(&image), rect)) {
        copyRows(*layer, rect, const_cast<uint8_t*>(layer->imageBytes()), bytes.data(), bytesPerRow, true);
    } else {
        Ref<plat::BitmapContext> context = BTWorkingBitmapContextCreateWithData(bytes.data(), width, height);
        if (!context) return nullptr;
        image.drawInCGContextAtPoint(*context, plat::Point(-rect.origin.x, -rect.origin.y));
        context->flush();
    }
    return BTCGImageObject::imageWithBitmapData(plat::Data(std::move(bytes)), width, height, 8, 32, bytesPerRow,
        plat::ColorSpace::deviceRGB(), BTWorkingBitmapInfo, nullptr, false, plat::RenderingIntent::Default);
}
