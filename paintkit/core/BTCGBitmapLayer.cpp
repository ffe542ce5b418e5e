/*
 * Presents one bitmap context as an image that can be drawn, sampled for colours and edited
 * through graphics calls, through the current Cocoa context or by raw bytes. Drawing goes through
 * coreGraphicsImage, which keeps one image between edits. Each kind of edit starts in
 * prepareCGEditing, which drops that image, and ends in finalizeCGEditing, which flushes the
 * context. A begin therefore has to be paired with its own end: the editing state is a flag, not a
 * count, so the first end closes the edit.
 */
#include "paintkit/core/BTCGBitmapLayer.h"

#include "basekit/graphics/CGEBitmapContext.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTPixelFunctions.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>

QUOR_DEFINE_CLASS(BTCGBitmapLayer, "BTCGBitmapLayer", [](plat::Class& c) {
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
    c.adopt(BTCGMutableImage::protocol());
    c.adopt(BTCocoaMutableImage::protocol());
    c.adopt(BTRawImage::protocol());
    c.adopt(BTRawMutableImage::protocol());
})

plat::Ref<BTCGBitmapLayer> BTCGBitmapLayer::bitmapLayerWithCGContext(
    plat::GraphicsContext* context, const double* decode, int64_t format, plat::ColorSpace* profile)
{
    // The cast gives null for a null context as well as for one of another kind, so both answer
    // null.
    auto* bitmap = dynamic_cast<plat::BitmapContext*>(context);
    if (!bitmap) return nullptr;
    auto layer = plat::make<BTCGBitmapLayer>();
    if (decode) {
        // Two values per component: a context with four components takes eight doubles from
        // `decode`, so the caller's array must hold at least that many.
        size_t count = CGEBitmapContextGetNumberOfComponents(bitmap) * 2;
        layer->decode_.assign(decode, decode + count);
    }
    layer->context_ = bitmap;
    layer->format_ = format;
    layer->profile_ = profile;
    return layer;
}

plat::Ref<BTCGBitmapLayer> BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size size)
{
    auto context = BTWorkingBitmapContextCreate(size);
    if (!context) return nullptr;
    // The layer's own context keeps the area being painted in the graphics layer's layout and
    // converts it back when the bytes are asked for or an edit ends, not after every operation.
    context->setDefersWriteBack(true);
    // No decode, the undefined format and no profile are just what isDefaultEditableRawImage tests
    // for, so editableBitmapOf hands such a layer back instead of copying it.
    return bitmapLayerWithCGContext(context.get(), nullptr, BTUndefinedValue, nullptr);
}

bool BTCGBitmapLayer::isDefaultEditableRawImage(plat::Object* image)
{
    auto* raw = plat::query<BTRawImage>(image);
    if (!raw || !plat::query<BTCGMutableImage>(image)) return false;
    return raw->imageFormat() == BTUndefinedValue && !raw->imageDecode() && !raw->imageColorProfile();
}

plat::Ref<plat::Object> BTCGBitmapLayer::editableBitmapOf(plat::Object* image, double maxPixels)
{
    if (!image) return nullptr;
    // The same object comes back here, so edits to the result change the original, and `maxPixels`
    // is not applied to it.
    if (isDefaultEditableRawImage(image)) return plat::Ref<plat::Object>(image);
    auto* drawable = plat::query<BTCGImage>(image);
    if (!drawable) return nullptr;
    const plat::Size size = drawable->imageSize();
    const double width = std::ceil(size.width), height = std::ceil(size.height);
    // Finiteness is tested first because a comparison with NaN is false and would let the size
    // through. A size of 10.2 × 5 counts as 11 × 5 = 55 pixels.
    if (!std::isfinite(width) || !std::isfinite(height) || width * height > maxPixels) return nullptr;
    plat::Ref<BTCGBitmapLayer> copy = workingBitmapLayerWithSize(plat::Size(width, height));
    if (!copy) return nullptr;
    copy->beginCGEditing();
    if (plat::GraphicsContext* context = copy->imageCGContext()) drawable->drawInCGContextAtPoint(*context, { 0, 0 });
    copy->endCGEditing();
    return copy;
}

plat::Size BTCGBitmapLayer::imageSize() const
{
    return plat::Size(double(context_->width()), double(context_->height()));
}

plat::Ref<plat::Image> BTCGBitmapLayer::coreGraphicsImage()
{
    // The image reads the bytes: whatever the context still holds back goes into them first.
    (void)context_->bytes();
    // The write-back above comes before this test, so that a kept image also gets pixels the
    // context was still holding back.
    if (image_) return image_;
    auto image = CGEBitmapContextCreateImageNoCopy(
        context_.get(), decode_.empty() ? nullptr : decode_.data(), true, plat::RenderingIntent::Default);
    // During an edit each caller gets an image of its own; between edits one is kept until the
    // next edit begins.
    if (!editing_) image_ = image;
    return image;
}

plat::ColorSpace* BTCGBitmapLayer::coreGraphicsColorSpace() const { return context_->colorSpace(); }

void BTCGBitmapLayer::drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect)
{
    if (auto image = coreGraphicsImage()) context.drawImage(rect, *image);
}

void BTCGBitmapLayer::drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point)
{
    drawInCGContextInRect(context, plat::Rect(point, imageSize()));
}

plat::Ref<plat::Color> BTCGBitmapLayer::colorAtPoint(plat::Point point)
{
    if (!BTIsImagePoint(this, point)) return nullptr;
    // The raw reader takes the bytes for A, R, G, B; a context in another layout is read by
    // drawing even when its format code says "the context's own layout".
    if (BTIsWorkingBitmapContext(context_.get()))
        if (auto color = BTCopyColorFromRawImage(this, point)) return color;
    // Also reached when the raw reader gives no colour for a working bitmap.
    return BTCopyColorFromCGImage(this, point);
}

void BTCGBitmapLayer::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextAtPoint(*context, point);
}

void BTCGBitmapLayer::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextInRect(*context, rect);
}

plat::Ref<plat::Object> BTCGBitmapLayer::createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate)
{
    return BTMutableCGImageUndoer::undoerWithImageDelegate(this, delegate);
}

void BTCGBitmapLayer::prepareCGEditing()
{
    editing_ = true;
    // A kept image belongs to the pixels before the edit. While editing_ is set, coreGraphicsImage
    // does not store a new one.
    image_ = nullptr;
}

void BTCGBitmapLayer::finalizeCGEditing()
{
    editing_ = false;
    // Working bitmaps defer their write-back, so this is where the pixels painted during an edit
    // reach the bytes.
    context_->flush();
}

void BTCGBitmapLayer::beginCGEditing()
{
    prepareCGEditing();
    // Clips, colours and transforms set during the edit are undone by the restore in endCGEditing
    // and do not leak into the next edit.
    context_->saveGState();
}

void BTCGBitmapLayer::endCGEditing()
{
    context_->restoreGState();
    finalizeCGEditing();
}

void BTCGBitmapLayer::beginCocoaEditing()
{
    prepareCGEditing();
    // The caller's current context is saved before it is replaced; endCocoaEditing undoes these
    // steps in reverse order.
    plat::saveCurrentGraphicsState();
    plat::setCurrentGraphicsContext(context_.get());
    context_->saveGState();
    cocoaEditing_ = true;
}

void BTCGBitmapLayer::endCocoaEditing()
{
    // Without the flag, an end with no matching begin would pop graphics states that were never
    // pushed.
    if (cocoaEditing_) {
        context_->restoreGState();
        plat::restoreCurrentGraphicsState();
        cocoaEditing_ = false;
    }
    finalizeCGEditing();
}

const uint8_t* BTCGBitmapLayer::imageBytes() const { return static_cast<const uint8_t*>(context_->bytes()); }

uint64_t BTCGBitmapLayer::imageBytesPerRow() const { return context_->bytesPerRow(); }

void BTCGBitmapLayer::beginRawEditing() { prepareCGEditing(); }

uint8_t* BTCGBitmapLayer::mutableImageBytes() { return static_cast<uint8_t*>(context_->data()); }

void BTCGBitmapLayer::endRawEditing()
{
    // Raw edits write through mutableImageBytes without the context taking part, so it is told of
    // the change before finalizeCGEditing flushes it.
    context_->memoryDidChange();
    finalizeCGEditing();
}
