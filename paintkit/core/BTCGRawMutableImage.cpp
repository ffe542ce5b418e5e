/*
 * Adds raw access to the pixel bytes on top of the image and context pair kept by the base class.
 * Row length and decode array are read from the current image, not stored. Raw edits use the base
 * class's stale mark, so the image is renewed after them as well.
 */
#include "paintkit/core/BTCGRawMutableImage.h"

#include "paintkit/core/BTPixelFunctions.h"

// Only the raw protocols are added; the base class adopts the image protocols.
QUOR_DEFINE_CLASS(BTCGRawMutableImage, "BTCGRawMutableImage", [](plat::Class& c) {
    c.adopt(BTRawImage::protocol());
    c.adopt(BTRawMutableImage::protocol());
})

plat::Ref<BTCGRawMutableImage> BTCGRawMutableImage::imageWithCGImageContextMutableBytes(
    plat::Image* image, plat::GraphicsContext* context, uint8_t* bytes, int64_t format, plat::ColorSpace* profile)
{
    auto object = plat::make<BTCGRawMutableImage>();
    if (!bytes || !object->initWithCGImageContext(image, context)) return nullptr;
    object->bytes_ = bytes;
    object->format_ = format;
    object->profile_ = profile;
    return object;
}

plat::Ref<plat::Color> BTCGRawMutableImage::colorAtPoint(plat::Point point)
{
    if (!BTIsImagePoint(this, point)) return nullptr;
    // The raw bytes are tried first; when they give no colour, the CG route answers.
    if (auto color = BTCopyColorFromRawImage(this, point)) return color;
    return BTCopyColorFromCGImage(this, point);
}

plat::Ref<plat::Object> BTCGRawMutableImage::createImageUndoerWithDelegate(BTImageUndoerDelegate*) { return nullptr; }

uint64_t BTCGRawMutableImage::imageBytesPerRow() const
{
    // The cast is needed because asking for the image may renew it.
    auto image = const_cast<BTCGRawMutableImage*>(this)->coreGraphicsImage();
    return image ? image->bytesPerRow() : 0;
}

const double* BTCGRawMutableImage::imageDecode() const
{
    auto image = const_cast<BTCGRawMutableImage*>(this)->coreGraphicsImage();
    return image && !image->decode().empty() ? image->decode().data() : nullptr;
}
